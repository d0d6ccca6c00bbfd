// The header rewrite: author and comment edited, the picture file rewritten
// through a private copy that replaces it only while it is unchanged.
#pragma once

#include "state/state.h"

namespace header {

// Rewrites the picture file open in `r.vok` (path in `r.str`). Returns the
// exit status: 0 when the file was replaced, 1 when it was left unchanged.
// The rewrite owns the streams: on every way out, a return or an exception
// (the user broke off, memory was refused), `r.vok` and the private copy's
// `r.ne` are closed, each once, and null, and the private copy is gone
// unless it took the picture's place or was kept.
int rewrite(state::Run& r);

}  // namespace header
