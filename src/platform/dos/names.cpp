// DOS names of host names: 8.3 names, ~N aliases, CP932 forms, 8+3 wildcards.
#include "platform/dos/names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/text/sjis.h"

namespace dos::names {

namespace sjis = con::sjis;

namespace {

// A character of an alias: the byte 0 (no CP932 form) and other invalid
// characters become "_", spaces and dots are dropped, letters upper-cased.
// Appends its bytes to `out` (none for a dropped one) and returns how many.
std::size_t alias_char(std::string_view s, std::size_t i, std::size_t len, char* out) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (len == 2) {
    out[0] = s[i];
    out[1] = s[i + 1];
    return 2;
  }
  if (c == ' ' || c == '.') return 0;
  if (name_char(c)) {
    out[0] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  } else {
    out[0] = '_';
  }
  return 1;
}

// The first characters of a part of a name as they go into an alias: at
// most kMaxChars of them, each one or two bytes.
struct alias_part {
  static constexpr std::size_t kMaxChars = 6;
  char bytes[2 * kMaxChars] = {};
  std::size_t end[kMaxChars] = {};  // end[k]: bytes of the first k + 1 characters
  std::size_t count = 0;

  std::string_view all() const { return {bytes, count == 0 ? 0 : end[count - 1]}; }
  // The first whole characters, at most `max_chars`, while they fit in
  // `limit` bytes.
  std::string_view fit(std::size_t max_chars, std::size_t limit) const {
    std::size_t n = 0;
    for (std::size_t k = 0; k < count && k < max_chars && end[k] <= limit; ++k) n = end[k];
    return {bytes, n};
  }
};

alias_part alias_chars(std::string_view part, std::size_t max_chars) {
  alias_part a;
  std::size_t used = 0;
  for (std::size_t i = 0; i < part.size() && a.count < max_chars;) {
    const std::size_t len = sjis::char_length(part, i);
    const std::size_t n = alias_char(part, i, len, a.bytes + used);
    if (n > 0) {
      used += n;
      a.end[a.count++] = used;
    }
    i += len;
  }
  return a;
}

// A name split as its alias takes it: leading dots dropped, the part
// after the last dot the extension. The same on a host name and on its
// CP932 form: a dot is the same byte in both, and no other character's
// form holds one.
void alias_parts(std::string_view name, std::string_view& base, std::string_view& ext) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  base = name;
  ext = {};
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    ext = name.substr(dot + 1);
    base = name.substr(0, dot);
  }
}

