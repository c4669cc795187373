// The sample disc's hazards out east of the town, booted headless: the
// campfire burns a player standing in it, the lever starts the arrow trap
// through its counter and timer, the catapult (started by a player stepping
// up to it) and the fire-bomb emitter lob bombs that land and leave fires
// glowing orange in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "gamecore/creatures2/catapult.h"
#include "gamecore/creatures2/firebomb.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/props/logic.h"
#include "gamecore/props/missiletrap.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::levelObjectsOf;
using creaturetests::pictureOf;

constexpr int kFireEnd = 60, kFields = 950;
const Point3 kCampfire = {1000, 0, 0};
const Point3 kCatapultStep = {1100, -250, 0};
const Point3 kLookout = {1750, -250, 0};

struct Watch {
  float healthBefore = 0, healthAfterFire = 0, healthElsewhere = 0;
  int leverAt = -1;
  std::vector<int> arrowFields;  // fields on which new arrows flew
  int arrowsLive = 0;
  int bombsLanded = 0;
  int firesSpawned = 0;
  std::set<StaticFire*> fires;
  int orangeFires = 0, firesInView = 0;
  int emitters = 0, catapults = 0;
} watch;

// A fire's glow: warm, red well above blue, over the green grass.
bool orange(uint32_t px) {
  const int r = px & 0xFF, b = (px >> 16) & 0xFF;
  return r >= 150 && r - b >= 60;
}

void stand(Point3 at) {
  Player* p = playerGetObject(0);
  p->pos = {at.x, at.y, p->pos.z};
  objectUpdateInGrid(p);
}

void hazardField(int field) {
  if (field == 0) {
    watch = Watch{};
    // Only the hazards are watched: the town's creatures go.
    std::vector<GameObject*> others;
    for (GameObject* o : creaturetests::levelObjects())
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer)) others.push_back(o);
    for (GameObject* o : others) objectAddToDeleteList(o);
    watch.emitters = static_cast<int>(levelObjectsOf<FireBomb>().size());
    watch.catapults = static_cast<int>(levelObjectsOf<Catapult>().size());
    cheatInvulnerability = 0;
    watch.healthBefore = player[0].health;
    stand(kCampfire);
  }
  if (field == kFireEnd) {
    watch.healthAfterFire = player[0].health;
    cheatInvulnerability = 1;
    stand(kCatapultStep);
    // The lever out by the fire is thrown.
    for (Lever* l : levelObjectsOf<Lever>()) l->msg_poke(0);
    watch.leverAt = field;
  }
  if (field == kFireEnd + 5) stand(kLookout);
  if (field > kFireEnd) {
    const int now = static_cast<int>(levelObjectsOf<MissileWeapon>().size());
    if (now > watch.arrowsLive) watch.arrowFields.push_back(field);
    watch.arrowsLive = now;
    for (FireBomblet* b : levelObjectsOf<FireBomblet>())
      if (b->bounces == 1 && !b->held) ++watch.bombsLanded;
    for (StaticFire* f : levelObjectsOf<StaticFire>())
      if (f->life != -1 && watch.fires.insert(f).second) ++watch.firesSpawned;
  }
  if (field > 100 && field % 10 == 0) {
    const HostImage shown = hostGsReadDisplay();
    for (StaticFire* f : levelObjectsOf<StaticFire>()) {
      if (f->life < 20) continue;
      const auto [x, y] = pictureOf({f->pos.x, f->pos.y, f->pos.z + 12.0f});
      if (x < 12 || x > shown.width - 12 || y < 12 || y > shown.height - 12) continue;
      ++watch.firesInView;
      int hot = 0;
      for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx) hot += orange(shown.pixels[static_cast<size_t>((y + dy) * shown.width + x + dx)]);
      if (hot > 0) ++watch.orangeFires;
    }
  }
}

class TownHazards : public creaturetests::LevelBoot {};

TEST_F(TownHazards, CampfireLeverTrapCatapultAndBombs) {
  keepPlayerAlive = false;
  runLevel("varnholt", kFields, "varnholt_hazards.png", hazardField);

  // The town places one of each.
  EXPECT_EQ(watch.emitters, 1);
  EXPECT_EQ(watch.catapults, 1);
  EXPECT_EQ(levelObjectsOf<Shooter>().size(), 1u);
  EXPECT_EQ(levelObjectsOf<MissileTrap>().size(), 1u);
  EXPECT_EQ(levelObjectsOf<Trap>().size(), 1u);
  EXPECT_GE(levelObjectsOf<Blocker>().size(), 2u);

  // Standing in the campfire hurts.
  EXPECT_LT(watch.healthAfterFire, watch.healthBefore);

  // The lever fired on through its counter and timer: the trap shoots on its
  // period, no sooner than the lever's throw and the timer's second.
  EXPECT_EQ(scriptGetGameState("arrowTrapOn"), 1);
  ASSERT_GE(watch.arrowFields.size(), 3u);
  EXPECT_GE(watch.arrowFields[0] - watch.leverAt, 34 + 50);
  for (size_t i = 1; i < watch.arrowFields.size(); ++i)
    EXPECT_EQ((watch.arrowFields[i] - watch.arrowFields[i - 1]) % 25, 0);

  // Bombs landed, set fires, and the fires glow orange in the picture.
  EXPECT_GT(watch.bombsLanded, 0);
  EXPECT_GT(watch.firesSpawned, 0);
  EXPECT_GT(watch.firesInView, 0);
  EXPECT_GT(watch.orangeFires, 0);
}

}  // namespace
