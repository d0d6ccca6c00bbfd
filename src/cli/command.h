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
  done,         // help, version or a usage error: command::status says
};

struct options {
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

// What the arguments ask for: a mode and its options, or the end of the
// run (mode::done) with its exit status.
struct command {
  mode what = mode::interactive;
  int status = 0;  // of mode::done: 0 after the help or the version, 2 after a usage error
  options opts;
};

// Parses the arguments. The help and the version are written to standard
// output; a usage error to standard error, as its line and then the way
// to the help: "Try 'vokhead --help'.".
command parse(int argc, char** argv);

// The modes; each returns the exit status.
int list(const options& o);
int set(const options& o);
int apply(const options& o);

// Flushes standard output at the end of a mode. When anything written to
// it was lost (a full disk, a closed descriptor), says so on standard error
// and returns 1 in place of 0, so that a table cut short is no success.
int end_output(int status);

}  // namespace cli
