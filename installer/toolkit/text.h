// Small text routines of the installer.
#pragma once

namespace installer {

// Removes leading and trailing white space (blank, tab, line feed,
// vertical tab, form feed, carriage return) in place. A null text is left
// alone.
void TrimBlanks(char* text);

// 1 when both texts are equal once upper-case ASCII letters are turned into
// lower case, else 0; also 0 when either is null.
int SameTextIgnoreCase(const char* a, const char* b);

}  // namespace installer
