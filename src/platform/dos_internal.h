// What the parts of the drive share: DOS paths resolved to host paths, and
// the state the test hooks reset.
#pragma once

#include <string>

namespace dos::detail {

// A DOS path split into the host directory it names and its last component.
struct where {
  std::string dir;    // host path of the directory
  std::string last;   // the last component, as given (Shift-JIS)
  bool root = false;  // the directory is the drive's root
};

// Resolves every component but the last. 0, 3 (a directory is missing or
// the path is malformed) or 15 (a drive other than A:).
int locate(const char* path, where& w);

// An existing entry named by a DOS path.
struct found {
  std::string dir;   // host path of its directory
  std::string name;  // its host name; empty for ".", ".." and the root
  std::string path;  // its host path
};

// Resolves a whole path: 0, 2 (no such entry), 3 (no such directory).
int lookup(const char* path, found& f);

// The host name a DOS name has in the host directory; false when there is
// no entry of that name.
bool find_name(const std::string& host_dir, const std::string& dos_name, std::string& host_name);

std::string join(const std::string& dir, const std::string& name);

// The test hooks of the streams and of the memory arena.
void reset_faults();
void reset_arena();

}  // namespace dos::detail
