/*
 * Talks to a PagingCompany directly, with no modem or process between, and compares its answers
 * byte for byte. Start builds a company and opens a call, LogIn brings it to the point where
 * blocks are taken, and Say returns what one piece of input brought back. Accepted pages gather in
 * pages_ through the sink, while hang-ups are counted in line_, which outlives each company within
 * a test.
 */
#include "tools/pagesim/paging_company.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagesim {
namespace {

class Recorder : public LineWriter {
 public:
  void Send(std::string_view bytes) override { said += bytes; }
  void EndCall() override { ++hangups; }
  std::string said;
  int hangups = 0;
};

// The checksum comes from CompanyChecksum itself, so the block is good as built; a test that wants
// a bad one alters it afterwards.
std::string Block(const std::string& content, char end = '\x03') {
  std::string b = "\x02" + content + end;
  return b + CompanyChecksum(b) + "\r";
}

class PagingCompanyTest : public ::testing::Test {
 protected:
  // A new company starts the NAK counts and totals of the run from zero. line_ is not reset, so
  // hangups add up over several Starts in one test.
  void Start(CompanyOptions options = {}) {
    pages_.clear();
    company_ = std::make_unique<PagingCompany>(
        std::move(options), [this](const AcceptedPage& p) { pages_.push_back(p); });
    company_->Connected(0, line_);
  }
  // What the company answers to bytes.
  std::string Say(std::string_view bytes) {
    // Cleared first, so that each call returns only the answers to its own bytes.
    line_.said.clear();
    company_->Received(5, bytes, line_);
    return line_.said;
  }
  // Expects the plain answers, so it does not suit options that change "ID=" or the login's reply.
  // A failed ASSERT leaves only this helper, and the test goes on.
  void LogIn() {
    ASSERT_EQ(Say("\r"), "ID=");
    ASSERT_EQ(Say("\x1bPG1pw\r"), "110 1.8\r\x06\r\x1b[p\r");
  }

  Recorder line_;
  std::unique_ptr<PagingCompany> company_;
  std::vector<AcceptedPage> pages_;
};

TEST_F(PagingCompanyTest, SpeaksAWholeCallAsATap18Terminal) {
  Start();
  LogIn();
  EXPECT_EQ(Say(Block("5550001\rAnn Lee: Call home\r")), "211 Page(s) Sent\r\x06\r");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].pin, "5550001");
  EXPECT_EQ(pages_[0].text, "Ann Lee: Call home");
  // The time that Say passes to Received.
  EXPECT_EQ(pages_[0].at, 5u);
  EXPECT_EQ(pages_[0].call, 1u);
  EXPECT_EQ(Say("\x04\r"), "115 Goodbye\r\x1b\x04\r");
  EXPECT_EQ(Say("\r"), "");  // the call is over
  EXPECT_EQ(company_->calls(), 1u);
  EXPECT_EQ(company_->logins(), 1u);
}

TEST_F(PagingCompanyTest, BlocksArriveInPiecesAndPagesContinueOverBlocks) {
  Start();
  LogIn();
  std::string block = Block("1\rpiece by piece\r");
  std::string answers;
  // Joining the answers shows that the bytes before the last one brought no answer of their own.
  for (char c : block) answers += Say(std::string(1, c));
  EXPECT_EQ(answers, "211 Page(s) Sent\r\x06\r");
  // ETB ends a block between fields, US inside a field.
  EXPECT_EQ(Say(Block("2\r", '\x17')), "\x06\r");
  EXPECT_EQ(Say(Block("first and", '\x1f')), "\x06\r");
  EXPECT_EQ(Say(Block(" last\r")), "211 Page(s) Sent\r\x06\r");
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[1].pin, "2");
  // The PIN came in the first block and the text in the other two, joined without a separator.
  EXPECT_EQ(pages_[1].text, "first and last");
}

TEST_F(PagingCompanyTest, BadChecksumRejectedPinAndRejectedTextGetNoPage) {
  CompanyOptions options;
  options.rejectPins = {"666"};
  options.rejectTexts = {"2/3 "};
  Start(options);
  LogIn();
  std::string bad = Block("1\rtext\r");
  // Two from the end is the last checksum character, just ahead of the CR. Flipping its lowest bit
  // always makes it wrong.
  bad[bad.size() - 2] ^= 1;
  EXPECT_EQ(Say(bad), "514 Checksum error\r\x15\r");
  EXPECT_EQ(Say(Block("666\rtext\r")), "511 Invalid pager ID\r\x1e\r");
  EXPECT_EQ(Say(Block("1\r2/3 text\r")), "511 Invalid pager ID\r\x1e\r");
  EXPECT_TRUE(pages_.empty());
}

