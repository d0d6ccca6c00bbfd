// The header rewrite: reads the picture file's two header lines, lets the
// user edit the author and the comment, writes the new lines and the
// unchanged picture data to the temporary file, and puts that file in the
// picture file's place. The picture file is never touched until a complete,
// synced copy is ready to take its place in one step.
#include "header/header.h"

#include <cstring>

#include "editor/editor.h"
#include "header/lines.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/stream.h"

namespace header {

using driver::fi;
using driver::Run;

namespace {

// The console texts, in Shift-JIS.
// "\nこのＣＧの筆者：\n"
constexpr char kAuthor[] =
    "\n\x82\xB1\x82\xCC\x82"
    "b\x82"
    "f\x82\xCC\x95M\x8E\xD2\x81"
    "F\n";
// "\nこのＣＧのコメント：\n"
constexpr char kComment[] =
    "\n\x82\xB1\x82\xCC\x82"
    "b\x82"
    "f\x82\xCC\x83R\x83\x81\x83\x93\x83g\x81"
    "F\n";
// "\nファイルが書けません。\n"
constexpr char kCannotCreate[] =
    "\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x8F\x91\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\n";
// "\nファイルが書けません。元のファイルはそのままです。\n"
constexpr char kWriteFailed[] =
    "\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x8F\x91\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x8C\xB3\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\x81"
    "B\n";
// "\nファイルが読めません。元のファイルはそのままです。\n"
constexpr char kReadFailed[] =
    "\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x8C\xB3\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\x81"
    "B\n";
// "\nヘッダ行が長すぎるか NUL を含むため、書き換えられません。元のファイルはそのままです。\n"
constexpr char kBadHeader[] =
    "\n\x83w\x83"
    "b\x83_\x8Ds\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xE9\x82\xA9 NUL "
    "\x82\xF0\x8A\xDC\x82\xDE\x82\xBD\x82\xDF\x81"
    "A\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xE7\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x8C\xB3\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\x81"
    "B\n";
// "\n元のファイルは書き込み禁止です。書き換えたファイルは DAXOTEMP.TMP に残しました。\n"
constexpr char kReadOnly[] =
    "\n\x8C\xB3\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8B\xD6\x8E~\x82\xC5\x82\xB7\x81"
    "B\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xBD\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD DAXOTEMP.TMP \x82\xC9\x8E"
    "c\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\n";
// "\nファイルを置き換えられません。元のファイルはそのままです。書き換えたファイルは DAXOTEMP.TMP
// に残しました。\n"
constexpr char kNotReplaced[] =
    "\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xE7\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x8C\xB3\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\x81"
    "B\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xBD\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD DAXOTEMP.TMP \x82\xC9\x8E"
    "c\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\n";
constexpr char kBuffer1[] = "Buffer allocation error1.\n";
constexpr char kBuffer2[] = "Buffer allocation error2.\n";

constexpr std::size_t kVokBuffer = 0x3FFF;
constexpr std::size_t kNeBuffer = 0x4000;
static_assert(driver::kHeader == kLine && driver::kFormat == kFormat &&
              driver::kDrawner == kDrawner);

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
