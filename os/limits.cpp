/*
 * Lifts this process's soft limit on open descriptors towards a wanted count, leaving the hard
 * limit alone and a sufficient soft limit untouched.
 */
#include "os/limits.h"

#include <sys/resource.h>

namespace os {

bool RaiseOpenFileLimit(unsigned count) {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count) {
    rlim_t wanted = count;
    // With a hard limit of 4096, a count of 10000 sets 4096 and gives false.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= count;
}

}  // namespace os
