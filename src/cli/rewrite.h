// Rewriting pictures from the command line, through the drive's safe
// replace, in batches made durable together.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/pictures.h"
#include "platform/dos/replace.h"
#include "platform/dos/stream.h"

namespace cli {

// What came of one picture of a batch.
struct outcome {
  std::string path;
  bool rewritten = false;  // the file holds the new lines
  std::string why;         // why not, or a last step that failed (the directory sync)
};

struct job;

// Rewrites made durable together. Each picture's copy is written as it is
// added, without a sync of its own; flush() then makes the copies durable
// with one sync of each file system, puts each in its picture's place as
// the safe replace does (each still only while its picture is the file that
// was read, unchanged), and syncs each directory touched once. A power cut
// at any moment leaves each picture whole, old or new. A batch holds at
// most kMostPictures pictures (fewer where the open files allowed are
// fewer) and kMostBytes of picture data, so memory and
// open files stay flat whatever the number of pictures.
class batch {
 public:
  static constexpr std::size_t kMostPictures = 1024;  // fewer where open files are fewer
  static constexpr long long kMostBytes = 64LL << 20;

  batch();
  ~batch();
  batch(const batch&) = delete;
  batch& operator=(const batch&) = delete;

  // Starts the rewrite of the picture at the host path `path`, whose header
  // `h` was read: the n bytes of `lines` in the place of its first h.used
  // bytes, the picture data kept. Its outcome comes from flush().
  void add(const std::string& path, const head& h, const char* lines, std::size_t n);
  // The same in one open of the picture: open() opens it and reads its
  // header into `h` (false, with `why` set, when it cannot be opened or its
  // header read); then add(h, ...) rewrites it, or drop() leaves it as it
  // is.
  bool open(const std::string& path, head& h, std::string& why);
  void add(const head& h, const char* lines, std::size_t n);
  void drop();
  // The batch is full: flush it before adding more.
  bool full() const;
  bool empty() const;
  // Puts the batch's copies in place; their outcomes, in the order added.
  // A stop signal (cli/signals.h) leaves the pictures not yet replaced as
  // they were, their copies removed, and still syncs the directories of
  // those replaced.
  // They stay until the next flush. It asks for no memory.
  const std::vector<outcome>& flush();

 private:
  void write(job& j, dos::stream* vok, const head& h, const char* lines, std::size_t n, bool noted);
  void trim();
  std::size_t most_;      // pictures at most in one batch
  dos::batch_dirs dirs_;  // (before the jobs: they go first)
  std::vector<std::unique_ptr<job>> jobs_;
  std::unique_ptr<job> opened_;  // opened, its header read, not yet added
  dos::stream* opened_vok_ = nullptr;
  bool opened_bytes_ = false;  // its header's bytes are those of the open
  long long bytes_ = 0;
  // The flush's own, had when the batch is made.
  std::vector<dos::copy*> copies_;
  std::vector<std::pair<int, bool>> synced_;  // directories synced, and how it went
  std::vector<int> closing_;
  std::vector<outcome> outs_;
};

// One picture rewritten as a batch of its own. False, with `why` set, and
// the file left as it was (no copy of it kept), when it cannot be done: the
// file is read-only, it changed since `h` was read, a read or write failed,
// or a signal told the run to stop before the copy took the file's place.
// True when the file holds the new lines; `why` then says a last step that
// failed (the directory sync), else it is left empty.
bool rewrite(const std::string& path, const head& h, const char* lines, std::size_t n,
             std::string& why);

}  // namespace cli
