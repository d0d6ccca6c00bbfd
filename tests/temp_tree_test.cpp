// The tests' temporary trees clean up without following symbolic links: a
// read-only file or directory outside the tree that a link in it leads to
// keeps its permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "harness/harness.h"
#include "platform/dos/test_util.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The permission bits alone, file type masked off: a regular file's 0100444 gives 0444. A path
// that is gone gives 0, which equals none of the modes expected below, so a deleted target fails
// too.
unsigned mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(TempTrees, CleanUpLeavesWhatALinkLeadsToAlone) {
  struct Case {
    const char* helper;
    // Builds a tree holding a link to each target and destroys it before returning, as the tree is
    // local to the lambda.
    std::function<void(const fs::path& file, const fs::path& dir)> make_and_drop;
  } cases[] = {
      {"harness::Tree",
       [](const fs::path& file, const fs::path& dir) {
         harness::Tree t;
         fs::create_directory_symlink(dir, t.path("dir-link"));
         fs::create_symlink(file, t.path("file-link"));
       }},
      {"dos_test::TempDir",
       [](const fs::path& file, const fs::path& dir) {
         dos_test::TempDir t;
         fs::create_directory_symlink(dir, t.path("dir-link"));
         fs::create_symlink(file, t.path("file-link"));
       }},
      {"e2e::TempDir",
       [](const fs::path& file, const fs::path& dir) {
         e2e::TempDir t("LNK");
         fs::create_directory_symlink(dir, t / "dir-link");
         fs::create_symlink(file, t / "file-link");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    e2e::TempDir outside("OUT");
    const fs::path dir = outside / "dir";
    const fs::path file = outside / "file";
    // Reached only by descending through the directory link, so it shows a clean-up that recurses
    // past the link even if `dir` itself looks untouched.
    const fs::path inner = dir / "inner";
    fs::create_directory(dir);
    e2e::write_file(file, "kept");
    // Written before `dir` becomes 0555, which denies an ordinary user new entries.
    e2e::write_file(inner, "kept");
    ::chmod(file.c_str(), 0444);
    ::chmod(inner.c_str(), 0444);
    ::chmod(dir.c_str(), 0555);

    // The tree's destructor has run by the time this returns.
    c.make_and_drop(file, dir);

    EXPECT_EQ(mode(file), 0444u);
    EXPECT_EQ(mode(dir), 0555u);
    EXPECT_EQ(mode(inner), 0444u);
    EXPECT_EQ(e2e::read_file(inner), "kept");
    ::chmod(dir.c_str(), 0755);  // so that `outside` can go
  }
}

}  // namespace
