/*
 * Drives the mummy king and what he sends out: whirlwinds that raise mummies, poison snakes and
 * the dust of his teleport. A test usually places live players, makes a king, forces a state with
 * setState and steps frames until he leaves it. Stepping the king alone holds his helpers still,
 * so their numbers can be compared with the slots he keeps for them; a helper is then stepped by
 * itself, or everything together where they must act on each other. Loops that count objects clear
 * the level at the end of each case, since leftovers would spoil the next count.
 */
#include "gamecore/creatures2/mummyking.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gamecore/creatures2/mummy.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/skill.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

// Lists the objects on the run lists that are a T, classes derived from T included.
template <class T>
std::vector<T*> kingLive() {
  // Static so that the lambda can reach it without a capture; the caller gets a copy, which a
  // later call does not disturb.
  static std::vector<T*> found;
  found.clear();
  objectIterateRunLists([](GameObject* o) {
    if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
  });
  return found;
}


// Fixture with the particle pool started and the mummy and king resources loaded before a test
// makes any object.
class MummyKings : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    addKindLump(mummyResourceMap);
    addKindLump(mummykingResourceMap);
    objectResolveResourceMap(Gold::resources);
  }
  // n live players in a ring 300 away from the origin.
  void players(int n) {
    nmPlayers = n;
    for (int i = 0; i < n; ++i) {
      // Health above zero makes the player count as live.
      player[i].health = 100.0f;
      // A full turn is 65536, so each player stands a quarter turn on: (300, 0), (0, 300), (-300,
      // 0), (0, -300). A fifth would land on the first.
      new Player({300.0f * icos(i * 16384), 300.0f * isin(i * 16384), 0}, 0, i, 0);
    }
  }
  MummyKing* king(Point3 p = {0, 0, 0}) { return static_cast<MummyKing*>(makeMummyKing(p, 0, nullptr)); }
  // Runs the king alone until it leaves state s.
  void runOut(MummyKing* k, int s, int most = 600) {
    // The cap keeps a state that never ends from hanging the test. Running into it is no failure
    // here, so callers check what the state should have brought about.
    for (int i = 0; i < most && k->state == s; ++i) frame(k);
  }
  // One frame of every object on the run lists.
  void frameAll() {
    // The frame counter is advanced by hand, and the delete list is worked off last, so objects
    // deleted during the frame are gone when this returns.
    ++frameNm;
    runObjectsTask();
    objectProcessDeleteList();
  }
};

TEST_F(MummyKings, FriendlyAndUnhurtUntilTriggerOne) {
  players(1);
  MummyKing* k = king();
  k->creatureFlags |= kCreatureFriendly;
  k->flags |= kObjFriendly;
  const float full = k->health;
  // The blow is followed by a frame, so damage that is only gathered at first would still show in
  // the health.
  k->msg_hurt(20.0f, creaturePlayer[0], 1);
  frame(k);
  EXPECT_EQ(k->health, full);
  EXPECT_EQ(k->damageTaken, 0.0f);

  // Emptied so that the name checked below can only come from the trigger.
  bossMeterName[0] = 0;
  k->msg_trigger(1);
  EXPECT_FALSE(k->creatureFlags & kCreatureFriendly);
  EXPECT_FALSE(k->flags & kObjFriendly);
  EXPECT_STREQ(bossMeterName, "MummyKing");
  EXPECT_EQ(bossMeterCurrent, static_cast<int32_t>(full));
  k->msg_hurt(20.0f, creaturePlayer[0], 1);
  frame(k);
  EXPECT_LT(k->health, full);

  // Trigger 0 takes the staff away and gives it back.
  EXPECT_EQ(k->staff, kKingStaff);
  k->msg_trigger(0);
  EXPECT_EQ(k->staff, 0);
  k->msg_trigger(0);
  EXPECT_EQ(k->staff, kKingStaff);
}

