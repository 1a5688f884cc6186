// The encoder and decoder over memory streams: the stream format at its
// boundaries, the table reset, and bad or cut-off code streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/codec_test_util.h"
#include "comp/lzw_decoder.h"
#include "comp/lzw_encoder.h"
#include "comp/lzw_tables.h"
#include "comp/stream_buffer.h"

namespace comp {
namespace {

using Codes = std::vector<std::pair<uint32_t, int>>;

// Every adjacent pair of bytes differs from every other, so each byte
// becomes a code of its own: "0 1 0 2 0 3 ... 0 255".
std::string DistinctPairs() {
  std::string s(1, '\0');
  for (int k = 1; k < 256; ++k) {
    s += static_cast<char>(k);
    s += '\0';
  }
  s.pop_back();
  return s;
}

TEST(LzwCodecTest, RoundTripsKeepEveryByte) {
  struct Case {
    const char* label;
    std::string plain;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "ab"},
      {"every byte value", DistinctPairs()},
      {"long run of one byte", std::string(300000, 'A')},
      {"text", WordText(200000, 1)},
      {"records", RecordBinary(200000, 2)},
      {"random, past several resets", RandomBytes(400000, 3)},
  };
  for (const Case& c : cases) {
    std::string z = EncodeBytes(c.plain);
    DecodeResult back = DecodeBytes(z);
    EXPECT_EQ(back.status, 0) << c.label;
    EXPECT_TRUE(back.out == c.plain) << c.label;
  }
}

TEST(LzwCodecTest, StreamBoundaries) {
  EXPECT_EQ(EncodeBytes(""), std::string("\x1f\x9d\x90", 3));
  EXPECT_EQ(EncodeBytes("A"), std::string("\x1f\x9d\x90\x41\x00", 5));

  // 256 codes of 9 bits fill 32 whole groups; the rest go out at 10 bits,
  // the last group only as far as its last code bit.
  std::string pairs = DistinctPairs();
  std::string z = EncodeBytes(pairs);
  EXPECT_EQ(z.size(), 3 + 288 + (254 * 10 + 7) / 8);
  std::vector<ListedCode> codes = ListCodes(z);
  ASSERT_EQ(codes.size(), pairs.size());
  EXPECT_EQ(codes[255].width, 9);
  EXPECT_EQ(codes[256].width, 10);
}

TEST(LzwCodecTest, FullTableSendsLastCodeByteAndReset) {
  std::string plain = RandomBytes(300000, 4);
  std::vector<ListedCode> codes = ListCodes(EncodeBytes(plain));
  size_t reset = 0;
  while (reset < codes.size() && codes[reset].code != CLEAR) ++reset;
  ASSERT_LT(reset, codes.size());
  // One code for each of the strings 257..61439, then the code of the last
  // string and the byte that did not match.
  EXPECT_EQ(reset, (61439u - 257 + 1) + 2);
  EXPECT_LT(codes[reset - 1].code, 256u);
  EXPECT_EQ(codes[reset].width, 16);
  EXPECT_EQ(codes[reset + 1].width, 9);

  // Input that ends with the byte before the reset: the stream ends with the
  // reset code and the flush.
  std::string cut = plain.substr(0, codes[reset - 1].plain_end);
  std::string z = EncodeBytes(cut);
  std::vector<ListedCode> cutCodes = ListCodes(z);
  ASSERT_FALSE(cutCodes.empty());
  EXPECT_EQ(cutCodes.back().code, CLEAR);
  DecodeResult back = DecodeBytes(z);
  EXPECT_EQ(back.status, 0);
  EXPECT_TRUE(back.out == cut);
}

TEST(LzwCodecTest, SmallerMaximumWidthsRoundTrip) {
  std::string plain = WordText(150000, 5);
  for (int bits = 12; bits <= 15; ++bits) {
    std::string z = EncodeBytes(plain, bits);
    EXPECT_EQ(static_cast<uint8_t>(z[2]), 0x80 | bits);
    DecodeResult back = DecodeBytes(z);
    EXPECT_EQ(back.status, 0) << bits;
    EXPECT_TRUE(back.out == plain) << bits;
  }
}

TEST(LzwCodecTest, HandBuiltStreams) {
  struct Case {
    const char* label;
    std::string z;
    int status;
    std::string out;
  } cases[] = {
      {"header alone", PackCodes(0x90, {}), 0, ""},
      {"code equal to the next free code", PackCodes(0x90, {{'a', 9}, {257, 9}, {258, 9}}), 0,
       "aaaaaa"},
      {"without block mode 256 is the first string",
       PackCodes(0x10, {{'a', 9}, {'b', 9}, {256, 9}}), 0, "abab"},
      {"reset code in block mode", PackCodes(0x90, {{'a', 9}, {'b', 9}, {256, 9}, {'c', 9}}), 0,
       "abc"},
      {"code above the next free code", PackCodes(0x90, {{'a', 9}, {300, 9}}), 7, "a"},
      // No string exists before the first code of a run has been read.
      {"first code not a byte", PackCodes(0x90, {{300, 9}, {'a', 9}, {'b', 9}}), 7, ""},
      {"first code after a reset not a byte",
       PackCodes(0x90, {{'a', 9}, {256, 9}, {257, 9}, {'b', 9}}), 7, ""},
      {"first code 256 without block mode", PackCodes(0x10, {{256, 9}, {'a', 9}}), 7, ""},
  };
  for (const Case& c : cases) {
    DecodeResult r = DecodeBytes(c.z);
    EXPECT_EQ(r.status, c.status) << c.label;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out) << c.label;
    }
  }
}

