#include "fuzz/frontend_stage.h"

#include <string>

#include "fuzz/harness.h"
#include "gamecore/kernel/mem.h"
#include "tools/writers/frontend/fe_stage.h"

toolwriters::FrontEndStage& fuzzFrontEndStage() {
  static toolwriters::FrontEndStage* stage = [] {
    fuzzSetUp();
    auto* s = new toolwriters::FrontEndStage;
    toolwriters::StageOptions options;
    options.discFolder = fuzzSampleDiscFolder();
    std::string error;
    if (!s->start(options, &error)) fuzzFinding("the front end does not start on the sample disc: " + error);
    // Between inputs the host's allocator serves (libFuzzer's own blocks
    // stay out of the console's storage).
    enableMallocWrapper = 0;
    return s;
  }();
  return *stage;
}

namespace {

constexpr int kLeakSlack = 32 * 1024;

}  // namespace

void fuzzFrontEndRun(const std::function<void()>& body, bool consoleStorage) {
  toolwriters::FrontEndStage& stage = fuzzFrontEndStage();
  struct Storage {
    explicit Storage(bool on) { enableMallocWrapper = on ? 1 : 0; }
    ~Storage() { enableMallocWrapper = 0; }
  };
  const int before = memTotalAllocations();
  stage.run([&] {
    Storage storage(consoleStorage);
    body();
  });
  // The sound device keeps a few kilobytes from one input to the next; what
  // grows beyond that from input to input is a leak.
  static int least = -1;
  const int after = memTotalAllocations();
  if (least < 0 || after < least) least = after < before ? after : before;
  if (after > least + kLeakSlack)
    fuzzFinding("the front end's storage holds " + std::to_string(after - least) +
                " more bytes than after the earlier inputs");
}
