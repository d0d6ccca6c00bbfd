#!/bin/sh
# The command line's batches: -a against cp + sync (disk and tmpfs) and
# against the durable program, --apply against -a, the peak RSS of -a, and
# --list against head (see bench/README.md).
#
#   bench/batch.sh [BUILD_DIR] [batchbench options...]
#
# Builds vokhead, batchbench and durable in Release in BUILD_DIR (default
# build-bench), makes work directories on the tmpfs ($VOKBENCH_TMPFS,
# default /dev/shm) and on the disk ($VOKBENCH_DISK, default /var/tmp; empty
# leaves the disk out), runs batchbench and removes them again.
# $VOKBENCH_CXXFLAGS, when set, adds compiler flags to the build.
#
# The slow medium: as root, with /dev/fuse, the FUSE 3 library and loop
# devices, an ext4 file system on a loop device over a file in slowfs (a
# FUSE passthrough over a directory on the tmpfs that sleeps
# $VOKBENCH_SLOW_MS milliseconds, default 10, on each sync: each cache
# flush and forced write of the loop device). VOKBENCH_SLOW_MS=0 leaves it
# out; where it cannot be made, it is left out with a note.
#
# Exit status: 0 all goals met, 1 a goal not met, 2 the benchmark failed.
set -eu

. "$(dirname "$0")/setup.sh"
bench_build vokhead batchbench durable

slow_ms=${VOKBENCH_SLOW_MS-10}
slow_dir=
slow_pid=
slow_loop=
# Unmounts the slow medium, and removes its directory only when nothing is
# mounted in it any more.
slow_cleanup() {
  [ -n "$slow_dir" ] || return 0
  mountpoint -q "$slow_dir/ext" && umount "$slow_dir/ext"
  [ -z "$slow_loop" ] || losetup -d "$slow_loop" || true
  mountpoint -q "$slow_dir/mnt" && fusermount3 -u "$slow_dir/mnt"
  [ -z "$slow_pid" ] || wait "$slow_pid" || true
  if ! mountpoint -q "$slow_dir/ext" && ! mountpoint -q "$slow_dir/mnt"; then
    rm -rf -- "$slow_dir"
  else
    echo "$0: $slow_dir is still mounted; left as it is" >&2
  fi
  slow_dir=
}
trap 'slow_cleanup; bench_cleanup' EXIT

# slow_medium: makes the slow medium, or says why it cannot.
slow_medium() {
  if [ "$(id -u)" != 0 ] || [ ! -c /dev/fuse ] || ! command -v losetup >/dev/null ||
    ! command -v fusermount3 >/dev/null; then
    echo "note: the slow medium needs root, /dev/fuse, losetup and fusermount3; left out"
    return 1
  fi
  if ! cmake --build "$build_dir" --target slowfs >"$build_dir/bench-build.log" 2>&1; then
    echo "note: slowfs cannot be built here (the FUSE 3 library and headers); left out"
    return 1
  fi
  slow_dir=$(mktemp -d "$tmpfs_root/batchslow.XXXXXX")
  mkdir "$slow_dir/back" "$slow_dir/mnt" "$slow_dir/ext"
  "$build_dir/bench/slowfs" --ms "$slow_ms" --stats "$slow_dir/stats" "$slow_dir/back" \
    "$slow_dir/mnt" >"$slow_dir/slowfs.log" 2>&1 &
  slow_pid=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    mountpoint -q "$slow_dir/mnt" && break
    sleep 0.2
  done
  if ! mountpoint -q "$slow_dir/mnt" || ! truncate -s 2G "$slow_dir/mnt/disk.img" ||
    ! slow_loop=$(losetup --find --show --direct-io=off "$slow_dir/mnt/disk.img" 2>/dev/null) ||
    ! mkfs.ext4 -q -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$slow_loop" ||
    ! mount "$slow_loop" "$slow_dir/ext"; then
    echo "note: the slow medium could not be made (FUSE, a loop device, ext4); left out"
    return 1
  fi
  mkdir "$slow_dir/ext/work"
  echo "slow medium: ext4 on $slow_loop over a file in slowfs, $slow_ms ms a sync"
}

bench_workdirs batchbench
set -- --vokhead "$build_dir/src/cli/vokhead" --durable "$build_dir/bench/durable" \
  --tmpfs "$tmpfs_dir" "$@"
[ -z "$disk_dir" ] || set -- "$@" --disk "$disk_dir"
if [ "$slow_ms" != 0 ] && slow_medium; then set -- "$@" --slow "$slow_dir/ext/work"; fi
echo "commit: $(bench_commit)," \
  "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build_dir/bench/batchbench" "$@" || status=$?
exit "$status"
