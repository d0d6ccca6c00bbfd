// The drive's root and current directory follow the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;
using dos_test::names_of;
using dos_test::read_dos;
using dos_test::TempDir;

// Runs each test in a working directory of its own choosing and goes back
// afterwards.
class CurdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    dos::test::reset();
  }
  void TearDown() override {
    fs::current_path(before_);
    dos::test::reset();
  }
  static std::string curdir(unsigned drive = 0) {
    char buf[64];
    std::memset(buf, 'X', sizeof buf);
    const int rc = dos::getcurdir(drive, buf);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(std::memchr(buf, '\0', sizeof buf), nullptr);
    return rc == 0 ? std::string(buf) : "<error>";
  }

  TempDir dir;

 private:
  fs::path before_;
};

TEST_F(CurdirTest, TheCurrentDirectoryInDosForm) {
  dir.mkdir("My Pictures/old");
  dir.mkdir("表");
  // 桜.ﾃｩ in Shift-JIS and in UTF-8: the one first in byte order keeps the
  // name, whichever of them is the working directory.
  dir.mkdir("\x8D\xF7.\xC3\xA9");
  dir.mkdir("桜.ﾃｩ");
  dir.mkdir("\x8D\xF7\x82\xCC\x96\xD8\x82\xCC\x89\xBA");  // 桜の木の下
  dos::test::set_root(dir.path().c_str());
  struct {
    const char* cwd;
    const char* want;
  } cases[] = {
      {"", ""},
      {"My Pictures", "MYPICT~1"},
      {"My Pictures/old", "MYPICT~1\\OLD"},
      {"表", "\x95\x5C"},
      {"\x8D\xF7.\xC3\xA9", "\x8D\xF7.\xC3\xA9"},
      {"桜.ﾃｩ", "\x8D\xF7~1.\xC3\xA9"},
      {"\x8D\xF7\x82\xCC\x96\xD8\x82\xCC\x89\xBA", "\x8D\xF7\x82\xCC\x96\xD8~1"},
  };
  for (const auto& c : cases) {
    fs::current_path(dir.path() / c.cwd);
    EXPECT_EQ(curdir(), c.want) << c.cwd;
    EXPECT_EQ(curdir(1), c.want) << c.cwd;
  }
}

TEST_F(CurdirTest, OnlyDriveAExists) {
  EXPECT_EQ(dos::getdrive(), 1u);
  char buf[64];
  EXPECT_EQ(dos::getcurdir(2, buf), 15);
  EXPECT_EQ(dos::getcurdir(27, buf), 15);
}

TEST_F(CurdirTest, ByDefaultTheDriveIsTheHostRoot) {
  dir.mkdir("sub");
  fs::current_path(dir.path() / "sub");
  EXPECT_EQ(curdir(), "TMP\\" + dir.dos_name() + "\\SUB");
  dir.write("sub/cat.vok", "here");
  EXPECT_EQ(read_dos("A:\\TMP\\" + dir.dos_name() + "\\SUB\\CAT.VOK"), "here");
  EXPECT_EQ(read_dos("CAT.VOK"), "here");
}

TEST_F(CurdirTest, RelativePathsStartInTheWorkingDirectory) {
  dir.write("sub/one", "one");
  dir.write("other/two", "two");
  dir.write("top", "top");
  dos::test::set_root(dir.path().c_str());
  fs::current_path(dir.path() / "sub");
  EXPECT_EQ(read_dos("ONE"), "one");
  EXPECT_EQ(read_dos("A:ONE"), "one");
  EXPECT_EQ(read_dos(".\\ONE"), "one");
  EXPECT_EQ(read_dos("..\\OTHER\\TWO"), "two");
  EXPECT_EQ(read_dos("..\\..\\..\\TOP"), "top");
  EXPECT_EQ(read_dos("\\TOP"), "top");
  EXPECT_EQ(read_dos("TOP"), "<none>");
  EXPECT_EQ(names_of(dos_test::find_all("*.*")), (std::vector<std::string>{".", "..", "ONE"}));
}

TEST_F(CurdirTest, AWorkingDirectoryOutsideTheDriveCountsAsItsRoot) {
  TempDir other;
  other.write("elsewhere", "");
  dir.write("inside", "in");
  dos::test::set_root(dir.path().c_str());
  fs::current_path(other.path());
  EXPECT_EQ(curdir(), "");
  EXPECT_EQ(read_dos("INSIDE"), "in");
}

// Eight levels of eight-byte names: 71 bytes below the temporary directory.
const char* const kLevels[] = {"L1AAAAAA", "L2BBBBBB", "L3CCCCCC", "L4DDDDDD",
                               "L5EEEEEE", "L6FFFFFF", "L7GGGGGG", "L8HHHHHH"};

std::string deep(int from, int to, char sep) {
  std::string out;
  for (int i = from; i < to; ++i) {
    if (!out.empty()) out += sep;
    out += kLevels[i];
  }
  return out;
}

TEST_F(CurdirTest, ATooDeepDirectoryRootsTheDriveLower) {
  const std::string rel = deep(0, 8, '/');
  dir.mkdir(rel);
  dir.write(rel + "/pic.vok", "deep");
  fs::current_path(dir.path() / rel);
  // From the host root it would be TMP\DTxxxxxx\L1...\L8, 84 bytes; the
  // highest root from which it fits is L1AAAAAA: seven levels, 62 bytes.
  const std::string want = deep(1, 8, '\\');
  ASSERT_EQ(want.size(), 62u);
  EXPECT_EQ(curdir(), want);
  EXPECT_EQ(names_of(dos_test::find_all("A:\\*.*")), (std::vector<std::string>{"L2BBBBBB"}));
  EXPECT_EQ(read_dos("A:\\" + want + "\\PIC.VOK"), "deep");
  EXPECT_EQ(read_dos("PIC.VOK"), "deep");
}

