// Table fields: escaping header texts and host paths, and reading them back.
#include "cli/fields.h"

#include "cli/messages.h"
#include "header/lines.h"
#include "platform/console/escape.h"
#include "platform/text/sjis.h"

namespace cli {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

using con::put_ascii;
using con::put_hex;
using con::shown_as;
using con::sjis::round_trip;
using msg::kBadEscape;
using msg::kControl;
using msg::kNoSjis;
using msg::kTooLong;

// The length of the valid Shift-JIS character at s[i] (1 or 2); 0 when the
// byte is not part of one.
std::size_t sjis_char(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (con::sjis::is_lead(b) && i + 1 < s.size() &&
      con::sjis::is_trail(static_cast<unsigned char>(s[i + 1])) &&
      con::sjis::char_round_trip(s.substr(i, 2)) != round_trip::none) {
    return 2;
  }
  return con::sjis::char_round_trip(s.substr(i, 1)) != round_trip::none ? 1 : 0;
}

// Reads the character of the codeset at text[i] (not ASCII) and appends its
// Shift-JIS bytes; returns its length, 0 when it is none or has no
// Shift-JIS form. Shift-JIS itself is taken as it is when it is a
// character at all.
std::size_t take_char(std::string_view text, std::size_t i, codeset cs, std::string& sjis) {
  if (cs == codeset::sjis) {
    const std::size_t n = sjis_char(text, i);
    if (n > 0) sjis.append(text.substr(i, n));
    return n;
  }
  const std::size_t n = con::sjis::sequence(cs, text, i);
  return n > 0 && con::sjis::char_to_sjis(text.substr(i, n), sjis, cs) ? n : 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the escape at field[i] (a backslash) into `out`; returns its
// length, 0 when it is bad.
std::size_t get_escape(std::string_view field, std::size_t i, std::string& out) {
  if (i + 1 >= field.size()) return 0;
  switch (field[i + 1]) {
    case '\\':
      out += '\\';
      return 2;
    case 't':
      out += '\t';
      return 2;
    case 'n':
      out += '\n';
      return 2;
    case 'r':
      out += '\r';
      return 2;
    case 'x': {
      if (i + 3 >= field.size()) return 0;
      const int hi = hex_digit(field[i + 2]), lo = hex_digit(field[i + 3]);
      if (hi < 0 || lo < 0) return 0;
      out += static_cast<char>(hi * 16 + lo);
      return 4;
    }
    default:
      return 0;
  }
}

// How a format writes its rows and their fields.
struct rule {
  shown_as escapes;  // of ASCII controls and of host bytes
  // Every field reads back as its bytes: "\xHH" for a byte of no character
  // and for a character whose form reads back as another code. Else U+FFFD
  // for the one and the character's form for the other.
  bool exact;
  bool in_locale;       // texts in the locale's codeset; else in UTF-8
  const char* quote;    // around each field
  const char* named;    // between a field's column name and the field; null:
                        // the columns are named once, in a line before the rows
  const char* open;     // a row's start
  const char* between;  // between two fields
  const char* close;    // a row's end, its line end included
};

constexpr rule kTable = {shown_as::table, true, true, "", nullptr, "", "\t", "\n"};
constexpr rule kJson = {shown_as::json, false, false, "\"", ":", "{", ",", "}\n"};

const rule& rule_of(format f) {
  switch (f) {
    case format::table:
      return kTable;
    case format::json:
      return kJson;
  }
  return kTable;  // not reached: a format without its case does not build (-Wswitch)
}

}  // namespace

void put_text(std::string_view sjis, format f, codeset cs, std::string& out) {
  const rule& r = rule_of(f);
  if (!r.in_locale) cs = codeset::utf8;
  out += r.quote;
  for (std::size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      if (!put_ascii(b, r.escapes, out)) out += sjis[i];
      ++i;
      continue;
    }
    const std::size_t n = sjis_char(sjis, i);
    if (n == 0) {
      if (r.exact) {
        put_hex(b, out);
      } else {
        out += kReplacement;
      }
      ++i;
      continue;
    }
    const std::string_view ch = sjis.substr(i, n);
    if (cs == codeset::sjis) {
      out.append(ch);
    } else if (const round_trip back = con::sjis::char_round_trip(ch, cs);
               back == round_trip::same || (back == round_trip::other && !r.exact)) {
      con::sjis::char_from_sjis(ch, out, cs);
    } else {
      // One of CP932's duplicate codes (NEC and IBM extensions), whose form
      // reads back as the other code, in a format that is read back; or a
      // character the codeset lacks: the bytes are kept.
      for (const char c : ch) put_hex(static_cast<unsigned char>(c), out);
    }
    i += n;
  }
  out += r.quote;
}

