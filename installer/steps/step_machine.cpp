/*
 * Moves a cursor over the step table: the result of a row's call decides whether the cursor goes
 * on, goes back, jumps or ends the run. The cursor, the remembered row, the repeat count and the
 * success flag are locals, so nothing carries over from one run to the next.
 */
#include "installer/steps/step_machine.h"

#include <cstdio>

#include "installer/toolkit/messages.h"

namespace installer {
namespace {

void PrintFinal(bool success) {
  std::printf("%s\n", GetMessage(success ? kMsgInstalled : kMsgNotInstalled));
}

}  // namespace

bool RunSteps(std::span<const InstallStep> table) {
  const long rows = static_cast<long>(table.size());
  long cursor = 0;
  // Row 0 until a step asks to remember, so an early recall goes to the first row.
  long remembered = 0;
  int repeats = 0;
  bool success = true;

  while (cursor < rows) {
    const InstallStep& row = table[static_cast<size_t>(cursor)];
    const char* title = GetMessage(row.title);
    if (*title != '\0') std::printf("\n%s", title);
    int32_t result = row.call();

    switch (result) {
      case kStepNext:
        ++cursor;
        break;
      case kStepRepeat:
        // The count covers the whole run, not one row. The cursor stays, so the same row prints
        // its title and runs again.
        if (repeats < kRepeatsAllowed) {
          ++repeats;
          break;
        }
        if (row.required != 0) success = false;
        PrintFinal(success);
        std::fflush(stdout);
        return success;
      case kStepPrevious:
        cursor = cursor > 0 ? cursor - 1 : 0;
        break;
      case kStepSkipNext:
        // May pass the end: in a table of 5 rows, 4 becomes 6 and the loop ends as a normal
        // finish.
        cursor += 2;
        break;
      case kStepRemember:
        remembered = cursor;
        ++cursor;
        break;
      case kStepRecall:
        cursor = remembered;
        break;
      case kStepRestart:
        // The repeat count is left alone, so restarting gives no new repeats.
        remembered = 0;
        cursor = 0;
        success = true;
        break;
      case kStepQuit:
        std::fputs(GetMessage(kMsgQuitting), stdout);
        std::printf("%s\n", GetMessage(kMsgNotInstalled));
        std::fflush(stdout);
        return false;
      case kStepFinish:
        PrintFinal(success);
        std::fflush(stdout);
        return success;
      default:
        // A result outside the message numbers has no text.
        std::printf(GetMessage(kMsgErrorLine),
                    result > 0 && result <= 0xFFFF ? GetMessage(static_cast<uint16_t>(result))
                                                   : "");
        std::printf("%s\n", GetMessage(kMsgNotInstalled));
        std::fflush(stdout);
        return false;
    }
  }
  PrintFinal(success);
  std::fflush(stdout);
  return success;
}

}  // namespace installer
