/*
 * Checks a missile from launch to end: its light and trail, straight flight, what a contact does
 * for each pairing of owner and target, sticking, deflection, explosion, copying and drawing.
 * Cases launch a missile and then either call msg_collision directly, to test the decision alone,
 * or run the objects task, so that flight finds the contact itself. Targets are a Creature that
 * records each hurt and does not lose health, which lets a case read the damage and kinds that
 * were passed on. Random outcomes are made repeatable by choosing the shared random state just
 * before the contact.
 */
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/objects/missile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/sound/sound.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/item.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace {

// A creature with a model of its own that records its hurts.
class Goblin : public Creature {
 public:
  Goblin(Point3 p, _modelHeader* m, uint32_t extraFlags = 0)
      : Creature(p, 0, nullptr, 100.0f, nullptr), model(m) {
    flags |= extraFlags;
  }
  _modelHeader* getModel() override { return model; }
  // Only records the call. The target's health is untouched, so it cannot die in the middle of a
  // case, and a hurt of zero damage is still seen as one entry.
  void msg_hurt(float damage, GameObject*, int kinds) override {
    hurts.push_back(damage);
    hurtKinds = kinds;
  }
  // Players always count as enemies; for other objects the case decides through the enemies field.
  int isEnemy(GameObject* other) override { return other->flags & kObjPlayer ? 1 : enemies; }
  _modelHeader* model;
  std::vector<float> hurts;
  int hurtKinds = -1;
  int enemies = 0;
};

// A plain object without the creature flag, used as an obstacle for a missile to strike.
class MissileCrate : public GameObject {
 public:
  explicit MissileCrate(Point3 p) : GameObject(p, nullptr, nullptr) {}
};

class MissileWeapons : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    lightInit();
    initTrails();
    P_Init();
    levelFlags = 0;
    worldDifficulty = 1.0f;
    // Creatures deflect nothing unless a case gives them a chance.
    dodge()->setCreatureRamp(0, 0, 0, 0.0f);
    toolwriters::LumpWriter fx;
    for (const char* name : {"spel_cas_firearrow.anm", "spel_hit_explarrow.anm", "impct_mtl_stone1.anm",
                             "impct_mtl_stone2.anm", "impct_mtl_stone3.anm", "impct_mtl_stone4.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);

    // Two large shadow points and a small one nearer the front.
    toolwriters::ModelWriter w(1);
    w.setChunk(0, 0, {});
    // The points with 0x0A00 stand at heights 10, 40 and 60, and the one with 0x0100 at 45. An
    // arrow arriving at 48 is nearest to the last, but must choose index 1 at height 40.
    w.setShadowPoints({{{0, 0, 10}, 0x0A00, 0}, {{0, 0, 40}, 0x0A00, 0}, {{0, 0, 60}, 0x0A00, 0},
                       {{0, 0, 45}, 0x0100, 0}});
    modelBytes = w.build();
    void* p = memAlloc(static_cast<int>(modelBytes.size()), "test model");
    std::memcpy(p, modelBytes.data(), modelBytes.size());
    modelInitModel(p, static_cast<int>(modelBytes.size()), "goblin.vif");
    // The header is the start of the allocated copy itself, so that block must stay in place for
    // as long as a goblin uses the model.
    goblinModel = static_cast<_modelHeader*>(p);
  }
  void TearDown() override {
    // Sequences started by hits are global. They are unlinked and emptied here so that none
    // carries over into the next case.
    for (int s = 0; s < kSoundSequences; ++s) listDestroy(&sequence[s].link);
    for (int s = 0; s < kSoundSequences; ++s) sequence[s].state.count = 0;
    levelFlags = 0;
    // Puts back the dodge chances, which SetUp sets to zero and the deflection case raises to 30.
    dodge()->initRamps();
    ObjectsTest::TearDown();
  }
  static SkillDodge* dodge() { return static_cast<SkillDodge*>(skills[kSkillDodge]); }

  // Fills in the arguments the cases share: damage from 3 to 9 and an attack rating of 50. The
  // checks on hurts and on the chance to land rest on these numbers.
  MissileWeapon* launch(int kind, Point3 at, Point3 v, Creature* owner, _modelHeader* m = nullptr,
                        item::description* it = nullptr) {
    return new MissileWeapon(kind, m, nullptr, at, v, 0, owner, nullptr, nullptr, 3, 9, 0, 0, 50, 1, it);
  }
  // Sets syncRandState so that the next deflection roll is below 30, or not.
  static void rollBelow30(bool below) {
    // Tries seeds from 1 upwards, rolling on a copy. The shared state thus receives the seed from
    // before the roll, and the game's next roll from 1 to 100 repeats the one tested here. Any
    // other roll made in between would spoil this.
    for (uint32_t seed = 1;; ++seed) {
      uint32_t s = seed;
      int roll = randNext(&s) % 100 + 1;
      if ((roll < 30) == below) {
        syncRandState = seed;
        return;
      }
    }
  }
  static bool live(GameObject* o) {
    bool found = false;
    // The grid callback is a lambda without captures, so the wanted object and the result pass
    // through statics that are set again on each call. Only addresses are compared and o is never
    // dereferenced, so asking about a deleted object is allowed.
    static GameObject* wanted;
    static bool* out;
    wanted = o;
    out = &found;
    objectIterateGrid([](GameObject* g) { *out = *out || g == wanted; });
    return found;
  }

  toolwriters::Bytes modelBytes;
  _modelHeader* goblinModel = nullptr;
};

TEST_F(MissileWeapons, LaunchSetsTheLightTheTrailAndTheRunList) {
  struct Case {
    int kind;
    uint32_t level;
    bool lit;
    bool trail;
    int16_t blue;
  } cases[] = {
      {kMissilePlain, 0, false, true, 0},
      {kMissilePlain, 0x100, false, false, 0},  // underwater: no plain-arrow trail
      {kMissilePlainNoTrail, 0, false, false, 0},
      {kMissileFire, 0, true, false, 0},
      {kMissileIce, 0, true, false, 255},
  };
  for (const Case& c : cases) {
    levelFlags = c.level;
    MissileWeapon* m = launch(c.kind, {0, 0, 50}, {600, 0, 0}, nullptr);
    EXPECT_EQ(m->flags & 0x4081u, 0x4081u);
    EXPECT_EQ(m->cullRadius, 72);
    EXPECT_EQ(m->radius, 12.0f);
    EXPECT_EQ(m->expiry, frameNm + 250);
    EXPECT_EQ(m->light.link != nullptr, c.lit) << c.kind;
    EXPECT_EQ(m->light.radius, 168.0f);
    EXPECT_EQ(m->light.colour[2], c.blue);
    EXPECT_EQ(m->light.colour[3], -32);
    EXPECT_EQ(m->trail != 0, c.trail) << c.kind << " " << c.level;
    // Exactly one entry: the missile joins the run list on launch, and the one from the previous
    // row left it when deleted.
    EXPECT_EQ(ids(runList).size(), 1u);
    delete m;
  }
  // An item whose own effects trail the missile suppresses the plain trail.
  item::description flaming;
  flaming.kind = 1;
  flaming.attributes[1].id = 22;
  flaming.attributes[1].value[0] = 5;
  // Same kind and dry level as the first row of the table, which does get a trail, so the item is
  // what makes the difference.
  MissileWeapon* m = launch(kMissilePlain, {0, 0, 50}, {600, 0, 0}, nullptr, nullptr, &flaming);
  EXPECT_EQ(m->trail, 0);
}

TEST_F(MissileWeapons, FliesStraightAndEndsAfter250Frames) {
  MissileWeapon* m = launch(kMissilePlainNoTrail, {0, 0, 50}, {0, 0, 0}, nullptr);
  m->velocity = {100, 50, 0};
  m->spinSpeed = 300;
  runObjectsTask();
  // One step covers a fiftieth of the velocity: 100 gives 2 and 50 gives 1. Other cases rely on
  // this too, as 600 moves an arrow 12 per step.
  EXPECT_EQ(m->pos.x, 2.0f);
  EXPECT_EQ(m->pos.y, 1.0f);
  EXPECT_EQ(m->pos.z, 50.0f) << "no gravity";
  EXPECT_EQ(m->spinAngle, 300);
  int launched = frameNm, goneAt = 0;
  // The limit of 300 lies beyond the expected 250, so a missile that never expires ends the loop
  // with goneAt still 0 and fails the check.
  for (int i = 0; i < 300 && !goneAt; ++i) {
    ++frameNm;
    runObjectsTask();
    if (runList.empty()) goneAt = frameNm;
  }
  EXPECT_EQ(goneAt, launched + 250);
}

TEST_F(MissileWeapons, WhatAContactDoesByTargetAndOwner) {
  // An unresolved contact leaves hitState at 0 and hurts nobody, so the missile can still hit
  // something else. In the two refused player rows the owner's isEnemy answers 1, so the refusal
  // comes from the target's player or friendly flag.
  struct Case {
    const char* what;
    bool playerOwner;
    uint32_t targetFlags;  // 0x20 makes it a creature
    int enemies;           // what a creature owner's isEnemy answers
    bool resolved;
    uint8_t hitState;
  } cases[] = {
      {"a monster's arrow at a friend of its owner", false, kObjCreature, 0, false, 0},
      {"a monster's arrow at an enemy of its owner", false, kObjCreature, 1, true, kMissileHitCreature},
      {"a player's arrow at another player", true, kObjCreature | kObjPlayer, 1, false, 0},
      {"a player's arrow at a friendly creature", true, kObjCreature | kObjFriendly, 1, false, 0},
      {"a player's arrow at a monster", true, kObjCreature, 1, true, kMissileHitCreature},
      {"a monster's arrow at a player", false, kObjCreature | kObjPlayer, 1, true, kMissileHitPlayer},
  };
  for (const Case& c : cases) {
    Goblin* owner = new Goblin({-500, 0, 0}, nullptr, c.playerOwner ? kObjPlayer : 0u);
    owner->enemies = c.enemies;
    Goblin* target = new Goblin({0, 0, 0}, nullptr);
    // Swaps the creature bit for the row's flags and keeps the rest of what the constructor set.
    target->flags = (target->flags & ~kObjCreature) | c.targetFlags;
    MissileWeapon* m = launch(kMissilePlainNoTrail, {0, 0, 20}, {300, 0, 0}, owner);
    m->msg_collision(target);
    EXPECT_EQ(target->hurts.size(), c.resolved ? 1u : 0u) << c.what;
    if (c.resolved) {
      EXPECT_GE(target->hurts[0], 3.0f) << c.what;
      EXPECT_LE(target->hurts[0], 9.0f) << c.what;
    }
    EXPECT_EQ(m->hitState, c.hitState) << c.what;
    delete m;
    delete target;
    delete owner;
  }
  // Anything that is not a creature stops the missile; a breakable container
  // is knocked on first.
  MissileWeapon* m = launch(kMissilePlainNoTrail, {0, 0, 20}, {300, 0, 0}, nullptr);
  char breakable[] = "breakable=1";
  char* boxTags[] = {breakable, nullptr};
  // The container takes its settings from the tag list, which must end with a null pointer.
  AutoContainer* box = new AutoContainer(nullptr, {0, 0, 0}, 0, boxTags);
  m->msg_collision(box);
  EXPECT_EQ(m->hitState, kMissileHitOther);
  EXPECT_EQ(box->containerState, 1) << "knocked on: it breaks at its next step";
  Goblin* late = new Goblin({0, 0, 0}, nullptr);
  // hitState was already set by the box, so this second contact must do nothing, though the goblin
  // alone would have been a valid target.
  m->msg_collision(late);
  EXPECT_TRUE(late->hurts.empty()) << "only the first contact counts";
}

TEST_F(MissileWeapons, APlainPlayerArrowSticksRidesAndGoesWithTheCorpse) {
  Goblin* shooter = new Goblin({-500, 0, 0}, nullptr, kObjPlayer);
  shooter->enemies = 1;
  Goblin* goblin = new Goblin({30, 0, 0}, goblinModel);
  MissileWeapon* m = launch(kMissilePlain, {0, 0, 48}, {600, 0, 0}, shooter);
  // The goblin is 30 ahead and the arrow covers 12 in this step, which is enough for the two to
  // touch, so the hit happens on the first run.
  runObjectsTask();
  ASSERT_EQ(goblin->hurts.size(), 1u);
  EXPECT_EQ(m->stuckIn(), goblin);
  // The nearest of the large points: 40 up lies nearest to 48; the small one
  // at 45 is too small.
  EXPECT_EQ(m->shadowBall, 1);
  EXPECT_EQ(m->flags & kObjPassable, kObjPassable);
  for (int i = 0; i < 5; ++i) {
    ++frameNm;
    runObjectsTask();
  }
  EXPECT_TRUE(live(m)) << "it rides the goblin";
  // Marks the corpse as vanished without deleting the goblin. Two steps are allowed for the arrow
  // to notice and then be removed.
  goblin->creatureFlags |= kCreatureGone;
  ++frameNm;
  runObjectsTask();
  ++frameNm;
  runObjectsTask();
  EXPECT_FALSE(live(m)) << "it goes when the corpse vanishes";

  // Into a skeleton it does not stick, and it is gone after the hit.
  addEmptySkeletonLumps();
  Skeleton* skeleton = new Skeleton({1030, 0, 0}, 0, nullptr, nullptr, 0);
  MissileWeapon* m2 = launch(kMissilePlain, {1000, 0, 48}, {600, 0, 0}, shooter);
  ++frameNm;
  runObjectsTask();
  // Read before the next step, since the arrow is deleted during it and m2 must not be
  // dereferenced afterwards.
  EXPECT_EQ(m2->stuckIn(), nullptr);
  ++frameNm;
  runObjectsTask();
  EXPECT_FALSE(live(m2));
  (void)skeleton;

  // When the goblin it sticks in is destroyed the link empties and the arrow goes.
  Goblin* other = new Goblin({2030, 0, 0}, goblinModel);
  MissileWeapon* m3 = launch(kMissilePlain, {2000, 0, 48}, {600, 0, 0}, shooter);
  ++frameNm;
  runObjectsTask();
  ASSERT_EQ(m3->stuckIn(), other);
  // Here the goblin is deleted outright while the arrow is still linked to it. The arrow must find
  // its link empty on the next step rather than follow a stale pointer.
  delete other;
  ++frameNm;
  runObjectsTask();
  EXPECT_FALSE(live(m3));
}

TEST_F(MissileWeapons, ElementalPlayerArrowsChangeWhatTheResolverIsGiven) {
  // The elemental kinds always land, even on a well-defended target.
  struct Case {
    int kind;
    int kinds;
    bool lands;
  } cases[] = {
      {kMissileFire, 32, true},
      {kMissileIce, 1024, true},
      {kMissileShock, 128, true},
      {kMissileExplosive, 1, false},
  };
  Goblin* shooter = new Goblin({-500, 0, 0}, nullptr, kObjPlayer);
  shooter->enemies = 1;
  for (const Case& c : cases) {
    Goblin* target = new Goblin({0, 0, 0}, nullptr);
    // The chance works out at sqrt(0.005), about 7 in 100, so with high rolls an ordinary attack
    // misses while the elemental kinds must still land.
    target->armour = 10000;  // rating 50 lands with chance sqrt(50 / 10000)
    MissileWeapon* m = launch(c.kind, {0, 0, 20}, {300, 0, 0}, shooter);
    syncRandState = 0x40000000;  // the first rolls are far above that chance
    m->msg_collision(target);
    ASSERT_EQ(target->hurts.size(), 1u) << c.kind;
    // A miss still calls msg_hurt, with zero damage and kinds 0x42000. That is why one hurt is
    // expected in every row, and the damage tells whether it landed.
    EXPECT_EQ(target->hurtKinds, c.lands ? c.kinds : 0x42000) << c.kind;
    EXPECT_EQ(target->hurts[0] > 0.0f, c.lands) << c.kind;
    delete m;
    delete target;
  }
}

// A chance of 30 deflects on rolls of 1 to 29. Players take theirs from
// their dodge rank (none here, so they never deflect).
TEST_F(MissileWeapons, DeflectionRollsAgainstTheDodgeChance) {
  struct Case {
    const char* what;
    bool player;
    bool below;
    bool deflected;
  } cases[] = {
      {"creature, roll below 30", false, true, true},
      {"creature, roll of 30 or more", false, false, false},
      {"player without a dodge rank", true, true, false},
  };
  // Raises the creature chance from the zero set in SetUp to 30. The player row keeps this setting
  // and still expects a hit, since players do not use this ramp.
  dodge()->setCreatureRamp(0, 1, 30, 0.0f);
  for (const Case& c : cases) {
    Goblin* owner = new Goblin({-500, 0, 0}, nullptr);
    owner->enemies = 1;
    Goblin* target = new Goblin({0, 0, 0}, nullptr, c.player ? kObjPlayer : 0u);
    // The target must also allow deflection; the chance alone is not what this case relies on.
    target->deflectMissiles = 1;
    auto* look = reinterpret_cast<_texture*>(goblinModel);
    MissileWeapon* m = new MissileWeapon(kMissilePlainNoTrail, goblinModel, look, {0, 0, 20}, {300, 0, 0}, 0, owner,
                                         nullptr, nullptr, 3, 9, 0, 0, 50, 1, nullptr);
    rollBelow30(c.below);
    m->msg_collision(target);
    // A deflected missile is replaced: one physics body appears on the run list, the missile goes
    // to the delete list and the target is not hurt. Without deflection all three are the other
    // way round.
    int bodies = 0;
    for (__listNode* n = runList.first; n; n = n->next)
      if (n->object && dynamic_cast<PhProp*>(static_cast<GameObject*>(n->object))) ++bodies;
    EXPECT_EQ(bodies, c.deflected ? 1 : 0) << c.what;
    EXPECT_EQ(ids(deleteList).size(), c.deflected ? 1u : 0u) << c.what;
    EXPECT_EQ(target->hurts.size(), c.deflected ? 0u : 1u) << c.what;
    // Removes this row's objects, so that the next row counts bodies and deletions from empty
    // lists.
    objectClear();
  }
}

TEST_F(MissileWeapons, AnExplosiveArrowHurtsEverythingAroundItsImpact) {
  Goblin* shooter = new Goblin({-5000, 0, 0}, nullptr, kObjPlayer);
  shooter->enemies = 1;
  MissileCrate* wall = new MissileCrate({20, 0, 0});
  Goblin* near = new Goblin({12, 38, 20}, nullptr);  // 14 from its rim, out of the flight's reach
  Goblin* far = new Goblin({0, 200, 20}, nullptr);
  // One step of 12 brings the arrow to (12, 0, 20), level with the near goblin's x and 38 from its
  // centre. The far goblin is about 200 away and must be spared.
  MissileWeapon* m = launch(kMissileExplosive, {0, 0, 20}, {600, 0, 0}, shooter);
  // Live particles are counted in a global, so the explosion is measured as a difference from the
  // count before the step.
  const int balls = ballParticle.live;
  runObjectsTask();
  EXPECT_EQ(ballParticle.live - balls, 44) << "one explosion";
  // Static because the callback cannot capture. It is cleared separately, since a static's
  // initialiser runs only once.
  static LightEffect* flash;
  flash = nullptr;
  objectIterateRunLists([](GameObject* o) {
    if (auto* l = dynamic_cast<LightEffect*>(o)) flash = l;
  });
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->light.colour[0], 255);
  EXPECT_EQ(flash->light.colour[3], -32);
  EXPECT_EQ(flash->endFrame, frameNm + 50);
  ASSERT_EQ(near->hurts.size(), 1u);
  EXPECT_EQ(near->hurts[0], 9.0f) << "the full damage within 24 of its rim";
  EXPECT_TRUE(far->hurts.empty());
  EXPECT_FALSE(live(m));
  (void)wall;
}

