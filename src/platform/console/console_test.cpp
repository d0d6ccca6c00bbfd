#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console/screen.h"
#include "platform/console/script_console.h"
#include "platform/text/sjis.h"

namespace {

using con::Key;
using con::ScriptConsole;

class ConsoleCalls : public testing::Test {
 protected:
  void SetUp() override { con::install(&sc); }
  void TearDown() override { con::install(nullptr); }
  ScriptConsole sc{{}};
};

TEST_F(ConsoleCalls, OutputReachesTheScreenAndTheLog) {
  con::put("ab");
  con::write("cdef", 2);
  con::print("\e[2;3H%s=%d", "n", 42);
  EXPECT_EQ(sc.out, "abcd\e[2;3Hn=42");
  EXPECT_EQ(sc.screen.line(0), "abcd");
  EXPECT_EQ(sc.screen.line(1), "  n=42");
  int r = -1, c = -1;
  con::cursor(r, c);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 6);
  EXPECT_EQ(con::installed(), &sc);
}

TEST_F(ConsoleCalls, PrintIsBounded) {
  const std::string long_text(5000, 'x');
  con::print("%s", long_text.c_str());
  EXPECT_EQ(sc.out, std::string(2047, 'x'));
}

// What vsnprintf makes of a format, cut where con::print cuts it.
__attribute__((format(printf, 1, 2))) std::string snprintf_form(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf, std::min<std::size_t>(n, sizeof buf - 1));
}

// The string-only formats take a path of their own; each must give what
// vsnprintf gives, cut at the same size.
TEST_F(ConsoleCalls, StringFormatsPrintAsVsnprintf) {
  std::string expected;
  const std::string wide(3000, 'y');
#define VOKHEAD_CHECK_PRINT(...)            \
  do {                                      \
    con::print(__VA_ARGS__);                \
    expected += snprintf_form(__VA_ARGS__); \
    EXPECT_EQ(sc.out, expected);            \
    sc.out.clear();                         \
    expected.clear();                       \
  } while (false)
  VOKHEAD_CHECK_PRINT("%13s   ", "PICTURE1.VOK");
  VOKHEAD_CHECK_PRINT("\x1B[33m[%13s] \x1B[0m", "SUB");
  VOKHEAD_CHECK_PRINT("%13s|", "LONGERTHAN13CHARS");
  VOKHEAD_CHECK_PRINT("%-6s|%6s|%s", "ab", "cd", "");
  VOKHEAD_CHECK_PRINT("100%% %s%%", "x");
  VOKHEAD_CHECK_PRINT("%2040s%s", "a", "bcdefghijk");
  VOKHEAD_CHECK_PRINT("%s%-30s|", wide.c_str(), "z");
  VOKHEAD_CHECK_PRINT("%-3s|%3d|%.2s", "ab", 7, "xyz");  // left to vsnprintf
#undef VOKHEAD_CHECK_PRINT
}

TEST_F(ConsoleCalls, GetchGivesTheScriptWithItsKeyState) {
  sc.keys = con::keys("a\x1b");
  sc.keys.push_back(con::esc_key());
  sc.keys.push_back(con::left_key());
  sc.keys.push_back(Key{0x1b, false, true});

  struct Want {
    unsigned char byte;
    bool esc, left;
  };
  const Want want[] = {
      {'a', false, false}, {0x1b, false, false}, {0x1b, true, false},
      {0x08, false, true}, {0x1b, false, true},
  };
  for (const auto& w : want) {
    EXPECT_EQ(con::getch(), w.byte);
    EXPECT_EQ(con::esc_held(), w.esc);
    EXPECT_EQ(con::left_held(), w.left);
  }
  EXPECT_EQ(sc.next, 5u);
}

TEST_F(ConsoleCalls, EndOfTheScriptAbortsWithOne) {
  sc.keys = con::keys("x");
  EXPECT_EQ(con::getch(), 'x');
  try {
    con::getch();
    FAIL() << "no abort";
  } catch (const platform::Abort& a) {
    EXPECT_EQ(a.status, 1);
  }
}

