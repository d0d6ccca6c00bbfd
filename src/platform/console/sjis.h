// Shift-JIS (CP932) byte classes and conversions to and from UTF-8, shared
// by the screen model, the output translator and the key decoder.
#pragma once

#include <string>
#include <string_view>

namespace con::sjis {

// First byte of a double-byte character: 0x81-0x9F or 0xE0-0xFC.
constexpr bool is_lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Second byte of a double-byte character: 0x40-0x7E or 0x80-0xFC.
constexpr bool is_trail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// A byte that is a whole character and safe to show: printable ASCII and
// the half-width katakana 0xA1-0xDF.
constexpr bool is_printable_single(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
}

// Appends the UTF-8 form of one character (one byte, or a lead byte and its
// trail byte) to `out`. False, and nothing appended, when the bytes have no
// Unicode form in CP932.
bool char_to_utf8(std::string_view ch, std::string& out);

// Appends the CP932 bytes of one UTF-8 encoded character to `out`. False,
// and nothing appended, when it has no CP932 form.
bool char_to_sjis(std::string_view utf8_char, std::string& out);

// Columns a terminal gives the UTF-8 encoded character: wcwidth() under a
// UTF-8 character type, whatever the process locale is. -1 when unknown.
int terminal_width(std::string_view utf8_char);

// Length of the UTF-8 sequence a lead byte starts (2-4), 1 for ASCII,
// 0 for a byte that cannot start a character.
int utf8_length(unsigned char lead);

// Decodes one complete UTF-8 sequence; -1 when it is malformed (overlong,
// surrogate, beyond U+10FFFF, or a bad continuation byte).
long utf8_decode(std::string_view s);

}  // namespace con::sjis

namespace con {

// Text conversions between UTF-8 and Shift-JIS (CP932). Bytes that do not
// convert come out as '?'.
std::string to_sjis(std::string_view utf8);
std::string to_utf8(std::string_view sjis);

}  // namespace con
