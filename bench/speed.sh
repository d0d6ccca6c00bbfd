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
# $VOKBENCH_CXXFLAGS, when set, adds compiler flags to the build.
# Exit status: 0 all goals met, 1 a goal not met, 2 the benchmark failed.
set -eu

. "$(dirname "$0")/setup.sh"
bench_build vokhead speedbench floor

bench_workdirs speedbench
set -- --vokhead "$build_dir/src/cli/vokhead" --floor "$build_dir/bench/floor" \
  --tmpfs "$tmpfs_dir" "$@"
[ -z "$disk_dir" ] || set -- "$@" --disk "$disk_dir"
echo "commit: $(bench_commit)," \
  "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build_dir/bench/speedbench" "$@" || status=$?
exit "$status"
