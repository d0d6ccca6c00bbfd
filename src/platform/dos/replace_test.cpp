// Replacing a file safely: the picture fixed at open, the private copy, the
// check that the picture is unchanged, the rename by directory handle, and
// the kept copy's name.
#include "platform/dos/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/copy_names.h"
#include "platform/dos/drive.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;
using copy_names::kept;
using copy_names::kKept;
using copy_names::kPrivatePrefix;
using dos_test::mode_of;
using dos_test::TempDir;

struct owner {
  uid_t uid;
  gid_t gid;
};

// Uses lstat, so for a symbolic link this gives the owner of the link itself and not of the file
// behind it.
owner owner_of(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

using Names = std::vector<std::string>;

// Opens the picture named by the DOS path and fixes it, as the interactive
// run does (fopen, then pin). nullptr when it cannot be opened or fixed.
dos::stream* open_picture(const char* path, dos::picture& p) {
  dos::stream* s = dos::fopen(path, "rb");
  // pin's failure is turned into nullptr here and the stream is closed first, so a caller has to
  // close a stream only when it got one back.
  if (s != nullptr && dos::pin(s, path, p) != 0) {
    dos::fclose(s);
    return nullptr;
  }
  return s;
}

using dos_test::listing;

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
  // plain char above 127 can be.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The names of the private copies in a directory.
Names copies(const fs::path& dir) {
  Names out;
  for (const auto& n : listing(dir)) {
    // rfind with position 0 can match only at the start of the name, so this is a prefix test that
    // does not scan the rest.
    if (n.rfind(kPrivatePrefix, 0) == 0) out.push_back(n);
  }
  return out;
}

// A: rooted at a temporary directory that is also the working directory.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root and the lease setting are held outside the fixture, so they are reset before use as
    // well as in TearDown.
    dos::test::reset();
    dos::test::set_root(dir.path().c_str());
    // The tests change the picture from this very process, which a lease
    // would hold back; the lease is seen at work with other processes.
    dos::test::refuse_leases();
    // Saved so that TearDown can leave the temporary directory. The fixture's members are
    // destroyed after TearDown, so by then the process no longer stands in the directory.
    old_cwd = fs::current_path();
    fs::current_path(dir.path());
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    dos::test::reset();
  }

  // Opens the picture and writes `bytes` to a fresh copy, synced and
  // closed; `between` runs after the copy is written and before commit.
  template <class F>
  int rewrite(const char* path, const std::string& bytes, dos::picture& p, dos::copy& c,
              F between) {
    dos::stream* in = open_picture(path, p);
    // -1 means the picture could not be opened or fixed, -2 that no copy could be made; otherwise
    // the caller gets commit's own result.
    if (in == nullptr) return -1;
    // The stream is not needed past this point: create_copy and commit work from what pin recorded
    // in p.
    dos::fclose(in);
    dos::stream* out = dos::create_copy(p, c);
    if (out == nullptr) return -2;
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they do not
    // compile in a function returning int.
    EXPECT_EQ(dos::fwrite(bytes.data(), bytes.size(), out), bytes.size());
    EXPECT_EQ(dos::fsync(out), 0);
    EXPECT_EQ(dos::fclose(out), 0);
    // The picture is already fixed and the copy already closed, so whatever a test does here falls
    // in the window that commit's check has to cover.
    between();
    return dos::commit(p, c);
  }
  // The picture and the copy end with this call. A test that looks at c afterwards, or hands it to
  // keep, needs the longer form.
  int rewrite(const char* path, const std::string& bytes) {
    dos::picture p;
    dos::copy c;
    return rewrite(path, bytes, p, c, [] {});
  }

  TempDir dir;
  fs::path old_cwd;
};

TEST_F(Replace, PutsTheNewContentsInTheOldFilesPlaceUnderItsHostName) {
  dir.write("pics/cat.vok", "old");
  // The drive's root is the temporary directory, so this upper-case path must find pics/cat.vok,
  // and the result must keep the lower-case host name.
  EXPECT_EQ(rewrite("A:\\PICS\\CAT.VOK", "new"), dos::kReplaced);
  EXPECT_EQ(listing(dir.path()), (Names{"pics"}));
  EXPECT_EQ(listing(dir.path() / "pics"), (Names{"cat.vok"}));
  EXPECT_EQ(dir.read("pics/cat.vok"), "new");
}