TEST_F(PagingCompanyTest, PasswordIsCheckedOnlyWhenOneIsSet) {
  CompanyOptions options;
  options.password = "pw";
  Start(options);
  ASSERT_EQ(Say("\r"), "ID=");
  EXPECT_EQ(Say("\x1bPG1xx\r"), "\x15\r");
  // A refused login leaves the company waiting for another, with no new "ID=" needed.
  EXPECT_EQ(Say("\x1bPG1pw\r"), "110 1.8\r\x06\r\x1b[p\r");
  // Three wrong logins in a call end it.
  company_->Connected(10, line_);
  Say("\r");
  // The wrong login of the earlier call no longer counts, so it takes three in this one.
  EXPECT_EQ(Say("\x1bPG1a\r"), "\x15\r");
  EXPECT_EQ(Say("\x1bPG1b\r"), "\x15\r");
  EXPECT_EQ(Say("\x1bPG1c\r"), "\x1b\x04\r");
  // Even the right password gets nothing once the company has hung up.
  EXPECT_EQ(Say("\x1bPG1pw\r"), "");
  // Without a password any login is taken.
  Start();
  Say("\r");
  EXPECT_EQ(Say("\x1bPG1anything\r"), "110 1.8\r\x06\r\x1b[p\r");
}

TEST_F(PagingCompanyTest, InjectedFaults) {
  {
    CompanyOptions o;
    o.idAfterReturns = 3;
    Start(o);
    EXPECT_EQ(Say("\r") + Say("\r"), "");
    EXPECT_EQ(Say("\r"), "ID=");
  }
  {
    CompanyOptions o;
    o.noId = true;
    Start(o);
    EXPECT_EQ(Say("\r\r\r\r\r\r"), "");
  }
  {
    CompanyOptions o;
    o.nakLogins = 2;
    o.noGoAhead = true;
    o.replyNoise = "#";
    Start(o);
    Say("\r");
    // All three logins are the same, so only the NAK count decides their answers. The noise comes
    // once per answer, not once per line of it.
    EXPECT_EQ(Say("\x1bPG1\r"), "#\x15\r");
    EXPECT_EQ(Say("\x1bPG1\r"), "#\x15\r");
    EXPECT_EQ(Say("\x1bPG1\r"), "#110 1.8\r\x06\r");
  }
  {
    CompanyOptions o;
    o.nakBlocks = 1;
    o.rsAtLogout = true;
    Start(o);
    LogIn();
    // The checksum is right; the same block is taken the second time.
    EXPECT_EQ(Say(Block("1\rx\r")), "514 Checksum error\r\x15\r");
    EXPECT_EQ(Say(Block("1\rx\r")), "211 Page(s) Sent\r\x06\r");
    EXPECT_EQ(Say("\x04\r"), "\x1e\r");
  }
  {
    CompanyOptions o;
    o.maxBlocks = 1;
    Start(o);
    LogIn();
    EXPECT_EQ(Say(Block("1\rx\r")), "211 Page(s) Sent\r\x06\r");
    EXPECT_EQ(Say(Block("2\ry\r")), "\x1b\x04\r");
    // The block over the limit was answered with ESC EOT before its page could reach the sink.
    EXPECT_EQ(pages_.size(), 1u);
  }
  {
    CompanyOptions o;
    o.silent = true;
    Start(o);
    EXPECT_EQ(Say("\r\x1bPG1\r"), "");
  }
}

