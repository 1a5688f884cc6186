/*
 * Plays the paging company on a scripted line and checks what PageSend and TapSendBlock write,
 * return, log and mail. The company's answers are queued before the send, in the order the
 * exchange needs them, since the whole exchange runs inside one function call. The open call, its
 * block count and its PIN counts live in service_ and tap_.buffers and carry over from one
 * PageSend to the next, so later steps of a test rest on earlier ones. Tests that change the block
 * size or the block limit call PagePrepare again before sending.
 */
#include "gateway/transport/tap_send.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gateway/messages.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_protocol.h"

namespace gateway {
namespace {

// The block of a page as the company receives it.
std::string Block(const std::string& pin, const std::string& text) {
  // The checksum covers everything from STX through ETX, so it is taken before it is appended
  // itself; the last CR stands outside it. An access code has no separator behind it, so tests put
  // it at the front of text.
  std::string b = "\x02" + pin + "\r" + text + "\r\x03";
  return b + TapChecksum(b) + "\r";
}

class TapSendTest : public testing::TapTest {
 protected:
  // EXPECT rather than ASSERT, because the fatal assertions of GoogleTest return from the function
  // and cannot be used in a constructor.
  TapSendTest() { EXPECT_EQ(PagePrepare(tap_, service_), 0); }

  bool Connected() const { return (service_.callFlags & kCallConnected) != 0; }
  // Counts dial commands written, whether or not a connection came of them, so it also tells how
  // many attempts were made to open a call.
  size_t Dials() const { return WritesOf("ATDT5551234\r"); }
  size_t Logouts() const { return WritesOf("\x04"); }
  size_t Logged(uint16_t message) const {
    size_t n = 0;
    // The comparison adds 1 for each entry with this message. The cast above is needed because
    // logged() cannot be called on a const fixture.
    for (const auto& m : const_cast<TapSendTest*>(this)->logged()) n += m.message == message;
    return n;
  }
};

// The line "211 Page(s) Sent" decides nothing; the ACK on a line of its own does. The second page
// finds the call still connected and goes out without dialling, and with returnReceipt "0" the
// number of mails stays at one.
TEST_F(TapSendTest, AcceptedPageGoesOutAsOneBlockAndIsConfirmed) {
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  page_.returnReceipt = "1";
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent(), std::vector<std::string>{Block("5550001", "Ann Lee: Call home")});
  EXPECT_EQ(page_.ComposedText(), "Ann Lee: Call home");
  EXPECT_TRUE(Connected());
  ASSERT_EQ(mails_.size(), 1u);
  EXPECT_EQ(mails_[0].recipient, "CN=Ann Lee/O=Org");
  EXPECT_EQ(mails_[0].sender, "Pager Gateway Daemon");
  EXPECT_EQ(mails_[0].subject, "Message Transmitted Successfully for 5550001");
  EXPECT_EQ(mails_[0].body, "Ann Lee: Call home");
  // The access code goes in front of the text.
  page_.accessCode = "77";
  page_.returnReceipt = "0";
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent().back(), Block("5550001", "77Ann Lee: Call home"));
  EXPECT_EQ(mails_.size(), 1u);
  EXPECT_EQ(Dials(), 1u);
}

// TapSendBlock returns at the first deciding answer, here the RS. The ACK behind it is still
// pending and is dropped when SendPage asks CallEnded, so it cannot be taken for the answer to a
// later block. A rejection is not among the statuses that are retried, hence one block.
TEST_F(TapSendTest, RsBeforeAckRejectsThePageWithoutConfirmation) {
  CompanyAnswersCall();
  CompanyAnswersBlock("\x1e\r\x06\r");
  page_.returnReceipt = "1";
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgRejectedByCompany);
  EXPECT_EQ(BlocksSent().size(), 1u);
  EXPECT_TRUE(mails_.empty());
  EXPECT_TRUE(Connected());
}

