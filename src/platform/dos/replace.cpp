// The safe replace: the picture fixed at open, a private copy beside it,
// the check that the picture is unchanged, the rename by directory handle,
// and the kept copy's name. The rule itself is in replace.h.
#include "platform/dos/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"

namespace dos {

namespace {

constexpr char kCopyPrefix[] = ".DAXOTEMP.";
constexpr int kCopyTries = 64;
constexpr mode_t kPrivate = 0600;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cwd_path() {
  char* p = ::getcwd(nullptr, 0);
  std::string s = p != nullptr ? p : ".";
  std::free(p);
  return s;
}

// The entry `name` in `dir` is the file (dev, ino), not followed if a link.
bool is_entry(int dir, const std::string& name, dev_t dev, ino_t ino, struct stat* out = nullptr) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (out != nullptr) *out = st;
  return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

// A fresh name of the private-copy pattern.
std::string copy_name() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char r[6] = {};
  if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    static unsigned counter = 0;
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u +
                 static_cast<unsigned>(std::time(nullptr));
    for (unsigned char& b : r) {
      b = static_cast<unsigned char>(v);
      v = v * 1103515245u + 12345u;
    }
  }
  std::string n = kCopyPrefix;
  for (unsigned char b : r) n += kChars[b % (sizeof kChars - 1)];
  return n;
}

