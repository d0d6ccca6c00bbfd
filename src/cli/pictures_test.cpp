// The pictures --list's operands name: the order of the listing whether
// each operand is looked at beforehand or found a file by its one open.
#include "cli/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/test_util.h"

namespace {

using dos_test::TempDir;

// Operands whose directories' pictures fall among the other operands
// ("d.vok" and "d-x.vok" sort before "d/a.vok"), given twice, through a
// trailing "/", below a file, missing: walk gives what gather gives, in
// its order, and opens each file operand only once.
TEST(Pictures, WalkListsInTheOrderOfTheWholeList) {
  TempDir t;
  for (const char* f :
       {"d/a.vok", "d/B.VOK", "d/sub/c.vok", "d-x.vok", "d.vok", "e.vok", "f/z.vok", "notes.txt"}) {
    t.write(f, "ABCDEF Drawn by X\r\nc\r\n");
  }
  const struct {
    std::vector<std::string> operands;
    bool recurse;
  } kCases[] = {
      {{"e.vok", "d", "d.vok", "d-x.vok"}, false},
      {{"d/", "d/a.vok", "d-x.vok", "f"}, true},
      {{"d", "d", "missing", "notes.txt", "e.vok/x"}, false},
      {{"f", "e.vok", "d.vok"}, true},
      {{"missing"}, false},
  };
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.operands));
    int gathered_failed = 0;
    const std::vector<std::string> want = cli::gather(c.operands, c.recurse, gathered_failed);
    std::vector<std::string> got;
    std::vector<std::string> refused;
    int failed = 0;
    cli::walk(
        c.operands, c.recurse, failed,
        [&](const std::string& p, int fd, const struct stat* st) {
          got.push_back(p);
          EXPECT_TRUE(fd < 0 || (st != nullptr && S_ISREG(st->st_mode))) << p;
        },
        [&](const std::string& p, const std::string&) { refused.push_back(p); });
    EXPECT_EQ(got, want);
    EXPECT_EQ(failed, gathered_failed);
    EXPECT_LE(static_cast<int>(refused.size()), failed);
  }
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
