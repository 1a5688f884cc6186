#include "tools/pagesim/parity.h"

#include <gtest/gtest.h>

namespace pagesim {
namespace {

TEST(ParityTest, SetsBit7SoThatTheFrameHasTheParity) {
  // 'A' 0x41 has two 1 bits, 'C' 0x43 three; the parity bit makes up the rest.
  EXPECT_EQ(AddParity("AC\r", Parity::kEven), "\x41\xC3\x8D");
  EXPECT_EQ(AddParity("AC\r", Parity::kOdd), "\xC1\x43\x0D");
  // Bit 7 of what is sent is replaced, never carried.
  EXPECT_EQ(AddParity("\xC1\x43", Parity::kEven), "\x41\xC3");
  EXPECT_EQ(AddParity("\xC1\x43", Parity::kNone), "\xC1\x43");
}

TEST(ParityTest, ReceivedBytesAreCheckedAndStrippedAndWrongOnesDropped) {
  for (Parity parity : {Parity::kEven, Parity::kOdd}) {
    std::string all;
    for (int c = 0; c < 128; ++c) all += static_cast<char>(c);
    uint64_t errors = 0;
    EXPECT_EQ(CheckParity(AddParity(all, parity), parity, &errors), all);
    EXPECT_EQ(errors, 0u);
    // Each byte with bit 7 flipped has the wrong parity.
    std::string flipped = AddParity(all, parity);
    for (char& c : flipped) c = static_cast<char>(c ^ 0x80);
    EXPECT_EQ(CheckParity(flipped, parity, &errors), "");
    EXPECT_EQ(errors, 128u);
  }
  uint64_t errors = 0;
  EXPECT_EQ(CheckParity("A\xC1\x43", Parity::kEven, &errors), "A");
  EXPECT_EQ(errors, 2u);
  EXPECT_EQ(CheckParity("\xC1\x43", Parity::kNone, &errors), "\xC1\x43");
  EXPECT_EQ(errors, 2u);
}

}  // namespace
}  // namespace pagesim
