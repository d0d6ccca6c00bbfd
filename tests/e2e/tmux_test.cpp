// vokhead in a real terminal: the built binary runs in a tmux pane, keys go
// in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

#include "common/copy_names.h"
#include "support.h"

namespace {

using e2e::read_file;
using e2e::sjis;
using e2e::TempDir;
using e2e::Tmux;
using e2e::write_file;

const std::string kPrompt = "ファイル名／ディレクトリ名を入力してください。";
const std::string kAuthorLabel = "このＣＧの筆者：";
const std::string kCommentLabel = "このＣＧのコメント：";
const std::string kTitle = "VOKフォーマットファイル一覧:[";

// Picture data that a text-mode copy would spoil: NUL, the DOS end-of-file
// byte, lone CR and LF, CR LF, bytes above 0x7F, more than one 2048-byte block.
std::string picture_data() {
  std::string d("\0\x1A\xFF\r\n\r\x80\n", 8);
  for (int i = 0; i < 3000; ++i) d += static_cast<char>((i * 37 + 11) & 0xFF);
  return d;
}

std::string picture(std::string_view author, std::string_view comment) {
  return "ABCDEF Drawn by " + std::string(author) + "\r\n" + std::string(comment) + "\r\n" +
         picture_data();
}

using e2e::lines;

// The field under the last row that reads `label` shows `text`.
bool field_after(const std::string& screen, const std::string& label, const std::string& text) {
  const auto rows = lines(screen);
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i] == label) return i + 1 < rows.size() && rows[i + 1] == text;
  }
  return false;
}

std::vector<std::string> titles(const std::string& screen) {
  std::vector<std::string> r;
  for (const auto& row : lines(screen)) {
    if (row.rfind(kTitle, 0) == 0) r.push_back(row);
  }
  return r;
}

// A flag as `stty -a` prints it ("echo" on, "-echo" off).
bool has_flag(const std::string& stty, const std::string& flag) {
  std::istringstream s(stty);
  for (std::string word; s >> word;) {
    while (!word.empty() && word.back() == ';') word.pop_back();
    if (word == flag) return true;
  }
  return false;
}

// The foreground colour (SGR 30-37, "" for the default) in which `text`
// stands on a screen captured with its attributes; "none" when the text is
// not there in one colour.
std::string colour_of(const std::string& screen, std::string_view text) {
  std::string fg, plain;
  std::vector<std::string> colours;  // the colour of each byte of `plain`
  for (std::size_t i = 0; i < screen.size();) {
    if (screen[i] == '\x1B' && i + 1 < screen.size() && screen[i + 1] == '[') {
      const std::size_t end = screen.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (screen[end] == 'm') {
        std::istringstream params(screen.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(params, p, ';');) {
          if (p.empty() || p == "0" || p == "39") fg.clear();
          if (p.size() == 2 && p[0] == '3' && p[1] >= '0' && p[1] <= '7') fg = p;
        }
      }
      i = end + 1;
      continue;
    }
    plain += screen[i++];
    colours.push_back(fg);
  }
  const std::size_t at = plain.find(text);
  if (at == std::string::npos) return "none";
  for (std::size_t i = at; i < at + text.size(); ++i) {
    if (colours[i] != colours[at]) return "none";
  }
  return colours[at];
}

