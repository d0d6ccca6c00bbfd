// The header rewrite: reads the picture file's two header lines, lets the
// user edit the author and the comment, writes the new lines and the
// unchanged picture data to the temporary file, and puts that file in the
// picture file's place. The picture file is never touched until a complete,
// synced copy is ready to take its place in one step.
#include "header/header.h"

#include <cstring>

#include "editor/editor.h"
#include "header/lines.h"
#include "header/messages_sjis.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/stream.h"
#include "state/state.h"

namespace header {

using namespace messages;  // the console texts: messages.def
using state::fi;
using state::Run;

namespace {

constexpr std::size_t kVokBuffer = 0x3FFF;
constexpr std::size_t kNeBuffer = 0x4000;
static_assert(state::kHeader == kLine && state::kFormat == kFormat && state::kDrawner == kDrawner);

constexpr int kBlock = 2048;  // the copy buffer
constexpr unsigned char kFieldOptions = editor::kDouble | editor::kSingle | editor::kKanji;
constexpr unsigned kAllEntries = 0xFFFF;
constexpr unsigned char kReadOnlyAttr = 0x01;
constexpr int kLateFault = 29;

void edit(const char* title, char* text) {
  con::put(title);
  int row = 0, col = 0;
  con::cursor(row, col);
  editor::input(static_cast<signed char>(col + 1), static_cast<signed char>(row + 1), text,
                kFieldLeng, kFieldOptions);
}

// Copies the rest of the picture stream: whole blocks through the copy
// buffer, then byte by byte to the end. Returns false when a write failed.
bool copy(Run& r, long blocks) {
  for (long b = 0; b < blocks; ++b) {
    const std::size_t got = dos::fread(r.buff, kBlock, r.vok);
    if (dos::fwrite(r.buff, got, r.ne) != got) return false;
    if (got < static_cast<std::size_t>(kBlock)) break;
  }
  for (int c; (c = dos::fgetc(r.vok)) >= 0;) {
    if (dos::fputc(c, r.ne) < 0) return false;
  }
  return dos::ferror(r.ne) == 0;
}

// Closes both streams and removes the temporary file: nothing of this run
// remains.
void drop_temp(Run& r) {
  if (r.ne != nullptr) {
    dos::fclose(r.ne);
    r.ne = nullptr;
    dos::remove(kTemp);
  }
  if (r.vok != nullptr) {
    dos::fclose(r.vok);
    r.vok = nullptr;
  }
}

int fail(Run& r, const char* message) {
  drop_temp(r);
  con::put(message);
  return 1;
}

}  // namespace

int rewrite(Run& r) {
  if (dos::setvbuf(r.vok, kVokBuffer) != 0) con::put(kBuffer1);
  r.ne = dos::fopen(kTemp, "wb");
  if (r.ne == nullptr) {
    con::put(kCannotCreate);
    return 1;
  }
  if (dos::setvbuf(r.ne, kNeBuffer) != 0) con::put(kBuffer2);

  long used = 0;
  const taken got = read_lines(over(r.vok), r.header, r.header2, used);
  if (got != taken::whole) return fail(r, got == taken::fault ? kReadFailed : kBadHeader);
  split(r.header, r.header2, r.format, r.drawner);
  edit(kAuthor, r.drawner);
  edit(kComment, r.header2);

  char lines[kComposed];
  const std::size_t n = compose(r.format, r.drawner, r.header2, lines);
  if (dos::fwrite(lines, n, r.ne) != n || dos::fflush(r.ne) != 0) return fail(r, kWriteFailed);

  long blocks = 0;
  if (dos::findfirst(r.str, kAllEntries, &fi) == 0 && fi.size > used) {
    blocks = (fi.size - used) / kBlock;
  }
  if (!copy(r, blocks)) return fail(r, kWriteFailed);
  if (dos::ferror(r.vok) != 0) return fail(r, kReadFailed);
  dos::fclose(r.vok);
  r.vok = nullptr;
  const bool synced = dos::fsync(r.ne) == 0;
  const bool closed = dos::fclose(r.ne) == 0;
  r.ne = nullptr;
  if (!synced || !closed) {
    dos::remove(kTemp);
    con::put(kWriteFailed);
    return 1;
  }

  // The search above saw the picture file; a read-only one is refused, and
  // the rewritten copy stays under the temporary name.
  // A write fault (29) comes after the new contents took the file's place,
  // when only a last step (the directory sync, or removing the copy's
  // source) failed: the picture file is rewritten.
  const int err = dos::replace(kTemp, r.str);
  if (err != 0 && err != kLateFault) {
    con::put((fi.attrib & kReadOnlyAttr) != 0 ? kReadOnly : kNotReplaced);
    return 1;
  }
  return 0;
}

void discard(Run& r) {
  drop_temp(r);
}

}  // namespace header
