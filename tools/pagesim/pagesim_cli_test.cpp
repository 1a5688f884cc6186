/*
 * Pins down what ParseCommandLine stores for good command lines and the exact message it gives for
 * bad ones, without opening a port or device. Accepted lines are checked field by field, with a
 * test for each kind of line; help and version have their own, and the errors run through a table.
 * Settings are built afresh for each line whose fields are checked, since parsing adds to whatever
 * is there.
 */
#include "tools/pagesim/pagesim_cli.h"

#include <gtest/gtest.h>

namespace pagesim {
namespace {

// Lets a test write its arguments as a braced list. The views point at string literals, so they
// stay good after the list is gone.
CliResult Parse(std::vector<std::string_view> args, PagesimSettings* s) {
  return ParseCommandLine(args, s);
}

// Mixes line, modem and company options, so it passes only if the arguments reach their own groups
// and the cursor stays in step.
TEST(PagesimCliTest, ModemLineAndItsOptions) {
  PagesimSettings s;
  CliResult r = Parse({"--device-dir", "/d", "--port", "COM1", "--parity", "even", "--rate",
                       "2400", "--char-delay", "3", "--company", "--echo", "--garbage", "9",
                       "--drop-after-ack", "2", "--eot-after-ack", "3"},
                      &s);
  ASSERT_EQ(r.action, CliAction::kRun) << r.error;
  EXPECT_EQ(s.deviceDir, "/d");
  EXPECT_EQ(s.port, "COM1");
  EXPECT_EQ(s.parity, Parity::kEven);
  EXPECT_FALSE(s.listen);
  EXPECT_EQ(s.modem.rate, 2400u);
  EXPECT_EQ(s.modem.charDelayMs, 3u);
  EXPECT_TRUE(s.company.enabled);
  EXPECT_TRUE(s.company.options.echo);
  // The seed is optional; value_or(0) makes a missing one fail against 9 without reading an empty
  // optional.
  EXPECT_EQ(s.company.options.garbageSeed.value_or(0), 9u);
  EXPECT_EQ(s.company.options.dropAfterAck, 2u);
  EXPECT_EQ(s.company.options.eotAfterAck, 3u);
}

TEST(PagesimCliTest, ListenersOnTcpAndTls) {
  struct Case {
    std::vector<std::string_view> args;
    const char* host;
    uint16_t port;
    bool tls;
  };
  // The ports include both ends of the range, 0 and 65535, and the last host shows that the
  // brackets are dropped.
  const Case cases[] = {
      {{"--listen", "127.0.0.1:0"}, "127.0.0.1", 0, false},
      {{"--listen", "localhost:7000", "--char-delay", "5"}, "localhost", 7000, false},
      {{"--listen", "[::1]:65535", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, "::1", 65535,
       true},
  };
  for (const Case& c : cases) {
    PagesimSettings s;
    CliResult r = Parse(c.args, &s);
    // args[1] is the HOST:PORT text, which names the failing case, so a case must begin with
    // --listen and its value.
    ASSERT_EQ(r.action, CliAction::kRun) << c.args[1] << ": " << r.error;
    EXPECT_TRUE(s.listen);
    EXPECT_EQ(s.listenHost, c.host);
    EXPECT_EQ(s.listenPort, c.port);
    EXPECT_EQ(!s.tlsCert.empty(), c.tls);
  }
}

TEST(PagesimCliTest, WctpCarrierAndItsOptions) {
  PagesimSettings s;
  // --reject-pin, --password, --pages, --silent and --garbage are company options that --wctp
  // allows; a TAP option such as --nak-blocks here would make the parse fail.
  CliResult r = Parse({"--wctp", "127.0.0.1:0", "--tls-cert", "c.pem", "--tls-key", "k.pem",
                       "--reject-pin", "5550666", "--password", "pw", "--pages", "p.json",
                       "--error-code", "503", "--error-count", "2", "--reply-delay", "250",
                       "--http-status", "500", "--silent", "--garbage", "4"},
                      &s);
  ASSERT_EQ(r.action, CliAction::kRun) << r.error;
  EXPECT_TRUE(s.wctp);
  EXPECT_FALSE(s.listen);
  EXPECT_EQ(s.listenHost, "127.0.0.1");
  EXPECT_EQ(s.tlsKey, "k.pem");
  EXPECT_EQ(s.company.options.rejectPins.count("5550666"), 1u);
  EXPECT_EQ(s.company.pagesFile, "p.json");
  EXPECT_EQ(s.wctpOptions.errorCode, 503);
  EXPECT_EQ(s.wctpOptions.errorCount, 2u);
  EXPECT_EQ(s.wctpOptions.replyDelayMs, 250u);
  EXPECT_EQ(s.wctpOptions.httpStatus, 500);
}

TEST(PagesimCliTest, HelpAndVersion) {
  PagesimSettings s;
  EXPECT_EQ(Parse({"--help"}, &s).action, CliAction::kHelp);
  // Help and version win over an incomplete line: no device or listener is given, yet neither call
  // is an error.
  EXPECT_EQ(Parse({"--rate", "1", "--version"}, &s).action, CliAction::kVersion);
  // Tied to the PAGESIM_VERSION the build sets, so the two must change together.
  EXPECT_EQ(VersionText(), "pagesim 1.12\n");
  std::string usage = UsageText();
  // Draws on both the line's usage and the company's, so leaving either out of UsageText fails.
  for (const char* option : {"--parity", "--listen", "--tls-cert", "--garbage", "--echo",
                             "--drop-after-ack", "--eot-after-ack", "--pages", "--guard", "--wctp",
                             "--http-status", "--error-code", "--error-count", "--reply-delay"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

TEST(PagesimCliTest, ErrorsSayWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // Messages are compared whole, so their wording and the order of the checks matter. 4294967296
  // is one more than UINT32_MAX and 65536 one more than the largest port; 99 and 1000 lie just
  // outside the ranges for a status and an error code.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus (see pagesim --help)"},
      {{"--device-dir", "d", "--port", "P", "-x"}, "unknown option -x (see pagesim --help)"},
      {{"--rate"}, "bad or missing value for --rate"},
      {{"--rate", "-1"}, "bad or missing value for --rate"},
      {{"--rate", "4294967296"}, "bad or missing value for --rate"},
      {{"--parity", "mark"}, "bad or missing value for --parity"},
      {{"--listen", "localhost"}, "bad or missing value for --listen"},
      {{"--listen", "::1:80"}, "bad or missing value for --listen"},
      {{"--listen", "host:65536"}, "bad or missing value for --listen"},
      {{"--nak-blocks", "x"}, "bad or missing value for --nak-blocks"},
      {{"--drop-after-ack", "0"}, "bad or missing value for --drop-after-ack"},
      {{"--garbage"}, "bad or missing value for --garbage"},
      {{}, "give --device-dir DIR and --port NAME, or --listen HOST:PORT"},
      {{"--device-dir", "d"}, "give --device-dir DIR and --port NAME, or --listen HOST:PORT"},
      {{"--device-dir", "d", "--port", "a/b"}, "--port takes a name, not a path"},
      {{"--device-dir", "d", "--port", "P", "--parity", "odd", "--high-bit"},
       "--high-bit and --parity odd both set bit 7"},
      {{"--device-dir", "d", "--port", "P", "--tls-cert", "c"},
       "--tls-cert and --tls-key need --listen or --wctp"},
      {{"--listen", "h:1", "--port", "P"}, "--listen takes the place of --device-dir and --port"},
      {{"--listen", "h:1", "--connect-delay", "5"},
       "--connect-delay is a modem option; --listen has no modem"},
      {{"--listen", "h:1", "--parity", "even"}, "--parity is for the pseudo-terminal, not --listen"},
      {{"--listen", "h:1", "--tls-key", "k"}, "--tls-cert and --tls-key go together"},
      {{"--wctp", "h"}, "bad or missing value for --wctp"},
      {{"--wctp", "h:1", "--http-status", "99"}, "bad or missing value for --http-status"},
      {{"--wctp", "h:1", "--error-code", "1000"}, "bad or missing value for --error-code"},
      {{"--wctp", "h:1", "--listen", "h:2"}, "--wctp and --listen: give one"},
      {{"--wctp", "h:1", "--device-dir", "d"},
       "--wctp takes the place of --device-dir and --port"},
      {{"--wctp", "h:1", "--rate", "1200"}, "--rate is a modem option; --wctp has no modem"},
      {{"--wctp", "h:1", "--nak-blocks", "2"},
       "--nak-blocks is a TAP option; --wctp answers WCTP"},
      {{"--wctp", "h:1", "--noise", "x"},
       "--high-bit, --noise and --char-delay are faults of a TAP line, not --wctp"},
      {{"--wctp", "h:1", "--tls-cert", "c"}, "--tls-cert and --tls-key go together"},
      {{"--listen", "h:1", "--error-code", "503"}, "--error-code needs --wctp"},
  };
  for (const Case& c : cases) {
    // Fresh for each case: a listen flag left over from one would change the verdict on the next.
    PagesimSettings s;
    CliResult r = Parse(c.args, &s);
    EXPECT_EQ(r.action, CliAction::kError) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
}  // namespace pagesim
