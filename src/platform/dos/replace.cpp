// The safe replace: the picture fixed at open and leased, the private
// directory and the copy in it, the picture held as it was read, the access
// carried over, the last checks, the swap by directory handle, and the kept
// copy's name. The rule itself is in replace.h.
#include "platform/dos/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"
#include "platform/dos/tables.h"

namespace dos {

namespace {

constexpr char kCopyPrefix[] = ".DAXOTEMP.";
constexpr char kHeldName[] = ".DAXOTEMP.OLD";
constexpr int kCopyTries = 64;
constexpr mode_t kPrivate = 0600;
constexpr mode_t kPrivateDir = 0700;
constexpr char kAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kLeaseTries = 10;  // 2 ms apart
constexpr int kAsideTries = 5;
constexpr int kLeaveTries = 25;  // 2 ms apart

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cwd_path() {
  std::string s = detail::host_cwd();
  return s.empty() ? "." : s;
}

// A file system that does not do what was asked of it (a mode, an owner, an
// attribute), rather than a real failure.
bool unsupported(int e) {
  return e == EPERM || e == ENOSYS || e == EOPNOTSUPP || e == ENOTTY;
}

// The entry `name` in `dir` is the regular file (dev, ino), not followed if
// a link.
bool is_entry(int dir, const std::string& name, dev_t dev, ino_t ino) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

// A fresh name of the private pattern.
std::string private_name() {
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

// A new file or directory is this user's alone (the umask may not take
// bits away from the mode either); where the file system keeps one mode for
// all files, it passes when it grants no one more than the picture does.
bool made_private(int fd, mode_t mode, const struct stat& pic) {
  if (::fchmod(fd, mode) == 0) return true;
  if (!unsupported(errno)) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && (st.st_mode & 0777 & ~(pic.st_mode & 0777) & ~0111) == 0;
}

// --- the lease ---
//
// A read lease on the picture makes the kernel hold back any open of it for
// writing and tell this process with SIGIO. The signal stays blocked in the
// process: the command line asks the lease at its last step, and the
// interactive run's watcher takes the signal with sigwaitinfo.

// While it lives, this thread takes no signal, and a thread it starts
// takes none ever (the watcher waits for its SIGIO with sigwaitinfo): the
// run's handlers, which only note a signal, must run on the thread that
// looks at the note, or a Ctrl-C taken by another thread would go unseen.
struct signals_held {
  signals_held() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
  }
  ~signals_held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;
  sigset_t old;
};

// Waits a little for a writer to finish.
bool pause_a_moment() {
  const struct timespec ms = {0, 2'000'000};
  ::nanosleep(&ms, nullptr);
  return true;
}

bool take_lease(int fd) {
  if (detail::refused(detail::step::lease)) return false;
  static thread_local bool blocked = false;
  if (!blocked) {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    blocked = pthread_sigmask(SIG_BLOCK, &io, nullptr) == 0;
  }
  if (::fcntl(fd, F_SETSIG, SIGIO) != 0) return false;
  // The file open for writing elsewhere gets no lease: a writer that is
  // saving is given a few moments to finish.
  for (int tries = 0; tries < kLeaseTries; ++tries) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
    if (errno != EAGAIN) return false;
    pause_a_moment();
  }
  return false;
}

// The picture's directory may fold case in its names (FAT, exFAT, NTFS,
// SMB, one in user space, an ext4 or f2fs directory that casefolds): a name
// found there may be spelled otherwise than the directory holds it. A batch
// asks each directory once.
bool folds(picture& p, long type) {
  held_dir* h = p.where.get();
  if (h != nullptr && h->folding >= 0) return h->folding == 1;
  const bool yes = !detail::case_sensitive(p.dir, type);
  if (h != nullptr) h->folding = yes ? 1 : 0;
  return yes;
}

// The kind of file system `fd` is on (0 when it cannot be told).
long fs_type(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
}

// A file system that another machine, or a daemon of its own, may change
// without an open on this one: a lease cannot see every writer there.
bool shared_fs(long type) {
  constexpr long kKinds[] = {
      0x65735546,              // FUSE (sshfs, exFAT, NTFS, FAT in user space)
      0x6969,                  // NFS
      0xFF534D42, 0xFE534D42,  // CIFS, SMB2
      0x517B,                  // SMB
      0x01021997,              // 9P
      0x00C36400,              // Ceph
      0x5346414F, 0x6B414653,  // AFS
      0x73757245,              // Coda
      0,                       // not told
  };
  return std::find(std::begin(kKinds), std::end(kKinds), type) != std::end(kKinds);
}

// The lease still holds: no one has opened the picture for writing since.
bool lease_holds(int fd) {
  return ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

void let_go(picture& p) {
  if (p.leased && p.fd >= 0) ::fcntl(p.fd, F_SETLEASE, F_UNLCK);
  p.leased = false;
}

// --- copying whole files ---

// The buffers throw std::bad_alloc when refused, which the run reports as
// memory refused; the watcher's thread takes it as a failed copy.
using buffer = std::unique_ptr<unsigned char[]>;

// Copies `in` from its start to `out`, where `out` stands empty: by the
// kernel where it can, else through a buffer. The holes of a sparse file
// stay holes.
bool copy_all(int in, int out) {
  struct stat st;
  if (::fstat(in, &st) != 0) return false;
  const off_t size = st.st_size;
  buffer buf;  // only where the kernel does not copy
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? size : at;  // ENXIO: only a hole is left
    off_t hole = data < size ? ::lseek(in, data, SEEK_HOLE) : size;
    if (hole < 0 || hole > size) hole = size;
    off_t r = data, w = data;
    while (r < hole) {
      const ssize_t n = ::copy_file_range(in, &r, out, &w, static_cast<std::size_t>(hole - r), 0);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;
      if (!buf) buf = std::make_unique<unsigned char[]>(kChunk);
      const ssize_t got = ::pread(in, buf.get(), std::min<off_t>(hole - r, kChunk), r);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        return false;
      }
      for (ssize_t done = 0; done < got;) {
        const ssize_t put =
            ::pwrite(out, buf.get() + done, static_cast<std::size_t>(got - done), w);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += put;
        w += put;
      }
      r += got;
    }
    at = hole;
  }
  // A hole at the end: the copy is made as long (a file system that refuses
  // to truncate takes a last byte).
  struct stat now;
  if (::fstat(out, &now) != 0) return false;
  if (now.st_size == size) return true;
  return ::ftruncate(out, size) == 0 || (size > 0 && ::pwrite(out, "", 1, size - 1) == 1);
}

