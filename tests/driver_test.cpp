// The run as a whole: the copy buffer, the exit path, the exit statuses.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using harness::run;
using harness::TempDir;

const char kPicture[] = "ABCDEF Drawn by TARO\r\nhello\r\nDATA";

// The host descriptors open in this process, each with the file it names.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::stoi(e->d_name);
    if (fd == dirfd(d)) continue;
    char target[PATH_MAX];
    const std::string path = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    fds[fd] = n < 0 ? "?" : std::string(target, static_cast<std::size_t>(n));
  }
  closedir(d);
  return fds;
}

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

// Every way out of a run, the rewrite's included, closes what the run
// opened, each once: the same descriptors are open after it as before it,
// to the same files. A stream left open shows as a descriptor more; one
// closed twice, when its number was given to another open in between, as
// one of those missing.
TEST(Run, EveryWayOutClosesWhatItOpenedAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<con::Key> keys;
    int status;  // the way out it ends by
    std::size_t interrupt_at = static_cast<std::size_t>(-1);
    unsigned arena = 0xFFFFFFFF;
    int fail_read_opens = 0;
    bool fail_dir_sync = false;
    bool read_only = false;
    std::string picture = kPicture;
    long file_limit = 0;  // bytes a file may grow to (0: no limit)
  } cases[] = {
      {.what = "cancel at the first question", .keys = {con::esc_key()}, .status = 0},
      {.what = "a rewrite", .keys = con::keys("CAT.VOK\rX\r\r"), .status = 0},
      {.what = "the copy buffer refused",
       .keys = con::keys("CAT.VOK\r\r\r"),
       .status = 1,
       .arena = 0},
      {.what = "the picture cannot be opened",
       .keys = con::keys("CAT.VOK\r"),
       .status = 1,
       .fail_read_opens = 1},
      {.what = "a header that cannot be taken whole",
       .keys = con::keys("CAT.VOK\r\r\r"),
       .status = 1,
       .picture = std::string("ABCDEF Drawn by T\0RO\r\nc\r\nP", 27)},
      {.what = "key input ends in the author field", .keys = con::keys("CAT.VOK\rX"), .status = 1},
      {.what = "key input ends in the comment field",
       .keys = con::keys("CAT.VOK\r\rX"),
       .status = 1},
      {.what = "Ctrl-C in the author field",
       .keys = con::keys("CAT.VOK\r"),
       .status = 130,
       .interrupt_at = 8},
      {.what = "Ctrl-C in the comment field",
       .keys = con::keys("CAT.VOK\r\rXY"),
       .status = 130,
       .interrupt_at = 10},
      {.what = "a read-only picture: the copy kept",
       .keys = con::keys("CAT.VOK\rX\r\r"),
       .status = 1,
       .read_only = true},
      {.what = "the directory sync fails",
       .keys = con::keys("CAT.VOK\rX\r\r"),
       .status = 0,
       .fail_dir_sync = true},
      {.what = "the copy cannot be written",
       .keys = con::keys("CAT.VOK\r\r\r"),
       .status = 1,
       .picture = kPicture + std::string(256 * 1024, 'P'),
       .file_limit = 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const auto pic = t.write("CAT.VOK", c.picture);
    if (c.read_only) harness::fs::permissions(pic, harness::fs::perms::owner_read);
    harness::Options o;
    o.interrupt_at = c.interrupt_at;
    o.arena = c.arena;
    o.fail_read_opens = c.fail_read_opens;
    o.fail_dir_sync = c.fail_dir_sync;
    if (c.file_limit == 0) {
      const auto before = open_descriptors();
      ASSERT_FALSE(before.empty());
      const auto s = run(t, c.keys, o);
      EXPECT_EQ(s.status, c.status) << s.out_utf8();
      EXPECT_EQ(open_descriptors(), before) << s.out_utf8();
      continue;
    }
    // A limit on the size of files holds for the whole process: the run
    // takes it in a child of its own, which says by its status whether the
    // run got as far as the fault and left its descriptors as it found them.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{static_cast<rlim_t>(c.file_limit), static_cast<rlim_t>(c.file_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
      const auto before = open_descriptors();
      const auto s = run(t, c.keys, o);
      const bool faulted = s.out_utf8().find("ファイルが書けません。") != std::string::npos;
      _exit(!faulted || s.status != c.status ? 10 : open_descriptors() != before ? 11 : 0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "10: no write fault met, 11: descriptors differ";
  }
}

}  // namespace
