// What the end-to-end tests need around the vokhead binary: temporary
// directory trees, snapshots of them, child processes with a hard time
// limit, helper processes driven line by line, and a private tmux server
// holding one terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_tree.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary trees, and the file reads and writes, of every suite.
using test_tree::read_file;
using test_tree::TempDir;
using test_tree::write_file;

// A copy of the binary `bin` that every user may run, in a directory of its
// own under /tmp, removed with the object. A child that runs as a second
// user cannot reach a binary built in a checkout under a private home (a
// 0700 /root), so it runs this copy.
class SharedBinary {
 public:
  explicit SharedBinary(const std::string& bin);
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// The lines of a text (a screen), without their line feeds.
std::vector<std::string> lines(const std::string& text);
// Clears the owner-write bit (the file becomes read-only on the drive).
void make_read_only(const fs::path& p);

// Every entry under `root`, by relative path: a file's permission bits and
// contents, a directory as "dir", a symbolic link as its target.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& root);

// A run's output with its line ends taken out, so that a message wrapped at
// column 80 reads as one line.
std::string joined(const std::string& out);

// The DOS spelling of a host name as the drive shows a valid 8.3 name.
std::string upper(std::string_view s);
// UTF-8 text in another codeset through iconv; false when it has no form
// there (or iconv lacks the codeset).
bool convert(std::string_view utf8, const char* codeset, std::string& out);
// UTF-8 text in Shift-JIS (CP932), by iconv.
std::string sjis(std::string_view utf8);

// A command's end.
struct Outcome {
  bool timed_out = false;
  bool exited = false;  // ended by itself (else by a signal, or killed at the limit)
  int status = -1;      // exit status when `exited`
  int signal = 0;       // the signal that ended it otherwise
  std::string out, err;
};

// Runs `argv` in `cwd` with `input` as its standard input (a file) and
// standard output and error in files, under LANG and LC_ALL C.UTF-8 and
// then the variables of `env` ("NAME=value"). `during`, when given, is
// called with the child's process id while it runs, before the wait for its
// end. A run still going after `limit` is killed and reported as timed out.
Outcome run(const std::vector<std::string>& argv, const fs::path& cwd, std::string_view input,
            std::chrono::milliseconds limit = 10s, const std::vector<std::string>& env = {},
            const std::function<void(pid_t)>& during = nullptr);

// Who a child runs as (when the tests run as root).
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The binary running on its own, keys written to its standard input as the
// test goes (a pipe), its output collected in a file. Killed with the
// object if still running.
class Child {
 public:
  Child(const std::string& bin, const fs::path& cwd, const Identity* who = nullptr);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send(std::string_view keys) const;
  std::string output() const;
  // Polls the output until it holds `text` `times` times, for at most `limit`.
  bool wait_for_output(std::string_view text, int times = 1,
                       std::chrono::milliseconds limit = 10s) const;
  void signal(int sig) const;
  pid_t pid() const { return pid_; }
  // Ends the input and waits for the end, killing the run after `limit`.
  Outcome finish(std::chrono::milliseconds limit = 10s);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::unique_ptr<TempDir> io_;
};

// A helper program running on its own (as `who` when given), driven by
// lines written to its standard input and answering by lines on its
// standard output; its standard error is the test's. Killed with the
// object if still running.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, const fs::path& cwd, const Identity* who = nullptr);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Writes `line` and a line feed.
  void say(std::string_view line) const;
  // The next line it writes, without its line feed; "" when it ended or
  // wrote none within `limit`.
  std::string hear(std::chrono::milliseconds limit = 10s);
  // Ends its input and waits for the end, killing it after `limit`.
  Outcome finish(std::chrono::milliseconds limit = 10s);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string heard_;  // read, not yet taken as a line
};

// A word for sh, in single quotes.
std::string sh_quote(std::string_view s);

// One terminal of the given size in a detached session on a tmux server of
// its own, running `command` through sh in a UTF-8 locale. The server is
// killed with the object, and its socket removed. The command should not
// end (end it with `exec sleep`), so that its last screen stays readable.
class Tmux {
 public:
  Tmux(int width, int height, const std::string& command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Key names as send-keys takes them (Enter, Escape, Left, BSpace, C-c...).
  void keys(const std::vector<std::string>& names) const;
  // Text sent as it is (UTF-8).
  void type(std::string_view text) const;

  // The visible rows as text, trailing blanks dropped; with `attributes` the
  // SGR sequences are kept.
  std::string screen(bool attributes = false) const;
  std::vector<std::string> rows() const;
  // The rows that scrolled off the top, oldest first, then the visible ones.
  std::vector<std::string> scrollback() const;
  // 0-based cursor position and whether the cursor is shown.
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_shown() const;
  // The window takes a new size (the program in it gets SIGWINCH).
  void resize(int width, int height) const;
  // The pane's terminal device, for looking at its settings from outside.
  std::string tty() const;
  // The pane's title, as the program in it may set it (OSC 0 or 2).
  std::string title() const;

  // Polls the screen every 50 ms until `ready` holds for it, for at most
  // `limit`. Returns whether it came.
  bool wait_for(const std::function<bool(const std::string&)>& ready,
                std::chrono::milliseconds limit = 10s) const;
  bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = 10s) const;
  // Polls likewise until the cursor stands at the 0-based row and column.
  bool wait_for_cursor(int row, int col, std::chrono::milliseconds limit = 10s) const;

 private:
  std::string tmux(std::vector<std::string> args, int* status = nullptr) const;
  std::string display(const char* format) const;

  std::string server_;
  std::string socket_;  // the server's socket, removed with it
};

}  // namespace e2e
