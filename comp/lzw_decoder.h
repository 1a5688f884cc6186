// The LZW decoder: reads the header of a compressed file and restores the
// bytes of its code stream (doc/compress_format.md).
#ifndef COMP_LZW_DECODER_H_
#define COMP_LZW_DECODER_H_

#include "comp/codec_status.h"
#include "comp/lzw_tables.h"
#include "comp/stream_buffer.h"

namespace comp {

struct StreamHeader {
  int maxbits = MAXBITS;
  bool block_mode = true;
};

enum class HeaderCheck {
  kOk,
  kNotCompressed,  // the first two bytes are not 0x1F 0x9D
  kTooWide,        // maximum width above MAXBITS
  kTooNarrow,      // maximum width below 9: no room for a string code
};

// Reads the three header bytes. A missing third byte reads as all ones,
// that is width 31 with block mode.
[[nodiscard]] HeaderCheck ReadHeader(InputBuffer& in, StreamHeader* header);

class LzwDecoder {
 public:
  explicit LzwDecoder(StreamHeader header) : header_(header) {}

  // Allocates the byte stack and the code tables. kStatusOk, or
  // kStatusNoMemory on failure.
  [[nodiscard]] int Prepare();

  // Decodes the codes that follow the header in `in` into `out` and
  // flushes `out`. kStatusOk at the end of the data; kStatusTokenTooLong
  // when the byte stack cannot grow; kStatusReadError on an input error;
  // kStatusWriteError on an output error; kStatusBadToken for a code above
  // the next free code (a run's first code above 255 included);
  // kStatusTablesCorrupted for an entry whose prefix would not be below it.
  [[nodiscard]] int Run(InputBuffer& in, OutputBuffer& out);

 private:
  StreamHeader header_;
};

}  // namespace comp

#endif  // COMP_LZW_DECODER_H_
