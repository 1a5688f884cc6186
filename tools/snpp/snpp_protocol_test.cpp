// The built snpp over raw connections: the replies to what clients do
// wrong, the limits, the idle time-out, many clients at once, the stop, and
// the program's options.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "gateway/testing/paging_site.h"
#include "tools/snpp/snpp_test_support.h"

namespace snpp {
namespace {

using gateway::testing::PagingSite;
using gateway::testing::RunTool;
using testing::Connect;
using testing::ReadCodes;
using testing::ReadReply;
using testing::SendAll;
using testing::SnppProcess;

// Gives each test its own site, since GoogleTest builds a new fixture object for every test:
// settings and mail of one test do not reach the next. A test that needs another setting writes it
// before it calls Start().
class SnppProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Kivra({"ini", "set", "SNPPListen", "127.0.0.1:0"});
    site_.Kivra({"ini", "set", "SNPPDomain", "sky.pager"});
    site_.Kivra({"ini", "set", "SNPPMaxMessage", "100"});
    // The password reaches snpp-user on its standard input. The program's path is passed as $0, so
    // it needs no escaping inside the script, and the status of the pipeline is that of kivra, its
    // last command.
    ASSERT_EQ(RunTool({"/bin/sh", "-c", "printf 'right\\n' | \"$0\" snpp-user add ops",
                       std::string(KIVRA_BIN_DIR) + "/kivra"})
                  .exitStatus,
              0);
  }
  std::unique_ptr<SnppProcess> Start() {
    return std::make_unique<SnppProcess>(site_.data(), site_.data() + "/../snpp.out");
  }
  // Messages waiting in the router's mailbox.
  size_t Waiting() {
    std::string list = site_.Kivra({"mail", "list", "mail.box", "--json"});
    // The list has one line per message and no newline after the last, so 49 newlines mean 50
    // messages; an empty list has to be told apart, or it would count as 1.
    return list.empty() ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), '\n') + 1);
  }

  PagingSite site_;
};

