#!/usr/bin/env bash
# Builds the output-translation fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded
# time: whatever the core writes, the terminal gets only the translation's
# sequences, the alert, CR, LF and printable text, and shows the cells the
# screen model shows.
#   run_fuzz.sh [seconds]     default 60
# Exits non-zero when the fuzzer finds a failure (the input is left in the
# build directory as crash-*). Without clang or libFuzzer it says so and
# exits 1, or 0 when VOKHEAD_FUZZ_OPTIONAL=1.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${VOKHEAD_FUZZ_BUILD:-$root/build-fuzz}

missing() {
  echo "run_fuzz.sh: $1; the fuzz target cannot be built, fuzzing skipped" >&2
  if [ "${VOKHEAD_FUZZ_OPTIONAL:-0}" = 1 ]; then exit 0; fi
  exit 1
}

cc=$(command -v clang || true)
cxx=$(command -v clang++ || true)
[ -n "$cc" ] && [ -n "$cxx" ] || missing "clang is not installed"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/probe.cpp"
"$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null ||
  missing "clang cannot link with libFuzzer (-fsanitize=fuzzer; package libclang-rt-14-dev)"

CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOKHEAD_FUZZ=ON -DVOKHEAD_SANITIZE=ON -DVOKHEAD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_output

# Seeds: chunks of a header byte (0x80: through the field-text call; low 6
# bits + 1: length) and the bytes the core writes.
corpus=$build/fuzz_output_corpus
mkdir -p "$corpus"
seed() { printf "$2" >"$corpus/seed-$1"; }
seed field '\x0c\x1b[>5l\x1b[22m\x1b[4;1H\x85TARO\x1b[5;1H\x1b[8m\x07\r'
seed wide '\x09\x82\xa0\x83\x9f\x84\x40\x88\x9fx\x1b[1;80H\x82\xa0'
seed over '\x05\x83\x9f\x84\x40a\x0b\x1b[1;2Hb\x1b[1;3Hc'
seed wrap '\x3f0123456789012345678901234567890123456789012345678901234567890123\x3f0123456789012345678901234567890123456789012345678901234567890123'
seed moves '\x14\x1b[99;200H\x1b[4A\x1b[3A\x1b[0m\x1b[33m\x1b[36m\x1b[19m\x1b[20m\x1b[>5h\n\n'
seed bad '\x10\x1b[31m\x1b[2J\x1b]0;x\x07\x1b[?1049h\x9b\x7f\x00\x01'

cd "$build"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0} \
  ./src/platform/console/fuzz_output -max_total_time="$seconds" -max_len=600 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
