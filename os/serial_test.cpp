/*
 * Tests serial ports in two ways. The PtyFixture tests open the real termios implementation on a
 * pseudo-terminal's slave and talk to it from the master side, with the device and lock
 * directories both set to a temporary one. The fake port test runs on a fake clock, so its arrival
 * times and time-outs can be checked to the millisecond. Device path mapping and the open file
 * limit have small tests of their own.
 */
#include "os/serial.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/fake_serial.h"
#include "os/files.h"
#include "os/limits.h"
#include "os/test_support.h"

namespace os {
namespace {

// A pseudo-terminal whose slave is linked as <dir>/COM1, with
// KIVRA_DEVICE_DIR pointing at dir.
class PtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pty_.LinkAs(dir_.path());
    ::setenv("KIVRA_DEVICE_DIR", dir_.path().c_str(), 1);
    ::setenv("KIVRA_UUCP_LOCK_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KIVRA_DEVICE_DIR");
    ::unsetenv("KIVRA_UUCP_LOCK_DIR");
  }

  std::string ReadMaster() { return pty_.ReadMaster(); }

  TempDir dir_;
  PseudoTerminal pty_;
  // Must stay below pty_, because members are initialised in order of declaration.
  int master_ = pty_.master();
};

TEST(SerialDevicePathTest, NamesStayInTheDeviceDirectory) {
  ::setenv("KIVRA_DEVICE_DIR", "/srv/dev", 1);
  EXPECT_EQ(SerialDevicePath("COM1"), "/srv/dev/COM1");
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    EXPECT_EQ(SerialDevicePath(bad), "") << bad;
  }
  ::unsetenv("KIVRA_DEVICE_DIR");
  // No /dev/COM3 on a build machine: the COM number names the ttyS device.
  if (TestExists("/dev/COM3") != 0) {
    // COMn maps to ttyS(n-1), so 3 gives 2.
    EXPECT_EQ(SerialDevicePath("COM3"), "/dev/ttyS2");
  }
}

TEST_F(PtyFixture, WritesReadsAndTimesOutOnAPseudoTerminal) {
  int error = 0;
  // The link is named COM1; OpenDevice finds it from the lower-case name because it resolves paths
  // ignoring case.
  std::unique_ptr<SerialPort> port = SystemSerialPorts().Open("com1", &error);
  ASSERT_NE(port, nullptr) << std::strerror(error);
  EXPECT_NE(port->handle(), 0);
  EXPECT_TRUE(port->SetBitRate(9600));
  // This rate is not in the table, so it is refused before the device is touched.
  EXPECT_FALSE(port->SetBitRate(12345));
  EXPECT_TRUE(port->SetLineCharacteristics(8, kParityNone, kStopBitsTwo));
  // Linux takes the stop bits but not 7 data bits with parity on a
  // pseudo-terminal: a setting taken only in part is refused.
  EXPECT_FALSE(port->SetLineCharacteristics(7, kParityEven, kStopBitsTwo));
  EXPECT_FALSE(port->SetLineCharacteristics(9, kParityNone, kStopBitsOne));
  // A pseudo-terminal has no modem control lines; that is no failure.
  EXPECT_TRUE(port->SetModemControl(kLineDtr | kLineRts, 0xFF));
  EXPECT_TRUE(port->SetControl(SerialControl{100, 10, 1, 0x40, 4, 0, 0, 0, 0}));

  ASSERT_TRUE(port->Write("ATZ\r"));
  // Raw mode must pass the carriage return through without turning it into a newline.
  EXPECT_EQ(ReadMaster(), "ATZ\r");

  char buf[16];
  uint64_t before = SystemClock().Millis();
  EXPECT_EQ(port->Read(buf, sizeof buf), 0);
  // The read time-out of 10 hundredths is 100 ms; the bound leaves 10 ms of slack.
  EXPECT_GE(SystemClock().Millis() - before, 90u);

  ASSERT_EQ(::write(master_, "OK\r\n", 4), 4);
  long n = port->Read(buf, sizeof buf);
  ASSERT_GT(n, 0);
  // Read may return before all four bytes are there, so only the part received is compared.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
            std::string("OK\r\n").substr(0, static_cast<size_t>(n)));
}

TEST_F(PtyFixture, OpenIsExclusiveAndMissingDevicesFail) {
  int error = 0;
  std::unique_ptr<SerialPort> first = SystemSerialPorts().Open("COM1", &error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SystemSerialPorts().Open("COM1", &error), nullptr);
  EXPECT_EQ(error, EBUSY);  // its UUCP lock is held
  // Destroying the port closes the device and then releases the lock, so the next open can
  // succeed.
  first.reset();
  EXPECT_NE(SystemSerialPorts().Open("COM1", &error), nullptr);
  EXPECT_EQ(SystemSerialPorts().Open("COM2", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  // The separator makes SerialDevicePath return an empty path, which Open reports as EINVAL
  // without looking for a device.
  EXPECT_EQ(SystemSerialPorts().Open("../COM1", &error), nullptr);
  EXPECT_EQ(error, EINVAL);
}

TEST(FakeSerialTest, PlaysScriptedBytesAtTheirTimesAndAnswersWrites) {
  FakeClock clock(5000);
  ScopedClock scoped(clock);
  FakeSerialLine line;
  FakeSerialPorts ports;
  ports.Add("COM1", line);
  int error = 0;
  std::unique_ptr<SerialPort> port = ports.Open("COM1", &error);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(line.open());
  ASSERT_TRUE(port->SetControl(SerialControl{100, 10, 0, 0, 0, 0, 0, 0, 0}));

  line.Arrive(5250, "AB");
  char buf[8];
  EXPECT_EQ(port->Read(buf, sizeof buf), 0);  // nothing within 100 ms
  EXPECT_EQ(clock.Millis(), 5100u);
  // This read covers 5100 to 5200, still short of the arrival at 5250.
  EXPECT_EQ(port->Read(buf, sizeof buf), 0);
  ASSERT_EQ(port->Read(buf, 1), 1);  // waits until 5250
  EXPECT_EQ(clock.Millis(), 5250u);
  EXPECT_EQ(buf[0], 'A');

  // The awaited text is split over two writes below, so the fake must match across them. The reply
  // is due 30 ms after the write at 5250, hence 5280.
  line.ReplyTo("AT\r", "OK", 30);
  ASSERT_TRUE(port->Write("A"));
  ASSERT_TRUE(port->Write("T\r"));
  EXPECT_EQ(line.written(), "AT\r");
  ASSERT_EQ(port->Read(buf, sizeof buf), 1);  // the rest of "AB"
  ASSERT_EQ(port->Read(buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "OK");
  EXPECT_EQ(clock.Millis(), 5280u);

  line.FailWrite(true);
  EXPECT_FALSE(port->Write("x"));
  // The line object outlives the port, so it can still be asked whether it is open.
  port.reset();
  EXPECT_FALSE(line.open());
}

TEST(LimitsTest, OpenFileLimitReachesAModestCount) { EXPECT_TRUE(RaiseOpenFileLimit(64)); }

}  // namespace
}  // namespace os
