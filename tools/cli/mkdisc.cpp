// mkdisc MANIFEST OUT_FOLDER: builds a disc folder from a manifest (see
// tools/writers/manifest.h), which the game mounts as its disc.
#include <cstdio>

#include "tools/writers/manifest.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdisc MANIFEST OUT_FOLDER\n");
    return 2;
  }
  try {
    toolwriters::buildDiscFolder(argv[1], argv[2]);
  } catch (const toolwriters::WriterError& e) {
    std::fprintf(stderr, "mkdisc: %s\n", e.what());
    return 1;
  }
  return 0;
}
