// Deleting and renaming files. Replacing them is in replace_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;
using dos_test::DriveTest;
using dos_test::mode_of;
using dos_test::TempDir;

using dos_test::listing;

using Names = std::vector<std::string>;

// --- remove ---

TEST_F(DriveTest, RemoveDeletesTheFileItsDosNameNames) {
  dir.write("cat.vok", "");
  dir.write("long name.vok", "");
  dir.write("sub/x", "");
  EXPECT_EQ(dos::remove("A:\\CAT.VOK"), 0);
  // The drive letter and the alias are given in lower case on purpose, since locate takes "a:" as
  // well as "A:". The alias of "long name.vok" drops the space, keeps six letters and adds ~1,
  // which gives LONGNA~1.VOK.
  EXPECT_EQ(dos::remove("a:\\longna~1.vok"), 0);
  EXPECT_EQ(dos::remove("A:\\SUB\\X"), 0);
  EXPECT_EQ(listing(dir.path()), (Names{"sub"}));
}

TEST_F(DriveTest, RemoveRefusesDirectoriesAndReadOnlyFiles) {
  dir.write("ro.vok", "keep");
  ::chmod(dir.path("ro.vok").c_str(), 0444);
  // Mode 0577 takes the write bit from the owner but leaves it to group and others. Expecting 5
  // here pins the rule to the owner's bit; a check for any write bit at all would let this file be
  // deleted.
  dir.write("ownerro.vok", "keep");
  ::chmod(dir.path("ownerro.vok").c_str(), 0577);
  dir.mkdir("sub");
  // Code 5 means the entry was found but may not be deleted, and "A:\SUB\.." belongs there because
  // it names the root directory. RO.VOK\X gives 3 because a file stands where locate needs a
  // directory. "A:\" gives 2 because its last component is empty.
  struct {
    const char* path;
    int rc;
  } cases[] = {
      {"A:\\RO.VOK", 5}, {"A:\\OWNERRO.VOK", 5}, {"A:\\SUB", 5},       {"A:\\SUB\\..", 5},
      {"A:\\NONE", 2},   {"A:\\NODIR\\X", 3},    {"A:\\RO.VOK\\X", 3}, {"A:\\", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::remove(c.path), c.rc) << c.path;
  EXPECT_EQ(dir.read("ro.vok"), "keep");
  EXPECT_EQ(dir.read("ownerro.vok"), "keep");
  EXPECT_TRUE(dir.exists("sub"));
}

TEST_F(DriveTest, RemovingALinkLeavesItsTarget) {
  dir.write("target", "t");
  // The link's text is relative, so it resolves inside the test directory. Removal has to act on
  // the link entry itself; following it would delete "target" and leave a dangling link.
  ASSERT_EQ(::symlink("target", dir.path("link").c_str()), 0);
  EXPECT_EQ(dos::remove("A:\\LINK"), 0);
  EXPECT_FALSE(dir.exists("link"));
  EXPECT_EQ(dir.read("target"), "t");
}

// --- rename ---

TEST_F(DriveTest, RenameMovesWithinTheDriveUnderTheNewDosName) {
  dir.write("DAXOTEMP.TMP", "new");
  dir.mkdir("pics");
  // PICS resolves to the existing host directory "pics", which keeps its lower-case name. The new
  // last component has no host entry yet, so it is created in upper case: "cat.vok" becomes
  // CAT.VOK on the host.
  EXPECT_EQ(dos::rename("A:\\DAXOTEMP.TMP", "A:\\PICS\\cat.vok"), 0);
  EXPECT_EQ(listing(dir.path() / "pics"), (Names{"CAT.VOK"}));
  EXPECT_EQ(dir.read("pics/CAT.VOK"), "new");
  EXPECT_FALSE(dir.exists("DAXOTEMP.TMP"));

  dir.write("long name.txt", "long");
  EXPECT_EQ(dos::rename("A:\\LONGNA~1.TXT", "A:\\SHORT.TXT"), 0);
  EXPECT_EQ(dir.read("SHORT.TXT"), "long");
}

TEST_F(DriveTest, RenameFailsWhenTheNewNameExistsOrTheOldOneDoesNot) {
  dir.write("a.tmp", "a");
  dir.write("cat.vok", "cat");
  dir.write("long name.vok", "long");
  // An existing target gives 5 even when it is the source itself, so rename never replaces a file
  // here. Names that don't fit 8.3 also give 5 and are not shortened: one has a space, the other a
  // base of 11 letters. A missing source gives 2, a missing directory on either side 3.
  struct {
    const char* from;
    const char* to;
    int rc;
  } cases[] = {
      {"A:\\A.TMP", "A:\\CAT.VOK", 5},       // exists, in another case
      {"A:\\A.TMP", "A:\\LONGNA~1.VOK", 5},  // exists as an alias
      {"A:\\A.TMP", "A:\\A.TMP", 5},
      {"A:\\NONE.TMP", "A:\\NEW.VOK", 2},
      {"A:\\NODIR\\A.TMP", "A:\\NEW.VOK", 3},
      {"A:\\A.TMP", "A:\\NODIR\\NEW.VOK", 3},
      {"A:\\A.TMP", "A:\\not valid.vok", 5},
      {"A:\\A.TMP", "A:\\TOOLONGNAME.VOK", 5},
      {"A:\\A.TMP", "A:\\", 5},
  };
  // The cases share one a.tmp, so each relies on the earlier ones having moved nothing. The
  // listing after the loop would show a stray move or a new entry.
  for (const auto& c : cases) EXPECT_EQ(dos::rename(c.from, c.to), c.rc) << c.from << " " << c.to;
  EXPECT_EQ(listing(dir.path()), (Names{"a.tmp", "cat.vok", "long name.vok"}));
  EXPECT_EQ(dir.read("cat.vok"), "cat");
}

// A file on the disk, a directory on a memory file system.
class CrossDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(disk.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(memory.path().c_str(), &b), 0);
    // Two directories on one device would let the rename succeed, so the test only makes sense
    // when the device numbers differ. The skip also leaves SetUp early, and googletest then passes
    // over the test body but still runs TearDown.
    if (a.st_dev == b.st_dev) {
      GTEST_SKIP() << "/tmp and /dev/shm are the same file system here; no move across file "
                      "systems to test";
    }
    dos::test::reset();
    // The two directories have only the host root in common, so A: must be rooted there for one
    // drive to reach both.
    dos::test::set_root("/");
    from = "A:\\TMP\\" + disk.dos_name() + "\\DAXOTEMP.TMP";
    to = "A:\\DEV\\SHM\\" + memory.dos_name() + "\\CAT.VOK";
  }
  void TearDown() override { dos::test::reset(); }

  TempDir disk{"VK", "/tmp"};
  TempDir memory{"VK", "/dev/shm"};
  std::string from;
  std::string to;
};

TEST_F(CrossDevice, RenameAcrossFileSystemsIsRefused) {
  disk.write("DAXOTEMP.TMP", "new");
  // 17 is the MS-DOS code for "not same device". The refusal must not fall back to copying: the
  // source keeps its content and the target directory stays empty.
  EXPECT_EQ(dos::rename(from.c_str(), to.c_str()), 17);
  EXPECT_EQ(disk.read("DAXOTEMP.TMP"), "new");
  EXPECT_EQ(listing(memory.path()), Names{});
}

}  // namespace
