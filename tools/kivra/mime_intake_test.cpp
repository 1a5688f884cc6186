/*
 * Checks the mail intake with tables of input and expected result. Whole messages come from
 * fixture files and go through ParseIncomingMail, with every field of IncomingMail compared. HTML
 * snippets go straight to HtmlToText, so layout rules can be tested without a message around them.
 * The last test covers refused input with its exact error text, and the mbox line that must be
 * tolerated.
 */
#include "tools/kivra/mime_intake.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kivra {
namespace {

// Binary mode keeps the line ends and 8-bit bytes as stored. A file that cannot be opened gives
// empty text, which fails the check here under the file's name.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KIVRA_SOURCE_DIR) + "/tools/kivra/testdata/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// Messages as mail clients and programs send them, and what a Kivra
// message takes from each.
TEST(MimeIntakeTest, RealWorldMessages) {
  const struct {
    const char* file;
    // The values in each row follow the field order of IncomingMail, so a field added or moved
    // there shifts them.
    IncomingMail expected;
  } cases[] = {
      {"plain.eml",
       {"Ann Lee", "ann@outside.example", "Call home",
        "The meeting moved to 3 pm.\nBring the slides.", false}},
      {"qp-latin1.eml",
       {"Jürgen Müller", "jm@outside.example", "Grüße aus Köln",
        "Grüße aus Köln, bitte um Rückruf bis 17 Uhr.", false}},
      {"base64-utf8.eml",
       {"", "kim@outside.example", "Preis", "Grüße aus Köln – 5 €\nZweite Zeile", false}},
      {"alternative.eml",
       {"Lee, Ann", "ann@outside.example", "Lunch?", "Lunch at noon – café downstairs?", false}},
      {"html-only.eml",
       {"Monitor", "alerts@outside.example", "Disk full",
        "Disk full\n\nHost db1:\u00A0/var at 98%\nsince 10:02\n\nCafé & co.", true}},
      {"attachment.eml",
       {"Ann Lee", "ann@outside.example", "Report attached", "The report is attached.", false}},
      {"encoded-subject.eml",
       {"Élodie Dupré", "elodie@outside.example", "Réunion à 14h déplacée", "OK", false}},
      {"broken.eml",
       {"Broken Client", "bc@outside.example", "Half a message", "Server down", false}},
      {"undeclared-8bit.eml",
       {"Old Client", "oc@outside.example", "Straße", "Köln ruft an", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    IncomingMail mail;
    std::string error;
    // A parse failure ends the whole test, since the fields would mean nothing, whereas a wrong
    // field lets the later rows run.
    ASSERT_TRUE(ParseIncomingMail(Fixture(c.file), &mail, &error)) << error;
    EXPECT_EQ(mail.from_name, c.expected.from_name);
    EXPECT_EQ(mail.from_address, c.expected.from_address);
    EXPECT_EQ(mail.subject, c.expected.subject);
    EXPECT_EQ(mail.body, c.expected.body);
    EXPECT_EQ(mail.auto_submitted, c.expected.auto_submitted);
  }
}

TEST(MimeIntakeTest, HtmlBecomesLinesOfText) {
  const struct {
    const char* html;
    // In the table row, the breaks before "CPU" are dropped because there is no text yet, the
    // cells request a space, and the breaks after "99%" are never written: "CPU 99%".
    const char* text;
  } cases[] = {
      {"<div>one</div><div>two</div>", "one\ntwo"},
      {"<ul><li>a</li><li>b</li></ul><p>after</p>", "a\nb\n\nafter"},
      {"<pre>x  = 1\ny  = 2</pre>", "x  = 1\ny  = 2"},
      {"<table><tr><td>CPU</td><td>99%</td></tr></table>", "CPU 99%"},
      {"plain &lt;text&gt; <!-- comment --> only", "plain <text> only"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(MimeIntakeTest, InputThatIsNoMessageIsRefused) {
  const struct {
    std::string raw, error;
  } cases[] = {
      {"", "the message is empty"},
      {"Hello, this is just text.\n", "the message has no header"},
      {"\x89PNG\r\n\x1a\n\0\0\0", "the message has no header"},
      {": no field name\n\nbody\n", "the message has no header"},
  };
  for (const auto& c : cases) {
    IncomingMail mail;
    std::string error;
    EXPECT_FALSE(ParseIncomingMail(c.raw, &mail, &error)) << c.raw;
    EXPECT_EQ(error, c.error);
  }
  // The mbox line a pipe transport may put first is no part of the message.
  IncomingMail mail;
  std::string error;
  // The mbox line has its first colon in the time, after blanks, so the header check would refuse
  // this input if the line were not removed first.
  ASSERT_TRUE(ParseIncomingMail("From ann@x Tue Dec 1 10:00:00 2026\nSubject: Hi\n\nText\n", &mail,
                                &error));
  EXPECT_EQ(mail.subject, "Hi");
  // The line end after "Text" makes an empty last line, which CleanBody drops.
  EXPECT_EQ(mail.body, "Text");
}

}  // namespace
}  // namespace kivra
