// Rewriting one picture from the command line: opened and fixed by the
// drive, its header read again by the header's rules and checked against
// what was listed, the new lines and the unchanged picture data written to
// the run's private copy, which then takes the picture's place.
#include "cli/rewrite.h"

#include <cstring>

#include "cli/messages.h"
#include "cli/signals.h"
#include "header/lines.h"
#include "platform/dos/replace.h"
#include "platform/dos/stream.h"

namespace cli {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// The header read through the opened stream is the one `h` holds.
bool same_head(dos::stream* s, const head& h) {
  head now;
  if (!take_head(header::over(s), now)) return false;
  return now.used == h.used &&
         std::memcmp(now.bytes, h.bytes, static_cast<std::size_t>(h.used)) == 0;
}

}  // namespace

bool rewrite(const std::string& path, const head& h, const char* lines, std::size_t n,
             std::string& why) {
  why.clear();
  dos::picture pic;
  dos::stream* vok = dos::open_host_picture(path.c_str(), pic);
  if (vok == nullptr) {
    why = msg::kNotOpened;
    return false;
  }
  if (pic.dev != h.dev || pic.ino != h.ino || !same_head(vok, h) || !dos::note_head(pic, h.used)) {
    dos::fclose(vok);
    why = msg::kChanged;
    return false;
  }
  // A read-only picture would only be refused after the whole copy was
  // written, and the command line keeps no copy.
  if (dos::read_only(pic)) {
    dos::fclose(vok);
    why = msg::kReadOnly;
    return false;
  }
  // The copy is removed when `cp` goes, unless it took the picture's place.
  // One that is not beside the picture (its directory takes no new file)
  // could only be kept, and the command line keeps none: nothing is written.
  dos::copy cp;
  dos::stream* ne = dos::create_copy(pic, cp);
  if (ne == nullptr || !cp.beside) {
    if (ne != nullptr) dos::fclose(ne);
    dos::fclose(vok);
    why = msg::kNoCopy;
    return false;
  }
  // The buffer serves only where the kernel refuses the copy: one for the
  // whole run, its pages untouched until then.
  static unsigned char buf[kBlock];
  const header::copied wrote = header::write_copy(vok, ne, lines, n, buf, sizeof buf);
  // A signal told the run to stop: the picture stays as it was, the copy
  // (whole or not) goes with `cp`.
  if (stopped() != 0) {
    why = msg::kStopped;
    return false;
  }
  switch (wrote) {
    case header::copied::ok:
      break;
    case header::copied::read_fault:
      why = msg::kReadFault;
      return false;
    case header::copied::write_fault:
      why = msg::kWriteFault;
      return false;
  }
  switch (dos::commit(pic, cp)) {
    case dos::kReplaced:
      return true;
    case dos::kLateFault:
      why = msg::kDirSyncFailed;
      return true;
    case dos::kReadOnly:
      why = msg::kReadOnly;
      return false;
    case dos::kChanged:
      why = msg::kChanged;
      return false;
    case dos::kNotReplaced:
      why = msg::kNotReplaced;
      return false;
    case dos::kGone:
      why = msg::kCopyGone;
      return false;
  }
  return false;
}

}  // namespace cli
