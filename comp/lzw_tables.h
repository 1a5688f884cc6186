// The codec's lasting state: the string tables of the encoder and decoder,
// the encoder's hash table and the decoder's byte stack. They belong to the
// process: the first call that needs a table allocates it, later calls reuse
// it and re-allocate only when they need a larger one, and nothing is
// released at the end of a call.
//
// No single block reaches 64 KiB: the prefix table and the hash table are
// each held as an even block and an odd block, chosen by the lowest bit of
// the index. The suffix and prefix tables are indexed by the code itself,
// so codes below 256 (the plain bytes) take no room.
#ifndef COMP_LZW_TABLES_H_
#define COMP_LZW_TABLES_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace comp {

inline constexpr int MAXBITS = 16;        // widest code a file may use
inline constexpr int INITBITS = 9;        // width after the start and a reset
inline constexpr uint32_t CLEAR = 256;    // reset code in block mode
inline constexpr uint32_t FIRSTFREE = 257;  // first string code in block mode
inline constexpr uint8_t kMagic0 = 0x1F;
inline constexpr uint8_t kMagic1 = 0x9D;
inline constexpr uint8_t kBlockModeBit = 0x80;
inline constexpr uint8_t kWidthMask = 0x1F;

// The encoder's table sizes for a maximum width from 12 to 16: `hashsize`
// slots (a prime) and `maxcode`, the largest code it gives out.
struct EncoderSizes {
  uint32_t hashsize;
  uint32_t maxcode;
};
constexpr EncoderSizes EncoderSizesFor(int maxbits) {
  switch (maxbits) {
    case 12: return {5119, 4095};
    case 13: return {9923, 8191};
    case 14: return {18973, 16383};
    case 15: return {36109, 32767};
    default: return {65497, 61439};
  }
}

// The two blocks of the prefix table, and the two of the hash table, lie in
// one allocation each: the even block at its start and the odd block 64 KiB
// further on. Entry i (a code or a slot) then sits at index BlockIndex(i) of
// that allocation, the 16-bit rotation of i by one place: i/2 in the even
// block, 32768 + i/2 in the odd one. One rotation addresses either block,
// with no test of the parity and one base address. The room between the end
// of the even block and the start of the odd one is never touched.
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

// The inverse of BlockIndex: the entry number at index i.
inline uint32_t BlockEntry(size_t i) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("rolw $1, %w0" : "+r"(i) : : "cc");
  return static_cast<uint32_t>(i);
#else
  return std::rotl(static_cast<uint16_t>(i), 1);
#endif
}

// Raw access to the tables, for the engine's inner loops. Valid until the
// next Prepare() of the tables it came from. The addresses are kept as
// numbers already moved back by the codes that take no room, so that an
// entry costs one rotation and one load: the walk along the prefix codes
// is the decoder's critical path.
struct TableView {
  uintptr_t prefix;  // the prefix allocation, less 128 entries
  uintptr_t suffix;  // the suffix table, less 256 bytes
  uintptr_t hash;    // the hash allocation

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
  // Slot h lies in block (h AND 1) at index h/2.
  uint16_t* SlotEntry(uint32_t h) const {
    return reinterpret_cast<uint16_t*>(hash) + BlockIndex(h);
  }
  uint32_t Slot(uint32_t h) const { return *SlotEntry(h); }
  void SetSlot(uint32_t h, uint32_t code) const { *SlotEntry(h) = static_cast<uint16_t>(code); }
};

class CodecTables {
 public:
  CodecTables() = default;
  CodecTables(const CodecTables&) = delete;
  CodecTables& operator=(const CodecTables&) = delete;

  // Makes the code tables hold at least the codes 256..maxcode and the hash
  // table at least `hashsize` slots (0: the decoder, no hash table). False
  // when an allocation fails; the failed table then counts as not held.
  [[nodiscard]] bool Prepare(uint32_t maxcode, uint32_t hashsize);

  // Makes sure the byte stack exists (512 bytes at first). False when that
  // allocation fails.
  [[nodiscard]] bool PrepareStack();
  // Doubles the byte stack, keeping the bytes stacked so far. The stack
  // fills from its top down; `top_used` bytes at the top are kept. False
  // when the larger block cannot be had; the old stack stays.
  [[nodiscard]] bool GrowStack(size_t top_used);

  TableView View() const;

  // Marks every slot of the first `hashsize` free.
  void ClearHash(uint32_t hashsize);

  uint8_t* stack() { return stack_.get(); }
  size_t stack_size() const { return stack_size_; }

  // Gives every table back; the next call allocates afresh. For tests.
  void Release() { *this = CodecTables(); }
  CodecTables& operator=(CodecTables&&) = default;

  uint32_t maxcode_held() const { return maxcode_held_; }
  uint32_t hashsize_held() const { return hashsize_held_; }

 private:
  std::unique_ptr<uint16_t[]> prefix_;  // even block, then odd block
  std::unique_ptr<uint8_t[]> suffix_;
  std::unique_ptr<uint16_t[]> hash_;    // even block, then odd block
  std::unique_ptr<uint8_t[]> stack_;
  uint32_t maxcode_held_ = 0;
  uint32_t hashsize_held_ = 0;
  size_t stack_size_ = 0;
};

// The one set of tables of the process.
CodecTables& ProcessTables();

// Test hooks: allocations of a table block larger than `table_block` bytes,
// or of a byte stack larger than `stack` bytes, fail as if memory had run
// out. SIZE_MAX (the default) lets every allocation through.
void SetAllocationLimits(size_t table_block, size_t stack);

}  // namespace comp

#endif  // COMP_LZW_TABLES_H_
