/*
 * Runs argument lists through ParseCompanyOption and compares the resulting CompanyCli, then
 * compares PageJsonLine with the exact line expected. Parse supplies the argument loop, so a
 * missing value can be tested as well as a wrong one.
 */
#include "tools/pagesim/company_cli.h"

#include <gtest/gtest.h>

#include <vector>

namespace pagesim {
namespace {

// Parses the arguments as pagesim would; false at the first bad one.
bool Parse(std::vector<const char*> args, CompanyCli* cli) {
  for (size_t i = 0; i < args.size(); ++i) {
    // Moves the loop's own index, so a value taken here is not parsed as the next option. At the
    // end of the list i stays put and nullptr reports the missing value.
    auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i] : nullptr; };
    bool ok = true;
    if (!ParseCompanyOption(args[i], value, cli, &ok) || !ok) return false;
  }
  return true;
}

TEST(CompanyCliTest, OptionsTurnTheCompanyOnAndSetItsFaults) {
  CompanyCli cli;
  ASSERT_TRUE(Parse({"--pages", "p.jsonl", "--password", "pw", "--reject-pin", "666",
                     "--reject-pin", "667", "--nak-blocks", "5", "--id-after", "3",
                     "--reject-text", "2/3 "},
                    &cli));
  // No --company was given; the other company options are enough to set enabled.
  EXPECT_TRUE(cli.enabled);
  EXPECT_EQ(cli.pagesFile, "p.jsonl");
  EXPECT_EQ(cli.options.password.value_or(""), "pw");
  EXPECT_EQ(cli.options.rejectPins, (std::set<std::string>{"666", "667"}));
  EXPECT_EQ(cli.options.rejectTexts, std::vector<std::string>{"2/3 "});
  EXPECT_EQ(cli.options.nakBlocks, 5u);
  EXPECT_EQ(cli.options.idAfterReturns, 3u);
  // In turn: a missing value, a value that is no number, a zero, an empty file name and an unknown
  // option.
  for (std::vector<const char*> bad : {std::vector<const char*>{"--nak-logins"},
                                       {"--nak-logins", "x"},
                                       {"--id-after", "0"},
                                       {"--pages", ""},
                                       {"--unknown"}}) {
    CompanyCli other;
    EXPECT_FALSE(Parse(bad, &other)) << bad[0];
  }
}

TEST(CompanyCliTest, PageLineIsJsonWithEscapesAndUtcTime) {
  AcceptedPage page{"5550001", "say \"hi\"\\\x01", 0, 2, "", ""};
  // The last three digits of the milliseconds become .123.
  EXPECT_EQ(PageJsonLine(page, 1'798'000'000'123),
            "{\"pin\":\"5550001\",\"text\":\"say \\\"hi\\\"\\\\\\u0001\","
            "\"time\":\"2026-12-23T04:26:40.123Z\",\"call\":2}\n");
  // A page that came over WCTP names its sender and messageID.
  page.senderId = "hub";
  page.messageId = "0af1";
  EXPECT_EQ(PageJsonLine(page, 1'798'000'000'123),
            "{\"pin\":\"5550001\",\"text\":\"say \\\"hi\\\"\\\\\\u0001\","
            "\"time\":\"2026-12-23T04:26:40.123Z\",\"call\":2,\"senderID\":\"hub\","
            "\"messageID\":\"0af1\"}\n");
}

}  // namespace
}  // namespace pagesim
