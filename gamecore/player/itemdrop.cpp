// Loot: gold piles, consumables, gems and equipment thrown out where a
// monster dies or a chest opens. Every chance comes from syncRandState, so
// every networked console drops the same loot.
#include <cmath>

#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/item.h"
#include "gamecore/player/inventory.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"

namespace item {

namespace {

// Turns one death or opened chest into loot. dropTreasure settles a quality factor first, then
// rolls gold, a consumable, a gem and a piece of equipment in that order; gold lands through
// dropGold, the rest become physics props through dropAsProp. The order of draws matters, because
// they all advance the shared syncRandState: adding, skipping or reordering one changes every roll
// after it.
constexpr const char* kEquipmentLump = "equipmnt.lmp";
constexpr int kDropPropFlags = 0x441;

// Poor and normal chances by treasure tier (rich is what remains).
constexpr float tab[12][3] = {
    {0.99f, 0.009f, 0.001f}, {0.9f, 0.09f, 0.01f}, {0.7f, 0.26f, 0.04f}, {0.5f, 0.43f, 0.07f},
    {0.3f, 0.6f, 0.1f},      {0.2f, 0.6f, 0.2f},   {0.1f, 0.5f, 0.4f},   {0.0f, 0.3f, 0.7f},
    {0.0f, 0.1f, 0.9f},      {0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 1.0f},
};

int draw() { return randNext(&syncRandState); }
bool chance(float c) { return static_cast<float>(draw()) < c * 65536.0f; }

}  // namespace

// Tier 2.5 blends rows 2 and 3 evenly: poor 0.6, normal 0.345, so a draw below 0.6 of the range
// gives 0.5, one above 0.945 gives 3.0 and the rest 1.0.
float treasureQuality(float treasureTier, int v) {
  // A tier between rows blends their chances; NaN counts as tier 0.
  const float tier = !(treasureTier > 0.0f) ? 0.0f : treasureTier > 9.0f ? 9.0f : treasureTier;
  const int i = static_cast<int>(tier);
  const float t = tier - i;
  const float poor = tab[i][0] * (1.0f - t) + tab[i + 1][0] * t;
  const float normal = tab[i][1] * (1.0f - t) + tab[i + 1][1] * t;
  const float f = v / 65536.0f;
  return f < poor ? 0.5f : f > poor + normal ? 3.0f : 1.0f;
}

PhProp* dropAsProp(Point3 pos, description* d) {
  const proxyMesh& mesh = globalItem[getProxyMeshId(d)];
  return new PhProp(pos, kEquipmentLump, mesh.model, mesh.texture, 1, kDropPropFlags, d, 1.0f);
}

void dropItem(Point3 pos, const char* spec) {
  description d;
  create(spec, &d, -1, 0);
  dropAsProp({pos.x, pos.y, pos.z + 36.0f}, &d);
}

// Ten tries look for ground within 6 units of pos.z beside pos; when none fits, the pile lands on
// pos itself.
void dropGold(Point3 pos, int amount) {
  if (amount < 1) return;
  Point3 at = pos;
  for (int attempt = 0; attempt < 10; ++attempt) {
    float dx, dy, dz;
    do {
      dx = 2.0f * (draw() / 65536.0f) - 1.0f;
      dy = 2.0f * (draw() / 65536.0f) - 1.0f;
      dz = 2.0f * (draw() / 65536.0f) - 1.0f;
    } while (dx * dx + dy * dy + dz * dz > 1.0f);
    const Point3 probe{pos.x + 36.0f * dx, pos.y + 36.0f * dy, pos.z};
    const float ground = worldFindHeight(world, probe, 12.0f);
    if (std::fabs(ground - pos.z) < 6.0f) {
      at = {probe.x, probe.y, ground};
      break;
    }
  }
  new Gold(at, amount);
}

void dropTreasure(Point3 pos, int yaw, float dropHeight, float throwSpeed, float goldAmount, float goldChance,
                  float treasureTier, float itemChance, const char* gemModel, int named) {
  if (nmPlayers >= 2) {
    goldAmount *= 2.0f;
    itemChance *= 2.0f;
    goldChance *= 1.5f;
  }
  const float q = treasureQuality(treasureTier, draw());

  const int v = draw();
  // 61000 of 65536 draws (93%) give one pile, 3000 two and 1536 three; each pile must still pass
  // goldChance.
  const int piles = v <= 60999 ? 1 : v <= 63999 ? 2 : 3;
  goldAmount *= gameTreasureRamp();
  for (int k = 0; k < piles; ++k) {
    if (chance(goldChance)) {
      const int r = draw();
      // With goldAmount 100 a pile holds 140 to 276; a result below 1 drops nothing.
      dropGold(pos, static_cast<int>(((r % 40) + 40) * goldAmount * 0.035f));
    }
  }

  const Point3 at{pos.x, pos.y, pos.z + dropHeight};
  if (chance((nmPlayers - 1) * 0.05f + 0.125f)) {
    description d;
    if (draw() < 8000) create("arrows", &d, -1, 0);
    else makeRandomPotion(&d);
    dropAsProp(at, &d);
  }

  if (chance(0.01f)) {
    description gem;
    if (!createRandomCombineableItem(&gem, static_cast<short>(worldDifficulty), gemModel)) return;
    dropAsProp(at, &gem);
  }

  if (!chance(itemChance)) return;
  // Quality 1 and ramp 1 give a budget of 160 to 240, tripled for 1% of boosts and doubled for the
  // next 4%.
  float w = q * (draw() / 65536.0f * 0.4f + 0.8f) * gameItemTreasureRamp() * 200.0f;
  const int boost = draw();
  if (boost < 655.35f) w *= 3.0f;
  else if (boost < 3276.75f) w *= 2.0f;
  const int maxValue = static_cast<int>(w);
  int kind = 0;
  // About 46% weapons, 46% armour and 8% other.
  if (draw() >= 30000) kind = draw() > 59999 ? 2 : 1;
  description d;
  const int level = static_cast<int>(worldDifficulty);
  // The draw stands before named so that it is spent either way, keeping later rolls in step.
  const int made = (draw() < 1966.08f || named) ? createNamedRandom(&d, 7 * maxValue, kind, level)
                                                 : createRandom(&d, maxValue, kind, -1, level);
  if (!made) return;
  PhProp* prop = dropAsProp(at, &d);
  if (!prop) return;
  // Spreads the throw up to 8192 angle units either side of yaw.
  const int a = yaw + (draw() % 16384) - 8192;
  prop->velocityX = icos(a) * 24.0f * throwSpeed;
  prop->velocityY = isin(a) * 24.0f * throwSpeed;
  prop->initStuff(kDropPropFlags);
}

}  // namespace item
