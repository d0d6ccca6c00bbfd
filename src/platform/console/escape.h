// Host bytes shown as text: paths, arguments and names from the
// environment, written so that a terminal shows each of them and acts on
// none. The command line's tables, JSON and messages and the backend's
// locale note are all written here.
//
// In a table field or a message, "\" is written "\\", tab "\t", line feed
// "\n", carriage return "\r", any other byte below 0x20 and 0x7F "\xHH" (two
// upper-case hex digits); so is each byte of a UTF-8 character that a
// terminal takes as a control or that reorders the line around it (a C1
// control U+0080-U+009F, a bidirectional control: U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), and each byte that is not part of valid
// UTF-8. "\xHH" reads back as that byte, so every byte survives. In a JSON
// string the quote, backspace and form feed take JSON's escapes too, the
// other controls are "\uXXXX", and a byte that is no UTF-8 is U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace con {

// Where host text goes: a table field or a message, or a JSON string.
enum class shown_as { table, json };

// A code point a terminal acts on, or that reorders the text around it:
// C0 and C1 controls, DEL, the bidirectional controls.
bool is_control(long cp);

// The byte's two upper-case hex digits, appended.
void put_digits(unsigned char b, std::string& out);
// "\xHH", appended.
void put_hex(unsigned char b, std::string& out);

// The escape of the ASCII byte `b`, appended; false, with nothing
// appended, for a byte that stands for itself.
bool put_ascii(unsigned char b, shown_as as, std::string& out);

// Host bytes (meant to be UTF-8) appended escaped. Returns false when a
// byte that is not part of valid UTF-8 went into a JSON string as U+FFFD
// (the string then does not hold the bytes); else true.
bool put_host(std::string_view bytes, shown_as as, std::string& out);

}  // namespace con