bool put_path(std::string_view path, format f, std::string& out) {
  const rule& r = rule_of(f);
  out += r.quote;
  const bool whole = con::put_host(path, r.escapes, out);
  out += r.quote;
  return whole;
}

void put_path_hex(std::string_view path, format f, std::string& out) {
  const rule& r = rule_of(f);
  out += r.quote;
  for (const char c : path) con::put_digits(static_cast<unsigned char>(c), out);
  out += r.quote;
}

void row_writer::put_head(std::string& out) const {
  const rule& r = rule_of(f_);
  if (r.named != nullptr) return;
  out += r.open;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out += r.between;
    out += columns_[i].name;
  }
  out += r.close;
}

void row_writer::put_row(std::span<const std::string_view> fields, std::string& out) const {
  const rule& r = rule_of(f_);
  const auto name = [&](const char* column, const char* suffix) {
    if (r.named == nullptr) return;
    out += r.quote;
    out += column;
    out += suffix;
    out += r.quote;
    out += r.named;
  };
  out += r.open;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out += r.between;
    const column& c = columns_[i];
    name(c.name, "");
    if (c.holds == column::text) {
      put_text(fields[i], f_, cs_, out);
    } else if (!put_path(fields[i], f_, out)) {
      out += r.between;
      name(c.name, "_hex");
      put_path_hex(fields[i], f_, out);
    }
  }
  out += r.close;
}

bool get_text(std::string_view field, codeset cs, std::string& sjis, const char*& why) {
  sjis.clear();
  for (std::size_t i = 0; i < field.size();) {
    const auto b = static_cast<unsigned char>(field[i]);
    if (b == '\\') {
      const std::size_t n = get_escape(field, i, sjis);
      if (n == 0) {
        why = kBadEscape;
        return false;
      }
      i += n;
    } else if (b < 0x80) {
      sjis += field[i++];
    } else {
      const std::size_t n = take_char(field, i, cs, sjis);
      if (n == 0) {
        why = kNoSjis;
        return false;
      }
      i += n;
    }
  }
  return true;
}

bool get_path(std::string_view field, std::string& path, const char*& why) {
  path.clear();
  for (std::size_t i = 0; i < field.size();) {
    if (field[i] == '\\') {
      const std::size_t n = get_escape(field, i, path);
      if (n == 0) {
        why = kBadEscape;
        return false;
      }
      i += n;
    } else {
      path += field[i++];
    }
  }
  return true;
}

bool to_sjis(std::string_view text, codeset cs, std::string& sjis, const char*& why) {
  sjis.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (b < 0x80) {
      sjis += text[i];
    } else {
      n = take_char(text, i, cs, sjis);
    }
    if (n == 0) {
      why = kNoSjis;
      return false;
    }
    i += n;
  }
  return true;
}

bool fits_field(std::string_view sjis, const char*& why) {
  for (const char c : sjis) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      why = kControl;
      return false;
    }
  }
  if (sjis.size() > header::kFieldLeng) {
    why = kTooLong;
    return false;
  }
  return true;
}

}  // namespace cli
