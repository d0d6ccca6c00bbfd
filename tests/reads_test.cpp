// How often a session reads the names of a directory: once, and once more
// after the rewrite changed it, however many entries its parent holds.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

using harness::run;
using harness::TempDir;

const std::string kPicture = "ABCDEF Drawn by TARO\r\nhello world\r\nPIXELS";

TEST(DirectoryReads, ARewriteReadsEachDirectoryAtMostTwice) {
  // The picture's directory and its parent have long names, which only
  // their tables can give DOS names; the parent holds 3,000 more.
  TempDir t;
  for (int i = 0; i < 3000; ++i) {
    t.write("Big Folder/picture number " + std::to_string(i) + ".vok", "x");
  }
  t.write("Big Folder/My Pictures/CAT.VOK", kPicture);
  t.write("Big Folder/My Pictures/other picture.vok", "y");
  harness::Options o;
  o.cwd = "Big Folder/My Pictures";
  o.count_dir_reads = true;
  const auto s = run(t, con::keys("CAT.VOK\r\r\r"), o);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(t.read("Big Folder/My Pictures/CAT.VOK"), kPicture);
  EXPECT_NE(s.out_utf8().find("BIGFOL~1\\MYPICT~1"), std::string::npos);
  ASSERT_FALSE(s.dir_reads.empty());
  for (const auto& [dir, n] : s.dir_reads) EXPECT_LE(n, 2) << dir;
}

TEST(DirectoryReads, ListingAgainAfterEachEnteringReadsNothingTwice) {
  // Going down and up again relists directories that did not change.
  TempDir t;
  for (int i = 0; i < 500; ++i) t.write("Long Names/entry " + std::to_string(i) + ".vok", "x");
  t.write("Long Names/sub/CAT.VOK", kPicture);
  harness::Options o;
  o.count_dir_reads = true;
  const auto s =
      run(t,
          con::keys("LONGNA~1\r") + harness::clear(8) + con::keys("SUB\r") + harness::clear(3) +
              con::keys("..\r") + harness::clear(2) + con::keys("SUB\r") + con::esc_key(),
          o);
  const std::string out = s.out_utf8();
  const std::string sub = "[A:\\LONGNA~1\\SUB\\*.*]";
  ASSERT_NE(out.find(sub), std::string::npos);
  EXPECT_NE(out.find(sub, out.find(sub) + 1), std::string::npos);
  ASSERT_FALSE(s.dir_reads.empty());
  for (const auto& [dir, n] : s.dir_reads) EXPECT_LE(n, 1) << dir;
}

}  // namespace
