// The expansion of an installed compressed file. The codec writes its
// output by name and follows whatever stands at that name, so the file is
// expanded inside a private directory (mode 0700) beside its destination
// and then renamed into place: a symbolic link planted at the expanded name
// is replaced, never written through.
#pragma once

#include <cstdint>
#include <string>

namespace installer {

// Expands the compressed file `compressed` to `expanded`; an existing file
// of that name is replaced. The codec's console line and messages name `expanded`, as if
// it had written there itself. 0 on success; 289 when the private
// directory cannot be made or the expansion cannot be renamed into place.
// A failed expansion ends the process with the codec's exit status, as the
// codec does, after removing the private directory.
int32_t ExpandInstalledFile(const std::string& compressed, const std::string& expanded);

}  // namespace installer