TEST_F(MissileWeapons, UnderwaterAPlainArrowPuffsInsteadOfTrailing) {
  levelFlags = 0x100;
  // Launched 2000 up, clear of anything to hit, so the missile keeps flying through all 60 steps.
  MissileWeapon* m = launch(kMissilePlain, {0, 0, 2000}, {100, 0, 0}, nullptr);
  EXPECT_EQ(m->trail, 0);
  const int bubbles = fxHitParticles().bubbleParticle.live;
  int runs = 0;
  for (; runs < 60; ++runs) {
    runObjectsTask();
    ++frameNm;
  }
  const int puffs = fxHitParticles().bubbleParticle.live - bubbles;
  // A range, not an exact number: more than 8 bubbles shows that it does puff, and fewer than 32
  // over 60 steps shows that it does not add one at every step.
  EXPECT_GT(puffs, 8);
  EXPECT_LT(puffs, 32);
}

TEST_F(MissileWeapons, ACopyShinesItsOwnLight) {
  MissileWeapon* m = launch(kMissileFire, {0, 0, 20}, {300, 0, 0}, nullptr);
  GameObject* copy = m->clone();
  ASSERT_NE(copy, nullptr);
  auto* c = static_cast<MissileWeapon*>(copy);
  EXPECT_NE(c->light.link, nullptr);
  // The copy needs a light link of its own. With a shared one, deleting the copy would also put
  // out the source's light, which the last check rules out.
  EXPECT_NE(c->light.link, m->light.link);
  EXPECT_EQ(c->stuckIn(), nullptr);
  delete copy;
  EXPECT_NE(m->light.link, nullptr) << "the source's light stays";
}

}  // namespace

