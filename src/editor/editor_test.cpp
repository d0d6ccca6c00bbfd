// The edit field driven by scripted keys through the screen model.
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/screen.h"
#include "platform/console/script_console.h"
#include "platform/text/test_text.h"

namespace {

using Keys = std::vector<con::Key>;

// Shift-JIS bytes of the characters the cases type.
const std::string kNichi = "\x93\xFA";  // 日 (second byte in 0xE0-0xFF)
// The second byte 0x7B is below 0x80, so unlike the second byte of `kNichi` it can never pass the
// lead-byte test by itself.
const std::string kHon = "\x96\x7B";    // 本
// Code 0x889F is one above the field's limit of 0x889E, so it is the lowest code that needs the
// `kKanji` bit. The filter cases type 0x889E beside it to hold the limit from both sides.
const std::string kA = "\x88\x9F";      // 亜, the first kanji (second byte in 0x80-0x9F)
// The second byte 0x41 is also the letter A. If the field refused the first byte without reading
// the second, that byte would come back as a typed single-byte character.
const std::string kKa = "\x83\x41";     // ア
// 0x824F and 0x8258 are the two ends of the double-byte range the numeric filter takes; the filter
// cases also try 0x824E and 0x8259, just outside it.
const std::string kZero = "\x82\x4F";   // ０
const std::string kNine = "\x82\x58";   // ９
const std::string kPlus = "\x81\x7B";   // ＋
const std::string kMinus = "\x81\x7C";  // －
// Both indicators are four double-byte characters, so 8 bytes and 8 screen cells. `run_case`
// relies on that length when it compares the cells.
const std::string kInsertMode = "\x81\x79\x91\x7D\x93\xFC\x81\x7A";   // 【挿入】
const std::string kReplaceMode = "\x81\x79\x92\x75\x8A\xB7\x81\x7A";  // 【置換】

constexpr signed char kCx = 3;  // every field stands at row 5, column 3
constexpr signed char kCy = 5;

// The left operand is a copy, so the named key lists stay unchanged and a chain such as `right(1)
// + type("X") + enter()` builds up from left to right in the order the field reads it.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A key for each byte: a double-byte character is two keys, and the field takes the second one
// with a read of its own inside the same cycle.
Keys type(std::string_view bytes) {
  return con::keys(bytes);
}
Keys enter() {
  return type("\r");
}
// Two plain keys. The first carries no held flag, so `con::esc_held()` does not end the edit and
// the field goes on to read `c` as the second byte.
Keys esc(char c) {
  return {con::Key{0x1B}, con::Key{static_cast<unsigned char>(c)}};
}
// A single key: with the ESC key held the field returns at once and reads no second byte, so
// nothing may follow it in a script.
Keys cancel() {
  return {con::esc_key()};
}
Keys toggle() {
  return esc('I');
}
Keys del() {
  return esc('D');
}
Keys bs() {
  return type("\b");
}
// `n` may be larger than the moves possible. The surplus keys are still read but leave the cursor
// where it is, with no beep, which is how the cases show where the arrow stops.
Keys right(int n) {
  return Keys(static_cast<std::size_t>(n), con::Key{0x0C});
}
// The field asks `con::left_held()` before it tests for backspace, so these keys move the cursor
// and delete nothing.
Keys left(int n) {
  return Keys(static_cast<std::size_t>(n), con::left_key());
}
Keys home() {
  return esc('H');
}
Keys end() {
  return esc('E');
}

// A scripted console that notes where the field put the cursor each time a
// key is read: the last thing written before a read is "\e[row;colH".
class Field : public con::ScriptConsole {
 public:
  using ScriptConsole::ScriptConsole;
  // Takes the position before the key is handed over, so `row` and `col` tell where the cursor
  // stood while the field waited. When the field reads a second byte it has written nothing since
  // the first, so the same position is found again.
  con::Read read(con::Key& k) override {
    // Cleared at each read, so a key read without a cursor position just before it leaves -1 and
    // fails the comparison in `run_case`, instead of passing on an older value.
    row = col = -1;
    // `sscanf` returns 2 as soon as both numbers are read, even if no "H" follows. `used` then
    // stays 0, and the length test below turns the match down. Output ending in "\e[5;4H" has
    // `used` = 6, reaches the end of `out` and gives row 5, column 4.
    const std::size_t at = out.rfind("\x1b[");
    int r = 0, c = 0, used = 0;
    if (at != std::string::npos &&
        std::sscanf(out.c_str() + at, "\x1b[%d;%dH%n", &r, &c, &used) == 2 &&
        at + static_cast<std::size_t>(used) == out.size()) {
      row = r;
      col = c;
    }
    return ScriptConsole::read(k);
  }
  // 1-based, as in the escape sequence; -1 means that the last output before the read was no
  // cursor position.
  int row = -1, col = -1;
};

// Installs a console for the length of a scope and takes it away again even when the field is left
// by an exception. The console must be declared first, so that it outlives this object. The
// destructor installs null and not the console that was there before, so two of these must not be
// nested.
struct Installed {
  explicit Installed(con::Backend* b) { con::install(b); }
  ~Installed() { con::install(nullptr); }
};

// An aggregate filled with designated initializers: a case names just what differs from the
// defaults, and the names must come in the order of the fields here. A new field therefore needs a
// default and a place that fits the existing lists.
struct Case {
  const char* name;
  std::string text;  // initial text
  // Large enough that the capacity plays no part in cases with a short text; those that test it
  // set their own value.
  int leng = 20;
  // `kDouble`, `kSingle` and `kKanji` together: both widths are taken, there is no numeric filter,
  // and the indicator is shown.
  int fl = 7;
  Keys keys;
  std::string want;  // text on return
  // A byte offset from the start of the text, which is also the distance in columns from `kCx`.
  int cursor = 0;    // the cursor when the last key was read
  // The value of `editor::kAccept`; cases that end otherwise give -1 or -100.
  int result = 1;
  // One for each refused key. A double-byte character counts once, since both its bytes are read
  // before it is refused.
  int beeps = 0;
  // One for each key that deletes or enters something, even if the text ends up the same. Moves,
  // mode changes and refusals redraw nothing.
  int redraws = 0;
  // The indicator is written at the start of a cycle, before the key is read, so a toggle shows
  // only if another key follows it.
  char mode = 'I';  // indicator of the last cycle: I, R, or '-' for none
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed parameter;
// without it the report would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Counts without overlap, as the search goes on behind each match. `needle` must not be empty: the
// search would then find the same place again for ever.
int count(const std::string& hay, std::string_view needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

// The text can be checked cell by cell when every byte shows as itself.
bool shows_plainly(const std::string& t) {
  // A "?" after the conversion to UTF-8 is taken as a sign that a byte does not show as itself.
  // False does no harm: it only means that the cells are not compared, unless the text is plain
  // ASCII.
  return std::none_of(t.begin(), t.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
         con::to_utf8(t).find('?') == std::string::npos;
}

// What the console gets for a text: each byte below 0x20 and 0x7F as "?".
std::string shown_as_text(const std::string& t) {
  // Replaces byte for byte, so the length stays the same and byte i of the result still belongs to
  // cell i of the field.
  std::string out = t;
  for (char& ch : out) {
    // Where plain char is signed, the bytes from 0x80 up are negative and would count as below
    // 0x20; the cast keeps double-byte characters out of the replacement.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) ch = '?';
  }
  return out;
}

// Runs the field once on a guarded buffer and then compares the three things it leaves behind: the
// buffer, the raw output and the modelled screen. The checks are all EXPECTs, so one run reports
// every mismatch of a case and not just the first.
void run_case(const Case& c) {
  // The buffer: the text and its NUL, filler up to leng + 2 bytes or the
  // text's end, and guard bytes; nothing behind both str[leng + 1] and the
  // text's NUL may change.
  const std::size_t keep = std::max<std::size_t>(c.leng + 2, c.text.size() + 1);
  // 16 guard bytes lie behind the part that may change. For "abcdefghij" with leng 6, `keep` is
  // the larger of 8 and 11, so bytes 0 to 10 are the field's and bytes 11 to 26 must stay as they
  // were.
  const std::size_t size = keep + 16;
  // The filler is a visible letter and not NUL, so a text the field left without its terminator
  // would run on into the filler and differ from `want`.
  std::vector<char> buf(size, 'Z');
  std::copy(c.text.begin(), c.text.end(), buf.begin());
  buf[c.text.size()] = '\0';
  // Copied after the text is in place and before the field runs, as the reference for the guard
  // bytes.
  const std::vector<char> before = buf;

  // Declared outside the block below, because its output and screen are examined after the console
  // has been taken away.
  Field f(c.keys);
  signed char r;
  {
    // The console is installed for the call alone; the end of the block removes it before the
    // checks begin.
    Installed in(&f);
    r = editor::input(kCx, kCy, buf.data(), static_cast<unsigned char>(c.leng),
                      static_cast<unsigned char>(c.fl));
  }

  // Stops at the first NUL, so this compares the text as the field's caller would see it, whatever
  // bytes are left behind the terminator.
  const std::string got(buf.data());
  EXPECT_EQ(got, c.want);
  EXPECT_EQ(r, c.result);
  // Catches a field that returned too early, or that took one byte where the case expects it to
  // take two. Reading too many keys would show as well, since a script that runs out ends in
  // `platform::Abort`.
  EXPECT_EQ(f.next, c.keys.size()) << "keys left unread";
  EXPECT_EQ(f.row, kCy);
  // The field places the cursor at column `cx + mx`, so taking off `kCx` gives `mx`: column 5 on
  // screen is cursor 2.
  EXPECT_EQ(f.col - kCx, c.cursor);
  EXPECT_EQ(f.screen.beeps(), c.beeps);
  // Attribute 36 is set nowhere in the field but in its redraw, so counting that sequence counts
  // redraws.
  EXPECT_EQ(count(f.out, "\x1b[36m"), c.redraws);
  EXPECT_TRUE(std::equal(buf.begin() + keep, buf.end(), before.begin() + keep))
      << "bytes after str[leng + 1] and the text changed";

  const std::string field = "\x1b[" + std::to_string(kCy) + ";" + std::to_string(kCx) + "H";
  // After a cancel the cursor is switched on right behind the last cursor position, whose final
  // byte is the "H"; the text is not written again. An accept writes it once more from the start
  // of the field, in attribute 0.
  if (c.result == editor::kCancel) {
    EXPECT_TRUE(f.out.ends_with("H\x1b[>5h"));
  } else {
    EXPECT_TRUE(f.out.ends_with("\x1b[>5h\x1b[0m" + field + shown_as_text(c.want)));
  }

  // The field's row: the final text, in attribute 0 after an accept; after a
  // redraw the two cells behind it are blanks in attribute 36.
  const int r0 = kCy - 1, c0 = kCx - 1;
  // A byte takes one cell, so the length in bytes is also the width on screen.
  const int n = static_cast<int>(c.want.size());
  // Control bytes show as "?" cells, on the screen as in the output.
  const std::string cells = shown_as_text(c.want);
  // Lets texts with control bytes be compared too: `shows_plainly` turns them down, but their
  // cells are known to be "?".
  const bool ascii = std::all_of(c.want.begin(), c.want.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  if (shows_plainly(c.want) || ascii) {
    // A cancel leaves the cells as they were last drawn: attribute 36 if there was a redraw, or 22
    // from the first display if there was none.
    const int shown = c.result == editor::kCancel ? (c.redraws > 0 ? 36 : 22) : 0;
    // The comparison ends at the right edge of the screen, since the field starts at column 3 and
    // a long text can reach past the last column.
    for (int i = 0; i < n && c0 + i < con::Screen::kCols; ++i) {
      EXPECT_EQ(f.screen.byte(r0, c0 + i), static_cast<unsigned char>(cells[i])) << "cell " << i;
      EXPECT_EQ(f.screen.attr(r0, c0 + i), shown) << "cell " << i;
    }
    // Both blanks must fit on the row to be compared. They keep attribute 36 even after an accept,
    // because the last display writes the text alone and does not touch the cells behind it.
    if (c.redraws > 0 && c0 + n + 1 < con::Screen::kCols) {
      for (int i = n; i < n + 2; ++i) {
        EXPECT_EQ(f.screen.byte(r0, c0 + i), ' ') << "cell " << i;
        EXPECT_EQ(f.screen.attr(r0, c0 + i), 36) << "cell " << i;
      }
    }
  }

  // The indicator at row 1, column 41.
  if (c.mode == '-') {
    // Two checks: the cells are blank at the end, and neither indicator's attribute was set at any
    // time in the run. The second would catch an indicator that was shown and then wiped.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.screen.byte(0, 40 + i), ' ');
    EXPECT_EQ(count(f.out, "\x1b[20m"), 0);
    EXPECT_EQ(count(f.out, "\x1b[19m"), 0);
  } else {
    // Cells 40 to 47 are columns 41 to 48 counted from 1. The attribute is compared as well as the
    // bytes: 20 for insert mode and 19 for replace mode.
    const std::string& want = c.mode == 'I' ? kInsertMode : kReplaceMode;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(f.screen.byte(0, 40 + i), static_cast<unsigned char>(want[i]));
      EXPECT_EQ(f.screen.attr(0, 40 + i), c.mode == 'I' ? 20 : 19);
    }
  }
}

// GoogleTest makes the name part of the test's name, so case names must be unique within their
// table and hold only letters, digits and underscores.
std::string name_of(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The suites differ in name alone: each runs `run_case` on its own table, so that a failure or a
// test filter names the group of rules concerned.
class CursorKeys : public testing::TestWithParam<Case> {};
class Deletion : public testing::TestWithParam<Case> {};
class LongText : public testing::TestWithParam<Case> {};
class Entry : public testing::TestWithParam<Case> {};
class Filters : public testing::TestWithParam<Case> {};
class Capacity : public testing::TestWithParam<Case> {};
class WholeCharacters : public testing::TestWithParam<Case> {};
class ControlKeys : public testing::TestWithParam<Case> {};
class HomeEnd : public testing::TestWithParam<Case> {};

TEST_P(CursorKeys, Run) {
  run_case(GetParam());
}
TEST_P(Deletion, Run) {
  run_case(GetParam());
}
TEST_P(LongText, Run) {
  run_case(GetParam());
}
TEST_P(Entry, Run) {
  run_case(GetParam());
}
TEST_P(Filters, Run) {
  run_case(GetParam());
}
TEST_P(Capacity, Run) {
  run_case(GetParam());
}
TEST_P(WholeCharacters, Run) {
  run_case(GetParam());
}
TEST_P(ControlKeys, Run) {
  run_case(GetParam());
}
TEST_P(HomeEnd, Run) {
  run_case(GetParam());
}

// Some traces. With "abc" and a double-byte character in leng 5, the right arrow stops at 3: the
// character would need mx < leng - 2, and 3 < 3 fails. With leng 1 the test mx >= leng - 1 holds
// at 0 already, so the cursor never moves. In the held-ESC case the field reads one more key and
// drops it, so the "D" deletes nothing and the cursor just goes from 2 to 1.
const Case kCursorKeys[] = {
    Case{.name = "enter_accepts_untouched", .text = "abc", .keys = enter(), .want = "abc"},
    Case{.name = "esc_underscore_accepts", .text = "abc", .keys = esc('_'), .want = "abc"},
    Case{.name = "esc_caret_accepts_up",
         .text = "abc",
         .keys = right(1) + esc('^'),
         .want = "abc",
         .cursor = 1,
         .result = -1},
    Case{.name = "esc_key_cancels_keeping_typed_text",
         .text = "abc",
         .keys = type("X") + cancel(),
         .want = "Xabc",
         .cursor = 1,
         .result = -100,
         .redraws = 1},
    Case{.name = "esc_key_cancels_untouched",
         .text = "abc",
         .keys = cancel(),
         .want = "abc",
         .result = -100},
    Case{.name = "control_bytes_untouched",
         .text = "\x01\x7F\x1b",
         .keys = enter(),
         .want = "\x01\x7F\x1b"},
    Case{.name = "right_moves_a_byte",
         .text = "abc",
         .keys = right(2) + enter(),
         .want = "abc",
         .cursor = 2},
    Case{.name = "right_stops_at_text_end",
         .text = "ab",
         .keys = right(3) + enter(),
         .want = "ab",
         .cursor = 2},
    Case{.name = "right_steps_over_double_byte",
         .text = kNichi + "a",
         .keys = right(1) + enter(),
         .want = kNichi + "a",
         .cursor = 2},
    Case{.name = "right_refuses_character_ending_on_last_byte",
         .text = "abc" + kNichi,
         .leng = 5,
         .keys = right(4) + enter(),
         .want = "abc" + kNichi,
         .cursor = 3},
    Case{.name = "right_stops_at_leng_minus_1",
         .text = "abcdef",
         .leng = 4,
         .keys = right(5) + enter(),
         .want = "abcdef",
         .cursor = 3},
    Case{.name = "right_never_moves_with_leng_1",
         .text = "abc",
         .leng = 1,
         .keys = right(2) + enter(),
         .want = "abc"},
    Case{.name = "esc_angles_move",
         .text = "abc",
         .keys = esc('>') + esc('>') + esc('<') + enter(),
         .want = "abc",
         .cursor = 1},
    Case{.name = "left_at_start_stays", .text = "abc", .keys = left(1) + enter(), .want = "abc"},
    Case{.name = "left_key_moves_without_deleting",
         .text = "abc",
         .keys = right(2) + left(1) + enter(),
         .want = "abc",
         .cursor = 1},
    Case{.name = "left_held_esc_drops_the_next_byte",
         .text = "abc",
         .keys = right(2) + Keys{con::Key{0x1B, false, true}} + type("D") + enter(),
         .want = "abc",
         .cursor = 1},
    // Move left walks the text: it never stops between two bytes.
    Case{.name = "left_steps_back_over_a",
         .text = kNichi + "a",
         .keys = right(2) + left(1) + enter(),
         .want = kNichi + "a",
         .cursor = 2},
    Case{.name = "left_steps_back_over_nichi",
         .text = kNichi + "a",
         .keys = right(2) + left(2) + enter(),
         .want = kNichi + "a"},
    Case{.name = "left_after_second_byte_in_lead_range",
         .text = kA + "a",
         .keys = right(2) + left(1) + enter(),
         .want = kA + "a",
         .cursor = 2},
    Case{.name = "esc_left_walks_double_bytes",
         .text = "a" + kNichi + kNichi,
         .keys = right(3) + esc('<') + esc('<') + enter(),
         .want = "a" + kNichi + kNichi,
         .cursor = 1},
    Case{.name = "left_from_after_lone_first_byte",
         .text = "ab\x93",
         .keys = right(3) + left(1) + enter(),
         .want = "ab\x93",
         .cursor = 2},
    Case{.name = "toggle_shows_replace",
         .text = "abc",
         .keys = toggle() + enter(),
         .want = "abc",
         .mode = 'R'},
    Case{.name = "toggle_twice_shows_insert",
         .text = "abc",
         .keys = toggle() + toggle() + enter(),
         .want = "abc"},
    Case{.name = "no_indicator_with_0x80",
         .text = "abc",
         .fl = 0x87,
         .keys = right(1) + toggle() + type("X") + enter(),
         .want = "aXc",
         .cursor = 2,
         .redraws = 1,
         .mode = '-'}};
// The tests come out as, for instance, `Editor/CursorKeys.Run/left_at_start_stays`, with the last
// part supplied by `name_of`.
INSTANTIATE_TEST_SUITE_P(Editor, CursorKeys, testing::ValuesIn(kCursorKeys), name_of);

// Backspace looks for the character that holds the byte before the cursor. In "a", a double-byte
// character and "b" with the cursor at 3, that byte is 2, its character starts at 1 and is 2 bytes
// wide, so both go and the cursor lands on 1. A first byte standing last has the NUL behind it and
// counts as 1 byte, so removing it never takes the terminator along.
const Case kDeletion[] = {Case{.name = "backspace_deletes_before",
                               .text = "abc",
                               .keys = right(2) + bs() + enter(),
                               .want = "ac",
                               .cursor = 1,
                               .redraws = 1},
                          Case{.name = "backspace_at_start_refused",
                               .text = "abc",
                               .keys = bs() + enter(),
                               .want = "abc",
                               .beeps = 1},
                          Case{.name = "nul_key_refused",
                               .text = "abc",
                               .keys = right(1) + Keys{con::Key{0}} + enter(),
                               .want = "abc",
                               .cursor = 1,
                               .beeps = 1},
                          Case{.name = "nul_key_refused_at_the_end",
                               .text = "ab",
                               .keys = right(2) + Keys{con::Key{0}} + type("c") + enter(),
                               .want = "abc",
                               .cursor = 3,
                               .beeps = 1,
                               .redraws = 1},
                          Case{.name = "backspace_after_double_byte",
                               .text = "a" + kNichi + "b",
                               .keys = right(2) + bs() + enter(),
                               .want = "ab",
                               .cursor = 1,
                               .redraws = 1},
                          Case{.name = "backspace_to_empty",
                               .text = kNichi,
                               .keys = right(1) + bs() + bs() + enter(),
                               .want = "",
                               .beeps = 1,
                               .redraws = 1},
                          Case{.name = "delete_at_cursor",
                               .text = "abc",
                               .keys = right(1) + del() + enter(),
                               .want = "ac",
                               .cursor = 1,
                               .redraws = 1},
                          Case{.name = "delete_double_byte_at_cursor",
                               .text = kNichi + "a",
                               .keys = del() + enter(),
                               .want = "a",
                               .redraws = 1},
                          Case{.name = "delete_at_end_refused",
                               .text = "ab",
                               .keys = right(2) + del() + enter(),
                               .want = "ab",
                               .cursor = 2,
                               .beeps = 1},
                          Case{.name = "backspace_removes_lone_first_byte_at_end",
                               .text = "ab\x93",
                               .keys = right(3) + bs() + enter(),
                               .want = "ab",
                               .cursor = 2,
                               .redraws = 1},
                          Case{.name = "delete_removes_lone_first_byte_at_end",
                               .text = "ab\x93",
                               .keys = right(2) + del() + enter(),
                               .want = "ab",
                               .cursor = 2,
                               .redraws = 1}};
// Refusals leave the cursor alone as well as the text: after the NUL key at the end of "ab", the
// "c" typed next is still appended at 2.
INSTANTIATE_TEST_SUITE_P(Editor, Deletion, testing::ValuesIn(kDeletion), name_of);

// Texts longer than leng: shown whole, moved in and deleted from; the first
// typed character cuts them to leng bytes, a deletion to at most leng + 1.
const Case kLongText[] = {Case{.name = "accepted_whole",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = enter(),
                               .want = "abcdefghij"},
                          Case{.name = "right_stops_inside",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = right(9) + enter(),
                               .want = "abcdefghij",
                               .cursor = 5},
                          Case{.name = "typing_cuts_to_leng",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = type("X") + enter(),
                               .want = "Xabcde",
                               .cursor = 1,
                               .redraws = 1},
                          Case{.name = "delete_one_over_keeps_all",
                               .text = "abcdefgh",
                               .leng = 6,
                               .keys = del() + enter(),
                               .want = "bcdefgh",
                               .redraws = 1},
                          Case{.name = "delete_keeps_the_whole_rest",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = del() + enter(),
                               .want = "bcdefghij",
                               .redraws = 1},
                          Case{.name = "backspace_keeps_the_whole_rest",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = right(1) + bs() + enter(),
                               .want = "bcdefghij",
                               .redraws = 1},
                          Case{.name = "delete_keeps_a_double_byte_character_behind_leng",
                               .text = "abcdefg" + kNichi + "h",
                               .leng = 6,
                               .keys = del() + enter(),
                               .want = "bcdefg" + kNichi + "h",
                               .redraws = 1},
                          Case{.name = "deletions_then_typing_cut_to_leng",
                               .text = "abcdefghij",
                               .leng = 6,
                               .keys = del() + del() + type("X") + enter(),
                               .want = "Xcdefg",
                               .cursor = 1,
                               .redraws = 3},
                          Case{.name = "typing_cut_keeps_whole_characters",
                               .text = "abcd" + kNichi + "fg",
                               .leng = 6,
                               .keys = type("X") + enter(),
                               .want = "Xabcd",
                               .cursor = 1,
                               .redraws = 1}};
// In the last case the insert first gives "Xabcd" with the double-byte character at bytes 5 and 6.
// A cut at 6 would keep its first byte alone, so that byte is dropped too and 5 bytes remain.
// After two deletions "cdefghij" is left, and typing "X" shifts it right and cuts it to the six
// bytes "Xcdefg".
INSTANTIATE_TEST_SUITE_P(Editor, LongText, testing::ValuesIn(kLongText), name_of);

// In replace mode a single byte typed on a double-byte character first removes one of its two
// bytes and then overwrites the other, so the text gets one byte shorter. A double-byte character
// typed on the last byte of "ab" needs a byte more than is there, so the terminator is set behind
// it first. 0xB1 lies between the two lead-byte ranges and is thus entered as a single byte.
const Case kEntry[] = {Case{.name = "insert_single",
                            .text = "abcd",
                            .keys = right(1) + type("X") + enter(),
                            .want = "aXbcd",
                            .cursor = 2,
                            .redraws = 1},
                       Case{.name = "type_into_empty",
                            .text = "",
                            .keys = type("ab") + enter(),
                            .want = "ab",
                            .cursor = 2,
                            .redraws = 2},
                       Case{.name = "replace_single",
                            .text = "abcd",
                            .keys = toggle() + right(1) + type("X") + enter(),
                            .want = "aXcd",
                            .cursor = 2,
                            .redraws = 1,
                            .mode = 'R'},
                       Case{.name = "replace_single_over_double_byte",
                            .text = "a" + kNichi + "b",
                            .keys = toggle() + right(1) + type("X") + enter(),
                            .want = "aXb",
                            .cursor = 2,
                            .redraws = 1,
                            .mode = 'R'},
                       Case{.name = "replace_single_at_end_appends",
                            .text = "ab",
                            .keys = toggle() + right(2) + type("c") + enter(),
                            .want = "abc",
                            .cursor = 3,
                            .redraws = 1,
                            .mode = 'R'},
                       Case{.name = "half_width_katakana_is_single",
                            .text = "",
                            .keys = type("\xB1") + enter(),
                            .want = "\xB1",
                            .cursor = 1,
                            .redraws = 1},
                       Case{.name = "insert_double",
                            .text = "ab",
                            .keys = right(1) + type(kNichi) + enter(),
                            .want = "a" + kNichi + "b",
                            .cursor = 3,
                            .redraws = 1},
                       Case{.name = "replace_double_over_double",
                            .text = kNichi + "a",
                            .keys = toggle() + type(kHon) + enter(),
                            .want = kHon + "a",
                            .cursor = 2,
                            .redraws = 1,
                            .mode = 'R'},
                       Case{.name = "replace_double_on_last_byte_extends",
                            .text = "ab",
                            .keys = toggle() + right(1) + type(kNichi) + enter(),
                            .want = "a" + kNichi,
                            .cursor = 3,
                            .redraws = 1,
                            .mode = 'R'},
                       // A text that came in torn: its lone first byte pairs with
                       // the bytes typed behind it.
                       Case{.name = "typing_behind_lone_first_byte_pairs_with_it",
                            .text = "ab\x93",
                            .leng = 6,
                            .keys = right(3) + type(kA + "X") + enter(),
                            .want = "ab\x93" + kA + "X",
                            .cursor = 5,
                            .redraws = 2},
                       Case{.name = "cancel_after_typing",
                            .text = "",
                            .keys = type(kNichi) + cancel(),
                            .want = kNichi,
                            .cursor = 2,
                            .result = -100,
                            .redraws = 1}};
// In the torn text the walk pairs 0x93 with the typed 0x88, and 0x9F with the "X" behind it. The
// bytes are kept as typed; only their grouping changes. The cursor stays at 5 after the "X"
// because leng - 1 is 5.
INSTANTIATE_TEST_SUITE_P(Editor, Entry, testing::ValuesIn(kEntry), name_of);

// The filters are applied in turn: width bit and control byte, then the kanji limit, then the
// numeric set. With fl 0x0F the character 0x889F passes the kanji test and is refused by the
// numeric one. With fl 0x08 neither width bit is set, so even digits are refused. A refused
// double-byte character beeps once, having used up both keys.
const Case kFilters[] = {
    Case{.name = "kanji_with_0x04",
         .text = "",
         .keys = type(kA) + enter(),
         .want = kA,
         .cursor = 2,
         .redraws = 1},
    Case{.name = "kanji_refused_without_0x04",
         .text = "",
         .fl = 3,
         .keys = type(kA) + enter(),
         .want = "",
         .beeps = 1},
    Case{.name = "kana_and_digit_without_0x04",
         .text = "",
         .fl = 3,
         .keys = type(kKa + kZero + "\x88\x9E") + enter(),
         .want = kKa + kZero + "\x88\x9E",
         .cursor = 6,
         .redraws = 3},
    Case{.name = "single_refused_without_0x02",
         .text = "",
         .fl = 5,
         .keys = type("a") + type(kNichi) + esc('Z') + enter(),
         .want = kNichi,
         .cursor = 2,
         .beeps = 2,
         .redraws = 1},
    Case{.name = "double_refused_without_0x01_second_byte_read",
         .text = "",
         .fl = 6,
         .keys = type(kKa) + enter(),
         .want = "",
         .beeps = 1},
    Case{.name = "numeric_takes_both_widths",
         .text = "",
         .fl = 0x0B,
         .keys = type("09+-" + kZero + kNine + kPlus + kMinus) + enter(),
         .want = "09+-" + kZero + kNine + kPlus + kMinus,
         .cursor = 12,
         .redraws = 8},
    Case{.name = "numeric_refuses_the_rest",
         .text = "",
         .fl = 0x0B,
         .keys = type("a/:\xB1" + kKa + "\x82\x4E\x82\x59") + esc('Z') + enter(),
         .want = "",
         .beeps = 8},
    Case{.name = "numeric_with_kanji_bit",
         .text = "",
         .fl = 0x0F,
         .keys = type("1" + kZero + kA) + enter(),
         .want = "1" + kZero,
         .cursor = 3,
         .beeps = 1,
         .redraws = 2},
    Case{.name = "numeric_alone_refuses_all",
         .text = "",
         .fl = 0x08,
         .keys = type("1" + kZero) + enter(),
         .want = "",
         .beeps = 2},
    Case{.name = "first_byte_with_nul_refused",
         .text = "ab",
         .keys = Keys{con::Key{0x93}, con::Key{0x00}} + enter(),
         .want = "ab",
         .beeps = 1}};
// The 8 beeps of `numeric_refuses_the_rest` are four single bytes, three double-byte characters
// and one ESC pair. The single characters "/" and ":" are the direct neighbours of "0" and "9".
INSTANTIATE_TEST_SUITE_P(Editor, Filters, testing::ValuesIn(kFilters), name_of);

// A double-byte character is inserted only while mx < leng - 4. With leng 8, at 3 it is inserted
// and pushes "g" out at the cut, but at 4 it overwrites "ef". Afterwards an odd cursor may advance
// if it is below leng - 1, an even one only if below leng - 2: with leng 75, 73 goes to 75, while
// with leng 80, 78 stays.
const Case kCapacity[] = {
    Case{.name = "double_on_last_byte_refused_after_second_byte",
         .text = "abc",
         .leng = 4,
         .keys = right(3) + Keys{con::Key{0x93}, con::Key{0x0D}} + type("X") + enter(),
         .want = "abcX",
         .cursor = 3,
         .beeps = 1,
         .redraws = 1},
    Case{.name = "insert_double_near_end_overwrites",
         .text = "abcdefg",
         .leng = 8,
         .keys = right(4) + type(kNichi) + enter(),
         .want = "abcd" + kNichi + "g",
         .cursor = 6,
         .redraws = 1},
    Case{.name = "insert_double_before_leng_minus_4_inserts",
         .text = "abcdefg",
         .leng = 8,
         .keys = right(3) + type(kNichi) + enter(),
         .want = "abc" + kNichi + "def",
         .cursor = 5,
         .redraws = 1},
    Case{.name = "leng_75_double_at_odd_73",
         .text = std::string(73, 'a'),
         .leng = 75,
         .keys = right(73) + type(kNichi) + enter(),
         .want = std::string(73, 'a') + kNichi,
         .cursor = 75,
         .redraws = 1},
    Case{.name = "leng_75_double_at_even_72",
         .text = std::string(72, 'a'),
         .leng = 75,
         .keys = right(72) + type(kNichi) + enter(),
         .want = std::string(72, 'a') + kNichi,
         .cursor = 74,
         .redraws = 1},
    Case{.name = "leng_80_double_at_78_cursor_stays",
         .text = std::string(78, 'a'),
         .leng = 80,
         .keys = right(78) + type(kNichi) + enter(),
         .want = std::string(78, 'a') + kNichi,
         .cursor = 78,
         .redraws = 1},
    Case{.name = "odd_leng_single_at_leng_changes_nothing",
         .text = "abc",
         .leng = 5,
         .keys = right(3) + type(kNichi + "X") + enter(),
         .want = "abc" + kNichi,
         .cursor = 5,
         .redraws = 2},
    Case{.name = "single_insert_within_last_two_overwrites",
         .text = "abcde",
         .leng = 5,
         .keys = right(3) + type("X") + enter(),
         .want = "abcXe",
         .cursor = 4,
         .redraws = 1},
    Case{.name = "single_on_last_byte_cursor_stays",
         .text = "abcde",
         .leng = 5,
         .keys = right(4) + type("X") + enter(),
         .want = "abcdX",
         .cursor = 4,
         .redraws = 1},
    Case{.name = "single_insert_cuts_at_leng",
         .text = "abcde",
         .leng = 5,
         .keys = right(2) + type("X") + enter(),
         .want = "abXcd",
         .cursor = 3,
         .redraws = 1},
    Case{.name = "typing_past_capacity_overwrites_last",
         .text = "",
         .leng = 3,
         .keys = type("abcd") + enter(),
         .want = "abd",
         .cursor = 2,
         .redraws = 4},
    Case{.name = "leng_0_empties_on_typing",
         .text = "abc",
         .leng = 0,
         .keys = type("X") + enter(),
         .want = "",
         .redraws = 1},
    Case{.name = "leng_1_refuses_double",
         .text = "",
         .leng = 1,
         .keys = type(kNichi) + enter(),
         .want = "",
         .beeps = 1},
    Case{.name = "leng_2_takes_one_double",
         .text = "",
         .leng = 2,
         .keys = type(kNichi + kHon) + enter(),
         .want = kHon,
         .redraws = 2}};
// With leng 5 and the cursor at 5, typing "X" puts it at byte 5 and a NUL at byte 6 before the cut
// at 5 removes it again. That passing write to str[leng + 1] is why the buffer needs leng + 2
// bytes. With leng 0 the cut at 0 empties the text. In the first case 0x0D is read as a second
// byte, so it does not accept the text.
INSTANTIATE_TEST_SUITE_P(Editor, Capacity, testing::ValuesIn(kCapacity), name_of);

// A double-byte character written over the text takes the place of whole
// characters, and a cut at leng never leaves a lone first byte.
const Case kWholeCharacters[] = {Case{.name = "replace_over_single_then_double",
                                      .text = "a" + kNichi,
                                      .keys = toggle() + type(kHon) + enter(),
                                      .want = kHon,
                                      .cursor = 2,
                                      .redraws = 1,
                                      .mode = 'R'},
                                 Case{.name = "replace_over_two_singles",
                                      .text = "abcd",
                                      .keys = toggle() + right(1) + type(kNichi) + enter(),
                                      .want = "a" + kNichi + "d",
                                      .cursor = 3,
                                      .redraws = 1,
                                      .mode = 'R'},
                                 Case{.name = "replace_over_single_then_lone_first_byte",
                                      .text = "ab\x93",
                                      .keys = toggle() + right(1) + type(kHon) + enter(),
                                      .want = "a" + kHon,
                                      .cursor = 3,
                                      .redraws = 1,
                                      .mode = 'R'},
                                 Case{.name = "insert_near_end_over_single_then_double",
                                      .text = "abc" + kNichi,
                                      .leng = 6,
                                      .keys = right(2) + type(kHon) + enter(),
                                      .want = "ab" + kHon,
                                      .cursor = 4,
                                      .redraws = 1},
                                 Case{.name = "replace_over_single_then_double_at_leng",
                                      .text = "abcd" + kNichi,
                                      .leng = 6,
                                      .keys = toggle() + right(3) + type(kHon) + enter(),
                                      .want = "abc" + kHon,
                                      .cursor = 5,
                                      .redraws = 1,
                                      .mode = 'R'},
                                 Case{.name = "inserted_double_cut_drops_split_character",
                                      .text = "abcdefg" + kNichi,
                                      .leng = 10,
                                      .keys = type(kHon) + enter(),
                                      .want = kHon + "abcdefg",
                                      .cursor = 2,
                                      .redraws = 1},
                                 Case{.name = "inserted_single_cut_drops_split_character",
                                      .text = "abcdefgh" + kNichi,
                                      .leng = 10,
                                      .keys = type("X") + enter(),
                                      .want = "Xabcdefgh",
                                      .cursor = 1,
                                      .redraws = 1},
                                 Case{.name = "character_ending_at_leng_stays",
                                      .text = "abcdefg" + kNichi,
                                      .leng = 10,
                                      .keys = type("X") + enter(),
                                      .want = "Xabcdefg" + kNichi,
                                      .cursor = 1,
                                      .redraws = 1}};
// When the new character's second byte would land on the first byte of another character, that
// character's second byte is removed before the write. So "a" and a double-byte character, 3
// bytes, become the 2 bytes of the typed one. In the cut cases with leng 10, a character at bytes
// 9 and 10 is dropped whole, while one at bytes 8 and 9 ends exactly at the capacity and stays.
INSTANTIATE_TEST_SUITE_P(Editor, WholeCharacters, testing::ValuesIn(kWholeCharacters), name_of);

// A key never puts a byte below 0x20 or 0x7F into the text: Tab and the
// Ctrl letters a Linux user types (Ctrl-A, -D, -U, -W), ESC with a byte no
// key sends, and a double-byte character with such a second byte are
// refused with the alert, in insert and replace mode, at any place.
const Case kControlKeys[] = {
    Case{.name = "tab_refused",
         .text = "abc",
         .keys = right(1) + type("\t") + enter(),
         .want = "abc",
         .cursor = 1,
         .beeps = 1},
    Case{.name = "linux_line_keys_refused",
         .text = "abc",
         .keys = right(3) + type("\x01\x04\x15\x17") + enter(),
         .want = "abc",
         .cursor = 3,
         .beeps = 4},
    Case{.name = "every_other_control_byte_refused",
         .text = "",
         .keys = type("\x02\x03\x05\x06\x07\x0A\x0B\x0E\x0F\x10\x11\x12\x13\x14\x16") +
                 type("\x18\x19\x1A\x1C\x1D\x1E\x1F\x7F") + enter(),
         .want = "",
         .beeps = 23},
    Case{.name = "refused_in_replace_mode",
         .text = "abc",
         .keys = toggle() + right(1) + type("\x15") + enter(),
         .want = "abc",
         .cursor = 1,
         .beeps = 1,
         .mode = 'R'},
    Case{.name = "refused_in_the_name_field_options",
         .text = "sub",
         .leng = 80,
         .keys = right(3) + type("\x17") + enter(),
         .want = "sub",
         .cursor = 3,
         .beeps = 1},
    Case{.name = "esc_with_an_unknown_byte_refused",
         .text = "",
         .keys = esc('Z') + enter(),
         .want = "",
         .beeps = 1},
    Case{.name = "control_second_byte_refused",
         .text = "ab",
         .keys =
             Keys{con::Key{0x93}, con::Key{0x09}} + Keys{con::Key{0x93}, con::Key{0x7F}} + enter(),
         .want = "ab",
         .beeps = 2},
    Case{.name = "typing_goes_on_after_a_refusal",
         .text = "",
         .keys = type("a\tb") + enter(),
         .want = "ab",
         .cursor = 2,
         .beeps = 1,
         .redraws = 2},
    Case{.name = "control_bytes_of_the_text_stay",
         .text = "a\tb",
         .keys = right(3) +
                 type("\x15"
                      "c") +
                 enter(),
         .want = "a\tbc",
         .cursor = 4,
         .beeps = 1,
         .redraws = 1}};
// ESC with an unknown second byte beeps once: the second byte is dropped and the ESC itself is
// refused as a control byte. The 23 refused bytes leave out those tested in other cases and those
// that are keys of the field: 0x08, 0x0C, 0x0D and 0x1B. The string "\x15" "c" is split because a
// hex escape takes every hex digit that follows and would swallow the "c".
INSTANTIATE_TEST_SUITE_P(Editor, ControlKeys, testing::ValuesIn(kControlKeys), name_of);

// Home and End move the cursor, by whole characters, to the text's start
// and to as far as the right arrow goes: the text's end, or where the
// capacity stops the arrow. They change neither the text nor the mode.
const Case kHomeEnd[] = {
    Case{.name = "home_from_the_end",
         .text = "abc",
         .keys = end() + home() + enter(),
         .want = "abc"},
    Case{.name = "end_from_the_start",
         .text = "abc",
         .keys = end() + enter(),
         .want = "abc",
         .cursor = 3},
    Case{.name = "end_over_double_bytes",
         .text = "a" + kNichi + kHon,
         .keys = end() + enter(),
         .want = "a" + kNichi + kHon,
         .cursor = 5},
    Case{.name = "home_then_typing_inserts_at_the_start",
         .text = kNichi + "bc",
         .keys = right(3) + home() + type("X") + enter(),
         .want = "X" + kNichi + "bc",
         .cursor = 1,
         .redraws = 1},
    Case{.name = "end_then_typing_appends",
         .text = "ab",
         .keys = end() + type("c") + enter(),
         .want = "abc",
         .cursor = 3,
         .redraws = 1},
    Case{.name = "end_of_an_empty_text", .text = "", .keys = end() + home() + enter(), .want = ""},
    Case{.name = "end_stops_at_leng_minus_1",
         .text = "abcdef",
         .leng = 4,
         .keys = end() + enter(),
         .want = "abcdef",
         .cursor = 3},
    Case{.name = "end_stops_before_a_character_ending_on_the_last_byte",
         .text = "abc" + kNichi,
         .leng = 5,
         .keys = end() + enter(),
         .want = "abc" + kNichi,
         .cursor = 3},
    Case{.name = "end_after_a_lone_first_byte",
         .text = "ab\x93",
         .keys = end() + enter(),
         .want = "ab\x93",
         .cursor = 3},
    Case{.name = "home_and_end_keep_replace_mode",
         .text = "abc",
         .keys = toggle() + end() + home() + type("X") + enter(),
         .want = "Xbc",
         .cursor = 1,
         .redraws = 1,
         .mode = 'R'},
    Case{.name = "end_then_left_steps_back_one_character",
         .text = "a" + kNichi,
         .keys = end() + left(1) + enter(),
         .want = "a" + kNichi,
         .cursor = 1}};
// End repeats the right arrow's step until the cursor no longer moves: over "a" and two
// double-byte characters it goes 0, 1, 3, 5. It therefore shares the arrow's limits, and on an
// empty text it stops at 0 without a beep. Typing after Home in replace mode overwrites the "a",
// which shows that the mode was kept.
INSTANTIATE_TEST_SUITE_P(Editor, HomeEnd, testing::ValuesIn(kHomeEnd), name_of);

// Holds the byte constants against the console's own conversion of the same characters. The other
// tests compare raw bytes, so a wrong constant would otherwise just make both sides of a
// comparison wrong together.
TEST(Editor, CharacterBytesAreShiftJis) {
  EXPECT_EQ(kNichi, con::to_sjis("日"));
  EXPECT_EQ(kHon, con::to_sjis("本"));
  EXPECT_EQ(kA, con::to_sjis("亜"));
  EXPECT_EQ(kKa, con::to_sjis("ア"));
  EXPECT_EQ(kZero + kNine + kPlus + kMinus, con::to_sjis("０９＋－"));
  EXPECT_EQ(kInsertMode, con::to_sjis("【挿入】"));
  EXPECT_EQ(kReplaceMode, con::to_sjis("【置換】"));
}

// Tries both sides of the edges: 0x7F and 0x80, 0x9F and 0xA0, 0xDF and 0xE0, and 0xFF as the top
// of the byte range.
TEST(Editor, LeadByteTestRanges) {
  struct {
    unsigned char c;
    bool lead;
  } const cases[] = {{0x00, false}, {0x41, false}, {0x7F, false}, {0x80, true}, {0x9F, true},
                     {0xA0, false}, {0xDF, false}, {0xE0, true},  {0xFF, true}};
  // Printed as an int, so that a failure names the byte's value and not an unprintable character.
  for (const auto& t : cases) EXPECT_EQ(editor::zen(t.c), t.lead) << int(t.c);
}

// The whole output of a short session, byte for byte.
TEST(Editor, OutputSequences) {
  // An indicator sets its own attribute and resets it at the end, so the cursor position written
  // next starts from attribute 0.
  const std::string ins = "\x1b[20m" + kInsertMode + "\x1b[0m";
  const std::string rep = "\x1b[19m" + kReplaceMode + "\x1b[0m";
  const std::string top = "\x1b[1;41H";

  // 12 bytes are exactly leng + 2 for the leng of 10 passed below.
  char buf[12] = "ab";
  // Four steps in four cycles: a refusal, an entry, a mode change and the accept. The two bytes of
  // the toggle are read in one cycle, so nothing is written between them.
  con::ScriptConsole sc(bs() + type("X") + toggle() + enter());
  {
    Installed in(&sc);
    EXPECT_EQ(editor::input(3, 5, buf, 10, 7), 1);
  }
  // Each cycle writes the indicator's position, the indicator and the cursor position before it
  // reads a key; what the key causes comes after that. The new mode is therefore first seen in the
  // cycle behind the toggle, and the refused backspace adds nothing but the alert.
  EXPECT_EQ(sc.out, "\x1b[>5l\x1b[22m\x1b[5;3Hab\x1b[0m"  // shown on entry
                        + top + ins + "\x1b[5;3H" + "\a"  // backspace at the start
                        + top + ins + "\x1b[5;3H" + "\x1b[36m\x1b[5;3HXab  \x1b[0m"  // X typed
                        + top + ins + "\x1b[5;4H"                                    // mode toggled
                        + top + rep + "\x1b[5;4H" + "\x1b[>5h\x1b[0m\x1b[5;3HXab");  // accepted

  // leng 5 needs 7 bytes at least.
  char cancelled[8] = "ab";
  con::ScriptConsole sc2(cancel());
  {
    Installed in(&sc2);
    // With `kNoMode` alone no character could be typed, but the cancel works under whatever
    // options are set.
    EXPECT_EQ(editor::input(1, 2, cancelled, 5, 0x80), -100);
  }
  // The jump to row 1, column 41 is written even with the indicator switched off; only the
  // indicator text itself is left out.
  EXPECT_EQ(sc2.out, "\x1b[>5l\x1b[22m\x1b[2;1Hab\x1b[0m" + top + "\x1b[2;1H\x1b[>5h");
}

// The third read finds no key and the exception passes through the field, which catches nothing.
// What was typed stays in the buffer, terminated, because the text is complete again before each
// read. On this way out the field does not switch the cursor back on; `driver::run` does so on its
// exit path.
TEST(Editor, EndOfKeysPropagatesAbort) {
  char buf[8] = "";
  con::ScriptConsole sc(type("ab"));
  // Declared after the console, so it is destroyed first and the console is still alive when it is
  // taken away.
  Installed in(&sc);
  EXPECT_THROW(editor::input(1, 1, buf, 5, 7), platform::Abort);
  EXPECT_STREQ(buf, "ab");
}

// The mode is a local of `input` and starts at insert again on each call. Had the replace mode of
// the first call been kept, the "X" typed in the second would have given "Xb" and not "Xab".
TEST(Editor, ModeStartsAsInsertAtEveryCall) {
  char buf[8] = "ab";
  // One script for both calls: the first stops reading at its Enter, and the second goes on from
  // the key behind it.
  con::ScriptConsole sc(toggle() + enter() + type("X") + enter());
  Installed in(&sc);
  EXPECT_EQ(editor::input(1, 1, buf, 5, 7), 1);
  EXPECT_EQ(editor::input(1, 1, buf, 5, 7), 1);
  EXPECT_STREQ(buf, "Xab");
}

}  // namespace
