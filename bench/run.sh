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

. "$(dirname "$0")/setup.sh"

echo "== building vokhead, vokbench, clibench and vokkeys (Release) in $build_dir =="
bench_build vokhead vokbench clibench vokkeys

if [ "$(stat -f -c %T "$tmpfs_root")" != tmpfs ]; then
  echo "warning: $tmpfs_root is no tmpfs; the goal figures are meant for one" >&2
fi

bench_workdirs vokbench
set -- --vokhead "$build_dir/src/cli/vokhead" --tmpfs "$tmpfs_dir" "$@"
[ -z "$disk_dir" ] || set -- "$@" --disk "$disk_dir"

echo
echo "commit: $(bench_commit)"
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
