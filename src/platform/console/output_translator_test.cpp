// What a terminal gets for the program's output, in each codeset.
#include "platform/console/output_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using con::OutputTranslator;
using namespace std::string_view_literals;

std::string translate(std::string_view program, bool utf8 = true, bool colour = true) {
  OutputTranslator t(utf8 ? con::sjis::codeset::utf8 : con::sjis::codeset::sjis, 25, colour);
  std::string out;
  t.translate(program.data(), program.size(), out);
  return out;
}

struct Case {
  std::string_view program;
  std::string_view terminal;
};

void check(const Case* begin, const Case* end, bool utf8) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(translate(c->program, utf8), std::string(c->terminal))
        << testing::PrintToString(std::string(c->program));
  }
}

TEST(OutputTranslation, SequencesForAUtf8Terminal) {
  const Case cases[] = {
      {"\e[>5h"sv, "\e[?25l"sv},
      {"\e[>5l"sv, "\e[?25h"sv},
      {"\e[19m"sv, "\e[35m"sv},
      {"\e[20m"sv, "\e[32m"sv},
      {"\e[22m"sv, "\e[36m"sv},
      {"\e[0m"sv, "\e[0m"sv},
      {"\e[33m"sv, "\e[33m"sv},
      {"\e[36m"sv, "\e[36m"sv},
      {"\e[m"sv, "\e[0m"sv},
      {"\n"sv, "\r\n"sv},
      {"\r"sv, "\r"sv},
      {"\a"sv, "\a"sv},
      {"\e[5;10H"sv, "\e[5;10H"sv},
      {"\e[1;41H"sv, "\e[1;41H"sv},
      {"\e[H"sv, "\e[1;1H"sv},
      {"\e[99;200H"sv, "\e[25;80H"sv},
      {"\e[4A"sv, "\e[4A"sv},
      {"\e[3A"sv, "\e[3A"sv},
  };
  check(std::begin(cases), std::end(cases), true);
}

TEST(OutputTranslation, TextForAUtf8Terminal) {
  const Case cases[] = {
      {"A:\\*.*"sv, "A:\\*.*"sv},
      {"\x82\xa0\x93\xfa"sv, "あ日"sv},
      {"\x81\x79\x91\x7d\x93\xfc\x81\x7a"sv, "【挿入】"sv},
      {"\xb1\xdf"sv, "ｱﾟ"sv},
      {"\x87\x40"sv, "① "sv},  // drawn one column wide: padded to two
      {"\x81\x5f"sv, "＼"sv},
      {"\x85\x40"sv, "??"sv},  // no Unicode form
  };
  check(std::begin(cases), std::end(cases), true);
}

TEST(OutputTranslation, UnsafeBytesBecomeStandIns) {
  const Case cases[] = {
      {"a\x01z"sv, "a?z"sv},
      {"\x7f\b\t\x0b\x0c\x0e"sv, "??????"sv},
      {"\e[2J"sv, "?[2J"sv},
      {"\e]0;owned\a"sv, "?]0;owned\a"sv},
      {"\e[?25l"sv, "?[?25l"sv},
      {"\e[1;2;3H"sv, "?[1;2;3H"sv},
      {"\ec"sv, "?c"sv},
      {"\x9b"
       "2J"sv,
       "?2J"sv},  // an 8-bit CSI
      // 0x90 (DCS) and 0x9C (ST) are lead bytes here: 0x90 0x71 is one
      // character, 0x9C before a control byte a stand-in
      {"\x90q\x9c\x01"sv, "尋??"sv},
      {"\x80\xa0\xfd\xfe\xff"sv, "?????"sv},
      {"\x82\e[2J"sv, "??[2J"sv},
  };
  check(std::begin(cases), std::end(cases), true);
}

TEST(OutputTranslation, WrapsAtColumnEightyOnAnyTerminal) {
  const std::string row(80, 'a');
  EXPECT_EQ(translate(row + "b"), row + "\r\nb");
  EXPECT_EQ(translate(std::string(79, 'a') + "\x82\xa0"), std::string(79, 'a') + "\r\nあ");
  EXPECT_EQ(translate(std::string(78, 'a') + "\x82\xa0" + "b"), std::string(78, 'a') + "あ\r\nb");
  EXPECT_EQ(translate(std::string(79, 'a') + "\x01"), std::string(79, 'a') + "?\r\n");
  // Wrapped to the next row, it blanks the other half of a character it
  // lands on there (one the terminal drew as two stand-ins).
  EXPECT_EQ(translate("\n@\x85\x40\e[1;80H\x82\xa0"), "\r\n@??\e[1;80H\r\nあ\e[2;3H \e[2;3H");
  // A move resets the column, so no wrap comes of it.
  EXPECT_EQ(translate(std::string(79, 'a') + "\e[1;1Hb"), std::string(79, 'a') + "\e[1;1Hb");
}