// A terminal hangs up after every ESC EOT it sends, and only then.
TEST_F(PagingCompanyTest, HangsUpAfterEveryEscEot) {
  Start();
  LogIn();
  Say("\x04\r");
  EXPECT_EQ(line_.hangups, 1);  // after the goodbye

  CompanyOptions wrong;
  wrong.password = "pw";
  Start(wrong);
  Say("\r");
  // Two wrong logins in one piece are still handled one by one, and neither ends the call.
  Say("\x1bPG1a\r\x1bPG1b\r");
  EXPECT_EQ(line_.hangups, 1);
  Say("\x1bPG1c\r");  // the third wrong login
  // The counts run on from the first company: one for the goodbye, one for this.
  EXPECT_EQ(line_.hangups, 2);

  CompanyOptions limited;
  limited.maxBlocks = 1;
  Start(limited);
  LogIn();
  Say(Block("1\rx\r"));
  EXPECT_EQ(line_.hangups, 2);
  Say(Block("2\ry\r"));
  EXPECT_EQ(line_.hangups, 3);

  CompanyOptions rs;
  rs.rsAtLogout = true;
  Start(rs);
  LogIn();
  EXPECT_EQ(Say("\x04\r"), "\x1e\r");
  EXPECT_EQ(line_.hangups, 3);  // RS is no disconnect
}

TEST_F(PagingCompanyTest, PeersThatEndTheCallRightAfterAnAck) {
  // Zero turns a fault off, so each case tries one of the two alone.
  struct Case {
    const char* label;
    uint32_t dropAfterAck, eotAfterAck;
    const char* lastAnswer;
  };
  for (const Case& c : {Case{"drop", 2, 0, "\x06\r"},
                        Case{"ESC EOT", 0, 2, "\x06\r\x1b\x04\r"}}) {
    CompanyOptions o;
    o.dropAfterAck = c.dropAfterAck;
    o.eotAfterAck = c.eotAfterAck;
    Start(o);
    LogIn();
    EXPECT_EQ(Say(Block("1\rx\r")), "211 Page(s) Sent\r\x06\r") << c.label;
    EXPECT_EQ(line_.hangups, 0) << c.label;
    // The second acknowledged block of the call, here a continued one.
    EXPECT_EQ(Say(Block("2\r", '\x17')), c.lastAnswer) << c.label;
    EXPECT_EQ(line_.hangups, 1) << c.label;
    // This would have completed page 2, but the call is over, so pages_ keeps only the first page.
    EXPECT_EQ(Say(Block("first\r")), "") << c.label;
    EXPECT_EQ(pages_.size(), 1u) << c.label;
    // Every call counts its own ACKs.
    company_->Connected(20, line_);
    LogIn();
    EXPECT_EQ(Say(Block("3\rz\r")), "211 Page(s) Sent\r\x06\r") << c.label;
    // This is the third ACK of the run but the first of its call, so nothing is hung up.
    EXPECT_EQ(line_.hangups, 1) << c.label;
    // Start does not reset line_, and the next case expects to begin at zero.
    line_.hangups = 0;
  }
}

TEST_F(PagingCompanyTest, LocalEchoSendsEveryByteBackBeforeTheAnswer) {
  CompanyOptions o;
  o.echo = true;
  Start(o);
  EXPECT_EQ(Say("\r"), "\rID=");
  EXPECT_EQ(Say("\x1bPG1secret\r"), "\x1bPG1secret\r110 1.8\r\x06\r\x1b[p\r");
  o.silent = true;
  Start(o);
  // Silence stops the answers but not the echo.
  EXPECT_EQ(Say("\r\x1bPG1\r"), "\r\x1bPG1\r");
}

TEST_F(PagingCompanyTest, GarbageReplacesEveryAnswerAndTakesNoPage) {
  // Each talk builds a new company, which starts the generator afresh from the seed; without that,
  // two runs with seed 7 would differ.
  auto talk = [this](uint32_t seed) {
    CompanyOptions o;
    o.garbageSeed = seed;
    Start(o);
    std::vector<std::string> answers;
    // Each of these brings exactly one answer, because the call moves on through login, block and
    // logout behind the random bytes. So the bounds of 1 to 32 hold for each reply.
    for (const std::string& said : {std::string("\r"), std::string("\x1bPG1\r"),
                                    Block("1\rx\r"), std::string("\x04\r")}) {
      answers.push_back(Say(said));
    }
    return answers;
  };
  std::vector<std::string> first = talk(7);
  for (const std::string& answer : first) {
    EXPECT_GE(answer.size(), 1u);
    EXPECT_LE(answer.size(), 32u);
  }
  EXPECT_NE(first[0], "ID=");
  EXPECT_TRUE(pages_.empty());
  // The logout ended the call for the company, but without a real ESC EOT the line is not hung up.
  EXPECT_EQ(line_.hangups, 0);
  EXPECT_EQ(talk(7), first);  // the seed decides every byte
  EXPECT_NE(talk(8), first);
}

}  // namespace
}  // namespace pagesim
