// The sample disc's level scripts acting on their creatures, booted
// headless: the tomb's mummy king is friendly and unhurt on its throne until
// a player steps into the trigger before it, and once every monster of the
// tomb has fallen the level marks it cleared; the arena is won once its
// knight has fallen; the crypt's warden stays out of sight until the
// mummies' shaman has fallen, then steps out.
#include <gtest/gtest.h>

#include <vector>

#include "gamecore/creatures2/mummy.h"
#include "gamecore/creatures2/mummyking.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

constexpr int kStepIn = 60;   // the field the player steps into the trigger
constexpr int kStrike = 150;  // from this field on every monster is struck down

struct TombScriptWatch {
  bool friendlyWhileWaiting = true;  // friendly, idle and unhurt until the trigger
  bool hostileAfter = false;      // the king lost its friendly flags
  int clearedBeforeStrike = 0;    // "tombCleared" before anything fell
  int clearedAt = -1;
  bool kingDeadWhenCleared = false;
};
TombScriptWatch& tombWatch() {
  static TombScriptWatch w;
  return w;
}

void watchTombScript(int f) {
  TombScriptWatch& w = tombWatch();
  Player* p = playerGetObject(0);
  MummyKing* k = dynamic_cast<MummyKing*>(objectFindObject("TombKing"));
  if (!p || !k) return;
  if (f < kStepIn) {
    // A blow from the waiting player does the king no harm.
    const float before = k->health;
    k->msg_hurt(40.0f, p, 0);
    w.friendlyWhileWaiting &= (k->creatureFlags & kCreatureFriendly) && (k->flags & kObjFriendly) &&
                              k->health == before && k->health == k->maxHealth && p->isEnemy(k) == 0 &&
                              k->enemyObject() == nullptr;
  }
  if (f == kStepIn) {
    // Into the trigger before the throne.
    p->pos = {0.0f, 150.0f, 0.0f};
    objectUpdateInGrid(p);
  }
  if (f == kStepIn + 10) {
    w.hostileAfter = !(k->creatureFlags & kCreatureFriendly) && !(k->flags & kObjFriendly) && p->isEnemy(k) == 1;
  }
  if (f == kStrike - 1) w.clearedBeforeStrike = scriptGetGameState("tombCleared");
  if (f >= kStrike) {
    // Every living monster falls; the whirlwinds raise no more.
    for (GameObject* o : levelObjects()) {
      if (dynamic_cast<SpawnMummy*>(o)) objectAddToDeleteList(o);
      if ((o->flags & (kObjCreature | kObjPlayer | kObjNeverTarget)) == kObjCreature)
        o->msg_hurt(static_cast<Creature*>(o)->health + 1000.0f, p, 0);
    }
    if (w.clearedAt < 0 && scriptGetGameState("tombCleared") == 1) {
      w.clearedAt = f;
      w.kingDeadWhenCleared = (k->flags & kObjNeverTarget) != 0;
    }
  }
}

class LevelScriptBoot : public LevelBoot {};

TEST_F(LevelScriptBoot, TheTombsKingWaitsFriendlyAndTheClearedTombIsMarked) {
  tombWatch() = TombScriptWatch{};
  runLevel("tomb", 400, nullptr, watchTombScript);
  const TombScriptWatch& w = tombWatch();
  EXPECT_TRUE(w.friendlyWhileWaiting) << "friendly and unhurt until the trigger";
  EXPECT_TRUE(w.hostileAfter) << "the trigger woke the king";
  EXPECT_EQ(w.clearedBeforeStrike, 0) << "monsters remained";
  EXPECT_GE(w.clearedAt, kStrike) << "the level noticed the tomb was cleared";
  EXPECT_TRUE(w.kingDeadWhenCleared) << "the king's body lies there: the dead are no monsters";
}

