// No picture lost when the directory is shared: real runs of the built
// binary on real files, with other runs, other programs and other users
// working in the same directory while the edit waits. Each case checks the
// picture, every other entry of the directory, the message and the status.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/copy_names.h"
#include "support.h"

namespace {

using e2e::Child;
using e2e::joined;
using e2e::Outcome;
using e2e::Snapshot;
using e2e::TempDir;
namespace fs = e2e::fs;

const std::string kAuthorLabel = "このＣＧの筆者：";
const std::string kCommentLabel = "このＣＧのコメント：";
const std::string kChanged = "編集中にファイルが変更されたため、置き換えませんでした。";
const std::string kReadOnly = "元のファイルは書き込み禁止です。";
const std::string kCopyGone = "書き換えたファイルが消されたため、置き換えませんでした。";
using copy_names::kept;
using copy_names::kKept;

// The words that tell where a copy that stays was left.
std::string kept_at(const std::string& name) {
  return "書き換えたファイルは " + name + " に残しました。";
}

std::string data() {
  std::string d("\0\x1A\r\n\xFF", 5);
  for (int i = 0; i < 5000; ++i) d += static_cast<char>((i * 31 + 7) & 0xFF);
  return d;
}

std::string picture(const std::string& author) {
  return "ABCDEF Drawn by " + author + "\r\nhello\r\n" + data();
}

// A file's entry as e2e::snapshot() shows it.
std::string entry(unsigned mode, const std::string& bytes) {
  return std::to_string(mode) + " " + bytes;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The private copies in a directory.
std::vector<fs::path> copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(copy_names::kPrivatePrefix, 0) == 0)
      out.push_back(e.path());
  }
  return out;
}

// The binary a run as another user starts: a copy of it where that user
// can reach it, whatever directory the checkout is in.
const std::string& binary_for(const e2e::Identity* who) {
  static const std::string own = VOKHEAD_BIN;
  if (who == nullptr) return own;
  static const e2e::SharedBinary shared(own);
  return shared.path();
}

// One run in the directory: the file chosen, then the edit waits in the
// author field.
struct Edit {
  std::unique_ptr<Child> child;
  bool started = false;

  Edit(const fs::path& dir, const std::string& name, const e2e::Identity* who = nullptr)
      : child(std::make_unique<Child>(binary_for(who), dir, who)) {
    child->send(name + "\r");
    started = child->wait_for_output(kAuthorLabel);
  }
  // Types `author` before the author's text, accepts both fields.
  Outcome finish(const std::string& author) {
    child->send(author + "\r");
    child->wait_for_output(kCommentLabel);
    child->send("\r");
    return child->finish();
  }
};

struct Env {
  TempDir dir{"vs"};  // "vs" and six letters or digits: a DOS name of its own, no alias
  Snapshot before;    // after the setup
  std::vector<std::unique_ptr<Edit>> others;  // runs beside the one under test
  std::vector<Outcome> done;                  // their ends
  int fd = -1;                                // a file another user holds open
  ~Env() {
    if (fd >= 0) ::close(fd);
  }
  fs::path operator/(const std::string& rel) const { return dir / rel; }
};

struct Case {
  const char* what;
  const char* skip_unless_root;  // the reason, when only root can set it up
  std::string name;              // the name typed
  std::function<void(Env&)> setup;
  std::function<void(Env&)> during;  // while the edit waits
  int status;
  std::string message;  // in the output ("" for none)
  // The directory after the run, from the snapshot after the setup.
  std::function<void(Env&, Snapshot&)> want;
  std::function<void(Env&)> after = nullptr;  // more checks
};

const unsigned kRw = 0644;  // what write_file() leaves (umask 022)

void put(const Env& e, const std::string& rel, const std::string& bytes, mode_t mode = 0644) {
  e2e::write_file(e / rel, bytes);
  ::chmod((e / rel).c_str(), mode);
}

