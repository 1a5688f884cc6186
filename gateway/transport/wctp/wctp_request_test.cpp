// The request for a page: compared with a fixture, valid against the
// project's DTD of the v1r3 elements whatever the texts hold, its security
// code masked for the trace; and the messageID of a page.
#include "gateway/transport/wctp/wctp_request.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gateway/transport/wctp/wctp_message_id.h"
#include "os/test_support.h"

namespace gateway {
namespace {

// Read as binary, so that the comparison with the fixture is byte for byte. A file that cannot be
// opened gives "", which no built request equals.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

WctpSubmit FixedPage() {
  WctpSubmit s;
  s.senderId = "hub.example";
  // Holds a quote, an ampersand and a less-than sign, each of which must be escaped in an
  // attribute.
  s.securityCode = "s3\"&<t";
  s.messageId = "0123456789abcdef0123456789abcdef";
  s.recipientId = "5550001";
  s.text = "Ann Lee: db1 <down> & \"disk\" full";
  // A fixed time, not the clock's, keeps the request equal to the fixture on every run.
  s.submitTimestamp = WctpTimestamp(1766381494);
  return s;
}

// xmllint's verdict on the request against doc/wctp_v1r3.dtd: "" when it
// is valid, else what xmllint said.
std::string ValidationErrors(const std::string& xml) {
  os::TempDir scratch("wctp-test");
  std::string path = scratch.path() + "/request.xml";
  // The unnamed stream closes at the end of this statement, so the file is complete before xmllint
  // opens it.
  std::ofstream(path, std::ios::binary) << xml;
  // --dtdvalid checks against the project's file instead of the address in the DOCTYPE line, and
  // 2>&1 brings the messages into the pipe that is read below.
  std::string command = std::string(KIVRA_XMLLINT) + " --nonet --noout --dtdvalid " +
                        KIVRA_SOURCE_DIR "/doc/wctp_v1r3.dtd " + path + " 2>&1";
  std::string said;
  FILE* out = ::popen(command.c_str(), "r");
  char buffer[512];
  while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  // When popen fails, -1 does not count as a normal exit, so an xmllint that was not run is
  // reported as an error and not as a valid request.
  int status = out != nullptr ? ::pclose(out) : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "xmllint: " + said;
}

TEST(WctpRequest, FixedPageMatchesTheFixture) {
  WctpRequest request = BuildWctpSubmitRequest(FixedPage());
  EXPECT_EQ(request.xml, ReadText(WCTP_TESTDATA "/submit_request.xml"));
  EXPECT_EQ(ValidationErrors(request.xml), "");
  // The check itself: a request without its recipient is not valid.
  std::string noRecipient = request.xml;
  // The 41 characters are the element itself, 39 with this seven-digit PIN, and the line break and
  // one blank behind it. Another PIN length or layout needs another number.
  noRecipient.erase(noRecipient.find("<wctp-Recipient"), 41);
  // Shows that the validator can say no; otherwise a check that finds nothing would pass
  // unnoticed.
  EXPECT_NE(ValidationErrors(noRecipient), "") << noRecipient;
}

TEST(WctpRequest, TextsXmlCannotCarryStillGiveAValidRequest) {
  // The first text is put together from two pieces because \x7fb in one literal would be read as a
  // single hex escape.
  struct Case {
    const char* label;
    std::string text;
    std::string securityCode;
  } cases[] = {
      {"control characters", std::string("a\x01\x02\x1b[p\x7f") + "b", "abc"},
      {"bytes that are not UTF-8", "caf\xe9 \xff\xfe end", "abc"},
      {"markup and entities", "]]> <!-- &amp; &#0; <![CDATA[", "]]>&"},
      {"UTF-8 kept", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac", ""},
      {"empty texts", "", ""},
  };
  for (const Case& c : cases) {
    WctpSubmit s = FixedPage();
    s.text = c.text;
    s.securityCode = c.securityCode;
    // The same text also goes in as an attribute, where other characters need escaping than in
    // element content.
    s.senderId = c.text;
    WctpRequest request = BuildWctpSubmitRequest(s);
    EXPECT_EQ(ValidationErrors(request.xml), "") << c.label << "\n" << request.xml;
  }
  // A request would be valid as well if these characters had turned into blanks, so the bytes
  // themselves are looked for.
  WctpSubmit utf8 = FixedPage();
  utf8.text = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac";
  EXPECT_NE(BuildWctpSubmitRequest(utf8).xml.find(">Gr\xc3\xbc\xc3\x9f \xe2\x82\xac<"),
            std::string::npos);
}

TEST(WctpRequest, MaskedRequestHidesOnlyTheSecurityCode) {
  WctpRequest request = BuildWctpSubmitRequest(FixedPage());
  std::string masked = WctpMaskedRequest(request);
  // The code s3"&<t stands escaped, as s3&quot;&amp;&lt;t, 18 characters.
  EXPECT_EQ(request.xml.substr(request.secretOffset, request.secretLength), "s3&quot;&amp;&lt;t");
  // One star stands for each escaped character, so the text keeps its length and what follows the
  // code stays in place.
  EXPECT_EQ(masked.size(), request.xml.size());
  EXPECT_NE(masked.find("securityCode=\"******************\""), std::string::npos) << masked;
  EXPECT_EQ(masked.find("s3"), std::string::npos);
  EXPECT_EQ(masked.substr(0, request.secretOffset), request.xml.substr(0, request.secretOffset));

  WctpSubmit none = FixedPage();
  none.securityCode.clear();
  WctpRequest open = BuildWctpSubmitRequest(none);
  // Without a code the attribute is missing altogether, not empty, and masking changes nothing.
  EXPECT_EQ(open.xml.find("securityCode"), std::string::npos);
  EXPECT_EQ(WctpMaskedRequest(open), open.xml);
}

TEST(WctpMessageId, SameForTheSamePageAndApartForAnyOther) {
  std::string id = WctpMessageId({"pager.box", "1234", "2026-01-05 10:00:00", "0", "5550001"});
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, WctpMessageId({"pager.box", "1234", "2026-01-05 10:00:00", "0", "5550001"}));
  // This one and the next change a single part each, by one digit, and must still give another id.
  EXPECT_NE(id, WctpMessageId({"pager.box", "1234", "2026-01-05 10:00:00", "1", "5550001"}));
  EXPECT_NE(id, WctpMessageId({"pager.box", "1235", "2026-01-05 10:00:00", "0", "5550001"}));
  // Joined without a mark between them both lists would read "abc", so the borders of the parts
  // have to count.
  EXPECT_NE(WctpMessageId({"ab", "c"}), WctpMessageId({"a", "bc"}));
}

}  // namespace
}  // namespace gateway
