// The other processes of the race tests (race_test.cpp): one program, two
// parts, each driven by lines on its standard input.
//
//   race_peer save DIR NAME WHEN TIMES
//     Saves DIR/NAME in place, as another program holding the picture
//     would: opened for writing without truncating, every byte written
//     anew (the picture of race_picture.h by "WRITER", a new version each
//     save), closed. WHEN is "last" (at once when vokhead lets go of the
//     picture it read, or one of its private copies, once written, is
//     closed or changes mode or owner: the last steps before the swap),
//     "event" (at once on any event
//     on a copy before it is moved or removed: a save after that comes
//     after the rename and could only cover a save that was lost) or
//     "period" (every 0.2 to 3 ms, at random). TIMES is "new" (the save
//     leaves its own modification time) or "old" (it puts the old one
//     back, as cp -p does).
//   race_peer swap DIR WHEN SECRET
//     Run as another user who may write DIR: swaps vokhead's private
//     copies for a file of its own or for a link to SECRET. WHEN is
//     "create" (the copy's creation), "write" (its first write) or "mode"
//     (a change of its mode or owner after it was written: the last step
//     before the rename).
//
// The private copies are the entries of DIR named with the private
// directories' prefix (common/copy_names.h), and the entries of
// sub-directories of that name. DIR is watched with inotify,
// and so is every sub-directory that appears in it, where this user may.
//
// "go ARG" starts a round, answered "ready" once it is set up. For save,
// ARG is the version the picture holds; for swap, how to swap:
// "over-file" or "over-link" (theirs renamed over the copy), "away-file"
// or "away-link" (the copy renamed away, theirs put under its name).
// "stop" ends it, a save under way first completed, answered "done N M F":
// for save N saves completed, M the last one's version (ARG when none) and
// F saves that failed; for swap N swaps made, M copy directories this user
// could not watch and F swaps the system refused.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/copy_names.h"
#include "race_picture.h"

namespace {

constexpr std::size_t kChunk = 16 * 1024;  // a save writes the file in pieces of this size

bool is_copy_name(const std::string& name) {
  return name.rfind(copy_names::kPrivatePrefix, 0) == 0;
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void say(const std::string& line) {
  const std::string s = line + "\n";
  std::size_t at = 0;
  while (at < s.size()) {
    const ssize_t w = ::write(1, s.data() + at, s.size() - at);
    if (w <= 0) std::exit(1);
    at += static_cast<std::size_t>(w);
  }
}

// The commands on standard input, a line at a time.
class Commands {
 public:
  // A whole line taken from what was read, if one is there.
  bool take(std::string& line) {
    const std::size_t nl = buf_.find('\n');
    if (nl == std::string::npos) return false;
    line = buf_.substr(0, nl);
    buf_.erase(0, nl + 1);
    return true;
  }
  // Reads what is there; false at the end of the input.
  bool fill() {
    char b[256];
    const ssize_t n = ::read(0, b, sizeof b);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    buf_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  // Blocks for the next line; false at the end of the input.
  bool next(std::string& line) {
    while (!take(line)) {
      if (!fill()) return false;
    }
    return true;
  }

 private:
  std::string buf_;
};

// One event on an entry of a watched directory.
struct Event {
  std::string dir;   // the watched directory's path
  std::string name;  // the entry
  std::uint32_t mask = 0;
  bool copy = false;  // a private copy, or an entry inside a copy's directory
  std::string path() const { return dir + "/" + name; }
};

// The inotify watch over the directory and the sub-directories that appear
// in it.
class Watch {
 public:
  explicit Watch(const std::string& top) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || !add(top)) {
      std::perror("race_peer: inotify");
      std::exit(1);
    }
  }
  int fd() const { return fd_; }
  int unreached() const { return unreached_; }

  ~Watch() { ::close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Passes over the events not read yet.
  void drain() {
    while (read([](const Event&) {})) {
    }
    unreached_ = 0;
  }

  // Reads the events there are, calling `f` for each entry's event; a new
  // sub-directory is watched at once, and its entries taken as created.
  // false when there was none.
  bool read(const std::function<void(const Event&)>& f) {
    alignas(inotify_event) char buf[64 * 1024];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      const auto dir = dirs_.find(ev->wd);
      if (dir == dirs_.end()) continue;
      if (ev->mask & IN_IGNORED) {
        dirs_.erase(dir);
        continue;
      }
      if (ev->len == 0) continue;  // the directory itself: its parent reports it by name
      Event e{dir->second, ev->name, ev->mask, false};
      e.copy = is_copy_name(e.name) || is_copy_name(base_of(e.dir));
      f(e);
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) enter(e, f);
    }
    return n > 0;
  }