TEST_F(SnppProtocolTest, RepliesToWhatClientsSend) {
  auto snpp = Start();
  struct Case {
    const char* label;
    std::string send;
    int replies;
    const char* codes;  // after the greeting
  };
  // One character over the SNPPMaxMessage of 100 that SetUp() writes.
  const std::string long_message(101, 'x');
  // The lines of a case are sent in one go, and the codes must come back in their order. Three
  // wrong logins end the session with 421, and the PAGE after them gets no 250. The garbage case
  // gives its length, 34, because the text holds a zero byte that would cut it short; its five bad
  // lines, the empty one included, each get a 500 before the 421.
  const Case cases[] = {
      {"bad command", "HELLO\r\n", 1, "500"},
      {"send before pager", "SEND\r\n", 1, "503"},
      {"send without message", "PAGE 5550001\r\nSEND\r\n", 2, "250 503"},
      {"pin of no service", "PAGE 5550001@nowhere.pager\r\n", 1, "550"},
      {"pin that is a person", "PAGE Ann@Org\r\n", 1, "550"},
      {"pin that is no pin", "PAGE 555,0001\r\n", 1, "550"},
      {"message over the limit", "MESS " + long_message + "\r\n", 1, "552"},
      {"data over the limit", "DATA\r\n" + long_message + "\r\n.\r\n", 2, "354 552"},
      {"line over the limit", "PAGE " + std::string(5000, '1') + "\r\n", 1, "500"},
      {"message at the limit", "PAGE 1\r\nMESS " + std::string(100, 'x') + "\r\n", 2, "250 250"},
      {"wrong password", "LOGI ops wrong\r\n", 1, "550"},
      {"right password", "LOGI ops right\r\n", 1, "250"},
      {"three wrong passwords", "LOGI ops a\r\nLOGI ops b\r\nLOGI ops c\r\nPAGE 1\r\n", 5,
       "550 550 550 421 EOF"},
      {"garbage", std::string("\x16\x03\x01\x02\x00\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", 34) +
                      "\xff\xfe\r\nMESS after\r\n", 7, "500 500 500 500 500 421 EOF"},
      {"delayed page", "HOLD 991231235959\r\n", 1, "500"},
      {"alert and coverage", "ALER 1\r\nCOVE 2\r\n", 2, "500 500"},
      {"help", "HELP\r\n", 17, "214 214 214 214 214 214 214 214 214 214 214 214 214 214 214 214 250"},
      {"quit", "QUIT\r\n", 2, "221 EOF"},
  };
  for (const Case& c : cases) {
    // A new connection for each case keeps pagers, messages and errors of one case out of the
    // next, while the server process stays the same.
    os::UniqueFd fd = Connect(snpp->port());
    ASSERT_EQ(ReadReply(fd.get()), "220 SNPP (V3) Gateway Ready (snpp 1.12)") << c.label;
    SendAll(fd.get(), c.send);
    EXPECT_EQ(ReadCodes(fd.get(), c.replies), c.codes) << c.label;
  }
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(SnppProtocolTest, AnIdleClientIsToldAndDisconnected) {
  site_.Kivra({"ini", "set", "SNPPIdleTimeout", "1"});
  auto snpp = Start();
  os::UniqueFd fd = Connect(snpp->port());
  ASSERT_EQ(ReadReply(fd.get()).substr(0, 3), "220");
  // Part of a line is no command: the time-out still runs.
  SendAll(fd.get(), "PAG");
  // The server's clock may have started before this one, so the lower bound is under the one
  // second set. The upper bound stays below the five seconds after which ReadReply() itself would
  // give up.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadReply(fd.get()), "421 Timeout, Goodbye");
  EXPECT_EQ(ReadReply(fd.get()), "EOF");
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(waited, 0.5);
  EXPECT_LT(waited, 3.0);
}

TEST_F(SnppProtocolTest, FiftyClientsAtOnceEachSendAPage) {
  auto snpp = Start();
  std::vector<os::UniqueFd> clients;
  for (int i = 0; i < 50; ++i) clients.push_back(Connect(snpp->port()));
  // Reading the greetings first makes sure that 50 sessions are open together before the first
  // page is sent.
  for (auto& fd : clients) ASSERT_EQ(ReadCodes(fd.get(), 1), "220");
  for (size_t i = 0; i < clients.size(); ++i) {
    SendAll(clients[i].get(), "PAGE 55500" + std::to_string(10 + i) + "\r\nMESS page " +
                                  std::to_string(i) + "\r\nSEND\r\n");
  }
  for (auto& fd : clients) EXPECT_EQ(ReadCodes(fd.get(), 3), "250 250 250");
  for (auto& fd : clients) SendAll(fd.get(), "QUIT\r\n");
  for (auto& fd : clients) EXPECT_EQ(ReadCodes(fd.get(), 2), "221 EOF");
  EXPECT_EQ(Waiting(), 50u);
}

TEST_F(SnppProtocolTest, ConnectionsBeyondTheLimitAreRefused) {
  site_.Kivra({"ini", "set", "SNPPMaxConnections", "2"});
  auto snpp = Start();
  os::UniqueFd a = Connect(snpp->port()), b = Connect(snpp->port());
  // Both greetings are read before the third client connects, so the two places are surely taken
  // by then.
  EXPECT_EQ(ReadCodes(a.get(), 1), "220");
  EXPECT_EQ(ReadCodes(b.get(), 1), "220");
  os::UniqueFd c = Connect(snpp->port());
  EXPECT_EQ(ReadReply(c.get()), "421 Too Many Connections, Try Again Later");
  EXPECT_EQ(ReadReply(c.get()), "EOF");
  SendAll(a.get(), "QUIT\r\n");
  EXPECT_EQ(ReadCodes(a.get(), 2), "221 EOF");
  a.Reset();
  // A place is free again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A greeting here shows that the limit counts open connections, not those made since the start.
  os::UniqueFd d = Connect(snpp->port());
  EXPECT_EQ(ReadCodes(d.get(), 1), "220");
}

TEST_F(SnppProtocolTest, StopsOnSigtermWithinASecondTellingItsClients) {
  auto snpp = Start();
  os::UniqueFd fd = Connect(snpp->port());
  ASSERT_EQ(ReadCodes(fd.get(), 1), "220");
  SendAll(fd.get(), "PAGE 5550001\r\nDATA\r\nhalf a message\r\n");
  // Three lines bring two replies: text inside DATA is not answered until the closing dot.
  EXPECT_EQ(ReadCodes(fd.get(), 2), "250 354");
  double seconds = 0;
  EXPECT_EQ(snpp->Stop(&seconds), 0);
  EXPECT_LT(seconds, 1.5);
  // What the server sent before it exited still waits in this socket, so it can be read after
  // Stop().
  EXPECT_EQ(ReadReply(fd.get()), "421 Gateway Service Unavailable, Goodbye");
  EXPECT_EQ(ReadReply(fd.get()), "EOF");
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(SnppProtocolTest, ABadSettingOrABusyPortStopsTheStart) {
  auto first = Start();
  // The first server still holds this port, so the second one cannot bind it and SnppProcess
  // throws when that process ends.
  site_.Kivra({"ini", "set", "SNPPListen", "127.0.0.1:" + first->port()});
  EXPECT_THROW(Start(), std::runtime_error);
  site_.Kivra({"ini", "set", "SNPPListen", "127.0.0.1:0"});
  site_.Kivra({"ini", "set", "SNPPIdleTimeout", "soon"});
  EXPECT_THROW(Start(), std::runtime_error);
  std::string log = testing::ReadFileText(site_.data() + "/kivra.log");
  EXPECT_NE(log.find("SNPP: cannot listen on 127.0.0.1:" + first->port() + ": Address already in use"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SNPP: the setting SNPPIdleTimeout=soon is not valid: give a whole number "
                     "from 1 to 86400"),
            std::string::npos)
      << log;
}

TEST(SnppProgramTest, HelpVersionAndUnknownOptions) {
  const std::string snpp = std::string(KIVRA_BIN_DIR) + "/snpp";
  auto help = RunTool({snpp, "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.output.starts_with("usage: snpp [--help | --version]\n")) << help.output;
  EXPECT_NE(help.output.find("SNPPListen=HOST:PORT"), std::string::npos);
  auto version = RunTool({snpp, "--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "snpp 1.12");
  // The shell adds standard error to the output that RunTool() returns, so the message is found
  // whichever of the two it is written to.
  auto bad = RunTool({"/bin/sh", "-c", "\"$0\" --fast 2>&1", snpp});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(bad.output, "snpp: unknown option --fast (snpp --help lists the options)");
  bad = RunTool({"/bin/sh", "-c", "\"$0\" --version now 2>&1", snpp});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(bad.output, "snpp: unexpected argument now (snpp --help lists the options)");
}

}  // namespace
}  // namespace snpp
