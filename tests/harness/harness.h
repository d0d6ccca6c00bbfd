// The scripted-session harness: runs the whole program in-process against
// the screen model, in a temporary directory tree on the real file system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_tree.h"
#include "platform/console/console.h"
#include "platform/console/screen.h"
#include "platform/console/script_console.h"
#include "platform/text/sjis.h"

namespace harness {

namespace fs = std::filesystem;

// The tree a session runs in.
using test_tree::TempDir;

// Every path under the tree's root with its contents (directories as "/",
// links as "-> " and their target), for checking that a run changed nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const TempDir& t);

struct Options {
  std::string cwd = ".";        // working directory, relative to the tree's root
  bool root_at_tree = true;     // A:\ is the tree's root (else the host root)
  unsigned arena = 0xFFFFFFFF;  // arena paragraphs; 0 refuses the copy buffer
  int fail_read_opens = 0;      // the next opens for reading that fail
  std::size_t interrupt_at = static_cast<std::size_t>(-1);  // Ctrl-C after this many keys
  bool count_dir_reads = false;  // count the drive's reads of directories
  bool fail_dir_sync = false;    // the directory sync after the replace fails
};

struct Session {
  int status = -1;
  std::unique_ptr<con::ScriptConsole> console;
  const con::Screen& screen() const { return console->screen; }
  const std::string& out() const { return console->out; }
  std::string text() const { return console->screen.text(); }  // the screen as UTF-8
  std::string out_utf8() const;                                // all output as UTF-8
  std::size_t keys_used() const { return console->next; }
  // With Options::count_dir_reads: how often each directory (by its path
  // relative to the tree's root, "." for the root) had its names read.
  std::map<std::string, int> dir_reads;
};

// Runs vokhead with the keys, in the tree.
Session run(const TempDir& t, std::vector<con::Key> keys, const Options& o = {});

// Key script: UTF-8 text typed as Shift-JIS key bytes, then more keys.
std::vector<con::Key> type(std::string_view utf8);

// No copy of a run anywhere in the tree: no private directory and no kept
// copy under the first name it takes (in any case of letters).
::testing::AssertionResult no_copy_left(const TempDir& t);

// Keys that empty a field holding n bytes: the field keeps the last typed
// text and its cursor starts on the first byte, so delete at the cursor.
std::vector<con::Key> clear(int n);

std::string sjis(std::string_view utf8);
std::string utf8(std::string_view sjis);

}  // namespace harness

namespace con {
// Key scripts joined with +; here so that argument lookup finds them.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b);
std::vector<Key> operator+(std::vector<Key> a, const Key& b);
}  // namespace con
