// The program driver: the whole run, on the installed console.
#pragma once

namespace driver {

// The whole program, on the installed console; returns the exit status.
int run();

}  // namespace driver