TEST_F(Replace, KeepsModeAndOwner) {
  // Giving a file to another user takes root. Without it the owner checks are left out and the
  // modes are still tested.
  const bool root = ::geteuid() == 0;
  struct {
    mode_t mode;
    uid_t uid;
    // 02755 carries the set-group-ID bit, so more than the nine permission bits has to survive the
    // replacement.
    gid_t gid;
  } cases[] = {{0640, 1234, 5678}, {0600, 0, 0}, {0664, 42, 0}, {02755, 7, 8}};
  for (const auto& c : cases) {
    dir.write("cat.vok", "old");
    if (root) {
      ASSERT_EQ(::chown(dir.path("cat.vok").c_str(), c.uid, c.gid), 0);
    }
    // Comes after chown, since a change of owner may clear the set-group-ID bit and the 02755 case
    // would then start from the wrong mode.
    ASSERT_EQ(::chmod(dir.path("cat.vok").c_str(), c.mode), 0);
    ASSERT_EQ(rewrite("A:\\CAT.VOK", "new"), dos::kReplaced) << std::oct << c.mode;
    EXPECT_EQ(dir.read("cat.vok"), "new");
    EXPECT_EQ(mode_of(dir.path("cat.vok")), c.mode);
    if (root) {
      EXPECT_EQ(owner_of(dir.path("cat.vok")).uid, c.uid);
      EXPECT_EQ(owner_of(dir.path("cat.vok")).gid, c.gid);
    }
    EXPECT_EQ(listing(dir.path()), (Names{"cat.vok"}));
  }
}

TEST_F(Replace, RewritesTheTargetOfALinkAndKeepsTheLink) {
  dir.write("real/target.vok", "old");
  ::chmod(dir.path("real/target.vok").c_str(), 0640);
  ASSERT_EQ(::symlink("real/target.vok", dir.path("cat.vok").c_str()), 0);
  EXPECT_EQ(rewrite("A:\\CAT.VOK", "new"), dos::kReplaced);
  // read_symlink gives the link's own text. Had the rename landed on cat.vok itself, a regular
  // file would stand here and this call would throw.
  EXPECT_EQ(fs::read_symlink(dir.path("cat.vok")), "real/target.vok");
  EXPECT_EQ(dir.read("real/target.vok"), "new");
  EXPECT_EQ(mode_of(dir.path("real/target.vok")), 0640u);
  EXPECT_EQ(listing(dir.path() / "real"), (Names{"target.vok"}));
}

TEST_F(Replace, TheCopyIsPrivateAndBesideTheRealFile) {
  dir.write("real/target.vok", "old");
  ::chmod(dir.path("real/target.vok").c_str(), 0644);
  ASSERT_EQ(::symlink("real/target.vok", dir.path("cat.vok").c_str()), 0);
  // With an empty mask no permission bits are stripped, so the modes seen below are the ones the
  // code asked for and do not depend on the caller's umask.
  const mode_t mask = ::umask(0);
  dos::picture p;
  dos::copy c;
  const int rc = rewrite("A:\\CAT.VOK", "new", p, c, [&] {
    // A private directory of the run's own, which no one else may enter;
    // the copy in it under the picture's name, with the picture's mode
    // from the start, so that its sync makes the mode durable too.
    const Names made = copies(dir.path() / "real");
    // ASSERT leaves just this lambda, which keeps made[0] from being read when the list is empty;
    // commit still runs afterwards.
    ASSERT_EQ(made.size(), 1u);
    // The prefix .DAXOTEMP. has 10 characters and 6 varying ones follow it, which makes 16.
    EXPECT_EQ(made[0].size(), 16u);
    EXPECT_EQ(mode_of(dir.path("real/" + made[0])), 0700u);
    EXPECT_EQ(listing(dir.path() / "real" / made[0]), Names{"target.vok"});
    EXPECT_EQ(mode_of(dir.path("real/" + made[0] + "/target.vok")), 0644u);
  });
  ::umask(mask);
  EXPECT_EQ(rc, dos::kReplaced);
  EXPECT_EQ(mode_of(dir.path("real/target.vok")), 0644u);
}

