// Table fields: escaping header texts and host paths, and reading them back.
#include "cli/fields.h"

#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "header/lines.h"
#include "platform/console/backend.h"
#include "platform/console/sjis.h"

namespace cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

using msg::kBadEscape;
using msg::kControl;
using msg::kNoSjis;
using msg::kTooLong;

void put_hex(unsigned char b, std::string& out) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

// The table escape of an ASCII byte, appended; false for a byte that
// stands for itself.
bool put_escape(unsigned char b, std::string& out) {
  switch (b) {
    case '\\':
      out += "\\\\";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    default:
      break;
  }
  if (b < 0x20 || b == 0x7F) {
    put_hex(b, out);
    return true;
  }
  return false;
}

// The JSON escape of an ASCII byte, appended; false for a byte that stands
// for itself.
bool put_json_escape(unsigned char b, std::string& out) {
  switch (b) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    default:
      break;
  }
  if (b < 0x20 || b == 0x7F) {
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04X", b);
    out += u;
    return true;
  }
  return false;
}

// What the Shift-JIS module says of one character, remembered: a listing
// meets the same few hundred characters thousands of times.
struct known {
  unsigned char state = 0;  // kUnknown, kValid, kAmbiguous or kInvalid
  unsigned char len = 0;    // of its UTF-8 form
  char utf8[4] = {};
};
constexpr unsigned char kUnknown = 0;
constexpr unsigned char kValid = 1;
// A valid character whose UTF-8 form converts back to another code (one of
// CP932's duplicate NEC and IBM codes).
constexpr unsigned char kAmbiguous = 2;
constexpr unsigned char kInvalid = 3;

const known& character(std::string_view ch) {
  static known table[0x10000];  // single bytes at their value, pairs at lead * 256 + trail
  const auto b0 = static_cast<unsigned char>(ch[0]);
  const std::size_t at = ch.size() == 1 ? b0 : b0 * 256u + static_cast<unsigned char>(ch[1]);
  known& k = table[at];
  if (k.state != kUnknown) return k;
  std::string utf8, back;
  if (!con::sjis::char_from_sjis(ch, utf8) || utf8.size() > sizeof k.utf8) {
    k.state = kInvalid;
    return k;
  }
  k.len = static_cast<unsigned char>(utf8.size());
  std::memcpy(k.utf8, utf8.data(), utf8.size());
  const bool ascii = ch.size() == 1 && b0 < 0x80;
  k.state = ascii || (con::sjis::char_to_sjis(utf8, back) && back == ch) ? kValid : kAmbiguous;
  return k;
}

// The length of the valid Shift-JIS character at s[i] (1 or 2), with what
// is known of it in `k`; 0 when the byte is not part of one.
std::size_t sjis_char(std::string_view s, std::size_t i, const known*& k) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (con::sjis::is_lead(b) && i + 1 < s.size() &&
      con::sjis::is_trail(static_cast<unsigned char>(s[i + 1]))) {
    k = &character(s.substr(i, 2));
    if (k->state != kInvalid) return 2;
  }
  k = &character(s.substr(i, 1));
  return k->state != kInvalid ? 1 : 0;
}

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_char(std::string_view s, std::size_t i) {
  const int n = con::sjis::utf8_length(static_cast<unsigned char>(s[i]));
  if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return 0;
  return con::sjis::utf8_decode(s.substr(i, static_cast<std::size_t>(n))) >= 0
             ? static_cast<std::size_t>(n)
             : 0;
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

}  // namespace

codeset locale_codeset() {
  std::string note;  // the interactive run says it; a filter's output stays as it is
  return con::locale_codeset(note) == con::sjis::codeset::sjis ? codeset::sjis : codeset::utf8;
}

void put_text(std::string_view sjis, codeset cs, std::string& out) {
  for (std::size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      if (!put_escape(b, out)) out += sjis[i];
      ++i;
      continue;
    }
    const known* k = nullptr;
    const std::size_t n = sjis_char(sjis, i, k);
    if (n == 0) {
      put_hex(b, out);
      ++i;
      continue;
    }
    if (cs == codeset::sjis) {
      out.append(sjis.substr(i, n));
    } else if (k->state == kValid) {
      out.append(k->utf8, k->len);
    } else {
      // One of CP932's duplicate codes (NEC and IBM extensions): its
      // Unicode form reads back as the other code, so the bytes are kept.
      for (std::size_t k = 0; k < n; ++k) put_hex(static_cast<unsigned char>(sjis[i + k]), out);
    }
    i += n;
  }
}

void put_path(std::string_view path, std::string& out) {
  for (std::size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b < 0x80) {
      if (!put_escape(b, out)) out += path[i];
      ++i;
      continue;
    }
    const std::size_t n = utf8_char(path, i);
    if (n == 0) {
      put_hex(b, out);
      ++i;
      continue;
    }
    out.append(path.substr(i, n));
    i += n;
  }
}

void put_json_text(std::string_view sjis, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      if (!put_json_escape(b, out)) out += sjis[i];
      ++i;
      continue;
    }
    const known* k = nullptr;
    const std::size_t n = sjis_char(sjis, i, k);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(k->utf8, k->len);
      i += n;
    }
  }
  out += '"';
}

void put_json_path(std::string_view path, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b < 0x80) {
      if (!put_json_escape(b, out)) out += path[i];
      ++i;
      continue;
    }
    const std::size_t n = utf8_char(path, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(path.substr(i, n));
      i += n;
    }
  }
  out += '"';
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
    } else if (cs == codeset::sjis) {
      const known* k = nullptr;
      const std::size_t n = sjis_char(field, i, k);
      if (n == 0) {
        why = kNoSjis;
        return false;
      }
      sjis.append(field.substr(i, n));
      i += n;
    } else {
      const std::size_t n = utf8_char(field, i);
      if (n == 0 || !con::sjis::char_to_sjis(field.substr(i, n), sjis)) {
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
    } else if (cs == codeset::sjis) {
      const known* k = nullptr;
      n = sjis_char(text, i, k);
      if (n > 0) sjis.append(text.substr(i, n));
    } else {
      n = utf8_char(text, i);
      if (n > 0 && !con::sjis::char_to_sjis(text.substr(i, n), sjis)) n = 0;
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
