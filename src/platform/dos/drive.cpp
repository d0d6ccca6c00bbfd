// The drive A: over the host file system: its root, the current directory,
// path lookup through the DOS name tables and directory searches.
#include "platform/dos/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/names.h"
#include "platform/text/sjis.h"

namespace dos {

namespace {

constexpr std::size_t kMaxCurdir = 63;  // the current directory, without its NUL
constexpr std::size_t kMaxPath = 260;   // longest DOS path taken

// Where A: is rooted. `base` is the host directory the drive may be rooted
// at or below: "/" by default, or the one detail::set_base gave. `root` is computed
// from the working directory at first use and kept while the working
// directory stays below it.
struct drive_state {
  std::string base = "/";
  std::string root;
  bool have_root = false;
};

drive_state& drive() {
  static drive_state d;
  return d;
}

bool inside(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// The host components of `path` below `dir` (path inside dir).
std::vector<std::string> components_below(const std::string& path, const std::string& dir) {
  std::vector<std::string> out;
  std::size_t i = dir == "/" ? 1 : dir.size() + 1;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// --- the DOS name tables of directories ---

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
  // is not copied as it grows (only the pages used are ever touched).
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

const std::vector<names::entry>* table_of(const std::string& dir) {
  struct stat now;
  if (::stat(dir.c_str(), &now) != 0) return nullptr;
  return table_of(dir, now);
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

// A directory whose names tell case apart. On FAT, exFAT, NTFS, SMB, a
// file system in user space (fusefat, exfat-fuse, ntfs-3g) and an ext4 or
// f2fs directory with casefolding, a look at "DOG.VOK" finds dog.vok too,
// and the name found so is not the one the directory holds.
bool case_sensitive(const std::string& dir) {
  constexpr long kFolding[] = {0x65735546, 0x4d44,     0x2011BAB0, 0x7366746e,
                               0x5346544e, 0xFF534D42, 0xFE534D42, 0x517B};
  constexpr long kExt4 = 0xEF53, kF2fs = 0xF2F52010;
  constexpr unsigned kCasefold = 0x40000000;  // FS_CASEFOLD_FL
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  for (const long k : kFolding) {
    if (type == k) return false;
  }
  if (type != kExt4 && type != kF2fs) return true;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned flags = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return read && (flags & kCasefold) == 0;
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
// a small directory is read in one or two calls. (The start below
// directories of lower-case names, bench/speed.sh's "ESC four directories
// deep", is what this keeps near ls.)
bool probes_pay(std::size_t earlier, const struct stat& dir) {
  constexpr long long kEntryBytes = 16;  // the least a directory entry takes
  constexpr long long kNamesPerProbe = 8;
  return static_cast<long long>(earlier) * kNamesPerProbe * kEntryBytes <=
         static_cast<long long>(dir.st_size);
}

// The DOS name of host entry `name` in host directory `dir`; empty if none.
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
  // ancestors are named so.
  std::string dos;
  if (!names::name_in(dir, name, dos)) return {};
  struct stat after;
  if (!dos.empty() && ::stat(dir.c_str(), &after) == 0 && same_dir(now, after)) {
    remember(dir, name, dos, now);
  }
  return dos;
}

// The DOS names of the components of `cwd` below `from`; an empty string
// for a component that has none.
std::vector<std::string> dos_components(const std::string& from,
                                        const std::vector<std::string>& comps) {
  std::vector<std::string> out;
  std::string dir = from;
  for (const auto& c : comps) {
    out.push_back(dos_name_of(dir, c));
    dir = detail::join(dir, c);
  }
  return out;
}

// Roots the drive at the highest ancestor of the working directory (at or
// below the base) from which the working directory's DOS path fits.
void compute_root(const std::string& cwd) {
  drive_state& d = drive();
  d.have_root = true;
  d.root = d.base;
  if (cwd.empty() || !inside(cwd, d.base)) return;
  const std::vector<std::string> comps = components_below(cwd, d.base);
  const std::vector<std::string> dos = dos_components(d.base, comps);
  // From the deepest component up: the length of the DOS path below each
  // candidate root, which stops growing at a component without a DOS name.
  std::size_t top = comps.size();
  std::size_t len = 0;
  for (std::size_t i = comps.size(); i-- > 0;) {
    if (dos[i].empty()) break;
    const std::size_t next = len + dos[i].size() + (len > 0 ? 1 : 0);
    if (next > kMaxCurdir) break;
    len = next;
    top = i;
  }
  for (std::size_t i = 0; i < top; ++i) d.root = detail::join(d.root, comps[i]);
}

// The root, computed again when the working directory left it.
const std::string& root_for(const std::string& cwd) {
  drive_state& d = drive();
  if (!d.have_root || (!cwd.empty() && inside(cwd, d.base) && !inside(cwd, d.root))) {
    compute_root(cwd);
  }
  return d.root;
}

// The host components of the current directory below the root: the working
// directory when it lies inside the drive, else the root.
std::vector<std::string> current_components(const std::string& cwd, const std::string& root) {
  if (cwd.empty() || !inside(cwd, root)) return {};
  return components_below(cwd, root);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits a DOS path at its backslashes; the second byte of a double-byte
// character is never a separator.
std::vector<std::string> split(std::string_view p) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < p.size();) {
    const std::size_t len = con::sjis::char_length(p, i);
    if (len == 1 && p[i] == '\\') {
      parts.emplace_back();
    } else {
      parts.back().append(p.substr(i, len));
    }
    i += len;
  }
  return parts;
}

// --- directory searches ---

struct hit {
  char name[13];
  unsigned char attrib;
};

// Results of recent searches. A find record names its slot and the
// generation of the search that filled it, so a record whose slot was taken
// by a later search ends cleanly.
constexpr int kSlots = 4;
constexpr char kMagic = 'F';

struct search_slot {
  std::uint32_t generation = 0;
  std::vector<hit> hits;
};

struct searches {
  search_slot slots[kSlots];
  std::uint32_t generation = 0;
  int next = 0;
};

searches& search_table() {
  static searches s;
  return s;
}

// Looks at the entry `name` of the directory `dir`, by the directory's
// descriptor when there is one, not by the whole path again.
bool stat_in(int dir_fd, const std::string& dir, const std::string& name, struct stat& st) {
  return dir_fd >= 0 ? ::fstatat(dir_fd, name.c_str(), &st, 0) == 0
                     : ::stat(detail::join(dir, name).c_str(), &st) == 0;
}

// The entry as a names search reports it: false for what the drive does not
// show. Only an entry whose directory does not tell its kind (a link, a host
// that does not say) is looked at.
bool make_kind_hit(int dir_fd, const std::string& dir, const names::entry& e, hit& h) {
  names::kind k = e.kind;
  if (k == names::kind::unknown) {
    struct stat st;
    if (!stat_in(dir_fd, dir, e.host, st)) return false;
    k = S_ISDIR(st.st_mode)   ? names::kind::dir
        : S_ISREG(st.st_mode) ? names::kind::file
                              : names::kind::other;
  }
  if (k == names::kind::other) return false;
  std::memset(&h, 0, sizeof h);
  h.attrib = k == names::kind::dir ? 0x10 : 0x20;
  if (e.host[0] == '.') h.attrib |= 0x02;
  std::memcpy(h.name, e.dos.data(), std::min<std::size_t>(e.dos.size(), 12));
  return true;
}

// "." or "..": the directory at `path`, as a search reports it.
bool make_dot_hit(const std::string& path, std::string_view dot, hit& h) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::memset(&h, 0, sizeof h);
  h.attrib = 0x10;
  std::memcpy(h.name, dot.data(), dot.size());
  return true;
}

// The byte order of two names padded with NUL bytes (strcmp's order), read
// as big-endian numbers eight and four bytes at a time.
bool name_less(const char (&a)[13], const char (&b)[13]) {
  std::uint64_t x = 0, y = 0;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  if (x != y) {
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y;
  }
  std::uint32_t u = 0, v = 0;
  std::memcpy(&u, a + 8, 4);
  std::memcpy(&v, b + 8, 4);
  if (u != v) {
    if constexpr (std::endian::native == std::endian::little) {
      u = __builtin_bswap32(u);
      v = __builtin_bswap32(v);
    }
    return u < v;
  }
  return static_cast<unsigned char>(a[12]) < static_cast<unsigned char>(b[12]);
}

// With a mask other than 0xFFFF, hidden, system and directory entries are
// found only when the mask asks for them.
bool wanted(unsigned char attrib, unsigned mask) {
  return (attrib & 0x16 & ~mask) == 0;
}

void fill(find_t* f, const hit& h) {
  std::memset(f->name, 0, sizeof f->name);
  std::memcpy(f->name, h.name, sizeof f->name - 1);
  f->attrib = h.attrib;
}

// The record's search state: the magic byte, the slot, the generation and
// the index of the next hit.
void put_state(find_t* f, int slot, std::uint32_t generation, std::uint32_t index) {
  std::memset(f->reserved, 0, sizeof f->reserved);
  f->reserved[0] = kMagic;
  f->reserved[1] = static_cast<char>(slot);
  std::memcpy(f->reserved + 2, &generation, sizeof generation);
  std::memcpy(f->reserved + 6, &index, sizeof index);
}

}  // namespace

namespace detail {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string host_cwd() {
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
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
  // tables and need not look.
  if (cache().tables.empty() && probes().empty()) return;
  struct stat st;
  if (::fstat(dir_fd, &st) == 0) forget(nullptr, &st);
}

void forget_tables() {
  std::vector<dir_table>().swap(cache().tables);
  std::vector<probed>().swap(probes());
}

int locate(const char* path, where& w) {
  if (path == nullptr) return 3;
  std::string_view p(path);
  if (p.size() > kMaxPath) return 3;
  if (p.size() >= 2 && p[1] == ':') {
    if (p[0] != 'A' && p[0] != 'a') return 15;
    p.remove_prefix(2);
  }
  const std::string cwd = detail::host_cwd();
  const std::string root = root_for(cwd);
  std::vector<std::string> comps;
  if (!p.empty() && p[0] == '\\') {
    p.remove_prefix(1);
  } else {
    comps = current_components(cwd, root);
  }
  std::vector<std::string> parts = split(p);
  std::string dir = root;
  for (const auto& c : comps) dir = join(dir, c);
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& part = parts[k];
    if (part.empty()) return 3;
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
    } else {
      std::string host;
      if (!find_name(dir, part, host) || !is_dir(join(dir, host))) return 3;
      comps.push_back(host);
    }
    dir = root;
    for (const auto& c : comps) dir = join(dir, c);
  }
  w.dir = dir;
  w.last = parts.back();
  w.root = comps.empty();
  return 0;
}

int lookup(const char* path, found& f) {
  where w;
  if (const int rc = locate(path, w); rc != 0) return 3;
  f.dir = w.dir;
  f.name.clear();
  if (w.last.empty()) return 2;
  if (w.last == ".") {
    f.path = w.dir;
    return 0;
  }
  if (w.last == "..") {
    f.path = w.root ? w.dir : detail::parent_of(w.dir);
    return 0;
  }
  if (!find_name(w.dir, w.last, f.name)) return 2;
  f.path = join(w.dir, f.name);
  return 0;
}

}  // namespace detail