TEST_F(Replace, ARefusedOrChangedPictureIsLeftAndTheCopyStaysPrivate) {
  // A null change leaves the picture alone, so the refusal must come from its mode. In the 0466
  // case group and others may write but the owner may not, and that still counts as read-only.
  struct Case {
    const char* what;
    mode_t mode;
    void (*change)(const TempDir&);  // done while the copy is written
    int rc;
  } cases[] = {
      {"read-only", 0444, nullptr, dos::kReadOnly},
      {"read-only for its owner", 0466, nullptr, dos::kReadOnly},
      {"written in place", 0644,
       [](const TempDir& d) {
         const int fd = ::open(d.path("cat.vok").c_str(), O_WRONLY);
         // "old" becomes "Xld": the same file with the same length of 3, so neither its identity
         // nor its size gives the change away.
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
       },
       dos::kChanged},
      {"grown", 0644, [](const TempDir& d) { d.write("cat.vok", "older"); }, dos::kChanged},
      {"replaced by another file", 0644,
       [](const TempDir& d) {
         // The new file has the same name, length and bytes as the old one; what differs is which
         // file it is.
         d.write("other", "old");
         fs::rename(d.path("other"), d.path("cat.vok"));
       },
       dos::kChanged},
      {"swapped for a link", 0644,
       [](const TempDir& d) {
         // If commit followed the new link it would overwrite "precious". The snapshot comparison
         // below would show that under both names, elsewhere and cat.vok.
         d.write("elsewhere", "precious");
         fs::rename(d.path("cat.vok"), d.path("was.vok"));
         fs::create_symlink("elsewhere", d.path("cat.vok"));
       },
       dos::kChanged},
      {"removed", 0644, [](const TempDir& d) { fs::remove(d.path("cat.vok")); }, dos::kChanged},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case needs an empty directory: a DAXOTEMP.TMP kept by the case before would push this
    // one's copy to DAXOTEM1.TMP.
    for (const auto& n : listing(dir.path())) fs::remove_all(dir.path() / n);
    dir.write("cat.vok", "old");
    ::chmod(dir.path("cat.vok").c_str(), k.mode);
    // Names and contents of everything but the private copies. It is called twice, once just
    // before commit and once after it.
    const auto before = [&] {
      std::vector<std::pair<std::string, std::string>> s;
      for (const auto& n : listing(dir.path())) {
        if (n.rfind(kPrivatePrefix, 0) != 0) s.emplace_back(n, dir.read(n));
      }
      return s;
    };
    dos::picture p;
    dos::copy c;
    std::vector<std::pair<std::string, std::string>> then;
    const int rc = rewrite("A:\\CAT.VOK", "new", p, c, [&] {
      if (k.change != nullptr) k.change(dir);
      // Taken after the change, so the comparison below measures what commit did and not what the
      // test did.
      then = before();
    });
    EXPECT_EQ(rc, k.rc);
    // Nothing but the copy changed, and the copy is 0600.
    EXPECT_EQ(copies(dir.path()), Names{c.dir_name});
    EXPECT_EQ(dir.read(c.dir_name + "/" + c.name), "new");
    // Before commit the copy carries the picture's mode, as the test above shows with 0644. A
    // refused commit has to take that back to 0600.
    EXPECT_EQ(mode_of(dir.path(c.dir_name + "/" + c.name)), 0600u);
    EXPECT_EQ(before(), then);
    std::string shown;
    // keep moves the copy out of its private directory, removes that directory and reports the new
    // name in shown.
    dos::keep(c, shown);
    EXPECT_EQ(shown, kKept);
    EXPECT_EQ(dir.read(kKept), "new");
    EXPECT_EQ(mode_of(dir.path(kKept)), 0600u);
    EXPECT_EQ(copies(dir.path()), Names{});
  }
}

