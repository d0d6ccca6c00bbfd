// MS-DOS services over the host file system: one drive, A:, rooted at the
// host's root directory (or at the highest ancestor of the working directory
// whose DOS path fits in 63 bytes), with 8.3 names and ~N aliases for host
// names, and the current directory. The directory searches are in search.h,
// the directories' DOS name tables in tables.h, the memory arena in
// memory.h, the file streams in stream.h, replacing a file safely in
// replace.h.
//
// DOS paths are Shift-JIS, "A:\DIR\NAME.EXT" or relative to the current
// directory; components are matched against DOS names without regard to
// ASCII case. Error results are MS-DOS error codes: 2 file not found,
// 3 path not found, 5 access denied, 8 not enough memory, 9 bad memory block,
// 15 invalid drive, 18 no more files.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// --- drive and directory ---
// False when the working directory's host path, with its NUL, is longer
// than the 4,096 bytes (PATH_MAX) the host takes in one path: the drive
// cannot reach such a directory, nor anything in it.
bool cwd_reachable();
unsigned getdrive();                       // current drive, 1 = A
int getcurdir(unsigned drive, char* dir);  // drive 0 = current, 1 = A; dir: 64 bytes; 0 or 15
// The DOS path of the host path `host` (absolute, or relative to the
// working directory): "A:\" and every component by its DOS name, upper
// case, e.g. "A:\PICS\CAT.VOK" for pics/cat.vok. The directories on the
// way are taken as they really are (symbolic links followed); the last
// component is named as it stands. 0, 2 (no such entry), or 3 (a directory
// is missing, or the entry lies outside the drive or has no DOS name).
int dos_path(const char* host, std::string& out);

// --- inside the drive: DOS paths resolved to host paths ---
namespace detail {

// The host directory A: is rooted at or below: "/" at start. Setting it
// makes the next use find the root again. (The tests' hooks, in
// dos_testing, root A: in a test's directory through it.)
void set_base(const std::string& host_dir);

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

// The working directory's host path; empty when the host cannot give it.
std::string host_cwd();
std::string join(const std::string& dir, const std::string& name);
// The directory part of a host path: "." when it has none, "/" for the root.
std::string parent_of(const std::string& path);
bool is_dir(const std::string& path);  // the host path names a directory (links followed)
// Two file times to the nanosecond.
bool same_time(const struct timespec& a, const struct timespec& b);

}  // namespace detail

}  // namespace dos