// A copy of the run left in the directory: its private one or a kept one.
bool has_daxotemp(const e2e::fs::path& dir) {
  for (const auto& e : e2e::fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e2e::upper(name) == copy_names::kKept || name.rfind(copy_names::kPrivatePrefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

class Terminal : public ::testing::Test {
 protected:
  // The fixture tree. Its name, "ve" and six letters or digits, is a valid
  // DOS name, so the drive shows it upper-cased.
  TempDir tree{"ve"};
  TempDir state{"vke2e-state-"};  // the wrapper leaves stty's report here
  std::unique_ptr<Tmux> term;

  // The tree's directory on the drive.
  std::string dos_dir() const { return "A:\\TMP\\" + e2e::upper(tree.path().filename().string()); }

  // Starts vokhead in the tree in a terminal of the size given. The wrapper
  // records the terminal settings after the run, then shows the exit status,
  // and keeps the pane open.
  // `redirect` follows the command (e.g. "> out").
  void start(int width = 80, int height = 25, const std::string& redirect = "") {
    start_line("", e2e::sh_quote(VOKHEAD_BIN) + " " + redirect, width, height);
  }

  // The same wrapper around a command line of the shell's that runs vokhead
  // (vokhead_line() in it), in the tree, after the commands `before`.
  void start_line(const std::string& before, const std::string& line, int width = 80,
                  int height = 25) {
    const std::string command = before + "cd " + e2e::sh_quote(tree.path().string()) + " && " +
                                line + "; s=$?; stty -a > " +
                                e2e::sh_quote((state / "stty").string()) +
                                "; echo \"EXIT:$s\"; exec sleep 600";
    term = std::make_unique<Tmux>(width, height, command);
  }
  static std::string vokhead_line() { return e2e::sh_quote(VOKHEAD_BIN); }

  // Waits for the wrapper's report; -1 when the run did not end.
  int exit_status() const {
    static const std::regex re("EXIT:([0-9]+)");
    int status = -1;
    term->wait_for([&](const std::string& s) {
      std::smatch m;
      if (!std::regex_search(s, m, re)) return false;
      status = std::stoi(m[1]);
      return true;
    });
    return status;
  }

  std::string stty_after() const { return read_file(state / "stty"); }
  std::string stty_now() const {
    const auto o = e2e::run({"stty", "-a", "-F", term->tty()}, "/", "");
    EXPECT_TRUE(o.exited && o.status == 0) << o.err;
    return o.out;
  }

  void expect_terminal_restored() const {
    const std::string stty = stty_after();
    EXPECT_TRUE(has_flag(stty, "echo")) << stty;
    EXPECT_TRUE(has_flag(stty, "icanon")) << stty;
    EXPECT_TRUE(term->cursor_shown());
  }

  void expect_raw_now() const {
    const std::string stty = stty_now();
    EXPECT_TRUE(has_flag(stty, "-echo")) << stty;
    EXPECT_TRUE(has_flag(stty, "-icanon")) << stty;
  }

  // The shell's output after the run (the wrapper's "EXIT:") starts at the
  // first column of a row below the last row that shows `last`, and that
  // row still shows it.
  void expect_prompt_below(const std::string& last) const {
    const auto rows = lines(term->screen());
    std::size_t exit_row = rows.size(), last_row = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].find("EXIT:") != std::string::npos) exit_row = i;
      if (rows[i] == last) last_row = i;
    }
    ASSERT_LT(exit_row, rows.size()) << term->screen();
    EXPECT_EQ(rows[exit_row].rfind("EXIT:", 0), 0u) << term->screen();
    EXPECT_LT(last_row, exit_row) << term->screen();
  }

  void wait_prompt() const { ASSERT_TRUE(term->wait_for_text(kPrompt)) << term->screen(); }
  void wait_field(const std::string& label, const std::string& text) const {
    ASSERT_TRUE(term->wait_for([&](const std::string& s) { return field_after(s, label, text); }))
        << "waiting for [" << text << "] under " << label << "\n"
        << term->screen();
  }
};

TEST_F(Terminal, RewritesWithAJapaneseAuthorTypedInUtf8) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  start();
  wait_prompt();
  EXPECT_NE(term->screen().find("CAT.VOK"), std::string::npos) << term->screen();

  term->type("cat.vok");
  term->keys({"Enter"});
  wait_field(kAuthorLabel, "TARO");
  EXPECT_NE(term->screen().find("ファイル名は：［" + dos_dir() + "\\cat.vok］"), std::string::npos)
      << term->screen();

  term->keys({"DC", "DC", "DC", "DC"});
  wait_field(kAuthorLabel, "");
  term->type("山田太郎");
  wait_field(kAuthorLabel, "山田太郎");
  term->keys({"Enter"});

  wait_field(kCommentLabel, "hello");
  term->keys({"Right", "Right", "Right", "Right", "Right"});
  term->type(" 猫");
  wait_field(kCommentLabel, "hello 猫");
  term->keys({"Enter"});

  EXPECT_EQ(exit_status(), 0) << term->screen();
  expect_prompt_below("hello 猫");
  EXPECT_EQ(read_file(tree / "cat.vok"), "ABCDEF Drawn by " + sjis("山田太郎") + "\r\nhello " +
                                             sjis("猫") + "\r\n" + picture_data());
  EXPECT_FALSE(has_daxotemp(tree.path()));
  expect_terminal_restored();
}

