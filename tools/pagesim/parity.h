// The parity bit of a 7-bit line (7E1, 7O1) carried in 8N1 frames, as a
// real 7-bit terminal sees it: bit 7 of every byte is the parity of the
// seven data bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagesim {

enum class Parity { kNone, kEven, kOdd };

// "none", "even" or "odd"; nothing for another word.
std::optional<Parity> ParityNamed(std::string_view name);

// The bytes with bit 7 set or cleared so that every byte has the parity
// (even: an even number of 1 bits in all eight). kNone: unchanged.
std::string AddParity(std::string_view bytes, Parity parity);

// The seven data bits of every byte whose parity is right; a byte with the
// wrong parity is line noise: dropped and counted in *errors. kNone:
// unchanged.
std::string CheckParity(std::string_view bytes, Parity parity, uint64_t* errors);

}  // namespace pagesim
