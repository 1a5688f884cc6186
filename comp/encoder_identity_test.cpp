// The encoder's output, byte for byte, on a fixed-seed corpus of each kind
// of data. The digests were taken from the encoder as it stood before its
// tables changed layout: how the encoder finds its strings is free, the
// stream it writes is not. The decoder restores each corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "comp/codec_test_util.h"
#include "comp/lzw_tables.h"

namespace comp {
namespace {

// 64-bit FNV-1a.
uint64_t Digest(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325u;
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char buf[19];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

size_t Resets(const std::string& z) {
  size_t n = 0;
  for (const ListedCode& c : ListCodes(z)) n += c.code == CLEAR;
  return n;
}

TEST(EncoderIdentityTest, SameStreamAsBeforeAndRestored) {
  struct Case {
    const char* label;
    std::string plain;
    int maxbits;
    size_t resets;  // table resets the stream holds
    size_t size;
    uint64_t digest;
  } cases[] = {
      {"text", WordText(3 << 20, 101), 16, 14, 1699955, 0x9efc9feb2e45e4db},
      {"binary records", RecordBinary(2 << 20, 102), 16, 11, 1317599, 0x27d74d8695e52584},
      {"random", RandomBytes(1 << 20, 103), 16, 12, 1455557, 0x115443f2ad36f2b2},
      {"one byte", std::string(1 << 20, '\x41'), 16, 0, 1866, 0x166b0e2dd672af65},
      {"table pages", TablePages(2 << 20, 104), 16, 9, 1046888, 0x5d89fe88d40908e0},
      {"mixed", WordText(200000, 105) + RandomBytes(300000, 106) + std::string(50000, '\0') +
                    TablePages(300000, 107) + RecordBinary(300000, 108),
       16, 7, 871915, 0xa119bfe51bc5fffb},
      {"text, width 12", WordText(400000, 109), 12, 53, 288118, 0xe259ced14db95a69},
      {"random, width 14", RandomBytes(400000, 110), 14, 22, 588110, 0xa916c3ad37700b59},
  };
  for (const Case& c : cases) {
    const std::string z = EncodeBytes(c.plain, c.maxbits);
    EXPECT_EQ(Resets(z), c.resets) << c.label;
    EXPECT_EQ(z.size(), c.size) << c.label;
    EXPECT_EQ(Hex(Digest(z)), Hex(c.digest)) << c.label;
    const DecodeResult back = DecodeBytes(z);
    EXPECT_EQ(back.status, 0) << c.label;
    EXPECT_TRUE(back.out == c.plain) << c.label;
  }
}

}  // namespace
}  // namespace comp
