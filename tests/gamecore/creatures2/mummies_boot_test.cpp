// The sample disc's mummies, booted headless: in the crypt's hall a shaman
// leads three soldiers against the player, who is set down before them; in
// the tomb the player steps into the trigger before the throne and the
// mummy king's fight starts, with its meter, its music, its summoned
// mummies and its snakes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gamecore/creatures2/mummy.h"
#include "gamecore/creatures2/mummyking.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct MummyCryptWatch {
  std::multiset<int> types;    // the mummies the level placed
  bool attacked = false;       // a soldier swung at the player
  bool cast = false;           // the shaman cast
  int pursuing = 0;            // the most mummies pursuing at once
  Point3 near = {0, 0, 0};     // a mummy standing at the end
  uint64_t hash = 0;
};
MummyCryptWatch& mummyCrypt() {
  static MummyCryptWatch w;
  return w;
}

void watchMummyCrypt(int f) {
  MummyCryptWatch& w = mummyCrypt();
  GameObject* p = playerGetObject(0);
  if (!p) return;
  const auto mummies = levelObjectsOf<Mummy>();
  if (f == 0) {
    for (Mummy* m : mummies) w.types.insert(m->type);
    // Set down in the cross wall's gap, facing the mummies in the north.
    p->pos = {-200.0f, 200.0f, 0.0f};
    p->yaw = 16384;
    objectUpdateInGrid(p);
    return;
  }
  int pursuing = 0;
  for (Mummy* m : mummies) {
    pursuing += m->state == kStatePursue || m->state == kMummyAttack || m->state == kMummyRush ||
                m->state == kStatePursueIdle;
    w.attacked |= m->state == kMummyAttack;
    w.cast |= m->state == kMummyCast;
    if (m->health > 0.0f) w.near = m->pos;
  }
  w.pursuing = std::max(w.pursuing, pursuing);
  w.hash = creatureStateHash();
}

class MummiesBoot : public LevelBoot {};

// Whether a picture shows dusty linen (the mummies' wrappings) near a point.
int linenNear(const std::vector<uint32_t>& px, Point3 at) {
  return pixelsNear(px, pictureOf({at.x, at.y, at.z + 30.0f}), 24,
                    [](int r, int g, int b) { return r > b + 8 && g > b + 4 && g * 10 > r * 7; });
}

TEST_F(MummiesBoot, InTheCryptAShamanAndItsSoldiersFightThePlayerTheSameWayTwice) {
  uint64_t first = 0;
  for (int run = 0; run < 2; ++run) {
    if (run) {
      TearDown();
      SetUp();
    }
    mummyCrypt() = MummyCryptWatch{};
    const std::vector<uint32_t> px = runLevel("crypt", 400, run ? "crypt_mummies2.png" : "crypt_mummies.png", watchMummyCrypt);
    const MummyCryptWatch& w = mummyCrypt();
    EXPECT_EQ(w.types, (std::multiset<int>{0, 0, 1, 2})) << "two desert soldiers, a temple soldier, a shaman";
    EXPECT_GE(w.pursuing, 3) << "they noticed the player and closed in";
    EXPECT_TRUE(w.attacked) << "a soldier struck";
    EXPECT_TRUE(w.cast) << "the shaman cast";
    EXPECT_GT(linenNear(px, w.near), 20) << "a mummy shows in the picture";
    if (run == 0) first = w.hash;
    else EXPECT_EQ(w.hash, first) << "two runs end in the same state";
  }
}

struct TombWatch {
  bool friendlyBefore = false;  // idle on its throne before the fight
  bool fight = false;          // the meter names the king
  int summoned = 0;            // the most mummies raised at once
  bool snake = false;
  bool whirlwind = false;
  std::vector<uint32_t> kingPicture;  // the king awake on his throne
  std::pair<int, int> kingAt{0, 0};   // his head in that picture
};
TombWatch& tomb() {
  static TombWatch w;
  return w;
}

constexpr uint32_t kTombSeed = 95;
// The king is pictured awake, still on his throne facing the player: later,
// as he fights, his pose, his light and the mummies and whirlwinds he raises
// before him change from one random sequence to the next.
constexpr int kKingPictured = 60;

