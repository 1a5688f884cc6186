#include "comp/lzw_decoder.h"

#include <bit>
#include <cstring>

#include "comp/codec_status.h"
#include "comp/internal_check.h"

namespace comp {
namespace {

// Reads codes of the current width from groups of eight codes (w bytes for
// width w), least significant bit first. A group is taken straight from the
// input buffer; a change of width drops what remains of the group held.
class CodeReader {
 public:
  explicit CodeReader(InputBuffer& in) : in_(in) {}

  // False once the data has ended: no byte came for a new group, or the
  // input reported an error.
  bool Next(int w, uint32_t* code) {
    if (w != width_) [[unlikely]] {
      width_ = w;
      Drop();
    }
    if (held_ - offset_ < static_cast<uint32_t>(w)) [[unlikely]] {
      if (!LoadGroup()) return false;
    }
    // A code spans at most three bytes; the buffer area has room to read
    // four at any position of the input buffer.
    const uint8_t* b = group_ + (offset_ >> 3);
    uint32_t v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, b, sizeof v);
    } else {
      v = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
    }
    *code = (v >> (offset_ & 7)) & ((1u << w) - 1);
    offset_ += static_cast<uint32_t>(w);
    return true;
  }

  // The code after the one just read, if the group holds it and the width
  // stays; good only for a prefetch.
  uint32_t Peek(int w) const {
    uint32_t v;
    std::memcpy(&v, group_ + (offset_ >> 3), sizeof v);
    return (v >> (offset_ & 7)) & ((1u << w) - 1);
  }

  void Drop() {
    held_ = 0;
    offset_ = 0;
  }

 private:
  bool LoadGroup() {
    size_t avail = in_.end() - in_.pos();
    if (avail < static_cast<size_t>(width_)) {
      in_.Load();
      avail = in_.end() - in_.pos();
    }
    if (in_.Failed()) return false;
    size_t n = avail < static_cast<size_t>(width_) ? avail : static_cast<size_t>(width_);
    // A writer ends its last group on the byte that holds the last code
    // bit, so a group too short for one code is a cut-off stream: the data
    // ends there rather than with a code made up of missing bits.
    if (n * 8 < static_cast<size_t>(width_)) return false;
    group_ = in_.buf() + in_.pos();
    in_.Take(n);
    held_ = static_cast<uint32_t>(n * 8);
    offset_ = 0;
    return true;
  }

  InputBuffer& in_;
  const uint8_t* group_ = nullptr;
  uint32_t held_ = 0;
  uint32_t offset_ = 0;
  int width_ = 0;
};

// Copies a string of len >= 1 bytes, reading and writing only [0, len).
// Most strings are a few bytes long and were written just before: reading
// such bytes back a word at a time would wait for the earlier stores to
// drain, so short strings go byte by byte; longer ones in 8-byte moves,
// overlapping at the end.
inline void CopyString(uint8_t* dst, const uint8_t* src, size_t len) {
  if (len <= 16) {
    for (size_t i = 0; i < len; ++i) dst[i] = src[i];
  } else {
    for (size_t i = 0; i + 8 <= len; i += 8) std::memcpy(dst + i, src + i, 8);
    std::memcpy(dst + len - 8, src + len - 8, 8);
  }
}

// Stores the eight bytes of `word` least significant first.
inline void StoreWord(uint8_t* dst, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &word, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(word >> (8 * i));
  }
}

// Stores the five bytes of a full tail, and no more.
inline void StoreTail5(uint8_t* dst, uint64_t entry) {
  const uint32_t low = static_cast<uint32_t>(entry);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &low, sizeof low);
  } else {
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(low >> (8 * i));
  }
  dst[4] = static_cast<uint8_t>(entry >> 32);
}

