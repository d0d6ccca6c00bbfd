// The run as a whole: the copy buffer, the exit path, the exit statuses.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using harness::run;
using harness::TempDir;

const char kPicture[] = "ABCDEF Drawn by TARO\r\nhello\r\nDATA";

TEST(Run, RefusedCopyBufferWritesOnlyTheShortageMessage) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  harness::Options o;
  o.arena = 0;
  const auto s = run(t, con::keys("CAT.VOK\r\r\r"), o);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out(), harness::sjis("メモリが足りません。"));
  EXPECT_EQ(s.keys_used(), 0u);
  EXPECT_EQ(t.read("CAT.VOK"), kPicture);
}

TEST(Run, CancelAtTheFirstQuestionChangesNothingAndShowsTheCursor) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  const auto before = harness::snapshot(t);
  const auto s = run(t, {con::esc_key()});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(harness::snapshot(t), before);
  ASSERT_GE(s.out().size(), 5u);
  EXPECT_EQ(s.out().substr(s.out().size() - 5), "\x1B[>5l");
  EXPECT_TRUE(s.screen().cursor_visible());
}

TEST(Run, ARewriteEndsThroughTheExitPath) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  const auto s = run(t, con::keys("CAT.VOK\r\r\r"));
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(t.read("CAT.VOK"), kPicture);
  EXPECT_EQ(s.out().substr(s.out().size() - 5), "\x1B[>5l");
  EXPECT_TRUE(harness::no_copy_left(t));
}

// Key input ending or Ctrl-C at any question: no file changed, no temporary
// file left, the cursor shown.
TEST(Run, InputEndAndCtrlCLeaveEverythingAsItWas) {
  struct Case {
    const char* keys;
    std::size_t interrupt_at;
    int status;
  } cases[] = {
      {"", static_cast<std::size_t>(-1), 1},              // nothing typed
      {"CAT", static_cast<std::size_t>(-1), 1},           // in the name field
      {"CAT.VOK\rX", static_cast<std::size_t>(-1), 1},    // in the author field
      {"CAT.VOK\r\rX", static_cast<std::size_t>(-1), 1},  // in the comment field
      {"CAT.VOK\r", 8, 130},                              // Ctrl-C in the author field
      {"CAT.VOK\r\rXY", 10, 130},                         // Ctrl-C in the comment field
      {"CA", 1, 130},                                     // Ctrl-C in the name field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir t;
    t.write("CAT.VOK", kPicture);
    const auto before = harness::snapshot(t);
    harness::Options o;
    o.interrupt_at = c.interrupt_at;
    const auto s = run(t, con::keys(c.keys), o);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(harness::snapshot(t), before);
    EXPECT_EQ(s.out().substr(s.out().size() - 5), "\x1B[>5l");
  }
}

}  // namespace
