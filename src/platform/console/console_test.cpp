// The core's console calls over a scripted console, and with none installed.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console/screen.h"
#include "platform/console/script_console.h"

namespace {

using con::Key;
using con::ScriptConsole;

// Drives the console calls through a scripted backend that the fixture installs before each test
// and takes out afterwards. Output written through the free functions is read back as raw bytes in
// `sc.out` and as cells in `sc.screen`, while `sc.keys` feeds getch(). The backend pointer and the
// last key are global state, which install() resets, so no test inherits them from another. The
// last test runs with no backend at all.
class ConsoleCalls : public testing::Test {
 protected:
  void SetUp() override { con::install(&sc); }
  void TearDown() override { con::install(nullptr); }
  ScriptConsole sc{{}};
};

TEST_F(ConsoleCalls, OutputReachesTheScreenAndTheLog) {
  con::put("ab");
  con::write("cdef", 2);
  // "%d" makes the string-only path give up, so vsnprintf formats the whole text afresh. The move
  // is 1-based: row 2, column 3 is row 1, column 2 for cursor(), and the four characters of "n=42"
  // leave column 6.
  con::print("\e[2;3H%s=%d", "n", 42);
  EXPECT_EQ(sc.out, "abcd\e[2;3Hn=42");
  EXPECT_EQ(sc.screen.line(0), "abcd");
  EXPECT_EQ(sc.screen.line(1), "  n=42");
  int r = -1, c = -1;
  con::cursor(r, c);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 6);
}

TEST_F(ConsoleCalls, PrintIsBounded) {
  // The formatted length comes back as 5000, but the 2048-byte buffer keeps one byte for the NUL,
  // so 2047 reach the backend.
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
  // A width only pads; a longer string goes out whole.
  VOKHEAD_CHECK_PRINT("%13s|", "LONGERTHAN13CHARS");
  VOKHEAD_CHECK_PRINT("%-6s|%6s|%s", "ab", "cd", "");
  VOKHEAD_CHECK_PRINT("100%% %s%%", "x");
  // 2040 + 10 bytes pass the cut at 2047, so the second string loses its last three.
  VOKHEAD_CHECK_PRINT("%2040s%s", "a", "bcdefghijk");
  VOKHEAD_CHECK_PRINT("%s%-30s|", wide.c_str(), "z");
  VOKHEAD_CHECK_PRINT("%-3s|%3d|%.2s", "ab", 7, "xyz");  // left to vsnprintf
#undef VOKHEAD_CHECK_PRINT
}

TEST_F(ConsoleCalls, GetchGivesTheScriptWithItsKeyState) {
  sc.keys = con::keys("a\x1b");
  sc.keys.push_back(con::esc_key());
  sc.keys.push_back(con::left_key());
  // The key state is independent of the byte: here an ESC byte arrives while the left arrow is
  // held.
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
  // The interrupt consumes no key: only "x" was taken.
  EXPECT_EQ(sc.next, 1u);
}

TEST(ConsoleUninstalled, OutputIsDroppedAndInputEnds) {
  con::install(nullptr);
  con::put("lost");
  // Nonzero starting values show that cursor() sets both even without a backend.
  int r = 5, c = 5;
  con::cursor(r, c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  EXPECT_THROW(con::getch(), platform::Abort);
}

}  // namespace
