// Copying the gateway's forms and views from its template into the address
// book template, replacing design elements of the same names.
#pragma once

#include <cstdint>

#include "host/host_types.h"
#include "installer/files/gw_path.h"

namespace installer {

inline constexpr int kDesignNameSlots = 15;
inline constexpr int kDesignNameSize = 33;  // 32 characters and NUL

// Options word: copy the named design elements, replacing those of the
// same name in the target.
inline constexpr uint16_t kCopyNamedElements = 8;

// Result of CopyDesignElements for a missing path or a bad options word.
inline constexpr HostStatus kDesignBadArgument = 577;

// The design update of row 21. Both file names are in the Kivra data
// directory; an empty slot ends the name list.
struct DesignUpdateBlock {
  char source[kPathBufferSize];
  char target[kPathBufferSize];
  uint16_t options;
  char names[kDesignNameSlots][kDesignNameSize];
};

// The block of install: "PageForm.Kvt" into "Names.KVT", the ten elements
// the gateway reads.
const DesignUpdateBlock& GatewayDesignBlock();

// Row 21: prints the target's name (completing the title), copies the
// elements and gives 0 whether or not that worked; a failure prints
// message 315 and the host's reason. 299 for a null block or a size
// below 4.
int32_t StepUpdateDesign(uint16_t size, const DesignUpdateBlock* block, uint16_t unused,
                         const uint16_t* report);

// Copies each named element of the source into the target, deleting the
// target's element of that name first. A host status: 0, the status of the
// first host operation that failed, or 577 for a null path or an options
// word other than 8. Both databases are closed again.
HostStatus CopyDesignElements(const char* source, const char* target, uint16_t options,
                              const char (*names)[kDesignNameSize]);

}  // namespace installer
