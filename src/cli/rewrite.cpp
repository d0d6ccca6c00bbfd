// Rewriting pictures from the command line: each opened and fixed by the
// drive, its header read again by the header's rules and checked against
// what was listed, the new lines and the unchanged picture data written to
// the run's private copy; then, for a whole batch at once, the copies made
// durable, each put in its picture's place, the directories synced.
#include "cli/rewrite.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "cli/messages.h"
#include "cli/signals.h"
#include "header/lines.h"
#include "platform/dos/replace.h"
#include "platform/dos/stream.h"

namespace cli {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMostWhy = 128;  // room for any reason a flush gives

// The header read through the opened stream is the one `h` holds.
bool same_head(dos::stream* s, const head& h) {
  head now;
  if (!take_head(header::over(s), now)) return false;
  return now.used == h.used &&
         std::memcmp(now.bytes, h.bytes, static_cast<std::size_t>(h.used)) == 0;
}

const char* why_not(dos::result r) {
  switch (r) {
    case dos::kReplaced:
      return "";
    case dos::kLateFault:
      return msg::kDirSyncFailed;
    case dos::kReadOnly:
      return msg::kReadOnly;
    case dos::kChanged:
      return msg::kChanged;
    case dos::kNotReplaced:
      return msg::kNotReplaced;
    case dos::kGone:
      return msg::kCopyGone;
  }
  return msg::kNotReplaced;
}

}  // namespace

// One picture of a batch: its copy written, waiting to take its place.
struct job {
  outcome out;
  bool pending = false;  // the copy is written and waits
  dos::copy cp;          // (after `pic` goes: a file system in user space
  dos::picture pic;      // lets the private directory go once all is closed)
};

namespace {

// As many pictures as the open files allow. A waiting picture holds two
// (the picture and its copy), two more while its copy is written, and where
// it is the first of its directory, three for that (the directory, its
// private directory and their link); the run needs a few of its own. The
// limit is raised as far as the system lets this user.
std::size_t most_pictures() {
  constexpr rlim_t kOwn = 16;
  constexpr rlim_t kEach = 5;
  constexpr rlim_t kWanted = kEach * batch::kMostPictures + kOwn + 2;
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1;
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < kWanted) {
    struct rlimit raised = r;
    raised.rlim_cur = r.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, r.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= kWanted) return batch::kMostPictures;
  return r.rlim_cur > kOwn + 2 + kEach ? static_cast<std::size_t>((r.rlim_cur - kOwn - 2) / kEach)
                                       : 1;
}

}  // namespace

// Everything the flush needs is had here, before any picture is touched:
// a flush that has begun to replace pictures asks for no memory.
batch::batch() : most_(most_pictures()) {
  jobs_.reserve(most_);
  copies_.reserve(most_);
  synced_.reserve(most_);
  closing_.reserve(2 * most_);
  outs_.reserve(most_);
}
batch::~batch() {
  drop();
}

bool batch::full() const {
  return jobs_.size() >= most_ || bytes_ >= kMostBytes;
}

bool batch::empty() const {
  return jobs_.empty();
}

void batch::trim() {
  // The directories of pictures that needed nothing written (or failed)
  // are held by no job: past the batch's bound they go, so that the open
  // files stay within it however many such pictures come.
  if (dirs_.dirs.size() < most_) return;
  std::erase_if(dirs_.dirs, [](const auto& d) { return d.use_count() == 1; });
}

void batch::add(const std::string& path, const head& h, const char* lines, std::size_t n) {
  trim();
  auto& j = *jobs_.emplace_back(std::make_unique<job>());
  j.out.path = path;
  j.out.why.reserve(kMostWhy);
  dos::stream* vok = dos::open_host_picture(path.c_str(), j.pic, &dirs_);
  if (vok == nullptr) {
    j.out.why = msg::kNotOpened;
    return;
  }
  if (j.pic.seen.st_dev != h.dev || j.pic.seen.st_ino != h.ino || !same_head(vok, h)) {
    dos::fclose(vok);
    j.out.why = msg::kChanged;
    return;
  }
  write(j, vok, h, lines, n, false);
}

bool batch::open(const std::string& path, head& h, std::string& why) {
  why.clear();
  drop();
  trim();
  opened_ = std::make_unique<job>();
  opened_->out.path = path;
  opened_->out.why.reserve(kMostWhy);
  opened_vok_ = dos::open_host_picture(path.c_str(), opened_->pic, &dirs_);
  // The header is read through the very open the rewrite goes on with, under
  // the picture's lease.
  if (opened_vok_ == nullptr || !head_at(opened_->pic.fd, h, why) ||
      ::lseek(opened_->pic.fd, h.used, SEEK_SET) != h.used) {
    if (opened_vok_ != nullptr) dos::fclose(opened_vok_);
    opened_vok_ = nullptr;
    opened_.reset();
    // Said as a read of the header by itself says it.
    if (why.empty() && !read_head(path, h, why)) return false;
    if (why.empty()) why = msg::kNotOpened;
    return false;
  }
  opened_vok_->pos = h.used;
  h.dev = opened_->pic.seen.st_dev;
  h.ino = opened_->pic.seen.st_ino;
  opened_bytes_ = true;  // the header was read through the picture's own open
  return true;
}

