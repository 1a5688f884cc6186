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
EncoderSizes EncoderSizesFor(int maxbits);

// Raw access to the tables, for the engine's inner loops. Valid until the
// next Prepare() of the tables it came from.
struct TableView {
  uint16_t* prefix[2];
  uint8_t* suffix;
  uint16_t* hash[2];

  uint32_t Prefix(uint32_t code) const { return prefix[code & 1][(code >> 1) - 128]; }
  void SetPrefix(uint32_t code, uint32_t p) const {
    prefix[code & 1][(code >> 1) - 128] = static_cast<uint16_t>(p);
  }
  uint32_t Suffix(uint32_t code) const { return suffix[code - 256]; }
  void SetSuffix(uint32_t code, uint32_t byte) const {
    suffix[code - 256] = static_cast<uint8_t>(byte);
  }
  uint32_t Slot(uint32_t h) const { return hash[h & 1][h >> 1]; }
  void SetSlot(uint32_t h, uint32_t code) const {
    hash[h & 1][h >> 1] = static_cast<uint16_t>(code);
  }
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

  TableView View() {
    return {{prefix_[0].get(), prefix_[1].get()}, suffix_.get(), {hash_[0].get(), hash_[1].get()}};
  }

  // Marks every slot of the first `hashsize` free.
  void ClearHash(uint32_t hashsize);

  uint8_t* stack() { return stack_.get(); }
  size_t stack_size() const { return stack_size_; }

  uint32_t maxcode_held() const { return maxcode_held_; }
  uint32_t hashsize_held() const { return hashsize_held_; }

 private:
  std::unique_ptr<uint16_t[]> prefix_[2];
  std::unique_ptr<uint8_t[]> suffix_;
  std::unique_ptr<uint16_t[]> hash_[2];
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
