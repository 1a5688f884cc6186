// compapi: the codec's entry point. One call turns one file into its
// compressed form or back (the ".Z" format, doc/compress_format.md).
//
// A call either completes and returns, or writes a message on standard
// error and ends the process with an exit status; it never hands an error
// back, so whatever follows a call may take the output file as complete.
// The tables stay allocated from one call to the next.
#ifndef COMP_COMPAPI_H_
#define COMP_COMPAPI_H_

#include <cstdio>

// in: the input name, out: the output name, direction: exactly "COMPRESS"
// or "DECOMPRESS". A null or empty name counts as missing: COMPRESS then
// writes to the compressed-file name of the input, DECOMPRESS reads the
// compressed-file name of the output (or the output name itself when it
// ends in 'z' or 'Z'). The console line "Compressing IN --> OUT" or
// "Decompressing IN --> OUT" goes to standard output. An existing output
// file is replaced.
//
// Exit statuses (comp/codec_status.h): 1 wrong direction, missing name,
// input not found or not a plain file, bad header, output not opened; 2 out
// of memory; 3 string too long for the byte stack; 4 read error; 5 write
// error; 7 bad code; 8 corrupted tables. For 2 to 8 the file of the output
// name is deleted.
void gwcomp(const char* in, const char* out, const char* direction);

namespace comp {

// The name that begins the codec's "%s: " messages.
inline constexpr const char* kProgramName = "gwcomp";

// Does what gwcomp() does but returns the exit status instead of ending
// the process (0 on success); the console line goes to `console` and the
// messages to `errors`. On a status from 2 to 8 the output file has been
// deleted already.
[[nodiscard]] int GwcompRun(const char* in, const char* out, const char* direction,
                            std::FILE* console, std::FILE* errors);

}  // namespace comp

#endif  // COMP_COMPAPI_H_