// Home and End, as the terminal sends them, move the cursor to the start and
// the end of the field.
TEST_F(Terminal, HomeAndEndMoveToTheStartAndTheEndOfTheField) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  start();
  wait_prompt();
  term->type("at.vo");
  term->keys({"Home"});
  term->type("c");
  term->keys({"End"});
  term->type("k");
  wait_field(kPrompt, "cat.vok");
  term->keys({"Enter"});
  wait_field(kAuthorLabel, "TARO");
  term->keys({"End"});
  term->type("!");
  wait_field(kAuthorLabel, "TARO!");
  term->keys({"Home"});
  term->type("<");
  wait_field(kAuthorLabel, "<TARO!");
  term->keys({"Enter"});
  wait_field(kCommentLabel, "hello");
  term->keys({"Enter"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  EXPECT_EQ(read_file(tree / "cat.vok"), picture("<TARO!", "hello"));
}

// Lines the shell showed before the run, numbered, `n` of them, the last
// one left without its line end when `open_end`.
std::string shell_lines(int n, bool open_end) {
  return "printf 'shell line %02d\\n' $(seq 1 " + std::to_string(n) + "); " +
         (open_end ? "printf 'no line end'; " : "");
}

// The shell's lines stand in `rows` whole, in order, followed by nothing
// but blank rows until the run's title.
void expect_shell_lines(const std::vector<std::string>& rows, int n, bool open_end) {
  const auto first = std::find(rows.begin(), rows.end(), "shell line 01");
  ASSERT_NE(first, rows.end());
  std::size_t at = static_cast<std::size_t>(first - rows.begin());
  for (int i = 1; i <= n; ++i, ++at) {
    char want[32];
    std::snprintf(want, sizeof want, "shell line %02d", i);
    ASSERT_LT(at, rows.size());
    EXPECT_EQ(rows[at], want);
  }
  if (open_end) {
    ASSERT_LT(at, rows.size());
    EXPECT_EQ(rows[at++], "no line end");
  }
  while (at < rows.size() && rows[at].empty()) ++at;
  ASSERT_LT(at, rows.size());
  EXPECT_EQ(rows[at].rfind(kTitle, 0), 0u) << rows[at];
}

// What the terminal showed before the run (the shell's lines, however far
// down the cursor stood, or in the middle of a line) is never covered: the
// rows down to the cursor's scroll into the scrollback, and the run has a
// screen of its own, its mode indicator over its own title row. After the
// run its rows stay readable above the shell's prompt.
TEST_F(Terminal, TheRunCoversNothingTheTerminalShowedBefore) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const struct {
    int lines;
    bool open_end;
  } cases[] = {{30, false}, {5, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (c.open_end ? " lines and an open one" : " lines"));
    start_line(shell_lines(c.lines, c.open_end), vokhead_line());
    wait_prompt();
    const auto during = lines(term->screen());
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during[0].rfind(kTitle, 0), 0u) << term->screen();
    EXPECT_NE(during[0].find("【挿入】"), std::string::npos) << term->screen();
    for (const auto& row : during) EXPECT_EQ(row.find("line"), std::string::npos) << row;

    term->type("cat.vok");
    term->keys({"Enter"});
    wait_field(kAuthorLabel, "TARO");
    term->keys({"Enter"});
    wait_field(kCommentLabel, "hello");
    term->keys({"Enter"});
    EXPECT_EQ(exit_status(), 0) << term->screen();
    expect_prompt_below("hello");
    const auto after = lines(term->screen());
    EXPECT_EQ(after[0].rfind(kTitle, 0), 0u) << term->screen();
    expect_shell_lines(term->scrollback(), c.lines, c.open_end);
  }
}