// Writes the string of entry e, of a depth d from 1 to kDeep - 1, at o and
// returns its first byte; needs 5d + 8 bytes of room there. The length is
// known before the walk, so each tail goes straight to its place: the
// string's own tail first, then each stem's five bytes below it, stored as
// the top five of a word whose lower three bytes the next stem overwrites.
// The bottom stem's tail is stored exactly, so nothing before the string is
// touched; the bytes past it are overwritten by the next string.
inline uint32_t PutByDepth(uint8_t* o, uint64_t e, const uint64_t* entries) {
  const uint32_t depth = Depth(e);
  StoreWord(o + kTailBytes * depth, e);
  uint64_t x = entries[Stem(e)];
  for (uint32_t j = depth - 1; j > 0; --j) {
    StoreWord(o + kTailBytes * j - 3, x << 24);
    x = entries[Stem(x)];
  }
  StoreTail5(o, x);
  return FirstTailByte(x);
}

// Collects the string of entry e backwards on the byte stack: each tail as
// the top bytes of a word stored below the bytes so far, the stack doubling
// when it lacks room for a word. The string then runs from *begin to the
// top of the stack. False when the stack cannot grow.
[[gnu::noinline]] bool StackString(CodecTables& tables, const uint64_t* entries, uint64_t e,
                                   const uint8_t** begin) {
  uint8_t* sp = tables.stack() + tables.stack_size();
  for (;;) {
    if (sp - tables.stack() < 8) {
      const size_t used = static_cast<size_t>(tables.stack() + tables.stack_size() - sp);
      if (!tables.GrowStack(used)) return false;
      sp = tables.stack() + tables.stack_size() - used;
    }
    const uint32_t n = TailCount(e);
    StoreWord(sp - 8, e << (64 - 8 * n));
    sp -= n;
    if (Stem(e) == 0) break;
    e = entries[Stem(e)];
  }
  *begin = sp;
  return true;
}

}  // namespace

HeaderCheck ReadHeader(InputBuffer& in, StreamHeader* header) {
  int b0 = in.GetByte();
  int b1 = in.GetByte();
  if (b0 != kMagic0 || b1 != kMagic1) return HeaderCheck::kNotCompressed;
  int b2 = in.GetByte();
  header->maxbits = b2 & kWidthMask;
  header->block_mode = (b2 & kBlockModeBit) != 0;
  if (header->maxbits > MAXBITS) return HeaderCheck::kTooWide;
  if (header->maxbits < INITBITS) return HeaderCheck::kTooNarrow;
  return HeaderCheck::kOk;
}

int LzwDecoder::Prepare() {
  CodecTables& tables = ProcessTables();
  if (!tables.PrepareStack()) return kStatusNoMemory;
  return tables.PrepareDecoder((1u << header_.maxbits) - 1) ? kStatusOk : kStatusNoMemory;
}