// One first sending and five resends make six blocks. Only a resend is logged, so the sixth NAK
// adds no entry. The status it gives is not retried by SendPage; otherwise there would be more
// than six blocks.
TEST_F(TapSendTest, FiveChecksumNaksAreResentTheSixthIsFinal) {
  CompanyAnswersCall();
  for (int i = 0; i < 6; ++i) CompanyAnswersBlock("514 Checksum error\r\x15\r");
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgChecksumTryLater);
  EXPECT_EQ(BlocksSent().size(), 6u);
  EXPECT_EQ(Logged(kMsgChecksumResend), 5u);
  EXPECT_EQ(Dials(), 1u);
  EXPECT_TRUE(Connected());
}

// ESC EOT makes TapSendBlock give kMsgForcedDisconnect. SendPage then closes the call with
// TapCloseCall instead of TapLogout, which is why no EOT is written, and the retry finds no
// connection and dials.
TEST_F(TapSendTest, ForcedDisconnectEndsTheCallAndTheNextAttemptCallsAgain) {
  CompanyAnswersCall();
  CompanyAnswersBlock("\r\x1b\x04\r");
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent().size(), 2u);
  EXPECT_EQ(Dials(), 2u);
  // Nothing more is said in the call the company ended.
  EXPECT_EQ(Logouts(), 0u);
}

// Every attempt needs a call of its own here, so six calls are queued. The call is closed after
// the last attempt too, although no retry follows.
TEST_F(TapSendTest, ForcedDisconnectOfEveryAttemptGivesItsStatus) {
  for (int i = 0; i < 6; ++i) {
    CompanyAnswersCall();
    CompanyAnswersBlock("\r\x1b\x04\r");
  }
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgForcedDisconnect);
  EXPECT_EQ(BlocksSent().size(), 6u);
  EXPECT_FALSE(Connected());
}

// No answer to a block is queued, so each wait runs out. Neither the company nor the line has
// ended the call, so SendPage keeps it and the six attempts share one dial.
TEST_F(TapSendTest, NoAnswerIsTriedSixTimesInTheSameCall) {
  CompanyAnswersCall();
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgCouldNotSend);
  EXPECT_EQ(BlocksSent().size(), 6u);
  EXPECT_EQ(Dials(), 1u);
  EXPECT_TRUE(Connected());
}

// The modem connects but nothing follows, so TapOpenCall fails and no block is built.
// kMsgNoConnect is the upper end of the range of statuses that SendPage retries and still belongs
// to it.
TEST_F(TapSendTest, CallThatCannotBeOpenedIsTriedSixTimes) {
  for (int i = 0; i < 6; ++i) line_.ReplyTo("ATDT5551234\r", "CONNECT 9600\r\n");
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgNoConnect);
  EXPECT_EQ(Dials(), 6u);
  EXPECT_TRUE(BlocksSent().empty());
}

// maxPinsPerCall limits how many blocks go to the same PIN in one call, not how many different
// PINs it serves. The second page has a new PIN and shares the call; the third repeats that PIN
// and forces a logout and a new call.
TEST_F(TapSendTest, PinLimitOfOneSendsTwoPagesToOnePinInTwoCalls) {
  service_.settings.maxPinsPerCall = 1;
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  page_.pin = "5550002";
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 1u);  // two PINs share the call
  // The logout comes first in the queue because SendPage ends the full call before it dials again.
  CompanyAnswersLogout();
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 2u);
  EXPECT_EQ(Logouts(), 1u);
  EXPECT_EQ(BlocksSent().size(), 3u);
}

TEST_F(TapSendTest, BlockLimitOfTwoSendsTheThirdPageInANewCall) {
  service_.settings.maxBlocksPerCall = 2;
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  CompanyAnswersCall();
  for (const char* pin : {"1", "2"}) {
    page_.pin = pin;
    CompanyAnswersBlock("\x06\r");
    ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  }
  EXPECT_EQ(Dials(), 1u);
  CompanyAnswersLogout();
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  page_.pin = "3";
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 2u);
  EXPECT_EQ(Logouts(), 1u);
  // After the logout SendPage asks PageCallLimitReached a second time, so the third page is
  // counted as the first block of the new call.
  EXPECT_EQ(tap_.buffers.blocksInCall, 1);
}