std::vector<Case> cases() {
  return {
      {"two runs at once on the same picture: the second keeps its copy", nullptr, "CAT.VOK",
       [](Env& e) { put(e, "CAT.VOK", picture("TARO")); },
       [](Env& e) {
         // The second run starts while the first edits, and ends after it.
         e.others.push_back(std::make_unique<Edit>(e.dir.path(), "CAT.VOK"));
       },
       0, "", [](Env&, Snapshot& s) { s["CAT.VOK"] = entry(kRw, picture("ATARO")); },
       [](Env& e) {
         ASSERT_TRUE(e.others[0]->started);
         const Outcome b = e.others[0]->finish("B");
         EXPECT_EQ(b.status, 1);
         EXPECT_NE(joined(b.out).find(kChanged + kept_at(kKept)), std::string::npos) << b.out;
         Snapshot want = e.before;
         want["CAT.VOK"] = entry(kRw, picture("ATARO"));
         want[kKept] = entry(0600, picture("BTARO"));
         EXPECT_EQ(e2e::snapshot(e.dir.path()), want);
       }},
      {"two runs at once on different pictures: both rewritten", nullptr, "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"));
         put(e, "DOG.VOK", picture("JIRO"));
       },
       [](Env& e) {
         e.others.push_back(std::make_unique<Edit>(e.dir.path(), "DOG.VOK"));
         e.done.push_back(e.others[0]->finish("B"));
       },
       0, "",
       [](Env& e, Snapshot& s) {
         EXPECT_EQ(e.done[0].status, 0) << e.done[0].out;
         s["CAT.VOK"] = entry(kRw, picture("ATARO"));
         s["DOG.VOK"] = entry(kRw, picture("BJIRO"));
       }},
      {"a kept copy survives later runs, a cancelled one too", nullptr, "RO.VOK",
       [](Env& e) {
         put(e, "RO.VOK", picture("TARO"), 0444);
         Edit first(e.dir.path(), "RO.VOK");
         e.done.push_back(first.finish("K"));
       },
       [](Env& e) {
         // A run cancelled with Ctrl-C while this one edits.
         Edit cancelled(e.dir.path(), "RO.VOK");
         cancelled.child->signal(SIGINT);
         e.done.push_back(cancelled.child->finish());
       },
       1, kReadOnly + kept_at(kept(1)),
       [](Env& e, Snapshot& s) {
         EXPECT_EQ(e.done[1].status, 130);
         EXPECT_EQ(s[kKept], entry(0600, picture("KTARO")));
         s[kept(1)] = entry(0600, picture("ATARO"));
       }},
      {"a run killed outright leaves only its private copy, and a later run leaves it alone",
       nullptr, "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"));
         Edit killed(e.dir.path(), "CAT.VOK");
         killed.child->signal(SIGKILL);
         e.done.push_back(killed.child->finish());
         ASSERT_EQ(e.done[0].signal, SIGKILL);
         ASSERT_EQ(copies(e.dir.path()).size(), 1u);
       },
       nullptr, 0, "",
       [](Env& e, Snapshot& s) {
         EXPECT_EQ(s["CAT.VOK"], entry(kRw, picture("TARO")));  // the kill left it as it was
         s["CAT.VOK"] = entry(kRw, picture("ATARO"));
         EXPECT_EQ(copies(e.dir.path()).size(), 1u);
       }},
      {"the first kept name a hard link to another file: both left as they are", nullptr, "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"));
         put(e, "OTHER.DAT", "someone's data");
         fs::create_hard_link(e / "OTHER.DAT", e / kKept);
       },
       nullptr, 0, "", [](Env&, Snapshot& s) { s["CAT.VOK"] = entry(kRw, picture("ATARO")); },
       [](Env& e) { EXPECT_EQ(fs::hard_link_count(e / "OTHER.DAT"), 2u); }},
      {"the first kept name another user's file, held open by them: never opened",
       "only root can make a file of another user", "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"), 0600);
         put(e, kKept, "theirs", 0666);
         ASSERT_EQ(::chown((e / kKept).c_str(), 4321, 4321), 0);
         e.fd = ::open((e / kKept).c_str(), O_RDWR);
       },
       nullptr, 0, "", [](Env&, Snapshot& s) { s["CAT.VOK"] = entry(0600, picture("ATARO")); },
       [](Env& e) {
         char buf[64] = {};
         EXPECT_EQ(::pread(e.fd, buf, sizeof buf, 0), 6);
         EXPECT_STREQ(buf, "theirs");
         struct stat st {};
         ::stat((e / kKept).c_str(), &st);
         EXPECT_EQ(st.st_uid, 4321u);
       }},
      {"the first kept name a directory: left as it is", nullptr, "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"));
         fs::create_directory(e / kKept);
         put(e, std::string(kKept) + "/INSIDE", "x");
       },
       nullptr, 0, "", [](Env&, Snapshot& s) { s["CAT.VOK"] = entry(kRw, picture("ATARO")); }},
      {"the picture swapped for a link during the edit: the link's target untouched", nullptr,
       "CAT.VOK",
       [](Env& e) {
         put(e, "CAT.VOK", picture("TARO"));
         put(e, "ELSE.DAT", "root's file elsewhere");
       },
       [](Env& e) {
         fs::rename(e / "CAT.VOK", e / "MOVED.VOK");
         fs::create_symlink("ELSE.DAT", e / "CAT.VOK");
       },
       1, kChanged + kept_at(kKept),
       [](Env&, Snapshot& s) {
         s["MOVED.VOK"] = s["CAT.VOK"];
         s["CAT.VOK"] = "link ELSE.DAT";
         s[kKept] = entry(0600, picture("ATARO"));
       }},
      {"the picture replaced by another file during the edit", nullptr, "CAT.VOK",
       [](Env& e) { put(e, "CAT.VOK", picture("TARO")); },
       [](Env& e) {
         put(e, "NEW.TMP", picture("SAVED BY ANOTHER PROGRAM"));
         fs::rename(e / "NEW.TMP", e / "CAT.VOK");
       },
       1, kChanged + kept_at(kKept),
       [](Env&, Snapshot& s) {
         s["CAT.VOK"] = entry(kRw, picture("SAVED BY ANOTHER PROGRAM"));
         s[kKept] = entry(0600, picture("ATARO"));
       }},
      {"the picture written in place by another program during the edit", nullptr, "CAT.VOK",
       [](Env& e) { put(e, "CAT.VOK", picture("TARO")); },
       [](Env& e) {
         const int fd = ::open((e / "CAT.VOK").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "PAINT", 5, 1000), 5);
         ::close(fd);
       },
       1, kChanged + kept_at(kKept),
       [](Env&, Snapshot& s) {
         // The picture is not replaced: it keeps the other program's bytes.
         // The kept copy is the picture as it was chosen, with the new
         // lines: none of the other program's bytes.
         std::string p = picture("TARO");
         p.replace(1000, 5, "PAINT");
         s["CAT.VOK"] = entry(kRw, p);
         s[kKept] = entry(0600, picture("ATARO"));
       }},
      {"the picture written in place with its times put back, as cp -p does: left as it is",
       nullptr, "CAT.VOK", [](Env& e) { put(e, "CAT.VOK", picture("TARO")); },
       [](Env& e) {
         struct stat st {};
         ASSERT_EQ(::stat((e / "CAT.VOK").c_str(), &st), 0);
         const int fd = ::open((e / "CAT.VOK").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "JIRO", 4, 16), 4);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       },
       1, kChanged + kept_at(kKept),
       [](Env&, Snapshot& s) {
         s["CAT.VOK"] = entry(kRw, picture("JIRO"));
         s[kKept] = entry(0600, picture("ATARO"));
       }},
      {"the private copy removed during the edit: nothing kept, nothing replaced", nullptr,
       "CAT.VOK", [](Env& e) { put(e, "CAT.VOK", picture("TARO")); },
       [](Env& e) {
         for (const auto& made : copies(e.dir.path())) fs::remove_all(made);
       },
       1, kCopyGone, [](Env&, Snapshot&) {}},
      {"a new file takes the chosen ~N alias during the edit: it is not touched", nullptr,
       "LONGPI~1.VOK", [](Env& e) { put(e, "long picture name.vok", picture("TARO")); },
       [](Env& e) {
         fs::rename(e / "long picture name.vok", e / "MOVED.VOK");
         put(e, "long picture other.vok", "a new picture");
       },
       1, kChanged + kept_at(kKept),
       [](Env&, Snapshot& s) {
         s["MOVED.VOK"] = s["long picture name.vok"];
         s.erase("long picture name.vok");
         s["long picture other.vok"] = entry(kRw, "a new picture");
         s[kKept] = entry(0600, picture("ATARO"));
       }},
      {"a 0600 picture: the copy is never readable by others", nullptr, "CAT.VOK",
       [](Env& e) { put(e, "CAT.VOK", picture("TARO"), 0600); },
       [](Env& e) {
         // The copy is made inside a private directory of the run's own.
         const auto made = copies(e.dir.path());
         ASSERT_EQ(made.size(), 1u);
         EXPECT_EQ(mode_of(made[0]), 0700u);
         EXPECT_EQ(mode_of(made[0] / "CAT.VOK"), 0600u);
       },
       0, "", [](Env&, Snapshot& s) { s["CAT.VOK"] = entry(0600, picture("ATARO")); }},
  };
}

