/*
 * Runs tuskmars through creation, casting, raising, hit reactions and saving, one creature at a
 * time. A test forces the variant, the state or the enemy by writing fields or calling setState,
 * steps the creature with frame and then reads its fields back. Spells and gold are found by
 * walking the run lists and testing each object's class, so a count covers whatever is there at
 * that moment. Tests that share a scene between cases call objectClear, which takes the player's
 * body as well, and place a new body before the next case.
 */
#include "gamecore/creatures1/folk/tuskmar.h"

#include <cmath>
#include <set>

#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

// The frost storms waiting or raging on the run lists.
int frostStorms() {
  // The lambda captures nothing and can still use n because n is static. The reset on the next
  // line is what makes each call count from zero.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<FrostStormSpell*>(o) != nullptr; });
  return n;
}
// The frost bolts flying on the run lists.
int frostBolts() {
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<ShockOfFrost*>(o) != nullptr; });
  return n;
}

class Tuskmars : public CreatureKinds {
 protected:
  // Gold's resources are resolved beside the tuskmar's own because the deaths staged here can
  // leave gold piles.
  void SetUp() override {
    CreatureKinds::SetUp();
    addKindLump(tuskmarResourceMap);
    objectResolveResourceMap(Gold::resources);
  }
  // A tuskmar of the variant at p facing +x.
  Tuskmar* make(int variant, Point3 p = {0, 0, 0}) {
    // The factory draws a variant of its own, which is replaced here together with the weapon. The
    // glow type and chunk selection are not touched, so they may still belong to the drawn
    // variant.
    Tuskmar* t = static_cast<Tuskmar*>(makeTuskmar(p, 0, nullptr));
    t->variant = static_cast<int8_t>(variant);
    t->weaponIndex = variant == 2 ? kTuskmarStaff : kTuskmarAxe;
    return t;
  }
  // Kills t and runs it until its death pose holds.
  void kill(Tuskmar* t) {
    // No damage is dealt: health and flags are written by hand before the dead state is entered.
    // The loop ends when the animation reports its held end, or after 120 frames if it does not.
    t->health = 0.0f;
    t->flags |= kObjNeverTarget | kObjPassable;
    t->setState(kStateDead);
    for (int i = 0; i < 120 && !(t->anim.flags & kAnimHeldEnd); ++i) frame(t);
  }
  static int goldPiles() {
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<Gold*>(o) != nullptr; });
    return n;
  }
};