// The names of the copies as the user sees them, spelled out here and
// nowhere else: the tests name them through common/copy_names.h, whose
// spelling this pins.
TEST_F(Replace, TheCopiesHaveTheNamesTheUserSees) {
  const std::regex private_dir(R"(\.DAXOTEMP\.[A-Za-z0-9]{6})");
  // From the second name on, the digit takes the place of the final P, so DAXOTEM1 still has the 8
  // letters a DOS name allows.
  const char* const kept_names[] = {"DAXOTEMP.TMP", "DAXOTEM1.TMP", "DAXOTEM2.TMP", "DAXOTEM3.TMP",
                                    "DAXOTEM4.TMP", "DAXOTEM5.TMP", "DAXOTEM6.TMP", "DAXOTEM7.TMP",
                                    "DAXOTEM8.TMP", "DAXOTEM9.TMP"};
  EXPECT_STREQ(kPrivatePrefix, ".DAXOTEMP.");
  EXPECT_STREQ(kKept, kept_names[0]);
  dir.write("cat.vok", "old");
  ::chmod(dir.path("cat.vok").c_str(), 0444);
  // The picture is read-only, so every pass is refused and leaves a kept copy behind. The names
  // fill up in order and pass n must get name n.
  for (int n = 0; n <= 9; ++n) {
    SCOPED_TRACE(kept_names[n]);
    EXPECT_EQ(kept(n), kept_names[n]);
    dos::picture p;
    dos::copy c;
    Names made;
    // The listing is taken before commit and keep, while the private directory still exists.
    ASSERT_EQ(rewrite("A:\\CAT.VOK", "new", p, c, [&] { made = listing(dir.path()); }),
              dos::kReadOnly);
    // While the run works, its private directory is the one new name.
    std::erase_if(made, [](const std::string& name) {
      // Drops the picture and the copies kept by earlier passes. The private directory's name
      // starts with a dot, so the second test does not match it.
      return name == "cat.vok" || name.rfind("DAXOTEM", 0) == 0;
    });
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::regex_match(made[0], private_dir)) << made[0];
    EXPECT_EQ(made[0], c.dir_name);
    std::string shown;
    dos::keep(c, shown);
    EXPECT_EQ(shown, kept_names[n]);
    EXPECT_TRUE(dir.exists(kept_names[n]));
  }
}

TEST_F(Replace, TheKeptCopyTakesTheFirstFreeNameAndReplacesNothing) {
  dir.write("cat.vok", "old");
  ::chmod(dir.path("cat.vok").c_str(), 0444);
  dir.write(lower(kept(0)), "a");  // taken, whatever the case of its letters
  dir.mkdir(kept(1));
  // A link to nothing still takes its name, though a check that follows links would report the
  // name as free.
  ASSERT_EQ(::symlink("nowhere", dir.path(kept(2)).c_str()), 0);
  // Names 0 to 2 are taken above, so passes 3 to 9 use up the other seven and pass 10 finds none.
  for (int n = 3; n <= 10; ++n) {
    // Past the last name none is free.
    const std::string want = n <= 9 ? kept(n) : "";
    SCOPED_TRACE(want);
    dos::picture p;
    dos::copy c;
    // The wanted name is also the copy's contents, so reading it back shows that this pass's copy,
    // and not an earlier one, lies under that name.
    ASSERT_EQ(rewrite("A:\\CAT.VOK", want, p, c, [] {}), dos::kReadOnly);
    std::string shown;
    dos::keep(c, shown);
    if (!want.empty()) {
      EXPECT_EQ(shown, want);
      EXPECT_EQ(dir.read(want), want);
    } else {
      // No name free: the copy stays under its own, in its directory.
      EXPECT_EQ(copies(dir.path()), Names{c.dir_name});
      // With no kept name to give, shown is the full path of the copy where it lies.
      EXPECT_EQ(shown, dir.path(c.dir_name + "/" + c.name));
      EXPECT_EQ(dir.read(c.dir_name + "/" + c.name), "");
    }
  }
  EXPECT_EQ(dir.read(lower(kept(0))), "a");
  // The link still stands and still points to nowhere, so the copy neither replaced it nor was
  // written through it.
  EXPECT_EQ(fs::read_symlink(dir.path(kept(2))), "nowhere");
  EXPECT_TRUE(fs::is_directory(dir.path(kept(1))));
  EXPECT_EQ(dir.read("cat.vok"), "old");
}

