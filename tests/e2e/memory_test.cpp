// Memory refused, for real: the built binary under limits of its address
// space (prlimit --as), from the least at which it loads at all up to one
// at which it runs through. At every limit the run ends by itself, with
// status 0, or with status 1 and the message that memory was refused;
// never on a signal. A picture is either rewritten whole or as it was, and
// no copy is left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace {

using e2e::Outcome;
using e2e::TempDir;

constexpr long kStep = 128 * 1024;
constexpr long kMostAbove = 32L << 20;  // searched above the least limit

const std::string kPicture = "ABCDEF Drawn by TARO\r\nhello\r\n" + std::string(5000, '\x5A');
const std::string kRewritten = "ABCDEF Drawn by XTARO\r\nhello\r\n" + std::string(5000, '\x5A');

Outcome under(long limit, const std::vector<std::string>& args, const TempDir& t,
              std::string_view keys) {
  std::vector<std::string> argv = {"prlimit", "--as=" + std::to_string(limit), VOKHEAD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::run(argv, t.path(), keys, std::chrono::seconds(30));
}

// The dynamic loader could not map the program or its libraries: no code of
// vokhead ran.
bool not_loaded(const Outcome& o) {
  return o.exited && o.status == 127 &&
         (o.err.find("error while loading shared libraries") != std::string::npos ||
          o.err.find("cannot allocate TLS") != std::string::npos);
}

std::size_t entries(const TempDir& t) {
  std::size_t n = 0;
  for (auto it = e2e::fs::directory_iterator(t.path()); it != e2e::fs::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string keys;
  int pictures;  // CAT.VOK, then P1.VOK ..., named after `args` but --list's
  int many = 0;  // empty pictures many0000.vok ... beside them
};

TEST(Memory, RefusedAtAnyLimitIsSaidNeverAnAbort) {
#if VOKHEAD_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  const Case cases[] = {
      {"ESC at the first question", {}, "\x1B", 1},
      {"a rewrite", {}, "CAT.VOK\rX\r\r", 1},
      {"ESC among 20,000 entries", {}, "\x1B", 1, 20000},
      {"--author over 2,000 pictures", {"--author=XTARO"}, "", 2000},
      {"--list among 20,000 entries", {"--list"}, "", 1, 20000},
  };
  // The least limit at which the program is loaded and runs at all (below
  // it the loader fails, or crashes, before any code of vokhead).
  TempDir probe("vkmem");
  long least = 1L << 20;
  for (; least < (64L << 20); least += kStep) {
    const Outcome o = under(least, {"--version"}, probe, "");
    if (o.exited && o.status == 0) break;
  }
  int any_refused = 0;  // a case may need no more than the least limit gives
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t("vkmem");
    const auto picture_names = [&] {
      std::vector<std::string> n = {"CAT.VOK"};
      for (int i = 1; i < c.pictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%d.VOK", i);
        n.push_back(name);
      }
      return n;
    }();
    std::vector<std::string> args = c.args;
    if (!c.args.empty() && c.args[0] != "--list") {
      args.insert(args.end(), picture_names.begin(), picture_names.end());
    }
    for (int i = 0; i < c.many; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "many%05d.vok", i);
      e2e::write_file(t / name, "");
    }
    int refused = 0, done = 0, passed = 0;
    for (long limit = least; limit < least + kMostAbove && passed < 2; limit += kStep) {
      for (const auto& n : picture_names) e2e::write_file(t / n, kPicture);
      const Outcome o = under(limit, args, t, c.keys);
      SCOPED_TRACE("limit " + std::to_string(limit));
      if (not_loaded(o)) continue;
      ASSERT_TRUE(o.exited) << "signal " << o.signal << "\n" << o.err;
      ASSERT_TRUE(o.status == 0 || o.status == 1) << o.status << "\n" << o.err;
      ASSERT_EQ(entries(t), picture_names.size() + static_cast<std::size_t>(c.many))
          << "a copy was left";
      for (const auto& n : picture_names) {
        const std::string now = e2e::read_file(t / n);
        EXPECT_TRUE(now == kPicture || now == kRewritten) << n;
      }
      if (o.status == 0) {
        ++passed;
        continue;
      }
      passed = 0;
      ++refused;
      const bool said = o.err.find("vokhead: out of memory\n") != std::string::npos ||
                        o.out.find("メモリが足りません。") != std::string::npos;
      EXPECT_TRUE(said) << o.err << "\nOUT:" << o.out;
      if (o.out.find("メモリが足りません。") != std::string::npos) ++done;
    }
    EXPECT_EQ(passed, 2) << "no limit up to " << least + kMostAbove << " let it run through";
    any_refused += refused;
    std::printf("%s: %d limits refused memory (%d said on the screen) from %ld\n", c.what, refused,
                done, least);
  }
  EXPECT_GT(any_refused, 0) << "no limit refused memory in any case";
}

}  // namespace
