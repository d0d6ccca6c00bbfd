// The pictures the command line works on: found by host path, their
// headers read by the header's own rules.
#pragma once

#include <sys/types.h>

#include <string>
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

// A picture's header as read: its first bytes, the lines and their parts.
struct head {
  unsigned char bytes[header::kMostRead];  // the file's first bytes
  int n = 0;                               // how many (fewer: the file ends there)
  long used = 0;                           // the bytes the two lines take
  char header[header::kLine];
  char header2[header::kLine];  // the comment
  char format[header::kFormat];
  char drawner[header::kDrawner];
  dev_t dev = 0;  // the file read
  ino_t ino = 0;
};

// Reads the two lines from `src` into `h` and splits them by the header's
// rules; false when they cannot be taken whole.
bool take_head(header::source src, head& h);

// Reads the header of the regular file at the host path `path`: only its
// first bytes. False, with `why` set, when it cannot be opened or read, is
// no regular file, or its lines cannot be taken whole.
bool read_head(const std::string& path, head& h, std::string& why);

// Reports a failed file on standard error: "vokhead: PATH: REASON", the
// path escaped as in a table.
void report(const std::string& path, const std::string& why);

}  // namespace cli