// A DOS name (at most 12 bytes, never a NUL byte) as a key of the tables
// of taken names: its bytes padded with NUL, hashed as two words.
struct name_key {
  char bytes[12] = {};
  bool operator==(const name_key& o) const { return std::memcmp(bytes, o.bytes, 12) == 0; }
  std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

name_key key_of(std::string_view name) {
  name_key k;
  std::memcpy(k.bytes, name.data(), std::min(name.size(), sizeof k.bytes));
  return k;
}

std::uint64_t key_hash(const name_key& k) {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::memcpy(&a, k.bytes, 8);
  std::memcpy(&b, k.bytes + 8, 4);
  // Every bit of the key reaches the low bits the table uses (aliases of
  // one prefix differ only in a few bytes: a plain multiply left the
  // bytes of their digits out of the slot and made long runs of probes).
  // For bench/speed.sh's listing of long names (at most 1.2 times ls -1).
  std::uint64_t h = a ^ (std::uint64_t{b} * 0x9E3779B97F4A7C15ull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ h >> 33;
}

// The taken names of one directory: a flat open-addressing table (linear
// probing, at most half full, never shrunk), an all-NUL key marking a free
// slot, as no DOS name is empty.
class taken_table {
 public:
  explicit taken_table(std::size_t names) {
    std::size_t size = 16;
    while (size < names * 2 + 16) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }
  // Takes `k`; false when it was taken already.
  bool insert(const name_key& k) {
    name_key& s = slot(k);
    if (s == k) return false;
    s = k;
    return true;
  }
  bool has(const name_key& k) { return slot(k) == k; }

 private:
  // The slot that holds `k`, or the free one where it would go.
  name_key& slot(const name_key& k) {
    std::size_t i = key_hash(k) & mask_;
    while (slots_[i] != k && slots_[i] != name_key{}) i = (i + 1) & mask_;
    return slots_[i];
  }

  std::vector<name_key> slots_;
  std::size_t mask_ = 0;
};

// The numbers N of BASE~N come in levels: N of d decimal digits (d = 1 to
// 7), BASE cut to the whole characters that fit in 8 - 1 - d bytes (none at
// 7 digits), then, past 9,999,999, "~" and 7 characters (alias_number),
// again without BASE. A directory never holds more names than the last
// level has numbers.
constexpr int kAliasLevels = 8;
constexpr unsigned kMaxAliasNumber = 0xFFFFFFFEu;

struct alias_range {
  unsigned low, high;  // its first and last N
  std::size_t room;    // bytes of BASE that go before "~"
};

alias_range alias_level(int d) {
  if (d >= kAliasLevels) return {10000000u, kMaxAliasNumber, 0};
  unsigned low = 1;
  for (int k = 1; k < d; ++k) low *= 10;
  return {low, low * 10 - 1, static_cast<std::size_t>(8 - 1 - d)};
}

}  // namespace

bool name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (sjis::is_kana(c)) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string upper(std::string_view cp932) {
  std::string out(cp932);
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t len = sjis::char_length(out, i);
    if (len == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    i += len;
  }
  return out;
}

bool valid_83(std::string_view cp932) {
  if (cp932.empty() || cp932.size() > 12) return false;
  std::size_t base = 0;
  std::size_t ext = 0;
  bool dot = false;
  for (std::size_t i = 0; i < cp932.size();) {
    const std::size_t len = sjis::char_length(cp932, i);
    const auto c = static_cast<unsigned char>(cp932[i]);
    if (len == 1 && c == '.') {
      if (dot) return false;
      dot = true;
    } else if (len == 2 || name_char(c)) {
      (dot ? ext : base) += len;
    } else {
      return false;
    }
    i += len;
  }
  return base >= 1 && base <= 8 && (dot ? ext >= 1 && ext <= 3 : true);
}

namespace {

// One character of UTF-8 beyond ASCII, appended to `out` in CP932, or a
// NUL byte when it has no form. A character beyond ASCII that CP932 writes
// as an ASCII byte (the yen sign as a backslash, the overline as a tilde)
// would change the meaning of the name; it counts as having no form.
// Returns false when `ch` is no UTF-8 character at all (a surrogate, an
// overlong form, a code point past U+10FFFF).
bool append_form(std::string_view ch, std::string& out) {
  const std::size_t at = out.size();
  const bool ok = sjis::char_to_sjis(ch, out);
  const std::size_t len = out.size() - at;
  if (ok && len > 0 && len <= 2 && (len == 2 || static_cast<unsigned char>(out[at]) >= 0x80)) {
    return true;
  }
  out.resize(at);
  out.push_back('\0');
  return ok || sjis::utf8_decode(ch) >= 0;
}

// Appends the CP932 form of a host name read as UTF-8 to `out`, a NUL for
// each byte that is no part of a UTF-8 character; false when there was
// such a byte.
bool utf8_form(std::string_view utf8, std::string& out) {
  bool whole = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t n = sjis::utf8_sequence(utf8, i);
    if (n == 0) {
      out.push_back('\0');
      whole = false;
      ++i;
      continue;
    }
    if (!append_form(utf8.substr(i, n), out)) whole = false;
    i += n;
  }
  return whole;
}

// Appends the CP932 form of a host name read as Shift-JIS: each character
// as typing it gives it (its UTF-8 form converted back), so that where
// CP932 has two codes for one character the name holds the one the keys
// give, the PC-98's (sjis.h). False, with `out` as it was, when a byte is
// no part of a Shift-JIS character.
bool sjis_form(std::string_view name, std::string& out) {
  const std::size_t at = out.size();
  std::string utf8;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = sjis::char_length(name, i);
    const std::string_view ch = name.substr(i, n);
    i += n;
    if (n == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
      out.push_back(ch[0]);
      continue;
    }
    utf8.clear();
    if (!sjis::char_from_sjis(ch, utf8)) {
      out.resize(at);
      return false;
    }
    append_form(utf8, out);
  }
  return true;
}

