#!/bin/sh
# The speed benchmark at any size: listing, start-up and the rewrite of
# vokhead against ls, cat, dd and the floor program (see bench/README.md).
#
#   bench/speed.sh [BUILD_DIR] [speedbench options...]
#
# Builds vokhead, speedbench and floor in Release in BUILD_DIR (default
# build-bench), makes work directories on the tmpfs ($VOKBENCH_TMPFS,
# default /dev/shm) and on the disk ($VOKBENCH_DISK, default /var/tmp; empty
# leaves the disk out), runs speedbench and removes them again.
# Exit status: 0 all goals met, 1 a goal not met, 2 the benchmark failed.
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

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVOKHEAD_TESTS=OFF >/dev/null || exit 2
cmake --build "$build_dir" --target vokhead speedbench floor >/dev/null || exit 2

tmpfs_dir=
disk_dir=
cleanup() {
  [ -z "$tmpfs_dir" ] || rm -rf -- "$tmpfs_dir"
  [ -z "$disk_dir" ] || rm -rf -- "$disk_dir"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

tmpfs_dir=$(mktemp -d "$tmpfs_root/speedbench.XXXXXX")
set -- --vokhead "$build_dir/src/cli/vokhead" --floor "$build_dir/bench/floor" \
  --tmpfs "$tmpfs_dir" "$@"
if [ -n "$disk_root" ]; then
  disk_dir=$(mktemp -d "$disk_root/speedbench.XXXXXX")
  set -- "$@" --disk "$disk_dir"
fi
echo "commit: $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build_dir/bench/speedbench" "$@" || status=$?
exit "$status"
