// Shift-JIS: its byte classes, the codesets' byte rules, and the iconv
// conversions with the caches of each character's forms.
#include "platform/text/sjis.h"

#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>

namespace con::sjis {
namespace {

constexpr const char* kShiftJis = "CP932";
// The iconv name of each codeset, in the order of the enumeration.
constexpr const char* kIconvName[] = {"UTF-8", "EUC-JP-MS", "CP932"};
constexpr std::size_t kCodesets = sizeof kIconvName / sizeof kIconvName[0];

// One iconv conversion, opened once and reused; every call converts a whole
// input from a reset state.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` and appends it to `out`; false, and `out`
  // untouched, on any failure (an input that ends inside a character
  // included).
  bool convert(std::string_view in, std::string& out) {
    if (!ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string got;
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char dst[256];
    for (;;) {
      char* op = dst;
      std::size_t ol = sizeof dst;
      const std::size_t r = iconv(cd_, &ip, &il, &op, &ol);
      got.append(dst, static_cast<std::size_t>(op - dst));
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno != E2BIG) return false;
    }
    char* op = dst;
    std::size_t ol = sizeof dst;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
    got.append(dst, static_cast<std::size_t>(op - dst));
    out += got;
    return true;
  }

 private:
  iconv_t cd_;
};

// The handle that converts `c` into Shift-JIS, or Shift-JIS into `c`.
Converter& converter(codeset c, bool into_sjis) {
  static std::unique_ptr<Converter> opened[kCodesets][2];
  const auto i = static_cast<std::size_t>(c);
  std::unique_ptr<Converter>& slot = opened[i < kCodesets ? i : 0][into_sjis ? 1 : 0];
  if (slot == nullptr) {
    const char* name = kIconvName[i < kCodesets ? i : 0];
    slot = into_sjis ? std::make_unique<Converter>(kShiftJis, name)
                     : std::make_unique<Converter>(name, kShiftJis);
  }
  return *slot;
}

// The PC-98 form of each character of IBM's extension rows, found once by
// decoding both: [lead - 0xFA][trail] holds the other form's two bytes as
// lead * 256 + trail, or 0.
using Pc98Table = std::array<std::array<unsigned short, 256>, 3>;

const Pc98Table& pc98_table() {
  static const Pc98Table table = [] {
    Pc98Table t = {};
    std::map<std::string, unsigned short> other;  // UTF-8 -> its first form in the order of choice
    const struct {
      unsigned lead_from, lead_to;
    } ranges[] = {{0x81, 0x84}, {0x87, 0x87}, {0xED, 0xEE}};
    Converter& decode = converter(codeset::utf8, false);
    for (const auto& r : ranges) {
      for (unsigned lead = r.lead_from; lead <= r.lead_to; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
          if (!is_trail(static_cast<unsigned char>(trail))) continue;
          const char ch[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          std::string u;
          if (decode.convert(std::string_view(ch, 2), u))
            other.emplace(u, static_cast<unsigned short>(lead * 256 + trail));
        }
      }
    }
    for (unsigned lead = 0xFA; lead <= 0xFC; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!is_trail(static_cast<unsigned char>(trail))) continue;
        const char ch[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::string u;
        if (!decode.convert(std::string_view(ch, 2), u)) continue;
        const auto it = other.find(u);
        if (it != other.end()) t[lead - 0xFA][trail] = it->second;
      }
    }
    return t;
  }();
  return table;
}

// What the caches below know of one character's form.
enum class kept : unsigned char {
  not_yet,   // not asked for yet
  form,      // converted: the form is kept
  none,      // the character has no form
  too_long,  // a form too long to keep: converted anew each time
};

// The form each Shift-JIS character takes in a codeset, found through iconv
// at its first use and kept: the output converts one character at a time,
// and the command line's listings meet the same few hundred characters
// thousands of times. A row of trail bytes is made when a character of its
// lead byte (or, row 0, a single byte) is first asked for.
struct Form {
  kept state = kept::not_yet;
  unsigned char len = 0;
  signed char columns = -1;  // UTF-8 only: terminal_width of the form
  bool back_known = false;   // `back` has been found (at its first question)
  round_trip back = round_trip::none;
  char bytes[5] = {};
};
constexpr std::size_t kFormMax = sizeof Form{}.bytes;
using FormRow = std::array<Form, 256>;

