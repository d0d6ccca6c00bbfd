# What bench/run.sh and bench/speed.sh share, sourced by both after `set
# -eu`: the build directory (a first argument that is no option, default
# build-bench beside this directory, taken off the arguments), the roots of
# the work directories, the Release build and the work directories, which
# are removed on every way out.
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=$source_dir/build-bench
case ${1-} in
  '' | -*) ;;
  *) build_dir=$1; shift ;;
esac
tmpfs_root=${VOKBENCH_TMPFS-/dev/shm}
disk_root=${VOKBENCH_DISK-/var/tmp}

# bench_build TARGET...: the Release build of the targets, with
# $VOKBENCH_CXXFLAGS (every time, so that flags of an earlier run do not
# stay in the build's cache); exits 2 when it fails.
bench_build() {
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOKHEAD_TESTS=OFF "-DCMAKE_CXX_FLAGS=${VOKBENCH_CXXFLAGS-}" >/dev/null || exit 2
  if ! cmake --build "$build_dir" --target "$@" >"$build_dir/bench-build.log" 2>&1; then
    cat "$build_dir/bench-build.log" >&2
    echo "$0: the Release build failed (see above)." >&2
    exit 2
  fi
}

tmpfs_dir=
disk_dir=
bench_cleanup() {
  [ -z "$tmpfs_dir" ] || rm -rf -- "$tmpfs_dir"
  [ -z "$disk_dir" ] || rm -rf -- "$disk_dir"
}
trap bench_cleanup EXIT
trap 'exit 2' INT TERM HUP

# bench_workdirs NAME: tmpfs_dir under the tmpfs root, and disk_dir under
# the disk root unless $VOKBENCH_DISK is empty.
bench_workdirs() {
  tmpfs_dir=$(mktemp -d "$tmpfs_root/$1.XXXXXX")
  if [ -n "$disk_root" ]; then disk_dir=$(mktemp -d "$disk_root/$1.XXXXXX"); fi
}

# The commit measured.
bench_commit() {
  echo "$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
    git -C "$source_dir" status --porcelain --untracked-files=no 2>/dev/null | grep -q . &&
      echo ' (working tree has changes)')"
}
