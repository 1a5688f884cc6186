#include "installer/steps/install_table.h"

#include <array>
#include <cstring>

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

// The argument words as each step operation reads them.
int32_t ShowMessage(const StepArgs& a) {
  return StepShowMessage(ArgWord(a[0]), ArgPointer<const uint16_t>(a[1]));
}
int32_t AskJumpOnNo(const StepArgs& a) {
  return StepAskJumpOnNo(ArgWord(a[0]), ArgPointer<const uint16_t>(a[1]));
}
int32_t AskJumpOnYes(const StepArgs& a) {
  return StepAskJumpOnYes(ArgWord(a[0]), ArgPointer<const uint16_t>(a[1]));
}
int32_t ShowFile(const StepArgs& a) {
  return StepShowFile(ArgWord(a[0]), ArgPointer<const char>(a[1]));
}
int32_t FindSource(const StepArgs& a) {
  return StepFindSource(ArgWord(a[0]), ArgPointer<const char>(a[1]), ArgWord(a[2]),
                        ArgPointer<char>(a[3]));
}
int32_t HostConfig(const StepArgs& a) {
  return StepHostConfig(ArgWord(a[0]), ArgPointer<const char>(a[1]), ArgWord(a[2]),
                        ArgPointer<HostInstallInfo>(a[3]));
}
int32_t InstallFile(const StepArgs& a) {
  return GWInstallFile(ArgWord(a[0]), ArgPointer<const char>(a[1]), ArgWord(a[2]),
                       ArgPointer<const char>(a[3]));
}
int32_t UpdateDesign(const StepArgs& a) {
  return StepUpdateDesign(ArgWord(a[0]), ArgPointer<const DesignUpdateBlock>(a[1]),
                          ArgWord(a[2]), ArgPointer<const uint16_t>(a[3]));
}
int32_t AddServerTask(const StepArgs& a) {
  return StepAddServerTask(ArgWord(a[0]), ArgPointer<const char>(a[1]));
}
int32_t Finish(const StepArgs&) { return StepFinish(); }

// Texts and numbers the rows point to.
constexpr uint16_t kTitleMessage = kMsgTitle;
constexpr uint16_t kReleaseNotesQuestion = kMsgReadReleaseNotes;
constexpr uint16_t kObtainedInformation = kMsgObtainedInformation;
constexpr uint16_t kReadMeCopied = kMsgReadMeCopied;
constexpr uint16_t kSkipNext = kStepSkipNext;
constexpr uint16_t kPrevious = kStepPrevious;
constexpr const char kProgram[] = "$Vorpex.EXE";
constexpr const char kReadMe[] = "ReadMe.1ST";
constexpr const char kTaskName[] = "VORPEX";
char g_source_found[kPathBufferSize];

struct FileEntry {
  const char* entry;
  const char* compressed;
};
constexpr FileEntry kFiles[] = {
    {"1,$Vorpex.EXE", nullptr},  {"2,PageForm.KVT", nullptr}, {"2,PageMail.KVT", nullptr},
    {"2,PageLog.KVT", nullptr},  {"2,PageHelp.KVD", nullptr}, {"6,PageDoc.KVD", "PageDoc.KVZ"},
    {"2,Generic.TAP", nullptr},  {"2,Att.TAP", nullptr},      {"2,Microcom.TAP", nullptr},
    {"2,Telebit.TAP", nullptr},  {"3,ReadMe.1ST", nullptr},
};

InstallStep FileRow(const FileEntry& f) {
  return {kMsgCopying, InstallFile, 1,
          {Word(static_cast<uint32_t>(std::strlen(f.entry))), Address(f.entry), 0,
           Address(f.compressed), 0, 0}};
}

std::array<InstallStep, 25> MakeTable() {
  return {{
      {kMsgNone, ShowMessage, 0, {1, Address(&kTitleMessage), 0, 0, 0, 0}},
      {kMsgSearching, FindSource, 1,
       {Word(sizeof kProgram - 1), Address(kProgram), Word(kPathBufferSize),
        Address(g_source_found), 0, 0}},
      {kMsgNone, ShowMessage, 1, {1, Address(&kReleaseNotesQuestion), 0, 0, 0, 0}},
      {kMsgEnterYesNo, AskJumpOnNo, 1, {0, Address(&kSkipNext), 0, 0, 0, 0}},
      {kMsgDisplaying, ShowFile, 1, {Word(sizeof kReadMe - 1), Address(kReadMe), 0, 0, 0, 0}},
      {kMsgNone, ShowMessage, 1, {1, Address(&kObtainedInformation), 0, 0, 0, 0}},
      {kMsgNone, HostConfig, 1,
       {0, 0, Word(sizeof(HostInstallInfo)), Address(&TheHostInstallInfo()), 0, 0}},
      {kMsgCorrectInformation, AskJumpOnYes, 1, {0, Address(&kPrevious), 0, 0, 0, 0}},
      {kMsgStartingCopy, ShowMessage, 1, {0, 0, 0, 0, 0, 0}},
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
      {kMsgFinishedCopying, ShowMessage, 1, {0, 0, 0, 0, 0, 0}},
      {kMsgUpdatingDesign, UpdateDesign, 1,
       {Word(sizeof(DesignUpdateBlock)), Address(&GatewayDesignBlock()), 0, 0, 0, 0}},
      {kMsgNone, AddServerTask, 1, {Word(sizeof kTaskName - 1), Address(kTaskName), 0, 0, 0, 0}},
      {kMsgNone, ShowMessage, 1, {1, Address(&kReadMeCopied), 0, 0, 0, 0}},
      {kMsgNone, Finish, 0, {0, 0, 0, 0, 0, 0}},
  }};
}

// The host's texts for statuses, for the toolkit's error texts.
bool LoadHostStatusText(uint16_t code, char* buf, size_t size) {
  uint16_t capped = size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size);
  return HostLoadString(kHostModule, code & kHostErrorMask, buf, capped) != 0;
}

}  // namespace

std::span<const InstallStep> InstallTable() {
  static const std::array<InstallStep, 25> table = MakeTable();
  return table;
}

int InstallMain() {
  // A Ctrl-C at a pause must not leave the terminal without echo.
  TerminalGuard terminal;
  if (!LoadAnswerCharacters(GetMessage(kMsgAnswerCharacters))) return kExitStartFailed;
  if (HostInit(0) != kHostOk) return kExitStartFailed;
  (void)HostSecurityStart();
  SetHostTextLoader(LoadHostStatusText);
  const bool installed = RunSteps(InstallTable());
  SetHostTextLoader(nullptr);
  HostTerm();
  return installed ? kExitInstalled : kExitNotInstalled;
}

}  // namespace installer
