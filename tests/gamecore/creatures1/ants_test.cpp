// Ants: the variants a class name and tags make, the glowing special ants
// and their save data, the bite's countdown, the drone's spit and the
// corpses.
#include <algorithm>
#include <cstdint>

#include "gamecore/creatures1/poisonglob.h"
#include "tests/gamecore/creatures1/insects_fixture.h"

namespace {

// Ants are built through the base fixture's make() and stand in the level as its other objects do.
// Each test drives them with frame(), and a loop that builds many calls objectClear() between
// rounds, so pointers from an earlier round must not be used again.
class Ants : public InsectLevel {
 protected:
  // An empty tag list is handed on as a null pointer rather than as an empty list. The cast is
  // unchecked, so the name must be one that makes an Ant.
  Ant* ant(const char* name = "Ant", std::vector<std::string> tagTexts = {}, Point3 at = {0, 0, 0}) {
    return static_cast<Ant*>(make(name, at, tagTexts.empty() ? nullptr : tags(std::move(tagTexts)).list()));
  }
  // Whether an object is still in the level's grid.
  static bool inGrid(const void* o) {
    // The callback has no captures, so the wanted address and the answer travel through statics,
    // set afresh on every call. The pointer is only compared, never followed, so an object that
    // may already be gone can be asked about.
    static const void* wanted;
    static bool found;
    wanted = o;
    found = false;
    objectIterateGrid([](GameObject* x) { found |= static_cast<const void*>(x) == wanted; });
    return found;
  }
};

TEST_F(Ants, TheClassNameAndTagsChooseTheVariant) {
  // A colour tag does not always count: color=1 turns a bare Ant black but leaves antdrone red.
  // The type tag works on AntBlack too, and makes it a black drone.
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    int type, colour;
    const char* lump;
    float baseRadius;  // before the size
    float minScale, maxScale;
    float fireResistance;
  } cases[] = {
      {"AntBlocker", {}, kAntBlocker, kAntRed, "sant.lmp", 25.0f, 1.6f, 1.6f, 0.0f},
      {"AntTough", {"color=1"}, kAntPlain, kAntRed, "sant.lmp", 20.0f, 1.47f, 1.47f, 0.0f},
      {"Ant", {"type=2"}, kAntBlocker, kAntRed, "ant.lmp", 18.0f, 0.75f, 1.0f, 0.2f},
      {"Ant", {"color=1"}, kAntPlain, kAntBlack, "ant.lmp", 18.0f, 0.75f, 1.0f, 0.3f},
      {"AntDroneBlack", {}, kAntDrone, kAntBlack, "ant.lmp", 18.0f, 1.1f, 1.1f, 0.3f},
      {"antdrone", {"color=1"}, kAntDrone, kAntRed, "ant.lmp", 18.0f, 1.1f, 1.1f, 0.2f},
      {"AntBlack", {"type=1"}, kAntDrone, kAntBlack, "ant.lmp", 18.0f, 1.1f, 1.1f, 0.3f},
  };
  for (const Case& c : cases) {
    Ant* a = ant(c.name, c.tags);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->type, c.type) << c.name;
    EXPECT_EQ(a->colour, c.colour) << c.name;
    EXPECT_STREQ(a->resMap[0].name, c.lump) << c.name;
    EXPECT_GE(a->scale, c.minScale - 1e-4f) << c.name;
    EXPECT_LE(a->scale, c.maxScale + 1e-4f) << c.name;
    // Uses the scale the ant really drew: a bare Ant between 0.75 and 1.0 gets a radius between
    // 13.5 and 18.
    EXPECT_FLOAT_EQ(a->radius, c.baseRadius * a->scale) << c.name;
    EXPECT_FLOAT_EQ(a->resistances[0], c.fireResistance) << c.name;
    EXPECT_EQ(a->creatureType, 18);
    // A blocker never wanders or pursues: it waits where it stands.
    a->setState(kStateWander);
    EXPECT_EQ(a->state, c.type == kAntBlocker ? kStatePursueIdle : kStateWander) << c.name;
    objectClear();
  }
}

TEST_F(Ants, AboutOnePlainAntInSevenBitesWithFireOrPoisonAndGlows) {
  int special = 0, fire = 0, poison = 0, drones = 0;
  for (int i = 0; i < 700; ++i) {
    // Spreads the ants over rows of twenty: number 45 stands at x -150, y -280.
    Ant* a = ant("Ant", {}, {static_cast<float>(i % 20) * 30.0f - 300.0f, static_cast<float>(i / 20) * 10.0f - 300.0f, 0});
    ASSERT_NE(a, nullptr);
    special += a->specialKind != kAntOrdinary;
    fire += a->specialKind == kAntFireBite;
    poison += a->specialKind == kAntPoisonBite;
    EXPECT_EQ(a->glowType, antGlowOf(a->specialKind));
    Ant* d = ant("AntDrone");
    drones += d->specialKind != kAntOrdinary;
    // Keeps at most 100 of these ants alive at once, 50 plain and 50 drones.
    if (i % 50 == 49) objectClear();
  }
  // One in seven of 700 is 100, with a standard deviation of about 9, so both limits lie more than
  // four deviations away.
  EXPECT_GT(special, 60);
  EXPECT_LT(special, 150);
  EXPECT_GT(fire, 15);
  EXPECT_GT(poison, 15);
  EXPECT_EQ(drones, 0) << "only plain ants are special";
}