// Appends the CP932 form of a host name to `out`. A name is read as UTF-8,
// the host's own codeset, whenever it is UTF-8, even where its bytes would
// be Shift-JIS too (C3 A9, "é", is not read as "ﾃｩ"): so a name the host
// shows as text is named by that text, and no name is read otherwise
// because of the names beside it. A name that is no UTF-8 but Shift-JIS
// from end to end, as one copied byte for byte from an old disk or archive,
// is read as Shift-JIS; any other as UTF-8, a NUL for each byte that is
// none.
void to_cp932(std::string_view host, std::string& out) {
  const std::size_t at = out.size();
  if (utf8_form(host, out)) return;
  std::string read_as_sjis;
  if (sjis_form(host, read_as_sjis)) {
    out.resize(at);
    out += read_as_sjis;
  }
}

}  // namespace

std::string host_to_cp932(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t from = 0;;) {
    const std::size_t slash = host.find('/', from);
    to_cp932(host.substr(from, slash == std::string_view::npos ? slash : slash - from), out);
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    from = slash + 1;
  }
  return out;
}

std::size_t alias_number(unsigned n, char* out) {
  char digits[8];
  std::size_t nd = 0;
  out[0] = '~';
  if (n >= 10000000u) {
    // A letter, then six base-36 digits.
    unsigned m = n - 10000000u;
    constexpr unsigned kPow6 = 36u * 36u * 36u * 36u * 36u * 36u;
    out[1] = static_cast<char>('A' + m / kPow6);
    m %= kPow6;
    for (int k = 6; k > 0; --k, m /= 36) {
      const unsigned v = m % 36;
      out[1 + k] = static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
    }
    return 8;
  }
  for (unsigned v = n; v > 0 || nd == 0; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
  std::size_t len = 1;
  while (nd > 0) out[len++] = digits[--nd];
  return len;
}

void assign(std::vector<entry>& entries) {
  // Sorting indexes moves 4 bytes a step, not two strings; the entries are
  // then moved into their places in place, one cycle of the order at a
  // time (order[p] is the entry that goes to p; a done place points at
  // itself).
  {
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entries[a].host < entries[b].host; });
    for (std::size_t p = 0; p < order.size(); ++p) {
      if (order[p] == p) continue;
      entry held = std::move(entries[p]);
      std::size_t q = p;
      while (order[q] != p) {
        const std::size_t from = order[q];
        entries[q] = std::move(entries[from]);
        order[q] = static_cast<std::uint32_t>(q);
        q = from;
      }
      entries[q] = std::move(held);
      order[q] = static_cast<std::uint32_t>(q);
    }
  }
  // The CP932 forms of all the names, one after another in one string.
  std::string form_bytes;
  std::vector<std::size_t> form_end(entries.size());
  const auto form = [&](std::size_t k) {
    const std::size_t from = k == 0 ? 0 : form_end[k - 1];
    return std::string_view(form_bytes).substr(from, form_end[k] - from);
  };
  std::size_t valid = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    to_cp932(entries[k].host, form_bytes);
    form_end[k] = form_bytes.size();
    entries[k].dos.clear();
    if (!valid_83(form(k))) continue;
    entries[k].dos = upper(form(k));
    ++valid;
  }
  // The valid 8.3 names, the first in byte order keeping a name two share;
  // apart, the few of them an alias could be (those with a "~").
  taken_table taken(valid);
  std::size_t tilde_count = 0;
  for (std::size_t k = 0; valid > 0 && k < entries.size(); ++k) {
    std::string& name = entries[k].dos;
    if (name.empty()) continue;
    if (!taken.insert(key_of(name))) {
      name.clear();
    } else if (name.find('~') != std::string::npos) {
      ++tilde_count;
    }
  }
  taken_table tilde(tilde_count);
  for (std::size_t k = 0; tilde_count > 0 && k < entries.size(); ++k) {
    if (entries[k].dos.find('~') != std::string::npos) tilde.insert(key_of(entries[k].dos));
  }

  // Every other name, in byte order, takes PREFIX~N.EXT with the smallest
  // N free. PREFIX~N.EXT splits back at its last "~" into its prefix, N and
  // extension, so aliases of two groups (prefix, extension and level) never
  // clash, and within one group each name takes the smallest N free: the
  // numbers from the level's first up to the group's last are all taken,
  // by aliases or by 8.3 names. The next N of a group is the one after its
  // last that no 8.3 name holds, and only 8.3 names with a "~" need a look:
  // no table of all the aliases, whose look-ups cost a cache miss a name in
  // a huge directory (bench/speed.sh: a listing of long names at most 1.2
  // times ls -1).
  std::unordered_map<std::string, unsigned> last_n;   // by base and extension: its last N
  std::unordered_map<std::string, unsigned> group_n;  // by level, prefix and extension
  std::string base_ext, last_key, group, last_group;
  unsigned* last_ptr = nullptr;
  unsigned* group_ptr = nullptr;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!entries[k].dos.empty()) continue;
    std::string_view rest, ext_part;
    alias_parts(form(k), rest, ext_part);
    const alias_part ext_chars = alias_chars(ext_part, 3);
    const std::string_view ext = ext_chars.fit(3, 3);
    alias_part base = alias_chars(rest, alias_part::kMaxChars);
    if (base.count == 0) {
      base.bytes[0] = '_';
      base.end[0] = 1;
      base.count = 1;
    }

    // A base and extension only climb the levels: the walk starts at the
    // level of the N it was given last. Sorted names that share a base
    // and extension, or a group, mostly come one after another: the last
    // one's entry is looked up again only on a change.
    base_ext.assign(base.all());
    base_ext += '.';
    base_ext += ext;
    if (last_ptr == nullptr || base_ext != last_key) {
      last_ptr = &last_n[base_ext];
      last_key.swap(base_ext);
    }
    unsigned& last = *last_ptr;
    int d = 1;
    while (d < kAliasLevels && alias_level(d).high < last + 1) ++d;
    for (; d <= kAliasLevels; ++d) {
      const alias_range lv = alias_level(d);
      const std::string_view prefix = base.fit(alias_part::kMaxChars, lv.room);
      group.assign(1, static_cast<char>('0' + d));
      group += prefix;
      group += '.';
      group += ext;
      if (group_ptr == nullptr || group != last_group) {
        group_ptr = &group_n[group];
        last_group.swap(group);
      }
      unsigned& taken_to = *group_ptr;  // 0 while the group has none
      const auto alias = [&](unsigned n) {
        name_key key;
        char* buf = key.bytes;
        std::size_t len = prefix.size();
        std::memcpy(buf, prefix.data(), len);
        len += alias_number(n, buf + len);
        if (!ext.empty()) {
          buf[len++] = '.';
          std::memcpy(buf + len, ext.data(), ext.size());
          len += ext.size();
        }
        return key;
      };
      // (Only an N of the level is written out: one past its last has a
      // digit more than the key holds.)
      unsigned n = std::max(lv.low, taken_to + 1);
      while (n <= lv.high && tilde_count > 0 && tilde.has(alias(n))) ++n;
      if (n > lv.high) {
        taken_to = lv.high;
        continue;
      }
      taken_to = n;
      last = n;
      entries[k].dos = alias(n).text();
      break;
    }
  }
}

