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

// The bounds of a table. A line holds at most kLineMost bytes, more than
// the longest row --list writes (a path of PATH_MAX bytes and the longest
// tag, author and comment, every byte escaped as "\xHH"), so that extra
// columns fit too. A table holds at most kRowsMost rows and kTableMost
// bytes: what one run reads, checks against its files and holds at once
// (a larger collection is applied in parts).
constexpr std::size_t kLineMost = 64 * 1024;
constexpr int kRowsMost = 100000;
constexpr std::size_t kTableMost = 64 * 1024 * 1024;

// The text of a table as it is read, piece by piece, kept within the
// bounds: the reading stops at the first piece that crosses one.
class bounded_text {
 public:
  // Appends `piece`; false, with `bad` set to the line that crosses a
  // bound and why, and nothing appended, when the text would cross one.
  bool append(std::string_view piece, fault& bad);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t line_bytes_ = 0;  // of the last line so far, its line feed not counted
  int line_ = 1;                // the last line's number
};

// Reads the whole table: the header line (with a path column and an author
// or a comment column; "tag" and unknown columns are ignored), then one row
// per line, every field read back (fields.h). A CR before a line's LF is
// dropped. Each line that does not parse goes to `faults`.
std::vector<row> read_table(std::string_view text, codeset cs, std::vector<fault>& faults);

}  // namespace cli
