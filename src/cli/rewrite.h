// Rewriting one picture from the command line, through the drive's safe
// replace.
#pragma once

#include <cstddef>
#include <string>

#include "cli/pictures.h"

namespace cli {

// Puts the n bytes of `lines` in the place of the first h.used bytes of the
// picture at the host path `path`, whose header `h` was read, keeping the
// picture data. False, with `why` set, and the file left as it was (no copy
// of it kept), when it cannot be done: the file is read-only, it changed
// since `h` was read, a read or write failed, or a signal told the run to
// stop before the copy took the file's place (cli/signals.h). True when the
// file holds the new lines; `why` then says a last step that failed (the
// directory sync), else it is left empty.
bool rewrite(const std::string& path, const head& h, const char* lines, std::size_t n,
             std::string& why);

}  // namespace cli