TEST_F(TapSendTest, PagesThatMustNotGoOutOpenNoCallAndTakeNoBlock) {
  struct Case {
    const char* label;
    uint16_t pagerType;
    std::string subject;
    uint16_t contents;
    uint16_t status;
  };
  const Case cases[] = {
      {"letters to a numeric pager", kPagerTypeNumeric, "Call 555", kContentSubject,
       kMsgNumericOnly},
      {"an empty text", 1, "", kContentSubject, kMsgZeroLength},
  };
  // Both refusals happen while the text is composed, before SendPage could dial or count a block.
  // The checks behind the loop therefore hold for the two cases together.
  for (const Case& c : cases) {
    page_.pagerType = c.pagerType;
    page_.subject = c.subject;
    page_.messageContents = c.contents;
    EXPECT_EQ(PageSend(tap_, service_, page_), c.status) << c.label;
  }
  EXPECT_TRUE(line_.writes().empty());
  EXPECT_EQ(tap_.buffers.blocksInCall, 0);
  // Digits, blanks and "-" do go to a numeric pager, as the first block of
  // its call.
  page_.pagerType = kPagerTypeNumeric;
  page_.subject = "555-1234 99";
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent(), std::vector<std::string>{Block("5550001", "555-1234 99")});
  EXPECT_EQ(tap_.buffers.blocksInCall, 1);
}

// A subject of 200 characters in words of nine letters and a blank, with
// room for 80 characters a page and three parts.
class TapPartsTest : public TapSendTest {
 protected:
  TapPartsTest() {
    // Word i starts at index 10 * i and its blank stands at 10 * i + 9. Each word has its own
    // letter, so a part cut at the wrong place or sent out of order shows in the comparison.
    for (int i = 0; i < 20; ++i) subject_ += std::string(9, static_cast<char>('a' + i)) + " ";
    subject_.pop_back();
    subject_ += "z";  // 200 characters
    page_.subject = subject_;
    page_.messageContents = kContentSubject;
    page_.maxParts = 3;
  }
  std::string subject_;
};

TEST_F(TapPartsTest, LongTextGoesAsNumberedPartsInOneCall) {
  page_.returnReceipt = "1";
  CompanyAnswersCall();
  for (int i = 0; i < 3; ++i) CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // 76 characters behind "1/3 ": the part ends at the blank before the
  // eighth word.
  const std::vector<std::string> texts = {"1/3 " + subject_.substr(0, 69),
                                          "2/3 " + subject_.substr(70, 69),
                                          "3/3 " + subject_.substr(140)};
  EXPECT_EQ(BlocksSent(), (std::vector<std::string>{Block("5550001", texts[0]),
                                                     Block("5550001", texts[1]),
                                                     Block("5550001", texts[2])}));
  // Lengths include the four characters of the part number: 4 + 69 = 73 twice, and 4 + 60 = 64 for
  // the rest from index 140. The blanks at 69 and 139, where the text was cut, are in no part.
  EXPECT_EQ(page_.sent, (std::vector<PageSent>{{1, 73}, {2, 73}, {3, 64}}));
  EXPECT_EQ(Dials(), 1u);
  ASSERT_EQ(mails_.size(), 1u);  // one confirmation, of the whole page
  EXPECT_EQ(mails_[0].body, texts[0] + " " + texts[1] + " " + texts[2]);
}

// SendPage's status is returned before the part is added to page.sent, so only part 1 is listed,
// and the confirmation behind the loop is not reached. The call stays open and serves the later
// attempt.
TEST_F(TapPartsTest, RefusedPartEndsTheOthers) {
  page_.returnReceipt = "1";
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersBlock("\x1e\r");
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgRejectedByCompany);
  EXPECT_EQ(BlocksSent().size(), 2u);
  EXPECT_EQ(page_.sent, (std::vector<PageSent>{{1, 73}}));
  EXPECT_TRUE(mails_.empty());
  // A later attempt sends only what is left.
  page_.partsDone = 1;
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent().size(), 4u);
  // STX, seven digits, CR and "2/3 " make 1 + 7 + 1 + 4 = 13 characters.
  EXPECT_EQ(BlocksSent()[2].substr(0, 13), "\x02" "5550001\r2/3 ");
}

