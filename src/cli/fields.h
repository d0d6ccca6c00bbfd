// The fields of the command line's tables: header texts (Shift-JIS) and
// host paths, written escaped so that one picture is one line and every
// byte survives, and read back.
//
// In a table field, "\" is written "\\", tab "\t", line feed "\n", carriage
// return "\r", any other byte below 0x20 and 0x7F "\xHH", and a byte of a
// text that is not part of a valid Shift-JIS character "\xHH" (two
// upper-case hex digits). Texts are converted to the locale's codeset
// (con::locale_codeset: UTF-8, EUC-JP, or Shift-JIS passed as it is); a
// valid character that has no form in it that reads back as the same code
// is written "\xHH" byte by byte too. Paths are host bytes, escaped by
// the platform's one writer of host bytes (platform/console/escape.h): the
// same control bytes, each byte of a C1 or bidirectional control and each
// byte that is not part of valid UTF-8 are written "\xHH".
#pragma once

#include <string>
#include <string_view>

#include "platform/text/sjis.h"

namespace cli {

using con::sjis::codeset;

// A header text (Shift-JIS bytes) as a table field, appended to `out`.
void put_text(std::string_view sjis, codeset cs, std::string& out);
// A host path as a table field, appended to `out`.
void put_path(std::string_view path, std::string& out);

// A header text as a JSON string (quotes included), appended to `out`:
// UTF-8, with JSON's escapes, U+FFFD for each byte that is not part of a
// valid Shift-JIS character.
void put_json_text(std::string_view sjis, std::string& out);
// A host path as a JSON string: controls as "\uXXXX", U+FFFD for each byte
// that is not UTF-8. Returns false when there was such a byte: the string
// then does not hold the path, and put_json_hex writes its bytes.
bool put_json_path(std::string_view path, std::string& out);
// Every byte of a host path as a JSON string of two upper-case hex digits
// each: "x\xFFy" is "78FF79".
void put_json_hex(std::string_view path, std::string& out);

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
