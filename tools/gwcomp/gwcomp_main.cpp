// gwcomp IN OUT COMPRESS|DECOMPRESS: one call of the installer's codec.
// An empty argument ("") stands for a missing name.
#include <cstdio>

#include "comp/compapi.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: gwcomp IN OUT COMPRESS|DECOMPRESS\n", stderr);
    return 1;
  }
  gwcomp(argv[1], argv[2], argv[3]);
  return 0;
}