TEST_F(TapPartsTest, PartsNeverGoOverTwoCalls) {
  // Two short pages leave room for 4 - 2 = 2 blocks, fewer than the three parts need. They go to
  // another PIN, so it is the block limit and not the PIN limit that is tested.
  service_.settings.maxBlocksPerCall = 4;
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersBlock("\x06\r");
  PageMessage shortPage = page_;
  shortPage.pin = "5550009";
  shortPage.subject = "Short";
  ASSERT_EQ(PageSend(tap_, service_, shortPage), 0);
  ASSERT_EQ(PageSend(tap_, service_, shortPage), 0);  // two blocks of four
  // Three parts do not fit into what is left: a new call takes them all.
  CompanyAnswersLogout();
  CompanyAnswersCall();
  for (int i = 0; i < 3; ++i) CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 2u);
  EXPECT_EQ(Logouts(), 1u);
  // All three parts are counted in the new call; none was counted in the old one and then moved.
  EXPECT_EQ(tap_.buffers.blocksInCall, 3);
}

TEST_F(TapPartsTest, NoMorePartsThanACallCarriesToOnePinAndNoneForANumericPager) {
  // The number of parts is the least of maxParts (3), the block limit and this 2, so the parts are
  // numbered "/2" and the text is composed to at most 2 * 80 = 160 characters.
  service_.settings.maxPinsPerCall = 2;
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  ASSERT_EQ(BlocksSent().size(), 2u);
  EXPECT_EQ(BlocksSent()[1].substr(0, 13), "\x02" "5550001\r2/2 ");

  page_.pagerType = kPagerTypeNumeric;
  page_.subject = std::string(100, '5');
  // Two blocks to this PIN are already in the call, so the numeric page needs a new one. It goes
  // as a single block of 80 digits: the other 20 are dropped, since a numeric page is never split.
  CompanyAnswersLogout();
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent().back(), Block("5550001", std::string(80, '5')));
}

TEST_F(TapSendTest, UnsupportedProtocolIsRefusedBeforeAnyCall) {
  service_.settings.protocol = kProtocolWctp + 1;  // no such protocol
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgProtocolNotSupported);
  EXPECT_TRUE(line_.writes().empty());
}

TEST_F(TapSendTest, ControlAndEightBitCharactersCannotBreakTheBlock) {
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  // CR LF gives one blank and ETX another, hence the two blanks in the block. A raw ETX would mark
  // the end of the block in the middle of the text. The "e" comes from composing the text;
  // TapCleanText alone would make a question mark of that character.
  page_.subject = "Line\r\n\x03Two \xC3\xA9t\xE9";
  page_.messageContents = kContentSubject;
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // "é" is spelled "e"; the lone byte that is no UTF-8 becomes "?".
  EXPECT_EQ(BlocksSent().back(), Block("5550001", "Line  Two et?"));
}

TEST_F(TapSendTest, TextIsCutWhereTheBlockWouldNotFitItsBuffer) {
  service_.settings.maxBlockSize = 5;  // a buffer of 35 characters
  // The constructor has already prepared buffers for the size set before; preparing again makes
  // the small size take effect.
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  page_.subject = std::string(60, 'x');
  page_.messageContents = kContentSubject;
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // STX, 7 digits and CR leave 19 characters before CR, ETX, checksum, CR
  // and the terminator.
  EXPECT_EQ(BlocksSent().back(), Block("5550001", std::string(19, 'x')));
  EXPECT_EQ(page_.textLength, 19);
}

// At 1200 bit/s every character of an answer comes in a read of its own.
constexpr uint64_t kCharacterGapMs = 8;

