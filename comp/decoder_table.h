// The decoder's string table, laid out for the decoder alone (comp/README.md
// says why). It lies in the codec's table block (comp/lzw_tables.h), one
// 64-bit entry per code from 0 to 65535, indexed by the code itself.
//
// An entry holds the string of its code as the string of an earlier code,
// its stem, followed by the last one to five bytes, its tail. A string of
// up to five bytes has no stem: it stands whole in its entry, and so does
// every plain byte. The stem of a string always has a full tail of five
// bytes, so a string of depth d (stems below it) is 5d bytes plus its own
// tail long, and is read with d + 1 loads.
//
//   bits  0-39  the tail, its first byte in the lowest bits
//   bits 40-42  the bytes in the tail, 1 to 5
//   bits 43-47  the depth, kDeep when it is kDeep or more
//   bits 48-63  the code of the stem, 0 for none
//
// A new string is the string of the previous code followed by one byte, so
// its entry follows from the previous code's entry alone: the byte joins
// the tail while the tail has room; a full tail makes the previous code the
// new string's stem.
#ifndef COMP_DECODER_TABLE_H_
#define COMP_DECODER_TABLE_H_

#include <cstddef>
#include <cstdint>

namespace comp {

inline constexpr uint32_t kDecoderCodes = 1u << 16;
inline constexpr size_t kDecoderTableBytes = kDecoderCodes * sizeof(uint64_t);

inline constexpr uint32_t kTailBytes = 5;
inline constexpr int kTailCountShift = 40;
inline constexpr int kDepthShift = 43;
inline constexpr int kStemShift = 48;
inline constexpr uint32_t kDeep = 31;
inline constexpr uint64_t kTailMask = (uint64_t{1} << kTailCountShift) - 1;
inline constexpr uint64_t kOneTailByte = uint64_t{1} << kTailCountShift;

inline uint32_t TailCount(uint64_t e) { return static_cast<uint32_t>(e >> kTailCountShift) & 7; }
inline uint32_t Depth(uint64_t e) { return static_cast<uint32_t>(e >> kDepthShift) & 31; }
inline uint32_t Stem(uint64_t e) { return static_cast<uint32_t>(e >> kStemShift); }
inline uint32_t FirstTailByte(uint64_t e) { return static_cast<uint32_t>(e) & 0xFF; }

// The entry of a plain byte.
constexpr uint64_t ByteEntry(uint32_t byte) { return kOneTailByte | byte; }

// The entry of the string of `code` (entry e) followed by `byte`.
inline uint64_t Extend(uint64_t e, uint32_t code, uint32_t byte) {
  const uint32_t n = TailCount(e);
  if (n < kTailBytes) return (e + kOneTailByte) | (uint64_t{byte} << (8 * n));
  uint32_t depth = Depth(e) + 1;
  if (depth > kDeep) depth = kDeep;
  return uint64_t{code} << kStemShift | uint64_t{depth} << kDepthShift | kOneTailByte | byte;
}

}  // namespace comp

#endif  // COMP_DECODER_TABLE_H_
