// The program's entry on the host. The game core's start-up sequence is not
// built yet; until it is, the program reports what exists and exits.
#include "platform/log.h"

#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      hostPrint("usage: fourfold [--net] [--mainmenu] [--disc DIR] [--frames N]\n");
      return 0;
    }
  }
  hostPrint("fourfold: the game core's start-up sequence is not built yet; "
            "built so far: host debug print and fatal stop, heap, block pools, link lists, "
            "task list and math library (run the tests to exercise them).\n");
  return 0;
}
