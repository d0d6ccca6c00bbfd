/*
 * Walks text one character at a time. The string functions find where each character ends, and the
 * single-character functions check it, pass ASCII straight through and hand the rest to one of two
 * iconv descriptors, opened on first use and kept until exit. A character that fails becomes
 * question marks and the walk goes on, so the string functions report no error. The width lookup
 * shares only the UTF-8 decoder.
 */
#include "platform/console/sjis.h"

#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <cerrno>

namespace con::sjis {
namespace {

// One iconv conversion, opened once and reused; every call converts a
// whole, short input from a reset state.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` (at most 8 bytes come out per character here) and
  // appends it to `out`; false, and `out` untouched, on any failure.
  bool convert(std::string_view in, std::string& out) {
    // The size limit keeps the copy below within src; the copy exists because iconv takes a
    // pointer to non-const input.
    if (!ok() || in.empty() || in.size() > 8) return false;
    char src[8];
    char dst[32];
    for (std::size_t i = 0; i < in.size(); ++i) src[i] = in[i];
    char* ip = src;
    std::size_t il = in.size();
    char* op = dst;
    std::size_t ol = sizeof dst;
    // Clears any state a failed earlier call left in the shared descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
    out.append(dst, static_cast<std::size_t>(op - dst));
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& from_sjis() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& to_cp932() {
  static Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

bool char_to_utf8(std::string_view ch, std::string& out) {
  if (ch.size() == 1) {
    const auto b = static_cast<unsigned char>(ch[0]);
    if (b < 0x80) {  // ASCII and the control bytes map to themselves
      out.push_back(ch[0]);
      return true;
    }
  } else if (ch.size() != 2 || !is_lead(static_cast<unsigned char>(ch[0])) ||
             !is_trail(static_cast<unsigned char>(ch[1]))) {
    return false;
  }
  return from_sjis().convert(ch, out);
}

bool char_to_sjis(std::string_view utf8_char, std::string& out) {
  if (utf8_char.size() == 1 && static_cast<unsigned char>(utf8_char[0]) < 0x80) {
    out.push_back(utf8_char[0]);
    return true;
  }
  if (utf8_decode(utf8_char) < 0) return false;
  return to_cp932().convert(utf8_char, out);
}

int utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

long utf8_decode(std::string_view s) {
  if (s.empty()) return -1;
  const auto lead = static_cast<unsigned char>(s[0]);
  const int n = utf8_length(lead);
  if (n == 0 || static_cast<std::size_t>(n) != s.size()) return -1;
  if (n == 1) return lead;
  // The shift keeps the lead byte's payload bits: for E3 81 82, n is 3, the mask is 0x0F, and 3, 1
  // and 2 combine to 0x3042.
  long cp = lead & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Smallest code point for each length, indexed by n; E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

int terminal_width(std::string_view utf8_char) {
  const long cp = utf8_decode(utf8_char);
  if (cp < 0) return -1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return -1;
  // uselocale changes the calling thread only, and the old locale must be put back before
  // returning.
  const locale_t old = uselocale(utf8);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  uselocale(old);
  return w;
}

}  // namespace con::sjis

namespace con {

std::string to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3 / 2);
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A lead byte without a valid trail is taken alone, so the byte after it is still read as its
    // own character. A well-formed pair that fails gives two marks, one per byte.
    if (sjis::is_lead(b) && i + 1 < s.size() &&
        sjis::is_trail(static_cast<unsigned char>(s[i + 1]))) {
      if (!sjis::char_to_utf8(s.substr(i, 2), out)) out += "??";
      i += 2;
    } else {
      if (!sjis::char_to_utf8(s.substr(i, 1), out)) out += '?';
      i += 1;
    }
  }
  return out;
}

std::string to_sjis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const int n = sjis::utf8_length(static_cast<unsigned char>(s[i]));
    if (n > 0 && i + static_cast<std::size_t>(n) <= s.size() &&
        sjis::utf8_decode(s.substr(i, static_cast<std::size_t>(n))) >= 0) {
      if (!sjis::char_to_sjis(s.substr(i, static_cast<std::size_t>(n)), out)) out += '?';
      i += static_cast<std::size_t>(n);
    } else {
      out += '?';
      i += 1;
    }
  }
  return out;
}

}  // namespace con