TEST_F(CurdirTest, ExactlySixtyThreeBytesStillFit) {
  // Six levels of 8 bytes and a last one of 9 (an 8.3 name): 63 bytes, the
  // most that fits.
  const std::string rel = deep(0, 6, '/') + "/ABCDE.XYZ";
  dir.mkdir(rel);
  dos::test::set_root(dir.path().c_str());
  fs::current_path(dir.path() / rel);
  const std::string want = deep(0, 6, '\\') + "\\ABCDE.XYZ";
  ASSERT_EQ(want.size(), 63u);
  EXPECT_EQ(curdir(), want);

  // One byte more and the root moves down one level.
  dir.mkdir(deep(0, 6, '/') + "/ABCDEF.XYZ");
  fs::current_path(dir.path() / (deep(0, 6, '/') + "/ABCDEF.XYZ"));
  EXPECT_EQ(curdir(), deep(1, 6, '\\') + "\\ABCDEF.XYZ");
}

TEST_F(CurdirTest, TheRootFollowsTheWorkingDirectoryWhenItLeaves) {
  const std::string rel = deep(0, 8, '/');
  dir.mkdir(rel);
  fs::current_path(dir.path() / rel);
  EXPECT_EQ(curdir(), deep(1, 8, '\\'));
  fs::current_path(dir.path());
  EXPECT_EQ(curdir(), "TMP\\" + dir.dos_name());
}

}  // namespace

namespace {

TEST_F(CurdirTest, TheDosPathOfAHostPath) {
  dir.write("pics/cat.vok", "c");
  dir.write("My Pictures/a long name.vok", "l");
  dir.write("表/x.vok", "x");
  dos::test::set_root(dir.path().c_str());
  fs::current_path(dir.path() / "pics");
  ::symlink("../My Pictures", (dir.path() / "pics/link").c_str());
  const struct {
    std::string host;
    int rc;
    std::string want;
    const char* content = "";
  } cases[] = {
      {"cat.vok", 0, "A:\\PICS\\CAT.VOK", "c"},
      {"./cat.vok", 0, "A:\\PICS\\CAT.VOK", "c"},
      {dir.path("pics/cat.vok"), 0, "A:\\PICS\\CAT.VOK", "c"},
      {"../My Pictures/a long name.vok", 0, "A:\\MYPICT~1\\ALONGN~1.VOK", "l"},
      {"link/a long name.vok", 0, "A:\\MYPICT~1\\ALONGN~1.VOK", "l"},  // the real directory
      {"../表/x.vok", 0, "A:\\\x95\x5C\\X.VOK", "x"},
      {"..", 3, ""},
      {"missing.vok", 2, ""},
      {"nodir/cat.vok", 3, ""},
      {"/etc/passwd", 3, ""},  // outside the drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string out = "unchanged";
    EXPECT_EQ(dos::dos_path(c.host.c_str(), out), c.rc);
    EXPECT_EQ(out, c.want);
    if (c.rc == 0) {
      EXPECT_EQ(read_dos(out), c.content);
    }
  }
}

}  // namespace

namespace {

TEST_F(CurdirTest, AnAncestorOfManyNamesIsNotNamedWholeToNameOneOfThem) {
  // MANY holds long names of files and directories sharing their first
  // letters, names with other extensions and 8.3 names that take aliases'
  // places; the working directory is one of its long-named directories.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(1000 + i);
    dir.write("many/picture" + n + ".vok", "p");
    if (i % 10 == 0) dir.mkdir("many/picture" + n);
  }
  for (const char* d : {"many/sub.dir.name", "many/sub.dir.nam2", "many/東京都の風景",
                        "many/.hidden dir", "many/PICTUR~1", "many/picture"}) {
    dir.mkdir(d);
  }
  dir.write("many/SUB~1.NAM", "8.3");
  dos::test::set_root(dir.path().c_str());
  // What the whole table of MANY names them, read once beforehand.
  std::vector<std::string> all = names_of(dos_test::find_all("A:\\MANY\\*.*"));
  const auto dos_of = [&](const std::string& host) {
    std::vector<dos::names::entry> e;
    dos::names::read_dir(dir.path("many"), e);
    for (const auto& x : e) {
      if (x.host == host) return x.dos;
    }
    return std::string("<none>");
  };
  for (const char* sub :
       {"picture1050", "picture", "sub.dir.name", "東京都の風景", ".hidden dir"}) {
    SCOPED_TRACE(sub);
    const std::string want = dos_of(sub);
    ASSERT_NE(std::find(all.begin(), all.end(), want), all.end()) << want;
    dos::test::reset();
    dos::test::set_root(dir.path().c_str());
    dos::test::count_dir_reads();
    dir.write(std::string("many/") + sub + "/CAT.VOK", sub);
    fs::current_path(dir.path() / "many" / sub);
    EXPECT_EQ(curdir(), "MANY\\" + want);
    // The listing of the working directory by its whole DOS path, and a
    // file in it, reach it without the table of MANY either.
    EXPECT_EQ(names_of(dos_test::find_all("A:\\MANY\\" + want + "\\*.VOK")),
              std::vector<std::string>{"CAT.VOK"});
    EXPECT_EQ(read_dos("A:\\MANY\\" + want + "\\CAT.VOK"), sub);
    EXPECT_EQ(dos::test::dir_reads().count(dir.path("many")), 0u);
  }
}

}  // namespace
