// The codec's lasting state: the decoder's string tables and byte stack,
// and the encoder's string table (comp/encoder_table.h). They belong to
// the process: the first call that needs a table allocates it, later calls
// reuse it and re-allocate only when they need a larger one, and nothing
// is released at the end of a call.
//
// The decoder's tables: no block reaches 64 KiB, the prefix table being
// held as an even block and an odd block, chosen by the lowest bit of the
// code. The suffix and prefix tables are indexed by the code itself, so
// codes below 256 (the plain bytes) take no room.
#ifndef COMP_LZW_TABLES_H_
#define COMP_LZW_TABLES_H_

#include <bit>
#include <cstddef>
#include <cstdint>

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

// The two blocks of the prefix table lie in one allocation: the even block
// at its start and the odd block 64 KiB further on. Code c then sits at
// index BlockIndex(c) of that allocation, the 16-bit rotation of c by one
// place: c/2 in the even block, 32768 + c/2 in the odd one. One rotation
// addresses either block, with no test of the parity and one base address.
// The room between the end of the even block and the start of the odd one
// is never touched.
inline constexpr size_t kOddBlockOffset = 32768;  // in 16-bit entries
// i must be below 65536. On x86-64 the rotation works on the low half of the
// register in place: its upper half is zero already, so no zero extension
// follows, and a table walk spends one step on the index, not two.
inline size_t BlockIndex(uint32_t i) {
#if defined(__x86_64__) && defined(__GNUC__)
  size_t x = i;
  asm("rorw $1, %w0" : "+r"(x) : : "cc");
  return x;
#else
  return std::rotr(static_cast<uint16_t>(i), 1);
#endif
}

// Raw access to the decoder's tables, for its inner loop. Valid until the
// next PrepareDecoder(). The addresses are kept as numbers already moved
// back by the codes that take no room, so that an entry costs one rotation
// and one load: the walk along the prefix codes is the decoder's critical
// path.
struct TableView {
  uintptr_t prefix;  // the prefix allocation, less 128 entries
  uintptr_t suffix;  // the suffix table, less 256 bytes

  // Code c >= 256 lies in block (c AND 1) at index c/2 - 128.
  uint16_t* PrefixEntry(uint32_t code) const {
    return reinterpret_cast<uint16_t*>(prefix) + BlockIndex(code);
  }
  uint32_t Prefix(uint32_t code) const { return *PrefixEntry(code); }
  void SetPrefix(uint32_t code, uint32_t p) const { *PrefixEntry(code) = static_cast<uint16_t>(p); }
  uint32_t Suffix(uint32_t code) const { return *reinterpret_cast<const uint8_t*>(suffix + code); }
  void SetSuffix(uint32_t code, uint32_t byte) const {
    *reinterpret_cast<uint8_t*>(suffix + code) = static_cast<uint8_t>(byte);
  }
};

class CodecTables {
 public:
  CodecTables() = default;
  CodecTables(const CodecTables&) = delete;
  CodecTables& operator=(const CodecTables&) = delete;

  // Makes the decoder's tables hold at least the codes 256..maxcode. False
  // when an allocation fails; the tables then count as not held.
  [[nodiscard]] bool PrepareDecoder(uint32_t maxcode);

  // Makes sure the byte stack exists (512 bytes at first). False when that
  // allocation fails.
  [[nodiscard]] bool PrepareStack();
  // Doubles the byte stack, keeping the bytes stacked so far. The stack
  // fills from its top down; `topUsed` bytes at the top are kept. False
  // when the larger block cannot be had; the old stack stays.
  [[nodiscard]] bool GrowStack(size_t topUsed);

  TableView View() const;
  EncoderTable& encoder() { return encoder_; }

  uint8_t* stack() { return stack_.get(); }
  size_t stack_size() const { return stack_size_; }

  // Gives every table back; the next call allocates afresh. For tests.
  void Release() { *this = CodecTables(); }
  CodecTables& operator=(CodecTables&&) = default;

  uint32_t maxcode_held() const { return maxcode_held_; }

 private:
  Block<uint8_t> decoder_;  // prefix even block, odd block, then the suffix table
  size_t suffix_at_ = 0;
  Block<uint8_t> stack_;
  EncoderTable encoder_;
  uint32_t maxcode_held_ = 0;
  size_t stack_size_ = 0;
};

// The one set of tables of the process.
CodecTables& ProcessTables();

}  // namespace comp

#endif  // COMP_LZW_TABLES_H_
