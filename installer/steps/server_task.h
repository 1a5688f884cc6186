// Adding the gateway to the tasks that the Kivra server starts: the ini
// variable "Servertasks", a list of task names separated by commas.
#pragma once

#include <cstdint>

namespace installer {

// The longest task name the step takes.
inline constexpr uint16_t kTaskNameMax = 150;

// Row 22: adds the task name to "Servertasks" unless the list holds it
// already (ignoring case, anywhere in the list). The list is written back in
// upper case with ",NAME" at its end, however long it is. 0, 291 when no
// server was found, the variable is missing or empty, or the write fails,
// 299 for a null name or a length above 150.
int32_t StepAddServerTask(uint16_t length, const char* name);

}  // namespace installer