TEST_F(TapSendTest, BlockAnswersHoldWhenEveryCharacterComesInARead) {
  struct Case {
    const char* label;
    std::string answer;
    uint16_t status;
    bool connected;
  };
  const Case cases[] = {
      {"accepted", "211 Page(s) Sent\r\x06\r", 0, true},
      {"rejected", "511 Invalid pager ID\r\x1e\r", kMsgRejectedByCompany, true},
      {"the company hangs up", "115 Goodbye\r\x1b\x04\r", kMsgForcedDisconnect, true},
      {"the modem lost the call", "\r\nNO CARRIER\r\n", kMsgForcedDisconnect, true},
      {"accepted, then hung up", "211 Page(s) Sent\r\x06\r\x1b\x04\r", 0, true},
      {"an ACK in noise", "211\x06 Sent\r", kMsgCouldNotSend, true},
  };
  // TapSendBlock composes nothing: it sends blockText as it stands, which PageSend would otherwise
  // fill in.
  page_.blockText = "Call home";
  // The call counts as connected in every case, even after a hang-up, because TapSendBlock only
  // reports the end and leaves closing to its caller. The ACK amid other characters is no answer,
  // so that wait runs out.
  for (const Case& c : cases) {
    CompanyAnswersCall();
    ASSERT_EQ(TapOpenCall(tap_, service_), 0) << c.label;
    line_.ReplyTo("\x03", c.answer, 0, kCharacterGapMs);
    EXPECT_EQ(TapSendBlock(tap_, service_, page_), c.status) << c.label;
    EXPECT_EQ(Connected(), c.connected) << c.label;
    TapCloseCall(tap_, service_);
  }
  // A NAK spread over reads is answered with the block again.
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  line_.ReplyTo("\x03", "514 Checksum error\r\x15\r", 0, kCharacterGapMs);
  line_.ReplyTo("\x03", "211 Page(s) Sent\r\x06\r", 0, kCharacterGapMs);
  // BlocksSent still holds the blocks of the cases above, so the difference is compared: the first
  // sending and the one after the NAK.
  size_t before = BlocksSent().size();
  EXPECT_EQ(TapSendBlock(tap_, service_, page_), 0);
  EXPECT_EQ(BlocksSent().size() - before, 2u);
}

// How long a block waits for its answer, by PGWTAP.INI: until the time
// limit has passed at the start of a read of 5 s, or more characters than
// the byte limit have come.
TEST_F(TapSendTest, TheBlockWaitTakesItsLimitsFromPgwtapIni) {
  struct Case {
    const char* label;
    const char* file;  // nullptr: none
    const char* answer;
    uint64_t waitMs;
  };
  // With 15 s, reads begin at 0, 5, 10, 15 and 20 s; only the last starts past the limit, and it
  // ends at 25 s. With 0 s the read at 0 is not yet past it, the one at 5 s is. The 13 characters
  // of the last case exceed 10 at once, and 600 s keeps the time limit out of play.
  const Case cases[] = {
      {"no file: 15 s and two reads", nullptr, "", 25000},
      {"no time at all: two reads", "ReplyBytes=100\nReplyTimeout=0\n", "", 10000},
      {"40 s", "ReplyBytes=100\nReplyTimeout=40\n", "", 50000},
      {"more than 10 characters", "ReplyBytes=10\nReplyTimeout=600\n", "0123456789AB\r", 0},
  };
  page_.blockText = "Call home";
  for (const Case& c : cases) {
    std::filesystem::remove(dir_ / "PGWTAP.INI");
    // The settings are read for each block, so a new file takes effect without preparing again.
    // Removing the old one first keeps a case without a file from using its predecessor's limits.
    if (c.file != nullptr) std::ofstream(dir_ / "PGWTAP.INI") << c.file;
    CompanyAnswersCall();
    ASSERT_EQ(TapOpenCall(tap_, service_), 0) << c.label;
    CompanyAnswersBlock(c.answer);
    EXPECT_EQ(TapSendBlock(tap_, service_, page_), kMsgCouldNotSend) << c.label;
    // Measured from the last write, which is the block, so the time spent on dialling and login
    // does not count.
    const uint64_t waited = clock_.Millis() - line_.write_times().back();
    EXPECT_GE(waited, c.waitMs) << c.label;
    EXPECT_LT(waited, c.waitMs + 100) << c.label;
    TapCloseCall(tap_, service_);
  }
}

