// The screen model: wrapping, scrolling, double-byte cells, the cursor.
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using con::Screen;

void feed(Screen& s, std::string_view bytes) {
  s.feed(bytes.data(), bytes.size());
}

// "あ" and "日" in Shift-JIS.
constexpr std::string_view kA = "\x82\xa0";
constexpr std::string_view kNichi = "\x93\xfa";

TEST(ScreenWrap, EightyColumnsThenNextRow) {
  Screen s;
  feed(s, std::string(80, 'a'));
  EXPECT_EQ(s.row(), 1);  // wrapped at once, not on the next character
  EXPECT_EQ(s.col(), 0);
  feed(s, "b");
  EXPECT_EQ(s.line(0), std::string(80, 'a'));
  EXPECT_EQ(s.line(1), "b");
}

TEST(ScreenWrap, NewLineAfterAFullRowLeavesABlankRow) {
  Screen s;
  feed(s, std::string(80, 'x') + "\ny");
  EXPECT_EQ(s.line(1), "");
  EXPECT_EQ(s.line(2), "y");
}

TEST(ScreenWrap, SixteenColumnEntriesGoFiveToARow) {
  Screen s;
  std::string out;
  for (int i = 0; i < 7; ++i) out += "\e[33m[     SUB" + std::to_string(i) + ".DIR] \e[0m";
  feed(s, out);
  EXPECT_EQ(s.line(0).size(), 79u);  // five entries, the last one's trailing blank dropped
  EXPECT_EQ(s.line(0).substr(64), "[     SUB4.DIR]");
  EXPECT_EQ(s.line(1), "[     SUB5.DIR] [     SUB6.DIR]");
  EXPECT_EQ(s.attr(1, 0), 33);
}

TEST(ScreenScroll, NewLineAtTheBottomRowScrolls) {
  Screen s(5);
  feed(s, "1\n2\n3\n4\n5\n6");
  EXPECT_EQ(s.text(), "2\n3\n4\n5\n6");
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenScroll, WrapAtTheBottomRowScrolls) {
  Screen s(3);
  feed(s, "\e[3;1H\e[36m" + std::string(80, 'z'));
  EXPECT_EQ(s.line(1), std::string(80, 'z'));
  EXPECT_EQ(s.attr(1, 79), 36);
  EXPECT_EQ(s.line(2), "");
  EXPECT_EQ(s.attr(2, 0), 0);  // the new row is blank and normal
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 0);
}

TEST(ScreenDoubleByte, TakesTwoCells) {
  Screen s;
  feed(s, std::string(kA) + "b" + std::string(kNichi));
  EXPECT_EQ(s.byte(0, 0), 0x82);
  EXPECT_EQ(s.byte(0, 1), 0xa0);
  EXPECT_EQ(s.byte(0, 2), 'b');
  EXPECT_EQ(s.byte(0, 3), 0x93);
  EXPECT_EQ(s.byte(0, 4), 0xfa);
  EXPECT_EQ(s.col(), 5);
  EXPECT_EQ(s.line(0), "あb日");
}

TEST(ScreenDoubleByte, OneThatWouldStartInColumnEightyWrapsFirst) {
  Screen s;
  feed(s, std::string(79, 'a') + std::string(kA));
  EXPECT_EQ(s.line(0), std::string(79, 'a'));
  EXPECT_EQ(s.byte(0, 79), ' ');
  EXPECT_EQ(s.line(1), "あ");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 2);
}

TEST(ScreenDoubleByte, OneEndingInColumnEightyWrapsAfterIt) {
  Screen s;
  feed(s, std::string(78, 'a') + std::string(kA));
  EXPECT_EQ(s.line(0), std::string(78, 'a') + "あ");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 0);
}

TEST(ScreenDoubleByte, OverwritingOneHalfBlanksTheOther) {
  Screen s;
  feed(s, std::string(kA) + std::string(kNichi) + "\e[1;1Hx\e[1;4Hy");
  EXPECT_EQ(s.line(0), "x  y");
  EXPECT_EQ(s.byte(0, 1), ' ');
  EXPECT_EQ(s.byte(0, 2), ' ');
}

TEST(ScreenDoubleByte, HalfWidthKanaIsOneCell) {
  Screen s;
  feed(s, "\xb1\xb2");
  EXPECT_EQ(s.line(0), "ｱｲ");
  EXPECT_EQ(s.col(), 2);
}

struct MoveCase {
  const char* out;
  int row, col;
};

