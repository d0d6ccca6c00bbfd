// The tests' conversions between UTF-8 and Shift-JIS, a character at a time.
#include "platform/text/test_text.h"

#include "platform/text/sjis.h"

namespace con {

std::string to_utf8(std::string_view s) {
  std::string out;
  // Fits two-byte characters that become three in UTF-8; half-width katakana grow from one byte to
  // three and may force a reallocation.
  out.reserve(s.size() * 3 / 2);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sjis::char_length(s, i);
    if (!sjis::char_from_sjis(s.substr(i, n), out)) out.append(n, '?');
    i += n;
  }
  return out;
}

std::string to_sjis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sjis::utf8_sequence(s, i);
    if (n > 0 && sjis::utf8_decode(s.substr(i, n)) >= 0) {
      if (!sjis::char_to_sjis(s.substr(i, n), out)) out += '?';
      i += n;
    } else {
      out += '?';
      i += 1;
    }
  }
  return out;
}

}  // namespace con
