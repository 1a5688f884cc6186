#include "tools/pagesim/direct_call.h"

#include <gtest/gtest.h>

namespace pagesim {
namespace {

// Echoes, hangs up on "bye", and records what happened to the call.
class Service : public LineService {
 public:
  void Connected(uint64_t, LineWriter& line) override {
    events += "[connected]";
    line.Send("hello");
  }
  void Received(uint64_t, std::string_view bytes, LineWriter& line) override {
    data.append(bytes);
    line.Send(bytes);
    if (data.ends_with("bye")) line.EndCall();
  }
  void Disconnected(uint64_t) override { events += "[disconnected]"; }

  std::string data;
  std::string events;
};

TEST(DirectCallTest, TheConnectionIsTheCall) {
  Service service;
  {
    DirectCall call(0, LineFaults{}, service);
    EXPECT_EQ(service.events, "[connected]");
    call.Receive(5, "hi");
    EXPECT_EQ(call.TakeOutput(5), "hellohi");
    call.PeerClosed(6);
    EXPECT_EQ(service.events, "[connected][disconnected]");
    EXPECT_TRUE(call.Finished());
  }
  EXPECT_EQ(service.events, "[connected][disconnected]");  // once only
}

TEST(DirectCallTest, HangingUpClosesOnceTheLastBytesAreOut) {
  Service service;
  DirectCall call(0, LineFaults{false, "", 10}, service);
  call.TakeOutput(100);
  // Nothing after the hang-up reaches the service.
  call.Receive(100, "byeAT");
  EXPECT_EQ(service.data, "bye");
  EXPECT_EQ(service.events, "[connected][disconnected]");
  // The echo goes out 10 ms a character; the connection waits for it.
  EXPECT_EQ(call.TakeOutput(110), "by");
  EXPECT_FALSE(call.Finished());
  EXPECT_EQ(call.NextEvent(), 120u);
  EXPECT_EQ(call.TakeOutput(120), "e");
  EXPECT_TRUE(call.Finished());
}

TEST(DirectCallTest, ACallCutShortStillEndsForTheService) {
  Service service;
  { DirectCall call(0, LineFaults{}, service); }
  EXPECT_EQ(service.events, "[connected][disconnected]");
}

}  // namespace
}  // namespace pagesim