// Keys from a pipe, the screen on a terminal: the run has a screen of its
// own as from the terminal, and every way out leaves the cursor at the start
// of the line below its lowest row: the line about the keys running out
// there, and the shell's prompt below, covering none of the run's rows.
TEST_F(Terminal, KeysFromAPipeLeaveTheScreenAsTheTerminalDoes) {
  const std::string kEnded = "vokhead: key input ended; no file was changed";
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const struct {
    const char* keys;  // as printf takes them
    int status;
    const char* last;  // the run's lowest row
    bool ended;        // the keys ran out
  } cases[] = {
      {"CAT.VOK\\r\\r\\r", 0, "hello", false},
      {"nosuch\\r", 1, "ファイルがありません。", true},
      {"CAT.VOK\\r\\r", 1, "hello", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    start_line(shell_lines(3, false), "printf " + e2e::sh_quote(c.keys) + " | " + vokhead_line());
    EXPECT_EQ(exit_status(), c.status) << term->screen();
    const auto rows = lines(term->screen());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind(kTitle, 0), 0u) << term->screen();
    const auto last = std::find(rows.begin(), rows.end(), c.last);
    ASSERT_NE(last, rows.end()) << term->screen();
    auto below = last + 1;
    if (c.ended) {
      ASSERT_NE(below, rows.end()) << term->screen();
      EXPECT_EQ(*below++, kEnded) << term->screen();
    }
    ASSERT_NE(below, rows.end()) << term->screen();
    EXPECT_EQ(below->rfind("EXIT:", 0), 0u) << term->screen();
    expect_shell_lines(term->scrollback(), 3, false);
    EXPECT_EQ(read_file(tree / "cat.vok"), picture("TARO", "hello"));
  }
}

