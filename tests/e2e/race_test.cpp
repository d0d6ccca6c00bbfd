// Races with real other processes while vokhead rewrites a picture: a
// program that saves the picture in place at the worst moment or all the
// time, and another user who swaps vokhead's private copy for a file or a
// link of theirs. Each case runs vokhead many times, on the command line
// (-a) and with keys from a pipe, the other process being race_peer
// (race_peer.cpp), counts what came of each run, prints the counts, and
// wants no save lost, no file mixed from two versions, and nothing of the
// other user's taken for the picture or for a kept copy.
//
// VOKHEAD_RACE_RUNS sets the number of runs of every case (each has its
// own by default), VOKHEAD_RACE_SECONDS the time after which a case stops
// starting new runs (8 by default): a slow build does fewer runs, and says
// how many it did.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/copy_names.h"
#include "race_picture.h"
#include "support.h"

namespace {

using e2e::Outcome;
using e2e::TempDir;
namespace fs = e2e::fs;

const std::string kPicture = "PIC.VOK";

// The two ways a run rewrites the picture: the command line, giving a new
// author of the writer's length, and the interactive run, keys from a
// pipe, accepting both lines as they stand.
struct Way {
  const char* name;
  std::vector<std::string> args;
  std::string keys;
  std::string author;  // the author of the run's new lines
};

const Way kWays[] = {
    {"-a", {VOKHEAD_BIN, "-a", "VOKHED", kPicture}, "", "VOKHED"},
    {"keys", {VOKHEAD_BIN}, kPicture + "\r\r\r", "WRITER"},
};

// The interactive run's reasons for leaving the picture, as it says them.
const char* const kReasons[] = {
    "編集中にファイルが変更されたため、置き換えませんでした。",
    "ファイルを置き換えられません。元のファイルはそのままです。",
    "元のファイルは書き込み禁止です。",
    "ファイルが書けません。元のファイルはそのままです。",
    "ファイルが読めません。元のファイルはそのままです。",
    "ファイルが書けません。",
    "ディレクトリの同期に失敗しました。",
};

// What the run said: "replaced", or why it left the picture.
std::string said(const Way& way, const Outcome& o) {
  if (o.timed_out) return "timed out";
  if (!o.exited) return "signal " + std::to_string(o.signal);
  const std::string joined = e2e::joined(o.out);
  if (o.status == 0) {
    const bool late = o.err.find("syncing its directory failed") != std::string::npos ||
                      joined.find(kReasons[6]) != std::string::npos;
    return late ? "replaced, directory sync failed" : "replaced";
  }
  std::string why = "status " + std::to_string(o.status);
  if (way.keys.empty()) {
    const std::string lead = "vokhead: " + kPicture + ": ";
    const std::size_t at = o.err.find(lead);
    if (at != std::string::npos) {
      why += ": " + o.err.substr(at + lead.size(), o.err.find('\n', at) - at - lead.size());
    }
  } else {
    for (const char* r : kReasons) {
      if (joined.find(r) != std::string::npos) return why + ": " + r;
    }
  }
  return why;
}

// The file the interactive run says it kept the edit in, "" for none.
std::string told_kept(const Outcome& o) {
  static const std::regex kKept("書き換えたファイルは (.+?) に残しました");
  std::smatch m;
  const std::string joined = e2e::joined(o.out);
  return std::regex_search(joined, m, kKept) ? m[1].str() : "";
}

bool is_kept_name(const std::string& name) {
  for (int n = 0; n <= 9; ++n) {
    if (e2e::upper(name) == copy_names::kept(n)) return true;
  }
  return false;
}

std::string fs_type(const fs::path& p) {
  struct statfs s {};
  if (::statfs(p.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case TMPFS_MAGIC:
      return "tmpfs";
    case EXT4_SUPER_MAGIC:
      return "ext4";
    case XFS_SUPER_MAGIC:
      return "xfs";
    case BTRFS_SUPER_MAGIC:
      return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
      return "overlay";
    default: {
      std::ostringstream h;
      h << "fs 0x" << std::hex << static_cast<unsigned long>(s.f_type);
      return h.str();
    }
  }
}

// Every directory from `p` up is searchable by every user.
bool searchable_by_all(fs::path p) {
  for (p = fs::absolute(p);; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.root_path()) return true;
  }
}

// Where a case's directory is made: on tmpfs (/dev/shm), or on the disk
// (under the build tree; /var/tmp when another user must reach it and the
// build tree is closed to them, as under root's home). "" and `why` when
// there is no such place.
fs::path place(bool tmpfs, bool for_others, std::string& why) {
  if (tmpfs) {
    if (fs_type("/dev/shm") == "tmpfs") return "/dev/shm";
    why = "no tmpfs at /dev/shm";
    return {};
  }
  if (!for_others || searchable_by_all(VOKHEAD_RACE_DISK)) return VOKHEAD_RACE_DISK;
  return "/var/tmp";
}

int from_env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// How many runs a case does: its number, or VOKHEAD_RACE_RUNS, unless the
// time of VOKHEAD_RACE_SECONDS runs out first.
class Budget {
 public:
  explicit Budget(int runs)
      : runs_(from_env("VOKHEAD_RACE_RUNS", runs)),
        end_(std::chrono::steady_clock::now() +
             std::chrono::seconds(from_env("VOKHEAD_RACE_SECONDS", 8))) {}
  bool more(int done) const { return done < runs_ && std::chrono::steady_clock::now() < end_; }
  int runs() const { return runs_; }

