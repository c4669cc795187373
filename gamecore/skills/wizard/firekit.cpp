// The fire abilities' shared pieces.
#include "gamecore/skills/wizard/firekit.h"

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/attack.h"
#include "gamecore/props/fxkit.h"

namespace {
// Deals the shared fire blow and draws the boulder. The blow is a temporary item carrying one fire
// attribute, handed to the attack resolver as unblockable.
constexpr int kFireDamage = 21;
}  // namespace

int fireStrike(GameObject* victim, GameObject* attacker, int q, float u) {
  item::description fire = fxItemWithAttribute(kFireDamage, q, q + static_cast<int>(static_cast<float>(q) * u * 0.19999999f), 0);
  return gameAttackResolver(victim, attacker, 0.0f, 0.0f, 100000, 0, 0, kAttackUnblockable, &fire, false);
}

void drawFireBoulder(Point3 at, float scale) {
  auto* model = static_cast<_modelHeader*>(lumpQueryResource("fx.lmp", "boulder.vif"));
  // Leaves before any lighting state is changed.
  if (!model) return;
  short offset[4] = {200, 0, -150, 50};
  lightSetAmbientOffset(offset);
  lightSetAmbientOnly();
  Matrix34 m;
  matMakeTransYawScale(&m, at, 0, scale);
  modelDraw(model, static_cast<_texture*>(lumpQueryResource("fx.lmp", "boulder.tex")), 3, at, &m, nullptr, ~0ul,
            nullptr, 0);
  // The ambient settings outlast the draw call, so without this reset later models would be lit
  // like the boulder.
  lightResetOptionalParams();
}
