// Shift-JIS (CP932), the program's own text, and its conversions to and
// from the host's codesets. This is the one place that knows the byte
// classes of Shift-JIS, UTF-8 and EUC-JP and the one place that opens iconv
// handles (one per direction and codeset, opened at first use and kept for
// the life of the process); the console, the drive, the chooser and the
// command line all come here. (The edit field's lead-byte test `zen` is a rule of its own.)
//
// A further codeset is added as an enumerator of `codeset`, its iconv name
// and its byte rules (lead_length, is_following) in sjis.cpp, and its
// names in locale.cpp; every conversion and every reader of a codeset's
// text takes the codeset as a parameter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace con::sjis {

// The codesets Shift-JIS text is converted to and from.
enum class codeset {
  utf8,   // UTF-8: host file names, the terminal's text
  eucjp,  // EUC-JP with NEC's and IBM's characters (EUC-JP-MS): a terminal's text
  sjis,   // Shift-JIS itself (CP932): every conversion passes the bytes unchanged
};

// --- Shift-JIS bytes ---

// First byte of a double-byte character: 0x81-0x9F or 0xE0-0xFC.
constexpr bool is_lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Second byte of a double-byte character: 0x40-0x7E or 0x80-0xFC.
constexpr bool is_trail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// A half-width katakana (or one of its marks): a single byte 0xA1-0xDF.
constexpr bool is_kana(unsigned char b) {
  return b >= 0xA1 && b <= 0xDF;
}
// A byte that is a whole character and safe to show: printable ASCII and
// the half-width katakana.
constexpr bool is_printable_single(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || is_kana(b);
}

// Bytes of the Shift-JIS character at s[i] (i < s.size()): 2 for a lead
// byte followed by a trail byte, else 1.
// Inline: the name and listing loops call it for every byte.
inline std::size_t char_length(std::string_view s, std::size_t i) {
  if (is_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
      is_trail(static_cast<unsigned char>(s[i + 1]))) {
    return 2;
  }
  return 1;
}

// --- UTF-8 bytes ---

// Length of the UTF-8 sequence a lead byte starts (2-4), 1 for ASCII,
// 0 for a byte that cannot start a character.
int utf8_length(unsigned char lead);

// Length of the UTF-8 sequence at s[i] (i < s.size()) when s[i] starts one
// and all its continuation bytes follow; 0 otherwise (a stray continuation
// byte, a byte never used, a sequence cut short). The code point itself is
// not checked: see utf8_decode.
std::size_t utf8_sequence(std::string_view s, std::size_t i);

// Decodes one complete UTF-8 sequence; -1 when it is malformed (overlong,
// surrogate, beyond U+10FFFF, or a bad continuation byte).
long utf8_decode(std::string_view s);

// Columns a terminal gives the UTF-8 encoded character: wcwidth() under a
// UTF-8 character type, whatever the process locale is. -1 when unknown.
int terminal_width(std::string_view utf8_char);

// --- EUC-JP bytes ---

// Length of the EUC-JP character a byte starts: 1 for ASCII, 2 for JIS X
// 0208 (A1-FE) and for a half-width katakana after SS2 (8E), 3 for JIS X
// 0212 and the IBM and NEC characters after SS3 (8F); 0 for a byte that
// cannot start a character.
int eucjp_length(unsigned char lead);

// Length of the EUC-JP character at s[i] (i < s.size()) when s[i] starts
// one and all its further bytes (A1-FE) follow; 0 otherwise. Whether the
// code is assigned is for the conversion to say.
std::size_t eucjp_sequence(std::string_view s, std::size_t i);

// --- the bytes of any codeset ---
// What the key decoder and the command line need to know to cut a codeset's
// text into characters, each codeset's rule in one place.

// The most bytes a character of any of the codesets takes (UTF-8's four).
constexpr std::size_t kLongestChar = 4;

// Length of the character the byte `lead` starts in codeset `c`: as
// utf8_length and eucjp_length; for Shift-JIS 1 for ASCII and a half-width
// katakana, 2 for a lead byte. 0 for a byte that cannot start a character.
int lead_length(codeset c, unsigned char lead);

// Whether `b` can be one of the bytes after the first of a character of
// codeset `c`: a UTF-8 continuation byte (80-BF), an EUC-JP byte A1-FE, a
// Shift-JIS trail byte.
bool is_following(codeset c, unsigned char b);

// Length of the character of codeset `c` at s[i] (i < s.size()) when s[i]
// starts one and all its further bytes follow; 0 otherwise. For UTF-8 this
// is utf8_sequence, for EUC-JP eucjp_sequence; whether the code is a
// character at all is for the conversion to say.
std::size_t sequence(codeset c, std::string_view s, std::size_t i);

// --- conversions ---
// Each appends to `out` and returns false, with `out` untouched, when some
// of the input has no form in the other codeset (or the host has no
// conversion tables for it). Conversion into Shift-JIS gives the PC-98's
// form of a character that CP932 holds twice (see pc98_forms); conversion
// from Shift-JIS reads every form.

// One Shift-JIS character (one byte, or a lead byte and its trail byte).
// ASCII and the control bytes map to themselves; every other character's
// form is found once and kept for the life of the process.
bool char_from_sjis(std::string_view ch, std::string& out, codeset to = codeset::utf8);
// One character of the codeset (for UTF-8 a sequence utf8_decode accepts).
bool char_to_sjis(std::string_view ch, std::string& out, codeset from = codeset::utf8);

// How the form of one Shift-JIS character in a codeset reads back into
// Shift-JIS (through char_to_sjis).
enum class round_trip {
  none,   // the character has no form in the codeset (or is no character)
  same,   // as the same character
  other,  // as another code: one of CP932's duplicate NEC and IBM codes
};
// ASCII and the control bytes read back as themselves, and so does every
// character in Shift-JIS itself. Like the conversion it is looked up once
// per character and codeset and kept, with the form.
round_trip char_round_trip(std::string_view ch, codeset to = codeset::utf8);

// Columns a UTF-8 terminal gives the UTF-8 form of one Shift-JIS
// character (terminal_width of what char_from_sjis gives); -1 when it has
// no form or its width is unknown. Like the conversion it is looked up
// once per character and kept.
int char_columns(std::string_view ch);

// A whole text, in one conversion.
bool text_from_sjis(std::string_view sjis, std::string& out, codeset to = codeset::utf8);
bool text_to_sjis(std::string_view text, std::string& out, codeset from = codeset::utf8);

// Replaces, in the Shift-JIS text `s` from byte `from` on, each character
// of IBM's extension rows (FA40-FC4B) by the PC-98's form of the same
// character: JIS X 0208, NEC's row 13 (87xx) or the NEC-selected IBM
// extension rows 89-92 (ED40-EEFC), in that order of choice. PC-98 fonts
// hold no IBM rows; every character of them has one of these forms too.
void pc98_forms(std::string& s, std::size_t from = 0);

}  // namespace con::sjis
