// slowfs: a slow medium for the batch benchmark. A FUSE file system that
// passes every call through to a directory beneath it, but sleeps on each
// fsync, fdatasync and directory fsync before passing it on, as a medium
// whose cache flush is slow would (a USB stick, a card, a network disk). A
// file system on a loop device over a file in it has every cache flush and
// forced write of its device slowed so.
//
//   slowfs [--ms N] [--stats FILE] BACKING MOUNTPOINT [FUSE options]
//
// --ms: the sleep, in milliseconds (default 10). --stats: when unmounted,
// the counts of the syncs it was asked for go to FILE.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Opened once in main before FUSE starts. The handlers resolve paths against this descriptor with
// the *at calls, so they don't depend on the working directory.
int base = -1;  // the backing directory
long sleep_ms = 10;
std::string stats_path;
// Atomic because libfuse by default serves requests from several threads at once. s_destroy reads
// the totals.
std::atomic<long> fsyncs{0}, dir_fsyncs{0}, writes{0};

// The path below the backing directory ("." for the root).
std::string rel(const char* path) {
  while (*path == '/') ++path;
  // Leading slashes are gone by now because an absolute path would make the *at calls ignore base:
  // "/a/b" becomes "a/b". An empty path would fail with ENOENT, hence ".".
  return *path == '\0' ? std::string(".") : std::string(path);
}

// FUSE handlers report failure as a negative errno, while system calls return -1 and set errno.
// Wrap the call directly, before anything else can change errno; counts of zero or more pass
// through.
int err(int r) {
  return r < 0 ? -errno : r;
}

