// The header rewrite: author and comment edited, the picture file rewritten
// through a private copy that replaces it only while it is unchanged.
#pragma once

#include "state/state.h"

namespace header {

// Rewrites the picture file open in `r.vok` (path in `r.str`). Returns the
// exit status: 0 when the file was replaced, 1 when it was left unchanged.
int rewrite(state::Run& r);

// After a run was cut short: closes the streams (the private copy this run
// created is already gone), leaving the picture file as it was.
void discard(state::Run& r);

}  // namespace header
