// The installer's small step operations: a message in a banner, Yes/No
// questions that steer the step machine, a text file shown page by page,
// locating the installation files, and the finish. Each prints its own
// messages, reads its own answers and gives a step result (step_machine.h).
#pragma once

#include <cstdint>

namespace installer {

// The Yes, No and Quit answer characters, taken at start-up from message
// 261 ("YNQ").
struct AnswerCharacters {
  char yes = 'Y';
  char no = 'N';
  char quit = 'Q';
};
const AnswerCharacters& Answers();
// Takes the answer characters from text; false (nothing changed) unless it
// is exactly three characters long.
bool LoadAnswerCharacters(const char* text);

// Shows the text of *message (at most 1536 characters) in a banner when
// message is non-null and flag nonzero. Gives 0.
int32_t StepShowMessage(uint16_t flag, const uint16_t* message);

// Read one answer line: the first character after blanks, in upper case,
// is compared with the Yes and No characters. OnNo gives *code for No and 0
// for Yes; OnYes gives *code for Yes and 0 for No; both give 262 for any
// other answer (an empty line too) and 257 at the end of input. With a null
// code one line is read and 0 given.
int32_t StepAskJumpOnNo(uint16_t unused, const uint16_t* code);
int32_t StepAskJumpOnYes(uint16_t unused, const uint16_t* code);

// Shows the file `name` of the installation source directory, 22 lines on
// the first page and 23 on each later one, pausing for a key in between and
// at the end. 299 for a null name or a length of 0 or above 260, 292 when
// it does not open, 293 when it does not close, else the error of the last
// read (0 at the end of the file).
int32_t StepShowFile(uint16_t length, const char* name);

// Locates the installation files: the current directory when it holds
// "install.exe" and `program`, else a directory the user names. Fills out
// (size bytes, at least 260) and the installation source directory with
// the directory, ending in a separator, and prints "\n\tUsing path: ...".
// 299 for a null pointer or a small buffer, 262 when the user must try
// again.
int32_t StepFindSource(uint16_t length, const char* program, uint16_t size, char* out);

// Gives 255: the run is over.
int32_t StepFinish();

}  // namespace installer
