// Process limits the gateway raises for itself.
#pragma once

namespace os {

// Raises the soft limit of open file descriptors to at least count (as far
// as the hard limit allows). Gives true when the limit is now at least count.
bool RaiseOpenFileLimit(unsigned count);

}  // namespace os
