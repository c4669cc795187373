// Models, the reader alone: the input of "model" (a byte of options, then the
// resource) is initialised in a fresh heap and, when taken, asked everything
// the game asks of a model, posed by the character's walk when bit 0 says
// so; nothing is drawn.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/model_questions.h"

FUZZ_TARGET(model_lean) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  fuzzRefusable([&] {
    fuzzResetHeap();
    animInit();
    modelResetOptionalParams();
    AnimationState4 s;
    _modelHeader* m = nullptr;
    AnimationState* anim = fuzzInitModel(bytes, options & 1, &s, &m);
    fuzzAskModel(m, anim);
  });
  return 0;
}

FUZZ_SEEDS(model_lean) { return {}; }