TEST(OutputTranslation, ShiftJisTerminalGetsTheBytesUnconverted) {
  const Case cases[] = {
      {"\x82\xa0\xb1"sv, "\x82\xa0\xb1"sv},
      {"\x87\x40"sv, "\x87\x40"sv},
      {"\e[19m\e[>5h\n"sv, "\e[35m\e[?25l\r\n"sv},
      {"\x01\e[2J\x80"sv, "??[2J?"sv},
  };
  check(std::begin(cases), std::end(cases), false);
}

TEST(OutputTranslation, SplitWritesTranslateAsOne) {
  const std::string program = "\e[3;5H\e[22m\x82\xa0x\e[0m\e[>5h\x93\xfa\n\e[1A\x82!\e]";
  const std::string whole = translate(program);
  for (std::size_t cut = 1; cut < program.size(); ++cut) {
    OutputTranslator t(con::sjis::codeset::utf8);
    std::string out;
    t.translate(program.data(), cut, out);
    t.translate(program.data() + cut, program.size() - cut, out);
    EXPECT_EQ(out, whole) << cut;
  }
  EXPECT_EQ(whole, "\e[3;5H\e[36mあx\e[0m\e[?25l日\r\n\e[1A?!?]");
}

TEST(OutputTranslation, TheModelFollowsTheOutput) {
  OutputTranslator t(con::sjis::codeset::utf8, 30);
  std::string out;
  const std::string_view p = "\e[28;3H\x82\xa0\e[1A\e[>5h";
  t.translate(p.data(), p.size(), out);
  EXPECT_EQ(t.model().rows(), 30);
  EXPECT_EQ(t.model().row(), 26);
  EXPECT_EQ(t.model().col(), 4);
  EXPECT_FALSE(t.model().cursor_visible());
  EXPECT_EQ(t.model().line(27), "  あ");
}

TEST(OutputTranslation, WithoutColourNoColourAttributeIsSent) {
  const struct {
    std::string_view program;
    std::string_view terminal;
  } cases[] = {
      {"\e[19mA\e[0m"sv, "A\e[0m"sv},
      {"\e[20m\x82\xa0\e[22m\e[33m\e[36mB"sv, "あB"sv},
      {"\e[mC"sv, "\e[0mC"sv},
      {"\e[>5h\e[2;3H"sv, "\e[?25l\e[2;3H"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.program, true, false), c.terminal)
        << testing::PrintToString(std::string(c.program));
  }
  // The model keeps the colours all the same.
  OutputTranslator t(con::sjis::codeset::utf8, 25, false);
  std::string out;
  t.translate("\e[33mY", 6, out);
  EXPECT_EQ(t.model().attr(0, 0), 33);
}

// A new painting: cleared, each row that holds something with its colours,
// then the attribute in force, the cursor and its visibility. Narrower than
// 80 columns, each row is cut, and a double-byte character that would be
// cut in half is left out.
TEST(OutputTranslation, RepaintDrawsTheModel) {
  const std::string program =
      "\e[33m[..] \e[0mAB\e[3;1H\x82\xa0x\e[4;1Hy\x82\xa0\e[36m\e[>5h\e[2;1H\x82\xa0";
  const struct {
    int width;
    bool colour;
    std::string_view terminal;
  } cases[] = {
      {80, true,
       "\e[0m\e[H\e[2J\e[1;1H\e[33m[..] \e[0mAB\e[2;1H\e[36mあ\e[3;1H\e[0mあx\e[4;1Hyあ"
       "\e[36m\e[2;3H\e[?25l"sv},
      {120, false,
       "\e[0m\e[H\e[2J\e[1;1H[..] \e[0mAB\e[2;1Hあ\e[3;1H\e[0mあx\e[4;1Hyあ\e[2;3H\e[?25l"sv},
      {3, true,
       "\e[0m\e[H\e[2J\e[1;1H\e[33m[..\e[2;1H\e[36mあ\e[3;1H\e[0mあx\e[4;1Hyあ"
       "\e[36m\e[2;3H\e[?25l"sv},
      {2, true,
       "\e[0m\e[H\e[2J\e[1;1H\e[33m[.\e[2;1H\e[36mあ\e[3;1H\e[0mあ\e[4;1Hy"
       "\e[36m\e[2;2H\e[?25l"sv},
  };
  for (const auto& c : cases) {
    OutputTranslator t(con::sjis::codeset::utf8, 25, c.colour);
    std::string out;
    t.translate(program.data(), program.size(), out);
    out.clear();
    t.repaint(c.width, out);
    EXPECT_EQ(out, std::string(c.terminal)) << c.width;
  }
}

}  // namespace
