// vokhead: edits the author and comment lines of VOK picture files.
// Without arguments it is the interactive program; with them, the command
// line of cli/command.h.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) return interactive(nullptr);
  cli::options o;
  const int status = cli::parse(argc, argv, o);
  switch (o.what) {
    case cli::mode::interactive:
      return interactive(nullptr);
    case cli::mode::edit_file:
      return edit_file(o.operands[0]);
    case cli::mode::list:
      return cli::end_output(cli::list(o));
    case cli::mode::set:
      return cli::end_output(cli::set(o));
    case cli::mode::apply:
      return cli::end_output(cli::apply(o));
    case cli::mode::done:
      break;
  }
  return cli::end_output(status);
}