Form& form_of(std::string_view ch, codeset to) {
  static std::unique_ptr<FormRow> rows[kCodesets][256];
  const auto c = static_cast<std::size_t>(to) < kCodesets ? static_cast<std::size_t>(to) : 0;
  const auto lead = ch.size() == 2 ? static_cast<unsigned char>(ch[0]) : 0;
  const auto last = static_cast<unsigned char>(ch[ch.size() - 1]);
  std::unique_ptr<FormRow>& row = rows[c][lead];
  if (row == nullptr) row = std::make_unique<FormRow>();
  Form& f = (*row)[last];
  if (f.state == kept::not_yet) {
    std::string got;
    if (!converter(to, false).convert(ch, got)) {
      f.state = kept::none;
    } else if (got.size() > kFormMax) {
      f.state = kept::too_long;
    } else {
      f.state = kept::form;
      f.len = static_cast<unsigned char>(got.size());
      std::copy(got.begin(), got.end(), f.bytes);
      if (to == codeset::utf8) f.columns = static_cast<signed char>(terminal_width(got));
    }
  }
  return f;
}

// The Shift-JIS form of each character of the Basic Multilingual Plane
// given in UTF-8 (the PC-98's forms chosen), kept as form_of keeps its
// forms; a page of 256 code points is made at its first use.
struct SjisForm {
  kept state = kept::not_yet;
  unsigned char len = 0;
  char bytes[2] = {};
};
using SjisPage = std::array<SjisForm, 256>;

const SjisForm& sjis_form_of(std::string_view utf8, long cp) {
  static std::unique_ptr<SjisPage> pages[256];
  std::unique_ptr<SjisPage>& page = pages[static_cast<std::size_t>(cp >> 8)];
  if (page == nullptr) page = std::make_unique<SjisPage>();
  SjisForm& f = (*page)[static_cast<std::size_t>(cp & 0xFF)];
  if (f.state == kept::not_yet) {
    std::string got;
    if (!converter(codeset::utf8, true).convert(utf8, got)) {
      f.state = kept::none;
    } else if (got.size() > sizeof f.bytes) {
      f.state = kept::too_long;
    } else {
      pc98_forms(got);
      f.state = kept::form;
      f.len = static_cast<unsigned char>(got.size());
      std::copy(got.begin(), got.end(), f.bytes);
    }
  }
  return f;
}

// A character form_of can answer for: one byte from 0x80 on, or a lead
// byte and a trail byte.
bool tabled(std::string_view ch) {
  if (ch.size() == 1) return static_cast<unsigned char>(ch[0]) >= 0x80;
  return ch.size() == 2 && is_lead(static_cast<unsigned char>(ch[0])) &&
         is_trail(static_cast<unsigned char>(ch[1]));
}

}  // namespace

void pc98_forms(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size();) {
    const std::size_t n = char_length(s, i);
    const auto lead = static_cast<unsigned char>(s[i]);
    if (n == 2 && lead >= 0xFA && lead <= 0xFC) {
      const unsigned short f = pc98_table()[lead - 0xFA][static_cast<unsigned char>(s[i + 1])];
      if (f != 0) {
        s[i] = static_cast<char>(f >> 8);
        s[i + 1] = static_cast<char>(f & 0xFF);
      }
    }
    i += n;
  }
}

int utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  return sequence(codeset::utf8, s, i);
}

int eucjp_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) return 2;
  if (lead == 0x8F) return 3;
  return 0;
}

std::size_t eucjp_sequence(std::string_view s, std::size_t i) {
  return sequence(codeset::eucjp, s, i);
}

int lead_length(codeset c, unsigned char lead) {
  switch (c) {
    case codeset::utf8:
      return utf8_length(lead);
    case codeset::eucjp:
      return eucjp_length(lead);
    case codeset::sjis:
      if (lead < 0x80 || is_kana(lead)) return 1;
      return is_lead(lead) ? 2 : 0;
  }
  return 0;
}