// Creates a new file in the directory: exclusive, 0600, never an existing
// name. The descriptor, or -1 when the directory takes no new file.
int create_in(int dir, std::string& name) {
  for (int i = 0; i < kCopyTries; ++i) {
    name = copy_name();
    const int fd =
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
    if (fd >= 0) {
      detail::changed(dir);
      // The process umask may not take bits away from 0600 either.
      if (::fchmod(fd, kPrivate) != 0) {
        ::unlinkat(dir, name.c_str(), 0);
        ::close(fd);
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Gives the copy the picture's mode, and its group where the user may set
// it (owner and group as root). The owner goes first: changing it clears
// set-user-ID bits that the mode then puts back.
bool take_mode(int fd, const struct stat& pic) {
  if (::geteuid() == 0) {
    if (::fchown(fd, pic.st_uid, pic.st_gid) != 0) return false;
  } else {
    struct stat mine;
    if (::fstat(fd, &mine) == 0 && mine.st_gid != pic.st_gid) {
      ::fchown(fd, static_cast<uid_t>(-1), pic.st_gid);  // refused unless a member: no harm
    }
  }
  return ::fchmod(fd, pic.st_mode & 07777) == 0;
}

// Renames without replacing anything: a no-replace rename, or on a file
// system without one, a hard link and the old name removed.
bool rename_new(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  detail::changed(from_dir);
  detail::changed(to_dir);
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return false;
  ::unlinkat(from_dir, from.c_str(), 0);
  return true;
}

// A file's name as the user reads it: the bare name in the current
// directory, else the full host path.
std::string shown_name(const std::string& dir_path, const std::string& name) {
  std::string s =
      names::host_to_cp932(dir_path == cwd_path() ? name : detail::join(dir_path, name));
  for (char& ch : s) {
    if (ch == '\0') ch = '?';  // a character with no Shift-JIS form
  }
  return s;
}

}  // namespace

picture::~picture() {
  close_fd(fd);
  close_fd(dir);
}

copy::~copy() {
  if (!done && dir >= 0 && fd >= 0 && is_entry(dir, name, dev, ino)) {
    detail::changed(dir);
    ::unlinkat(dir, name.c_str(), 0);
  }
  close_fd(fd);
  close_fd(dir);
}

namespace {

// Fixes the identity of the picture open in `s`, named by the host path
// `host`: see pin().
int pin_host(stream* s, const std::string& host, picture& p) {
  char* real = ::realpath(host.c_str(), nullptr);
  if (real == nullptr) return 2;
  const std::string target = real;
  std::free(real);

  struct stat st;
  if (::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) return 5;
  close_fd(p.dir);
  close_fd(p.fd);
  p.dir_path = detail::parent_of(target);
  p.name = base_of(target);
  p.dir = ::open(p.dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  p.fd = ::fcntl(s->fd, F_DUPFD_CLOEXEC, 0);
  // The entry found by the name must be the file that is open: a swap
  // between the open and this look is refused.
  if (p.dir < 0 || p.fd < 0 || !is_entry(p.dir, p.name, st.st_dev, st.st_ino)) {
    close_fd(p.dir);
    close_fd(p.fd);
    return 5;
  }
  p.dev = st.st_dev;
  p.ino = st.st_ino;
  p.size = st.st_size;
  p.mtime = st.st_mtim;
  return 0;
}

}  // namespace

int pin(stream* s, const char* path, picture& p) {
  if (s == nullptr) return 2;
  detail::found f;
  if (const int rc = detail::lookup(path, f); rc != 0) return rc;
  if (f.name.empty()) return 5;
  return pin_host(s, f.path, p);
}

stream* open_host_picture(const char* host, picture& p) {
  const int fd = detail::open_regular(host);
  if (fd < 0) return nullptr;
  stream* s = fdopen(fd, "rb");
  if (s == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (pin_host(s, host, p) != 0) {
    fclose(s);
    return nullptr;
  }
  return s;
}

stream* open_picture(const char* path, picture& p) {
  stream* s = fopen(path, "rb");
  if (s != nullptr && pin(s, path, p) != 0) {
    fclose(s);
    return nullptr;
  }
  return s;
}

stream* create_copy(const picture& p, copy& c) {
  close_fd(c.fd);
  close_fd(c.dir);
  c.done = false;
  c.beside = false;
  int dir = ::fcntl(p.dir, F_DUPFD_CLOEXEC, 0);
  int fd = dir >= 0 ? create_in(dir, c.name) : -1;
  if (fd >= 0) {
    c.beside = true;
    c.dir_path = p.dir_path;
  } else {
    close_fd(dir);
    dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fd = dir >= 0 ? create_in(dir, c.name) : -1;
    c.dir_path = cwd_path();
  }
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    close_fd(fd);
    close_fd(dir);
    return nullptr;
  }
  c.dir = dir;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  const int stream_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  stream* s = stream_fd >= 0 ? fdopen(stream_fd, "wb") : nullptr;
  if (s == nullptr) {
    if (stream_fd >= 0) ::close(stream_fd);
    ::unlinkat(dir, c.name.c_str(), 0);
    close_fd(fd);
    close_fd(c.dir);
    return nullptr;
  }
  c.fd = fd;
  return s;
}

bool read_only(const picture& p) {
  struct stat now;
  return p.fd >= 0 && ::fstat(p.fd, &now) == 0 && (now.st_mode & S_IWUSR) == 0;
}

int commit(const picture& p, copy& c) {
  if (p.dir < 0 || p.fd < 0 || c.fd < 0) return kNotReplaced;
  // Still the file that was read: the same entry, the same bytes.
  struct stat now;
  if (!is_entry(p.dir, p.name, p.dev, p.ino) || ::fstat(p.fd, &now) != 0 || now.st_size != p.size ||
      !detail::same_time(now.st_mtim, p.mtime)) {
    return kChanged;
  }
  if ((now.st_mode & S_IWUSR) == 0) return kReadOnly;
  if (!c.beside || !is_entry(c.dir, c.name, c.dev, c.ino)) return kNotReplaced;
  detail::changed(c.dir);
  detail::changed(p.dir);
  if (!take_mode(c.fd, now) || ::renameat(c.dir, c.name.c_str(), p.dir, p.name.c_str()) != 0) {
    ::fchmod(c.fd, kPrivate);  // a copy that stays is for this user alone
    return kNotReplaced;
  }
  c.done = true;
  return !detail::refused(detail::step::dir_sync) && ::fsync(p.dir) == 0 ? kReplaced : kLateFault;
}

namespace {

// Gives the copy the first free kept name in the directory `to` (host path
// `to_path`). false when it stays under its own name; `cross` is set when
// the directory is on another file system than the copy.
bool keep_in(copy& c, int to, const std::string& to_path, std::string& shown, bool& cross) {
  for (int n = 0; n <= 9; ++n) {
    char name[13];
    if (n == 0) {
      std::snprintf(name, sizeof name, "DAXOTEMP.TMP");
    } else {
      std::snprintf(name, sizeof name, "DAXOTEM%d.TMP", n);
    }
    std::string host;
    if (detail::find_name(to_path, name, host)) continue;  // taken, in any case of letters
    if (rename_new(c.dir, c.name, to, name)) {
      ::fsync(to);
      shown = shown_name(to_path, name);
      return true;
    }
    if (errno == EXDEV) cross = true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

void keep(copy& c, std::string& shown) {
  c.done = true;
  if (c.fd >= 0) ::fchmod(c.fd, kPrivate);
  shown = shown_name(c.dir_path, c.name);
  if (c.dir < 0) return;
  // The current directory, unless it lies on another file system than the
  // copy: then beside the copy. A kept copy is only renamed, never copied.
  struct stat here, there;
  const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool cross = cwd < 0 || ::fstat(cwd, &here) != 0 || ::fstat(c.dir, &there) != 0 ||
               here.st_dev != there.st_dev;
  if (!cross) keep_in(c, cwd, cwd_path(), shown, cross);
  if (cross) keep_in(c, c.dir, c.dir_path, shown, cross);
  if (cwd >= 0) ::close(cwd);
}

}  // namespace dos