namespace detail {
void (*read_hook)(const std::string& host_dir) = nullptr;
}  // namespace detail

bool read_dir(const std::string& host_dir, std::vector<entry>& out) {
  if (detail::read_hook != nullptr) detail::read_hook(host_dir);
  out.clear();
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr && errno == ENOMEM) throw std::bad_alloc();  // said as memory refused
  if (d == nullptr) return false;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    kind k = kind::unknown;
    switch (e->d_type) {
      case DT_DIR:
        k = kind::dir;
        break;
      case DT_REG:
        k = kind::file;
        break;
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK:
        k = kind::other;
        break;
      default:  // DT_LNK, DT_UNKNOWN
        break;
    }
    out.push_back({e->d_name, {}, k});
  }
  closedir(d);
  assign(out);
  return true;
}

namespace {

// The extension of a DOS name, from the CP932 form of the part of its
// host name after the last dot.
std::string ext_of(std::string_view form) {
  return std::string(alias_chars(form, 3).fit(3, 3));
}

// The extension in the DOS name of a host name, alias or 8.3 name alike
// (the 8.3 name's is its own, upper-cased, which is what the alias rule
// makes of it).
std::string dos_ext_of(std::string_view host) {
  std::string form;
  to_cp932(host, form);
  std::string_view base, ext;
  alias_parts(form, base, ext);
  return ext_of(ext);
}

// The DOS name of a host name may have the extension `want`: the part
// after its last dot, read as UTF-8 or, where that is not ASCII, as
// Shift-JIS, gives it. Only that part is converted: which reading the whole
// name takes is not looked for, as a name's extension is the same part of
// it in either (no character of either holds a dot byte but the dot).
bool may_have_ext(std::string_view host, std::string_view want) {
  std::string_view base, ext;
  alias_parts(host, base, ext);
  std::string form;
  utf8_form(ext, form);
  if (ext_of(form) == want) return true;
  if (std::all_of(ext.begin(), ext.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return false;
  }
  form.clear();
  return sjis_form(ext, form) && ext_of(form) == want;
}

}  // namespace

bool name_in(const std::string& host_dir, const std::string& name, std::string& dos) {
  dos.clear();
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr && errno == ENOMEM) throw std::bad_alloc();  // said as memory refused
  if (d == nullptr) return false;
  // Two DOS names are the same only with the same extension, and the alias
  // walk of a name only ever looks at names of its own extension: the
  // names of the others change nothing in the naming of these (nor do the
  // few taken along whose extension only might be it). Naming only these
  // is for bench/speed.sh's "ESC below 50,000 long names".
  const std::string ext = dos_ext_of(name);
  std::vector<entry> same_ext;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (may_have_ext(e->d_name, ext)) same_ext.push_back({e->d_name, {}, kind::unknown});
  }
  closedir(d);
  assign(same_ext);
  const auto it = std::lower_bound(same_ext.begin(), same_ext.end(), name,
                                   [](const entry& e, const std::string& n) { return e.host < n; });
  if (it != same_ext.end() && it->host == name) dos = it->dos;
  return true;
}