void watchTomb(int f) {
  TombWatch& w = tomb();
  GameObject* p = playerGetObject(0);
  MummyKing* k = dynamic_cast<MummyKing*>(objectFindObject("TombKing"));
  if (!p || !k) return;
  if (f == 0) {
    bossMeterName[0] = 0;
    w.friendlyBefore = k->state == kStateIdle && k->health == k->maxHealth;
    // The fight's whirlwinds, mummies and snakes, and so the last picture,
    // follow the shared random sequence, which every object the level
    // places takes a step of: the watch starts it from its own seed.
    syncRandState = kTombSeed;
    k->randState = p->randState = kTombSeed;
    // Step into the trigger before the throne, then on towards the king.
    p->pos = {0.0f, -300.0f, 0.0f};
    objectUpdateInGrid(p);
    return;
  }
  if (f == 20) {
    p->pos = {0.0f, 150.0f, 0.0f};
    objectUpdateInGrid(p);
  }
  w.fight |= std::strcmp(bossMeterName, "MummyKing") == 0;
  w.summoned = std::max(w.summoned, static_cast<int>(levelObjectsOf<Mummy>().size()));
  w.snake |= !levelObjectsOf<MummySnake>().empty();
  w.whirlwind |= !levelObjectsOf<SpawnMummy>().empty();
  if (f == kKingPictured) {
    w.kingPicture = hostGsReadDisplay().pixels;
    w.kingAt = pictureOf({k->pos.x, k->pos.y, k->pos.z + 40.0f});
  }
}

TEST_F(MummiesBoot, InTheTombTheTriggerStartsTheKingsFight) {
  tomb() = TombWatch{};
  const std::vector<uint32_t> px = runLevel("tomb", 500, "tomb_king.png", watchTomb);
  const TombWatch& w = tomb();
  EXPECT_TRUE(w.friendlyBefore);
  EXPECT_TRUE(w.fight) << "the trigger started the fight and its meter";
  EXPECT_TRUE(w.whirlwind) << "it summoned";
  EXPECT_GE(w.summoned, 1) << "a mummy rose from a whirlwind";
  EXPECT_TRUE(w.snake) << "it sent a snake";
  // His gold and bronze about his head, where the grey floor has none; the
  // floor as far below him, none.
  ASSERT_EQ(w.kingPicture.size(), px.size());
  auto warm = [](int r, int g, int b) { return r > b + 25 && g > b + 10; };
  EXPECT_EQ(pixelsNear(w.kingPicture, {w.kingAt.first, w.kingAt.second + 80}, 40, warm), 0);
  EXPECT_GT(pixelsNear(w.kingPicture, w.kingAt, 40, warm), 200) << "the king shows in the picture";
}


// The player walks from the start into the king's trigger and stands there,
// at its first step inside: the king wakes from his throne and fights
// (summons, sends snakes or strikes) without the player coming any nearer.
struct TombWakeWatch {
  bool fight = false;
  bool acted = false;  // a whirlwind, a snake or a blow
  bool inTrigger = false;
};
TombWakeWatch& tombWake() {
  static TombWakeWatch w;
  return w;
}

TEST_F(MummiesBoot, InTheTombAPlayerStandingInTheTriggerWakesTheKing) {
  tombWake() = TombWakeWatch{};
  runLevel("tomb", 600, nullptr, [](int f) {
    TombWakeWatch& w = tombWake();
    GameObject* p = playerGetObject(0);
    auto* k = dynamic_cast<MummyKing*>(objectFindObject("TombKing"));
    if (!p || !k) return;
    if (f == 0) {
      for (GameObject* o : levelObjects()) {
        auto* t = dynamic_cast<Trigger*>(o);
        if (!t || !t->scriptName || std::strcmp(t->scriptName, "kingfight") != 0) continue;
        // Coming north from the start, the first step inside.
        p->pos = {(t->minX + t->maxX) / 2.0f, t->minY + 2.0f, 0.0f};
        objectUpdateInGrid(p);
        w.inTrigger = true;
      }
      return;
    }
    w.fight |= std::strcmp(bossMeterName, "MummyKing") == 0;
    w.acted |= !levelObjectsOf<SpawnMummy>().empty() || !levelObjectsOf<MummySnake>().empty() ||
               k->state == kKingAttack || k->state == kKingStaffAttack;
  });
  const TombWakeWatch& w = tombWake();
  EXPECT_TRUE(w.inTrigger);
  EXPECT_TRUE(w.fight) << "the trigger started the fight and its meter";
  EXPECT_TRUE(w.acted) << "the king woke and fought";
}

}  // namespace
