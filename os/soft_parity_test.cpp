#include "os/soft_parity.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/fake_serial.h"
#include "os/test_support.h"

namespace os {
namespace {

TEST(SoftParityTest, EveryCharacterTakesOneParityBitAndCheckedItComesBack) {
  for (int code = 0; code < 128; ++code) {
    char c = static_cast<char>(code);
    for (uint8_t parity : {kParityEven, kParityOdd}) {
      char framed = WithParityBit(c, parity);
      int ones = std::popcount(static_cast<unsigned>(static_cast<unsigned char>(framed)));
      EXPECT_EQ(ones % 2, parity == kParityEven ? 0 : 1) << code;
      EXPECT_EQ(framed & 0x7F, code);
      EXPECT_TRUE(HasParity(framed, parity));
      // The same seven bits with the other eighth bit are line noise.
      EXPECT_FALSE(HasParity(static_cast<char>(framed ^ 0x80), parity)) << code;
    }
    EXPECT_EQ(WithParityBit(c, kParityNone), c);
  }
  // 'C' (0x43) has three 1 bits: even parity sets bit 7, odd leaves it.
  EXPECT_EQ(static_cast<unsigned char>(WithParityBit('C', kParityEven)), 0xC3);
  EXPECT_EQ(WithParityBit('C', kParityOdd), 'C');
}

TEST(SoftParityTest, FramesWritesAndDropsReceivedNoiseOnTheFakeLine) {
  FakeClock clock;
  ScopedClock scoped(clock);
  FakeSerialLine line;
  FakeSerialPorts ports;
  ports.Add("COM1", line);
  int error = 0;
  SoftParityPort port(ports.Open("COM1", &error), kParityEven);
  EXPECT_TRUE(port.SetLineCharacteristics(7, kParityEven, kStopBitsOne));
  EXPECT_FALSE(port.SetLineCharacteristics(7, kParityOdd, kStopBitsOne));
  EXPECT_EQ(line.requests().front(), "line 8 0 0");
  ASSERT_TRUE(port.SetControl(SerialControl{100, 10, 0, 0, 0, 0, 0, 0, 0}));

  ASSERT_TRUE(port.Write("ABC\x06"));
  EXPECT_EQ(line.written(), "AB\xC3\x06");

  // An ACK with the wrong parity (0x86) must never read as an ACK; 'A'
  // and 'K' have an even number of 1 bits, so 0xCB is 'K' gone wrong.
  line.ArriveIn(0, "\x86\x41\xCB");  // ACK?, 'A', 'K'?
  line.ArriveIn(20, "\xCB");
  line.ArriveIn(50, "K");
  char buf[8];
  long n = port.Read(buf, sizeof buf);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[0], 'A');
  // The next read brings only noise first and reads on for the rest.
  n = port.Read(buf, sizeof buf);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[0], 'K');
  EXPECT_EQ(port.parityErrors(), 3u);
  // Only noise until the read time-out: nothing read.
  line.ArriveIn(10, "\x86\x86");
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
  EXPECT_EQ(port.parityErrors(), 5u);
}

TEST(SoftParityTest, PseudoTerminalRefusing7E1CarriesItIn8N1Frames) {
  TempDir dir;
  PseudoTerminal pty;
  pty.LinkAs(dir.path());
  const int master = pty.master();
  ::setenv("KIVRA_DEVICE_DIR", dir.path().c_str(), 1);
  ::setenv("KIVRA_UUCP_LOCK_DIR", dir.path().c_str(), 1);
  {
    int error = 0;
    std::unique_ptr<SerialPort> port = SystemSerialPorts().Open("COM1", &error);
    ASSERT_NE(port, nullptr) << std::strerror(error);
    SerialPort* plain = port.get();
    ASSERT_TRUE(SetLineOrSoftParity(&port, 7, kParityEven, kStopBitsOne));
    ASSERT_NE(port.get(), plain);  // Linux refused 7E1 on the terminal
    EXPECT_FALSE(SetLineOrSoftParity(&port, 9, kParityNone, kStopBitsOne));
    ASSERT_TRUE(port->SetControl(SerialControl{100, 20, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(port->Write("CD"));
    char got[4] = {};
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    ASSERT_EQ(::read(master, got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "\xC3\x44");  // 'C' with its bit, 'D'
    ASSERT_EQ(::write(master, "\xC3\x44\x86", 3), 3);
    char buf[8];
    long n = port->Read(buf, sizeof buf);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(buf, 2), "CD");
    EXPECT_EQ(static_cast<SoftParityPort*>(port.get())->parityErrors(), 1u);
  }
  ::unsetenv("KIVRA_DEVICE_DIR");
  ::unsetenv("KIVRA_UUCP_LOCK_DIR");
}

}  // namespace
}  // namespace os