TEST_F(MummyKings, OneSnakeAndOneSoldierPerPlayerAndOneShaman) {
  struct Case {
    int players, snakes, soldiers, shamans;
  } cases[] = {{1, 1, 1, 1}, {2, 2, 2, 1}, {4, 4, 4, 1}};
  for (const Case& c : cases) {
    players(c.players);
    MummyKing* k = king();
    k->setState(kKingSummon);
    EXPECT_TRUE(k->creatureFlags & kCreatureFrontalBlock);
    runOut(k, kKingSummon);
    int soldiers = 0, shamans = 0;
    for (SpawnMummy* w : kingLive<SpawnMummy>()) {
      const std::string name = w->className;
      soldiers += name.find("soldier") != std::string::npos;
      // Each comparison adds 0 or 1, so the class name sorts a whirlwind into one of the two
      // counts.
      shamans += name.find("shaman") != std::string::npos;
      EXPECT_EQ(w->ownerObject(), k);
    }
    EXPECT_EQ(soldiers, c.soldiers) << c.players;
    EXPECT_EQ(shamans, c.shamans) << c.players;
    EXPECT_FALSE(k->bSpawnMummy()) << "every slot is taken";
    // One step for each whirlwind: four players make four soldiers and a shaman, so the count ends
    // at 5.
    EXPECT_EQ(k->summonStep, c.players + 1);

    k->setState(kKingSnakes);
    runOut(k, kKingSnakes);
    EXPECT_EQ(static_cast<int>(kingLive<MummySnake>().size()), c.snakes) << c.players;
    for (int i = 0; i < c.players; ++i) EXPECT_NE(k->snakeSlotObject(i), nullptr);
    // A second launch adds none while every snake still chases.
    k->nextSnake = 0;
    EXPECT_FALSE(k->bSpawnSnake());
    // Takes away the king, his whirlwinds and his snakes, so the next case counts from nothing.
    objectClear();
  }
}

TEST_F(MummyKings, FreedSlotsRefillAsTheirWhirlwindsGo) {
  players(2);
  MummyKing* k = king();
  k->setState(kKingSummon);
  runOut(k, kKingSummon);
  GameObject* kept = k->mummySlotObject(0);
  GameObject* shaman = k->shamanSlotObject();
  ASSERT_NE(k->mummySlotObject(1), nullptr);
  // Deleted outright, without its own fade, to show that the slot follows the object's life and
  // not its state.
  delete k->mummySlotObject(1);
  EXPECT_EQ(k->mummySlotObject(1), nullptr) << "the slot empties with its whirlwind";
  EXPECT_TRUE(k->bSpawnMummy());
  k->setState(kKingSummon);
  runOut(k, kKingSummon);
  // Two soldiers and the shaman: the second summoning made one whirlwind for the empty slot and
  // left the other two, as the pointer checks confirm.
  EXPECT_EQ(kingLive<SpawnMummy>().size(), 3u);
  EXPECT_EQ(k->mummySlotObject(0), kept);
  EXPECT_EQ(k->shamanSlotObject(), shaman);
  EXPECT_NE(k->mummySlotObject(1), nullptr);
}

// The shares lie on both sides of the borders at two and one thirds: 0.7 still gives desert
// mummies, 0.6 and 0.34 temple ones, 0.3 elite ones.
TEST_F(MummyKings, TougherMummiesByThirdsOfItsHealth) {
  struct Case {
    float share;
    const char* soldier;
    const char* shaman;
  } cases[] = {
      {1.0f, "mummydesertsoldier", "mummydesertshaman"},
      {0.7f, "mummydesertsoldier", "mummydesertshaman"},
      {0.6f, "mummytemplesoldier", "mummytempleshaman"},
      {0.34f, "mummytemplesoldier", "mummytempleshaman"},
      {0.3f, "mummyelitesoldier", "mummyeliteshaman"},
  };
  for (const Case& c : cases) {
    players(1);
    MummyKing* k = king();
    // Set before the state is entered, since the kind of mummy depends on the health he has while
    // summoning.
    k->health = k->maxHealth * c.share;
    k->setState(kKingSummon);
    runOut(k, kKingSummon);
    auto* soldier = static_cast<SpawnMummy*>(k->mummySlotObject(0));
    auto* shaman = static_cast<SpawnMummy*>(k->shamanSlotObject());
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(shaman, nullptr);
    EXPECT_STREQ(soldier->className, c.soldier) << c.share;
    EXPECT_STREQ(shaman->className, c.shaman) << c.share;
    // The whirlwind raises that mummy once its dust has risen.
    for (int i = 0; i <= DustDevil::kEmitFrames + 1; ++i) frame(soldier);
    auto* raised = dynamic_cast<Mummy*>(soldier->mummyObject());
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->type, mummyTypeOf(c.soldier));
    EXPECT_TRUE(raised->creatureFlags & kCreatureGenerated);
    objectClear();
  }
}

