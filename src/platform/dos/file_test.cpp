// Deleting, renaming and replacing files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;
using dos_test::DriveTest;
using dos_test::mode_of;
using dos_test::TempDir;

struct owner {
  uid_t uid;
  gid_t gid;
};

owner owner_of(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

// --- remove ---

TEST_F(DriveTest, RemoveDeletesTheFileItsDosNameNames) {
  dir.write("cat.vok", "");
  dir.write("long name.vok", "");
  dir.write("sub/x", "");
  EXPECT_EQ(dos::remove("A:\\CAT.VOK"), 0);
  EXPECT_EQ(dos::remove("a:\\longna~1.vok"), 0);
  EXPECT_EQ(dos::remove("A:\\SUB\\X"), 0);
  EXPECT_EQ(listing(dir.root()), (Names{"sub"}));
}

TEST_F(DriveTest, RemoveRefusesDirectoriesAndReadOnlyFiles) {
  dir.write("ro.vok", "keep");
  ::chmod(dir.path("ro.vok").c_str(), 0444);
  dir.write("ownerro.vok", "keep");
  ::chmod(dir.path("ownerro.vok").c_str(), 0577);
  dir.mkdir("sub");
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
  ASSERT_EQ(::symlink("target", dir.path("link").c_str()), 0);
  EXPECT_EQ(dos::remove("A:\\LINK"), 0);
  EXPECT_FALSE(dir.exists("link"));
  EXPECT_EQ(dir.read("target"), "t");
}

// --- rename ---

TEST_F(DriveTest, RenameMovesWithinTheDriveUnderTheNewDosName) {
  dir.write("DAXOTEMP.TMP", "new");
  dir.mkdir("pics");
  EXPECT_EQ(dos::rename("A:\\DAXOTEMP.TMP", "A:\\PICS\\cat.vok"), 0);
  EXPECT_EQ(listing(dir.root() / "pics"), (Names{"CAT.VOK"}));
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
  for (const auto& c : cases) EXPECT_EQ(dos::rename(c.from, c.to), c.rc) << c.from << " " << c.to;
  EXPECT_EQ(listing(dir.root()), (Names{"a.tmp", "cat.vok", "long name.vok"}));
  EXPECT_EQ(dir.read("cat.vok"), "cat");
}

// --- replace ---

TEST_F(DriveTest, ReplacePutsTheNewFileInTheOldOnesPlace) {
  dir.write("pics/cat.vok", "old");
  dir.write("DAXOTEMP.TMP", "new");
  EXPECT_EQ(dos::replace("A:\\DAXOTEMP.TMP", "A:\\PICS\\CAT.VOK"), 0);
  EXPECT_EQ(listing(dir.root()), (Names{"pics"}));
  EXPECT_EQ(listing(dir.root() / "pics"), (Names{"cat.vok"}));  // the host name is kept
  EXPECT_EQ(dir.read("pics/cat.vok"), "new");
}

TEST_F(DriveTest, ReplaceKeepsModeAndOwner) {
  struct {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } cases[] = {{0640, 1234, 5678}, {0600, 0, 0}, {0664, 42, 0}, {02755, 7, 8}};
  for (const auto& c : cases) {
    dir.write("cat.vok", "old");
    ASSERT_EQ(::chown(dir.path("cat.vok").c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(dir.path("cat.vok").c_str(), c.mode), 0);
    dir.write("DAXOTEMP.TMP", "new");
    ::chmod(dir.path("DAXOTEMP.TMP").c_str(), 0600);
    ASSERT_EQ(dos::replace("A:\\DAXOTEMP.TMP", "A:\\CAT.VOK"), 0) << std::oct << c.mode;
    EXPECT_EQ(dir.read("cat.vok"), "new");
    EXPECT_EQ(mode_of(dir.path("cat.vok")), c.mode);
    EXPECT_EQ(owner_of(dir.path("cat.vok")).uid, c.uid);
    EXPECT_EQ(owner_of(dir.path("cat.vok")).gid, c.gid);
  }
}

TEST_F(DriveTest, ReplaceRewritesTheTargetOfALinkAndKeepsTheLink) {
  dir.write("real/target.vok", "old");
  ::chmod(dir.path("real/target.vok").c_str(), 0640);
  ASSERT_EQ(::symlink("real/target.vok", dir.path("cat.vok").c_str()), 0);
  dir.write("DAXOTEMP.TMP", "new");
  EXPECT_EQ(dos::replace("A:\\DAXOTEMP.TMP", "A:\\CAT.VOK"), 0);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.path("cat.vok").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fs::read_symlink(dir.path("cat.vok")), "real/target.vok");
  EXPECT_EQ(dir.read("real/target.vok"), "new");
  EXPECT_EQ(mode_of(dir.path("real/target.vok")), 0640u);
  EXPECT_FALSE(dir.exists("DAXOTEMP.TMP"));
}

TEST_F(DriveTest, ReplaceRefusesAndChangesNothing) {
  dir.write("ro.vok", "old");
  ::chmod(dir.path("ro.vok").c_str(), 0444);
  dir.write("ownerro.vok", "old");
  ::chmod(dir.path("ownerro.vok").c_str(), 0466);
  dir.mkdir("sub.vok");
  dir.write("ok.vok", "old");
  dir.write("DAXOTEMP.TMP", "new");
  ASSERT_EQ(::symlink("ok.vok", dir.path("link.tmp").c_str()), 0);
  struct {
    const char* from;
    const char* to;
    int rc;
  } cases[] = {
      {"A:\\DAXOTEMP.TMP", "A:\\RO.VOK", 5},
      {"A:\\DAXOTEMP.TMP", "A:\\OWNERRO.VOK", 5},
      {"A:\\DAXOTEMP.TMP", "A:\\SUB.VOK", 5},
      {"A:\\DAXOTEMP.TMP", "A:\\NONE.VOK", 2},
      {"A:\\DAXOTEMP.TMP", "A:\\NODIR\\OK.VOK", 3},
      {"A:\\NONE.TMP", "A:\\OK.VOK", 2},
      {"A:\\SUB.VOK", "A:\\OK.VOK", 5},   // not a file
      {"A:\\LINK.TMP", "A:\\OK.VOK", 5},  // the new file may not be a link
      {"A:\\OK.VOK", "A:\\OK.VOK", 5},    // the same file
      {"A:\\LINK.TMP", "A:\\LINK.TMP", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::replace(c.from, c.to), c.rc) << c.from << " " << c.to;
  }
  EXPECT_EQ(dir.read("ro.vok"), "old");
  EXPECT_EQ(mode_of(dir.path("ro.vok")), 0444u);
  EXPECT_EQ(dir.read("ownerro.vok"), "old");
  EXPECT_EQ(dir.read("ok.vok"), "old");
  EXPECT_EQ(dir.read("DAXOTEMP.TMP"), "new");
  EXPECT_EQ(listing(dir.root()),
            (Names{"DAXOTEMP.TMP", "link.tmp", "ok.vok", "ownerro.vok", "ro.vok", "sub.vok"}));
}

// A picture on a memory file system, the new copy on the disk.
class CrossDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(disk.root().c_str(), &a), 0);
    ASSERT_EQ(::stat(memory.root().c_str(), &b), 0);
    if (a.st_dev == b.st_dev) {
      GTEST_SKIP() << "/tmp and /dev/shm are the same file system here; no move across file "
                      "systems to test";
    }
    dos::test::reset();
    dos::test::set_root("/");
    from = "A:\\TMP\\" + disk.dos_name() + "\\DAXOTEMP.TMP";
    to = "A:\\DEV\\SHM\\" + memory.dos_name() + "\\CAT.VOK";
  }
  void TearDown() override { dos::test::reset(); }

  TempDir disk{"/tmp"};
  TempDir memory{"/dev/shm"};
  std::string from;
  std::string to;
};

