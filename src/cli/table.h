// The table --apply reads back: --list's format, the header line first,
// columns found by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/fields.h"

namespace cli {

// One row of the table, read back.
struct row {
  int line = 0;              // its line number in the table
  std::string path;          // the host path
  bool has_author = false;   // the table has an author column
  bool has_comment = false;  // and a comment column
  std::string author;        // Shift-JIS
  std::string comment;       // Shift-JIS
};

// A line of the table that is wrong, and why.
struct fault {
  int line;
  const char* why;
};

// Reads the whole table: the header line (with a path column and an author
// or a comment column; "tag" and unknown columns are ignored), then one row
// per line, every field read back (fields.h). A CR before a line's LF is
// dropped. Each line that does not parse goes to `faults`.
std::vector<row> read_table(std::string_view text, codeset cs, std::vector<fault>& faults);

}  // namespace cli
