// The program driver: the copy buffer, the drive, the chooser, the rewrite,
// and the single exit path every way out goes through.
#include "driver/run.h"

#include "chooser/chooser.h"
#include "driver/messages_sjis.h"
#include "header/header.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/memory.h"
#include "state/state.h"

namespace driver {

using namespace messages;  // the console texts: messages.def
using state::Run;

namespace {

constexpr unsigned kBufferParagraphs = 128;  // 2048 bytes
constexpr char kCursorShown[] = "\x1B[>5l";

}  // namespace

int run(const char* file) {
  Run r;
  // What says memory was refused must not need memory then. Where even
  // the forms of its characters cannot be had (the conversion could not
  // be loaded), memory is refused already: the run could show none of its
  // texts, and it ends at once, said by main on standard error.
  if (!con::prepare(kNoMemory)) throw std::bad_alloc();
  if (dos::allocmem(kBufferParagraphs, &r.buffer) != 0) {
    con::put(kNoMemory);
    return 1;
  }
  r.buff = dos::mk_fp(r.buffer, 0);
  r.drv = dos::getdrive() + 0x40;

  // The chooser hands the picture it opened to the rewrite, which closes
  // it and the private copy on every way out (header.h).
  int status = 0;
  try {
    if (file == nullptr ? chooser::choose(r) : chooser::open_chosen(r, file)) {
      status = header::rewrite(r);
    } else if (file != nullptr) {
      status = 1;
    }
  } catch (const platform::Abort& a) {
    // Key input ended or the user broke off: nothing is written.
    status = a.status;
  } catch (const std::bad_alloc&) {
    // Memory refused on the way is met as a refused copy buffer is: said,
    // and no file changed (the private copy went as the rewrite was left).
    con::put(kNoMemory);
    status = 1;
  }

  // Exit path.
  dos::freemem(r.buffer);
  con::put(kCursorShown);
  return status;
}

}  // namespace driver