// In a real terminal, an author and a comment holding escape sequences and
// control bytes show them as "?": nothing moves, hides or clears the screen,
// and the file keeps its bytes.
TEST_F(Terminal, ControlBytesFromTheFileShowAsQuestionMarks) {
  const std::string file =
      "ABCDEF Drawn by \x1B[8mSECRET\x1B[5;1HX\a\r!\r\n\x1B[2J\x1B[?25l\tend\x7F\r\n" +
      picture_data();
  write_file(tree / "cat.vok", file);
  start();
  wait_prompt();
  term->type("cat.vok");
  term->keys({"Enter"});
  wait_field(kAuthorLabel,
             "?[8mSECRET?[5;1HX?"
             "?!");
  const std::string coloured = term->screen(true);
  EXPECT_EQ(coloured.find("\x1B[8m"), std::string::npos) << coloured;
  term->keys({"Enter"});
  wait_field(kCommentLabel, "?[2J?[?25l?end?");
  EXPECT_NE(term->screen().find(kAuthorLabel), std::string::npos) << term->screen();
  term->keys({"Enter"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  EXPECT_TRUE(read_file(tree / "cat.vok") == file);
}

TEST_F(Terminal, EntersADirectoryAndGoesBackWithDotDot) {
  write_file(tree / "top.vok", picture("TOP", "top"));
  write_file(tree / "pics" / "dog.vok", picture("DOG", "dog"));
  const auto before = e2e::snapshot(tree.path());
  start();
  wait_prompt();
  // Directories are listed in yellow, bracketed, in 16 columns; pictures
  // plain; the mode indicator in green.
  const std::string coloured = term->screen(true);
  EXPECT_EQ(colour_of(coloured, "[           ..] [         PICS] "), "33") << coloured;
  EXPECT_EQ(colour_of(coloured, "      TOP.VOK"), "") << coloured;
  EXPECT_EQ(colour_of(coloured, "【挿入】"), "32") << coloured;

  term->type("pics");
  term->keys({"Enter"});
  const std::string sub_title = kTitle + dos_dir() + "\\PICS\\*.*]";
  ASSERT_TRUE(term->wait_for_text(sub_title)) << term->screen();
  ASSERT_TRUE(term->wait_for_text("DOG.VOK")) << term->screen();
  // The field keeps the last typed text.
  wait_field(kPrompt, "pics");

  term->keys({"DC", "DC", "DC", "DC"});
  wait_field(kPrompt, "");
  term->type("..");
  term->keys({"Enter"});
  ASSERT_TRUE(term->wait_for([](const std::string& s) { return titles(s).size() == 3; }))
      << term->screen();
  wait_field(kPrompt, "..");
  const auto rows = lines(term->screen());
  const auto last_title = std::find(rows.rbegin(), rows.rend(), kTitle + dos_dir() + "\\*.*]");
  ASSERT_NE(last_title, rows.rend()) << term->screen();
  const std::string listing = *(last_title - 1);
  EXPECT_NE(listing.find("[         PICS] "), std::string::npos) << listing;
  EXPECT_NE(listing.find("TOP.VOK"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("DOG.VOK"), std::string::npos) << listing;

  term->keys({"Escape"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  EXPECT_EQ(e2e::snapshot(tree.path()), before);
}

TEST_F(Terminal, EscapeEndsTheRunAndRestoresTheTerminal) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const auto before = e2e::snapshot(tree.path());
  start();
  wait_prompt();
  expect_raw_now();
  term->type("cat");
  wait_field(kPrompt, "cat");

  term->keys({"Escape"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  expect_prompt_below("cat");
  EXPECT_EQ(e2e::snapshot(tree.path()), before);
  expect_terminal_restored();
}

TEST_F(Terminal, CtrlCInTheCommentLeavesTheFileAndRestoresTheTerminal) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const auto before = e2e::snapshot(tree.path());
  start();
  wait_prompt();
  term->type("CAT.VOK");
  term->keys({"Enter"});
  wait_field(kAuthorLabel, "TARO");
  term->keys({"Enter"});
  wait_field(kCommentLabel, "hello");
  term->type("XY");
  wait_field(kCommentLabel, "XYhello");
  expect_raw_now();

  term->keys({"C-c"});
  EXPECT_EQ(exit_status(), 130) << term->screen();
  expect_prompt_below("XYhello");
  EXPECT_EQ(e2e::snapshot(tree.path()), before);
  EXPECT_FALSE(has_daxotemp(tree.path()));
  expect_terminal_restored();
}

// Enough pictures that the listing scrolls the 25-row screen before the
// name field opens: the fields still open where the cursor is, on the
// last rows.
TEST_F(Terminal, FieldsOpenAtTheCursorAfterTheListingScrolls) {
  for (int i = 0; i < 150; ++i) {
    char name[16], author[16];
    std::snprintf(name, sizeof name, "f%03d.vok", i);
    std::snprintf(author, sizeof author, "AUTHOR%03d", i);
    write_file(tree / name, picture(author, "hello"));
  }
  start(80, 25);
  wait_prompt();
  wait_field(kPrompt, "");
  auto rows = lines(term->screen());
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23], kPrompt);
  EXPECT_EQ(rows[0].rfind(kTitle, 0), std::string::npos) << "the listing did not scroll";
  EXPECT_TRUE(term->wait_for_cursor(24, 0)) << term->cursor_row() << "," << term->cursor_col();

  term->type("f075.vok");
  wait_field(kPrompt, "f075.vok");
  EXPECT_TRUE(term->wait_for_cursor(24, 8)) << term->cursor_row() << "," << term->cursor_col();

  term->keys({"Enter"});
  wait_field(kAuthorLabel, "AUTHOR075");
  rows = lines(term->screen());
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23], kAuthorLabel);
  EXPECT_EQ(rows[24], "AUTHOR075");
  EXPECT_TRUE(term->wait_for_cursor(24, 0)) << term->cursor_row() << "," << term->cursor_col();

  term->type("X");
  wait_field(kAuthorLabel, "XAUTHOR075");
  EXPECT_TRUE(term->wait_for_cursor(24, 1)) << term->cursor_row() << "," << term->cursor_col();
  term->keys({"Enter"});
  wait_field(kCommentLabel, "hello");
  EXPECT_EQ(lines(term->screen()).size(), 25u);
  EXPECT_TRUE(term->wait_for_cursor(24, 0)) << term->cursor_row() << "," << term->cursor_col();
  term->keys({"Enter"});

  EXPECT_EQ(exit_status(), 0) << term->screen();
  EXPECT_EQ(read_file(tree / "f075.vok"), picture("XAUTHOR075", "hello"));
  EXPECT_EQ(read_file(tree / "f074.vok"), picture("AUTHOR074", "hello"));
}

// On a terminal wider than 80 columns the listing still wraps at column 80:
// five entries of 16 columns a row.
TEST_F(Terminal, WideTerminalKeepsFiveEntriesARow) {
  std::vector<std::string> entries = {"[           ..] "};
  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%02d.vok", i);
    write_file(tree / name, picture("TARO", "hello"));
    entries.push_back("      " + e2e::upper(name) + "   ");
  }
  start(120, 30);
  wait_prompt();
  const auto rows = lines(term->screen());
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].rfind(kTitle, 0), 0u) << rows[0];
  for (std::size_t r = 0; r < 3; ++r) {
    std::string expected;
    for (std::size_t e = r * 5; e < entries.size() && e < r * 5 + 5; ++e) expected += entries[e];
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows[r + 1], expected) << "listing row " << r + 1 << "\n" << term->screen();
  }
  EXPECT_EQ(rows[4], kPrompt);

  term->keys({"Escape"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
}

// With standard output redirected, the screen still goes to the terminal
// (its controlling terminal) and the file gets nothing.
TEST_F(Terminal, RedirectedOutputLeavesTheScreenOnTheTerminal) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const std::string out = (state / "out").string();
  start(80, 25, "> " + e2e::sh_quote(out) + " 2> " + e2e::sh_quote((state / "err").string()));
  wait_prompt();
  EXPECT_NE(term->screen().find("CAT.VOK"), std::string::npos) << term->screen();
  term->type("cat");
  wait_field(kPrompt, "cat");
  term->keys({"Escape"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  expect_prompt_below("cat");
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(read_file(state / "err"), "");
  expect_terminal_restored();
}

// A terminal narrower than 80 columns gets one line on standard error and
// status 1, before anything is done to it.
TEST_F(Terminal, ANarrowTerminalIsRefusedBeforeAnythingIsDone) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  const auto before = e2e::snapshot(tree.path());
  start(60, 25);
  EXPECT_EQ(exit_status(), 1) << term->screen();
  const auto rows = lines(term->screen());
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "vokhead: the terminal is 60 columns wide; it needs 80");
  EXPECT_EQ(rows[1], "EXIT:1");
  EXPECT_EQ(e2e::snapshot(tree.path()), before);
  expect_terminal_restored();
}