class Sharing : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Sharing, NoPictureLost) {
  const Case c = cases()[GetParam()];
  SCOPED_TRACE(c.what);
  if (c.skip_unless_root != nullptr && ::geteuid() != 0) GTEST_SKIP() << c.skip_unless_root;
  Env e;
  c.setup(e);
  e.before = e2e::snapshot(e.dir.path());
  Edit run(e.dir.path(), c.name);
  ASSERT_TRUE(run.started) << run.child->output();
  if (c.during) c.during(e);
  const Outcome o = run.finish("A");
  ASSERT_TRUE(o.exited) << o.out;
  EXPECT_EQ(o.status, c.status) << o.out;
  if (!c.message.empty()) {
    EXPECT_NE(joined(o.out).find(c.message), std::string::npos) << o.out;
  }
  // Every entry of the directory; a run still going checks its own end.
  if (e.others.empty()) {
    Snapshot want = e.before;
    c.want(e, want);
    EXPECT_EQ(e2e::snapshot(e.dir.path()), want);
  }
  if (c.after) c.after(e);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sharing, ::testing::Range<std::size_t>(0, cases().size()));

// A non-root member of the picture's group keeps that group on the
// rewritten file (the copy is created with the user's own group).
TEST(SharingUsers, TheGroupIsKeptForAMemberOfIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "making a user with a second group needs root; run the tests as root";
  }
  TempDir dir{"vs"};  // "vs" and six letters or digits: a DOS name of its own, no alias
  const uid_t user = 4242;
  const gid_t own = 4242, second = 4343;
  e2e::write_file(dir / "CAT.VOK", picture("TARO"));
  ASSERT_EQ(::chown(dir.path().c_str(), user, own), 0);
  ASSERT_EQ(::chown((dir / "CAT.VOK").c_str(), user, second), 0);
  ASSERT_EQ(::chmod((dir / "CAT.VOK").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const e2e::Identity who{user, own, {own, second}};
  Edit run(dir.path(), "CAT.VOK", &who);
  ASSERT_TRUE(run.started) << run.child->output();
  const Outcome o = run.finish("A");
  EXPECT_EQ(o.status, 0) << o.out;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "CAT.VOK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_gid, second);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(e2e::read_file(dir / "CAT.VOK"), picture("ATARO"));
}

// A user who may not give the new file the picture's group: the group's
// bits are cleared, never given to the user's own group.
TEST(SharingUsers, TheGroupsBitsAreClearedWhenTheGroupCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "a picture of a group its user is not in needs root";
  TempDir dir{"vs"};
  const uid_t user = 4242;
  const gid_t own = 4242, other = 4343;
  e2e::write_file(dir / "CAT.VOK", picture("TARO"));
  ASSERT_EQ(::chown(dir.path().c_str(), user, own), 0);
  ASSERT_EQ(::chown((dir / "CAT.VOK").c_str(), user, other), 0);
  ASSERT_EQ(::chmod((dir / "CAT.VOK").c_str(), 0664), 0);
  const e2e::Identity who{user, own, {own}};
  Edit run(dir.path(), "CAT.VOK", &who);
  ASSERT_TRUE(run.started) << run.child->output();
  const Outcome o = run.finish("A");
  EXPECT_EQ(o.status, 0) << o.out;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "CAT.VOK").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, own);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(e2e::read_file(dir / "CAT.VOK"), picture("ATARO"));
}