TEST(ScreenCursor, MovesAndUp) {
  const MoveCase cases[] = {
      {"\e[5;10H", 4, 9},      {"\e[H", 0, 0},         {"\e[7H", 6, 0},
      {"\e[;5H", 0, 4},        {"\e[0;0H", 0, 0},      {"\e[99;200H", 24, 79},
      {"\e[10;3H\e[4A", 5, 2}, {"\e[10;3H\e[A", 8, 2}, {"\e[10;3H\e[0A", 8, 2},
      {"\e[2;7H\e[4A", 0, 6},  {"\e[3;1Habc\r", 2, 0}, {"ab\ncd", 1, 2},
      {"ab\a", 0, 2},
  };
  for (const auto& c : cases) {
    Screen s;
    feed(s, c.out);
    EXPECT_EQ(s.row(), c.row) << c.out;
    EXPECT_EQ(s.col(), c.col) << c.out;
  }
}

TEST(ScreenCursor, SetCursorIsClamped) {
  Screen s(10);
  s.set_cursor(3, 4);
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 4);
  s.set_cursor(40, 100);
  EXPECT_EQ(s.row(), 9);
  EXPECT_EQ(s.col(), 79);
  s.set_cursor(-1, -1);
  EXPECT_EQ(s.row(), 0);
  EXPECT_EQ(s.col(), 0);
}

TEST(ScreenAttributes, EachCellKeepsTheAttributeInForce) {
  Screen s;
  feed(s, "\e[36mab\e[0mc\e[19md\e[me\e[22m" + std::string(kA));
  const int want[] = {36, 36, 0, 19, 0, 22, 22};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(s.attr(0, c), want[c]) << c;
  EXPECT_EQ(s.attr(0, 7), 0);
}

TEST(ScreenCursorVisibility, HideAndShow) {
  Screen s;
  EXPECT_TRUE(s.cursor_visible());
  feed(s, "\e[>5h");
  EXPECT_FALSE(s.cursor_visible());
  feed(s, "\e[>5l");
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.text(), "");
}

TEST(ScreenBeep, CountsAndTakesNoCell) {
  Screen s;
  feed(s, "\aa\a");
  EXPECT_EQ(s.beeps(), 2);
  EXPECT_EQ(s.line(0), "a");
}

struct StandInCase {
  std::string_view out;
  const char* line;  // the row as shown
  int col;           // the cursor after it
};

// Bytes a terminal must not get as they are take one cell each and show as
// '?'; whatever follows them is text again.
TEST(ScreenStandIns, UnsafeBytesTakeOneCellEach) {
  using namespace std::string_view_literals;
  const StandInCase cases[] = {
      {"a\x01z"sv, "a?z", 3},
      {"\x00z"sv, "?z", 2},
      {"\tz"sv, "?z", 2},
      {"\bz"sv, "?z", 2},
      {"\x7fz"sv, "?z", 2},
      {"\x80\xa0\xfd\xfe\xffz"sv, "?????z", 6},
      {"\e"
       "z"sv,
       "?z", 2},
      {"\e[2J"sv, "?[2J", 4},
      {"\e]0;title\a"sv, "?]0;title", 9},
      {"\e[>1h"sv, "?[>1h", 5},
      {"\e[>5x"sv, "?[>5x", 5},
      {"\e[1;2;3H"sv, "?[1;2;3H", 8},
      {"\e[1;2A"sv, "?[1;2A", 6},
      {"\e[?25l"sv, "?[?25l", 6},
      {"\e[12345678901234567890H"sv, "?[12345678901234567890H", 23},
      {"\e\e[1;3Hz"sv, "? z", 3},
      {"\x82!z"sv, "?!z", 3},
      {"\x82\x1f"sv, "??", 2},
      {"\x82\e[1;5Hz"sv, "?   z", 5},
      {"\x82\x82\xa0"sv, "ｂ?", 3},  // 0x82 is also a valid second byte
      {"\x81\xff\x82\xa0"sv, "??あ", 4},
  };
  for (const auto& c : cases) {
    Screen s;
    s.feed(c.out.data(), c.out.size());
    EXPECT_EQ(s.line(0), c.line) << testing::PrintToString(std::string(c.out));
    EXPECT_EQ(s.col(), c.col) << testing::PrintToString(std::string(c.out));
  }
}

TEST(ScreenStandIns, KeepTheRawByte) {
  Screen s;
  feed(s,
       "\e[36m\x01\e"
       "z");
  EXPECT_EQ(s.byte(0, 0), 0x01);
  EXPECT_EQ(s.byte(0, 1), 0x1b);
  EXPECT_EQ(s.attr(0, 0), 36);
  EXPECT_EQ(s.line(0), "??z");
}

