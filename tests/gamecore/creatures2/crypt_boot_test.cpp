// The sample disc's crypt, booted headless with a shadow knight: the red and
// the blue skeletons of the hall strike each other (their blows hurt no
// skeleton), and the knight's second spell button raises a skelight ahead of
// it, which rises unhurt and then attacks a skeleton. Two runs end alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gamecore/creatures2/skeleton.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct CryptWatch {
  int reds = 0, blues = 0;
  int redStrikesBlue = 0, blueStrikesRed = 0;
  bool skeletonHurt = false;
  Skelight* risen = nullptr;
  int risenSeen = -1, risenIdle = -1, risenAttacks = -1;
  bool risenHurtWhileRising = false;
  Point3 casterAt{}, risenAt{};
  short casterYaw = 0;
  bool resources = false;
  Point3 redAt{}, blueAt{}, risenLast{};
};
CryptWatch& cryptWatch() {
  static CryptWatch w;
  return w;
}

constexpr int kSummonPress = 20;

int slotOf(int skill) {
  for (int i = 0; i < 15; ++i)
    if (player[0].spellBook[i].type == skill) return i;
  return -1;
}

void watchCrypt(int field) {
  CryptWatch& w = cryptWatch();
  Player* knight = playerGetObject(0);
  if (!knight) return;
  if (field == 0) {
    // Only the hall's skeletons: the crypt's other dead stay out of this
    // watch, and the clash starts from one random state whatever they drew.
    for (GameObject* o : levelObjects())
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && !dynamic_cast<Skeleton*>(o))
        objectAddToDeleteList(o);
    syncRandState = 4242;
    w.resources = lumpQueryResource("skelcom.lmp", "5_ataka.anm") && lumpQueryResource("fx.lmp", "spel_de_sumskel.anm") &&
                  lumpQueryResource("icons.lmp", "icraiseskeleton.tex");
    givePlayerSkill(kSkillSummonSkeleton, 0);
    player[0].quickSpell[1] = static_cast<int8_t>(slotOf(kSkillSummonSkeleton));
  }
  player[0].energy = std::max(player[0].maxEnergy, 200.0f);
  const bool press = field >= kSummonPress && field < kSummonPress + 10;
  hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(press ? spellButton2[0] : 0)});
  const std::vector<Skelight*> risen = levelObjectsOf<Skelight>();
  if (field == 0) w.reds = w.blues = 0;
  for (Skeleton* s : levelObjectsOf<Skeleton>()) {
    // Until the skelight comes only skeletons strike skeletons.
    if (risen.empty() && s->health < s->maxHealth) w.skeletonHurt = true;
    if (field == 0) (s->m_colour == kSkeletonRed ? w.reds : w.blues) += 1;
    (s->m_colour == kSkeletonRed ? w.redAt : w.blueAt) = s->pos;
    auto* e = dynamic_cast<Skeleton*>(s->enemyObject());
    if (s->state == kSkeletonAttack && e && e->m_colour != s->m_colour)
      ++(s->m_colour == kSkeletonRed ? w.redStrikesBlue : w.blueStrikesRed);
  }
  if (!risen.empty()) {
    Skelight* s = risen[0];
    if (!w.risen) {
      w.risen = s;
      w.risenSeen = field;
      w.risenAt = s->pos;
      w.casterAt = knight->pos;
      w.casterYaw = s->yaw;
      // A blow while it climbs out of the ground.
      s->msg_hurt(s->maxHealth * 0.5f, knight, 8);
    }
    if (s->state == kSkelightRising && s->health < s->maxHealth && field > w.risenSeen) w.risenHurtWhileRising = true;
    if (s->state == kStateIdle && w.risenIdle < 0) w.risenIdle = field;
    if (s->state == kSkelightAttack && dynamic_cast<Skeleton*>(s->enemyObject()) && w.risenAttacks < 0)
      w.risenAttacks = field;
    w.risenLast = s->pos;
  }
}

bool reddish(int r, int g, int b) { return r > 60 && r > g + 25 && r > b + 25; }
bool bluish(int r, int g, int b) { return b > 60 && b > r + 25 && b > g + 10; }
bool paleBone(int r, int g, int b) { return g > 80 && g > r + 12 && g > b + 12; }

class CryptBoot : public LevelBoot {};

TEST_F(CryptBoot, RedAndBlueClashAndTheSummonedSkeletonRisesThenFights) {
  character = 8;
  cryptWatch() = CryptWatch{};
  const std::vector<uint32_t> picture = runLevel("crypt", 700, "crypt_skeletons.png", watchCrypt);
  const uint64_t hash = creatureStateHash();
  CryptWatch& w = cryptWatch();
  EXPECT_TRUE(w.resources) << "the disc holds the skeletons' moves, the summon's sequence and its icon";
  EXPECT_EQ(w.reds, 3);
  EXPECT_EQ(w.blues, 3);
  EXPECT_GT(w.redStrikesBlue, 0);
  EXPECT_GT(w.blueStrikesRed, 0);
  EXPECT_FALSE(w.skeletonHurt) << "skeletons ignore each other's blows";

  ASSERT_NE(w.risen, nullptr) << "no skeleton was summoned";
  EXPECT_GE(w.risenSeen, kSummonPress);
  // About 36 ahead of the knight (the cast point is the knight's hand).
  EXPECT_NEAR(std::hypot(w.risenAt.x - w.casterAt.x, w.risenAt.y - w.casterAt.y), 36.0f, 8.0f);
  EXPECT_FALSE(w.risenHurtWhileRising) << "it rises immune";
  ASSERT_GT(w.risenIdle, w.risenSeen) << "the rise ends";
  ASSERT_GT(w.risenAttacks, w.risenIdle) << "then it attacks a skeleton";

  // The probes: the red and the blue paint where the skeletons stand, the
  // skelight's pale green bones where it fights.
  EXPECT_GT(pixelsNear(picture, pictureOf({w.redAt.x, w.redAt.y, 40.0f}), 24, reddish), 8);
  EXPECT_GT(pixelsNear(picture, pictureOf({w.blueAt.x, w.blueAt.y, 40.0f}), 24, bluish), 8);
  EXPECT_GT(pixelsNear(picture, pictureOf({w.risenLast.x, w.risenLast.y, 40.0f}), 24, paleBone), 8);

  // The same run again ends in the same state.
  TearDown();
  SetUp();
  cryptWatch() = CryptWatch{};
  runLevel("crypt", 700, nullptr, watchCrypt);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs differ";
}

}  // namespace
