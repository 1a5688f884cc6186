/*
 * Compares a sample of the message table character by character, then checks the edges: numbers
 * without a text, and copies that are cut, short, empty or refused. The texts are repeated here as
 * literals, so a deliberate change of a sampled one must be made in both places.
 */
#include "installer/toolkit/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace installer {
namespace {

TEST(MessagesTest, TextsAreExact) {
  struct Case {
    uint16_t number;
    const char* text;
  } cases[] = {
      {kMsgNone, ""},
      {kMsgIniFile, "Path to KIVRA.INI file                                      \n\t: %s\n"},
      {kMsgEnterSource, "Enter drive or volume containing Installation files (e.g., A:\\)\n\t: "},
      {kMsgAnswerCharacters, "YNQ"},
      {kMsgRepeatStep, "<Repeating Last Installation Step>"},
      {kMsgPreviousStep, "<Repeating previous step>"},
      {kMsgCopyTo, "%s\nTo     : %s\n"},
      {kMsgDirectoryNotFound, "Directory \"%s\" NOT FOUND\n"},
      {kMsgInternalError, "Internal Error"},
      {kMsgDesignNotUpdated, "IMPORTANT:  The program was unable to update the Kivra Database Design.\n"},
  };
  // The number is printed on failure, since all cases share this line.
  for (const Case& c : cases) EXPECT_STREQ(GetMessage(c.number), c.text) << c.number;
  // The heading of message 234 is as wide as those of 232 and 233.
  std::string ini = GetMessage(kMsgIniFile);
  // The position of the line break equals the width of the heading before it.
  EXPECT_EQ(ini.find('\n'), 60u);
  EXPECT_EQ(std::string(GetMessage(kMsgDataDirectory)).find('\n'), 60u);
}

TEST(MessagesTest, NumbersOutsideTheTableOrUnusedAreEmpty) {
  // The first four are gaps within the table; 316 is the first number past its end.
  for (uint16_t number : {1, 66, 237, 300, 316, 65535}) EXPECT_STREQ(GetMessage(number), "") << number;
}

TEST(MessagesTest, CopyMessageIsBoundedAndTerminated) {
  char out[8];
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(CopyMessage(kMsgInternalError, 5, out), 5);
  EXPECT_STREQ(out, "Inter");
  // Five characters and the NUL fill out[0] to out[5].
  EXPECT_EQ(out[6], 'X');  // nothing written past max + 1
  EXPECT_EQ(CopyMessage(kMsgAnswerCharacters, 7, out), 3);
  EXPECT_STREQ(out, "YNQ");
  // The buffer still holds "YNQ", so this also shows that an empty text overwrites what was there.
  EXPECT_EQ(CopyMessage(400, 7, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CopyMessage(kMsgTitle, 7, nullptr), 0);
}

}  // namespace
}  // namespace installer
