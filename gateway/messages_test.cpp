/*
 * Checks the order and number range that the message lookup relies on, and pins the exact wording
 * of selected texts.
 */
#include "gateway/messages.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

// Guards the binary search: a row added in the wrong place fails here.
TEST(MessagesTest, TableIsSortedWithinTheModuleRange) {
  // Starting from 0 lets the first row pass, and the strict comparison rejects duplicates as well
  // as falling numbers.
  uint16_t previous = 0;
  for (const MessageText& m : GatewayMessages()) {
    EXPECT_GT(m.number, previous);
    EXPECT_GE(m.number, 13056);
    EXPECT_LE(m.number, 13199);
    EXPECT_FALSE(m.text.empty()) << m.number;
    previous = m.number;
  }
}

// Compares whole strings, so leading and double spaces count; a rewording in the table must be
// repeated here.
TEST(MessagesTest, TextsAreExact) {
  EXPECT_EQ(GatewayMessageText(kMsgVersion), "1.12");
  EXPECT_EQ(GatewayMessageText(kMsgTitle), "          Tarsk Kivra Pager Gateway");
  EXPECT_EQ(GatewayMessageText(kMsgStarted), "VORPEX: Pager Gateway Version %s started");
  EXPECT_EQ(GatewayMessageText(kMsgNotTheResponse),
            "Not the response we're looking for.  Disconnecting.");
  EXPECT_EQ(GatewayMessageText(kMsgNoDirectory),
            "VORPEX: DIRECTORY not set in Kivra.Ini.  Use SET CONFIG DIRECTORY=Kivra Data "
            "Directory and then LOAD VORPEX.");
  EXPECT_EQ(GatewayMessageText(kMsgStoppedWhilePaging),
            "VORPEX: Stopping; the page by user %s is left for the next start");
  EXPECT_EQ(GatewayMessageText(kMsgBlockTooSmall),
            "Maximum Message Block Size too small for the PIN and access code");
  // 13199 lies within the module range but above the last row, 13196, so this covers the search
  // running off the end.
  EXPECT_EQ(GatewayMessageText(13199), "");
  EXPECT_EQ(GatewayMessageText(kMsgRejectedByCarrier), "Message rejected by paging company: %s");
  EXPECT_EQ(GatewayMessageText(kMsgWctpNotDelivered), "VORPEX: WCTP page not delivered: %s");
  EXPECT_EQ(GatewayMessageText(kMsgWctpUrlRefused), "VORPEX: WCTP URL refused for %s");
  EXPECT_EQ(GatewayMessageText(kMsgCaFileError), "VORPEX: Error reading CA file: %s");
  EXPECT_EQ(GatewayMessageText(kMsgItemSenderId), "WCTP Sender ID");
}

}  // namespace
}  // namespace gateway