// Any cut of the output between two writes gives the same screen as one write.
TEST(ScreenSplitWrites, EveryCutGivesTheSameScreen) {
  const std::string out = "\e[3;5H\e[22m" + std::string(kA) + "x\e[0m\e[>5h" + std::string(kNichi) +
                          "\n\e[1A\x82!\e[12;34Hq\e[>5l\e]\a";
  Screen whole;
  whole.feed(out.data(), out.size());
  for (std::size_t cut = 1; cut < out.size(); ++cut) {
    Screen s;
    s.feed(out.data(), cut);
    s.feed(out.data() + cut, out.size() - cut);
    EXPECT_EQ(s.text(), whole.text()) << cut;
    EXPECT_EQ(s.row(), whole.row()) << cut;
    EXPECT_EQ(s.col(), whole.col()) << cut;
    EXPECT_EQ(s.cursor_visible(), whole.cursor_visible()) << cut;
    EXPECT_EQ(s.beeps(), whole.beeps()) << cut;
    for (int c = 0; c < Screen::kCols; ++c) ASSERT_EQ(s.attr(2, c), whole.attr(2, c)) << cut;
  }
  EXPECT_EQ(whole.line(2), "?!  あx日");
  EXPECT_EQ(whole.line(11), std::string(33, ' ') + "q?]");
  EXPECT_EQ(whole.attr(2, 4), 22);
}

TEST(ScreenText, JoinsRowsAndDropsTrailingBlankRows) {
  Screen s;
  feed(s, "one  \n\nthree\n\n");
  EXPECT_EQ(s.text(), "one\n\nthree");
  EXPECT_EQ(s.line(-1), "");
  EXPECT_EQ(s.line(25), "");
  EXPECT_EQ(s.byte(25, 0), ' ');
  EXPECT_EQ(s.attr(0, 80), 0);
}

}  // namespace

namespace {

// The lowest row written: where characters went, rows that scrolled away
// counted where they went; moves and blank lines count for nothing.
TEST(ScreenLowest, TheLowestRowACharacterWentTo) {
  const struct {
    int rows;
    std::string_view bytes;
    int lowest;
  } cases[] = {
      {25, "", -1},
      {25, "\e[9;1H\n\n", -1},
      {25, "a\n\n\n", 0},
      {25, "\e[9;1Hx\e[2;1Hy", 8},
      {3, "a\nb\nc\n", 1},          // the newline at the bottom scrolled once
      {3, "a\nb\nc\n\n\n", 0},      // and then to the top
      {25, "\e[5;80H\x82\xa0", 5},  // a wide character that wrapped first
  };
  for (const auto& c : cases) {
    Screen s(c.rows);
    feed(s, c.bytes);
    EXPECT_EQ(s.lowest(), c.lowest) << testing::PrintToString(std::string(c.bytes));
  }
}

// A new size: rows added at the bottom, or taken from the bottom and, as far
// as the cursor needs, from the top; the cursor stays on its row's text.
TEST(ScreenResize, KeepsTheCursorsRowAndWhatIsAboveIt) {
  Screen s(6);
  feed(s, "r0\nr1\nr2\nr3\n\e[33mr4\e[4;3H");  // cursor on r3's row, after it
  s.resize(3);
  EXPECT_EQ(s.rows(), 3);
  EXPECT_EQ(s.text(), "r1\nr2\nr3");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 2);
  EXPECT_EQ(s.lowest(), 2);
  EXPECT_EQ(s.attr_in_force(), 33);
  s.resize(5);
  EXPECT_EQ(s.text(), "r1\nr2\nr3");
  EXPECT_EQ(s.row(), 2);
  feed(s, "\n\nx\n\ny");  // the new rows are there to write, then it scrolls
  EXPECT_EQ(s.text(), "r3\n\nx\n\ny");
  EXPECT_EQ(s.attr(4, 0), 33);
  Screen t(4);
  feed(t, "a\nb");
  t.resize(10);
  EXPECT_EQ(t.text(), "a\nb");
  EXPECT_EQ(t.row(), 1);
  // After scrolling, whatever the rows scrolled by.
  for (int lines = 3; lines < 9; ++lines) {
    Screen u(3);
    // Built by appending single characters (g++ 12 at -O3 warns about
    // string concatenations here).
    std::string out(1, '0');
    for (int i = 1; i < lines; ++i) {
      out += '\n';
      out += static_cast<char>('0' + i);
    }
    feed(u, out);
    const char l = static_cast<char>('0' + lines - 1), m = static_cast<char>('0' + lines - 2);
    u.resize(2);
    EXPECT_EQ(u.text(), (std::string{m, '\n', l})) << lines;
    u.resize(4);
    feed(u, "\nf\ng\nh");
    EXPECT_EQ(u.text(), (std::string{l, '\n', 'f', '\n', 'g', '\n', 'h'})) << lines;
    EXPECT_EQ(u.row(), 3) << lines;
  }
}

}  // namespace