// A picture of another user's, which this user may write but gets no lease
// on: it is copied aside when chosen, so the kept copy is the version that
// was chosen even when the picture changes with its times put back.
TEST(SharingUsers, APictureWithoutALeaseIsHeldAsItWasChosen) {
  if (::geteuid() != 0) GTEST_SKIP() << "a picture of another user's needs root to set up";
  TempDir dir{"vs"};
  const uid_t user = 4242, owner = 4343;
  const gid_t group = 4242;
  e2e::write_file(dir / "CAT.VOK", picture("TARO"));
  ASSERT_EQ(::chown(dir.path().c_str(), user, group), 0);
  ASSERT_EQ(::chown((dir / "CAT.VOK").c_str(), owner, group), 0);
  ASSERT_EQ(::chmod((dir / "CAT.VOK").c_str(), 0666), 0);
  const e2e::Identity who{user, group, {group}};
  Edit run(dir.path(), "CAT.VOK", &who);
  ASSERT_TRUE(run.started) << run.child->output();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "CAT.VOK").c_str(), &st), 0);
  {
    const int fd = ::open((dir / "CAT.VOK").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "JIRO", 4, 16), 4);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  const Outcome o = run.finish("A");
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(joined(o.out).find(kChanged + kept_at(kKept)), std::string::npos) << o.out;
  EXPECT_EQ(e2e::read_file(dir / "CAT.VOK"), picture("JIRO"));
  EXPECT_EQ(e2e::read_file(dir / kKept), picture("ATARO"));
}

