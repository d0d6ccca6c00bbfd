#!/bin/sh
# The speed and memory benchmark of the rewrite, then that of the command
# line (clibench).
#
#   bench/run.sh [BUILD_DIR] [vokbench options...]
#
# Builds vokhead and the runner in Release in BUILD_DIR (default
# build-bench beside this directory), makes work directories on the tmpfs
# ($VOKBENCH_TMPFS, default /dev/shm) and on the disk ($VOKBENCH_DISK,
# default /var/tmp; set it empty to leave the disk out), runs the benchmark
# and removes the work directories again. $VOKBENCH_CXXFLAGS, when set,
# adds compiler flags to the build. Options such as --size-mib,
# --small-mib, --rounds and --disk-rounds go to the runner (see
# bench/README.md).
#
# Exit status: 0 all goals met, 1 a goal not met, 2 the benchmark failed
# (a build error, or a rewrite that did not give back the file byte for byte).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=$source_dir/build-bench
case ${1-} in
  '' | -*) ;;
  *) build_dir=$1; shift ;;
esac
tmpfs_root=${VOKBENCH_TMPFS-/dev/shm}
disk_root=${VOKBENCH_DISK-/var/tmp}

echo "== building vokhead and vokbench (Release) in $build_dir =="
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVOKHEAD_TESTS=OFF "-DCMAKE_CXX_FLAGS=${VOKBENCH_CXXFLAGS-}" >/dev/null || exit 2
if ! cmake --build "$build_dir" --target vokhead vokbench clibench vokkeys; then
  echo "bench/run.sh: the Release build failed (see above)." >&2
  exit 2
fi

if [ "$(stat -f -c %T "$tmpfs_root")" != tmpfs ]; then
  echo "warning: $tmpfs_root is no tmpfs; the goal figures are meant for one" >&2
fi

tmpfs_dir=
disk_dir=
cleanup() {
  [ -z "$tmpfs_dir" ] || rm -rf -- "$tmpfs_dir"
  [ -z "$disk_dir" ] || rm -rf -- "$disk_dir"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

tmpfs_dir=$(mktemp -d "$tmpfs_root/vokbench.XXXXXX")
set -- --vokhead "$build_dir/src/cli/vokhead" --tmpfs "$tmpfs_dir" "$@"
if [ -n "$disk_root" ]; then
  disk_dir=$(mktemp -d "$disk_root/vokbench.XXXXXX")
  set -- "$@" --disk "$disk_dir"
fi

echo
echo "commit: $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)" \
  "$(git -C "$source_dir" status --porcelain --untracked-files=no 2>/dev/null | grep -q . &&
    echo '(working tree has changes)')"
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "kernel: $(uname -sr)"

status=0
"$build_dir/bench/vokbench" "$@" || status=$?

# The command line: --list and --author over many small pictures
# ($VOKBENCH_CLI_ARGS, e.g. "--files 20000 --rounds 41", go to clibench).
echo
cli_dir=$tmpfs_dir/cli
mkdir "$cli_dir"
cli_status=0
# shellcheck disable=SC2086
"$build_dir/bench/clibench" --vokhead "$build_dir/src/cli/vokhead" --tmpfs "$cli_dir" \
  ${VOKBENCH_CLI_ARGS-} || cli_status=$?
[ "$cli_status" -le "$status" ] || status=$cli_status

# The terminal: write(2) calls per key in the edit fields.
echo
keys_status=0
"$build_dir/bench/vokkeys" --vokhead "$build_dir/src/cli/vokhead" || keys_status=$?
[ "$keys_status" -le "$status" ] || status=$keys_status
exit "$status"