void batch::drop() {
  if (opened_vok_ != nullptr) dos::fclose(opened_vok_);
  opened_vok_ = nullptr;
  opened_.reset();
  opened_bytes_ = false;
}

void batch::add(const head& h, const char* lines, std::size_t n) {
  job& j = *jobs_.emplace_back(std::move(opened_));
  dos::stream* vok = opened_vok_;
  opened_vok_ = nullptr;
  const bool noted = opened_bytes_ && dos::note_head(j.pic, h.used, h.bytes);
  opened_bytes_ = false;
  write(j, vok, h, lines, n, noted);
}

void batch::write(job& j, dos::stream* vok, const head& h, const char* lines, std::size_t n,
                  bool noted) {
  if (!noted && !dos::note_head(j.pic, h.used)) {
    dos::fclose(vok);
    j.out.why = msg::kChanged;
    return;
  }
  // A read-only picture would only be refused after the whole copy was
  // written, and the command line keeps no copy.
  if (dos::read_only(j.pic)) {
    dos::fclose(vok);
    j.out.why = msg::kReadOnly;
    return;
  }
  // The copy is removed when the job goes, unless it took the picture's
  // place. One that is not beside the picture (its directory takes no new
  // file) could only be kept, and the command line keeps none: nothing is
  // written.
  dos::stream* ne = dos::create_copy(j.pic, j.cp);
  if (ne == nullptr || !j.cp.beside) {
    if (ne != nullptr) dos::fclose(ne);
    dos::fclose(vok);
    j.out.why = msg::kNoCopy;
    return;
  }
  // The buffer serves only where the kernel refuses the copy: one for the
  // whole run, its pages untouched until then.
  static unsigned char buf[kBlock];
  const header::copied wrote = header::write_copy(vok, ne, lines, n, buf, sizeof buf, false);
  // A signal told the run to stop: the picture stays as it was, the copy
  // (whole or not) goes with the job.
  if (stopped() != 0) {
    j.out.why = msg::kStopped;
    return;
  }
  switch (wrote) {
    case header::copied::ok:
      j.pending = true;
      bytes_ += j.pic.seen.st_size;
      return;
    case header::copied::read_fault:
      j.out.why = msg::kReadFault;
      return;
    case header::copied::write_fault:
      j.out.why = msg::kWriteFault;
      return;
  }
}

const std::vector<outcome>& batch::flush() {
  outs_.clear();
  copies_.clear();
  for (auto& j : jobs_) {
    if (j->pending) copies_.push_back(&j->cp);
  }
  dos::sync_copies(copies_.data(), copies_.size());
  // Each copy, once durable, swapped in; then one moment for all of them
  // before each swap is confirmed.
  bool any_swapped = false;
  for (auto& j : jobs_) {
    if (!j->pending) continue;
    if (stopped() != 0) {
      j->pending = false;
      j->out.why = msg::kStopped;
      continue;
    }
    if (!j->cp.synced) {
      j->pending = false;
      j->out.why = msg::kWriteFault;
      continue;
    }
    // The copy takes the picture's access again where it changed, which
    // may ask for memory: refused, this picture is left as it is, its copy
    // not swapped in, and the batch goes on.
    dos::result r = dos::kNotReplaced;
    try {
      r = dos::place(j->pic, j->cp);
    } catch (const std::bad_alloc&) {
      j->pending = false;
      j->out.why = msg::kOutOfMemoryLeft;
      continue;
    }
    if (r != dos::kReplaced) {
      j->pending = false;
      j->out.why = why_not(r);
    }
    any_swapped = any_swapped || j->cp.swapped;
  }
  if (any_swapped) dos::settle();
  for (auto& j : jobs_) {
    if (!j->pending) continue;
    const dos::result r = dos::confirm(j->pic, j->cp);
    if (r != dos::kReplaced) {
      j->pending = false;
      j->out.why = why_not(r);
      continue;
    }
    j->out.rewritten = true;
  }
  // Each directory that took a copy synced once, so that the new names are
  // durable before the run says so. The batch's pictures share their
  // directories' handles, which tell them apart.
  synced_.clear();
  for (auto& j : jobs_) {
    if (!j->out.rewritten) continue;
    const int dir = j->pic.where ? j->pic.where->fd : -1;
    auto it =
        std::find_if(synced_.begin(), synced_.end(), [&](const auto& d) { return d.first == dir; });
    if (it == synced_.end() || dir < 0) {
      const bool ok = dos::sync_dir(j->pic);
      if (dir >= 0) synced_.emplace_back(dir, ok);
      if (!ok) j->out.why = msg::kDirSyncFailed;
    } else if (!it->second) {
      j->out.why = msg::kDirSyncFailed;
    }
    dos::finish(j->pic, j->cp, &closing_);
  }
  dos::close_all(closing_);
  for (auto& j : jobs_) outs_.push_back(std::move(j->out));
  // The copies not replaced go, then the private directories, empty now.
  jobs_.clear();
  dirs_.clear();
  bytes_ = 0;
  return outs_;
}

bool rewrite(const std::string& path, const head& h, const char* lines, std::size_t n,
             std::string& why) {
  batch b;
  b.add(path, h, lines, n);
  const std::vector<outcome>& outs = b.flush();
  why = outs[0].why;
  return outs[0].rewritten;
}

}  // namespace cli