bool cwd_reachable() {
  return detail::host_cwd().size() < PATH_MAX;
}

unsigned getdrive() {
  return 1;
}

int getcurdir(unsigned drive_number, char* dir) {
  if (drive_number > 1) return 15;
  dir[0] = '\0';
  const std::string cwd = detail::host_cwd();
  std::string out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string root = root_for(cwd);
    const std::vector<std::string> comps = current_components(cwd, root);
    const std::vector<std::string> dos = dos_components(root, comps);
    out.clear();
    bool ok = true;
    for (const auto& d : dos) {
      if (d.empty()) ok = false;
      if (!out.empty()) out += '\\';
      out += d;
    }
    if (ok && out.size() <= kMaxCurdir) break;
    // The working directory went deeper (or a name changed) since the root
    // was fixed: root the drive anew.
    compute_root(cwd);
    out.clear();
  }
  const std::size_t n = std::min(out.size(), kMaxCurdir);
  std::memcpy(dir, out.data(), n);
  dir[n] = '\0';
  return 0;
}

int findnames(const char* path, unsigned attrib, find_t* f) {
  detail::where w;
  if (detail::locate(path, w) != 0) return 3;
  names::fcb pattern;
  if (!names::fcb_pattern(w.last, pattern)) {
    return is_dir(w.dir) ? 2 : 3;
  }
  const std::vector<names::entry>* table = table_of(w.dir);
  if (table == nullptr) return 3;
  const std::vector<names::entry>& entries = *table;

  std::vector<hit> hits;
  if (!w.root) {
    hit h;
    if (names::fcb_match(pattern, names::fcb_name(".")) && make_dot_hit(w.dir, ".", h) &&
        wanted(h.attrib, attrib)) {
      hits.push_back(h);
    }
    if (names::fcb_match(pattern, names::fcb_name("..")) &&
        make_dot_hit(detail::parent_of(w.dir), "..", h) && wanted(h.attrib, attrib)) {
      hits.push_back(h);
    }
  }
  const std::size_t dots = hits.size();
  const int dir_fd = ::open(w.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const auto& e : entries) {
    if (e.dos.empty() || !names::fcb_match(pattern, names::fcb_name(e.dos))) continue;
    hit h;
    if (make_kind_hit(dir_fd, w.dir, e, h) && wanted(h.attrib, attrib)) hits.push_back(h);
  }
  if (dir_fd >= 0) ::close(dir_fd);
  // In the byte order of the names: as they are padded with NUL bytes to
  // their 13, the order of the whole arrays. The table is in the order of
  // the host names, which is already this one where the DOS names are the
  // host names upper-cased (names of one case, as most are): a look
  // through spares the listing a second sort (bench/speed.sh's listing
  // against ls -1).
  const auto by_name = [](const hit& a, const hit& b) { return name_less(a.name, b.name); };
  if (!std::is_sorted(hits.begin() + static_cast<long>(dots), hits.end(), by_name)) {
    std::sort(hits.begin() + static_cast<long>(dots), hits.end(), by_name);
  }
  if (hits.empty()) return 2;

  searches& s = search_table();
  const int slot = s.next;
  s.next = (s.next + 1) % kSlots;
  if (++s.generation == 0) ++s.generation;
  s.slots[slot].generation = s.generation;
  s.slots[slot].hits = std::move(hits);
  fill(f, s.slots[slot].hits[0]);
  put_state(f, slot, s.generation, 1);
  return 0;
}