TEST_F(MummyKings, BlocksWhileShieldingSummoningOrTeleporting) {
  players(1);
  struct Case {
    int state;
    bool blocks;
  } cases[] = {{kKingShield, true},      {kKingSummon, true}, {kKingTeleport, true},
               {kKingAttack, false},     {kKingStaffAttack, false}, {kStateIdle, false}};
  for (const Case& c : cases) {
    MummyKing* k = king();
    k->setState(c.state);
    EXPECT_EQ(static_cast<bool>(k->creatureFlags & kCreatureFrontalBlock), c.blocks) << c.state;
    // Leaving the state must clear the block flag, or he would go on blocking while he pursues.
    k->setState(kStatePursue);
    EXPECT_FALSE(k->creatureFlags & kCreatureFrontalBlock) << "dropped at the next change, from " << c.state;
  }
}

TEST_F(MummyKings, ItsTeleportHidesItFortyFramesAndReturnsItHome) {
  players(1);
  MummyKing* k = king({0, 0, 0});
  // Home is about 424 away from where he stands, well beyond the home range of 100, so the
  // teleport has to bring him back.
  k->homePos = {300, -300, 0};
  k->homeRange = 100.0f;
  k->setEnemy(creaturePlayer[0]);
  k->setState(kKingTeleport);
  EXPECT_EQ(kingLive<DustDevil>().size(), 1u);
  for (int i = 0; i < 40; ++i) frame(k);
  EXPECT_TRUE(k->teleported);
  EXPECT_EQ(k->pos.x, 300.0f);
  EXPECT_TRUE(k->flags & kObjNoGridDraw);
  // Only the king is stepped, so the whirlwind at his old place has not aged and is counted with
  // the one at his new place.
  EXPECT_EQ(kingLive<DustDevil>().size(), 2u);
  for (int i = 0; i < 40; ++i) frame(k);
  EXPECT_FALSE(k->flags & kObjNoGridDraw) << "it shows again at its new place";
  runOut(k, kKingTeleport, 100);
  EXPECT_EQ(k->state, kStatePursue);
}

TEST_F(MummyKings, ItsDeathTurnsEverySummonedMummyToDust) {
  players(2);
  MummyKing* k = king();
  k->creatureFlags |= kCreatureFriendly;  // keep it from thinking about the players
  k->setState(kKingSummon);
  runOut(k, kKingSummon);
  // Off the run lists he takes no more turns in frameAll, but he still exists as the owner his
  // mummies look to.
  objectRemoveFromRunList(k);
  for (int i = 0; i < DustDevil::kEmitFrames + 3; ++i) frameAll();
  ASSERT_EQ(kingLive<Mummy>().size(), 3u);
  // Counted before the mummies go, so the later comparison shows whether their end dropped any.
  const size_t gold = kingLive<Gold>().size();
  k->flags |= kObjNeverTarget | kObjPassable;  // the king is dead
  for (int i = 0; i < 3; ++i) frameAll();
  EXPECT_EQ(kingLive<Mummy>().size(), 0u);
  EXPECT_EQ(kingLive<SpawnMummy>().size(), 0u);
  EXPECT_EQ(kingLive<Gold>().size(), gold) << "dust drops nothing";
}

// ---- whirlwinds and snakes --------------------------------------------------------------

TEST_F(MummyKings, APlainWhirlwindGoesSeventyFiveFramesAfterItsEmission) {
  DustDevil* d = dustDevilAt({0, 0, 0});
  ASSERT_NE(d->particleSystem, 0);
  for (int i = 0; i < DustDevil::kEmitFrames; ++i) frame(d);
  EXPECT_GT(P_LiveParticles(&fxDust), 0);
  EXPECT_NEAR(d->growth, 96.0f, 0.01f);
  // Stops one frame short of the end, so the two checks pin the removal to exactly the last fade
  // frame.
  for (int i = 0; i < DustDevil::kFadeFrames - 1; ++i) frame(d);
  ASSERT_TRUE(onRunList(d));
  frame(d);
  EXPECT_FALSE(onRunList(d));
}

TEST_F(MummyKings, AWhirlwindWithoutAParticleSystemShowsNothing) {
  // Takes every particle system until a handle of 0 says there are no more. They are given back at
  // the end of the test.
  std::vector<int> taken;
  while (int h = P_CreateParticleSystem()) taken.push_back(h);
  MummyKing* k = king();
  auto* w = soldierMake<SpawnMummy>(Point3{0, 0, 0}, "mummydsh", k);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->particleSystem, 0);
  for (int i = 0; i <= DustDevil::kEmitFrames + 1; ++i) frame(w);
  EXPECT_EQ(P_LiveParticles(&fxDust), 0);
  EXPECT_NE(w->mummyObject(), nullptr) << "it still raises its mummy";
  for (int h : taken) P_DeleteParticleSystem(h);
}

