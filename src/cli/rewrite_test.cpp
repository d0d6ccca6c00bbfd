// The command line's rewrite of a file, with the drive's faults: what the
// user reads and the status when a step fails.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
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
    const fs::path cat = t.root() / "cat.vok";
    std::ofstream(cat, std::ios::binary) << "ABCDEF Drawn by TARO\r\nhello\r\nPIXELS";
    cli::options o;
    o.what = cli::mode::set;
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
    EXPECT_EQ(std::distance(fs::directory_iterator(t.root()), fs::directory_iterator()), 1);
  }
}

// A stop signal during the last piece of a picture's copy under --author:
// the whole copy is written, but it does not take the picture's place; it
// is removed, the next picture is not started, the summary is written, and
// the status is 128 + SIGTERM.
TEST(Rewrite, AStopSignalDuringTheCopyLeavesThePictureAndEndsTheRun) {
  const std::string picture = "ABCDEF Drawn by TARO\r\nhello\r\nPIXELS";
  TempDir t;
  const fs::path cat = t.root() / "cat.vok", dog = t.root() / "dog.vok";
  std::ofstream(cat, std::ios::binary) << picture;
  std::ofstream(dog, std::ios::binary) << picture;
  cli::options o;
  o.what = cli::mode::set;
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
  EXPECT_EQ(dos_test::listing(t.root()), (std::vector<std::string>{"cat.vok", "dog.vok"}));
}

}  // namespace
