#include "comp/lzw_encoder.h"

#include <bit>
#include <cstring>

#include "comp/codec_status.h"
#include "comp/encoder_table.h"
#include "comp/internal_check.h"

namespace comp {
namespace {

// Hands the bytes before `pos` to the output buffer, writes them out and
// returns the new output position. Kept apart from the writer, so that the
// writer's values never need an address.
[[gnu::noinline]] uint8_t* Drain(OutputBuffer& out, uint8_t* pos) {
  out.Advance(static_cast<size_t>(pos - (out.buf() + out.pos())));
  out.Flush();
  return out.buf() + out.pos();
}

// Packs codes least significant bit first into groups of eight codes; a
// group of width w fills exactly w bytes. A change of width first writes
// the group in progress out whole, its unused bits 0. The writer's state
// lives in plain values that the encoder's loop keeps in registers; each
// code is stored as a whole 64-bit word at the output position, which then
// moves on by the bytes completed, so no branch depends on where the code
// ends.
struct BitWriter {
  // Room that a Put may use past the output position.
  static constexpr size_t kSlack = 8;

  explicit BitWriter(OutputBuffer& out)
      : out(out), pos(out.buf() + out.pos()), end(out.buf() + out.capacity()) {}

  void Put(uint32_t code, int w) {
    if (static_cast<size_t>(end - pos) < kSlack) [[unlikely]] pos = Drain(out, pos);
    bits |= static_cast<uint64_t>(code) << nbits;
    nbits += w;
    ++codes;
    uint64_t word = bits;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(pos, &word, sizeof word);
    } else {
      for (int i = 0; i < 8; ++i) pos[i] = static_cast<uint8_t>(word >> (8 * i));
    }
    pos += nbits >> 3;
    bits >>= nbits & ~7;
    nbits &= 7;
  }

  // Writes the group in progress out whole before the width changes from w.
  void EndGroup(int w) {
    int missing = ((8 - (codes & 7)) & 7) * w;
    codes = 0;
    // Groups start and end on a byte boundary: the bits held and the
    // missing ones make whole bytes.
    for (int total = nbits + missing; total > 0; total -= 8) PutByte();
    nbits = 0;
  }

  // Writes the bytes of the last group that hold code bits, and flushes
  // the output buffer.
  void Flush() {
    for (int total = nbits; total > 0; total -= 8) PutByte();
    nbits = 0;
    codes = 0;
    pos = Drain(out, pos);
  }

  void PutByte() {
    if (pos == end) pos = Drain(out, pos);
    *pos++ = static_cast<uint8_t>(bits);
    bits >>= 8;
  }

  OutputBuffer& out;
  uint8_t* pos;
  uint8_t* const end;
  uint64_t bits = 0;  // the bits of the byte in progress, below bit nbits
  int nbits = 0;
  uint32_t codes = 0;  // codes put since the width last changed
};

}  // namespace

LzwEncoder::LzwEncoder(int maxbits) : maxbits_(maxbits) {}

