// Fixtures for the drive's tests: A: rooted in a temporary directory on the
// real file system, and the searches and reads the tests make through it.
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

#include "common/temp_tree.h"
#include "platform/dos/drive.h"
#include "platform/dos/search.h"
#include "platform/dos/stream.h"
#include "platform/dos/test_hooks.h"

namespace dos_test {

namespace fs = std::filesystem;

using test_tree::listing;
using test_tree::remove_tree;
using test_tree::TempDir;

// A: rooted at a fresh temporary directory; the drive's defaults back after.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::test::reset();
    dos::test::set_root(dir.path().c_str());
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
