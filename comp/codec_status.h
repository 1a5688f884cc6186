// The codec's exit statuses: a failed call ends the process with one of
// them, and the engine's parts return them (kStatusOk for success). The
// numbers are the ones callers and scripts see.
#ifndef COMP_CODEC_STATUS_H_
#define COMP_CODEC_STATUS_H_

namespace comp {

inline constexpr int kStatusOk = 0;
// Wrong direction, missing name, input not found or not a plain file, bad
// header, output not opened: nothing is deleted.
inline constexpr int kStatusRefused = 1;
// From here on the file of the output name is deleted.
inline constexpr int kStatusNoMemory = 2;       // a table or the byte stack
inline constexpr int kStatusTokenTooLong = 3;   // the byte stack cannot grow
inline constexpr int kStatusReadError = 4;
inline constexpr int kStatusWriteError = 5;
inline constexpr int kStatusBadToken = 7;       // a code above the next free one
inline constexpr int kStatusTablesCorrupted = 8;

}  // namespace comp

#endif  // COMP_CODEC_STATUS_H_