int LzwEncoder::Prepare() { return ProcessTables().PrepareEncoder() ? kStatusOk : kStatusNoMemory; }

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
  EncoderTable& table = ProcessTables().encoder();
  const EncoderView t = table.View();
  uint8_t* const keys = t.keys;
  uint16_t* const codes = t.codes;
  uint16_t* const pairs = t.pairs;
  // A copy on the stack is addressed from the stack pointer, which spares
  // the loop a register.
  ProbeTables probe;
  std::memcpy(&probe, &kProbe, sizeof probe);
  constexpr uint32_t maxcode = EncoderMaxcode(kMaxBits);
  table.Empty();

  const uint8_t header[3] = {kMagic0, kMagic1, static_cast<uint8_t>(kMaxBits | kBlockModeBit)};
  out.Put(header, sizeof header);
  BitWriter writer(out);

  int w = INITBITS;
  uint32_t next = FIRSTFREE;
  uint32_t cursor = 1;  // no slot below it is free
  // The pending string: the string of slot ent, or for ent >= kOneByte the
  // single byte ent - kOneByte.
  constexpr uint32_t kOneByte = kEncoderSlots;
  uint32_t ent = 0;
  bool pending = false;
  // A slot's code was checked when it was made, so no look-up needs to
  // look at it.
  auto putPending = [&] {
    if (ent >= kOneByte) {
      writer.Put(ent - kOneByte, w);
      return;
    }
    const uint32_t code = codes[ent];
    InternalCheck(code - FIRSTFREE <= maxcode - FIRSTFREE, "code >= FIRSTFREE && code <= maxcode");
    writer.Put(code, w);
  };
  bytes_in_ = 0;
  size_t n;
  while (!out.Failed() && (n = in.Refill()) > 0) {
    bytes_in_ += n;
    const uint8_t* p = in.buf();
    const uint8_t* const end = p + n;
    if (!pending) {
      ent = kOneByte + *p++;
      pending = true;
    }
    while (p < end) {
      uint32_t c;
      uint32_t slot = 0;  // where a new string goes
      uint32_t key;       // and its key
      if (ent >= kOneByte) {
        // A byte and the next: one look in the direct table.
        c = *p++;
        const uint32_t pair = (ent - kOneByte) << 8 | c;
        if (const uint32_t s = pairs[pair]; s != 0) {
          ent = s;
          continue;
        }
        putPending();
        // A new two-byte string takes the next free slot in order.
        if (next <= maxcode) {
          // The table never fills: it has more slots than codes.
          while (EncoderKey(keys, cursor) != 0) {
            ++cursor;
            InternalCheck(cursor < kEncoderSlots, "hash < hashsize");
          }
          slot = cursor++;
          pairs[pair] = static_cast<uint16_t>(slot);
        }
        key = kTakenKey;
      } else {
        // Should the string's next byte end it, the byte after forms a
        // two-byte string with it: its entry is fetched now, while the
        // byte's own look-up runs. (At the end of the loaded bytes this
        // reads a byte of the buffer area that was not loaded; only the
        // fetch depends on it.)
        __builtin_prefetch(pairs + (p[0] << 8 | p[1]));
        // The strings that the table holds already: a loop of its own, so
        // that its few values keep their registers.
        uint32_t h;
        uint32_t want;
        for (;;) {
          c = *p++;
          h = (ent + probe.home[c]) & kSlotMask;
          want = c << kKeyByteShift | ent;
          key = EncoderKey(keys, h);
          if (key != want) break;
          ent = h;
          if (p == end) goto blockDone;
        }
        if (key != 0) {
          // Another string holds the slot: step back until a free slot or
          // the string turns up. The mask keeps every slot number within
          // the table, and a free slot always turns up, as the table has
          // more slots than codes and each step visits them all.
          const uint32_t d = probe.step[c];
          do {
            h = (h - d) & kSlotMask;
            key = EncoderKey(keys, h);
          } while (key != want && key != 0);
          if (key == want) {
            ent = h;
            continue;
          }
        }
        putPending();
        slot = h;
        key = want;
      }
      const uint32_t code = next;
      InternalCheck(code >= FIRSTFREE, "code >= FIRSTFREE");
      InternalCheck(code <= maxcode + 1, "code <= maxcode + 1");
      if (code <= maxcode) [[likely]] {
        InternalCheck(slot - 1 < kEncoderSlots - 1, "hash < hashsize");
        SetEncoderKey(keys, slot, key);
        codes[slot] = static_cast<uint16_t>(code);
        // Past the width limit 2^w - 1: one bit more.
        if (code >> w) {
          writer.EndGroup(w);
          ++w;
        }
        next = code + 1;
        ent = kOneByte + c;
      } else {
        // The table is full: send the byte that did not match as a code of
        // its own, then the reset code, and start afresh with 9 bits.
        writer.Put(c, w);
        writer.Put(CLEAR, w);
        writer.EndGroup(w);
        table.Empty();
        cursor = 1;
        w = INITBITS;
        next = FIRSTFREE;
        if (p == end) {
          pending = false;
          break;
        }
        ent = kOneByte + *p++;
      }
    }
  blockDone:;
  }
  if (pending) putPending();
  writer.Flush();
  bytes_out_ = out.total();
  if (out.Failed()) return kStatusWriteError;
  if (in.Failed()) return kStatusReadError;
  return kStatusOk;
}

}  // namespace comp