TEST_F(MummyKings, ASummoningWhirlwindWithoutItsMummyDeletesItself) {
  MummyKing* k = king();
  // Made while blocks are still free, as only its mummy is meant to fail.
  auto* w = soldierMake<SpawnMummy>(Point3{0, 0, 0}, "mummyeso", k);
  // Every block taken: the mummy cannot be made.
  std::vector<void*> blocks;
  // Empties each block size in turn; a null from operator new ends the inner loop. No object is
  // constructed in these blocks, so they go back through operator delete, not a delete expression.
  for (int size : {kBlockSize2, kBlockSize1, kBlockSize0})
    while (void* b = GameObject::operator new(static_cast<size_t>(size))) blocks.push_back(b);
  for (int i = 0; i <= DustDevil::kEmitFrames; ++i) frame(w);
  EXPECT_FALSE(onRunList(w)) << "spawned, nothing linked: gone at once";
  for (void* b : blocks) GameObject::operator delete(b);

  // A whirlwind whose mummy was destroyed goes too.
  auto* v = soldierMake<SpawnMummy>(Point3{0, 0, 0}, "mummyeso", k);
  for (int i = 0; i <= DustDevil::kEmitFrames + 1; ++i) frame(v);
  ASSERT_NE(v->mummyObject(), nullptr);
  delete v->mummyObject();
  frame(v);
  EXPECT_FALSE(onRunList(v));
}

TEST_F(MummyKings, ASnakeRetargetsWithinAThousandOrCircles) {
  players(2);
  // Both players start within 1000 of the snake at the origin, so the switch to the second depends
  // on the first one's flag and not on distance.
  creaturePlayer[0]->pos = {200, 0, 0};
  creaturePlayer[1]->pos = {0, 900, 0};
  MummyKing* k = king({-5000, 0, 0});
  auto* s = soldierMake<MummySnake>(Point3{0, 0, 0}, short{0}, k, creaturePlayer[0], nullptr);
  frame(s);
  EXPECT_EQ(s->targetObject(), creaturePlayer[0]);
  creaturePlayer[0]->flags |= kObjNeverTarget;
  frame(s);
  EXPECT_EQ(s->targetObject(), creaturePlayer[1]) << "the nearest living player within 1000";
  creaturePlayer[1]->pos = {0, 5000, 0};
  creaturePlayer[1]->flags |= kObjNeverTarget;
  // The difference below is cut back to 16 bits, so it is right across the wrap: from 32700 the
  // heading goes to -32686, and the difference is still 150.
  const int16_t before = s->heading;
  frame(s);
  EXPECT_EQ(static_cast<int16_t>(s->heading - before), 150) << "no one left: it circles";
  // It lives 300 frames.
  for (int i = 0; i < MummySnake::kLifeFrames && onRunList(s); ++i) frame(s);
  EXPECT_FALSE(onRunList(s));
}

TEST_F(MummyKings, ASnakeBitesOnceWithPoisonOfItsRamp) {
  players(1);
  Creature* target = creaturePlayer[0];
  target->pos = {40, 0, 0};
  MummyKing* k = king({-5000, 0, 0});
  // Starts at half the target's height and 40 away, so it can fly level into the body.
  auto* s = soldierMake<MummySnake>(Point3{0, 0, target->height * 0.5f}, short{0}, k, target, nullptr);
  const float poisonBefore = target->poisonLevel;
  int frames = 0;
  while (onRunList(s) && frames < 100) {
    frame(s);
    ++frames;
  }
  // Far below its life of 300 frames, so it ended by biting and not by age.
  EXPECT_LT(frames, 30) << "it reached its target and bit";
  EXPECT_GT(target->poisonLevel, poisonBefore);
  // The poison's minimum and maximum are both the creature ramp's value.
  const int m = skills[kSkillPoisonWeapons]->evaluateCreatureRampAtRank(0, 1);
  // A ramp value of 0 would let the two checks below pass without any poison.
  EXPECT_GT(m, 0);
  EXPECT_EQ(target->poisonDamage[0], m);
  EXPECT_EQ(target->poisonDamage[1], m);
  // Its owner's death ends a snake at once.
  auto* t = soldierMake<MummySnake>(Point3{0, 0, 0}, short{0}, k, target, nullptr);
  k->flags |= kObjNeverTarget;
  frame(t);
  EXPECT_FALSE(onRunList(t));
}

}  // namespace
