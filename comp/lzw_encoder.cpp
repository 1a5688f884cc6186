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
  switch (maxbits_) {
    case 12: return RunWith<12>(in, out);
    case 13: return RunWith<13>(in, out);
    case 14: return RunWith<14>(in, out);
    case 15: return RunWith<15>(in, out);
    default: return RunWith<16>(in, out);
  }
}

template <int kMaxBits>
int LzwEncoder::RunWith(InputBuffer& in, OutputBuffer& out) {
  CodecTables& tables = ProcessTables();
  const TableView t = tables.View();
  constexpr uint32_t hashsize = EncoderSizesFor(kMaxBits).hashsize;
  constexpr uint32_t maxcode = EncoderSizesFor(kMaxBits).maxcode;
  constexpr int shift = kMaxBits - 10;  // at least 2: every contribution is even
  uint16_t contribution[256];
  std::memcpy(contribution, contribution_, sizeof contribution);
  // The same contributions in the rotated form of a table index: the index
  // of slot (contribution XOR prefix) is their XOR with the prefix's index.
  uint16_t rotated[256];
  for (int c = 0; c < 256; ++c) rotated[c] = static_cast<uint16_t>(BlockIndex(contribution[c]));
  // A slot holds its code in that rotated form too (BlockIndex of the code,
  // 0 still marking a free slot), which is the index of the code's prefix
  // entry and, XORed with a rotated contribution, the index of the next
  // slot: from one byte's slot to the next there is one XOR and one load.
  uint16_t* const slots = reinterpret_cast<uint16_t*>(t.hash);
  const uint16_t* const prefixes = reinterpret_cast<const uint16_t*>(t.prefix);
  const uint8_t* const suffixes = reinterpret_cast<const uint8_t*>(t.suffix);
  tables.ClearHash(hashsize);

  const uint8_t header[3] = {kMagic0, kMagic1, static_cast<uint8_t>(kMaxBits | kBlockModeBit)};
  out.Put(header, sizeof header);
  BitWriter writer(out);

  int w = INITBITS;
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
    uint32_t rent = static_cast<uint32_t>(BlockIndex(ent));  // ent's index
    while (p < end) {
      // The strings that the table holds already: a loop of its own, so
      // that its few values keep their registers, while those of the rest
      // are put aside and taken back once per code rather than per byte.
      uint32_t c;
      uint32_t h;
      uint32_t rk;
      // Should the string's next byte end it, the byte after is looked up
      // after that byte alone: its slot is fetched now, while the byte's
      // own probes run. Most strings of data that compresses little end
      // there; long strings skip the fetch for their later bytes. (At the
      // end of the loaded bytes this reads a byte of the buffer area that
      // was not loaded; only the fetch depends on it.)
      __builtin_prefetch(
          reinterpret_cast<const void*>(t.hash + 2 * (rotated[p[1]] ^ BlockIndex(p[0]))));
      for (;;) {
        c = *p++;
        h = contribution[c] ^ ent;
        size_t index = rotated[c] ^ rent;
        // Rare; a branch keeps the subtraction off the path from one
        // byte's slot to the next.
        if (h >= hashsize) [[unlikely]] {
          h -= hashsize;
          index = BlockIndex(h);
        }
        rk = slots[index];
        if (rk == 0 || suffixes[BlockEntry(rk)] != c || prefixes[rk] != ent) break;
        ent = BlockEntry(rk);
        rent = rk;
        if (p == end) goto block_done;
      }
      if (rk != 0) {
        // Another string holds the slot: step back by a displacement that
        // depends on the byte until a free slot or the string turns up.
        const uint32_t d = (288 - c) << shift;
        for (;;) {
          const uint32_t k = BlockEntry(rk);
          // k in FIRSTFREE..maxcode, as one unsigned comparison.
          InternalCheck(k - FIRSTFREE <= maxcode - FIRSTFREE, "code >= FIRSTFREE && code <= maxcode");
          h = d <= h ? h - d : h + hashsize - d;
          InternalCheck(h < hashsize, "hash < hashsize");
          rk = slots[BlockIndex(h)];
          if (rk == 0 || (suffixes[BlockEntry(rk)] == c && prefixes[rk] == ent)) break;
        }
        if (rk != 0) {
          ent = BlockEntry(rk);
          rent = rk;
          continue;
        }
      }
      writer.Put(ent, w);
      const uint32_t code = next;
      InternalCheck(h < hashsize, "hash < hashsize");
      InternalCheck(code >= FIRSTFREE, "code >= FIRSTFREE");
      InternalCheck(code <= maxcode + 1, "code <= maxcode + 1");
      if (code <= maxcode) [[likely]] {
        slots[BlockIndex(h)] = static_cast<uint16_t>(BlockIndex(code));
        t.SetPrefix(code, ent);
        t.SetSuffix(code, c);
        // Past the width limit 2^w - 1: one bit more.
        if (code >> w) ++w;
        next = code + 1;
        ent = c;
      } else {
        // The table is full: send the byte that did not match as a code of
        // its own, then the reset code, and start afresh with 9 bits.
        writer.Put(c, w);
        writer.Put(CLEAR, w);
        tables.ClearHash(hashsize);
        w = INITBITS;
        next = FIRSTFREE;
        if (p == end) {
          pending = false;
          break;
        }
        ent = *p++;
      }
      rent = static_cast<uint32_t>(BlockIndex(ent));
    }
  block_done:;
  }
  if (pending) writer.Put(ent, w);
  writer.Flush();
  bytes_out_ = out.total();
  if (out.Failed()) return 5;
  if (in.Failed()) return 4;
  return 0;
}

}  // namespace comp