TEST_F(Replace, ACopyLetGoRemovesOnlyItsOwnFile) {
  dir.write("cat.vok", "old");
  std::string mine;
  {
    dos::picture p;
    dos::copy c;
    dos::stream* in = open_picture("A:\\CAT.VOK", p);
    ASSERT_NE(in, nullptr);
    dos::fclose(in);
    dos::stream* out = dos::create_copy(p, c);
    ASSERT_NE(out, nullptr);
    dos::fclose(out);
    // Someone who may (the same user) put a file of their own under the
    // copy's name.
    fs::remove(dir.path(c.dir_name + "/" + c.name));
    dir.write(c.dir_name + "/" + c.name, "theirs");
    mine = c.dir_name + "/" + c.name;
  }
  const Names left = copies(dir.path());
  // The private directory stays because the other file is still in it.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(dir.read(mine), "theirs");
  {
    dos::picture p;
    dos::copy c;
    dos::stream* in = open_picture("A:\\CAT.VOK", p);
    dos::fclose(in);
    // The same round without interference: this copy and its directory must go at the end of the
    // scope, leaving just what the first round left.
    dos::fclose(dos::create_copy(p, c));
  }
  EXPECT_EQ(copies(dir.path()), left);
  EXPECT_EQ(dir.read("cat.vok"), "old");
}

TEST_F(Replace, NoPictureNoCopy) {
  dir.mkdir("sub.vok");
  dos::picture p;
  // One case each for a missing file, a directory and a missing parent directory.
  for (const char* path : {"A:\\NONE.VOK", "A:\\SUB.VOK", "A:\\NODIR\\OK.VOK"}) {
    EXPECT_EQ(open_picture(path, p), nullptr) << path;
  }
  EXPECT_EQ(listing(dir.path()), (Names{"sub.vok"}));
}

TEST_F(Replace, APictureNamedByItsHostPathIsFixedLikeAnyOther) {
  dir.write("My Pictures/a long name.vok", "old");
  dir.mkdir("sub.vok");
  ::symlink("My Pictures/a long name.vok", dir.path("link.vok").c_str());
  for (const char* host : {"My Pictures/a long name.vok", "./link.vok"}) {
    SCOPED_TRACE(host);
    // The first pass leaves "new" behind, so the contents are put back; otherwise the second pass
    // could not show that it replaced anything.
    dir.write("My Pictures/a long name.vok", "old");
    dos::picture p;
    dos::stream* in = dos::open_host_picture(host, p);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(p.name, "a long name.vok");  // the real file, behind the link
    dos::fclose(in);
    dos::copy c;
    dos::stream* out = dos::create_copy(p, c);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(dos::fwrite("new", 3, out), 3u);
    EXPECT_EQ(dos::fsync(out), 0);
    EXPECT_EQ(dos::fclose(out), 0);
    EXPECT_EQ(dos::commit(p, c), dos::kReplaced);
    EXPECT_EQ(dir.read("My Pictures/a long name.vok"), "new");
  }
  // A plain open of a FIFO for reading waits for a writer, so open_host_picture must turn it down
  // without blocking.
  ASSERT_EQ(::mkfifo(dir.path("fifo.vok").c_str(), 0644), 0);
  dos::picture p;
  for (const char* host : {"none.vok", "sub.vok", "fifo.vok"}) {
    EXPECT_EQ(dos::open_host_picture(host, p), nullptr) << host;
  }
  EXPECT_EQ(listing(dir.path()), (Names{"My Pictures", "fifo.vok", "link.vok", "sub.vok"}));
}

// The picture on a memory file system, the working directory on the disk.
class ReplaceAcrossDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(disk.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(memory.path().c_str(), &b), 0);
    // The skip returns before old_cwd is set. TearDown still runs, and tells this case by the
    // empty path.
    if (a.st_dev == b.st_dev) {
      GTEST_SKIP() << "/tmp and /dev/shm are the same file system here; nothing to test";
    }
    dos::test::reset();
    // The root is the whole host tree, so that a DOS path can reach /dev/shm while the working
    // directory is under /tmp.
    dos::test::set_root("/");
    old_cwd = fs::current_path();
    fs::current_path(disk.path());
    to = "A:\\DEV\\SHM\\" + memory.dos_name() + "\\CAT.VOK";
  }
  void TearDown() override {
    if (!old_cwd.empty()) fs::current_path(old_cwd);
    dos::test::reset();
  }

  TempDir disk{"VK", "/tmp"};
  TempDir memory{"VK", "/dev/shm"};
  fs::path old_cwd;
  std::string to;
};