 private:
  bool add(const std::string& dir) {
    const int wd =
        ::inotify_add_watch(fd_, dir.c_str(), IN_ALL_EVENTS | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    dirs_[wd] = dir;
    return true;
  }

  // A sub-directory that appeared: watched, and what it holds by now
  // reported as created.
  void enter(const Event& e, const std::function<void(const Event&)>& f) {
    if (!add(e.path())) {
      if (e.copy) ++unreached_;
      return;
    }
    const int d = ::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    // The names first, the events after, so that f may change the directory.
    std::set<std::pair<std::string, bool>> names;
    if (DIR* listing = ::fdopendir(d)) {
      while (const dirent* de = ::readdir(listing)) {
        const std::string n = de->d_name;
        if (n != "." && n != "..") names.insert({n, de->d_type == DT_DIR});
      }
      ::closedir(listing);
    } else {
      ::close(d);
    }
    for (const auto& [n, is_dir] : names) {
      Event inner{e.path(), n, IN_CREATE | (is_dir ? IN_ISDIR : 0u), false};
      inner.copy = is_copy_name(n) || is_copy_name(base_of(inner.dir));
      f(inner);
      if (is_dir) enter(inner, f);
    }
  }

  int fd_ = -1;
  std::map<int, std::string> dirs_;
  int unreached_ = 0;
};

// The copies written in a round (an IN_MODIFY seen), so that the close or
// the change of mode a copy gets after writing, the last steps before the
// swap, are told from those a new copy gets at its creation.
class Written {
 public:
  void clear() { paths_.clear(); }
  // Whether `e` is a copy's close or change of mode or owner after it was
  // written; takes note of the copy's writes.
  bool mode_after_write(const Event& e) {
    if (!e.copy) return false;
    const bool late = (e.mask & (IN_ATTRIB | IN_CLOSE_WRITE)) != 0 && paths_.count(e.path()) != 0;
    if (e.mask & IN_MODIFY) paths_.insert(e.path());
    return late;
  }

 private:
  std::set<std::string> paths_;
};

unsigned random_below(unsigned n) {
  unsigned r = 0;
  if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
    r = static_cast<unsigned>(::rand());
  return r % n;
}

// --- save ---------------------------------------------------------------

class Saver {
 public:
  Saver(std::string path, bool old_times) : path_(std::move(path)), old_times_(old_times) {}

  void start(unsigned long version) {
    last_ = version;
    saves_ = 0;
    faults_ = 0;
    next_ = race::picture("WRITER", last_ + 1);
  }

  // One save of the next version, its bytes made ready beforehand.
  void save() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      ++faults_;
      return;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    for (std::size_t at = 0; ok && at < next_.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, next_.size() - at);
      ok = ::pwrite(fd, next_.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    if (ok && old_times_) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ok = ::futimens(fd, times) == 0;
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ++faults_;
      return;
    }
    ++saves_;
    ++last_;
    next_ = race::picture("WRITER", last_ + 1);
  }

  std::string report() const {
    return "done " + std::to_string(saves_) + " " + std::to_string(last_) + " " +
           std::to_string(faults_);
  }

 private:
  std::string path_;
  bool old_times_;
  std::string next_;
  unsigned long last_ = 0;
  int saves_ = 0, faults_ = 0;
};

// Whether the event calls for a save: for "last", vokhead letting go of
// the picture it read (its close without writing: the copy is made, the
// checks and the swap come next) or a copy's close or change of mode after
// writing; for "event", any event on a copy that is still there.
bool saves_on(const std::string& when, const std::string& name, const Event& e, Written& written) {
  if (when == "last") {
    const bool let_go = !e.copy && e.name == name && (e.mask & IN_CLOSE_NOWRITE) != 0;
    return written.mode_after_write(e) || let_go;
  }
  constexpr std::uint32_t kGone = IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
  return e.copy && (e.mask & kGone) == 0;
}

