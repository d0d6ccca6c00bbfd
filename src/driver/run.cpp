// The program driver: the copy buffer, the drive, the chooser, the rewrite,
// and the single exit path every way out goes through.
#include "driver/run.h"

#include <cstring>

#include "chooser/chooser.h"
#include "header/header.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/memory.h"

namespace driver {

dos::find_t fi;

namespace {

// "メモリが足りません。"
constexpr char kNoMemory[] =
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
constexpr unsigned kBufferParagraphs = 128;  // 2048 bytes
constexpr char kCursorShown[] = "\x1B[>5l";

}  // namespace

int run() {
  Run r;
  std::memset(&fi, 0, sizeof fi);
  if (dos::allocmem(kBufferParagraphs, &r.buffer) != 0) {
    con::put(kNoMemory);
    return 1;
  }
  r.buff = dos::mk_fp(r.buffer, 0);
  r.drv = dos::getdrive() + 0x40;

  int status = 0;
  try {
    if (chooser::choose(r)) status = header::rewrite(r);
  } catch (const platform::Abort& a) {
    // Key input ended or the user broke off: nothing is written.
    header::discard(r);
    status = a.status;
  }
  header::discard(r);

  // Exit path.
  dos::freemem(r.buffer);
  con::put(kCursorShown);
  return status;
}

}  // namespace driver
