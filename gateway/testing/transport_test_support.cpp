#include "gateway/testing/transport_test_support.h"

#include "gateway/transport/data_directory.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/transport_log.h"

namespace gateway::testing {
namespace {

std::vector<LoggedMessage> g_logged;
std::optional<std::string> g_data_directory;

void CaptureLog(uint16_t message, std::string_view arg, uint16_t hostStatus) {
  g_logged.push_back(LoggedMessage{message, std::string(arg), hostStatus});
}

std::optional<std::string> TestDataDirectory() { return g_data_directory; }

}  // namespace

TransportTest::TransportTest() {
  ports_.Add("COM1", line_);
  g_logged.clear();
  SetTransportLogSink(CaptureLog);
  SetDataDirectorySource(TestDataDirectory);
  g_data_directory = dir_.string();
  ModemSetPacingDelay(0);
}

TransportTest::~TransportTest() {
  ModemTerm(handle_);
  ModemSetTraceWanted(false);
  ModemSetPacingDelay(0);
  SetTransportLogSink(nullptr);
  SetDataDirectorySource(nullptr);
}

uint16_t TransportTest::OpenPort(bool trace) {
  ModemSetTraceWanted(trace);
  EXPECT_EQ(ModemInit("COM1", &handle_, 9600, 0, 1, 8, TracePath().string()), 0);
  return handle_;
}

std::string TransportTest::Trace() { return ModemTraceContents(); }

void TransportTest::SetDataDirectory(std::optional<std::string> dir) {
  g_data_directory = std::move(dir);
}

std::vector<LoggedMessage>& TransportTest::logged() { return g_logged; }

}  // namespace gateway::testing
