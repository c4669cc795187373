// Models (".vif" resources).
//
// Input: one byte of draw options (bit 0 with the character's walk
// animation, bit 1 the second level of detail, bit 2 halos and glows, bit 3
// drawn again as an attachment of itself), then the whole resource as a lump
// holds it. The resource is initialised in the heap (a refusal is its own
// fatal line); one that is taken is asked everything the game asks of a
// model (chunks, bounds, attachments, shadow points, collision, trail) and
// drawn with its shadow in one frame that goes out to the vector unit and
// the GS.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/model_questions.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/world/world.h"
#include "platform/vif.h"
#include "tests/gamecore/graphics/scene_state.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

_texture* whiteTexture() {
  toolwriters::TexturePixels p;
  p.width = p.height = 8;
  p.colours.assign(64, 0x80FFFFFF);
  toolwriters::Bytes b = toolwriters::textureResource(toolwriters::palettise(p));
  auto* t = static_cast<_texture*>(fuzzHeapCopy(b, "white"));
  textureInitTexture(t, static_cast<uint32_t>(b.size()));
  return t;
}

}  // namespace

FUZZ_TARGET(model) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      hostVuClearMemory();
      vu1::vu1Start();
      animInit();
      lookFrom(Point3{0, -300, 40});
      lightInit();
      modelResetOptionalParams();
      fuzzAddEngineLump();
      _texture* white = whiteTexture();
      AnimationState4 s;
      _modelHeader* m = nullptr;
      AnimationState* anim = fuzzInitModel(bytes, options & 1, &s, &m);
      fuzzAskModel(m, anim);
      Matrix34 world;
      matIdent(&world);
      fuzzDrawFrame([&] {
        if (options & 4) modelSetHalo(defaultHalos, 2);
        _drawRecord* r = modelDraw(m, white, 1, Point3{0, 0, 0}, &world, anim, ~0ul, nullptr, (options >> 1) & 1);
        modelResetOptionalParams();
        if (options & 4) modelProcessGlows(m, anim, &world);
        modelDrawShadow(m, 1, &world, anim, 0);
        if ((options & 8) && r) modelDrawAttachment(m, white, 1, m, r, ~0ul, 0, 0);
        modelDrawEffect(m, white, 2, &world, 0.5f, anim, ~0ul);
      });
    });
  });
  return 0;
}

FUZZ_SEEDS(model) {
  using namespace toolwriters;
  auto seed = [](const char* name, uint8_t options, const Bytes& model) {
    FuzzInputWriter w;
    w.u8(options).bytes(model);
    return FuzzSeed{name, w.out};
  };
  return {seed("character.vif", 0x03, characterModel().build()), seed("sword.vif", 0x0C, characterSword().build()),
          seed("ground.vif", 0x00, groundModel().build()),
          seed("creature.vif", 0x03, creatureModel(parseCreatureSource(smallCreatureSource())))};
}
