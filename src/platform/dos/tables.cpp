// The DOS name tables of the host directories the drive reads, and the looks
// at single names that answer for a table where they cost less.
#include "platform/dos/tables.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"

namespace dos {

namespace {

// A directory's table is read once and kept while the directory is the same
// one, unchanged: the same device and inode, size, and modification and
// change times to the nanosecond. It is kept only when the directory looked
// the same before and after the read, and the drive forgets the table of a
// directory it changes itself. Where the times are coarse (whole seconds on
// ext2/3, ext4 with small inodes and FAT; a clock tick elsewhere), a change
// within the tick of the one before the read would not show: a table read
// while the directory's last change is that recent is used once and read
// again next time, as git treats a "racy" index entry. A file system in user
// space keeps no table at all: its times are whatever its daemon says.
struct dir_table {
  std::string path;
  struct stat seen {};
  bool valid = false;
  std::vector<names::entry> entries;  // sorted by host name
  std::uint64_t used = 0;
};

constexpr std::size_t kTables = 8;

struct table_cache {
  std::vector<dir_table> tables;
  std::uint64_t clock = 0;
};

table_cache& cache() {
  static table_cache c;
  return c;
}

// The directory's times, as `seen` a moment ago, would show a further
// change: its last change lies more than a tick of its clock back, and it
// is not on a file system in user space.
bool trusted(const std::string& dir, const struct stat& seen) {
  constexpr long kFuse = 0x65735546;
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0 || fs.f_type == kFuse) return false;
  const struct timespec last = detail::same_time(seen.st_ctim, seen.st_mtim) ||
                                       seen.st_ctim.tv_sec > seen.st_mtim.tv_sec ||
                                       (seen.st_ctim.tv_sec == seen.st_mtim.tv_sec &&
                                        seen.st_ctim.tv_nsec > seen.st_mtim.tv_nsec)
                                   ? seen.st_ctim
                                   : seen.st_mtim;
  // Whole seconds only: a clock of seconds (or FAT's two); else a tick.
  const bool coarse = seen.st_mtim.tv_nsec == 0 && seen.st_ctim.tv_nsec == 0;
  const long long tick_ns = coarse ? 2'000'000'000LL : 20'000'000LL;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long age = (static_cast<long long>(now.tv_sec) - last.tv_sec) * 1'000'000'000LL +
                        (now.tv_nsec - last.tv_nsec);
  return age > tick_ns;
}

bool same_dir(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         detail::same_time(a.st_mtim, b.st_mtim) && detail::same_time(a.st_ctim, b.st_ctim);
}

// The table slot of `dir`, nullptr when it has none.
dir_table* slot_of(const std::string& dir) {
  for (auto& t : cache().tables) {
    if (t.path == dir) return &t;
  }
  return nullptr;
}

// The kept table of `dir` while the directory is still as `now` says.
dir_table* kept_table(const std::string& dir, const struct stat& now) {
  dir_table* t = slot_of(dir);
  if (t == nullptr || !t->valid || !same_dir(t->seen, now)) return nullptr;
  t->used = ++cache().clock;
  return t;
}

// The names of `dir`, whose state `now` the caller has just taken, with
// their DOS names, read again only when the directory changed; nullptr
// when it cannot be read.
const std::vector<names::entry>* table_of(const std::string& dir, const struct stat& now) {
  if (dir_table* t = kept_table(dir, now)) return &t->entries;
  dir_table* slot = slot_of(dir);
  table_cache& c = cache();
  if (slot == nullptr && c.tables.size() < kTables) {
    c.tables.reserve(kTables);
    slot = &c.tables.emplace_back();
  }
  if (slot == nullptr) {
    slot =
        &*std::min_element(c.tables.begin(), c.tables.end(),
                           [](const dir_table& a, const dir_table& b) { return a.used < b.used; });
  }
  slot->path = dir;
  slot->used = ++c.clock;
  // Room for the entries the directory's size suggests, so that the table
  // is not copied as it grows (only the pages used are ever touched): the
  // page faults of bench/speed.sh's listings, at most 1.2 times ls -1.
  slot->entries.clear();
  if (now.st_size > 0) {
    const auto guess = static_cast<std::size_t>(now.st_size) / 16 + 16;
    slot->entries.reserve(guess);
  }
  if (!names::read_dir(dir, slot->entries)) {
    slot->valid = false;
    std::vector<names::entry>().swap(slot->entries);
    return nullptr;
  }
  struct stat after;
  slot->seen = now;
  slot->valid = ::stat(dir.c_str(), &after) == 0 && same_dir(now, after) && trusted(dir, now);
  return &slot->entries;
}

// --- names that need no table ---

// A valid 8.3 name of ASCII characters is its own DOS name, upper-cased,
// unless a case variant of it that comes first in byte order is there too;
// and a DOS name without "~" can only be such a name. So a few looks at
// single names answer for these, where the directory holds few variants.
constexpr std::size_t kMaxProbes = 256;

bool ascii_83(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return names::valid_83(name);
}

// The case variants of `name` (all its letters in either case), in byte
// order; false when there are more than kMaxProbes.
bool variants(const std::string& name, std::vector<std::string>& out) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters.push_back(i);
  }
  const std::size_t count = std::size_t{1} << letters.size();
  if (count > kMaxProbes) return false;
  out.clear();
  // Upper case comes before lower case, and the first letter weighs most.
  for (std::size_t mask = 0; mask < count; ++mask) {
    std::string v = name;
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const bool lower = (mask >> (letters.size() - 1 - k) & 1) != 0;
      char& c = v[letters[k]];
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out.push_back(std::move(v));
  }
  return true;
}

