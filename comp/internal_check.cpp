/*
 * Reports a failed check, then aborts.
 */
#include "comp/internal_check.h"

#include <cstdio>
#include <cstdlib>

namespace comp {

void InternalCheckFailed(const char* condition) {
  // abort may drop buffered output, so stdout is flushed first.
  std::fflush(stdout);
  std::fprintf(stderr, "compapi: internal check failed: %s\n", condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace comp
