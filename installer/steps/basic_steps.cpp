/*
 * Carries out small steps of an installation run and answers each with a number for the step
 * machine, such as 0, a jump code, a repeat request or a message number. The two Yes/No steps
 * differ only in the direction they give AskJump, which judges the typed line through ReadAnswer
 * and the shared answer characters. StepFindSource stores the directory it settles on in the run's
 * source path, and StepShowFile builds its file name from that path, so the source has to be found
 * first.
 */
#include "installer/steps/basic_steps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/files/gw_file.h"
#include "installer/files/gw_path.h"
#include "installer/files/install_state.h"
#include "installer/steps/step_machine.h"
#include "installer/steps/step_text.h"
#include "installer/toolkit/banner.h"
#include "installer/toolkit/console.h"
#include "installer/toolkit/messages.h"
#include "installer/toolkit/text.h"

namespace installer {
namespace {

AnswerCharacters g_answers;

// The name of the installer on the installation disk.
constexpr const char* kInstallerName = "install.exe";

enum class Answer { kYes, kNo, kOther, kNoInput };

// Only the typed letter is put in upper case, and only from a to z. The loaded answer characters
// are compared as they stand, so a letter among them must be a capital to match.
Answer ReadAnswer() {
  char line[kLineBufferSize];
  if (!ReadLine(line, sizeof line)) return Answer::kNoInput;
  TrimBlanks(line);
  char first = line[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first != '\0' && first == g_answers.yes) return Answer::kYes;
  if (first != '\0' && first == g_answers.no) return Answer::kNo;
  return Answer::kOther;
}

int32_t AskJump(const uint16_t* code, bool jumpOnYes) {
  if (code == nullptr) {
    char line[kLineBufferSize];
    (void)ReadLine(line, sizeof line);
    return 0;
  }
  switch (ReadAnswer()) {
    case Answer::kYes:
      return jumpOnYes ? *code : 0;
    case Answer::kNo:
      return jumpOnYes ? 0 : *code;
    case Answer::kOther:
      return kStepRepeat;
    case Answer::kNoInput:
      break;
  }
  // The end of input does not give kStepRepeat, because asking again could not bring an answer.
  return kMsgEnterYesNo;
}

// Looks for name in directory (which ends in a separator); 1 found, 0 not
// found, -1 a search error. found gets the path as it exists.
int FindIn(const std::string& directory, const char* name, char* found) {
  std::string path = directory + name;
  // A path too long to look up counts as not found, so the user is told about missing files and
  // not just asked again.
  if (path.size() > kPathMax) return 0;
  uint16_t error = 0;
  if (GWFindFile(path.c_str(), kFindExists, found, &error) != 0) return -1;
  return error == kSearchFound ? 1 : 0;
}

// The directory the user named, as a path to look in.
bool CandidateDirectory(const char* typed, std::string* candidate) {
  std::string answer = typed;
  // Without a final separator the split would take the last part for a file name. D:\kit becomes
  // D:\kit/ and splits into drive D and directory \kit/.
  if (!EndsInSeparator(answer)) answer += '/';
  char drive[kPathBufferSize], directory[kPathBufferSize], name[kPathBufferSize];
  if (answer.size() > kPathMax ||
      GWSplitPath(answer.c_str(), drive, directory, name, nullptr) != 0) {
    return false;
  }
  if (drive[0] != '\0') {
    *candidate = std::string(drive) + ":" + directory;
    return true;
  }
  // An absolute directory stands as typed; a relative one is taken under
  // the current directory.
  if (typed[0] == '/' || typed[0] == '\\') {
    *candidate = typed;
    return true;
  }
  char full[kPathBufferSize];
  // With a null drive and directory GWMakePath puts the current directory in front: kit typed in
  // /tmp gives /tmp/kit.
  if (GWMakePath(full, kPathBufferSize, nullptr, nullptr, typed, nullptr) != 0) return false;
  *candidate = full;
  return true;
}

}  // namespace

const AnswerCharacters& Answers() { return g_answers; }

bool LoadAnswerCharacters(const char* text) {
  if (text == nullptr || std::strlen(text) != 3) return false;
  g_answers.yes = text[0];
  g_answers.no = text[1];
  g_answers.quit = text[2];
  return true;
}

int32_t StepShowMessage(uint16_t flag, const uint16_t* message) {
  if (message == nullptr || flag == 0) return 0;
  char text[kBannerMax + 1];
  uint16_t length = CopyMessage(*message, kBannerMax, text);
  (void)GWDisplayBanner(length, text);
  return 0;
}

int32_t StepAskJumpOnNo(uint16_t /*unused*/, const uint16_t* code) { return AskJump(code, false); }

int32_t StepAskJumpOnYes(uint16_t /*unused*/, const uint16_t* code) { return AskJump(code, true); }

int32_t StepShowFile(uint16_t length, const char* name) {
  if (name == nullptr || length == 0 || length > kPathMax) return kMsgInternalError;
  std::string path = InstallSourceDirectory();
  if (!path.empty() && !EndsInSeparator(path)) path += '/';
  path += name;
  std::printf("%s\n", path.c_str());

  GWFileHandle file;
  uint16_t error = 0;
  if (GWFileOpen(path.c_str(), kFileNameMax, kOpenExisting, &file, &error) != 0) {
    return kMsgOpenFileError;
  }
  char line[ConsoleWidth + 3];
  uint32_t count = 0;
  uint16_t readError = 0;
  for (;;) {
    ++count;
    if (count % ConsoleLinesPerPage == 0) PressAnyKey();
    uint16_t got = 0, eof = 0;
    if (GWFileGetLine(&file, line, ConsoleWidth, &got, &eof, kLineDropEof, &readError) != 0) break;
    // Text before an end-of-file character is still shown.
    std::fwrite(line, 1, got, stdout);
    if (eof != 0) break;
  }
  std::printf("\n");
  // A failed read ends the loop but not the step: the file is still closed, and a failure to close
  // is reported in place of the read error.
  if (GWFileClose(&file, &error) != 0) return kMsgCloseFileError;
  PressAnyKey();
  return readError;
}

int32_t StepFindSource(uint16_t /*length*/, const char* program, uint16_t size, char* out) {
  if (program == nullptr || out == nullptr || size < kPathMax) return kMsgInternalError;
  // Both results are emptied first, so a failed or repeated attempt leaves no path from an earlier
  // one.
  out[0] = '\0';
  char* source = InstallSourceDirectory();
  source[0] = '\0';

  char found[kPathBufferSize] = {};
  char here[kPathBufferSize];
  uint16_t error = 0;
  bool foundHere = false;
  // The conditions run from left to right and share here and error. Only the search for program
  // fills found, because the directory is later cut out of that path.
  if (GWMakePath(here, kPathBufferSize, nullptr, nullptr, kInstallerName, nullptr) == 0 &&
      GWFindFile(here, kFindExists, nullptr, &error) == 0 && error == kSearchFound &&
      GWMakePath(here, kPathBufferSize, nullptr, nullptr, program, nullptr) == 0 &&
      GWFindFile(here, kFindExists, found, &error) == 0 && error == kSearchFound) {
    foundHere = true;
  }

  if (!foundHere) {
    std::printf("\n%s", GetMessage(kMsgEnterSource));
    char answer[kLineBufferSize];
    if (!ReadLine(answer, sizeof answer) || answer[0] == '\0') return kStepRepeat;
    std::string candidate;
    if (!CandidateDirectory(answer, &candidate)) return kStepRepeat;
    uint16_t isDirectory = 0;
    if (GWDirExists(candidate.c_str(), &isDirectory, &error) != 0) return kStepRepeat;
    if (isDirectory == 0) {
      std::printf("\n%s: %s\n", GetMessage(kMsgNotExist), answer);
      return kStepRepeat;
    }
    if (!EndsInSeparator(candidate)) candidate += '/';
    std::string typed = answer;
    if (!EndsInSeparator(typed)) typed += '/';
    // program has to come last: both searches write to found, and the code below needs the path
    // that ends in the program's name.
    for (const char* name : {kInstallerName, program}) {
      int there = FindIn(candidate, name, found);
      if (there < 0) return kStepRepeat;
      if (there == 0) {
        std::printf("\n%s: %s\n", GetMessage(kMsgNoInstallationFiles), typed.c_str());
        return kStepRepeat;
      }
    }
  }

  // The directory is the found path without the program's name; the
  // name's letter case may differ on disk, so it is looked for ignoring
  // case.
  std::string directory = found;
  // The last match is taken because the same text may also occur in a directory name. For
  // $Vorpex.EXE, the found path /kit/$vorpex.exe is cut to /kit/.
  size_t at = FindLastIgnoringCase(directory, program);
  if (at != std::string::npos) directory.resize(at);
  // A length equal to size is refused too, since the NUL needs one more byte.
  if (directory.size() >= size) return kMsgInternalError;
  std::memcpy(out, directory.c_str(), directory.size() + 1);
  std::memcpy(source, directory.c_str(), directory.size() + 1);
  // The message itself is the format string, so its text must hold exactly one %s and no other
  // conversion.
  std::printf(GetMessage(kMsgUsingPath), directory.c_str());
  return 0;
}

int32_t StepFinish() { return kStepFinish; }

}  // namespace installer
