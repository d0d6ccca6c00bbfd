// The console over this process's standard input and output.
#pragma once

#include <memory>

#include "platform/console.h"

namespace con {

// The terminal backend when standard input is a terminal (raw mode, keys
// decoded, translated output; the cursor position is asked of the terminal
// when standard output is one too), else the pipe backend (keys decoded
// from standard input, translated output on standard output, the cursor
// position answered by a screen model). Output is UTF-8 unless the locale's
// codeset is Shift-JIS. Destroying it restores the terminal and shows the
// cursor.
std::unique_ptr<Backend> open_stdio();

}  // namespace con