// The comparisons' buffer: one for the run, there from its start, so that
// the checks of a batch's last steps, after its first swaps, never wait on
// memory. The watcher and the run never compare at once (the run stops the
// watch first); were they to, the second would take a buffer of its own.
class compare_buffer {
 public:
  compare_buffer() {
    if (!busy_.exchange(true)) {
      at_ = shared_;
    } else {
      own_ = std::make_unique<unsigned char[]>(2 * kChunk);
      at_ = own_.get();
    }
  }
  ~compare_buffer() {
    if (!own_) busy_ = false;
  }
  compare_buffer(const compare_buffer&) = delete;
  compare_buffer& operator=(const compare_buffer&) = delete;
  unsigned char* get() const { return at_; }

 private:
  static inline unsigned char shared_[2 * kChunk];
  static inline std::atomic<bool> busy_{false};
  buffer own_;
  unsigned char* at_ = nullptr;
};

// The `n` bytes of `a` from `a_at` are those of `b` from `b_at`.
bool same_range(int a, long long a_at, int b, long long b_at, long long n) {
  const compare_buffer x;
  unsigned char* y = x.get() + kChunk;
  for (long long at = 0; at < n;) {
    const auto k = static_cast<std::size_t>(std::min<long long>(n - at, kChunk));
    if (::pread(a, x.get(), k, a_at + at) != static_cast<ssize_t>(k) ||
        ::pread(b, y, k, b_at + at) != static_cast<ssize_t>(k) || std::memcmp(x.get(), y, k) != 0) {
      return false;
    }
    at += static_cast<long long>(k);
  }
  return true;
}

// The first bytes of `fd` are the picture's noted head.
bool same_head(int fd, const picture& p) {
  const compare_buffer x;
  const auto used = static_cast<ssize_t>(p.head.size());
  return used <= static_cast<ssize_t>(kChunk) && ::pread(fd, x.get(), p.head.size(), 0) == used &&
         std::memcmp(x.get(), p.head.data(), p.head.size()) == 0;
}

// An open of its own of a file of the run's (see same_bytes), closed when
// it goes.
struct reopened {
  int fd;
  ~reopened() {
    if (fd >= 0) ::close(fd);
  }
};

