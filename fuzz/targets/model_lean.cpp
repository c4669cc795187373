// Models, the reader alone: the input of "model" (a byte of options, then the
// resource) is initialised in a fresh heap and, when taken, asked everything
// the game asks of a model, with the character's walk animation when bit 0
// says so; nothing is drawn.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/model_questions.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "tools/writers/character.h"

FUZZ_TARGET(model_lean) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  static const toolwriters::Bytes walkBytes =
      toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build();
  fuzzRefusable([&] {
    fuzzResetHeap();
    animInit();
    modelResetOptionalParams();
    AnimationHeader* walk = nullptr;
    if (options & 1) {
      walk = static_cast<AnimationHeader*>(fuzzHeapCopy(walkBytes, "walk"));
      animInitAnimation(walk, static_cast<int>(walkBytes.size()), "walk.anm");
    }
    auto* m = static_cast<_modelHeader*>(fuzzHeapCopy(bytes, "model"));
    modelInitModel(m, static_cast<int>(bytes.size()), "fuzz.vif");
    AnimationState4 s;
    animInitState(&s);
    if (walk) {
      animAdd(&s, walk, 0);
      animAdvanceAnimationTime(&s, 3.0f, nullptr, nullptr, nullptr);
    }
    fuzzAskModel(m, walk ? &s : nullptr);
  });
  return 0;
}

FUZZ_SEEDS(model_lean) { return {}; }
