// Replacing a file safely, for every caller that rewrites a picture file
// (the interactive run and the command line alike). The rule, written once:
//
//   1. open_picture()/pin(): the file is fixed when it is opened. A symbolic
//      link is resolved once; the directory holding the real file is opened
//      and the file's device, inode, size and modification time are noted.
//      Everything later (its size, read-only bit, mode, owner) comes from
//      the opened file, never from a new search by name.
//   2. create_copy(): the new contents go to a private copy that this run
//      creates itself (exclusive create, mode 0600, a name of its own,
//      ".DAXOTEMP.XXXXXX" with six random letters or digits), beside the
//      real file so that the last step is one atomic rename; in the current
//      directory when the picture's directory refuses it (the copy can then
//      only be kept). No existing file is ever opened for writing.
//   3. The caller writes the copy through the stream and syncs and closes it
//      (fsync, fclose), checking both.
//   4. commit(): just before the rename, the real file's directory entry must
//      still be the file that was read, unchanged (same device and inode,
//      same size and modification time). The copy then takes the picture's
//      mode, its group where the user may set it (owner and group as root),
//      and is renamed over the entry by directory handle: no name is looked
//      up again and no link is followed. The directory is synced.
//   5. When the copy did not take the picture's place: keep() gives it the
//      first free name of "DAXOTEMP.TMP", "DAXOTEM1.TMP" ... "DAXOTEM9.TMP"
//      in the current directory (beside the copy when the current directory
//      is on another file system), without replacing anything; the kept copy
//      stays 0600. Or a caller that keeps nothing lets the copy go: the
//      `copy` removes its file when destroyed, unless it was committed or
//      kept (and only while the name is still its own file).
//
// No file that the run did not create is opened for writing, truncated,
// renamed or removed, apart from the one rename over the picture. A picture
// with several hard links is replaced for this name only.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "platform/dos/stream.h"

namespace dos {

// Results of commit() (MS-DOS error codes).
constexpr int kReplaced = 0;
constexpr int kReadOnly = 5;      // the picture is read-only: nothing replaced
constexpr int kLateFault = 29;    // replaced, but syncing the directory failed
constexpr int kChanged = 32;      // the picture changed or was swapped since it was read
constexpr int kNotReplaced = 82;  // the copy cannot take its place (rename refused, or
                                  // the copy is not beside the picture)

// The picture file as it was opened. Closes what it holds when destroyed.
struct picture {
  picture() = default;
  ~picture();
  picture(const picture&) = delete;
  picture& operator=(const picture&) = delete;

  int dir = -1;          // the directory that holds the real file
  int fd = -1;           // the real file, as read (its own descriptor)
  std::string name;      // the real file's host name in `dir`
  std::string dir_path;  // the host path of `dir`
  dev_t dev = 0;         // device and inode of the real file
  ino_t ino = 0;
  long long size = 0;        // its size when opened
  struct timespec mtime {};  // its modification time when opened
};

// The private copy a run writes. Removes its file when destroyed, unless it
// took the picture's place or was kept.
struct copy {
  copy() = default;
  ~copy();
  copy(const copy&) = delete;
  copy& operator=(const copy&) = delete;

  int dir = -1;          // the directory the copy was created in
  int fd = -1;           // the copy (its own descriptor, beside the stream's)
  std::string name;      // its host name in `dir`
  std::string dir_path;  // the host path of `dir`
  dev_t dev = 0;
  ino_t ino = 0;
  bool beside = false;  // in the picture's directory: it can take its place
  bool done = false;    // committed or kept: the file is not removed
};

// Opens the picture named by the DOS path for reading and fixes its
// identity in `p`. nullptr when it cannot be opened or fixed.
stream* open_picture(const char* path, picture& p);
// Likewise for the picture at the host path `host` (absolute, or relative
// to the working directory), as the command line names its files.
stream* open_host_picture(const char* host, picture& p);
// Fixes the identity of the picture already open for reading in `s` (opened
// by the DOS path `path`): the entry the path resolves to must be the very
// file open in `s`. 0, or 2/3 (no such file), 5 (not the file that is open).
int pin(stream* s, const char* path, picture& p);

// The picture is read-only now, so that commit would refuse it (kReadOnly):
// a caller that keeps no copy need not write one.
bool read_only(const picture& p);

// Creates the private copy for the picture and opens it for writing.
// nullptr when neither the picture's directory nor the current directory
// takes a new file.
stream* create_copy(const picture& p, copy& c);

// Puts the written, synced and closed copy in the picture's place, as the
// rule above says. kReplaced or kLateFault: the copy took the picture's
// place. kReadOnly, kChanged, kNotReplaced: nothing was replaced and the
// copy is still there, mode 0600.
int commit(const picture& p, copy& c);

// Keeps a copy that did not take the picture's place: its new name (see
// above) goes to `shown` as the user should read it, Shift-JIS: the 8.3 name
// when it is in the current directory, else the full host path. When no
// name is free the copy stays under its own name, and `shown` says that.
void keep(copy& c, std::string& shown);

}  // namespace dos