void slow() {
  // tv_nsec must stay below one second, so the time is split: 1500 ms gives 1 s and 500000000 ns.
  timespec t{sleep_ms / 1000, (sleep_ms % 1000) * 1000000};
  // An interrupted nanosleep leaves the remaining time in t, so the retry sleeps only the rest and
  // a signal doesn't shorten the delay.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int s_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  // With an open handle the descriptor is used, which still reaches the file after a rename or
  // unlink. s_chmod, s_chown, s_truncate and s_utimens choose the same way.
  if (fi != nullptr) return err(fstat(static_cast<int>(fi->fh), st));
  return err(fstatat(base, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int s_readlink(const char* path, char* buf, size_t size) {
  // readlinkat adds no terminator, so one byte is held back for it; a target longer than size - 1
  // is cut.
  const ssize_t n = readlinkat(base, rel(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int s_mknod(const char* path, mode_t mode, dev_t dev) {
  return err(mknodat(base, rel(path).c_str(), mode, dev));
}
int s_mkdir(const char* path, mode_t mode) {
  return err(mkdirat(base, rel(path).c_str(), mode));
}
int s_unlink(const char* path) {
  return err(unlinkat(base, rel(path).c_str(), 0));
}
int s_rmdir(const char* path) {
  return err(unlinkat(base, rel(path).c_str(), AT_REMOVEDIR));
}
int s_symlink(const char* to, const char* path) {
  // The target is stored as given, without rel, because it is the link's content and not a path to
  // look up here.
  return err(symlinkat(to, base, rel(path).c_str()));
}
int s_rename(const char* from, const char* to, unsigned int flags) {
  return err(renameat2(base, rel(from).c_str(), base, rel(to).c_str(), flags));
}
int s_link(const char* from, const char* to) {
  return err(linkat(base, rel(from).c_str(), base, rel(to).c_str(), 0));
}
int s_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (fi != nullptr) return err(fchmod(static_cast<int>(fi->fh), mode));
  return err(fchmodat(base, rel(path).c_str(), mode, 0));
}
int s_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (fi != nullptr) return err(fchown(static_cast<int>(fi->fh), uid, gid));
  return err(fchownat(base, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}
int s_truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return err(ftruncate(static_cast<int>(fi->fh), size));
  const int fd = openat(base, rel(path).c_str(), O_WRONLY);
  if (fd < 0) return -errno;
  // The result is turned into an errno value before close, which could overwrite errno.
  const int r = err(ftruncate(fd, size));
  close(fd);
  return r;
}
int s_utimens(const char* path, const timespec ts[2], fuse_file_info* fi) {
  if (fi != nullptr) return err(futimens(static_cast<int>(fi->fh), ts));
  return err(utimensat(base, rel(path).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

int s_open(const char* path, fuse_file_info* fi) {
  const int fd = openat(base, rel(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  // The handle owns this descriptor from here until s_release closes it; reads, writes and syncs
  // take it from fh.
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int s_create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = openat(base, rel(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int s_read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  // pread and pwrite carry their own offset, so requests sharing a handle don't disturb a common
  // file position.
  return err(static_cast<int>(pread(static_cast<int>(fi->fh), buf, size, off)));
}
int s_write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  // Counts requests, not bytes, and counts them before the outcome is known, so failed writes are
  // included.
  ++writes;
  return err(static_cast<int>(pwrite(static_cast<int>(fi->fh), buf, size, off)));
}
int s_statfs(const char*, struct statvfs* st) {
  return err(fstatvfs(base, st));
}
int s_flush(const char*, fuse_file_info* fi) {
  // Closing a duplicate passes the close on to the backing file system and returns its error,
  // while the original stays open for later requests.
  return err(close(dup(static_cast<int>(fi->fh))));
}
int s_release(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}
int s_fsync(const char*, int datasync, fuse_file_info* fi) {
  // fsync and fdatasync share this counter. The sleep holds only the calling thread: three syncs
  // in a row at the default take at least 30 ms.
  ++fsyncs;
  slow();
  const int fd = static_cast<int>(fi->fh);
  return err(datasync != 0 ? fdatasync(fd) : fsync(fd));
}
int s_fallocate(const char*, int mode, off_t off, off_t len, fuse_file_info* fi) {
  return err(fallocate(static_cast<int>(fi->fh), mode, off, len));
}

int s_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
  // lsetxattr takes no directory descriptor, so base is reached through /proc: with base 3, "/a"
  // becomes "/proc/self/fd/3/a". The l forms act on a symbolic link itself.
  const std::string p = "/proc/self/fd/" + std::to_string(base) + "/" + rel(path);
  return err(lsetxattr(p.c_str(), name, value, size, flags));
}
int s_getxattr(const char* path, const char* name, char* value, size_t size) {
  const std::string p = "/proc/self/fd/" + std::to_string(base) + "/" + rel(path);
  return err(static_cast<int>(lgetxattr(p.c_str(), name, value, size)));
}
int s_listxattr(const char* path, char* list, size_t size) {
  const std::string p = "/proc/self/fd/" + std::to_string(base) + "/" + rel(path);
  return err(static_cast<int>(llistxattr(p.c_str(), list, size)));
}
int s_removexattr(const char* path, const char* name) {
  const std::string p = "/proc/self/fd/" + std::to_string(base) + "/" + rel(path);
  return err(lremovexattr(p.c_str(), name));
}

int s_opendir(const char* path, fuse_file_info* fi) {
  const int fd = openat(base, rel(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  // On success the stream owns fd and closedir will close it, so only the failure path closes it
  // here.
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return -errno;
  }
  // For directories fh holds a DIR pointer, not a descriptor as for files; the directory handlers
  // must cast it back accordingly.
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}
int s_readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
  DIR* d = reinterpret_cast<DIR*>(fi->fh);
  // The listing goes out whole in one pass, with offset 0 given to fill, so a repeated read must
  // start again from the top.
  rewinddir(d);
  while (const dirent* e = readdir(d)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    // DTTOIF shifts the entry type into the mode's file type bits: DT_DIR, 4, becomes 040000. No
    // permission bits are set.
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}
int s_releasedir(const char*, fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}
int s_fsyncdir(const char*, int, fuse_file_info* fi) {
  ++dir_fsyncs;
  slow();
  // The datasync argument is ignored, so directories get a full fsync.
  return err(fsync(dirfd(reinterpret_cast<DIR*>(fi->fh))));
}
int s_access(const char* path, int mask) {
  return err(faccessat(base, rel(path).c_str(), mask, AT_SYMLINK_NOFOLLOW));
}

void* s_init(fuse_conn_info*, fuse_config* cfg) {
  // Keeps the backing inode numbers set by s_getattr and s_readdir; otherwise libfuse would
  // substitute its own.
  cfg->use_ino = 1;
  // Every attribute asked for anew, as a passthrough should.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}
void s_destroy(void*) {
  if (stats_path.empty()) return;
  if (std::FILE* f = std::fopen(stats_path.c_str(), "w")) {
    std::fprintf(f, "fsync %ld\nfsyncdir %ld\nwrite %ld\n", fsyncs.load(), dir_fsyncs.load(),
                 writes.load());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  // Options are read in pairs of name and value, and the loop stops at BACKING. After "--ms 20
  // back mnt", i is 3 and argc - i is 2, just enough.
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    if (std::strcmp(argv[i], "--ms") == 0) {
      sleep_ms = std::atol(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--stats") == 0) {
      stats_path = argv[i + 1];
    } else {
      break;
    }
  }
  if (argc - i < 2) {
    std::fputs("usage: slowfs [--ms N] [--stats FILE] BACKING MOUNTPOINT [FUSE options]\n", stderr);
    return 2;
  }
  base = open(argv[i], O_RDONLY | O_DIRECTORY);
  if (base < 0) {
    std::perror(argv[i]);
    return 2;
  }
  // Zeroed first, so operations not assigned below stay null and libfuse treats them as not
  // provided.
  fuse_operations ops{};
  ops.getattr = s_getattr;
  ops.readlink = s_readlink;
  ops.mknod = s_mknod;
  ops.mkdir = s_mkdir;
  ops.unlink = s_unlink;
  ops.rmdir = s_rmdir;
  ops.symlink = s_symlink;
  ops.rename = s_rename;
  ops.link = s_link;
  ops.chmod = s_chmod;
  ops.chown = s_chown;
  ops.truncate = s_truncate;
  ops.open = s_open;
  ops.read = s_read;
  ops.write = s_write;
  ops.statfs = s_statfs;
  ops.flush = s_flush;
  ops.release = s_release;
  ops.fsync = s_fsync;
  ops.setxattr = s_setxattr;
  ops.getxattr = s_getxattr;
  ops.listxattr = s_listxattr;
  ops.removexattr = s_removexattr;
  ops.opendir = s_opendir;
  ops.readdir = s_readdir;
  ops.releasedir = s_releasedir;
  ops.fsyncdir = s_fsyncdir;
  ops.init = s_init;
  ops.destroy = s_destroy;
  ops.access = s_access;
  ops.create = s_create;
  ops.utimens = s_utimens;
  ops.fallocate = s_fallocate;
  // FUSE gets its own argument list without BACKING and our options: "slowfs --ms 20 back mnt -s"
  // becomes "slowfs mnt -f -s". With -f the process stays in the foreground, so fuse_main returns
  // only when the mount ends.
  std::vector<char*> args = {argv[0], argv[i + 1], const_cast<char*>("-f")};
  for (int k = i + 2; k < argc; ++k) args.push_back(argv[k]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
