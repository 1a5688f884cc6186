#include "tools/snpp/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace snpp {
namespace {

TEST(NetTest, ReadsListenAddresses) {
  struct Case {
    std::string_view text, host, port;
  };
  const Case good[] = {
      {"127.0.0.1:444", "127.0.0.1", "444"},
      {"0.0.0.0:0", "0.0.0.0", "0"},
      {"localhost:4444", "localhost", "4444"},
      {"[::1]:444", "::1", "444"},
  };
  for (const Case& c : good) {
    ListenAddress a;
    std::string error;
    ASSERT_TRUE(ParseListenAddress(c.text, &a, &error)) << c.text << ": " << error;
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
  // Each text breaks one rule: 65536 is one past the highest port, "123456" has too many digits,
  // and "::1:444" lacks its brackets.
  for (std::string_view bad : {"", "444", ":444", "host:", "host:x", "host:65536", "::1:444",
                               "[::1]444", "[::1]:", "host:123456"}) {
    ListenAddress a;
    std::string error;
    EXPECT_FALSE(ParseListenAddress(bad, &a, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

sockaddr_storage V4(const char* text) {
  sockaddr_storage s{};
  auto* in = reinterpret_cast<sockaddr_in*>(&s);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, text, &in->sin_addr);
  in->sin_port = htons(4711);
  return s;
}

sockaddr_storage V6(const char* text) {
  sockaddr_storage s{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
  in6->sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &in6->sin6_addr);
  in6->sin6_port = htons(4711);
  return s;
}

TEST(NetTest, OnlyPeersOnThisMachineAreLoopback) {
  EXPECT_TRUE(IsLoopback(V4("127.0.0.1")));
  EXPECT_TRUE(IsLoopback(V4("127.1.2.3")));
  EXPECT_TRUE(IsLoopback(V6("::1")));
  EXPECT_TRUE(IsLoopback(V6("::ffff:127.0.0.1")));
  EXPECT_FALSE(IsLoopback(V4("10.0.0.1")));
  EXPECT_FALSE(IsLoopback(V4("128.0.0.1")));
  EXPECT_FALSE(IsLoopback(V6("::ffff:10.0.0.1")));
  EXPECT_FALSE(IsLoopback(V6("fe80::1")));
  EXPECT_EQ(AddressName(V4("10.0.0.1")), "10.0.0.1:4711");
  EXPECT_EQ(AddressName(V6("::1")), "[::1]:4711");
}

TEST(NetTest, ListensOnAPortTheSystemChooses) {
  os::UniqueFd fd;
  std::string bound, error;
  ASSERT_TRUE(Listen({"127.0.0.1", "0"}, &fd, &bound, &error)) << error;
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(bound.rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(bound, "127.0.0.1:0");
  os::UniqueFd second;
  std::string taken;
  EXPECT_FALSE(Listen({"127.0.0.1", bound.substr(10)}, &second, &taken, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace snpp