int save_main(const std::string& dir, const std::string& name, const std::string& when,
              bool old_times) {
  Saver saver(dir + "/" + name, old_times);
  const bool period = when == "period";
  std::optional<Watch> watch;
  if (!period) watch.emplace(dir);
  Written written;
  Commands in;
  for (std::string line; in.next(line);) {
    if (line.rfind("go ", 0) != 0) continue;
    saver.start(std::strtoul(line.c_str() + 3, nullptr, 10));
    if (watch) watch->drain();
    written.clear();
    say("ready");
    for (bool going = true; going;) {
      struct pollfd p[2] = {{0, POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
      struct timespec wait {};
      const unsigned us = 200 + random_below(2801);
      wait.tv_nsec = static_cast<long>(us) * 1000;
      const int r = ::ppoll(p, 2, period ? &wait : nullptr, nullptr);
      if (r < 0 && errno != EINTR) return 1;
      if (r == 0 && period) saver.save();
      if (r > 0 && (p[1].revents & POLLIN)) {
        bool due = false;
        watch->read([&](const Event& e) { due = saves_on(when, name, e, written) || due; });
        if (due) saver.save();
      }
      if (r > 0 && (p[0].revents & (POLLIN | POLLHUP))) {
        if (!in.fill()) return 0;
        for (std::string cmd; in.take(cmd);) {
          if (cmd == "stop") going = false;
        }
      }
    }
    say(saver.report());
  }
  return 0;
}

// --- swap ---------------------------------------------------------------

class Swapper {
 public:
  Swapper(std::string top, std::string secret) : top_(std::move(top)), secret_(std::move(secret)) {}

  void start(const std::string& how) {
    how_ = how;
    swaps_ = refused_ = 0;
    done_.clear();
    written_.clear();
    spare_.clear();
    if (how_ == "over-file" || how_ == "over-link") make_spare();
  }

  void on(const std::string& when, const Event& e) {
    if (!e.copy) return;
    const bool late = written_.mode_after_write(e);
    bool now = false;
    if (when == "create") now = (e.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    if (when == "write") now = (e.mask & IN_MODIFY) != 0;
    if (when == "mode") now = late;
    if (now) swap(e.path());
  }

  std::string report(int unreached) const {
    return "done " + std::to_string(swaps_) + " " + std::to_string(unreached) + " " +
           std::to_string(refused_);
  }

 private:
  // Their own file: a picture of theirs.
  bool put_theirs(const std::string& at) {
    if (how_.size() > 5 && how_.compare(how_.size() - 5, 5, "-link") == 0) {
      return ::symlink(secret_.c_str(), at.c_str()) == 0;
    }
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string theirs = race::picture("MALLORY", 0);
    const bool ok =
        ::write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
    return ::close(fd) == 0 && ok;
  }

  // The file or link to rename over a copy, ready beforehand so that the
  // swap is one step.
  void make_spare() {
    spare_ = top_ + "/.mine." + std::to_string(::getpid()) + "." + std::to_string(++made_);
    if (!put_theirs(spare_)) spare_.clear();
  }

  void swap(const std::string& path) {
    // Each copy once, and never one of theirs.
    struct stat st {};
    if (done_.count(path) != 0 || ::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode) || st.st_uid == ::getuid()) return;
    done_.insert(path);
    bool ok = false;
    if (how_ == "over-file" || how_ == "over-link") {
      ok = !spare_.empty() && ::rename(spare_.c_str(), path.c_str()) == 0;
      if (ok) make_spare();
    } else {
      const std::string away = top_ + "/.stolen." + std::to_string(++made_);
      ok = ::rename(path.c_str(), away.c_str()) == 0 && put_theirs(path);
    }
    ok ? ++swaps_ : ++refused_;
  }

  std::string top_, secret_, how_, spare_;
  std::set<std::string> done_;
  Written written_;
  int swaps_ = 0, refused_ = 0, made_ = 0;
};

int swap_main(const std::string& dir, const std::string& when, const std::string& secret) {
  Watch watch(dir);
  Swapper swapper(dir, secret);
  Commands in;
  for (std::string line; in.next(line);) {
    if (line.rfind("go ", 0) != 0) continue;
    watch.drain();
    swapper.start(line.substr(3));
    say("ready");
    for (bool going = true; going;) {
      struct pollfd p[2] = {{0, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
      const int r = ::poll(p, 2, -1);
      if (r < 0 && errno != EINTR) return 1;
      if (r > 0 && (p[1].revents & POLLIN)) {
        watch.read([&](const Event& e) { swapper.on(when, e); });
      }
      if (r > 0 && (p[0].revents & (POLLIN | POLLHUP))) {
        if (!in.fill()) return 0;
        for (std::string cmd; in.take(cmd);) {
          if (cmd == "stop") going = false;
        }
      }
    }
    say(swapper.report(watch.unreached()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string part = argc > 1 ? argv[1] : "";
  if (part == "save" && argc == 6) {
    return save_main(argv[2], argv[3], argv[4], std::string(argv[5]) == "old");
  }
  if (part == "swap" && argc == 5) return swap_main(argv[2], argv[3], argv[4]);
  std::fputs(
      "usage: race_peer save DIR NAME last|event|period new|old\n"
      "       race_peer swap DIR create|write|mode SECRET\n",
      stderr);
  return 2;
}
