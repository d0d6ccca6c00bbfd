// The command line: its options, and the modes that list and rewrite
// pictures without the console.
#pragma once

#include <string>
#include <vector>

#include "cli/fields.h"

namespace cli {

enum class mode {
  interactive,  // no arguments: the program as it always was
  edit_file,    // one FILE: the interactive edit of that file
  list,         // -l
  set,          // -a / -c
  apply,        // --apply
  done,         // help, version or a usage error: the status says
};

struct options {
  mode what = mode::interactive;
  bool recurse = false;    // -r
  bool json = false;       // --json
  bool no_header = false;  // --no-header: the table without its first line
  bool dry = false;        // -n
  bool force = false;      // --force: also files whose line 1 is no VOK picture header
  bool quiet = false;      // -q: no progress line
  bool has_author = false, has_comment = false;
  std::string author, comment;  // Shift-JIS
  std::string list;             // --apply's table; "-" standard input
  std::vector<std::string> operands;
  codeset cs = codeset::utf8;
};

// Parses the arguments. Returns the exit status for mode::done (0 after
// help or the version, 2 after a usage error, written to standard error);
// otherwise 0.
int parse(int argc, char** argv, options& o);

// The modes; each returns the exit status.
int list(const options& o);
int set(const options& o);
int apply(const options& o);

// Flushes standard output at the end of a mode. When anything written to
// it was lost (a full disk, a closed descriptor), says so on standard error
// and returns 1 in place of 0, so that a table cut short is no success.
int end_output(int status);

}  // namespace cli