TEST(LzwCodecTest, CodesUpTo65535AtWidth16) {
  // A decoder table for width 16 holds strings up to code 65535, beyond the
  // 61439 of this encoder. Byte codes only, each making one new entry, until
  // the table is full; then the last entry is used.
  auto byteAt = [](uint32_t m) { return static_cast<uint32_t>((m * 7) % 251); };
  Codes codes;
  std::string expected;
  uint32_t next = 257;
  int w = 9;
  bool full = false;
  for (uint32_t m = 0; !full; ++m) {
    codes.push_back({byteAt(m), w});
    expected += static_cast<char>(byteAt(m));
    if (m == 0) continue;
    if (next == (1u << w) - 1) {
      if (w < 16) {
        ++w;
      } else {
        full = true;
        expected += expected.substr(expected.size() - 2);
      }
    }
    ++next;
  }
  codes.push_back({65535, 16});
  DecodeResult r = DecodeBytes(PackCodes(0x90, codes));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == expected);
}

TEST(LzwCodecTest, EveryTruncationRestoresAPrefix) {
  const std::string plain = WordText(6000, 6) + std::string(2000, 'z') + RandomBytes(3000, 7);
  const std::string z = EncodeBytes(plain);
  for (size_t n = 3; n <= z.size(); ++n) {
    DecodeResult r = DecodeBytes(z.substr(0, n));
    ASSERT_EQ(r.status, 0) << n;
    ASSERT_EQ(r.out, plain.substr(0, r.out.size())) << n;
  }
}

// Streams that fail part way.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  size_t Read(uint8_t* dst, size_t n) override {
    if (pos_ >= data_.size()) {
      failed_ = true;
      return 0;
    }
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, dst);
    pos_ += k;
    return k;
  }
  bool Failed() const override { return failed_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

class FullSink : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return false; }
};

TEST(LzwCodecTest, StreamErrorsGiveTheirStatus) {
  std::string plain = WordText(50000, 8);
  {
    FailingSource source(plain);
    MemorySink sink;
    InputBuffer in(source, Direction::kCompress);
    OutputBuffer out(sink, Direction::kCompress);
    LzwEncoder encoder;
    ASSERT_EQ(encoder.Prepare(), 0);
    EXPECT_EQ(encoder.Run(in, out), 4);
  }
  {
    MemorySource source(plain);
    FullSink sink;
    InputBuffer in(source, Direction::kCompress);
    OutputBuffer out(sink, Direction::kCompress);
    LzwEncoder encoder;
    ASSERT_EQ(encoder.Prepare(), 0);
    EXPECT_EQ(encoder.Run(in, out), 5);
  }
  std::string z = EncodeBytes(plain);
  {
    FailingSource source(z);
    MemorySink sink;
    InputBuffer in(source, Direction::kDecompress);
    StreamHeader header;
    ASSERT_EQ(ReadHeader(in, &header), HeaderCheck::kOk);
    LzwDecoder decoder(header);
    ASSERT_EQ(decoder.Prepare(), 0);
    OutputBuffer out(sink, Direction::kDecompress);
    EXPECT_EQ(decoder.Run(in, out), 4);
  }
  {
    MemorySource source(z);
    FullSink sink;
    InputBuffer in(source, Direction::kDecompress);
    StreamHeader header;
    ASSERT_EQ(ReadHeader(in, &header), HeaderCheck::kOk);
    LzwDecoder decoder(header);
    ASSERT_EQ(decoder.Prepare(), 0);
    OutputBuffer out(sink, Direction::kDecompress);
    EXPECT_EQ(decoder.Run(in, out), 5);
  }
}

