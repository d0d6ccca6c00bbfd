#!/usr/bin/env bash
# Builds the edit-field fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   run_fuzz.sh [seconds]     default 60
# Exits non-zero when the fuzzer finds a crash (the input is left in the
# build directory as crash-*). Without clang or libFuzzer it says so and
# exits 1, or 0 when VOKHEAD_FUZZ_OPTIONAL=1.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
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
cmake --build "$build" --target fuzz_input

# Seeds: capacity, option bits, text length, the text, then the keys as
# (byte, held) pairs (held 0x01: ESC key, 0x10: left arrow).
corpus=$build/fuzz_input_corpus
mkdir -p "$corpus"
seed() { printf "$2" >"$corpus/seed-$1"; }
seed long-delete '\x06\x07\x01\x01\x0aabcdefg\x93\xfah\x1b\x00D\x00\x08\x00\x0d\x00'
seed cut-insert '\x0a\x07\x01\x01\x09abcdefg\x93\xfa\x96\x00\x7b\x00a\x00\x0d\x00'
seed replace '\x14\x07\x03\x05\x03a\x93\xfa\x1b\x00I\x00\x96\x00\x7b\x00\x08\x10\x0c\x00\x1b\x00^\x00'
seed torn '\x14\x07\x01\x01\x03ab\x93\x0c\x00\x0c\x00\x0c\x00\x08\x00\x1b\x00D\x00x\x00\x0d\x00'
seed numeric '\x05\x0b\x01\x01\x00\x31\x00\x82\x00\x4f\x00a\x00\x1b\x00Z\x00\x1b\x01'
seed odd '\x05\x87\x01\x01\x03abc\x0c\x00\x0c\x00\x0c\x00\x93\x00\xfa\x00X\x00\x0d\x00'

cd "$build"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0} \
  ./src/editor/fuzz_input -max_total_time="$seconds" -max_len=600 -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus"