int LzwDecoder::Run(InputBuffer& in, OutputBuffer& out) {
  CodecTables& tables = ProcessTables();
  uint64_t* const entries = tables.DecoderEntries();
  // The block may hold the encoder's table: the plain bytes' entries are
  // made afresh by every call. Every other entry that a run reads, it has
  // made itself.
  for (uint32_t b = 0; b < 256; ++b) entries[b] = ByteEntry(b);
  const uint32_t maxcode = (1u << header_.maxbits) - 1;
  const bool blockMode = header_.block_mode;
  CodeReader reader(in);
  // The output buffer's position is kept here and handed back before each
  // flush; write errors show at a flush.
  uint8_t* const obuf = out.buf();
  const size_t ocap = out.capacity();
  size_t opos = out.pos();
  // The length of the string last written, which ends at opos; 0 when it
  // is no longer in the output buffer whole.
  size_t lastLen = 0;
  // Puts a string that does not fit in the room left, flushing on the way.
  auto putAcross = [&](const uint8_t* bytes, size_t len) {
    out.Advance(opos - out.pos());
    out.Put(bytes, len);
    opos = out.pos();
    lastLen = 0;
    return !out.Failed();
  };

  int w = INITBITS;
  uint32_t limit = 0;
  uint32_t next = 0;
  uint32_t prev = 0;         // the code read before this one
  uint64_t prevEntry = 0;    // and its entry
  uint32_t first = 0;        // the first byte of the string last written
  // A full table takes no more entries: next is then past maxcode, so that
  // no code reaches it.
  const uint32_t kFull = maxcode + 1;
  // The code that starts a run afresh: the reset code in block mode, and at
  // the start of the stream whatever the mode (no code reaches 65536).
  uint32_t resetCode = CLEAR;
  uint32_t code = CLEAR;
  for (;;) {
    if (code == resetCode) {
      w = INITBITS;
      limit = (1u << INITBITS) - 1;
      resetCode = blockMode ? CLEAR : 0x10000;
      next = blockMode ? FIRSTFREE : CLEAR;
      if (!reader.Next(w, &prev)) break;
      // No string is made yet: the first code must stand for a byte.
      if (prev >= 256) return kStatusBadToken;
      first = prev;
      prevEntry = ByteEntry(prev);
      if (opos == ocap) {
        out.Advance(opos - out.pos());
        out.Flush();
        opos = 0;
      }
      lastLen = 1;
      obuf[opos++] = static_cast<uint8_t>(first);
    } else {
      // A code may name the string it makes itself: the previous string
      // followed by its own first byte. No higher code may appear.
      const bool early = code >= next;
      uint64_t e;
      if (early) {
        if (code != next) return kStatusBadToken;
        e = Extend(prevEntry, prev, first);
      } else {
        e = entries[code];
      }
      if (early && lastLen > 0 && lastLen < ocap - opos) {
        // The previous string was the last one written; while it is still
        // in the output buffer it is copied from there, which spares the
        // walk along its stems (long runs of one byte are made of such
        // codes only).
        CopyString(obuf + opos, obuf + opos - lastLen, lastLen);
        obuf[opos + lastLen] = static_cast<uint8_t>(first);
        lastLen += 1;
        opos += lastLen;
      } else if (Stem(e) == 0) [[likely]] {
        // The whole string stands in its entry: one store puts it in place,
        // the bytes past it are overwritten by the next string.
        const size_t len = TailCount(e);
        first = FirstTailByte(e);
        if (ocap - opos >= 8) [[likely]] {
          StoreWord(obuf + opos, e);
          opos += len;
          lastLen = len;
        } else {
          uint8_t bytes[8];
          StoreWord(bytes, e);
          if (!putAcross(bytes, len)) return kStatusWriteError;
        }
      } else if (Depth(e) < kDeep && ocap - opos >= kTailBytes * Depth(e) + 8) {
        const size_t len = kTailBytes * Depth(e) + TailCount(e);
        first = PutByDepth(obuf + opos, e, entries);
        opos += len;
        lastLen = len;
      } else {
        // A long string, or one that does not fit in the room left.
        const uint8_t* s;
        if (!StackString(tables, entries, e, &s)) return kStatusTokenTooLong;
        const size_t len = static_cast<size_t>(tables.stack() + tables.stack_size() - s);
        first = *s;
        if (len <= ocap - opos) {
          std::memcpy(obuf + opos, s, len);
          lastLen = len;
          opos += len;
        } else if (!putAcross(s, len)) {
          return kStatusWriteError;
        }
      }
      if (next != kFull) {
        const uint32_t n = next;
        InternalCheck(256 <= n && n <= maxcode, "256 <= code && code <= maxcode");
        // Every entry names an earlier code as its stem, so that a walk
        // along the stems always ends.
        if (prev >= n) return kStatusTablesCorrupted;
        entries[n] = Extend(prevEntry, prev, first);
        if (n != limit) {
          next = n + 1;
        } else if (limit < maxcode) {
          ++w;
          limit = (1u << w) - 1;
          next = n + 1;
        } else {
          next = kFull;
        }
      }
      prev = code;
      prevEntry = e;
    }
    if (!reader.Next(w, &code)) break;
    // The next code's entry is fetched while this one is written.
    __builtin_prefetch(entries + reader.Peek(w));
  }
  out.Advance(opos - out.pos());
  out.Flush();
  if (out.Failed()) return kStatusWriteError;
  return in.Failed() ? kStatusReadError : kStatusOk;
}

}  // namespace comp
