/*
 * Puts parity on outgoing bytes and checks it on incoming ones through one shared helper, so the
 * seven data bits that AddParity sends come back unchanged from CheckParity under the same parity.
 */
#include "tools/pagesim/parity.h"

#include <bit>

namespace pagesim {
namespace {

constexpr unsigned kParityBit = 0x80u;

// Bit 7 as the parity asks for, given the seven data bits.
unsigned ParityBitFor(unsigned data, Parity parity) {
  // '1' is 0x31 with three 1 bits, so even parity sets bit 7 and gives 0xB1, while odd leaves
  // 0x31.
  bool oddOnes = (std::popcount(data & 0x7Fu) & 1) != 0;
  bool set = parity == Parity::kEven ? oddOnes : !oddOnes;
  return set ? kParityBit : 0u;
}

}  // namespace

std::optional<Parity> ParityNamed(std::string_view name) {
  if (name == "none") return Parity::kNone;
  if (name == "even") return Parity::kEven;
  if (name == "odd") return Parity::kOdd;
  return std::nullopt;
}

std::string AddParity(std::string_view bytes, Parity parity) {
  std::string out(bytes);
  if (parity == Parity::kNone) return out;
  for (char& c : out) {
    unsigned data = static_cast<unsigned char>(c) & 0x7Fu;
    c = static_cast<char>(data | ParityBitFor(data, parity));
  }
  return out;
}

std::string CheckParity(std::string_view bytes, Parity parity, uint64_t* errors) {
  if (parity == Parity::kNone) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    unsigned byte = static_cast<unsigned char>(c);
    unsigned data = byte & 0x7Fu;
    if ((byte & kParityBit) != ParityBitFor(data, parity)) {
      // Added to and never reset, so the caller keeps a running total over many reads.
      ++*errors;
      continue;
    }
    out += static_cast<char>(data);
  }
  return out;
}

}  // namespace pagesim
