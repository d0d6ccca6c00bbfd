// The directory searches: findnames and findnext over a directory's DOS
// name table, each search's results kept in a slot its record names.
#include "platform/dos/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"
#include "platform/dos/tables.h"

namespace dos {

namespace {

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
// that does not say) is looked at: a look at every entry would cost a
// system call each in bench/speed.sh's listings (at most 1.2 times ls -1).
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

int findnames(const char* path, unsigned attrib, find_t* f) {
  detail::where w;
  if (detail::locate(path, w) != 0) return 3;
  names::fcb pattern;
  if (!names::fcb_pattern(w.last, pattern)) {
    return detail::is_dir(w.dir) ? 2 : 3;
  }
  const std::vector<names::entry>* table = detail::dir_names(w.dir);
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

}  // namespace dos
