// The LZW encoder: turns the bytes of an input buffer into the header and
// the code stream of a compressed file (doc/compress_format.md).
#ifndef COMP_LZW_ENCODER_H_
#define COMP_LZW_ENCODER_H_

#include <cstdint>

#include "comp/codec_status.h"
#include "comp/lzw_tables.h"
#include "comp/stream_buffer.h"

namespace comp {

class LzwEncoder {
 public:
  // maxbits from 12 to 16; the codec itself always uses 16. Block mode is
  // always on: a full table is emptied and the reset code sent.
  explicit LzwEncoder(int maxbits = MAXBITS);

  // Table preparation. kStatusOk, or kStatusNoMemory when a table cannot be
  // allocated.
  [[nodiscard]] int Prepare();

  // Writes the header and the codes of every byte of `in` to `out`, and
  // flushes `out`. kStatusOk; kStatusReadError when the input reports an
  // error; kStatusWriteError when the output does. A result larger than
  // the input is no error.
  [[nodiscard]] int Run(InputBuffer& in, OutputBuffer& out);

  uint64_t bytes_in() const { return bytes_in_; }
  uint64_t bytes_out() const { return bytes_out_; }

 private:
  // Run for one maximum width, whose table sizes are then constants.
  template <int kMaxBits>
  int RunWith(InputBuffer& in, OutputBuffer& out);

  int maxbits_;
  uint64_t bytes_in_ = 0;
  uint64_t bytes_out_ = 0;
};

}  // namespace comp

#endif  // COMP_LZW_ENCODER_H_