// The rows of a screen, trailing blank rows dropped.
std::vector<std::string> shown(const std::string& screen) {
  auto rows = lines(screen);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}
std::vector<std::string> shown(const Tmux& t) {
  return shown(t.screen());
}

// The first `cols` columns of a row of text, a Japanese (three-byte UTF-8)
// character taking two.
std::string first_columns(const std::string& row, int cols) {
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < row.size();) {
    const auto b = static_cast<unsigned char>(row[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const int w = n == 3 ? 2 : 1;
    if (used + w > cols) break;
    out += row.substr(i, n);
    used += w;
    i += n;
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// Ctrl-Z, the shell's own lines below the screen (not over the message
// under the field), then fg: the same screen comes back, painted from the
// screen model, and the run goes on where it was.
TEST_F(Terminal, CtrlZThenFgPaintsTheSameScreen) {
  write_file(tree / "cat.vok", picture("TARO", "hello"));
  for (int i = 0; i < 7; ++i)
    write_file(tree / ("p" + std::to_string(i) + ".vok"), picture("P", "p"));
  const auto before = e2e::snapshot(tree.path());
  // An interactive shell with job control; the screen is cleared first.
  term = std::make_unique<Tmux>(80, 25, "PS1='$ ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(term->wait_for_text("$")) << term->screen();
  term->type("cd " + e2e::sh_quote(tree.path().string()) + " && clear && " +
             e2e::sh_quote(VOKHEAD_BIN) + "; echo EXIT:$?");
  term->keys({"Enter"});
  wait_prompt();
  term->type("zzz");
  term->keys({"Enter"});
  ASSERT_TRUE(term->wait_for_text("ファイルがありません。")) << term->screen();
  wait_field(kPrompt, "zzz");
  term->keys({"DC", "DC", "DC"});
  wait_field(kPrompt, "");
  term->type("cat");
  wait_field(kPrompt, "cat");
  const auto screen = shown(*term);
  ASSERT_EQ(screen.back(), "ファイルがありません。") << term->screen();
  const int row = term->cursor_row(), col = term->cursor_col();

  term->keys({"C-z"});
  ASSERT_TRUE(term->wait_for_text("Stopped")) << term->screen();
  const auto stopped = shown(*term);
  ASSERT_GT(stopped.size(), screen.size()) << term->screen();
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), stopped.begin())) << term->screen();
  term->type("fg");
  term->keys({"Enter"});
  ASSERT_TRUE(term->wait_for([&](const std::string&) { return shown(*term) == screen; }))
      << term->screen();
  EXPECT_TRUE(term->wait_for_cursor(row, col));
  expect_raw_now();

  term->type(".vok");
  wait_field(kPrompt, "cat.vok");
  term->keys({"Enter"});
  wait_field(kAuthorLabel, "TARO");
  term->keys({"Escape"});
  wait_field(kCommentLabel, "hello");
  term->keys({"Escape"});
  // The shell's prompt (the rest of the command line went with the stop)
  // on the line below the comment.
  ASSERT_TRUE(term->wait_for([](const std::string& s) {
    const auto rows = shown(s);
    return rows.size() >= 2 && rows[rows.size() - 2] == "hello" && rows.back() == "$";
  })) << term->screen();
  EXPECT_EQ(read_file(tree / "cat.vok"), picture("TARO", "hello"));
}

// A resize paints the screen anew: narrower than 80 columns each row is cut
// where the terminal ends (not wrapped), and at 80 columns again the whole
// screen is back; keys typed in between still reach the field.
TEST_F(Terminal, AResizePaintsTheScreenAnew) {
  for (int i = 0; i < 9; ++i)
    write_file(tree / ("pict" + std::to_string(i) + ".vok"), picture("P", "p"));
  start(80, 25);
  wait_prompt();
  term->type("pict");
  wait_field(kPrompt, "pict");
  const auto screen = shown(*term);
  ASSERT_GE(screen.size(), 3u);
  ASSERT_GT(screen[1].size(), 60u) << "a listing row wider than the narrow terminal";
  const int row = term->cursor_row(), col = term->cursor_col();

  term->resize(60, 25);
  std::vector<std::string> cut;
  for (const auto& r : screen) cut.push_back(first_columns(r, 60));
  ASSERT_TRUE(term->wait_for([&](const std::string&) { return shown(*term) == cut; }))
      << term->screen();
  term->type("0");
  cut.back() = "pict0";
  ASSERT_TRUE(term->wait_for([&](const std::string&) { return shown(*term) == cut; }))
      << term->screen();

  term->resize(80, 30);
  auto whole = screen;
  whole.back() = "pict0";
  ASSERT_TRUE(term->wait_for([&](const std::string&) { return shown(*term) == whole; }))
      << term->screen();
  EXPECT_TRUE(term->wait_for_cursor(row, col + 1));
  term->keys({"Escape"});
  EXPECT_EQ(exit_status(), 0) << term->screen();
  expect_prompt_below("pict0");
}

}  // namespace