TEST_F(TapSendTest, APeerSendingNoiseGetsNoPageReportedDelivered) {
  // The fixed seed makes every run send the same bytes. Random bytes could by chance spell a whole
  // ACK line, and the result would then change from run to run.
  std::mt19937 random(20261222);
  auto noise = [&random] {
    std::string bytes(1 + random() % 32, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
  };
  // Noise to the login, and noise to every block of a call that got in.
  CompanyAnswersDial();
  line_.ReplyTo("PG1PW42\r", noise());
  EXPECT_NE(PageSend(tap_, service_, page_), 0);
  PageRelease(tap_, service_);
  service_.settings.maxBlocksPerCall = 1000;  // all of it in one call
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  CompanyAnswersCall();
  // Thirty pages of six attempts each take 180 blocks, so 400 answers leave room for resends after
  // a NAK that turns up in the noise.
  for (int i = 0; i < 400; ++i) line_.ReplyTo("\x03", noise());
  int delivered = 0;
  for (int i = 0; i < 30; ++i) {
    // A new PIN for each page keeps the PIN limit from ending the call.
    page_.pin = "555" + std::to_string(1000 + i);
    delivered += PageSend(tap_, service_, page_) == 0;
  }
  EXPECT_EQ(delivered, 0);
  EXPECT_GT(BlocksSent().size(), 30u);
}

TEST_F(TapSendTest, AnAcceptedBlockIsDeliveredWhenTheCompanyHangsUpRightAfter) {
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r\x1b\x04\r");
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // The status stays 0 although the call has ended, so SendPage does not retry. A second block
  // here would deliver the same page twice.
  EXPECT_EQ(BlocksSent().size(), 1u);
  EXPECT_FALSE(Connected());  // the call the company ended is closed
  EXPECT_EQ(Logouts(), 0u);
  // What remains goes in the next call.
  page_.pin = "5550002";
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 2u);
  EXPECT_EQ(BlocksSent().size(), 2u);

  // The hang-up a read later: the next block meets it and goes in a new call.
  CompanyAnswersLogout();
  PageRelease(tap_, service_);
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  line_.ReplyTo("", "\x1b\x04\r\r\nNO CARRIER\r\n", 200);
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // CallEnded looks only at characters already read, so the next block is still sent into the
  // ended call and meets the hang-up in its first reads. This empty answer belongs to that block;
  // without it the block would use up the ACK meant for the new call.
  line_.ReplyTo("\x03", "");  // the dead call says nothing more
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  page_.pin = "5550003";
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(Dials(), 4u);
}

TEST_F(TapSendTest, ABlockTooSmallForThePinAndAccessCodeIsRefusedPlainly) {
  service_.settings.maxBlockSize = 12;  // a buffer of 42 characters
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  // STX, PIN, CR and access code take 1 + 20 + 1 + 20 = 42 characters, the whole buffer, and the
  // trailer needs seven more. The room for text is therefore 0, which ComposePages refuses.
  page_.pin = std::string(20, '1');
  page_.accessCode = std::string(20, '2');
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgBlockTooSmall);
  EXPECT_TRUE(line_.writes().empty());  // refused before any call
  EXPECT_EQ(GatewayMessageText(kMsgBlockTooSmall),
            "Maximum Message Block Size too small for the PIN and access code");
}

TEST_F(TapSendTest, APortHeldAWhileIsTriedAgainAfterGrowingPauses) {
  ports_.FailOpen("COM1", EBUSY, 3);
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  uint64_t start = clock_.Millis();
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  // Three failed opens, then 1 + 2 + 4 seconds of pauses before the fourth.
  EXPECT_GE(clock_.Millis() - start, 7000u);
  EXPECT_EQ(Logged(kMsgPortOpenError), 3u);

  // Held for good: six tries in all, about half a minute.
  PageRelease(tap_, service_);
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  ports_.FailOpen("COM1", EBUSY);
  start = clock_.Millis();
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgPortError);
  EXPECT_EQ(Logged(kMsgPortOpenError), 3u + 6u);
  // The pauses are 1 + 2 + 4 + 8 + 16 = 31 seconds. The sixth attempt is the last, and SendPage
  // leaves the loop before pausing again.
  EXPECT_GE(clock_.Millis() - start, 31000u);
  EXPECT_LT(clock_.Millis() - start, 32000u);
}

