/*
 * Builds throwaway directory trees on the real file system for tests and takes them down again. A
 * tree's root is created once by the constructor, and later calls resolve relative names against
 * that stored path. Failures to create or write throw, while clean-up collects errors in an error
 * code, since it also runs from a destructor.
 */
#include "common/temp_tree.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_tree {

TempDir::TempDir(std::string_view prefix, const fs::path& under) {
  // A path given as the prefix would put the tree elsewhere than `under`.
  if (prefix.find('/') != std::string_view::npos) {
    throw std::invalid_argument("a temporary tree's prefix holds a slash: " + std::string(prefix));
  }
  // mkdtemp overwrites the six X's in place, so the real path is in templ only after the call.
  std::string templ = (under / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
  path_ = templ;
}

TempDir::~TempDir() {
  remove_tree(path_);
}

std::string TempDir::dos_name() const {
  std::string n = path_.filename().string();
  // Only ASCII letters change: "vcab1Z" becomes "VCAB1Z".
  for (char& c : n) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return n;
}

fs::path TempDir::write(std::string_view rel, std::string_view bytes) const {
  const fs::path p = path_ / rel;
  write_file(p, bytes);
  return p;
}

fs::path TempDir::mkdir(std::string_view rel) const {
  const fs::path p = path_ / rel;
  fs::create_directories(p);
  return p;
}

std::string TempDir::read(std::string_view rel) const {
  std::ifstream f(path_ / rel, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(std::string_view rel) const {
  std::error_code ec;
  // symlink_status looks at the link itself, which is why a dangling one counts.
  return fs::exists(fs::symlink_status(path_ / rel, ec));
}

void remove_tree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Setting permissions would follow a link to its target, so links are skipped. A directory
    // gets owner access before increment descends into it, as an unreadable one could not be
    // listed.
    if (!it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root, ec);
}

void write_file(const fs::path& p, std::string_view bytes) {
  // A bare file name has an empty parent, which is no directory to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration order is unspecified; sorting makes results comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace test_tree
