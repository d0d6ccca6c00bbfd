/*
 * Runs the program in-process for a test and inspects the directory tree it worked in. A run takes
 * a key script, sets the process-wide working directory, drive hooks and console, calls the
 * driver, then undoes that state, so runs in one process must not overlap. The returned session
 * keeps the console, so its screen and output can still be read afterwards.
 */
#include "harness/harness.h"

#include <algorithm>
#include <cctype>

#include "common/copy_names.h"
#include "driver/run.h"
#include "platform/dos/drive.h"
#include "platform/dos/memory.h"
#include "platform/dos/stream.h"
#include "platform/dos/test_hooks.h"
#include "platform/text/test_text.h"

namespace harness {

std::vector<std::pair<std::string, std::string>> snapshot(const TempDir& t) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& e : fs::recursive_directory_iterator(t.path())) {
    const std::string rel = fs::relative(e.path(), t.path()).string();
    // Tested before is_directory, which follows links and would list a link to a directory as "/".
    if (e.is_symlink()) {
      all.emplace_back(rel, "-> " + fs::read_symlink(e.path()).string());
    } else if (e.is_directory()) {
      all.emplace_back(rel, "/");
    } else {
      all.emplace_back(rel, t.read(rel));
    }
  }
  // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
  std::sort(all.begin(), all.end());
  return all;
}

std::string Session::out_utf8() const {
  return con::to_utf8(console->out);
}

Session run(const TempDir& t, std::vector<con::Key> keys, const Options& o) {
  Session s;
  s.console = std::make_unique<con::ScriptConsole>(std::move(keys));
  s.console->interrupt_at = o.interrupt_at;

  const fs::path before = fs::current_path();
  fs::current_path(t.path() / o.cwd);
  dos::test::reset();
  if (o.root_at_tree) dos::test::set_root(t.path().c_str());
  if (o.arena != 0xFFFFFFFF) dos::test::set_arena(o.arena);
  if (o.fail_read_opens > 0) dos::test::fail_opens(o.fail_read_opens);
  if (o.count_dir_reads) dos::test::count_dir_reads();
  if (o.fail_dir_sync) dos::test::fail_dir_sync();

  con::install(s.console.get());
  s.status = driver::run();
  // The session owns the console and may die before the next run, so no global pointer to it may
  // stay.
  con::install(nullptr);
  // Done before the working directory is restored, because a relative dir resolves against it.
  // Different spellings of one directory add up under one key.
  for (const auto& [dir, n] : dos::test::dir_reads()) {
    std::error_code ec;
    const fs::path rel = fs::relative(fs::weakly_canonical(dir, ec), fs::canonical(t.path()), ec);
    s.dir_reads[ec ? dir : rel.string()] += n;
  }

  dos::test::reset();
  fs::current_path(before);
  return s;
}

::testing::AssertionResult no_copy_left(const TempDir& t) {
  for (const auto& e : fs::recursive_directory_iterator(t.path())) {
    std::string name = e.path().filename().string();
    const bool hidden = name.rfind(copy_names::kPrivatePrefix, 0) == 0;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (hidden || name == copy_names::kKept) {
      return ::testing::AssertionFailure() << "a copy is left: " << e.path().string();
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<con::Key> type(std::string_view utf8) {
  return con::keys(con::to_sjis(utf8));
}

std::vector<con::Key> clear(int n) {
  std::string k;
  // The literal is split because "\x1BD" would read D as a third hex digit. clear(2) yields ESC D
  // ESC D.
  for (int i = 0; i < n; ++i)
    k += "\x1B"
         "D";
  return con::keys(k);
}

std::string sjis(std::string_view utf8) {
  return con::to_sjis(utf8);
}
std::string utf8(std::string_view sjis) {
  return con::to_utf8(sjis);
}

}  // namespace harness

namespace con {

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Key> operator+(std::vector<Key> a, const Key& b) {
  a.push_back(b);
  return a;
}

}  // namespace con
