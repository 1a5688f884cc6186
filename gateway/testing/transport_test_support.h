// Test support of the paging transport: a fixture with a fake clock, a fake
// serial line on port "COM1", a temporary directory, a modem driver whose
// log messages are captured, and a data directory the tests choose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/transport/modem.h"
#include "gateway/transport/modem_script.h"
#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/fake_serial.h"
#include "os/test_support.h"

namespace gateway::testing {

struct LoggedMessage {
  uint16_t message;
  std::string arg;
  uint16_t hostStatus;
};

class TransportTest : public ::testing::Test {
 protected:
  TransportTest();
  ~TransportTest() override;

  // Opens COM1 (9600 8N1) with the trace on or off; gives the handle.
  uint16_t OpenPort(bool trace);
  // The trace of the open call so far.
  std::string Trace();
  std::filesystem::path TracePath() const { return dir_ / "~PGDEBUG.TMP"; }
  // Makes "Directory" read as dir (nothing: missing).
  void SetDataDirectory(std::optional<std::string> dir) { dataDirectory_ = std::move(dir); }
  // ModemScriptLoad with the data directory and the driver's log.
  uint16_t LoadScript(std::string* name, ModemScript* script) {
    return ModemScriptLoad(name, script, dataDirectory_, modem_.log);
  }

  // What the driver logged.
  std::vector<LoggedMessage>& logged() { return logged_; }

  os::TempDir temp_{"transport_test"};
  std::filesystem::path dir_ = temp_.path();
  os::FakeClock clock_{1'000'000};
  os::ScopedClock scoped_clock_{clock_};
  os::FakeSerialLine line_{7};
  os::FakeSerialPorts ports_;
  os::ScopedSerialPorts scoped_ports_{ports_};
  std::vector<LoggedMessage> logged_;
  ModemDriver modem_{[this](uint16_t message, uint16_t hostStatus, std::string_view arg) {
    logged_.push_back(LoggedMessage{message, std::string(arg), hostStatus});
  }};
  std::optional<std::string> dataDirectory_ = dir_.string();
  uint16_t handle_ = 0;
};

}  // namespace gateway::testing
