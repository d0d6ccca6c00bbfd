// The codeset names and what the user's locale says of its codeset.
#include "platform/text/locale.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using con::sjis::codeset;
using con::sjis::locale_reading;

TEST(Locale, CodesetNames) {
  const struct {
    const char* name;
    bool known;
    codeset c;
  } cases[] = {
      {"UTF-8", true, codeset::utf8},          {"utf8", true, codeset::utf8},
      {"ANSI_X3.4-1968", true, codeset::utf8},  // the C locale
      {"EUC-JP", true, codeset::eucjp},        {"eucJP", true, codeset::eucjp},
      {"EUC-JP-MS", true, codeset::eucjp},     {"SHIFT_JIS", true, codeset::sjis},
      {"Shift_JIS", true, codeset::sjis},      {"SJIS", true, codeset::sjis},
      {"sjis", true, codeset::sjis},           {"CP932", true, codeset::sjis},
      {"WINDOWS-31J", true, codeset::sjis},    {"ISO-8859-1", false, codeset::utf8},
      {"EUC-KR", false, codeset::utf8},        {"", false, codeset::utf8},
      {nullptr, false, codeset::utf8},
  };
  for (const auto& c : cases) {
    codeset got = codeset::utf8;
    EXPECT_EQ(con::sjis::codeset_named(c.name, got), c.known) << (c.name ? c.name : "null");
    if (c.known) {
      EXPECT_EQ(got, c.c) << c.name;
    }
  }
}

// The list a note gives names each codeset once, by a name it is known by.
TEST(Locale, TheListOfCodesetsNamesEachOnce) {
  const std::string list = con::sjis::kCodesetNames;
  std::set<codeset> named;
  int names = 0;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(", ", at);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(at, end - at);
    codeset c = codeset::utf8;
    EXPECT_TRUE(con::sjis::codeset_named(name.c_str(), c)) << name;
    named.insert(c);
    ++names;
    at = end + 2;
  }
  EXPECT_EQ(names, static_cast<int>(named.size()));  // none twice
  EXPECT_EQ(named, (std::set<codeset>{codeset::utf8, codeset::eucjp, codeset::sjis}));
}

// What the locale says, with the name that was at fault as the
// environment gave it; the process locale stays as it was.
TEST(Locale, TheReadingNamesWhatWasAtFault) {
  const std::string before = setlocale(LC_CTYPE, nullptr);
  const struct {
    const char* lc_all;
    locale_reading::fault why;
    const char* name;
  } cases[] = {
      {"C", locale_reading::fault::none, ""},
      {"C.UTF-8", locale_reading::fault::none, ""},
      {"xx_YY.NOWHERE", locale_reading::fault::not_installed, "xx_YY.NOWHERE"},
      {"xx_YY.\x1B[41m\xFF", locale_reading::fault::not_installed, "xx_YY.\x1B[41m\xFF"},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    const locale_reading r = con::sjis::read_locale();
    EXPECT_EQ(r.cs, codeset::utf8) << c.lc_all;
    EXPECT_EQ(r.why, c.why) << c.lc_all;
    EXPECT_EQ(r.name, c.name) << c.lc_all;
    EXPECT_EQ(before, setlocale(LC_CTYPE, nullptr)) << c.lc_all;
  }
  unsetenv("LC_ALL");
}

}  // namespace
