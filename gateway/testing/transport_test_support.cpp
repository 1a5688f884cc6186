/*
 * Puts the fake line behind the name COM1 before any test opens it, and ends the driver's call,
 * trace file included, after each test.
 */
#include "gateway/testing/transport_test_support.h"

namespace gateway::testing {

TransportTest::TransportTest() { ports_.Add("COM1", line_); }

TransportTest::~TransportTest() { ModemTerm(modem_, handle_); }

uint16_t TransportTest::OpenPort(bool trace) {
  ModemSetTraceWanted(modem_.trace, trace);
  EXPECT_EQ(ModemInit(modem_, "COM1", &handle_, 9600, 0, 1, 8, TracePath().string()), 0);
  return handle_;
}

std::string TransportTest::Trace() { return ModemTraceContents(modem_.trace); }

}  // namespace gateway::testing
