// DOS names for host names: Shift-JIS (CP932) bytes, 8.3 names, ~N aliases,
// the per-directory name table and the 8+3 wildcard match.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dos::names {

// A single-byte character allowed in a DOS name: a letter, a digit, one of
// !#$%&'()-@^_`{}~, or a half-width katakana (0xA1-0xDF), as MS-DOS takes
// them.
bool name_char(unsigned char c);

// Upper-cases the ASCII letters, leaving the second bytes of double-byte
// characters alone.
std::string upper(std::string_view cp932);

// A valid 8.3 name in any ASCII case: a base of 1-8 bytes, optionally "."
// and an extension of 1-3 bytes, all valid single-byte or double-byte
// characters.
bool valid_83(std::string_view cp932);

// A host name -> CP932, one character at a time; of a path, each name by
// itself. A name is read as UTF-8 when it is UTF-8; one that is not, but
// whose every byte is part of a Shift-JIS character, as Shift-JIS (each
// character in the form typing it gives: NEC's and IBM's twins as the
// PC-98 holds them); any other as UTF-8. A character with no CP932 form
// (or a byte that is no UTF-8) is kept as the single byte 0, which is never
// valid in a DOS name.
std::string host_to_cp932(std::string_view host);

// What the directory itself says an entry is (its d_type): enough for a
// search that reports only names and kinds.
enum class kind : unsigned char {
  unknown,  // a symbolic link, or a host that does not say: look at the entry
  dir,
  file,
  other,  // a FIFO, socket or device: not shown
};

struct entry {
  std::string host;  // the host name, byte for byte (UTF-8, or another codeset's)
  std::string dos;   // its DOS name, upper case; empty when it has none
  names::kind kind = names::kind::unknown;
};

// Sorts the entries by host name and gives each its DOS name: valid 8.3
// names as they are, upper-cased (the first in byte order keeps a name two
// of them share); every other name BASE~N.EXT with the smallest N free.
void assign(std::vector<entry>& entries);

// The "~N" of an alias: "~" and N in decimal up to 9,999,999, then, as
// seven digits leave no room for more, "~A000000" on: a letter and six
// base-36 digits (0-9, A-Z) counting from 10,000,000. Writes its 2-8 bytes
// to `out` and returns how many.
std::size_t alias_number(unsigned n, char* out);

// Reads the host names of a directory ("." and ".." left out), with the
// kinds the directory gives, and names them. false when the directory
// cannot be read. `out` keeps its capacity (a caller may reserve room).
bool read_dir(const std::string& host_dir, std::vector<entry>& out);

// The DOS name the entry `name` of a directory has in its read_dir table,
// found without naming the whole directory: only the names that share
// its extension are named. `dos` is empty when there is no such entry;
// false when the directory cannot be read.
bool name_in(const std::string& host_dir, const std::string& name, std::string& dos);

namespace detail {
// Called with the host path of every directory read_dir reads, when set
// (the tests count the reads through it).
extern void (*read_hook)(const std::string& host_dir);
}  // namespace detail

// The 11 bytes of a name or pattern in 8+3 form: base padded with spaces to
// 8, extension padded to 3.
using fcb = std::array<char, 11>;

// A DOS name (or "." or "..") in 8+3 form.
fcb fcb_name(std::string_view dos_name);
// A search pattern in 8+3 form, upper-cased, with "*" filling the rest of
// its part with "?". false for a pattern no name can match (a part too
// long, a second dot).
bool fcb_pattern(std::string_view pattern, fcb& out);
// "?" matches any byte, padding included; other bytes must be equal.
bool fcb_match(const fcb& pattern, const fcb& name);

}  // namespace dos::names
