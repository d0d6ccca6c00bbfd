// What a power cut may leave of a rewrite: real runs of the built binary
// traced by strace (the interactive rewrite, -a over two directories,
// --apply of an edited table), and orders of operations written by hand
// (the batched order a later change will take, and faulty ones, to show
// the check catches them). Every state the rules of model.h allow at every
// point of the run is built and checked: each picture whole, as it was or
// as the run made it, every other file as it was, and nothing new but the
// run's private directories and copies. Each case prints its counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/copy_names.h"
#include "model.h"
#include "support.h"
#include "trace.h"

namespace {

using crash::Expect;
using crash::Recorder;
using crash::Verdict;
using e2e::TempDir;
using namespace std::chrono_literals;

// Picture data a text rewrite would spoil: CR LF, EOF, NUL and high bytes.
std::string picture(const std::string& author, const std::string& comment, char seed) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(seed + i * 7);
  return "VOKCG1 Drawn by " + author + "\r\n" + comment + "\r\n" + data + "\r\n\x1A";
}

const std::set<std::string> kPictures = {"CAT.VOK", "a/P1.VOK", "b/P2.VOK"};

void fixture(const TempDir& t) {
  e2e::write_file(t / "CAT.VOK", picture("NEKO", "on the porch", 'c'));
  e2e::write_file(t / "a/P1.VOK", picture("TARO", "first", '1'));
  e2e::write_file(t / "b/P2.VOK", picture("TARO", "second", '2'));
  e2e::write_file(t / "notes.txt", "not a picture\n");
}

// The paths whose entries differ, for a message shorter than two trees.
std::string differences(const e2e::Snapshot& a, const e2e::Snapshot& b) {
  std::string out;
  for (const auto& [path, v] : a) {
    if (b.count(path) == 0 || b.at(path) != v) out += path + " ";
  }
  for (const auto& [path, v] : b) {
    if (a.count(path) == 0) out += path + " ";
  }
  return out;
}

void print(const std::string& id, const Verdict& v) {
  std::printf("%s: %d cut points, %d states checked, %d bad\n", id.c_str(), v.cuts, v.states,
              v.bad);
}

// --- real runs -------------------------------------------------------------

struct Run {
  const char* id;
  std::string setup;  // a shell command run first, untraced ($VOKHEAD is the binary)
  std::vector<std::string> args;
  std::string keys;
  std::set<std::string> changed;  // the pictures it gives other bytes
};

void PrintTo(const Run& r, std::ostream* os) {
  *os << r.id;
}

const Run kRuns[] = {
    {"keys", "", {}, "CAT.VOK\r\r\r", {}},
    {"keys_new_author", "", {}, "CAT.VOK\rX\r\r", {"CAT.VOK"}},
    {"author_two_directories",
     "",
     {"-a", "HANAKO", "a/P1.VOK", "b/P2.VOK"},
     "",
     {"a/P1.VOK", "b/P2.VOK"}},
    {"apply",
     "\"$VOKHEAD\" -l -r > t.tsv && sed -i 's/\\tTARO\\t/\\tJIRO\\t/' t.tsv",
     {"--apply=t.tsv"},
     "",
     {"a/P1.VOK", "b/P2.VOK"}},
};

// Runs the case under strace in a fresh tree and checks every state a power
// cut during it may leave.
Verdict check_run(const Run& run, bool access) {
  const TempDir t("vc");  // "vc" and six letters or digits: a DOS name of its own, no alias
  fixture(t);
  if (!run.setup.empty()) {
    const e2e::Outcome o =
        e2e::run({"sh", "-c", run.setup}, t.path(), "", 10s, {"VOKHEAD=" VOKHEAD_BIN});
    EXPECT_TRUE(o.exited && o.status == 0) << run.setup << ": " << o.err;
  }
  Expect e;
  e.before = e2e::snapshot(t.path());
  e.pictures = kPictures;
  e.access = access;
  Recorder r(t.path());
  std::vector<std::string> argv = {VOKHEAD_BIN};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  const e2e::Outcome o = crash::traced_run(r, t.path(), argv, t.path(), run.keys);
  EXPECT_TRUE(o.exited && o.status == 0) << o.out << o.err;
  e.after = e2e::snapshot(t.path());
  // The model, replayed whole, is the tree the run left; the run changed
  // what it should.
  EXPECT_EQ(differences(r.snapshot(), e.after), "");
  EXPECT_EQ(differences(e.before, e.after).empty(), run.changed.empty());
  for (const std::string& p : kPictures) {
    EXPECT_EQ(e.after.at(p) != e.before.at(p), run.changed.count(p) == 1) << p;
  }
  return crash::check_every_state(r, e);
}

class CrashRuns : public ::testing::TestWithParam<Run> {};