TEST(LzwCodecTest, HeaderChecks) {
  struct Case {
    std::string bytes;
    HeaderCheck check;
    int maxbits;
  } cases[] = {
      {std::string("\x1f\x9d\x90", 3), HeaderCheck::kOk, 16},
      {std::string("\x1f\x9d\x0c", 3), HeaderCheck::kOk, 12},
      {std::string("\x1f\x9d", 2), HeaderCheck::kTooWide, 31},
      {std::string("\x1f\x9d\x91", 3), HeaderCheck::kTooWide, 17},
      {std::string("\x1f\x9d\x88", 3), HeaderCheck::kTooNarrow, 8},
      {std::string("\x1f\x8b\x08", 3), HeaderCheck::kNotCompressed, 0},
      {std::string("\x1f", 1), HeaderCheck::kNotCompressed, 0},
      {"", HeaderCheck::kNotCompressed, 0},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    InputBuffer in(source, Direction::kDecompress);
    StreamHeader header;
    EXPECT_EQ(ReadHeader(in, &header), c.check);
    if (c.check != HeaderCheck::kNotCompressed) {
      EXPECT_EQ(header.maxbits, c.maxbits);
    }
  }
}

TEST(LzwTablesTest, OneBlockKeptFromCallToCallForBothDirections) {
  // Either direction's table, with the byte stack as it starts, takes less
  // than the 690,008 bytes of compress's own tables.
  EXPECT_LT(CodecTables::BlockBytes() + 512, 690008u);
  CodecTables& tables = ProcessTables();
  tables.Release();
  ASSERT_TRUE(tables.PrepareDecoder(4095));
  const void* block = tables.block();
  ASSERT_TRUE(tables.PrepareEncoder());
  ASSERT_TRUE(tables.PrepareDecoder(65535));
  EXPECT_EQ(tables.block(), block);

  // A failed allocation leaves nothing held, for either direction.
  tables.Release();
  SetAllocationLimits(CodecTables::BlockBytes() - 1, SIZE_MAX);
  EXPECT_FALSE(tables.PrepareDecoder(65535));
  EXPECT_EQ(tables.block(), nullptr);
  EXPECT_FALSE(tables.PrepareEncoder());
  EXPECT_FALSE(tables.encoder().held());
  SetAllocationLimits(CodecTables::BlockBytes(), SIZE_MAX);
  EXPECT_TRUE(tables.PrepareEncoder());
  SetAllocationLimits(SIZE_MAX, SIZE_MAX);
}

TEST(LzwTablesTest, NeitherDirectionReadsWhatTheOtherLeft) {
  // The encoder takes a block as allocated for empty, but one the decoder
  // has written must be emptied again; the decoder must not take the
  // encoder's bytes for entries, those of the plain bytes included.
  CodecTables& tables = ProcessTables();
  const std::string plain = TablePages(300000, 11);
  tables.Release();
  const std::string z = EncodeBytes(plain);
  tables.Release();
  ASSERT_TRUE(DecodeBytes(z).out == plain);
  EXPECT_TRUE(EncodeBytes(plain) == z);
  EXPECT_TRUE(DecodeBytes(z).out == plain);
}

TEST(LzwTablesTest, EncoderTableEmptiedByEveryCallAndReset) {
  // The table outlives the call; a string left from an earlier call or
  // from before a reset must not be found again. With width 12 the table
  // fills every few kilobytes, so each call passes many resets.
  ProcessTables().Release();
  const std::string plain = RandomBytes(100000, 9);
  const std::string z = EncodeBytes(plain, 12);
  ASSERT_GT(ListCodes(z).size(), 0u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(EncodeBytes(plain, 12) == z) << i;
  ASSERT_TRUE(EncodeBytes(plain, 16) == EncodeBytes(plain, 16));
}

TEST(LzwTablesTest, StackGrowsKeepingItsBytes) {
  CodecTables& tables = ProcessTables();
  tables.Release();
  ASSERT_TRUE(tables.PrepareStack());
  ASSERT_EQ(tables.stack_size(), 512u);
  tables.stack()[511] = 'x';
  tables.stack()[510] = 'y';
  ASSERT_TRUE(tables.GrowStack(2));
  EXPECT_EQ(tables.stack_size(), 1024u);
  EXPECT_EQ(tables.stack()[1023], 'x');
  EXPECT_EQ(tables.stack()[1022], 'y');

  // A string longer than the stack can grow to gives status 3.
  tables.Release();
  SetAllocationLimits(SIZE_MAX, 512);
  DecodeResult r =
      DecodeBytes(EncodeBytes(std::string(200000, 'q') + "x" + std::string(200000, 'q')));
  SetAllocationLimits(SIZE_MAX, SIZE_MAX);
  EXPECT_EQ(r.status, 3);
}

}  // namespace
}  // namespace comp
