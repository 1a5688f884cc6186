#include "comp/encoder_table.h"

namespace comp {
namespace {

// The keys with their spare byte, rounded up to keep the codes aligned;
// then the codes; then the pairs.
constexpr size_t kCodesAt = (kKeyBytes * kEncoderSlots + 1 + 3) & ~size_t{3};
constexpr size_t kPairsAt = kCodesAt + kEncoderSlots * sizeof(uint16_t);
constexpr size_t kTableBytes = kPairsAt + kEncoderSlots * sizeof(uint16_t);

}  // namespace

size_t EncoderTable::Bytes() { return kTableBytes; }

EncoderView EncoderTable::View() const {
  uint8_t* base = block_.memory.get();
  return {base, reinterpret_cast<uint16_t*>(base + kCodesAt),
          reinterpret_cast<uint16_t*>(base + kPairsAt)};
}

void EncoderTable::Empty() {
  // The codes need no clearing: a code is read only from a slot that holds
  // a key.
  if (!block_.fresh) {
    const EncoderView t = View();
    std::memset(t.keys, 0, kKeyBytes * kEncoderSlots);
    std::memset(t.pairs, 0, kEncoderSlots * sizeof(uint16_t));
  }
  block_.fresh = false;
  SetEncoderKey(block_.memory.get(), 0, kTakenKey);
}

}  // namespace comp