TEST_F(Ants, TheSpecialKindSurvivesSaveAndLoadAndStrangeValuesLoadAsOrdinary) {
  struct Case {
    int32_t saved;
    int kind, glow;
  } cases[] = {{kAntOrdinary, kAntOrdinary, 0}, {kAntFireBite, kAntFireBite, 2}, {kAntPoisonBite, kAntPoisonBite, 4},
               {3, kAntOrdinary, 0},          {-1, kAntOrdinary, 0},         {0x7FFFFFFF, kAntOrdinary, 0}};
  for (const Case& c : cases) {
    Ant* a = ant();
    a->specialKind = c.saved;
    uint8_t record[512] = {};
    const int n = a->msg_save(record);
    // The special kind follows the creature record as a little-endian word.
    const uint32_t v = static_cast<uint32_t>(c.saved);
    // 0x7FFFFFFF must give 0xFF here and 0x7F in the last byte, which tells the byte order apart;
    // -1 gives 0xFF in both.
    EXPECT_EQ(record[n - 4], v & 0xFF);
    EXPECT_EQ(record[n - 1], v >> 24);
    Ant* b = ant();
    b->specialKind = kAntPoisonBite;  // a fresh ant's own draw is replaced
    b->glowType = 4;
    EXPECT_EQ(b->msg_load(record, n), n);
    EXPECT_EQ(b->specialKind, c.kind) << c.saved;
    EXPECT_EQ(b->glowType, c.glow) << c.saved;
    objectClear();
  }
}

TEST_F(Ants, ABiteEnteredWithTimerZeroReturnsToPursuitOnItsFirstFrame) {
  Creature* p = playerAt({30, 0, 0});
  Ant* a = ant();
  a->setEnemy(p);
  a->setState(kAntBite);
  ASSERT_TRUE(a->anim.flags & 8) << "the bite plays";
  // Forced after setState, so that whatever pause the bite drew for itself does not matter.
  a->stateTimer = 0;
  frame(a);
  EXPECT_EQ(a->state, kStatePursue);
}

TEST_F(Ants, ADroneCannotSpitAgainFor150To199Ticks) {
  int low = 1000, high = 0;
  for (int seed = 0; seed < 200; ++seed) {
    Ant* d = ant("AntDrone");
    // The seeds are fixed, so the run repeats exactly. Both ends of the 50 possible values must
    // turn up among 200 drones; a change to the seeds or to the number of draws before this one
    // can miss an end and fail the exact checks below.
    d->randState = static_cast<uint32_t>(seed * 7919 + 11);
    d->setState(kAntSpit);
    low = std::min(low, d->nextSpitTime - d->clock);
    high = std::max(high, d->nextSpitTime - d->clock);
    objectClear();
  }
  EXPECT_EQ(low, 150);
  EXPECT_EQ(high, 199);
}

TEST_F(Ants, ADroneInRangeSpitsAGlobAtItsEnemy) {
  Creature* p = playerAt({200, 0, 0});
  Ant* d = ant("AntDrone");
  d->setEnemy(p);
  d->setState(kStatePursue);
  // A time already past, so the pause between spits cannot hold the drone back.
  d->nextSpitTime = -1;
  frame(d);
  ASSERT_EQ(d->state, kAntSpit);
  // Stops at the first glob, which comes some frames into the spit, and gives up after 60.
  for (int i = 0; i < 60 && countOf<PoisonProjectile>() == 0; ++i) frame(d);
  EXPECT_EQ(countOf<PoisonProjectile>(), 1);
}

TEST_F(Ants, AGeneratedCorpseSinksAndGoes240TicksAfterItsDeathButAPlacedOneStays) {
  for (bool generated : {true, false}) {
    Ant* a = ant();
    if (generated) a->creatureFlags |= kCreatureGenerated;
    a->setState(kStateDead);
    int frames = 0;
    // The cap turns a fall that never ends into a failed assertion instead of a hang.
    while (!(a->anim.flags & kAnimHeldEnd) && frames < 400) {
      frame(a);
      ++frames;
    }
    ASSERT_LT(frames, 400);
    if (!generated) {
      frame(a);
      for (int i = 0; i < 300; ++i) frame();
      EXPECT_FALSE(onRunList(a));
      EXPECT_TRUE(inGrid(a)) << "a placed corpse stays";
      objectClear();
      continue;
    }
    // The 240 ticks run from the end of the fall, not from the moment the state was set.
    const int ended = a->clock;
    int gone = -1;
    for (int i = 0; i < 400 && gone < 0; ++i) {
      const int before = a->clock;
      const float depth = a->sinkDepth;
      frame(a);
      // The grid is asked first, because the ant's fields may be read only while it is still
      // there; that is also why the clock and the depth were taken before the frame.
      if (!inGrid(a)) gone = before;
      else if (before - ended > 81) { EXPECT_GT(a->sinkDepth, depth) << "it sinks"; }
    }
    EXPECT_GE(gone - ended, 240);
    EXPECT_LE(gone - ended, 242);
    objectClear();
  }
}

}  // namespace