TEST_P(CrashRuns, EachPictureWholeOldOrNewAndOnlyPrivateCopiesLeft) {
  if (const std::string why = crash::strace_missing(); !why.empty()) GTEST_SKIP() << why;
  const Verdict v = check_run(GetParam(), false);
  print(GetParam().id, v);
  EXPECT_EQ(v.bad, 0) << v.first_bad;
}

// The picture's mode too: the copy takes it before it is written and synced.
TEST_P(CrashRuns, EachPictureKeepsItsMode) {
  if (const std::string why = crash::strace_missing(); !why.empty()) GTEST_SKIP() << why;
  const Verdict v = check_run(GetParam(), true);
  print(std::string(GetParam().id) + " (modes too)", v);
  EXPECT_EQ(v.bad, 0) << v.first_bad;
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashRuns, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.id); });

// --- orders written by hand ----------------------------------------------

enum Step { kWriteCopies, kSyncCopies, kSyncfs, kRenames, kSyncDirs, kCleanUp };

struct Order {
  const char* id;
  std::vector<Step> steps;  // each step for every picture in turn
  bool beside;              // the copies beside the pictures under a plain name
  const char* caught;       // what the check finds wrong, "" for a sound order
};

void PrintTo(const Order& o, std::ostream* os) {
  *os << o.id;
}

const Order kOrders[] = {
    // The batched order: every copy written, one syncfs, every rename, one
    // fsync per directory.
    {"batched", {kWriteCopies, kSyncfs, kRenames, kSyncDirs, kCleanUp}, false, ""},
    {"copies_synced_one_by_one",
     {kWriteCopies, kSyncCopies, kRenames, kSyncDirs, kCleanUp},
     false,
     ""},
    {"renamed_before_the_copies_fsync",
     {kWriteCopies, kRenames, kSyncDirs, kSyncCopies, kCleanUp},
     false,
     "neither its old nor its new version"},
    {"batched_without_the_syncfs",
     {kWriteCopies, kRenames, kSyncDirs, kCleanUp},
     false,
     "neither its old nor its new version"},
    {"copies_beside_under_a_plain_name",
     {kWriteCopies, kSyncfs, kRenames, kSyncDirs},
     true,
     "left behind"},
};

class CrashOrders : public ::testing::TestWithParam<Order> {};

TEST_P(CrashOrders, TheCheckFindsWhatTheOrderRisks) {
  const Order& order = GetParam();
  const TempDir t("vc");  // "vc" and six letters or digits: a DOS name of its own, no alias
  fixture(t);
  Expect e;
  e.before = e2e::snapshot(t.path());
  e.pictures = kPictures;
  e.access = true;
  Recorder r(t.path());
  const std::vector<std::string> changed = {"a/P1.VOK", "b/P2.VOK"};
  std::vector<crash::Id> copies;
  for (const Step step : order.steps) {
    for (std::size_t i = 0; i < changed.size(); ++i) {
      const std::string& pic = changed[i];
      const std::string dir = pic.substr(0, pic.find('/'));
      const std::string priv = dir + "/" + copy_names::kPrivatePrefix + "00000" + std::to_string(i);
      const std::string copy = order.beside ? pic + ".NEW" : priv + pic.substr(dir.size());
      switch (step) {
        case kWriteCopies: {
          if (!order.beside) r.create(priv, crash::Node::kDir, 0700);
          copies.push_back(r.create(copy, crash::Node::kFile, 0600));
          const std::string old = e2e::read_file(t / pic);
          r.write(copies[i], 0, "VOKCG1 Drawn by HANAKO" + old.substr(old.find("\r\n")));
          r.chmod(copies[i], 0644);
          break;
        }
        case kSyncCopies:
          r.sync(copies[i], crash::Sync::kFile);
          break;
        case kSyncfs:
          if (i == 0) r.sync(-1, crash::Sync::kAll);
          break;
        case kRenames:
          r.rename(copy, pic, order.beside ? crash::Rename::kReplace : crash::Rename::kExchange);
          break;
        case kSyncDirs:
          r.sync(r.find(dir), crash::Sync::kFile);
          break;
        case kCleanUp:
          r.remove(copy);
          r.remove(priv);
          break;
      }
    }
  }
  e.after = r.snapshot();
  for (const std::string& p : changed) ASSERT_NE(e.after.at(p), e.before.at(p)) << p;
  const Verdict v = crash::check_every_state(r, e);
  print(order.id, v);
  if (*order.caught == '\0') {
    EXPECT_EQ(v.bad, 0) << v.first_bad;
  } else {
    EXPECT_GT(v.bad, 0);
    EXPECT_NE(v.first_bad.find(order.caught), std::string::npos) << v.first_bad;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, CrashOrders, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
