// The codec's internal checks. They hold by construction; a failed one
// writes its condition, with the unit name "compapi", on standard error and
// stops the process at once.
#ifndef COMP_INTERNAL_CHECK_H_
#define COMP_INTERNAL_CHECK_H_

namespace comp {

[[noreturn]] void InternalCheckFailed(const char* condition);

inline void InternalCheck(bool holds, const char* condition) {
  if (!holds) [[unlikely]]
    InternalCheckFailed(condition);
}

}  // namespace comp

#endif  // COMP_INTERNAL_CHECK_H_