// 1 when the directory has an entry of exactly this name, 0 when it has
// none, -1 when that cannot be told.
int has_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::lstat(detail::join(dir, name).c_str(), &st) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

}  // namespace

namespace detail {

// On FAT, exFAT, NTFS, SMB, a file system in user space (fusefat,
// exfat-fuse, ntfs-3g) and an ext4 or f2fs directory with casefolding, a
// look at "DOG.VOK" finds dog.vok too, and the name found so is not the one
// the directory holds.
bool case_sensitive(int dir_fd, long type) {
  constexpr long kFolding[] = {0x65735546, 0x4d44,     0x2011BAB0, 0x7366746e,
                               0x5346544e, 0xFF534D42, 0xFE534D42, 0x517B};
  constexpr long kExt4 = 0xEF53, kF2fs = 0xF2F52010;
  constexpr unsigned kCasefold = 0x40000000;  // FS_CASEFOLD_FL
  for (const long k : kFolding) {
    if (type == k) return false;
  }
  if (type != kExt4 && type != kF2fs) return true;
  unsigned flags = 0;
  return ::ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCasefold) == 0;
}

}  // namespace detail

namespace {

// A directory whose names tell case apart.
bool case_sensitive(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return false;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool sensitive = detail::case_sensitive(fd, static_cast<long>(fs.f_type));
  ::close(fd);
  return sensitive;
}

// A directory whose entries looks at single names can tell: its names can
// be read (an unreadable one has no names), and they tell case apart.
bool readable(const std::string& dir) {
  return ::access(dir.c_str(), R_OK) == 0 && case_sensitive(dir);
}

// The names dos_name_of found without a table (by looks at single names,
// or by naming the names of one extension), kept as the tables are: while
// their directory is unchanged. Enough for the components of a deep
// working directory.
constexpr std::size_t kProbes = 64;

struct probed {
  std::string dir;
  std::string name;
  std::string dos;  // its DOS name
  struct stat seen {};
};

std::vector<probed>& probes() {
  static std::vector<probed> p;
  return p;
}

// Notes that `name` in `dir` (as it is in `seen`) has the DOS name `dos`.
void remember(const std::string& dir, const std::string& name, const std::string& dos,
              const struct stat& seen) {
  if (!trusted(dir, seen)) return;
  auto& p = probes();
  if (p.size() >= kProbes) p.erase(p.begin());
  p.push_back({dir, name, dos, seen});
}

// The name `match` picks among those found by probes in `dir`, while the
// directory is still as `now` says; nullptr when there is none.
template <class Match>
const probed* recalled(const std::string& dir, const struct stat& now, Match match) {
  for (const auto& p : probes()) {
    if (p.dir == dir && match(p) && same_dir(p.seen, now)) return &p;
  }
  return nullptr;
}

// Looks at the first `n` of the case variants `vs` (in byte order) in
// `dir`: 1 when the directory holds one of them, `at` its index; 0 when it
// holds none; -1 when that cannot be told.
int first_held(const std::string& dir, const std::vector<std::string>& vs, std::size_t n,
               std::size_t& at) {
  for (std::size_t i = 0; i < n; ++i) {
    const int there = has_entry(dir, vs[i]);
    if (there != 0) {
      at = i;
      return there;
    }
  }
  return 0;
}

// The number of the variants `vs` that come before `name` in byte order.
std::size_t earlier(const std::vector<std::string>& vs, const std::string& name) {
  std::size_t n = 0;
  while (n < vs.size() && vs[n] < name) ++n;
  return n;
}

// Looks at `earlier` case variants cost less than a read of the
// directory's names: a lower-case name of 8 letters has 255 of them, where
// a small directory is read in one or two calls. The probes are for
// bench/speed.sh's "start-up four deep" (at most 1.1 times ls, below four
// directories of 8 lower-case letters); this bound keeps them from costing
// more than the read they stand in for.
bool probes_pay(std::size_t earlier, const struct stat& dir) {
  constexpr long long kEntryBytes = 16;  // the least a directory entry takes
  constexpr long long kNamesPerProbe = 8;
  return static_cast<long long>(earlier) * kNamesPerProbe * kEntryBytes <=
         static_cast<long long>(dir.st_size);
}

}  // namespace

