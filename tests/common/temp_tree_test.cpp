// The tests' temporary trees clean up without following symbolic links: a
// read-only file or directory outside the tree that a link in it leads to
// keeps its permissions.
#include "common/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using test_tree::TempDir;

unsigned mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(TempTree, CleanUpLeavesWhatALinkLeadsToAlone) {
  TempDir outside("OUT");
  const fs::path dir = outside.mkdir("dir");
  const fs::path file = outside.write("file", "kept");
  const fs::path inner = outside.write("dir/inner", "kept");
  ::chmod(file.c_str(), 0444);
  ::chmod(inner.c_str(), 0444);
  ::chmod(dir.c_str(), 0555);
  fs::path gone;
  {
    TempDir t("LNK");
    gone = t.path();
    fs::create_directory_symlink(dir, t / "dir-link");
    fs::create_symlink(file, t / "file-link");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  EXPECT_EQ(mode(file), 0444u);
  EXPECT_EQ(mode(dir), 0555u);
  EXPECT_EQ(mode(inner), 0444u);
  EXPECT_EQ(test_tree::read_file(inner), "kept");
  ::chmod(dir.c_str(), 0755);  // so that `outside` can go
}

}  // namespace
