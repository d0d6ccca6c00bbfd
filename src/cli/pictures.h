// The pictures the command line works on: found by host path, their
// headers read by the header's own rules.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "header/lines.h"

namespace cli {

// The pictures that --list's operands name, as printed: a file operand as
// given, the *.vok files (any case) of a directory operand as DIR/NAME, and
// with `recurse` those of its sub-directories as DIR/SUB/NAME (symbolic
// links to directories not followed); no operand lists the working
// directory, printed as NAME and SUB/NAME. In byte order. An operand or a
// directory that cannot be read is reported on standard error and counted
// in `failed`.
std::vector<std::string> gather(const std::vector<std::string>& operands, bool recurse,
                                int& failed);
// The same pictures in the same order, given one at a time as they come,
// each file operand opened once: `each(path, fd, st)` gets the open that
// told it from a directory and its status, or -1 and nullptr for a picture
// found in a directory, which the caller opens. An operand that cannot be
// opened goes to `fail(path, why)` instead, counted in `failed`.
void walk(const std::vector<std::string>& operands, bool recurse, int& failed,
          const std::function<void(const std::string&, int, const struct stat*)>& each,
          const std::function<void(const std::string&, const std::string&)>& fail);

// A picture's header as read: its first bytes, the lines and their parts.
struct head {
  unsigned char bytes[header::kMostRead];  // the bytes the two lines take, as read
  long used = 0;                           // how many
  long line1 = 0;                          // of them line 1's, its line end included
  char header[header::kLine];
  char header2[header::kLine];  // the comment
  char format[header::kFormat];
  char drawner[header::kDrawner];
  dev_t dev = 0;  // the file read
  ino_t ino = 0;
};

// Reads the two lines from `src` into `h`, keeping the bytes they take, and
// splits them by the header's rules; false when they cannot be taken whole.
bool take_head(header::source src, head& h);

// Line 1 and line 2 of `h` as they were read, line ends included.
std::string_view line1(const head& h);
std::string_view line2(const head& h);

// Reads the header of the regular file at the host path `path`: only its
// first bytes. False, with `why` set, when it cannot be opened or read, is
// no regular file, or its lines cannot be taken whole.
bool read_head(const std::string& path, head& h, std::string& why);
// The same from the file open in `fd` (its status `st`, as fstat gave it),
// read from its start, its identity noted in `h`.
bool head_of(int fd, const struct stat& st, head& h, std::string& why);
// The same from the file open in `fd`, read from its start (its offset is
// left as it was); the identity in `h` is not touched.
bool head_at(int fd, head& h, std::string& why);

// Reports a failed file on standard error: "vokhead: PATH: REASON", the
// path escaped as in a table.
void report(const std::string& path, const std::string& why);

}  // namespace cli
