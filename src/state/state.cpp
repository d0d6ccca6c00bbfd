#include "state/state.h"

namespace state {

dos::find_t fi;

}  // namespace state
