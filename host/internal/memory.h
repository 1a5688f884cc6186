// Memory blocks the host hands out.
#pragma once

#include <cstdint>

#include "host/host_types.h"

namespace host {

// A new block holding a copy of `size` bytes of data (zeros when data is
// null); 0 when there is no memory or no free handle.
HostHandle NewBlock(const void* data, uint32_t size);

// Frees every block (HostTerm).
void FreeAllBlocks();

}  // namespace host