TEST_F(ReplaceAcrossDevices, TheCopyIsMadeBesideThePictureAndRenamedOverIt) {
  std::string data(300000, '\0');
  // i * 7 repeats every 256 bytes and i / 256 adds one for each such block: byte 0 is 0, byte 256
  // is 1793, which wraps to 1. Neighbouring blocks therefore differ, and a swap of two would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
  memory.write("cat.vok", "old");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(memory.path("cat.vok").c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::chmod(memory.path("cat.vok").c_str(), 0640), 0);
  dos::picture p;
  dos::copy c;
  dos::stream* in = open_picture(to.c_str(), p);
  ASSERT_NE(in, nullptr);
  dos::fclose(in);
  dos::stream* out = dos::create_copy(p, c);
  ASSERT_NE(out, nullptr);
  // A rename cannot cross file systems, so the copy has to lie on the picture's own and not in the
  // working directory.
  EXPECT_TRUE(c.beside);
  EXPECT_EQ(dos::fwrite(data.data(), data.size(), out), data.size());
  EXPECT_EQ(dos::fclose(out), 0);
  EXPECT_EQ(dos::commit(p, c), dos::kReplaced);
  EXPECT_EQ(memory.read("cat.vok"), data);
  EXPECT_EQ(mode_of(memory.path("cat.vok")), 0640u);
  if (root) {
    EXPECT_EQ(owner_of(memory.path("cat.vok")).uid, 1234u);
    EXPECT_EQ(owner_of(memory.path("cat.vok")).gid, 5678u);
  }
  EXPECT_EQ(listing(memory.path()), (Names{"cat.vok"}));
  EXPECT_EQ(listing(disk.path()), Names{});
}

TEST_F(ReplaceAcrossDevices, AKeptCopyStaysBesideThePicture) {
  memory.write("cat.vok", "old");
  ::chmod(memory.path("cat.vok").c_str(), 0444);
  dos::picture p;
  dos::copy c;
  dos::stream* in = open_picture(to.c_str(), p);
  ASSERT_NE(in, nullptr);
  dos::fclose(in);
  dos::stream* out = dos::create_copy(p, c);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(dos::fclose(out), 0);
  EXPECT_EQ(dos::commit(p, c), dos::kReadOnly);
  std::string shown;
  dos::keep(c, shown);
  // In the Replace tests the picture is in the working directory and shown is the bare name; here
  // it is elsewhere, so the full path is expected.
  EXPECT_EQ(shown, memory.path(kKept));
  EXPECT_EQ(listing(memory.path()), (Names{kKept, "cat.vok"}));
  EXPECT_EQ(listing(disk.path()), Names{});
}

TEST_F(ReplaceAcrossDevices, AFailedWriteLeavesThePictureAndNoCopy) {
  memory.write("cat.vok", "old");
  // In a child with a file-size limit the copy cannot be written whole.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is 4096 bytes and the copy would need 100000. With SIGXFSZ ignored, the write past
    // the limit fails with an error instead of killing the child.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int rc = 0;
    {
      // The inner block matters: _exit runs no destructors, so p and c must end before it for the
      // copy to be removed. Using _exit also keeps the child from destroying the fixture's
      // directories, which the parent still needs.
      dos::picture p;
      dos::copy c;
      dos::stream* in = open_picture(to.c_str(), p);
      dos::stream* out = dos::create_copy(p, c);
      const std::string data(100000, 'n');
      // A separate status, so that a failure to set up is not taken for the failed write the test
      // expects.
      if (in == nullptr || out == nullptr) ::_exit(2);
      const bool ok =
          dos::fwrite(data.data(), data.size(), out) == data.size() && dos::fsync(out) == 0;
      // The stream may buffer, so the error can surface at fwrite, fsync or fclose, and any of
      // them gives 5. fclose stands first in the condition so that it runs even when ok is false.
      rc = dos::fclose(out) == 0 && ok ? 0 : 5;
      dos::fclose(in);
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Makes sure the child ended by itself: one killed by a signal has no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(memory.read("cat.vok"), "old");
  EXPECT_EQ(listing(memory.path()), (Names{"cat.vok"}));
  EXPECT_EQ(listing(disk.path()), Names{});
}

}  // namespace
