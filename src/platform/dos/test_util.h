// Fixtures for the drive's tests: temporary directories on the real file
// system, with A: rooted in them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/search.h"
#include "platform/dos/stream.h"
#include "platform/dos/test_hooks.h"

namespace dos_test {

namespace fs = std::filesystem;

// The names in a directory, sorted.
inline std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Removes a temporary tree, read-only files and directories too. A symbolic
// link is neither followed nor changed: what it leads to outside the tree
// stays as it is.
inline void remove_tree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root, ec);
}

// A temporary directory, removed with everything in it. Its own name is a
// valid 8.3 name (mkdtemp uses letters and digits), so its DOS name is the
// name upper-cased.
class TempDir {
 public:
  explicit TempDir(const char* base = "/tmp") {
    std::string tmpl = std::string(base) + "/DTXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp in " + tmpl);
    root_ = tmpl;
  }
  ~TempDir() { remove_tree(root_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& root() const { return root_; }
  std::string path(std::string_view rel) const { return (root_ / rel).string(); }
  // The directory's DOS name in its parent.
  std::string dos_name() const {
    std::string n = root_.filename().string();
    for (char& c : n) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return n;
  }

  std::string write(std::string_view rel, std::string_view bytes) const {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }
  std::string mkdir(std::string_view rel) const {
    const fs::path p = root_ / rel;
    fs::create_directories(p);
    return p.string();
  }
  std::string read(std::string_view rel) const { return read_file(path(rel)); }
  bool exists(std::string_view rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(root_ / rel, ec));
  }

  static std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  fs::path root_;
};

// A: rooted at a fresh temporary directory; the drive's defaults back after.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::test::reset();
    dos::test::set_root(dir.root().c_str());
  }
  void TearDown() override { dos::test::reset(); }

  TempDir dir;
};

// Everything a search yields, in order.
struct hit {
  std::string name;
  unsigned attrib;
};

inline std::vector<hit> find_all(const std::string& pattern, int* first_rc = nullptr,
                                 unsigned mask = 0xFFFF) {
  std::vector<hit> out;
  dos::find_t f{};
  const int rc = dos::findnames(pattern.c_str(), mask, &f);
  if (first_rc != nullptr) *first_rc = rc;
  if (rc != 0) return out;
  int guard = 0;
  do {
    out.push_back({f.name, f.attrib});
  } while (dos::findnext(&f) == 0 && ++guard < 100000);
  return out;
}

inline std::vector<std::string> names_of(const std::vector<hit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.name);
  return out;
}

// The whole contents of a file read through a DOS stream; "<none>" when it
// does not open.
inline std::string read_dos(const std::string& path) {
  dos::stream* s = dos::fopen(path.c_str(), "rb");
  if (s == nullptr) return "<none>";
  std::string out;
  for (int c; (c = dos::fgetc(s)) >= 0;) out.push_back(static_cast<char>(c));
  dos::fclose(s);
  return out;
}

// A stream writing the host file `path`, created or emptied, through
// fdopen: the program writes only files it created itself (see replace.h).
// nullptr when it cannot be opened.
inline dos::stream* write_host(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  dos::stream* s = dos::fdopen(fd, "wb");
  if (s == nullptr) ::close(fd);
  return s;
}

inline mode_t mode_of(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace dos_test
