// The picture file chooser: search pattern, listing, name entry.
#pragma once

#include "state/state.h"

namespace chooser {

// Runs the chooser from the start of choosing. Returns true with `r.vok`
// open for reading and `r.str` holding its full path, or false when the user
// cancelled.
bool choose(state::Run& r);

}  // namespace chooser
