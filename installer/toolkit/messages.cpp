/*
 * Holds the installer's texts and finds one by its number in constant time. The texts are listed
 * as pairs of number and text, and a full array indexed by number is built from that list during
 * compilation, so nothing has to be set up before the first lookup. Copying goes through the same
 * lookup, so both treat unknown numbers alike, as the empty text.
 */
#include "installer/toolkit/messages.h"

#include <array>
#include <cstring>

namespace installer {
namespace {

// One numbered text. The pointer refers to a string literal, which is why a looked-up text stays
// valid for the whole run.
struct Entry {
  uint16_t number;
  const char* text;
};

// The order of entries does not matter, because each is placed by its number. Where a text holds
// %s or %d, the kind and order of these must match the arguments given by the code that prints it;
// changing them here alone breaks that call.
constexpr Entry kTexts[] = {
    {kMsgNone, ""},
    {kMsgUnknownErrorType, "\nERROR: GWErrorFormatText()  Unknown GW_ERR_TYPE_???\n"},
    {kMsgDataDirectory, "Path to Kivra DATA directory (for *.kvd, *.kvt, *.mdm, etc.)\n\t: %s\n"},
    {kMsgExecDirectory, "Path to Kivra EXECUTABLES directory (for *.exe, *.dll, etc.)\n\t: %s\n"},
    {kMsgIniFile, "Path to KIVRA.INI file                                      \n\t: %s\n"},
    {kMsgThisConfiguration, "This %s a Kivra V%d Configuration\n"},
    {kMsgThisServer, "This %s a Kivra Server\n\n"},
    {kMsgIsNot, "IS NOT"},
    {kMsgNewPath, "\tNEW Path: "},
    {kMsgCorrectInformation, "Do you wish to correct this information?\n\tEnter (Y)es or (N)o: "},
    {kMsgEnterSource, "Enter drive or volume containing Installation files (e.g., A:\\)\n\t: "},
    {kMsgObtainedInformation,
     "Install has obtained the following information by searching the current PATH environment "
     "variable and by examining the current KIVRA.INI file"},
    {kMsgReadReleaseNotes, "Do you want to read the Release Notes prior to installation? "},
    {kMsgNotInstalled, "\nThe Gateway was not installed correctly\n"},
    {kMsgFinished, "Finished"},
    {kMsgDisplaying, "Displaying contents of: "},
    {kMsgEnterYesNo, "\tEnter (Y)es or (N)o: "},
    {kMsgAnswerCharacters, "YNQ"},
    {kMsgRepeatStep, "<Repeating Last Installation Step>"},
    {kMsgRestart, "<<Beginning Installation Again>>"},
    {kMsgRememberStep, "<Remembering this Step>"},
    {kMsgRecallStep, "<Repeating from Remembered Step>"},
    {kMsgSkipNext, "<Skipping next step>"},
    {kMsgPreviousStep, "<Repeating previous step>"},
    {kMsgStartingCopy, "Starting file copy to destination directories"},
    {kMsgCopying, "Copying: "},
    {kMsgCopyTo, "%s\nTo     : %s\n"},
    {kMsgFinishedCopying, "Finished copying files to destination directories\n"},
    {kMsgIniUpdate,
     "\nThe kivra.ini file will be updated to include the\ngateway (%s) as a server task.\n\n"},
    {kMsgUsingPath, "\n\tUsing path: %s\n"},
    {kMsgQuitting, "\nQuitting Installation Program\n"},
    {kMsgDirectoryNotFound, "Directory \"%s\" NOT FOUND\n"},
    {kMsgErrorLine, "\n***ERROR***: %s\n\n"},
    {kMsgNoErrorText, "Unable to load error message"},
    {kMsgConfigurationError, "Error obtaining Kivra Configuration"},
    {kMsgPathFromUserError, "Error getting path from user"},
    {kMsgNoIniVariable, "Unable to obtain Kivra.ini variable:"},
    {kMsgInstallFileError, "Unable to install file in destination directory"},
    {kMsgAddTaskError, "Unable to add task to Kivra.ini Servertasks variable"},
    {kMsgOpenFileError, "Unable to open the file"},
    {kMsgCloseFileError, "Unable to close the file"},
    {kMsgInternalError, "Internal Error"},
    {kMsgNotExist, "Specified file or directory does not exist"},
    {kMsgNoInstallationFiles, "Specified directory does not contain required installation files"},
    {kMsgUpdatingDesign, "Updating Forms and Views in: "},
    {kMsgInstalled, "\nThe Tarsk Kivra Pager Gateway was installed correctly\n"},
    {kMsgTitle, "Installation for Tarsk Kivra Pager Gateway Version 1.11"},
    {kMsgSearching, "Searching for Kivra/Pager Gateway files"},
    {kMsgReadMeCopied,
     "The Tarsk Kivra Pager Gateway Install has copied a README.1st file to your Kivra.Ini "
     "directory.  Please read the contents of this file for release news and instructions on "
     "configuring the Pager Gateway."},
    {kMsgDesignNotUpdated, "IMPORTANT:  The program was unable to update the Kivra Database Design.\n"},
};

// The table by number; every number no entry names holds the empty text.
constexpr std::array<const char*, kMessageCount> MakeTable() {
  // Value-initialised, so every slot starts as a null pointer.
  std::array<const char*, kMessageCount> table{};
  // Replaces the nulls first, so that a gap such as 237 gives a valid empty string and callers
  // need no null check.
  for (const char*& text : table) text = "";
  // If two entries had the same number, the later one would silently win.
  for (const Entry& entry : kTexts) table[entry.number] = entry.text;
  return table;
}

// Being constexpr, this makes the compiler reject an entry whose number is 316 or more, since a
// write outside the array is not a constant expression. A new message above 315 therefore needs a
// larger kMessageCount.
constexpr std::array<const char*, kMessageCount> kTable = MakeTable();

}  // namespace

// The bound is checked before indexing: 315 is the last slot, while 316 and 65535 give the empty
// text. The result is never null.
const char* GetMessage(uint16_t number) { return number < kMessageCount ? kTable[number] : ""; }

// A text longer than max is cut without notice. A result equal to max may mean a cut or an exact
// fit; with max 5, "Internal Error" becomes "Inter" and gives 5.
uint16_t CopyMessage(uint16_t number, uint16_t max, char* out) {
  if (out == nullptr) return 0;
  const char* text = GetMessage(number);
  // Stops looking after max characters, so n never exceeds max and the NUL lands at out[max] at
  // the latest. With max 0 only the NUL is written.
  size_t n = ::strnlen(text, max);
  std::memcpy(out, text, n);
  out[n] = '\0';
  // Cannot lose bits, since n is at most max, itself a 16-bit value.
  return static_cast<uint16_t>(n);
}

}  // namespace installer
