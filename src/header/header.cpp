// The header rewrite: reads the picture file's two header lines, lets the
// user edit the author and the comment, writes the new lines and the
// unchanged picture data to a private copy, and puts that copy in the
// picture file's place (platform/dos/replace.h). The picture file is never
// touched until a complete, synced copy is ready to take its place in one
// step, and then only while it is still the file that was read.
#include "header/header.h"

#include <cstring>
#include <string>

#include "editor/editor.h"
#include "header/lines.h"
#include "header/messages_sjis.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/replace.h"
#include "platform/dos/stream.h"
#include "state/state.h"

namespace header {

using namespace messages;  // the console texts: messages.def
using state::Run;

namespace {

constexpr std::size_t kVokBuffer = 0x3FFF;
constexpr std::size_t kNeBuffer = 0x4000;

constexpr int kBlock = 2048;  // the copy buffer
constexpr unsigned char kFieldOptions = editor::kDouble | editor::kSingle | editor::kKanji;

void edit(const char* title, char* text) {
  con::put(title);
  int row = 0, col = 0;
  con::cursor(row, col);
  editor::input(static_cast<signed char>(col + 1), static_cast<signed char>(row + 1), text,
                kFieldLeng, kFieldOptions);
}

// The run's two streams have one owner, the rewrite: whichever way it is
// left (a return, a break-off while editing, memory refused), each that is
// still open is closed once, the copy's first. Made after the copy and the
// picture, it goes before them, so that no stream is open on the copy when
// its files are removed.
struct streams {
  explicit streams(Run& run) : r(run) {}
  streams(const streams&) = delete;
  streams& operator=(const streams&) = delete;
  ~streams() {
    close(r.ne);
    close(r.vok);
  }
  static void close(dos::stream*& s) {
    if (s == nullptr) return;
    dos::fclose(s);
    s = nullptr;
  }
  Run& r;
};

int fail(const char* message) {
  con::put(message);
  return 1;
}

// Keeps the copy that did not take the picture's place, and says where.
int keep(dos::copy& cp, const char* message) {
  std::string kept;
  if (!dos::keep(cp, kept)) {
    con::put(kCopyGone);
    return 1;
  }
  con::put(message);
  con::text(kept.c_str());
  con::put(kKeptEnd);
  return 1;
}

}  // namespace

int rewrite(Run& r) {
  // The picture as it was opened: what the copy may replace, and nothing
  // else. The copy is this run's own, removed on every way out unless it
  // took the picture's place or is kept.
  dos::picture pic;
  dos::copy cp;
  const streams owner(r);
  if (dos::setvbuf(r.vok, kVokBuffer) != 0) con::put(kBuffer1);
  if (dos::pin(r.vok, r.str, pic) != 0) return fail(kReadFailed);
  r.ne = dos::create_copy(pic, cp);
  if (r.ne == nullptr) {
    con::put(kCannotCreate);
    return 1;
  }
  if (dos::setvbuf(r.ne, kNeBuffer) != 0) con::put(kBuffer2);

  long used = 0;
  const taken got = read_lines(over(r.vok), r.header, r.header2, used);
  if (got != taken::whole) return fail(got == taken::fault ? kReadFailed : kBadHeader);
  // The picture as it was read is what the copy is made of, whatever
  // happens to the file while the user edits.
  if (!dos::note_head(pic, used) || !dos::hold(pic, cp)) return fail(kReadFailed);
  split(r.header, r.header2, r.format, r.drawner);
  edit(kAuthor, r.drawner);
  edit(kComment, r.header2);

  // The new lines, then the rest of the picture, from the end of the two
  // lines to the end of the file, through the copy buffer where the kernel
  // cannot copy it.
  char lines[kComposed];
  const std::size_t n = compose(r.format, r.drawner, r.header2, lines);
  dos::stream* held = dos::data(pic, cp, r.vok, used);
  if (held == nullptr) return fail(kReadFailed);
  const copied written = held == r.vok ? write_copy(r.vok, r.ne, lines, n, r.buff, kBlock)
                                       : write_copy(held, r.ne, lines, n, r.buff, kBlock);
  switch (written) {
    case copied::ok:
      break;
    case copied::read_fault:
      con::put(kReadFailed);
      return 1;
    case copied::write_fault:
      con::put(kWriteFailed);
      return 1;
  }

  switch (dos::commit(pic, cp)) {
    case dos::kReplaced:
      return 0;
    case dos::kLateFault:
      // The picture holds the new text; only the directory sync failed.
      con::put(kDirSyncFailed);
      return 0;
    case dos::kReadOnly:
      return keep(cp, kReadOnly);
    case dos::kChanged:
      return keep(cp, kChanged);
    case dos::kNotReplaced:
      return keep(cp, kNotReplaced);
    case dos::kGone:
      con::put(kCopyGone);
      return 1;
  }
  return 1;
}

}  // namespace header
