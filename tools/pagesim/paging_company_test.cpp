#include "tools/pagesim/paging_company.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagesim {
namespace {

class Recorder : public LineWriter {
 public:
  void Send(std::string_view bytes) override { said += bytes; }
  std::string said;
};

std::string Block(const std::string& content, char end = '\x03') {
  std::string b = "\x02" + content + end;
  return b + CompanyChecksum(b) + "\r";
}

class PagingCompanyTest : public ::testing::Test {
 protected:
  void Start(CompanyOptions options = {}) {
    pages_.clear();
    company_ = std::make_unique<PagingCompany>(
        std::move(options), [this](const AcceptedPage& p) { pages_.push_back(p); });
    company_->Connected(0, line_);
  }
  // What the company answers to bytes.
  std::string Say(std::string_view bytes) {
    line_.said.clear();
    company_->Received(5, bytes, line_);
    return line_.said;
  }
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
  for (char c : block) answers += Say(std::string(1, c));
  EXPECT_EQ(answers, "211 Page(s) Sent\r\x06\r");
  // ETB ends a block between fields, US inside a field.
  EXPECT_EQ(Say(Block("2\r", '\x17')), "\x06\r");
  EXPECT_EQ(Say(Block("first and", '\x1f')), "\x06\r");
  EXPECT_EQ(Say(Block(" last\r")), "211 Page(s) Sent\r\x06\r");
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[1].pin, "2");
  EXPECT_EQ(pages_[1].text, "first and last");
}

TEST_F(PagingCompanyTest, BadChecksumAndRejectedPinGetNoPage) {
  CompanyOptions options;
  options.rejectPins = {"666"};
  Start(options);
  LogIn();
  std::string bad = Block("1\rtext\r");
  bad[bad.size() - 2] ^= 1;
  EXPECT_EQ(Say(bad), "514 Checksum error\r\x15\r");
  EXPECT_EQ(Say(Block("666\rtext\r")), "511 Invalid pager ID\r\x1e\r");
  EXPECT_TRUE(pages_.empty());
}

TEST_F(PagingCompanyTest, PasswordIsCheckedOnlyWhenOneIsSet) {
  CompanyOptions options;
  options.password = "pw";
  Start(options);
  ASSERT_EQ(Say("\r"), "ID=");
  EXPECT_EQ(Say("\x1bPG1xx\r"), "\x15\r");
  EXPECT_EQ(Say("\x1bPG1pw\r"), "110 1.8\r\x06\r\x1b[p\r");
  // Three wrong logins in a call end it.
  company_->Connected(10, line_);
  Say("\r");
  EXPECT_EQ(Say("\x1bPG1a\r"), "\x15\r");
  EXPECT_EQ(Say("\x1bPG1b\r"), "\x15\r");
  EXPECT_EQ(Say("\x1bPG1c\r"), "\x1b\x04\r");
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
    EXPECT_EQ(pages_.size(), 1u);
  }
  {
    CompanyOptions o;
    o.silent = true;
    Start(o);
    EXPECT_EQ(Say("\r\x1bPG1\r"), "");
  }
}

}  // namespace
}  // namespace pagesim