TEST_F(ConsoleCalls, InterruptAbortsWith130) {
  sc.keys = con::keys("xyz");
  sc.interrupt_at = 1;
  EXPECT_EQ(con::getch(), 'x');
  try {
    con::getch();
    FAIL() << "no abort";
  } catch (const platform::Abort& a) {
    EXPECT_EQ(a.status, 130);
  }
  EXPECT_EQ(sc.next, 1u);
}

TEST(ConsoleUninstalled, OutputIsDroppedAndInputEnds) {
  con::install(nullptr);
  con::put("lost");
  int r = 5, c = 5;
  con::cursor(r, c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  EXPECT_THROW(con::getch(), platform::Abort);
}

struct ConversionCase {
  std::string sjis;
  std::string utf8;
};

TEST(TextConversion, BothWays) {
  const ConversionCase cases[] = {
      {"abc \\~", "abc \\~"},
      {"\x82\xa0\x93\xfa", "あ日"},
      {"\xb1\xdf", "ｱﾟ"},
      {"\x81\x40", "\u3000"},
      {"\x87\x40", "①"},
      {"\x95\x5c", "表"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(con::to_utf8(c.sjis), c.utf8) << c.utf8;
    EXPECT_EQ(con::to_sjis(c.utf8), c.sjis) << c.utf8;
  }
}

TEST(TextConversion, WhatDoesNotConvertBecomesQuestionMarks) {
  EXPECT_EQ(con::to_utf8("\x85\x40z"), "??z");  // an unassigned double-byte code
  EXPECT_EQ(con::to_utf8("\x80\xa0\xfd"), "???");
  EXPECT_EQ(con::to_utf8("a\x82"), "a?");  // a lone lead byte
  EXPECT_EQ(con::to_utf8("\x82!"), "?!");
  EXPECT_EQ(con::to_sjis("a\U0001F600b"), "a?b");    // no CP932 form
  EXPECT_EQ(con::to_sjis("\xff\xe3\x81z"), "???z");  // not UTF-8
  EXPECT_EQ(con::to_sjis("\xed\xa0\x80"), "???");    // a surrogate
}

// A whole text converts in one go, however long, or not at all.
TEST(TextConversion, WholeTextsConvertEntirelyOrLeaveTheOutputAlone) {
  std::string utf8;
  for (int i = 0; i < 300; ++i) utf8 += "表ｱa";
  std::string sjis = "x";
  ASSERT_TRUE(con::sjis::text_to_sjis(utf8, sjis));
  EXPECT_EQ(sjis, "x" + con::to_sjis(utf8));
  std::string back;
  ASSERT_TRUE(con::sjis::text_from_sjis(sjis.substr(1), back));
  EXPECT_EQ(back, utf8);

  for (const char* bad : {"a\U0001F600b", "\xe3\x81", "\xed\xa0\x80"}) {
    std::string out = "kept";
    EXPECT_FALSE(con::sjis::text_to_sjis(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
  for (const char* bad : {"\x85\x40", "a\x82", "\x82!"}) {
    std::string out = "kept";
    EXPECT_FALSE(con::sjis::text_from_sjis(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
}

TEST(TextConversion, CharacterLengths) {
  struct Case {
    std::string_view s;
    std::size_t sjis, utf8;  // lengths of the character at s[0]
  } cases[] = {
      {"a", 1, 1},
      {"\x82\xa0", 2, 0},          // a double-byte character; no UTF-8 lead
      {"\x82!", 1, 0},             // a lead byte without its trail byte
      {"\xb1", 1, 0},              // half-width katakana
      {"\xe3\x81\x82", 2, 3},      // あ in UTF-8: 0xE3 is a lead byte, 0x81 a trail
      {"\xe3\x81", 2, 0},          // cut short
      {"\xe3\x41\x82", 2, 0},      // a bad continuation byte
      {"\xf0\x9f\x98\x80", 2, 4},  // 0xF0 0x9F: a lead and a trail byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(con::sjis::char_length(c.s, 0), c.sjis) << testing::PrintToString(c.s);
    EXPECT_EQ(con::sjis::utf8_sequence(c.s, 0), c.utf8) << testing::PrintToString(c.s);
  }
}

}  // namespace
