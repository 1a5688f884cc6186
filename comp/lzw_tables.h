// The codec's lasting state: the string table and the decoder's byte
// stack. They belong to the process: the first call allocates them, later
// calls reuse them (the byte stack is re-allocated only when it must grow),
// and nothing is released at the end of a call.
//
// A call either compresses or decompresses, so the encoder's table
// (comp/encoder_table.h) and the decoder's (comp/decoder_table.h) take
// turns in one table block, allocated at the size of the larger by the
// first call of either direction. Neither direction relies on what the
// other left there: the encoder empties its table at the start of each
// call, and the decoder reads only entries it has made in the same run.
#ifndef COMP_LZW_TABLES_H_
#define COMP_LZW_TABLES_H_

#include <cstddef>
#include <cstdint>

#include "comp/decoder_table.h"
#include "comp/encoder_table.h"
#include "comp/table_memory.h"

namespace comp {

inline constexpr int MAXBITS = 16;        // widest code a file may use
inline constexpr int INITBITS = 9;        // width after the start and a reset
inline constexpr uint32_t CLEAR = 256;    // reset code in block mode
inline constexpr uint32_t FIRSTFREE = 257;  // first string code in block mode
inline constexpr uint8_t kMagic0 = 0x1F;
inline constexpr uint8_t kMagic1 = 0x9D;
inline constexpr uint8_t kBlockModeBit = 0x80;
inline constexpr uint8_t kWidthMask = 0x1F;

// The largest code the encoder gives out for a maximum width from 12 to 16:
// with width 16 its table fills at 61439, not 65535.
constexpr uint32_t EncoderMaxcode(int maxbits) {
  return maxbits >= MAXBITS ? 61439 : (1u << maxbits) - 1;
}

class CodecTables {
 public:
  CodecTables() = default;
  CodecTables(const CodecTables&) = delete;
  CodecTables& operator=(const CodecTables&) = delete;

  // Make sure the table block is held, for the encoder or for a decoder of
  // codes up to maxcode (at most 65535). False when the allocation fails;
  // the block then counts as not held.
  [[nodiscard]] bool PrepareEncoder() { return PrepareBlock(); }
  [[nodiscard]] bool PrepareDecoder(uint32_t maxcode);

  // Makes sure the byte stack exists (512 bytes at first). False when that
  // allocation fails.
  [[nodiscard]] bool PrepareStack();
  // Doubles the byte stack, keeping the bytes stacked so far. The stack
  // fills from its top down; `topUsed` bytes at the top are kept. False
  // when the larger block cannot be had; the old stack stays.
  [[nodiscard]] bool GrowStack(size_t topUsed);

  // The decoder's entries, indexed by the code, for a decoder that is about
  // to write them: the block no longer counts as fresh. Valid while held.
  uint64_t* DecoderEntries();
  EncoderTable& encoder() { return encoder_; }

  uint8_t* stack() { return stack_.get(); }
  size_t stack_size() const { return stack_size_; }

  // The table block, null while not held.
  const void* block() const { return block_.memory.get(); }
  // Bytes of the table block: the larger of the two tables.
  static size_t BlockBytes();

  // Gives everything back; the next call allocates afresh. For tests.
  void Release();

 private:
  [[nodiscard]] bool PrepareBlock();

  TableBlock block_;
  EncoderTable encoder_{block_};
  Block<uint8_t> stack_;
  size_t stack_size_ = 0;
};

// The one set of tables of the process.
CodecTables& ProcessTables();

}  // namespace comp

#endif  // COMP_LZW_TABLES_H_
