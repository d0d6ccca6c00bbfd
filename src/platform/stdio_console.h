// The console over this process's standard input and output.
#pragma once

#include <memory>

#include "platform/console.h"

namespace con {

// The terminal backend when standard input and output are both terminals
// (raw mode, translated output, keys decoded), else the pipe backend (keys
// decoded from standard input, translated output on standard output, the
// cursor position answered by a screen model). Destroying it restores the
// terminal and shows the cursor.
std::unique_ptr<Backend> open_stdio();

}  // namespace con
