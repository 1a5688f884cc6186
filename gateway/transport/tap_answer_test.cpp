/*
 * Feeds the reader one character at a time and compares the answers other than kNone with an
 * expected list. A table runs each stream through a fresh reader, and a second test checks that
 * Reset drops a line already begun.
 */
#include "gateway/transport/tap_answer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gateway {
namespace {

// The answers a stream of characters gives, one character at a time.
std::vector<TapAnswer> Answers(const std::string& stream) {
  TapAnswerReader reader;
  std::vector<TapAnswer> answers;
  for (char c : stream) {
    TapAnswer a = reader.Take(c);
    if (a != TapAnswer::kNone) answers.push_back(a);
  }
  return answers;
}

using A = TapAnswer;

TEST(TapAnswerReaderTest, AnswersAreWholeLines) {
  struct Case {
    const char* label;
    std::string stream;
    std::vector<TapAnswer> answers;
  };
  // In "\x15\r\n" the CR gives the NAK and the LF ends an empty line, so the pair does not report
  // twice. With 165 z's the line is overlong and swallows the NAK; exactly 160 still fit, so their
  // CR ends an ordinary text line and the NAK after it counts.
  const Case cases[] = {
      {"login of a TAP 1.8 terminal", "110 1.8\r\x06\r\x1b[p\r", {A::kAck, A::kGoAhead}},
      {"accepted block", "211 Page(s) Sent\r\x06\r", {A::kAck}},
      {"checksum error", "514 Checksum error\r\x15\r", {A::kNak}},
      {"refused PIN", "511 Invalid pager ID\r\x1e\r", {A::kRs}},
      {"goodbye", "115 Goodbye\r\x1b\x04\r", {A::kDisconnect}},
      {"accepted, then hung up", "211 Page(s) Sent\r\x06\r\x1b\x04\r", {A::kAck, A::kDisconnect}},
      {"bare answers, LF line ends", "\x06\n\x15\r\n\x1e\n", {A::kAck, A::kNak, A::kRs}},
      {"the modem lost the call", "\r\nNO CARRIER\r\n", {A::kNoCarrier}},
      {"an older terminal's goodbye", "Thank you.", {A::kThankYou}},
      {"an ACK inside text", "x\x06\r", {}},
      {"an ACK without its CR", "\x06", {}},
      {"an ACK followed by text", "\x06x\r", {}},
      {"ESC EOT inside text", "211\x1b\x04\r", {}},
      {"a go-ahead inside text", "a\x1b[p\r", {}},
      {"NO CARRIER inside text", "xNO CARRIER\r", {}},
      {"NO CARRIER scattered", "NO C1ARRIER\r", {}},
      {"a NAK after a long line", std::string(TapAnswerReader::kLineLimit + 5, 'z') + "\x15\r", {}},
      {"a NAK after a line at the limit",
       std::string(TapAnswerReader::kLineLimit, 'z') + "\r\x15\r",
       {A::kNak}},
  };
  for (const Case& c : cases) EXPECT_EQ(Answers(c.stream), c.answers) << c.label;
}

TEST(TapAnswerReaderTest, ResetStartsAFreshLine) {
  TapAnswerReader reader;
  for (char c : std::string("noise")) EXPECT_EQ(reader.Take(c), A::kNone);
  reader.Reset();
  // The ACK stands alone only because Reset dropped "noise"; otherwise the CR would end
  // "noise\x06" and give kNone.
  EXPECT_EQ(reader.Take('\x06'), A::kNone);
  EXPECT_EQ(reader.Take('\r'), A::kAck);
}

}  // namespace
}  // namespace gateway