 private:
  int runs_;
  std::chrono::steady_clock::time_point end_;
};

// The counts of a case, printed as one line and recorded as properties.
class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  void said(const Way& way, const std::string& what) {
    ++said_[std::string(way.name) + " " + what];
  }
  // Counts a fault, keeping the first example of each kind.
  void fault(const std::string& kind, const std::string& example) {
    if (faults_[kind]++ == 0) examples_[kind] = example;
  }
  int count(const std::string& kind) const {
    const auto it = faults_.find(kind);
    return it == faults_.end() ? 0 : it->second;
  }
  std::string example(const std::string& kind) const {
    const auto it = examples_.find(kind);
    return it == examples_.end() ? "" : it->second;
  }
  // Prints the line: the runs, what vokhead said, then `kinds` with their
  // counts and `extra`.
  void print(int runs, const std::vector<std::string>& kinds, const std::string& extra) const {
    std::ostringstream line;
    line << "[ race ] " << name_ << ": " << runs << " runs" << extra << ";";
    const char* sep = " ";
    for (const auto& [what, n] : said_) {
      line << sep << what << " x" << n;
      sep = ", ";
    }
    for (const auto& k : kinds) {
      line << "; " << k << " " << count(k);
      std::string key = k;
      for (char& ch : key) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      ::testing::Test::RecordProperty(key, count(k));
    }
    ::testing::Test::RecordProperty("runs", runs);
    std::cout << line.str() << std::endl;
  }

 private:
  std::string name_;
  std::map<std::string, int> said_;
  std::map<std::string, int> faults_;
  std::map<std::string, std::string> examples_;
};

// The entries of `dir` but `keep`, removed.
void clear_but(const fs::path& dir, const std::string& keep) {
  std::vector<fs::path> gone;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != keep) gone.push_back(e.path());
  }
  for (const auto& p : gone) fs::remove_all(p);
}

std::string describe(const race::Held& h) {
  if (!h.whole) return "a mix of versions under " + h.head.substr(0, h.head.find('\r'));
  return h.head.substr(0, h.head.find('\r')) + " v" + std::to_string(h.version);
}

// The type and permission bits of the entry itself.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & (S_IFMT | 07777) : 0;
}

bool parse_done(const std::string& line, unsigned long& a, unsigned long& b, unsigned long& c) {
  return std::sscanf(line.c_str(), "done %lu %lu %lu", &a, &b, &c) == 3;
}

// --- a program saving the picture in place ------------------------------

struct SaveCase {
  const char* id;
  const char* what;
  const char* when;  // race_peer's WHEN
  bool old_times;    // each save puts the old modification time back
  bool tmpfs;        // on tmpfs, else on the disk
  int runs;
};

