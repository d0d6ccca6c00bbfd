// The picture file chooser: search pattern, listing, name entry.
#pragma once

#include "platform/dos/search.h"
#include "state/state.h"

namespace chooser {

// Runs the chooser from the start of choosing. Returns true with `r.vok`
// open for reading and `r.str` holding its full path, or false when the user
// cancelled.
bool choose(state::Run& r);

// Opens the chosen picture file: the full DOS path `path` goes into `r.str`
// and is shown, and the file is opened for reading in `r.vok`. False, after
// the message that it was not found, when it cannot be opened.
bool open_chosen(state::Run& r, const char* path);

}  // namespace chooser