TEST_F(Tuskmars, TheVariantPicksTheWeaponGlowAndChunks) {
  // The set gathers the variants drawn by forty creatures. The comparison after the loop fails
  // both when one of the three does not turn up and when another value does.
  std::set<int> seen;
  for (int i = 0; i < 40; ++i) {
    Tuskmar* t = static_cast<Tuskmar*>(makeTuskmar({static_cast<float>(i * 10), 0, 0}, 0, nullptr));
    ASSERT_NE(t, nullptr);
    seen.insert(t->variant);
    EXPECT_GE(t->scale, 0.8f);
    EXPECT_LE(t->scale, 1.1f);
    EXPECT_EQ(t->radius, 35.0f);
    if (t->variant == 2) {
      EXPECT_EQ(t->glowType, 6);
      EXPECT_EQ(t->weaponIndex, kTuskmarStaff);
      EXPECT_EQ(t->chunkSelection, 1);
    } else {
      EXPECT_EQ(t->glowType, 0);
      EXPECT_TRUE(t->weaponIndex == kTuskmarAxe || t->weaponIndex == kTuskmarClub) << t->weaponIndex;
      EXPECT_EQ(t->chunkSelection, 0);
    }
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
  char name[] = "TUSKMAR";
  EXPECT_NE(dynamic_cast<Tuskmar*>(createByName(name, {0, 0, 0}, 0, nullptr)), nullptr);
}

TEST_F(Tuskmars, AShamanOutOfReachCastsOncePerEntry) {
  // The player 250 ahead: out of melee reach, within 400 in the cone.
  Creature* body = playerAt({250, 0, 0});
  struct Case {
    int variant;
    bool casts;
  } cases[] = {{2, true}, {0, false}, {1, false}};
  for (const Case& c : cases) {
    Tuskmar* t = make(c.variant);
    t->setEnemy(body);
    t->setState(kStatePursue);
    frame(t);
    EXPECT_EQ(t->state == kTuskmarCast, c.casts) << c.variant << " state " << t->state;
    if (!c.casts) {
      // Clearing the objects also removes the player's body, so the next case needs a new one.
      objectClear();
      body = playerAt({250, 0, 0});
      continue;
    }
    // The timer holds a clock value, not a duration, so the clock is subtracted to get the updates
    // left.
    const int until = t->stateTimer - t->clock;
    EXPECT_GE(until, 150);
    EXPECT_LE(until, 300);
    // The limit of 400 lies above the longest cast allowed, so a cast that does not end fails the
    // check instead of hanging the test.
    int frames = 0;
    while (t->state == kTuskmarCast && frames < 400) {
      frame(t);
      ++frames;
    }
    EXPECT_GE(frames, 150);
    EXPECT_LE(frames, 302);
    // Either spell may be chosen, so the sum is checked: one bolt or one storm, still on the run
    // lists when the cast is over.
    EXPECT_EQ(frostBolts() + frostStorms(), 1) << "once per entry";
    // The staff glows with the frost colours.
    EXPECT_EQ(t->weaponDesc.haloColor[2], 255);
    EXPECT_EQ(t->weaponDesc.haloColor2[3], 150);

    // The enemy stepping into the melee zone ends the cast.
    t->setState(kTuskmarCast);
    body->pos = {40, 0, 0};
    frame(t);
    EXPECT_EQ(t->state, kTuskmarMelee);
    objectClear();
    body = playerAt({250, 0, 0});
  }
}

TEST_F(Tuskmars, AShamanRaisesItsFallenKin) {
  Creature* body = playerAt({250, 0, 0});
  Tuskmar* fallen = make(0, {0, 100, 0});
  kill(fallen);
  // The count after the first death is the baseline that the second death is compared with.
  const int gold = goldPiles();
  EXPECT_EQ(fallen->weaponIndex, 0) << "the weapon fell";
  ASSERT_NE(fallen->ISeeDeadPeople(300.0f), nullptr);

  Tuskmar* shaman = make(2);
  shaman->setEnemy(body);
  shaman->setState(kTuskmarCast);
  // Only the shaman is stepped, so the fallen one leaves its dead state through the shaman's cast
  // and not through its own update.
  for (int i = 0; i < 40 && fallen->state == kStateDead; ++i) frame(shaman);
  ASSERT_EQ(fallen->state, kStateIdle);
  EXPECT_EQ(fallen->health, fallen->maxHealth);
  EXPECT_TRUE(fallen->creatureFlags & kCreatureSpawnedDead);
  EXPECT_FALSE(fallen->flags & (kObjNeverTarget | kObjPassable));
  EXPECT_TRUE(fallen->weaponIndex == kTuskmarAxe || fallen->weaponIndex == kTuskmarClub);
  EXPECT_EQ(fallen->glowColour[2], 255);
  EXPECT_EQ(fallen->glowColour[3], 50);
  EXPECT_EQ(fallen->flashColour[3], 150);

  // The health of setParameters(1.4, ...): (18 to 23) x 1.4^0.8 at difficulty 1.
  EXPECT_GE(fallen->maxHealth, std::floor(18.0f * std::pow(1.4f, 0.8f)));
  EXPECT_LE(fallen->maxHealth, std::ceil(23.0f * std::pow(1.4f, 0.8f)));

  // The second death drops no loot; a raise works again.
  kill(fallen);
  EXPECT_EQ(goldPiles(), gold);
  EXPECT_EQ(fallen->weaponIndex, 0);
  // The raise state passes straight on to idle inside setState, so no frame is run before the
  // checks.
  fallen->setState(kTuskmarRaise);
  EXPECT_EQ(fallen->state, kStateIdle);
  EXPECT_GT(fallen->health, 0.0f);
}

TEST_F(Tuskmars, HitsDuringASwingOrAStunAreIgnored) {
  struct Case {
    int state;
    bool swinging;
    int after;
  } cases[] = {
      {kTuskmarMelee, true, kTuskmarMelee},
      {kStateStunned, false, kStateStunned},
      {kStatePursue, false, kStateHit},
      {kTuskmarCast, false, kStateHit},
  };
  for (const Case& c : cases) {
    Tuskmar* t = make(0);
    t->setState(c.state);
    // Resetting the animation state clears bit 8 of its flags, the bit that marks a swing here.
    // The melee case keeps the animation its state started, and the assertion confirms both
    // set-ups.
    if (!c.swinging) animInitState(&t->anim);
    ASSERT_EQ(static_cast<bool>(t->anim.flags & 8), c.swinging) << c.state;
    t->setState(kStateHit);
    EXPECT_EQ(t->state, c.after) << c.state;
  }
}

TEST_F(Tuskmars, SavedWeaponAndVariantAreCheckedOnLoad) {
  struct Case {
    int32_t weapon, variant;
    bool dead;
    int32_t weaponAfter, variantAfter;
  } cases[] = {
      {kTuskmarAxe, 0, false, kTuskmarAxe, 0}, {kTuskmarClub, 1, false, kTuskmarClub, 1},
      {kTuskmarStaff, 2, false, kTuskmarStaff, 2}, {0, 1, false, 0, 1},
      {20, 1, false, 0, 1},  // a texture row
      {-5, 3, false, 0, 0},  {1000000, 255, false, 0, 0},
      {kTuskmarStaff, 2, true, 0, 2},  // loaded dead: drawn without a weapon
  };
  for (const Case& c : cases) {
    Tuskmar* t = make(0);
    t->health = c.dead ? 0.0f : 20.0f;
    uint8_t record[64] = {};
    const int n = t->msg_save(record);
    // The last eight bytes of the record are the weapon, low byte first, and then the variant.
    // 1000000 is 0x000F4240 and goes in as 40 42 0F 00; for the variant only the lowest byte is
    // replaced.
    record[n - 8] = static_cast<uint8_t>(c.weapon);
    record[n - 7] = static_cast<uint8_t>(c.weapon >> 8);
    record[n - 6] = static_cast<uint8_t>(c.weapon >> 16);
    record[n - 5] = static_cast<uint8_t>(c.weapon >> 24);
    record[n - 4] = static_cast<uint8_t>(c.variant);
    Tuskmar* loaded = make(0, {0, 200, 0});
    EXPECT_EQ(loaded->msg_load(record, n), n);
    EXPECT_EQ(loaded->weaponIndex, c.weaponAfter) << c.weapon;
    EXPECT_EQ(loaded->variant, c.variantAfter) << c.variant;
    EXPECT_EQ(loaded->glowType, c.variantAfter == 2 ? 6 : 0);
    objectClear();
  }
  // A short record reads no weapon.
  Tuskmar* t = make(0);
  uint8_t record[64] = {};
  const int n = t->msg_save(record);
  // The loader starts as variant 1 with an axe, so the zeros below show that a record cut by eight
  // bytes resets both fields instead of leaving them.
  Tuskmar* loaded = make(1, {0, 200, 0});
  loaded->msg_load(record, n - 8);
  EXPECT_EQ(loaded->weaponIndex, 0);
  EXPECT_EQ(loaded->variant, 0);
}

}  // namespace
