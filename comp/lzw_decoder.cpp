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
// Most strings are a few bytes long and were stacked one byte at a time
// just before: reading such bytes back a word at a time would wait for the
// byte stores to drain, so short strings go byte by byte; longer ones in
// 8-byte moves, overlapping at the end.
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

// Puts eight bytes on the byte stack below *sp, doubling the stack first
// when it has no room for them (the stack's size is a multiple of eight).
// False when the larger stack cannot be had.
bool PushWord(CodecTables& tables, uint8_t** stack, size_t* stackSize, uint8_t** sp,
              uint64_t word) {
  if (static_cast<size_t>(*sp - *stack) < 8) [[unlikely]] {
    const size_t used = static_cast<size_t>(*stack + *stackSize - *sp);
    if (!tables.GrowStack(used)) return false;
    *stack = tables.stack();
    *stackSize = tables.stack_size();
    *sp = *stack + *stackSize - used;
  }
  *sp -= 8;
  StoreWord(*sp, word);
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
  const TableView t = tables.View();
  const uint32_t maxcode = (1u << header_.maxbits) - 1;
  const bool blockMode = header_.block_mode;
  uint8_t* stack = tables.stack();
  size_t stackSize = tables.stack_size();
  CodeReader reader(in);
  // The output buffer's position is kept here and handed back before each
  // flush; write errors show at a flush.
  uint8_t* const obuf = out.buf();
  const size_t ocap = out.capacity();
  size_t opos = out.pos();
  // The length of the string last written, which ends at opos; 0 when it
  // is no longer in the output buffer whole.
  size_t lastLen = 0;

  int w = INITBITS;
  uint32_t limit = 0;
  uint32_t next = 0;
  uint32_t prev = 0;   // the code read before this one
  uint32_t first = 0;  // the first byte of the string last written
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
      if (opos == ocap) {
        out.Advance(opos - out.pos());
        out.Flush();
        opos = 0;
      }
      lastLen = 1;
      obuf[opos++] = static_cast<uint8_t>(first);
    } else {
      const uint32_t incode = code;
      bool copied = false;
      if (code >= next) {
        // Only the code about to be made may appear early: the previous
        // string followed by its own first byte.
        if (code != next) return kStatusBadToken;
        // The previous string was the last one written; while it is still
        // in the output buffer it is copied from there, which spares the
        // walk along its prefixes (long runs of one byte are made of such
        // codes only).
        if (lastLen > 0 && lastLen < ocap - opos) {
          CopyString(obuf + opos, obuf + opos - lastLen, lastLen);
          obuf[opos + lastLen] = static_cast<uint8_t>(first);
          lastLen += 1;
          opos += lastLen;
          copied = true;
        }
      }
      if (!copied) {
        // The walk along the prefixes yields the string from its last byte
        // to its first. The bytes gather in a word, the latest in its low
        // byte, so that the word stored least significant byte first holds
        // them in order; only a string longer than a word puts whole words
        // on the stack. Most strings never touch the stack and go to the
        // output buffer with one store.
        uint8_t* const top = stack + stackSize;
        uint8_t* sp = top;
        uint64_t word = 0;
        int held = 0;  // bytes in `word`, below 8 during the walk
        // The string's last 8 bytes, once it has more than 8: a string of
        // up to 16 bytes needs no stack either.
        uint64_t tail = 0;
        bool tailed = false;
        if (code >= next) {
          word = first;
          held = 1;
          code = prev;
        }
        while (code >= 256) {
          const uint32_t p = t.Prefix(code);
          word = (word << 8) | t.Suffix(code);
          code = p;
          if (++held == 8) [[unlikely]] {
            if (tailed) {
              if (!PushWord(tables, &stack, &stackSize, &sp, tail)) return kStatusTokenTooLong;
            }
            tail = word;
            tailed = true;
            word = 0;
            held = 0;
          }
        }
        first = code;
        word = (word << 8) | code;
        ++held;
        if (tailed && (sp != stack + stackSize || ocap - opos < 16)) {
          if (!PushWord(tables, &stack, &stackSize, &sp, tail)) return kStatusTokenTooLong;
          tailed = false;
        }
        if (sp == stack + stackSize) [[likely]] {
          const size_t len = static_cast<size_t>(held);
          if (tailed) {
            StoreWord(obuf + opos, word);
            StoreWord(obuf + opos + len, tail);
            lastLen = len + 8;
            opos += len + 8;
          } else if (ocap - opos >= 8) [[likely]] {
            StoreWord(obuf + opos, word);
            lastLen = len;
            opos += len;
          } else {
            uint8_t bytes[8];
            StoreWord(bytes, word);
            out.Advance(opos - out.pos());
            out.Put(bytes, len);
            opos = out.pos();
            lastLen = 0;
            if (out.Failed()) return kStatusWriteError;
          }
        } else {
          // The first bytes go on the stack too, at the top of a word whose
          // lower bytes are left over.
          if (!PushWord(tables, &stack, &stackSize, &sp, word << (8 * (8 - held)))) {
            return kStatusTokenTooLong;
          }
          sp += 8 - held;
          const size_t len = static_cast<size_t>(stack + stackSize - sp);
          if (len <= ocap - opos) {
            std::memcpy(obuf + opos, sp, len);
            lastLen = len;
            opos += len;
          } else {
            out.Advance(opos - out.pos());
            out.Put(sp, len);
            opos = out.pos();
            lastLen = 0;
            if (out.Failed()) return kStatusWriteError;
          }
        }
      }
      if (next != kFull) {
        const uint32_t n = next;
        InternalCheck(256 <= n && n <= maxcode, "256 <= code && code <= maxcode");
        // Every entry names an earlier code as its prefix, so that a walk
        // along the prefixes always ends at a byte.
        if (prev >= n) return kStatusTablesCorrupted;
        t.SetPrefix(n, prev);
        t.SetSuffix(n, first);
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
      prev = incode;
    }
    if (!reader.Next(w, &code)) break;
    // The next code's entry is fetched while this one is walked.
    {
      const uint32_t ahead = reader.Peek(w);
      __builtin_prefetch(t.PrefixEntry(ahead));
      __builtin_prefetch(reinterpret_cast<const void*>(t.suffix + ahead));
    }
  }
  out.Advance(opos - out.pos());
  out.Flush();
  if (out.Failed()) return kStatusWriteError;
  return in.Failed() ? kStatusReadError : kStatusOk;
}

}  // namespace comp