const SaveCase kSaveCases[] = {
    {"AtLastStepDisk", "saved at once when the written copy is closed or changes mode", "last",
     false, false, 150},
    {"AtLastStepOldTimeTmpfs",
     "saved at once when the written copy is closed or changes mode, the old time put back", "last",
     true, true, 150},
    {"AtCopyEventTmpfs", "saved at once on each event on the copy", "event", false, true, 150},
    {"AtCopyEventOldTimeDisk", "saved at once on each event on the copy, the old time put back",
     "event", true, false, 150},
    {"EveryFewMsDisk", "saved every 0.2 to 3 ms", "period", false, false, 300},
    {"EveryFewMsOldTimeTmpfs", "saved every 0.2 to 3 ms, the old time put back", "period", true,
     true, 300},
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.id;
}

class RaceSaves : public ::testing::TestWithParam<SaveCase> {};

// After the run and the writer have stopped, the picture holds the writer's
// last completed save, or vokhead's rewrite of exactly that version; a copy
// kept by the interactive run holds its lines over one whole version.
TEST_P(RaceSaves, NoSaveLostNorMixed) {
  const SaveCase& c = GetParam();
  SCOPED_TRACE(c.what);
  std::string why;
  const fs::path base = place(c.tmpfs, false, why);
  if (base.empty()) GTEST_SKIP() << why;
  const TempDir dir{"vs", base};  // "vs" and six letters or digits: a DOS name, no alias
  const fs::path pic = dir / kPicture;
  e2e::Peer writer(
      {RACE_PEER_BIN, "save", dir.path().string(), kPicture, c.when, c.old_times ? "old" : "new"},
      dir.path());
  Tally t(std::string(c.id) + " (" + fs_type(dir.path()) + ")");
  const Budget budget(c.runs);
  unsigned long all_saves = 0;
  int runs = 0;
  for (; budget.more(runs); ++runs) {
    const Way& way = kWays[runs % 2];
    const unsigned long start = (runs + 1) * 1000000UL;
    e2e::write_file(pic, race::picture("WRITER", start));
    writer.say("go " + std::to_string(start));
    ASSERT_EQ(writer.hear(), "ready");
    const Outcome o = e2e::run(way.args, dir.path(), way.keys);
    writer.say("stop");
    unsigned long saves = 0, last = 0, faults = 0;
    ASSERT_TRUE(parse_done(writer.hear(), saves, last, faults));
    all_saves += saves;
    const std::string what = said(way, o);
    t.said(way, what);
    const std::string run = "run " + std::to_string(runs) + " (" + way.name + ", " + what +
                            ", last save v" + std::to_string(last) + "): ";
    if (faults != 0) t.fault("save faults", run + std::to_string(faults));
    if (!o.exited || o.status > 1) t.fault("odd ends", run + o.out + o.err);

    const race::Held now = race::held(mode_of(pic) == (S_IFREG | 0644) ? e2e::read_file(pic) : "");
    const std::string own = race::head(way.author);
    if (now.head.empty()) {
      t.fault("lost", run + "no picture, or not a 0644 file");
    } else if (!now.whole || (now.head != race::head("WRITER") && now.head != own)) {
      t.fault("mixed", run + "the picture holds " + describe(now));
    } else if (now.version != last) {
      t.fault("lost", run + "the picture holds " + describe(now));
    } else if (now.head != race::head("WRITER") && o.status != 0) {
      t.fault("said left, yet replaced", run);
    }
    const std::string told = told_kept(o);
    if (!told.empty() && !fs::exists(fs::path(told).is_absolute() ? fs::path(told) : dir / told)) {
      t.fault("bad kept", run + "told of " + told + ", not there");
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name == kPicture) continue;
      if (!is_kept_name(name)) {
        t.fault("strays", run + name + " left");
        continue;
      }
      const race::Held kept = race::held(e2e::read_file(e.path()));
      if (!kept.whole || kept.head != own || mode_of(e.path()) != (S_IFREG | 0600)) {
        t.fault("bad kept", run + name + " holds " + describe(kept));
      }
    }
    clear_but(dir.path(), kPicture);
  }
  writer.finish();
  const std::vector<std::string> kinds = {
      "lost", "mixed", "bad kept", "strays", "save faults", "said left, yet replaced", "odd ends"};
  t.print(runs, kinds, ", " + std::to_string(all_saves) + " saves");
  for (const auto& k : kinds) EXPECT_EQ(t.count(k), 0) << k << ", first: " << t.example(k);
  // A writer saving on a clock always takes part.
  if (std::string(c.when) == "period") {
    EXPECT_GT(all_saves, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RaceSaves, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.id); });