bool is_following(codeset c, unsigned char b) {
  switch (c) {
    case codeset::utf8:
      return (b & 0xC0) == 0x80;
    case codeset::eucjp:
      return b >= 0xA1 && b <= 0xFE;
    case codeset::sjis:
      return is_trail(b);
  }
  return false;
}

std::size_t sequence(codeset c, std::string_view s, std::size_t i) {
  const auto n = static_cast<std::size_t>(lead_length(c, static_cast<unsigned char>(s[i])));
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_following(c, static_cast<unsigned char>(s[i + k]))) return 0;
  }
  return n;
}

long utf8_decode(std::string_view s) {
  if (s.empty()) return -1;
  const auto lead = static_cast<unsigned char>(s[0]);
  const int n = utf8_length(lead);
  if (n == 0 || static_cast<std::size_t>(n) != s.size()) return -1;
  if (n == 1) return lead;
  long cp = lead & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

int terminal_width(std::string_view utf8_char) {
  const long cp = utf8_decode(utf8_char);
  if (cp < 0) return -1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return -1;
  const locale_t old = uselocale(utf8);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  uselocale(old);
  return w;
}

bool char_from_sjis(std::string_view ch, std::string& out, codeset to) {
  if (to == codeset::sjis) {
    out += ch;
    return true;
  }
  if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
    out.push_back(ch[0]);  // ASCII and the control bytes map to themselves
    return true;
  }
  if (!tabled(ch)) return false;
  const Form& f = form_of(ch, to);
  if (f.state == kept::too_long) return converter(to, false).convert(ch, out);
  if (f.state != kept::form) return false;
  out.append(f.bytes, f.len);
  return true;
}

round_trip char_round_trip(std::string_view ch, codeset to) {
  if (to == codeset::sjis || (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80)) {
    return round_trip::same;
  }
  if (!tabled(ch)) return round_trip::none;
  Form& f = form_of(ch, to);
  std::string form, back;
  switch (f.state) {
    case kept::not_yet:  // form_of has found it
    case kept::none:
      return round_trip::none;
    case kept::too_long:
      if (!converter(to, false).convert(ch, form)) return round_trip::none;
      return char_to_sjis(form, back, to) && back == ch ? round_trip::same : round_trip::other;
    case kept::form:
      break;
  }
  if (!f.back_known) {
    const bool same = char_to_sjis(std::string_view(f.bytes, f.len), back, to) && back == ch;
    f.back = same ? round_trip::same : round_trip::other;
    f.back_known = true;
  }
  return f.back;
}

int char_columns(std::string_view ch) {
  if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
    return terminal_width(ch);
  }
  if (!tabled(ch)) return -1;
  const Form& f = form_of(ch, codeset::utf8);
  if (f.state == kept::too_long) {
    std::string u;
    return converter(codeset::utf8, false).convert(ch, u) ? terminal_width(u) : -1;
  }
  return f.state == kept::form ? f.columns : -1;
}

bool char_to_sjis(std::string_view ch, std::string& out, codeset from) {
  if (from == codeset::sjis || (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80)) {
    out += ch;
    return true;
  }
  if (from == codeset::utf8) {
    const long cp = utf8_decode(ch);
    if (cp < 0) return false;
    if (cp < 0x10000) {
      const SjisForm& f = sjis_form_of(ch, cp);
      if (f.state == kept::form) {
        out.append(f.bytes, f.len);
        return true;
      }
      if (f.state == kept::none) return false;
    }
  }
  const std::size_t at = out.size();
  if (!converter(from, true).convert(ch, out)) return false;
  pc98_forms(out, at);
  return true;
}

bool text_from_sjis(std::string_view sjis, std::string& out, codeset to) {
  if (to == codeset::sjis) {
    out += sjis;
    return true;
  }
  return converter(to, false).convert(sjis, out);
}

bool text_to_sjis(std::string_view text, std::string& out, codeset from) {
  if (from == codeset::sjis) {
    out += text;
    return true;
  }
  const std::size_t at = out.size();
  if (!converter(from, true).convert(text, out)) return false;
  pc98_forms(out, at);
  return true;
}

}  // namespace con::sjis
