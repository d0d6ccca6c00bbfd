// Host bytes shown as text, escaped.
#include "platform/console/escape.h"

#include "platform/text/sjis.h"

namespace con {

namespace {

// Escapes host bytes in one pass over the input. put_host() hands ASCII bytes to put_ascii() and
// decodes the rest as UTF-8, asking is_control() about each character; valid text is copied
// unchanged. Results are appended to `out`, which is never cleared, so a caller can build a line
// from several pieces.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

void put_json_escape(long cp, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0x0F];
}

}  // namespace

bool is_control(long cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void put_digits(unsigned char b, std::string& out) {
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

void put_hex(unsigned char b, std::string& out) {
  out += "\\x";
  put_digits(b, out);
}

bool put_ascii(unsigned char b, shown_as as, std::string& out) {
  const bool json = as == shown_as::json;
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
    case '"':
      if (!json) return false;
      out += "\\\"";
      return true;
    case '\b':
      // In a table, backspace leaves the switch and becomes "\x08" through the control test below.
      if (!json) break;
      out += "\\b";
      return true;
    case '\f':
      if (!json) break;
      out += "\\f";
      return true;
    default:
      break;
  }
  if (!is_control(b)) return false;
  if (json) {
    put_json_escape(b, out);
  } else {
    put_hex(b, out);
  }
  return true;
}

bool put_host(std::string_view bytes, shown_as as, std::string& out) {
  bool whole = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (!put_ascii(b, as, out)) out += bytes[i];
      ++i;
      continue;
    }
    const std::size_t n = sjis::utf8_sequence(bytes, i);
    const long cp = n > 0 ? sjis::utf8_decode(bytes.substr(i, n)) : -1;
    if (cp < 0) {
      if (as == shown_as::json) {
        out += kReplacement;
        whole = false;
      } else {
        put_hex(b, out);
      }
      // Only one byte is skipped, so decoding resumes at the very next one: a torn E3 81 gives two
      // escapes, or two U+FFFD in JSON.
      ++i;
      continue;
    }
    if (!is_control(cp)) {
      out.append(bytes.substr(i, n));
    } else if (as == shown_as::json) {
      put_json_escape(cp, out);
    } else {
      // The bytes are escaped rather than the code point, so U+009B becomes "\xC2\x9B" and reads
      // back exactly.
      for (std::size_t k = 0; k < n; ++k) put_hex(static_cast<unsigned char>(bytes[i + k]), out);
    }
    i += n;
  }
  return whole;
}

}  // namespace con