struct ArenaScriptWatch {
  int wonBeforeStrike = -1;
  int wonAt = -1;
  bool knightDeadWhenWon = false;
};
ArenaScriptWatch& scriptArena() {
  static ArenaScriptWatch w;
  return w;
}

void watchArenaScript(int f) {
  ArenaScriptWatch& w = scriptArena();
  Player* p = playerGetObject(0);
  GameObject* k = objectFindObject("ArenaKnight");
  if (!p || !k) return;
  if (f == kStrike - 1) w.wonBeforeStrike = scriptGetGameState("arenaWon");
  if (f < kStrike) return;
  if (!(k->flags & kObjNeverTarget)) k->msg_hurt(static_cast<Creature*>(k)->health + 1000.0f, p, 0);
  if (w.wonAt < 0 && scriptGetGameState("arenaWon") == 1) {
    w.wonAt = f;
    w.knightDeadWhenWon = (k->flags & (kObjCreature | kObjNeverTarget)) == (kObjCreature | kObjNeverTarget);
  }
}

TEST_F(LevelScriptBoot, TheArenaIsWonWhenItsKnightHasFallen) {
  scriptArena() = ArenaScriptWatch{};
  runLevel("arena", 300, nullptr, watchArenaScript);
  const ArenaScriptWatch& w = scriptArena();
  EXPECT_EQ(w.wonBeforeStrike, 0) << "the knight stood";
  EXPECT_GE(w.wonAt, kStrike) << "the level noticed the knight's fall";
  EXPECT_TRUE(w.knightDeadWhenWon) << "its body lies there: a dead creature is no live object";
}

struct CryptScriptWatch {
  bool wardenHiddenWhileShamanStands = true;  // off the grid, the script's bit set, not hurt
  int wardens = 0;
  int shownAt = -1;
  bool shamanDeadWhenShown = false;
  bool wardenOnGrid = false;  // on the grid, awake, at the end
};
CryptScriptWatch& crypt() {
  static CryptScriptWatch w;
  return w;
}

void watchCryptScript(int f) {
  CryptScriptWatch& w = crypt();
  Player* p = playerGetObject(0);
  auto* warden = dynamic_cast<Creature*>(objectFindObject("CryptWarden"));
  GameObject* shaman = objectFindObject("CryptShaman");
  if (!p || !warden || !shaman) return;
  if (f == 0) {
    GameObject* found[4];
    objectFindObject("CryptWarden", found, 4);
    while (found[w.wardens]) ++w.wardens;
  }
  const bool shown = scriptGetGameState("cryptWarden") == 1;
  if (!shown) {
    const float before = warden->health;
    warden->msg_hurt(10.0f, p, 0);
    w.wardenHiddenWhileShamanStands &= objectIsOffGrid(warden) && (warden->mode & 0x08) && warden->health == before;
  }
  if (f >= kStrike && !(shaman->flags & kObjNeverTarget))
    shaman->msg_hurt(static_cast<Creature*>(shaman)->health + 1000.0f, p, 0);
  if (shown && w.shownAt < 0) {
    w.shownAt = f;
    w.shamanDeadWhenShown = (shaman->flags & kObjNeverTarget) != 0;
  }
  w.wardenOnGrid = !objectIsOffGrid(warden) && warden->mode == 0;
}

TEST_F(LevelScriptBoot, TheCryptsWardenStepsOutWhenTheShamanHasFallen) {
  crypt() = CryptScriptWatch{};
  runLevel("crypt", 300, nullptr, watchCryptScript);
  const CryptScriptWatch& w = crypt();
  EXPECT_EQ(w.wardens, 1);
  EXPECT_TRUE(w.wardenHiddenWhileShamanStands) << "out of sight and out of reach";
  EXPECT_GE(w.shownAt, kStrike) << "it stepped out once the shaman fell";
  EXPECT_TRUE(w.shamanDeadWhenShown);
  EXPECT_TRUE(w.wardenOnGrid) << "back on the grid, awake";
}

}  // namespace
