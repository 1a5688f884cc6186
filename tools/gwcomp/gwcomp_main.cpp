// gwcomp IN OUT COMPRESS|DECOMPRESS: one call of the installer's codec.
// An empty argument ("") stands for a missing name. gwcomp --help and
// gwcomp --version answer on standard output.
#include <cstdio>
#include <cstring>

#include "comp/compapi.h"

namespace {

// The command's texts.
constexpr const char* kUsage = "usage: gwcomp IN OUT COMPRESS|DECOMPRESS\n";
constexpr const char* kHelp =
    "Compresses IN into OUT in the .Z format, or expands IN into OUT.\n"
    "An empty argument (\"\") stands for a missing name: COMPRESS then writes\n"
    "to the compressed-file name of IN (README.TXT -> README.TXZ), and\n"
    "DECOMPRESS reads the compressed-file name of OUT, or OUT itself when it\n"
    "ends in z or Z. An existing OUT is replaced.\n"
    "Exit status: 0 done; 1 refused (a wrong argument, IN missing or not a\n"
    "plain file, not in the .Z format, OUT not opened); 2 to 8 failed, and\n"
    "OUT is deleted: 2 out of memory, 3 string too long, 4 read error,\n"
    "5 write error, 7 bad code, 8 corrupted tables.\n";
constexpr const char* kVersion = "gwcomp " GWCOMP_VERSION "\n";

constexpr int kUsageStatus = 1;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return kUsageStatus;
  }
  gwcomp(argv[1], argv[2], argv[3]);
  return 0;
}