fcb fcb_name(std::string_view dos_name) {
  fcb out;
  out.fill(' ');
  if (dos_name == "." || dos_name == "..") {
    std::copy(dos_name.begin(), dos_name.end(), out.begin());
    return out;
  }
  const std::size_t dot = dos_name.find('.');
  const std::string_view base = dos_name.substr(0, std::min<std::size_t>(dot, dos_name.size()));
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), out.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), out.begin() + 8);
  return out;
}

bool fcb_pattern(std::string_view pattern, fcb& out) {
  out.fill(' ');
  if (pattern.empty()) return false;
  if (pattern == "." || pattern == "..") {
    out = fcb_name(pattern);
    return true;
  }
  const std::string p = upper(pattern);
  std::size_t start = 0;  // where the current part begins in `out`
  std::size_t limit = 8;  // its length
  std::size_t pos = 0;    // next byte of the part
  bool in_ext = false;
  bool star = false;
  for (std::size_t i = 0; i < p.size();) {
    const std::size_t len = sjis::char_length(p, i);
    const char c = p[i];
    if (len == 1 && c == '.' && !(in_ext && star)) {
      if (in_ext) return false;
      in_ext = true;
      star = false;
      start = 8;
      limit = 3;
      pos = 0;
    } else if (star) {
      // the rest of a part after "*" is ignored
    } else if (len == 1 && c == '*') {
      std::fill(out.begin() + static_cast<long>(start + pos),
                out.begin() + static_cast<long>(start + limit), '?');
      pos = limit;
      star = true;
    } else {
      if (pos + len > limit) return false;
      std::copy_n(p.begin() + static_cast<long>(i), len,
                  out.begin() + static_cast<long>(start + pos));
      pos += len;
    }
    i += len;
  }
  return true;
}

bool fcb_match(const fcb& pattern, const fcb& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace dos::names