// The picture's bytes are still those the copy was made of: its first
// bytes those noted, the rest those after the copy's new lines.
bool same_bytes(const picture& p, const copy& c, bool swapped) {
  // The copy is read through an open of its own: a file system in user
  // space may not show through the writer's descriptor what it wrote.
  const reopened cp{::openat(swapped ? p.dir : c.dir, swapped ? p.name.c_str() : c.name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat pic, st;
  if (cp.fd < 0 || ::fstat(p.fd, &pic) != 0 || ::fstat(cp.fd, &st) != 0 || st.st_dev != c.dev ||
      st.st_ino != c.ino || pic.st_size != p.seen.st_size) {
    return false;
  }
  const auto used = static_cast<long long>(p.head.size());
  const long long rest = p.seen.st_size - used;
  if (rest < 0 || st.st_size < rest) return false;
  return same_head(p.fd, p) && same_range(p.fd, used, cp.fd, st.st_size - rest, rest);
}

// An unnamed file in the temporary directory, for a picture whose own
// file system makes none: nothing more is then written to a memory card,
// and a file system in user space is spared a file that comes and goes
// (fusefat was seen to show a renamed file with the size of one removed
// beside it). -1 when there is none.
int aside_elsewhere() {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* dir : {tmp, "/tmp"}) {
    if (dir == nullptr || *dir == '\0') continue;
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivate);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Copies the picture as it is now aside, into the private directory: an
// unnamed file where the file system makes one, else a named one. Without
// a lease a writer may be at work while the picture is copied: a copy is
// taken only when it and the picture, read once more, agree, and it begins
// with the lines the caller read.
bool copy_aside(const picture& p, copy& c) {
  for (int tries = 0; tries < kAsideTries; ++tries) {
    if (tries > 0) pause_a_moment();
    close_fd(c.held);
    if (!c.held_name.empty()) ::unlinkat(c.dir, c.held_name.c_str(), 0);
    c.held_name.clear();
    int fd = ::openat(c.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivate);
    if (fd < 0) fd = aside_elsewhere();
    if (fd < 0) {
      fd = ::openat(c.dir, kHeldName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
      if (fd < 0) return false;
      c.held_name = kHeldName;
    }
    c.held = fd;
    struct stat st;
    if (!copy_all(p.fd, fd) || ::fstat(p.fd, &st) != 0) return false;
    const reopened back{
        c.held_name.empty() ? -1 : ::openat(c.dir, c.held_name.c_str(), O_RDONLY | O_CLOEXEC)};
    const int check = back.fd >= 0 ? back.fd : fd;
    if (!p.noted || !same_head(check, p)) return false;  // changed since its lines were read
    if (st.st_size == p.seen.st_size && same_range(p.fd, 0, check, 0, st.st_size)) return true;
  }
  return false;
}

}  // namespace

// --- the watcher ---
//
// While the interactive edit waits, a thread of its own waits for the
// lease's signal. The first open of the picture for writing, by anyone, is
// held back by the kernel until the picture is copied aside; then the lease
// is let go and the writer goes on.
struct watcher {
  pthread_t thread{};
  bool running = false;
  picture* p = nullptr;
  copy* c = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
};

namespace {

void* watch(void* arg) {
  auto* w = static_cast<watcher*>(arg);
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  for (;;) {
    siginfo_t si;
    if (::sigwaitinfo(&io, &si) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (w->stop) return nullptr;
    if (lease_holds(w->p->fd)) continue;  // not the lease's signal
    try {
      if (!copy_aside(*w->p, *w->c)) w->failed = true;
    } catch (const std::bad_alloc&) {
      w->failed = true;
    }
    ::fcntl(w->p->fd, F_SETLEASE, F_UNLCK);
    return nullptr;
  }
}

// Starts the watch on a small stack of its own. false when no thread can be
// had.
bool start_watch(picture& p, copy& c) {
  constexpr std::size_t kStack = 256 * 1024;
  c.watch = std::make_unique<watcher>();
  c.watch->p = &p;
  c.watch->c = &c;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  const signals_held held;
  const bool made = ::pthread_attr_setstacksize(&attr, kStack) == 0 &&
                    ::pthread_create(&c.watch->thread, &attr, watch, c.watch.get()) == 0;
  ::pthread_attr_destroy(&attr);
  c.watch->running = made;
  return made;
}

// Ends the watch; what it copied aside is then the caller's to read.
void stop_watch(copy& c) {
  if (!c.watch || !c.watch->running) return;
  c.watch->stop = true;
  ::pthread_kill(c.watch->thread, SIGIO);
  ::pthread_join(c.watch->thread, nullptr);
  c.watch->running = false;
}

}  // namespace

// A private directory this run made, mode 0700, in `parent`; removed when
// it is let go, if it is empty and still this run's own.
struct room {
  room() = default;
  ~room();
  room(const room&) = delete;
  room& operator=(const room&) = delete;

  int dir = -1;
  int parent = -1;
  std::string name;         // its name in `parent`
  std::string parent_path;  // the host path of `parent`
  dev_t dev = 0;            // its device and inode
  ino_t ino = 0;
  bool inherits = true;  // it has (or may have) a default ACL, which new files in it take
  int tries = 1;         // how often an emptied directory is asked to go (see leave)
};

namespace {

// The private directory goes when it is empty and still this run's own.
// A file system in user space may keep a file removed while open under a
// hidden name until it is let go, so an emptied directory there is asked a
// few times.
void leave(room& r) {
  struct stat st;
  if (r.parent < 0 || r.dir < 0 || r.name.empty() ||
      ::fstatat(r.parent, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_dev != r.dev || st.st_ino != r.ino) {
    return;
  }
  for (int i = 0; i < r.tries; ++i) {
    if (::unlinkat(r.parent, r.name.c_str(), AT_REMOVEDIR) == 0) {
      detail::changed(r.parent);
      return;
    }
    if (errno != ENOTEMPTY) return;
    pause_a_moment();
  }
}

// The copy lets its private directory go: removed now, unless other copies
// of a batch still share it.
void let_dir_go(copy& c) {
  c.dir = -1;
  c.parent = -1;
  c.private_dir.reset();
}

}  // namespace

room::~room() {
  leave(*this);
  close_fd(dir);
  close_fd(parent);
}

held_dir::~held_dir() {
  close_fd(fd);
}

picture::~picture() {
  let_go(*this);
  close_fd(fd);
  if (!where) close_fd(dir);
}

copy::copy() = default;

copy::~copy() {
  stop_watch(*this);
  if (dir >= 0) {
    if (!done && fd >= 0 && is_entry(dir, name, dev, ino)) ::unlinkat(dir, name.c_str(), 0);
    if (!held_name.empty()) ::unlinkat(dir, held_name.c_str(), 0);
  }
  close_fd(held);
  close_fd(fd);
  let_dir_go(*this);
}

namespace {

// The name the directory itself holds for the entry `name` (the file `st`):
// on a file system that ignores case, a name found in another case is
// brought back to the one stored, so the new file keeps the picture's
// spelling. (A file system in user space may give each spelling a node of
// its own: the same size and times tell the same file there.)
std::string stored_name(int dir, const std::string& name, const struct stat& st) {
  std::string other = name;
  for (char& ch : other) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    } else if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  struct stat o;
  if (other == name || ::fstatat(dir, other.c_str(), &o, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(o.st_mode) || o.st_size != st.st_size || !detail::same_time(o.st_mtim, st.st_mtim)) {
    return name;
  }
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (d == nullptr) {
    if (fd >= 0) ::close(fd);
    return name;
  }
  std::string found = name;
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ++matches;
    }
  }
  ::closedir(d);
  return matches == 1 ? found : name;  // two spellings: the case counts here
}

// The picture's directory, opened: the batch's, where `dirs` is given
// (opened once for all the pictures named in it), else one of its own.
// false when it cannot be opened.
bool open_dir(picture& p, const std::string& path, batch_dirs* dirs) {
  p.where.reset();
  p.dir_path = path;
  if (dirs != nullptr) {
    for (const auto& d : dirs->dirs) {
      if (d->path == path) {
        p.where = d;
        p.dir = d->fd;
        return true;
      }
    }
  }
  p.dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p.dir < 0 || dirs == nullptr) return p.dir >= 0;
  auto d = std::make_shared<held_dir>();
  d->fd = p.dir;
  d->path = path;
  dirs->dirs.push_back(d);
  p.where = std::move(d);
  return true;
}

void close_dir(picture& p) {
  if (!p.where) close_fd(p.dir);
  p.dir = -1;
  p.where.reset();
}

// The kind of file system the picture is on, as the batch has seen it.
long kind_of(int fd, dev_t dev, batch_dirs* dirs) {
  if (dirs != nullptr) {
    for (const auto& [d, type] : dirs->kinds) {
      if (d == dev) return type;
    }
  }
  const long type = fs_type(fd);
  if (dirs != nullptr && type != 0) dirs->kinds.emplace_back(dev, type);
  return type;
}

// Fixes the identity of the picture open in `s`, named by the host path
// `host`: see pin().
// `seen`, when given, is the open file's status as its opener saw it.
int pin_host(stream* s, const std::string& host, picture& p, batch_dirs* dirs = nullptr,
             const struct stat* seen = nullptr) {
  struct stat st;
  if (seen != nullptr) {
    st = *seen;
  } else if (::fstat(s->fd, &st) != 0) {
    return 5;
  }
  if (!S_ISREG(st.st_mode)) return 5;
  let_go(p);
  close_dir(p);
  close_fd(p.fd);
  p.noted = false;
  p.head.clear();
  // The real file's directory and name: as given, unless the name is a
  // symbolic link, which is followed once, to the end. The entry found by
  // the name must be the file that is open: a swap between the open and
  // this look is refused.
  struct stat entry;
  bool found = false;
  if (!host.empty() && host.back() != '/') {
    if (!open_dir(p, detail::parent_of(host), dirs)) return 2;
    p.name = base_of(host);
    if (::fstatat(p.dir, p.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      close_dir(p);
      return 2;
    }
    found = !S_ISLNK(entry.st_mode);
  }
  if (!found) {
    close_dir(p);
    char* real = ::realpath(host.c_str(), nullptr);
    if (real == nullptr) return 2;
    const std::string target = real;
    std::free(real);
    p.name = base_of(target);
    if (!open_dir(p, detail::parent_of(target), dirs) ||
        ::fstatat(p.dir, p.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      close_dir(p);
      return 5;
    }
  }
  p.fd = ::fcntl(s->fd, F_DUPFD_CLOEXEC, 0);
  if (p.fd < 0 || !S_ISREG(entry.st_mode) || entry.st_dev != st.st_dev ||
      entry.st_ino != st.st_ino) {
    close_dir(p);
    close_fd(p.fd);
    return 5;
  }
  // From here on, an open for writing by anyone shows. The times are taken
  // again under the lease, so nothing written before it goes unseen.
  p.leased = take_lease(p.fd);
  const long type = kind_of(p.fd, st.st_dev, dirs);
  p.shared = shared_fs(type);
  if (p.leased && ::fstat(p.fd, &st) != 0) return 5;
  if (const std::string stored = folds(p, type) ? stored_name(p.dir, p.name, st) : p.name;
      stored != p.name) {
    if (::fstatat(p.dir, stored.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return 5;
    p.name = stored;
    st.st_dev = entry.st_dev;
    st.st_ino = entry.st_ino;
  }
  p.seen = st;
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

stream* open_host_picture(const char* host, picture& p, batch_dirs* dirs) {
  struct stat st;
  const int fd = detail::open_regular(host, &st);
  if (fd < 0) return nullptr;
  stream* s = fdopen(fd, "rb");
  if (s == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (pin_host(s, host, p, dirs, &st) != 0) {
    fclose(s);
    return nullptr;
  }
  return s;
}

bool note_head(picture& p, long long used, const unsigned char* bytes) {
  p.noted = false;
  if (p.fd < 0 || bytes == nullptr || used < 0 || used > static_cast<long long>(kChunk)) {
    return false;
  }
  p.head.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(used));
  p.noted = true;
  return true;
}

bool note_head(picture& p, long long used) {
  p.noted = false;
  if (p.fd < 0 || used < 0 || used > static_cast<long long>(kChunk)) return false;
  p.head.assign(static_cast<std::size_t>(used), '\0');
  if (::pread(p.fd, p.head.data(), p.head.size(), 0) != used) return false;
  p.noted = true;
  return true;
}

namespace {

// A new file in the directory may take an access ACL from it: it has a
// default ACL, or it cannot be told that it has none.
bool passes_acl(int dir) {
  if (::fgetxattr(dir, kDefaultAcl, nullptr, 0) >= 0) return true;
  return errno != ENODATA && !unsupported(errno);
}

// Makes a private directory of this run's in `parent` (host path
// `parent_path`). nullptr when the directory takes none.
std::shared_ptr<room> make_room(int parent, const std::string& parent_path, const struct stat& pic,
                                bool shared) {
  auto r = std::make_shared<room>();
  r->tries = shared ? kLeaveTries : 1;
  // (What needs memory comes before the directory is made.)
  r->parent_path = parent_path;
  for (int i = 0; i < kCopyTries; ++i) {
    std::string name = private_name();
    if (::mkdirat(parent, name.c_str(), kPrivateDir) != 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    detail::changed(parent);
    r->parent = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
    r->dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (r->parent < 0 || r->dir < 0 || ::fstat(r->dir, &st) != 0 ||
        !made_private(r->dir, kPrivateDir, pic)) {
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      return nullptr;
    }
    r->name = std::move(name);
    r->dev = st.st_dev;
    r->ino = st.st_ino;
    r->inherits = passes_acl(r->dir);
    return r;
  }
  return nullptr;
}

// Creates the copy in the private directory `r`, named as the picture is
// (mode 0600 at most: the umask can only take bits away, and it is
// given its access before a byte is written). The copy holds it from then
// on (`fd`), so that it goes with the copy whatever follows. false when it
// cannot be made there.
bool create_in(const std::shared_ptr<room>& r, const picture& p, copy& c) {
  if (!r) return false;
  c.name = p.name.empty() ? std::string("PICTURE") : p.name;
  c.dir_name = r->name;
  c.dir_path = r->parent_path;
  const int fd = ::openat(r->dir, c.name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
  if (fd < 0) return false;
  c.fd = fd;
  c.private_dir = r;
  c.dir = r->dir;
  c.parent = r->parent;
  return true;
}

// The copy goes, its file too (while it is still the one made).
void drop(copy& c) {
  c.done = false;
  c.beside = false;
  struct stat st;
  if (c.fd >= 0 && c.dir >= 0 && ::fstat(c.fd, &st) == 0 &&
      is_entry(c.dir, c.name, st.st_dev, st.st_ino)) {
    ::unlinkat(c.dir, c.name.c_str(), 0);
  }
  close_fd(c.fd);
  let_dir_go(c);
}

}  // namespace

namespace {
bool take_access(int fd, int from, const struct stat& pic, const struct stat* mine_now,
                 bool inherited);
}  // namespace

stream* create_copy(const picture& p, copy& c) {
  stop_watch(c);
  c.watch.reset();
  drop(c);
  // The picture's access as it was fixed: where it changed since, the copy
  // takes it again before it takes the picture's place.
  if (p.fd < 0) return nullptr;
  const struct stat& pic = p.seen;
  bool made = false;
  if (p.dir >= 0) {
    // A batch's copies in one directory share its private directory; a
    // name taken there already (the same picture named twice) gets one of
    // its own.
    if (held_dir* h = p.where.get(); h != nullptr) {
      if (!h->private_dir) h->private_dir = make_room(p.dir, p.dir_path, pic, p.shared);
      made = create_in(h->private_dir, p, c);
    }
    if (!made) made = create_in(make_room(p.dir, p.dir_path, pic, p.shared), p, c);
  }
  if (made) {
    c.beside = true;
  } else {
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    made = cwd >= 0 && create_in(make_room(cwd, cwd_path(), pic, p.shared), p, c);
    if (cwd >= 0) ::close(cwd);
  }
  struct stat st;
  if (!made || ::fstat(c.fd, &st) != 0) {
    drop(c);
    return nullptr;
  }
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  // The copy takes the picture's access before a byte is written, so that
  // the copy's sync makes its access durable with its data. No one else
  // can reach it in the private directory meanwhile.
  c.access = take_access(c.fd, p.fd, pic, &st, c.private_dir->inherits);
  c.given = pic;
  const int stream_fd = ::fcntl(c.fd, F_DUPFD_CLOEXEC, 0);
  stream* s = stream_fd >= 0 ? fdopen(stream_fd, "wb") : nullptr;
  if (s == nullptr) {
    if (stream_fd >= 0) ::close(stream_fd);
    drop(c);
    return nullptr;
  }
  return s;
}

bool hold(picture& p, copy& c) {
  if (p.fd < 0 || c.dir < 0) return false;
  if (!p.leased || p.shared) {
    // Copied aside now (under the lease, where one is held, so that no
    // writer is at work meanwhile); then no writer waits on the lease while
    // the user edits: the bytes tell a change at the end.
    const bool held = copy_aside(p, c);
    let_go(p);
    return held;
  }
  if (start_watch(p, c)) return true;
  // No thread to watch with: the picture is copied aside now, and the lease
  // let go, so that no writer waits on it while the user edits.
  let_go(p);
  return copy_aside(p, c);
}

stream* data(picture& p, copy& c, stream* in, long long at) {
  stop_watch(c);
  if (c.watch && c.watch->failed) return nullptr;
  if (c.held < 0) return in;
  // A named copy is read through an open of its own (see same_bytes).
  const int fd = c.held_name.empty()
                     ? ::fcntl(c.held, F_DUPFD_CLOEXEC, 0)
                     : ::openat(c.dir, c.held_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::lseek(fd, at, SEEK_SET) != at) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  stream* s = fdopen(fd, "rb");
  if (s == nullptr) {
    ::close(fd);
    return nullptr;
  }
  s->pos = at;
  (void)p;
  return s;
}

bool read_only(const picture& p) {
  return p.fd >= 0 && (p.seen.st_mode & S_IWUSR) == 0;
}

namespace {

// The extended attributes of `from` that `to` takes: the ACL, the user's
// own ones, and as root the trusted and security ones. A copy without the
// picture's ACL loses what it took from its directory's default (where
// `inherited` says it may have taken one). false when the ACL cannot come
// across.
bool take_attrs(int from, int to, bool inherited) {
  static const bool root = ::geteuid() == 0;
  bool acl = false;
  ssize_t n = ::flistxattr(from, nullptr, 0);
  std::string names;
  if (n > 0) {
    names.resize(static_cast<std::size_t>(n));
    n = ::flistxattr(from, names.data(), names.size());
  }
  if (n < 0 && !unsupported(errno)) return false;
  for (std::size_t i = 0; n > 0 && i < static_cast<std::size_t>(n);) {
    const std::string name = names.c_str() + i;
    i += name.size() + 1;
    const bool is_acl = name == kAcl;
    const bool wanted =
        is_acl || name.rfind("user.", 0) == 0 ||
        (root && (name.rfind("trusted.", 0) == 0 || name.rfind("security.", 0) == 0));
    if (!wanted) continue;
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    const ssize_t got = size > 0 ? ::fgetxattr(from, name.c_str(), value.data(), value.size()) : 0;
    const bool set = got >= 0 && ::fsetxattr(to, name.c_str(), value.data(),
                                             static_cast<std::size_t>(got), 0) == 0;
    if (is_acl) {
      if (!set) return false;
      acl = true;
    }
  }
  if (!acl && inherited && ::fremovexattr(to, kAcl) != 0 && errno != ENODATA &&
      !unsupported(errno)) {
    return false;
  }
  return true;
}

// Gives the copy the picture's owner and group (the group where the user may
// set it; both as root), its attributes and its mode. Where the group cannot
// be kept, the copy's group bits are cleared rather than given to another
// group. true when the copy, as the file system shows it now, has the
// picture's access (or less, where the group could not be kept).
// `mine_now`, when given, is the copy's status as it stands; `inherited`
// says whether it may hold an ACL that the picture has not.
bool take_access(int fd, int from, const struct stat& pic, const struct stat* mine_now,
                 bool inherited) {
  static const bool root = ::geteuid() == 0;
  struct stat mine;
  if (mine_now != nullptr) {
    mine = *mine_now;
  } else if (::fstat(fd, &mine) != 0) {
    return false;
  }
  bool asked = false;
  if (root && (mine.st_uid != pic.st_uid || mine.st_gid != pic.st_gid)) {
    if (::fchown(fd, pic.st_uid, pic.st_gid) != 0 && !unsupported(errno)) return false;
    asked = true;
  } else if (!root && mine.st_gid != pic.st_gid) {
    ::fchown(fd, static_cast<uid_t>(-1), pic.st_gid);  // refused unless a member: no harm
    asked = true;
  }
  if (asked && ::fstat(fd, &mine) != 0) return false;
  const bool group_kept = mine.st_gid == pic.st_gid;
  if (root && (mine.st_uid != pic.st_uid || !group_kept)) return false;
  mode_t want = pic.st_mode & 07777;
  if (!group_kept) want &= ~static_cast<mode_t>(S_ISGID | 070);
  if (!take_attrs(from, fd, inherited)) return false;
  // The owner and the attributes first: a change of owner clears set-ID
  // bits, and an ACL sets the group bits, which the mode then puts right.
  if (::fchmod(fd, want) != 0 && !unsupported(errno)) return false;
  if (::fstat(fd, &mine) != 0) return false;
  return (mine.st_mode & 07777) == want;
}

// Swaps the names of the copy and the picture. 1 done, 0 refused, -1 not a
// thing this file system does.
int swap(const copy& c, const picture& p) {
  if (::renameat2(c.dir, c.name.c_str(), p.dir, p.name.c_str(), RENAME_EXCHANGE) == 0) return 1;
  return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? -1 : 0;
}

// The picture is still the file that was read, unchanged, as far as its
// entry (under its own name, or once swapped, under the copy's), its size
// and times (the change time only before the swap, which moves it), and
// the lease or its bytes tell.
// `seen`, when given, is the picture's status taken just before.
bool unchanged(const picture& p, const copy& c, bool swapped, bool look_at_bytes,
               const struct stat* seen = nullptr) {
  struct stat now;
  const bool entry = swapped ? is_entry(c.dir, c.name, p.seen.st_dev, p.seen.st_ino)
                             : is_entry(p.dir, p.name, p.seen.st_dev, p.seen.st_ino);
  if (entry && seen != nullptr) now = *seen;
  if (!entry || (seen == nullptr && ::fstat(p.fd, &now) != 0) || now.st_size != p.seen.st_size ||
      !detail::same_time(now.st_mtim, p.seen.st_mtim) ||
      (!swapped && !detail::same_time(now.st_ctim, p.seen.st_ctim))) {
    return false;
  }
  if (p.leased && !lease_holds(p.fd)) return false;
  if (p.leased && !p.shared) return true;
  return !look_at_bytes || !p.noted || same_bytes(p, c, swapped);
}

}  // namespace

namespace {

// A replace that did not happen: the lease goes, and a copy that stays is
// for this user alone.
void end_refused(picture& p, copy& c, result r) {
  let_go(p);
  if (r != kGone && c.fd >= 0) ::fchmod(c.fd, kPrivate);
}

}  // namespace

result place(picture& p, copy& c) {
  stop_watch(c);
  c.swapped = false;
  // What was held aside has served: the copy is written. It goes first, so
  // that the directory holds nothing but the copy when the names change.
  close_fd(c.held);
  if (!c.held_name.empty()) ::unlinkat(c.dir, c.held_name.c_str(), 0);
  c.held_name.clear();
  const result r = [&] {
    if (p.dir < 0 || p.fd < 0 || c.fd < 0) return kNotReplaced;
    struct stat now;
    if (::fstat(p.fd, &now) != 0) return kChanged;
    if ((now.st_mode & S_IWUSR) == 0) return kReadOnly;
    if (!c.beside) return kNotReplaced;
    if (!is_entry(c.dir, c.name, c.dev, c.ino)) return kGone;
    // The picture's owner, group or mode changed since the copy took them:
    // it takes them again, synced. All before the last checks, so that
    // nothing stands between them and the rename.
    if (now.st_uid != c.given.st_uid || now.st_gid != c.given.st_gid ||
        now.st_mode != c.given.st_mode) {
      c.access = take_access(c.fd, p.fd, now, nullptr, true) && ::fsync(c.fd) == 0;
      c.given = now;
    }
    if (!c.access) return kNotReplaced;
    detail::changed(c.dir);
    detail::changed(p.dir);
    const int swapped = unchanged(p, c, false, false, &now) ? swap(c, p) : 0;
    if (swapped < 0) {
      // No swap here: the last look, then the rename.
      if (!unchanged(p, c, false, true)) return kChanged;
      if (::renameat(c.dir, c.name.c_str(), p.dir, p.name.c_str()) != 0) return kNotReplaced;
    } else if (swapped == 0) {
      return unchanged(p, c, false, false) ? kNotReplaced : kChanged;
    } else {
      c.swapped = true;
    }
    return kReplaced;
  }();
  if (r != kReplaced) end_refused(p, c, r);
  return r;
}

void settle() {
  pause_a_moment();
}

result confirm(picture& p, copy& c) {
  if (c.swapped && !unchanged(p, c, true, true)) {
    // What was swapped out is not the picture as it was read: it goes
    // back, and the copy stays this run's.
    c.swapped = false;
    const result r = swap(c, p) == 1 ? kChanged : kGone;
    if (r == kGone) ::renameat(c.dir, c.name.c_str(), p.dir, p.name.c_str());
    end_refused(p, c, r);
    return r;
  }
  let_go(p);
  c.done = true;
  return kReplaced;
}

void finish(picture& p, copy& c, std::vector<int>* closing) {
  // The picture as it was, swapped into the private directory, goes. A
  // file system in user space keeps a file removed while open under a
  // hidden name, which would keep the private directory from going: there
  // it is let go first (it is no longer the picture by its name, which the
  // check before the removal tells by its identity). Elsewhere it is let go
  // just after, or with the batch's, by close_all.
  let_go(p);
  if (p.shared) close_fd(p.fd);
  if (c.swapped && is_entry(c.dir, c.name, p.seen.st_dev, p.seen.st_ino))
    ::unlinkat(c.dir, c.name.c_str(), 0);
  c.swapped = false;
  if (closing != nullptr) {
    for (int* fd : {&p.fd, &c.fd}) {
      if (*fd >= 0) closing->push_back(*fd);
      *fd = -1;
    }
    return;
  }
  close_fd(p.fd);
  close_fd(c.fd);
  let_dir_go(c);
}

namespace {

struct closer {
  std::vector<int>* fds;
  std::atomic<std::size_t> next{0};
};

void* close_some(void* arg) {
  auto* w = static_cast<closer*>(arg);
  for (std::size_t i; (i = w->next.fetch_add(1)) < w->fds->size();) ::close((*w->fds)[i]);
  return nullptr;
}

}  // namespace

void close_all(std::vector<int>& fds) {
  constexpr std::size_t kThreads = 8;        // closing beside this one
  constexpr std::size_t kEach = 16;          // descriptors a thread is worth
  constexpr std::size_t kStack = 64 * 1024;  // a close needs little
  constexpr long kWaits = 200'000;           // ns: a close that waited for the device
  // Closed here while the closes are quick (a memory file system, a disk
  // that is not told of freed blocks); once one waits, the rest are shared
  // with the threads.
  const auto now = [] {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000L + t.tv_nsec;
  };
  closer w{&fds};
  while (w.next < fds.size()) {
    const long before = now();
    ::close(fds[w.next++]);
    if (now() - before > kWaits) break;
  }
  pthread_t threads[kThreads];
  std::size_t started = 0;
  const std::size_t wanted = std::min(kThreads, (fds.size() - w.next) / kEach);
  if (wanted > 0) {
    const signals_held held;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) == 0) {
      if (::pthread_attr_setstacksize(&attr, kStack) == 0) {
        while (started < wanted &&
               ::pthread_create(&threads[started], &attr, close_some, &w) == 0) {
          ++started;
        }
      }
      ::pthread_attr_destroy(&attr);
    }
  }
  close_some(&w);
  for (std::size_t i = 0; i < started; ++i) ::pthread_join(threads[i], nullptr);
  fds.clear();
}

bool sync_dir(const picture& p) {
  return !detail::refused(detail::step::dir_sync) && ::fsync(p.dir) == 0;
}

result commit(picture& p, copy& c) {
  result r = place(p, c);
  if (r != kReplaced) return r;
  if (c.swapped) settle();
  r = confirm(p, c);
  if (r != kReplaced) return r;
  const bool synced = sync_dir(p);
  finish(p, c);
  return synced ? kReplaced : kLateFault;
}

bool sync_copies(copy* const* cs, std::size_t n) {
  // One sync of each file system the copies are on, where it has one; else
  // each copy's own.
  // (No memory is asked for: a batch's flush has it all beforehand.)
  bool ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (cs[i]->fd < 0 || std::any_of(cs, cs + i, [&](const copy* c) {
          return c->fd >= 0 && c->dev == cs[i]->dev;
        })) {
      continue;
    }
    // A file system in user space (and a network share) is not asked to
    // sync by syncfs: each copy there gets its own fsync.
    const bool whole = !detail::refused(detail::step::syncfs) && !shared_fs(fs_type(cs[i]->fd)) &&
                       ::syncfs(cs[i]->fd) == 0;
    for (std::size_t j = i; j < n; ++j) {
      if (cs[j]->fd < 0 || cs[j]->dev != cs[i]->dev) continue;
      cs[j]->synced = whole || ::fsync(cs[j]->fd) == 0;
      ok = ok && cs[j]->synced;
    }
  }
  return ok;
}

namespace {

// Renames without replacing anything: a no-replace rename, or on a file
// system without one, a hard link and the old name removed, or where there
// are no links either, a rename to a name just seen free.
bool rename_new(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  detail::changed(from_dir);
  detail::changed(to_dir);
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
    ::unlinkat(from_dir, from.c_str(), 0);
    return true;
  }
  if (errno == EEXIST || errno == EXDEV) return false;
  struct stat st;
  if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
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

bool keep(copy& c, std::string& shown) {
  stop_watch(c);
  c.done = true;
  shown.clear();
  if (c.dir < 0 || c.fd < 0 || !is_entry(c.dir, c.name, c.dev, c.ino)) return false;
  // A kept copy is this user's alone, also after a power cut.
  ::fchmod(c.fd, kPrivate);
  ::fsync(c.fd);
  close_fd(c.fd);  // renamed closed: nothing is kept hidden for it
  shown = shown_name(detail::join(c.dir_path, c.dir_name), c.name);
  // The current directory, unless it lies on another file system than the
  // copy: then beside the picture. A kept copy is only renamed, never
  // copied.
  struct stat here, there;
  const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool cross = cwd < 0 || ::fstat(cwd, &here) != 0 || ::fstat(c.dir, &there) != 0 ||
               here.st_dev != there.st_dev;
  if (!cross) keep_in(c, cwd, cwd_path(), shown, cross);
  if (cross) keep_in(c, c.parent, c.dir_path, shown, cross);
  if (cwd >= 0) ::close(cwd);
  let_dir_go(c);
  return true;
}

}  // namespace dos
