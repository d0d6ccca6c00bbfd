// vokhead: edits the author and comment lines of VOK picture files.
// Without arguments it is the interactive program; with them, the command
// line of cli/command.h.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/pictures.h"
#include "driver/run.h"
#include "platform/console/backend.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "state/state.h"

namespace {

// The drive reaches the working directory; else it is said.
bool cwd_reachable() {
  if (dos::cwd_reachable()) return true;
  std::fputs(cli::msg::kCwdTooDeep, stderr);
  return false;
}

// The interactive program, on the console of standard input and output;
// with `file` (a DOS path) the edit of that file alone.
int interactive(const char* file) {
  if (!cwd_reachable()) return 1;
  std::unique_ptr<con::Backend> console = con::open_stdio();
  if (console == nullptr) return 1;  // the terminal is too narrow; it has been said
  con::install(console.get());
  const int status = driver::run(file);
  con::install(nullptr);
  console.reset();  // restores the terminal
  return status;
}

// vokhead FILE: the edit of FILE as if it had been chosen.
int edit_file(const std::string& file) {
  if (!cwd_reachable()) return 1;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    cli::report(file, std::strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    cli::report(file, cli::msg::kNotRegular);
    return 1;
  }
  std::string path;
  if (dos::dos_path(file.c_str(), path) != 0) {
    cli::report(file, cli::msg::kNoDosPath);
    return 1;
  }
  if (path.size() >= state::kStr) {
    cli::report(file, cli::msg::kDosPathLong);
    return 1;
  }
  return interactive(path.c_str());
}

// The program by its arguments.
int dispatch(int argc, char** argv) {
  const cli::command c = cli::parse(argc, argv);
  switch (c.what) {
    case cli::mode::interactive:
      return interactive(nullptr);
    case cli::mode::edit_file:
      return edit_file(c.opts.operands[0]);
    case cli::mode::list:
      return cli::end_output(cli::list(c.opts));
    case cli::mode::set:
      return cli::end_output(cli::set(c.opts));
    case cli::mode::apply:
      return cli::end_output(cli::apply(c.opts));
    case cli::mode::done:
      break;
  }
  return cli::end_output(c.status);
}

// Memory for the start: an exception thrown for memory refused is itself
// made in memory, from a reserve the C++ runtime sets aside before main
// when it can. Where even a block of that size is refused now, that
// reserve could not be had either, and nothing may be thrown: the run
// ends here, with the message.
bool memory_to_start() {
  void* p = std::malloc(128 * 1024);
  std::free(p);
  return p != nullptr;
}

}  // namespace

// Memory refused anywhere is said, never an abort: the interactive run says
// it on the screen while there is one (driver::run), the rest here. A
// rewrite that had not taken the picture's place leaves no copy behind,
// and the pictures rewritten before stay rewritten.
int main(int argc, char** argv) {
  if (!memory_to_start()) {
    std::fputs(cli::msg::kOutOfMemory, stderr);
    return 1;
  }
  try {
    return dispatch(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs(cli::msg::kOutOfMemory, stderr);
    return 1;
  }
}
