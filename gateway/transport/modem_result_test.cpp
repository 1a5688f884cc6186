/*
 * Feeds whole streams to the reader one character at a time and compares the results, in order,
 * and the last result's text with a table.
 */
#include "gateway/transport/modem_result.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gateway {
namespace {

using R = ModemResult;

TEST(ModemResultReaderTest, ResultsAreWholeLines) {
  struct Case {
    const char* label;
    std::string stream;
    std::vector<ModemResult> results;
    // Stays empty where the stream holds no result.
    std::string lastLine;
  };
  // The negative cases hold the right letters in the wrong place: scattered, inside a longer line,
  // or without a line end. In the overlong one, 80 characters fill the line and the "O" goes past
  // the limit, so "OK" is dropped too.
  const Case cases[] = {
      {"echoed command, then OK", "ATZ\r\r\nOK\r\n", {R::kOk}, "OK"},
      {"connect with its rate",
       "ATDT5551234\r\r\nCONNECT 9600/ARQ\r\n",
       {R::kConnect},
       "CONNECT 9600/ARQ"},
      {"connect alone", "\r\nCONNECT\r", {R::kConnect}, "CONNECT"},
      {"busy", "\r\nBUSY\r\n", {R::kBusy}, "BUSY"},
      {"no dial tone, both spellings",
       "NO DIALTONE\rNO DIAL TONE\r",
       {R::kNoDialtone, R::kNoDialtone},
       "NO DIAL TONE"},
      {"no answer", "NO ANSWER\r", {R::kNoAnswer}, "NO ANSWER"},
      {"no carrier", "NO CARRIER\r", {R::kNoCarrier}, "NO CARRIER"},
      {"error", "ERROR\r", {R::kError}, "ERROR"},
      {"OK scattered in NO CARRIER and a K", "NO CARRIER K\r", {}, ""},
      {"CONNECT scattered", "C1O2N3N4E5C6T\r", {}, ""},
      {"CONNECT run into a word", "CONNECTED\r", {}, ""},
      {"OK inside a line", "xOK\r", {}, ""},
      {"BUSY inside a line", "LINE BUSY?\r", {}, ""},
      {"OK without its line end", "\r\nOK", {}, ""},
      {"an overlong line", std::string(ModemResultReader::kLineLimit, 'x') + "OK\r", {}, ""},
  };
  for (const Case& c : cases) {
    // A new reader for each case, since line state carries over between calls.
    ModemResultReader reader;
    std::vector<ModemResult> results;
    for (char ch : c.stream) {
      ModemResult r = reader.Take(ch);
      if (r != R::kNone) results.push_back(r);
    }
    EXPECT_EQ(results, c.results) << c.label;
    EXPECT_EQ(reader.resultLine(), c.lastLine) << c.label;
  }
}

}  // namespace
}  // namespace gateway