TEST_F(CrossDevice, TheCopyIsMadeNextToTheTargetAndRenamedOverIt) {
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
  memory.write("cat.vok", "old");
  ASSERT_EQ(::chown(memory.path("cat.vok").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(memory.path("cat.vok").c_str(), 0640), 0);
  disk.write("DAXOTEMP.TMP", data);
  EXPECT_EQ(dos::replace(from.c_str(), to.c_str()), 0);
  EXPECT_EQ(memory.read("cat.vok"), data);
  EXPECT_EQ(mode_of(memory.path("cat.vok")), 0640u);
  EXPECT_EQ(owner_of(memory.path("cat.vok")).uid, 1234u);
  EXPECT_EQ(owner_of(memory.path("cat.vok")).gid, 5678u);
  EXPECT_EQ(listing(memory.root()), (Names{"cat.vok"}));
  EXPECT_EQ(listing(disk.root()), Names{});
}

TEST_F(CrossDevice, AFailedCopyLeavesTheTargetAndRemovesTheCopy) {
  memory.write("cat.vok", "old");
  disk.write("DAXOTEMP.TMP", std::string(100000, 'n'));
  // In a child with a file-size limit the copy cannot be written whole.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::_exit(dos::replace(from.c_str(), to.c_str()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(memory.read("cat.vok"), "old");
  EXPECT_EQ(listing(memory.root()), (Names{"cat.vok"}));
  EXPECT_EQ(listing(disk.root()), (Names{"DAXOTEMP.TMP"}));
}

TEST_F(CrossDevice, RenameAcrossFileSystemsIsRefused) {
  disk.write("DAXOTEMP.TMP", "new");
  EXPECT_EQ(dos::rename(from.c_str(), to.c_str()), 17);
  EXPECT_EQ(disk.read("DAXOTEMP.TMP"), "new");
  EXPECT_EQ(listing(memory.root()), Names{});
}

}  // namespace