// The picture's ACL and its user attributes come across to the new file,
// and a default ACL of the directory gives the new file nothing more.
TEST(SharingUsers, TheAclAndTheAttributesComeAcross) {
  if (std::system("command -v setfacl getfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  }
  TempDir dir{"vs"};
  const fs::path pic = dir / "cat.vok";
  e2e::write_file(pic, picture("TARO"));
  const std::string q = e2e::sh_quote(pic.string()), d = e2e::sh_quote(dir.path().string());
  if (std::system(("setfacl -m u:4242:r,m::r " + q + " 2>/dev/null").c_str()) != 0 ||
      std::system(("setfacl -d -m u:4343:rw " + d + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " holds no ACLs";
  }
  ASSERT_EQ(::setxattr(pic.c_str(), "user.note", "kept", 4, 0), 0);
  const auto acl = [&] {
    const e2e::Outcome o = e2e::run({"sh", "-c", "getfacl -n --omit-header " + q}, dir.path(), "");
    return o.out;
  };
  const std::string before = acl();
  ASSERT_NE(before.find("user:4242:r--"), std::string::npos) << before;
  const Outcome o = e2e::run({VOKHEAD_BIN, "-a", "HANAKO", pic.string()}, dir.path(), "");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(acl(), before);
  char note[16] = {};
  EXPECT_EQ(::getxattr(pic.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  EXPECT_EQ(e2e::read_file(pic), picture("HANAKO"));
}

}  // namespace

namespace {

// A picture whose directory takes no new file from this user: the copy is
// made in the working directory, where it can only be kept; the picture
// stays as it was.
TEST(SharingUsers, APictureInADirectoryThatRefusesTheCopyIsLeftAndTheCopyKept) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a directory that refuses a user who may write the picture needs root to "
                    "set up; run the tests as root";
  }
  TempDir tree{"vs"};
  const uid_t user = 4242;
  const gid_t group = 4242;
  e2e::write_file(tree / "LOCKED/CAT.VOK", picture("TARO"));
  fs::create_directory(tree / "WORK");
  ASSERT_EQ(::chown(tree.path().c_str(), user, group), 0);
  ASSERT_EQ(::chown((tree / "WORK").c_str(), user, group), 0);
  ASSERT_EQ(::chown((tree / "LOCKED/CAT.VOK").c_str(), user, group), 0);
  ASSERT_EQ(::chmod((tree / "LOCKED").c_str(), 0755), 0);  // root's, not the user's
  const e2e::Identity who{user, group, {group}};
  const Snapshot before = e2e::snapshot(tree.path());
  Edit run(tree / "WORK", "..\\LOCKED\\CAT.VOK", &who);
  ASSERT_TRUE(run.started) << run.child->output();
  const Outcome o = run.finish("A");
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(
      joined(o.out).find(std::string("ファイルを置き換えられません。元のファイルはそのままです。") +
                         kept_at(kKept)),
      std::string::npos)
      << o.out;
  Snapshot want = before;
  want[std::string("WORK/") + kKept] = entry(0600, picture("ATARO"));
  EXPECT_EQ(e2e::snapshot(tree.path()), want);
}

}  // namespace
