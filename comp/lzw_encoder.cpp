#include "comp/lzw_encoder.h"

#include <cstring>

#include "comp/internal_check.h"

namespace comp {
namespace {

// Packs codes least significant bit first into groups of eight codes; a
// group of width w fills exactly w bytes. A change of width first writes
// the group in progress out whole, its unused bits 0. The bits of a group
// gather in a 64-bit word and go to the output buffer four bytes at a time.
class BitWriter {
 public:
  // The output buffer's position is kept here and handed back to it before
  // each flush.
  explicit BitWriter(OutputBuffer& out)
      : out_(out), buf_(out.buf()), pos_(out.pos()), cap_(out.capacity()) {}

  void Put(uint32_t code, int w) {
    if (w != group_width_) [[unlikely]] {
      if (codes_in_group_ > 0) PadGroup();
      group_width_ = w;
    }
    bits_ |= static_cast<uint64_t>(code) << nbits_;
    nbits_ += w;
    codes_in_group_ = (codes_in_group_ + 1) & 7;
    if (nbits_ >= 32) {
      if (cap_ - pos_ < 4) FlushBuffer();
      uint8_t* dst = buf_ + pos_;
      dst[0] = static_cast<uint8_t>(bits_);
      dst[1] = static_cast<uint8_t>(bits_ >> 8);
      dst[2] = static_cast<uint8_t>(bits_ >> 16);
      dst[3] = static_cast<uint8_t>(bits_ >> 24);
      pos_ += 4;
      bits_ >>= 32;
      nbits_ -= 32;
    }
  }

  // Writes the bytes of the last group that hold code bits, and flushes
  // the output buffer.
  void Flush() {
    while (nbits_ > 0) PutByte();
    codes_in_group_ = 0;
    group_width_ = 0;
    FlushBuffer();
  }

 private:
  void FlushBuffer() {
    out_.Advance(pos_ - out_.pos());
    out_.Flush();
    pos_ = out_.pos();
  }

  void PutByte() {
    if (pos_ == cap_) FlushBuffer();
    buf_[pos_++] = static_cast<uint8_t>(bits_);
    bits_ >>= 8;
    nbits_ = nbits_ > 8 ? nbits_ - 8 : 0;
  }

  // Completes the group in progress with zero bits. Groups start on a byte
  // boundary and end on one, so nothing is left over afterwards.
  void PadGroup() {
    int missing = (8 - codes_in_group_) * group_width_;
    while (missing > 0) {
      int step = missing < 32 ? missing : 32;
      nbits_ += step;
      missing -= step;
      while (nbits_ >= 8) PutByte();
    }
    codes_in_group_ = 0;
  }

  OutputBuffer& out_;
  uint8_t* const buf_;
  size_t pos_;
  const size_t cap_;
  uint64_t bits_ = 0;
  int nbits_ = 0;
  int group_width_ = 0;
  int codes_in_group_ = 0;
};

}  // namespace

LzwEncoder::LzwEncoder(int maxbits) : maxbits_(maxbits), sizes_(EncoderSizesFor(maxbits)) {
  // Spreads the byte over the hash so that one XOR with the prefix code
  // gives the slot; no multiplication is needed.
  for (uint32_t c = 0; c < 256; ++c) {
    contribution_[c] = static_cast<uint16_t>((((c & 7) << 7) ^ c) << (maxbits_ - 10));
  }
}

int LzwEncoder::Prepare() { return ProcessTables().Prepare(sizes_.maxcode, sizes_.hashsize) ? 0 : 2; }

int LzwEncoder::Run(InputBuffer& in, OutputBuffer& out) {
  CodecTables& tables = ProcessTables();
  const TableView t = tables.View();
  const uint32_t hashsize = sizes_.hashsize;
  const uint32_t maxcode = sizes_.maxcode;
  const int shift = maxbits_ - 10;  // at least 2: every contribution is even
  uint16_t contribution[256];
  std::memcpy(contribution, contribution_, sizeof contribution);
  tables.ClearHash(hashsize);

  const uint8_t header[3] = {kMagic0, kMagic1, static_cast<uint8_t>(maxbits_ | kBlockModeBit)};
  out.Put(header, sizeof header);
  BitWriter writer(out);

  int w = INITBITS;
  uint32_t limit = (1u << INITBITS) - 1;
  uint32_t next = FIRSTFREE;
  uint32_t ent = 0;  // the pending prefix
  bool pending = false;
  bytes_in_ = 0;
  size_t n;
  while (!out.Failed() && (n = in.Refill()) > 0) {
    bytes_in_ += n;
    const uint8_t* p = in.buf();
    const uint8_t* const end = p + n;
    if (!pending) {
      ent = *p++;
      pending = true;
    }
    while (p < end) {
      const uint32_t c = *p++;
      uint32_t h = contribution[c] ^ ent;
      // Rare; a branch keeps the subtraction off the path from one byte's
      // slot to the next.
      if (h >= hashsize) [[unlikely]] {
        h -= hashsize;
        asm("");
      }
      uint32_t k = t.Slot(h);
      if (k != 0) {
        if (t.Suffix(k) == c && t.Prefix(k) == ent) {
          ent = k;
          continue;
        }
        // Another string holds the slot: step back by a displacement that
        // depends on the byte until a free slot or the string turns up.
        const uint32_t d = (288 - c) << shift;
        bool found = false;
        for (;;) {
          // k in FIRSTFREE..maxcode, as one unsigned comparison.
          InternalCheck(k - FIRSTFREE <= maxcode - FIRSTFREE, "code >= FIRSTFREE && code <= maxcode");
          h = d <= h ? h - d : h + hashsize - d;
          InternalCheck(h < hashsize, "hash < hashsize");
          k = t.Slot(h);
          if (k == 0) break;
          if (t.Suffix(k) == c && t.Prefix(k) == ent) {
            found = true;
            break;
          }
        }
        if (found) {
          ent = k;
          continue;
        }
      }
      writer.Put(ent, w);
      const uint32_t code = next;
      InternalCheck(h < hashsize, "hash < hashsize");
      InternalCheck(code >= FIRSTFREE, "code >= FIRSTFREE");
      InternalCheck(code <= maxcode + 1, "code <= maxcode + 1");
      if (code <= maxcode) [[likely]] {
        t.SetSlot(h, code);
        t.SetPrefix(code, ent);
        t.SetSuffix(code, c);
        if (code > limit) {
          ++w;
          limit = (1u << w) - 1;
        }
        next = code + 1;
        ent = c;
      } else {
        // The table is full: send the byte that did not match as a code of
        // its own, then the reset code, and start afresh with 9 bits.
        writer.Put(c, w);
        writer.Put(CLEAR, w);
        tables.ClearHash(hashsize);
        w = INITBITS;
        limit = (1u << INITBITS) - 1;
        next = FIRSTFREE;
        if (p == end) {
          pending = false;
        } else {
          ent = *p++;
        }
      }
    }
  }
  if (pending) writer.Put(ent, w);
  writer.Flush();
  bytes_out_ = out.total();
  if (out.Failed()) return 5;
  if (in.Failed()) return 4;
  return 0;
}

}  // namespace comp