namespace {

// The launching item's effects fly with the missile, started on its first
// draw; explosive and cold kinds draw a glow of ten sprites.
TEST_F(MissileWeapons, DrawingRunsTheItemsEffectsAndTheGlow) {
  item::description bow;
  bow.kind = 1;
  MissileWeapon* m = launch(kMissilePlainNoTrail, {0, 0, 20}, {300, 0, 0}, nullptr, nullptr, &bow);
  // Without a model the item's effects have nothing to dress; with one, the
  // first draw only records the flight's matrix and the next ones swing.
  m->model = goblinModel;
  m->msg_draw();
  EXPECT_EQ(m->weaponFx.swingFrames, 0);
  // Row 3 of the matrix holds the translation, so its first value is the missile's x.
  EXPECT_EQ(m->weaponFx.lastMatrix.m[3][0], m->pos.x);
  // The frame moves on between the two draws, and the second draw then counts as the first swing
  // frame.
  ++frameNm;
  m->msg_draw();
  EXPECT_EQ(m->weaponFx.swingFrames, 1);
  int before = nmSingle;
  // Launched without an item or a model, so the ten sprites added by its draw are the glow alone.
  MissileWeapon* glowing = launch(kMissileExplosive, {0, 0, 20}, {300, 0, 0}, nullptr);
  glowing->msg_draw();
  EXPECT_EQ(nmSingle - before, 10);
}

}  // namespace