namespace detail {

const std::vector<names::entry>* dir_names(const std::string& dir) {
  struct stat now;
  if (::stat(dir.c_str(), &now) != 0) return nullptr;
  return table_of(dir, now);
}

std::string dos_name_of(const std::string& dir, const std::string& name) {
  std::vector<std::string> vs;
  struct stat now;
  if (::stat(dir.c_str(), &now) != 0) return {};
  if (const probed* p = recalled(dir, now, [&](const probed& e) { return e.name == name; })) {
    return p->dos;
  }
  // No variant before it in byte order: the name is its own DOS name.
  if (ascii_83(name) && variants(name, vs)) {
    const std::size_t before = earlier(vs, name);
    std::size_t at = 0;
    if (probes_pay(before, now) && readable(dir) && first_held(dir, vs, before, at) == 0) {
      remember(dir, name, names::upper(name), now);
      return names::upper(name);
    }
  }
  if (const dir_table* t = kept_table(dir, now)) {
    const auto it =
        std::lower_bound(t->entries.begin(), t->entries.end(), name,
                         [](const names::entry& e, const std::string& n) { return e.host < n; });
    return it != t->entries.end() && it->host == name ? it->dos : std::string();
  }
  // Naming one entry needs only the names of its extension, not the whole
  // table of a directory that may hold many: the working directory's
  // ancestors are named so (bench/speed.sh's "ESC below 50,000 long
  // names").
  std::string dos;
  if (!names::name_in(dir, name, dos)) return {};
  struct stat after;
  if (!dos.empty() && ::stat(dir.c_str(), &after) == 0 && same_dir(now, after)) {
    remember(dir, name, dos, now);
  }
  return dos;
}

bool find_name(const std::string& host_dir, const std::string& dos_name, std::string& host_name) {
  const std::string want = names::upper(dos_name);
  struct stat now;
  if (::stat(host_dir.c_str(), &now) != 0) return false;
  const dir_table* kept = kept_table(host_dir, now);
  if (kept == nullptr) {
    if (const probed* p = recalled(host_dir, now, [&](const probed& e) { return e.dos == want; })) {
      host_name = p->name;
      return true;
    }
  }
  // The first variant the directory holds is the one that has the name.
  std::vector<std::string> vs;
  if (kept == nullptr && want.find('~') == std::string::npos && ascii_83(want)) {
    variants(want, vs);
  }
  std::size_t at = 0;
  if (kept == nullptr && !vs.empty() && readable(host_dir)) {
    const int held = first_held(host_dir, vs, vs.size(), at);
    if (held == 1) {
      host_name = vs[at];
      remember(host_dir, host_name, names::upper(host_name), now);
      return true;
    }
    if (held == 0) return false;
  }
  const std::vector<names::entry>* entries =
      kept != nullptr ? &kept->entries : table_of(host_dir, now);
  if (entries == nullptr) return false;
  for (const auto& e : *entries) {
    if (!e.dos.empty() && e.dos == want) {
      host_name = e.host;
      return true;
    }
  }
  return false;
}

namespace {
void forget(const std::string* path, const struct stat* st) {
  auto& p = probes();
  p.erase(std::remove_if(p.begin(), p.end(),
                         [&](const probed& e) {
                           return (path != nullptr && e.dir == *path) ||
                                  (st != nullptr && e.seen.st_dev == st->st_dev &&
                                   e.seen.st_ino == st->st_ino);
                         }),
          p.end());
  for (auto& t : cache().tables) {
    if ((path != nullptr && t.path == *path) ||
        (st != nullptr && t.seen.st_dev == st->st_dev && t.seen.st_ino == st->st_ino)) {
      t.valid = false;
    }
  }
}
}  // namespace

void changed(const std::string& host_dir) {
  struct stat st;
  forget(&host_dir, ::stat(host_dir.c_str(), &st) == 0 ? &st : nullptr);
}

void changed(int dir_fd) {
  // Nothing kept, nothing to forget: the command line's rewrites keep no
  // tables and need not look (an fstat a picture less in bench/batch.sh's
  // -a figures).
  if (cache().tables.empty() && probes().empty()) return;
  struct stat st;
  if (::fstat(dir_fd, &st) == 0) forget(nullptr, &st);
}

void forget_tables() {
  std::vector<dir_table>().swap(cache().tables);
  std::vector<probed>().swap(probes());
}

}  // namespace detail

}  // namespace dos