int findnext(find_t* f) {
  if (f == nullptr || f->reserved[0] != kMagic) return 18;
  const int slot = static_cast<unsigned char>(f->reserved[1]);
  if (slot >= kSlots) return 18;
  std::uint32_t generation = 0;
  std::uint32_t index = 0;
  std::memcpy(&generation, f->reserved + 2, sizeof generation);
  std::memcpy(&index, f->reserved + 6, sizeof index);
  search_slot& s = search_table().slots[slot];
  if (generation == 0 || s.generation != generation) return 18;
  if (index >= s.hits.size()) {
    // The search is done: its results are let go.
    std::vector<hit>().swap(s.hits);
    s.generation = 0;
    return 18;
  }
  fill(f, s.hits[index]);
  put_state(f, slot, generation, index + 1);
  return 0;
}

int dos_path(const char* host, std::string& out) {
  out.clear();
  if (host == nullptr || host[0] == '\0') return 2;
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string cwd = detail::host_cwd();
  if (path[0] != '/') path = detail::join(cwd, path);
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  char* real = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
  if (real == nullptr) return 3;
  const std::string dir = real;
  std::free(real);
  if (name.empty() || name == "." || name == "..") return 3;
  struct stat st;
  if (::lstat(detail::join(dir, name).c_str(), &st) != 0) return 2;
  const std::string& root = root_for(cwd);
  if (!inside(dir, root)) return 3;
  std::vector<std::string> comps = components_below(dir, root);
  comps.push_back(name);
  const std::vector<std::string> dos = dos_components(root, comps);
  out = "A:";
  for (const auto& d : dos) {
    if (d.empty()) {
      out.clear();
      return 3;
    }
    out += '\\';
    out += d;
  }
  return 0;
}

namespace detail {

void set_base(const std::string& host_dir) {
  drive_state& d = drive();
  d.base = host_dir;
  d.root.clear();
  d.have_root = false;
}

}  // namespace detail

}  // namespace dos
