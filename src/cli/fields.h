// The rows and fields of the command line's outputs: header texts
// (Shift-JIS) and host paths, written escaped so that one picture is one
// line, and in a table so that every byte survives and reads back.
//
// In a table field, "\" is written "\\", tab "\t", line feed "\n", carriage
// return "\r", any other byte below 0x20 and 0x7F "\xHH", and a byte of a
// text that is not part of a valid Shift-JIS character "\xHH" (two
// upper-case hex digits). Texts are converted to the locale's codeset
// (con::sjis::read_locale: UTF-8, EUC-JP, or Shift-JIS passed as it is); a
// valid character that has no form in it that reads back as the same code
// is written "\xHH" byte by byte too. Paths are host bytes, escaped by
// the platform's one writer of host bytes (platform/console/escape.h): the
// same control bytes, each byte of a C1 or bidirectional control and each
// byte that is not part of valid UTF-8 are written "\xHH".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/text/sjis.h"

namespace cli {

using con::sjis::codeset;

// The formats of the command line's outputs: --list's table and the dry
// run's (table), and --list --json (json). A further format is an
// enumerator here and its rule in fields.cpp.
enum class format {
  table,  // tab-separated, one row a line, the line naming the columns first
  json,   // JSON Lines: one object a row, naming its fields
};

// A header text (Shift-JIS bytes) as a field of `f`, appended to `out`. In
// the table, as above; in JSON, a string in UTF-8 whatever the codeset,
// with JSON's escapes, U+FFFD for each byte that is not part of a valid
// Shift-JIS character.
void put_text(std::string_view sjis, format f, codeset cs, std::string& out);
// A host path as a field of `f`, appended to `out`. Returns false when the
// field does not hold the path: in JSON a byte that is not UTF-8 is U+FFFD,
// and put_path_hex then writes its bytes.
bool put_path(std::string_view path, format f, std::string& out);
// Every byte of a host path as a field of `f` of two upper-case hex digits
// each: "x\xFFy" is "78FF79".
void put_path_hex(std::string_view path, format f, std::string& out);

// A column of a row: its name and what its fields hold.
struct column {
  enum kind { text, path };
  const char* name;
  kind holds;
};

// The rows of one output: its format and its columns.
class row_writer {
 public:
  row_writer(format f, codeset cs, std::span<const column> columns)
      : f_(f), cs_(cs), columns_(columns) {}
  // The line naming the columns, appended to `out`; nothing in a format
  // whose rows name their fields (JSON).
  void put_head(std::string& out) const;
  // A row, one field a column in the columns' order, appended to `out`. A
  // path field that does not hold its path (put_path) is followed by a
  // field "NAME_hex" of its bytes.
  void put_row(std::span<const std::string_view> fields, std::string& out) const;

 private:
  format f_;
  codeset cs_;
  std::span<const column> columns_;
};

// Reads a table field back into Shift-JIS bytes: "\xHH" is that raw byte.
// False, with `why` set, for a bad escape or a character that has no
// Shift-JIS form.
bool get_text(std::string_view field, codeset cs, std::string& sjis, const char*& why);
// Reads a path field back into host bytes; false for a bad escape.
bool get_path(std::string_view field, std::string& path, const char*& why);

// A text typed on the command line (in the locale's codeset) in Shift-JIS;
// false, with `why` set, when it has no Shift-JIS form.
bool to_sjis(std::string_view text, codeset cs, std::string& sjis, const char*& why);

// A text that can be put into an edit field as typed: no control
// character, and at most the field's capacity in bytes. False with `why`.
bool fits_field(std::string_view sjis, const char*& why);

}  // namespace cli