// --- another user swapping the copy -------------------------------------

struct SwapCase {
  const char* id;
  const char* what;
  const char* when;  // race_peer's WHEN
  bool group;        // the directory writable by a group the other user is in, else 0777
  bool tmpfs;
  int runs;
};

const SwapCase kSwapCases[] = {
    {"AtCreationOpenDirTmpfs", "swapped at its creation, in a 0777 directory", "create", false,
     true, 160},
    {"AtFirstWriteGroupDirDisk", "swapped at its first write, in a directory of a shared group",
     "write", true, false, 160},
    {"AtModeChangeOpenDirDisk", "swapped at its change of mode after writing, in a 0777 directory",
     "mode", false, false, 160},
    {"AtModeChangeGroupDirTmpfs",
     "swapped at its change of mode after writing, in a directory of a shared group", "mode", true,
     true, 160},
};

// How the other user swaps, one after the other from run to run.
const char* const kHows[] = {"over-file", "over-link", "away-file", "away-link"};

// The second user, made with useradd when there is none; false and `why`
// when it cannot be had.
bool second_user(e2e::Identity& who, std::string& why) {
  const char* const kName = "vokrace";
  const std::string useradd = fs::exists("/usr/sbin/useradd") ? "/usr/sbin/useradd" : "useradd";
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (const passwd* pw = ::getpwnam(kName)) {
      who = {pw->pw_uid, pw->pw_gid, {pw->pw_gid}};
      return true;
    }
    // Another test may be adding it at the same time: then this one is
    // refused the lock, or finds the name taken, and looks again.
    const Outcome o =
        e2e::run({useradd, "--system", "--user-group", "--no-create-home", "--home-dir",
                  "/nonexistent", "--shell", "/usr/sbin/nologin", kName},
                 "/", "");
    why = "no user " + std::string(kName) + ", and useradd made none: " + o.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether the entry is the other user's: a link, their file, their picture.
bool theirs(const fs::path& p, uid_t them) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode) || st.st_uid == them ||
         (S_ISREG(st.st_mode) && e2e::read_file(p).find("MALLORY") != std::string::npos);
}

// The entry is a regular file of the runner's, mode `mode`, holding `bytes`.
bool runners_file(const fs::path& p, mode_t mode, const std::string& bytes) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == mode && e2e::read_file(p) == bytes;
}

void PrintTo(const SwapCase& c, std::ostream* os) {
  *os << c.id;
}

class RaceSwaps : public ::testing::TestWithParam<SwapCase> {};

