// The tests' temporary directory trees, on the real file system. Every test
// suite (the drive's, the command line's, the sessions', the end-to-end and
// the power-cut ones) makes its trees with this one helper, which knows
// nothing of the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_tree {

namespace fs = std::filesystem;

// A directory made with mkdtemp as `under`/`prefix` and six letters or
// digits, removed with all it holds, read-only files and directories too. A
// symbolic link in it is neither followed nor changed: what it leads to
// outside the tree keeps its permissions. With a prefix of at most two
// letters or digits the name is a valid 8.3 name, so its DOS name is the
// name upper-cased (dos_name()).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "VK", const fs::path& under = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path path(std::string_view rel) const { return path_ / rel; }
  fs::path operator/(std::string_view rel) const { return path_ / rel; }
  // The directory's DOS name in its parent.
  std::string dos_name() const;

  // Writes a file (parent directories made as needed); returns its path.
  fs::path write(std::string_view rel, std::string_view bytes) const;
  // Makes a directory (and its parents); returns its path.
  fs::path mkdir(std::string_view rel) const;
  // A file's contents; "" when it cannot be read.
  std::string read(std::string_view rel) const;
  // Whether anything (a dangling link too) has the name.
  bool exists(std::string_view rel) const;

 private:
  fs::path path_;
};

// Removes a tree as TempDir does.
void remove_tree(const fs::path& root);

// Writes a file, making its parent directories; throws when it cannot.
void write_file(const fs::path& p, std::string_view bytes);
// A file's contents; throws when it cannot be read.
std::string read_file(const fs::path& p);

// The names in a directory, sorted.
std::vector<std::string> listing(const fs::path& dir);

}  // namespace test_tree
