// The command line's rewrite of a file, with the drive's faults: what the
// user reads and the status when a step fails.
#include "cli/rewrite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/pictures.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;

using dos_test::TempDir;

// When the copy has taken the file's place but the directory's sync then
// fails, --author says so for that file, counts it rewritten and ends with
// status 0: the file holds the new text.
TEST(Rewrite, AFailedDirectorySyncIsSaidAndTheFileCountsRewritten) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault);
    TempDir t;
    const fs::path cat = t.path() / "cat.vok";
    std::ofstream(cat, std::ios::binary) << "ABCDEF Drawn by TARO\r\nhello\r\nPIXELS";
    cli::options o;
    o.has_author = true;
    o.author = "JIRO";
    o.operands = {cat.string()};
    dos::test::reset();
    if (fault) dos::test::fail_dir_sync();
    ::testing::internal::CaptureStderr();
    const int status = cli::set(o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    dos::test::reset();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        err, (fault ? "vokhead: " + cat.string() + ": rewritten, but syncing its directory failed\n"
                    : std::string()) +
                 "1 rewritten, 0 unchanged, 0 failed\n");
    EXPECT_EQ(t.read("cat.vok"), "ABCDEF Drawn by JIRO\r\nhello\r\nPIXELS");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
  }
}

// The header is read again when the picture is opened for the rewrite. A
// byte that changed since it was listed is a change even where the split
// does not show it (past line 2's first CR, past the author's 79 bytes):
// the file is left as it is, since the kept line would put the old byte
// back.
TEST(Rewrite, AHeaderByteChangedSinceItWasReadLeavesTheFile) {
  const std::string wide = "ABCDEF Drawn by " + std::string(82, 'W') + "\r\nc\r\nPIXELS";
  const std::string hidden = "ABCDEF Drawn by TARO\r\nvisible\rA\r\nPIXELS";
  const struct {
    std::string file;
    std::size_t at;  // the byte changed in place; npos: none
    bool rewritten;
  } kCases[] = {
      {hidden, hidden.find("\rA") + 1, false},
      {wide, wide.find('\r') - 1, false},
      {hidden, std::string::npos, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.at);
    TempDir t;
    const fs::path cat = t.path() / "cat.vok";
    std::ofstream(cat, std::ios::binary) << c.file;
    cli::head h;
    std::string why;
    ASSERT_TRUE(cli::read_head(cat.string(), h, why)) << why;
    std::string now = c.file;
    if (c.at != std::string::npos) {
      now[c.at] = 'Z';
      std::fstream f(cat, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(c.at));
      f.put('Z');
    }
    const std::string lines = "ABCDEF Drawn by JIRO\r\n" + std::string(cli::line2(h));
    EXPECT_EQ(cli::rewrite(cat.string(), h, lines.data(), lines.size(), why), c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(t.read("cat.vok"), lines + "PIXELS");
    } else {
      EXPECT_EQ(why, "changed during the run; left as it is");
      EXPECT_EQ(t.read("cat.vok"), now);
    }
  }
}

// A stop signal during the last piece of a picture's copy under --author:
// the whole copy is written, but it does not take the picture's place; it
// is removed, the next picture is not started, the summary is written, and
// the status is 128 + SIGTERM.
TEST(Rewrite, AStopSignalDuringTheCopyLeavesThePictureAndEndsTheRun) {
  const std::string picture = "ABCDEF Drawn by TARO\r\nhello\r\nPIXELS";
  TempDir t;
  const fs::path cat = t.path() / "cat.vok", dog = t.path() / "dog.vok";
  std::ofstream(cat, std::ios::binary) << picture;
  std::ofstream(dog, std::ios::binary) << picture;
  cli::options o;
  o.has_author = true;
  o.author = "JIRO";
  o.operands = {cat.string(), dog.string()};
  dos::test::reset();
  dos::test::stop_during_piece(1);
  ::testing::internal::CaptureStderr();
  const int status = cli::set(o);
  const std::string err = ::testing::internal::GetCapturedStderr();
  dos::test::reset();
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(err, "vokhead: " + cat.string() +
                     ": stopped by a signal; left as it is\n"
                     "0 rewritten, 0 unchanged, 1 failed\n");
  EXPECT_EQ(t.read("cat.vok"), picture);
  EXPECT_EQ(t.read("dog.vok"), picture);
  EXPECT_EQ(dos_test::listing(t.path()), (std::vector<std::string>{"cat.vok", "dog.vok"}));
}

}  // namespace