TEST_F(TapSendTest, AStopRequestHangsUpAndLeavesThePageUnsent) {
  struct Case {
    const char* label;
    bool answerDial;
    uint64_t stopAfterMs;
  };
  // In the 60-second wait for CONNECT, in the wait for the block's answer,
  // and in the pause after a port that could not be opened.
  const Case cases[] = {{"dialling", false, 3000}, {"waiting for the answer", true, 3000}};
  for (const Case& c : cases) {
    uint64_t stopAt = clock_.Millis() + c.stopAfterMs;
    modem_.stopRequested = [&] { return clock_.Millis() >= stopAt; };
    // When the dial is answered, nothing is queued for the block, so the stop falls into the wait
    // for its answer. The case before has closed its call, so this one dials again.
    if (c.answerDial) CompanyAnswersCall();
    uint64_t start = clock_.Millis();
    EXPECT_EQ(PageSend(tap_, service_, page_), kMsgStoppedWhilePaging) << c.label;
    // Ended within a second of the request, and hung up (DTR lowered).
    EXPECT_LT(clock_.Millis() - start, c.stopAfterMs + 1000u + 2000u) << c.label;
    std::vector<std::string> lines;
    for (const std::string& r : line_.requests()) {
      if (r.starts_with("lines")) lines.push_back(r);
    }
    ASSERT_FALSE(lines.empty()) << c.label;
    EXPECT_EQ(lines.back(), "lines on=0 off=254") << c.label;
    EXPECT_FALSE(line_.open()) << c.label;
    EXPECT_FALSE(Connected()) << c.label;
  }
  ports_.FailOpen("COM1", EBUSY);
  // 1500 ms lies in the second pause, which runs from about 1 s to 3 s. PauseUnlessStopped waits
  // at most a second between two looks at the request, hence the bound below.
  uint64_t stopAt = clock_.Millis() + 1500;
  modem_.stopRequested = [&] { return clock_.Millis() >= stopAt; };
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgStoppedWhilePaging);
  EXPECT_LT(clock_.Millis(), stopAt + 1000);
}

TEST_F(TapSendTest, CallLimitCountsBlocksAndPins) {
  service_.settings.maxBlocksPerCall = 3;
  service_.settings.maxPinsPerCall = 2;
  ASSERT_EQ(PagePrepare(tap_, service_), 0);
  PageMessage a;
  a.pin = "A";
  PageMessage b;
  b.pin = "B";
  // Each call that gives 0 also counts the page as a block and towards its PIN. A, A and B fill
  // the three blocks. After the counts are cleared, A is refused at its third block although only
  // two of three are used, so there the PIN limit alone decides.
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, a), 0);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, a), 0);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, b), 0);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, b), 1);  // the fourth block
  PageBuffersClearCall(tap_.buffers);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, a), 0);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, a), 0);
  EXPECT_EQ(PageCallLimitReached(tap_.buffers, service_, a), 1);  // the third to A
}

TEST_F(TapSendTest, ReleaseLogsOutAConnectedCall) {
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // PageRelease logs out when a call is still connected, so the company's answer to the logout
  // must be queued before it.
  CompanyAnswersLogout();
  PageRelease(tap_, service_);
  EXPECT_EQ(Logouts(), 1u);
  EXPECT_FALSE(line_.open());
  EXPECT_FALSE(tap_.buffers.held);
  PageRelease(tap_, service_);  // nothing held: nothing happens
  EXPECT_EQ(Logouts(), 1u);
}

}  // namespace
}  // namespace gateway
