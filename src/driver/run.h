// The program driver: the whole run, on the installed console.
#pragma once

namespace driver {

// The whole program, on the installed console; returns the exit status.
// With `file` (a full DOS path) the chooser is left out: that file is
// opened as if the user had chosen it.
int run(const char* file = nullptr);

}  // namespace driver
