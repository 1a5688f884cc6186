// The installer's message table: texts numbered 0 to 315. Every text that
// install prints, every step result and every step error is one of these
// numbers, so the numbers are fixed. Numbers without a named constant hold
// a text the installer never shows (the empty text). Several texts are
// format strings; the code that prints them fills them in.
#pragma once

#include <cstdint>

namespace installer {

inline constexpr uint16_t kMessageCount = 316;

inline constexpr uint16_t kMsgNone = 0;
inline constexpr uint16_t kMsgUnknownErrorType = 67;
inline constexpr uint16_t kMsgDataDirectory = 232;
inline constexpr uint16_t kMsgExecDirectory = 233;
inline constexpr uint16_t kMsgIniFile = 234;
inline constexpr uint16_t kMsgThisConfiguration = 235;
inline constexpr uint16_t kMsgThisServer = 236;
inline constexpr uint16_t kMsgIsNot = 238;
inline constexpr uint16_t kMsgNewPath = 239;
inline constexpr uint16_t kMsgCorrectInformation = 240;
inline constexpr uint16_t kMsgEnterSource = 245;
inline constexpr uint16_t kMsgObtainedInformation = 246;
inline constexpr uint16_t kMsgReadReleaseNotes = 252;
inline constexpr uint16_t kMsgNotInstalled = 254;
inline constexpr uint16_t kMsgFinished = 255;
inline constexpr uint16_t kMsgDisplaying = 256;
inline constexpr uint16_t kMsgEnterYesNo = 257;
inline constexpr uint16_t kMsgAnswerCharacters = 261;
inline constexpr uint16_t kMsgRepeatStep = 262;
inline constexpr uint16_t kMsgRestart = 263;
inline constexpr uint16_t kMsgRememberStep = 264;
inline constexpr uint16_t kMsgRecallStep = 265;
inline constexpr uint16_t kMsgSkipNext = 266;
inline constexpr uint16_t kMsgPreviousStep = 267;
inline constexpr uint16_t kMsgStartingCopy = 268;
inline constexpr uint16_t kMsgCopying = 269;
inline constexpr uint16_t kMsgCopyTo = 271;
inline constexpr uint16_t kMsgFinishedCopying = 274;
inline constexpr uint16_t kMsgIniUpdate = 275;
inline constexpr uint16_t kMsgUsingPath = 277;
inline constexpr uint16_t kMsgQuitting = 278;
inline constexpr uint16_t kMsgDirectoryNotFound = 279;
inline constexpr uint16_t kMsgErrorLine = 281;
inline constexpr uint16_t kMsgNoErrorText = 282;
inline constexpr uint16_t kMsgConfigurationError = 283;
inline constexpr uint16_t kMsgPathFromUserError = 284;
inline constexpr uint16_t kMsgNoIniVariable = 285;
inline constexpr uint16_t kMsgInstallFileError = 289;
inline constexpr uint16_t kMsgAddTaskError = 291;
inline constexpr uint16_t kMsgOpenFileError = 292;
inline constexpr uint16_t kMsgCloseFileError = 293;
inline constexpr uint16_t kMsgInternalError = 299;
inline constexpr uint16_t kMsgNotExist = 301;
inline constexpr uint16_t kMsgNoInstallationFiles = 306;
inline constexpr uint16_t kMsgUpdatingDesign = 309;
inline constexpr uint16_t kMsgInstalled = 311;
inline constexpr uint16_t kMsgTitle = 312;
inline constexpr uint16_t kMsgSearching = 313;
inline constexpr uint16_t kMsgReadMeCopied = 314;
inline constexpr uint16_t kMsgDesignNotUpdated = 315;

// The text of a message, read-only and alive for the whole run; the empty
// text for a number of kMessageCount or more.
const char* GetMessage(uint16_t number);

// Copies at most max characters of the message's text into out and ends it
// with a NUL, so out must hold max + 1 bytes. Gives the characters copied
// (0 when out is null).
uint16_t CopyMessage(uint16_t number, uint16_t max, char* out);

}  // namespace installer
