/*
 * Describes the installation as a table of rows, each with a title, an action and a flag, and runs
 * it. The small row builders wrap the step functions in lambdas with their arguments bound, and
 * MakeTable puts the rows in order. InstallMain prepares the answer characters and the host, hands
 * the table to RunSteps and turns its result into the exit status. Rows share data through state
 * outside the table, such as the HostInstallInfo, so their order is part of the program.
 */
#include "installer/steps/install_table.h"

#include <string_view>
#include <vector>

#include "host/host.h"
#include "installer/files/gw_install.h"
#include "installer/files/install_state.h"
#include "installer/steps/basic_steps.h"
#include "installer/steps/design_update.h"
#include "installer/steps/host_config.h"
#include "installer/steps/server_task.h"
#include "installer/toolkit/host_text.h"
#include "installer/toolkit/messages.h"
#include "installer/toolkit/terminal_guard.h"

namespace installer {
namespace {

// Texts and numbers the rows point to.
constexpr uint16_t kTitleMessage = kMsgTitle;
constexpr uint16_t kReleaseNotesQuestion = kMsgReadReleaseNotes;
constexpr uint16_t kObtainedInformation = kMsgObtainedInformation;
constexpr uint16_t kReadMeCopied = kMsgReadMeCopied;
constexpr uint16_t kSkipNext = kStepSkipNext;
constexpr uint16_t kPrevious = kStepPrevious;
constexpr std::string_view kProgram = "$Vorpex.EXE";
constexpr std::string_view kReadMe = "ReadMe.1ST";
constexpr std::string_view kTaskName = "VORPEX";

// `entry` is a number, a comma and the file's installed name. `compressed` is set only where the
// kit holds the file under another name, as PageDoc.KVZ for PageDoc.KVD; otherwise it is null.
struct FileEntry {
  std::string_view entry;
  const char* compressed;
};
constexpr FileEntry kFiles[] = {
    {"1,$Vorpex.EXE", nullptr},  {"2,PageForm.KVT", nullptr}, {"2,PageMail.KVT", nullptr},
    {"2,PageLog.KVT", nullptr},  {"2,PageHelp.KVD", nullptr}, {"6,PageDoc.KVD", "PageDoc.KVZ"},
    {"2,Generic.TAP", nullptr},  {"2,Att.TAP", nullptr},      {"2,Microcom.TAP", nullptr},
    {"2,Telebit.TAP", nullptr},  {"3,ReadMe.1ST", nullptr},
};

// The steps take 16-bit lengths. The cast loses nothing for the short constants used here:
// "1,$Vorpex.EXE" gives 13.
uint16_t Length(std::string_view text) { return static_cast<uint16_t>(text.size()); }

// Row 1 fills the run's installation source directory; the copy it gives
// back as well is not needed.
int32_t FindSource() {
  char found[kPathBufferSize];
  return StepFindSource(Length(kProgram), kProgram.data(), sizeof found, found);
}

// The row keeps the pointer, not the number, so `message` must live as long as the table; the
// callers pass constants of this file.
InstallStep ShowMessageRow(uint16_t title, const uint16_t* message, uint16_t required) {
  return {title, [message] { return StepShowMessage(1, message); }, required};
}

InstallStep TitleOnlyRow(uint16_t title) {
  return {title, [] { return StepShowMessage(0, nullptr); }, 1};
}

InstallStep FileRow(const FileEntry& file) {
  // Captures a reference to the entry, which must therefore be an element of kFiles and not a
  // temporary.
  auto install = [&file] {
    return GWInstallFile(Length(file.entry), file.entry.data(), 0, file.compressed);
  };
  return {kMsgCopying, install, 1};
}

int32_t UpdateDesign() {
  return StepUpdateDesign(sizeof(DesignUpdateBlock), &GatewayDesignBlock(), 0, nullptr);
}

int32_t HostConfig() {
  return StepHostConfig(0, nullptr, sizeof(HostInstallInfo), &TheHostInstallInfo());
}

// The two question rows depend on their neighbours: No to the read-me skips the row that shows it,
// and Yes to the correction goes back to HostConfig. A row put between them would change where the
// jumps land. The copy rows are written out one by one, so a new entry in kFiles also needs its
// own FileRow.
std::vector<InstallStep> MakeTable() {
  return {
      ShowMessageRow(kMsgNone, &kTitleMessage, 0),
      {kMsgSearching, FindSource, 1},
      ShowMessageRow(kMsgNone, &kReleaseNotesQuestion, 1),
      {kMsgEnterYesNo, [] { return StepAskJumpOnNo(0, &kSkipNext); }, 1},
      {kMsgDisplaying, [] { return StepShowFile(Length(kReadMe), kReadMe.data()); }, 1},
      ShowMessageRow(kMsgNone, &kObtainedInformation, 1),
      {kMsgNone, HostConfig, 1},
      {kMsgCorrectInformation, [] { return StepAskJumpOnYes(0, &kPrevious); }, 1},
      TitleOnlyRow(kMsgStartingCopy),
      FileRow(kFiles[0]),
      FileRow(kFiles[1]),
      FileRow(kFiles[2]),
      FileRow(kFiles[3]),
      FileRow(kFiles[4]),
      FileRow(kFiles[5]),
      FileRow(kFiles[6]),
      FileRow(kFiles[7]),
      FileRow(kFiles[8]),
      FileRow(kFiles[9]),
      FileRow(kFiles[10]),
      TitleOnlyRow(kMsgFinishedCopying),
      {kMsgUpdatingDesign, UpdateDesign, 1},
      {kMsgNone, [] { return StepAddServerTask(Length(kTaskName), kTaskName.data()); }, 1},
      ShowMessageRow(kMsgNone, &kReadMeCopied, 1),
      {kMsgNone, StepFinish, 0},
  };
}

// The host's texts for statuses, for the toolkit's error texts.
bool LoadHostStatusText(uint16_t code, char* buf, size_t size) {
  // The host takes a 16-bit size. A plain cast would turn 65536 into 0, so larger buffers are
  // reported as 65535.
  uint16_t capped = size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size);
  return HostLoadString(kHostModule, code & kHostErrorMask, buf, capped) != 0;
}

}  // namespace

std::span<const InstallStep> InstallTable() {
  // Built on the first call and not changed afterwards, so the span stays valid for the rest of
  // the program.
  static const std::vector<InstallStep> table = MakeTable();
  return table;
}

int InstallMain() {
  // A Ctrl-C at a pause must not leave the terminal without echo.
  TerminalGuard terminal;
  if (!LoadAnswerCharacters(GetMessage(kMsgAnswerCharacters))) return kExitStartFailed;
  // Both early returns come before the host has started, so they leave without HostTerm.
  if (HostInit(0) != kHostOk) return kExitStartFailed;
  (void)HostSecurityStart();
  // The loader asks the host for its texts, so it is set after HostInit and taken away again
  // before HostTerm.
  SetHostTextLoader(LoadHostStatusText);
  const bool installed = RunSteps(InstallTable());
  SetHostTextLoader(nullptr);
  HostTerm();
  return installed ? kExitInstalled : kExitNotInstalled;
}

}  // namespace installer
