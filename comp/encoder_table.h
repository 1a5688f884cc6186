// The encoder's string table, laid out for the encoder's look-up alone
// (comp/README.md says why). It lies at the start of the codec's table
// block (comp/lzw_tables.h), which lasts from call to call; the encoder
// empties it at the start of each call and at each reset.
//
// A string of two or more bytes is known by the number of the slot that
// holds it. Each of the 65,536 slots holds a key of 24 bits: the slot of
// the string without its last byte (bits 0-15) and that last byte (bits
// 16-23); 0 marks a free slot. Beside the keys, in an array of their own,
// stands the code of each slot. The two-byte strings are found without a
// search: a direct table of 65,536 entries, one per pair of bytes, holds
// the slot of each (0: not made yet), and the slots they take are handed
// out in order. Only longer strings are looked up by their keys, starting
// at a slot computed from the key and stepping through the table until the
// key or a free slot turns up. Slot 0 is never handed out, so 0 can mean
// "none".
#ifndef COMP_ENCODER_TABLE_H_
#define COMP_ENCODER_TABLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comp/table_memory.h"

namespace comp {

inline constexpr uint32_t kEncoderSlots = 1u << 16;
inline constexpr uint32_t kSlotMask = kEncoderSlots - 1;
inline constexpr size_t kKeyBytes = 3;
inline constexpr int kKeyByteShift = 16;
// The key of slot 0 and of the slots of the two-byte strings: it names
// slot 0 as the string before, which no looked-up string has, so no look-up
// matches it.
inline constexpr uint32_t kTakenKey = 1u << kKeyByteShift;

// The look-up of the string of slot s followed by byte c starts at slot
// (s + home[c]) mod 65536 and steps back by step[c] while the slots it
// meets hold other strings: one addition from one byte's slot to the next,
// so a long string's slots follow each other without waiting for a load.
// The values are odd and spread over the table: a run of one byte does not
// come back to a slot it took, and each probe sequence visits every slot.
struct ProbeTables {
  uint16_t home[256];
  uint16_t step[256];
};
constexpr ProbeTables MakeProbeTables() {
  ProbeTables t{};
  uint32_t x = 0x9e3779b9u;  // xorshift32, a fixed seed
  for (int c = 0; c < 256; ++c) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    t.home[c] = static_cast<uint16_t>(x | 1);
    t.step[c] = static_cast<uint16_t>((x >> 16) | 1);
  }
  return t;
}
inline constexpr ProbeTables kProbe = MakeProbeTables();

struct EncoderView {
  uint8_t* keys;    // kEncoderSlots keys of 3 bytes, then one byte of room
  uint16_t* codes;  // the code of each slot
  uint16_t* pairs;  // the slot of each two-byte string, by (first << 8 | second)
};

// The key of slot h. The read takes 4 bytes: the keys have a spare byte
// after them.
inline uint32_t EncoderKey(const uint8_t* keys, uint32_t h) {
  const uint8_t* k = keys + kKeyBytes * h;
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, k, sizeof v);
    return v & 0xFFFFFF;
  } else {
    return k[0] | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16;
  }
}
inline void SetEncoderKey(uint8_t* keys, uint32_t h, uint32_t key) {
  uint8_t* k = keys + kKeyBytes * h;
  k[0] = static_cast<uint8_t>(key);
  k[1] = static_cast<uint8_t>(key >> 8);
  k[2] = static_cast<uint8_t>(key >> 16);
}

// The table over a block of at least Bytes() bytes: keys, codes and pairs,
// with one base address for all.
class EncoderTable {
 public:
  explicit EncoderTable(TableBlock& block) : block_(block) {}

  bool held() const { return block_.memory != nullptr; }
  // Every slot but slot 0 free, no two-byte string made. A block that is
  // still fresh is empty already and stays untouched until used.
  void Empty();
  // Valid while the block is held.
  EncoderView View() const;

  // Bytes of the table: 196,612 + 131,072 + 131,072.
  static size_t Bytes();

 private:
  TableBlock& block_;
};

}  // namespace comp

#endif  // COMP_ENCODER_TABLE_H_