// Nothing of the other user's becomes the picture or a kept copy; the
// root-only file a link of theirs leads to is not read into any file; the
// run never names a kept copy that does not hold its edit; the picture is
// either its rewrite (the run's lines over the data it read) or unchanged.
TEST_P(RaceSwaps, NothingOfTheirsTaken) {
  const SwapCase& c = GetParam();
  SCOPED_TRACE(c.what);
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root; run the tests as root";
  e2e::Identity them;
  std::string why;
  if (!second_user(them, why)) GTEST_SKIP() << why;
  const fs::path base = place(c.tmpfs, true, why);
  if (base.empty()) GTEST_SKIP() << why;

  const TempDir dir{"vs", base};  // "vs" and six letters or digits: a DOS name, no alias
  ASSERT_EQ(::chown(dir.path().c_str(), 0, c.group ? them.gid : 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), c.group ? 0775 : 0777), 0);
  // The root-only file their links lead to, and the peer program where the
  // other user can run it (the build tree may be closed to them).
  const TempDir vault{"vsvault"};
  std::mt19937_64 rng(std::random_device{}());
  const std::string token = "ROOT ONLY " + std::to_string(rng());
  const fs::path secret = vault / "secret";
  e2e::write_file(secret, token);
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const TempDir bin{"vsbin"};
  ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
  fs::copy_file(RACE_PEER_BIN, bin / "race_peer");
  ASSERT_EQ(::chmod((bin / "race_peer").c_str(), 0755), 0);
  e2e::Peer swapper({(bin / "race_peer").string(), "swap", dir.path().string(), c.when, secret},
                    dir.path(), &them);

  Tally t(std::string(c.id) + " (" + fs_type(dir.path()) + ")");
  const Budget budget(c.runs);
  unsigned long all_swaps = 0, all_unreached = 0, all_refused = 0;
  const fs::path pic = dir / kPicture;
  int runs = 0;
  for (; budget.more(runs); ++runs) {
    const Way& way = kWays[runs % 2];
    const std::string how = kHows[(runs / 2) % 4];
    const unsigned long version = runs + 1;
    clear_but(dir.path(), "");
    const std::string old = race::picture("WRITER", version);
    const std::string edited = race::picture(way.author, version);
    e2e::write_file(pic, old);
    ASSERT_EQ(::chmod(pic.c_str(), 0644), 0);
    swapper.say("go " + how);
    ASSERT_EQ(swapper.hear(), "ready");
    const Outcome o = e2e::run(way.args, dir.path(), way.keys);
    swapper.say("stop");
    unsigned long swaps = 0, unreached = 0, refused = 0;
    ASSERT_TRUE(parse_done(swapper.hear(), swaps, unreached, refused));
    all_swaps += swaps;
    all_unreached += unreached;
    all_refused += refused;
    const std::string what = said(way, o);
    t.said(way, what);
    const std::string run =
        "run " + std::to_string(runs) + " (" + way.name + ", " + how + ", " + what + "): ";
    if (!o.exited || o.status > 1) t.fault("odd ends", run + o.out + o.err);

    if (theirs(pic, them.uid)) {
      t.fault("theirs as the picture", run);
    } else if (!runners_file(pic, 0644, old) && !runners_file(pic, 0644, edited)) {
      t.fault("picture neither new nor old", run);
    } else if (old != edited && (o.status == 0) != runners_file(pic, 0644, edited)) {
      t.fault("told falsely",
              run + "the picture is " + (runners_file(pic, 0644, edited) ? "new" : "unchanged"));
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (!is_kept_name(name)) continue;
      if (theirs(e.path(), them.uid)) {
        t.fault("theirs kept", run + name);
      } else if (!runners_file(e.path(), 0600, edited)) {
        t.fault("bad kept", run + name);
      }
    }
    if (const std::string told = told_kept(o); !told.empty()) {
      const fs::path kept = fs::path(told).is_absolute() ? fs::path(told) : dir / told;
      if (!runners_file(kept, 0600, edited)) t.fault("told falsely", run + "told of " + told);
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (e.symlink_status().type() == fs::file_type::regular &&
          e2e::read_file(e.path()).find(token) != std::string::npos) {
        t.fault("root-only leaks", run + e.path().filename().string());
      }
    }
    if (!runners_file(secret, 0600, token)) t.fault("root-only leaks", run + "the file changed");
  }
  swapper.finish();
  clear_but(dir.path(), "");
  const std::vector<std::string> kinds = {
      "theirs as the picture",       "theirs kept", "told falsely", "root-only leaks",
      "picture neither new nor old", "bad kept",    "odd ends"};
  t.print(runs, kinds,
          ", " + std::to_string(all_swaps) + " swaps made, " + std::to_string(all_refused) +
              " refused, " + std::to_string(all_unreached) + " copy directories out of reach");
  for (const auto& k : kinds) EXPECT_EQ(t.count(k), 0) << k << ", first: " << t.example(k);
}

INSTANTIATE_TEST_SUITE_P(Cases, RaceSwaps, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
