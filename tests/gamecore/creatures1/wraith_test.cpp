/*
 * Checks how wraiths share targets through a fixed-size static list, and how they drain, summon
 * and let go of their skeleton. Wraiths are placed by writing their positions, given an enemy and
 * stepped with frame, or asked directly through isEnemy. That question is not a pure query, since
 * it can take the target away from another wraith. The list outlives any single wraith, so the
 * tests depend on a deleted wraith giving its entry back.
 */
#include "gamecore/creatures1/underworld/wraith.h"

#include <set>
#include <string>
#include <vector>

#include "gamecore/creatures2/skeleton.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

class Wraiths : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    addKindLump(wraithResourceMap);
    // The skeleton's lumps are needed because a finished summon makes a real Skeleton.
    addEmptySkeletonLumps();
  }
  Wraith* make(Point3 p) { return static_cast<Wraith*>(makeWraith(p, 0, nullptr)); }
};

TEST_F(Wraiths, TargetsAreSharedByDistanceAndListOrder) {
  // A hunts the player; B asks whether the player is its enemy.
  struct Case {
    float aDistance, bDistance;
    bool bBeforeA;  // B's entry stands before A's
    bool taken;
  } cases[] = {
      {400, 100, false, true},   // A more than three times as far
      {300, 100, false, false},  // exactly three times: A keeps it
      {200, 100, true, true},    // B nearer and earlier in the list
      {200, 100, false, false},  // B nearer but later
      {100, 200, true, false},   // B farther
  };
  for (const Case& c : cases) {
    Creature* body = playerAt({0, 0, 0});
    // Entries are taken in order of creation, so two wraiths are made first and the roles of A and
    // B are handed out afterwards. They then stand on different axes, each at its own distance
    // from the player at the origin.
    Wraith* first = make({0, 0, 0});
    Wraith* second = make({0, 0, 0});
    Wraith* a = c.bBeforeA ? second : first;
    Wraith* b = c.bBeforeA ? first : second;
    a->pos = {c.aDistance, 0, 0};
    b->pos = {0, c.bDistance, 0};
    a->setEnemy(body);
    EXPECT_EQ(b->isEnemy(body) != 0, c.taken) << c.aDistance << " " << c.bDistance << " " << c.bBeforeA;
    EXPECT_EQ(a->enemyObject() == nullptr, c.taken);
    objectClear();
  }
}

TEST_F(Wraiths, AMinibossWraithIsNamedMBWraith1To20) {
  const std::set<std::string> names = minibossNames(300, 20, [this](uint32_t seed) {
    // The seed is shifted into the upper half of the random state, so that neighbouring seeds
    // start far apart.
    syncRandState = seed << 16;
    return static_cast<Creature*>(makeWraith({0, 0, 0}, 0, tags({"miniboss=1"}).list()));
  });
  EXPECT_EQ(names.size(), 20u);
  EXPECT_TRUE(names.count("MBWraith1"));
  EXPECT_TRUE(names.count("MBWraith20"));
}

TEST_F(Wraiths, TheSixtyFirstWraithTakesAFreedEntryOrHuntsAlone) {
  std::vector<Wraith*> ws;
  // One wraith more than the list can hold is made, and the last finds no empty entry. It must
  // still exist and answer isEnemy.
  for (int i = 0; i < Wraith::kListSize + 1; ++i) ws.push_back(make({static_cast<float>(i), 0, 0}));
  int listed = 0;
  for (ListHead& h : Wraith::s_rWraithList) listed += !h.empty();
  EXPECT_EQ(listed, Wraith::kListSize);
  EXPECT_LE(Wraith::s_wraithCount, Wraith::kListSize);
  Creature* body = playerAt({500, 0, 0});
  EXPECT_NE(ws.back()->isEnemy(body), 0) << "the unlisted wraith hunts without sharing";
  // One gone frees its entry for the next.
  delete ws[5];
  Wraith* next = make({0, 10, 0});
  // The sixth wraith made held entry 5, and the next one created has to fill that gap.
  EXPECT_EQ(Wraith::s_rWraithList[5].first->object, next);
}

TEST_F(Wraiths, ADrainHealsAFifteenthCappedAndWaits) {
  Creature* body = playerAt({30, 0, 0});
  struct Case {
    // Half health rises by a fifteenth to about 0.567. From 0.99 the sum would be about 1.057, so
    // it stops at full health.
    float health;  // fraction of maxHealth before the drain
    float after;
  } cases[] = {{0.5f, 0.5f + 1.0f / 15.0f}, {0.99f, 1.0f}};
  for (const Case& c : cases) {
    Wraith* w = make({0, 0, 0});
    w->setEnemy(body);
    w->attackRating = 10000;
    w->health = w->maxHealth * c.health;
    w->setState(kWraithDrain);
    // The waiting time is drawn when the state is entered, before any frame is run, and ranges
    // from 250 up to 349 updates.
    EXPECT_GE(w->drainReadyAt - w->clock, 250);
    EXPECT_LT(w->drainReadyAt - w->clock, 350);
    for (int i = 0; i < 60 && w->state == kWraithDrain; ++i) frame(w);
    EXPECT_NEAR(w->health, w->maxHealth * c.after, 0.01f * w->maxHealth);
    // Before the drain is ready again it strikes plainly.
    w->state = kStatePursue;
    // At most 60 updates have passed, fewer than the shortest wait, so the drain cannot be ready
    // yet. The position is put back so that the player is again 30 away.
    w->pos = {0, 0, 0};
    frame(w);
    EXPECT_EQ(w->state, kWraithStrike);
    objectClear();
    body = playerAt({30, 0, 0});
  }
}

TEST_F(Wraiths, SummoningNeedsTheFloorAheadAndOneSkeletonAtATime) {
  // The wraith and the player share the height z, so only the distance to the floor at 0 differs
  // between cases. It must be less than 6 either way: 5.9 summons, while 6 and -6 do not.
  struct Case {
    float z;
    bool summons;
  } cases[] = {{0.0f, true}, {5.9f, true}, {6.0f, false}, {-6.0f, false}, {40.0f, false}};
  for (const Case& c : cases) {
    Creature* body = playerAt({300, 0, c.z});
    Wraith* w = make({0, 0, c.z});
    w->setEnemy(body);
    w->setState(kStatePursue);
    frame(w);
    EXPECT_EQ(w->state == kWraithSummon, c.summons) << c.z;
    if (c.summons) {
      for (int i = 0; i < 60 && w->state == kWraithSummon; ++i) frame(w);
      ASSERT_FALSE(w->minion.empty());
      auto* s = static_cast<Skeleton*>(w->minion.first->object);
      EXPECT_EQ(s->glowColour[2], 255);
      EXPECT_TRUE(s->creatureFlags & kCreatureGenerated);
      // While it stands no second one is raised: the wraith flies on.
      w->setState(kStatePursue);
      const float x = w->pos.x;
      frame(w);
      EXPECT_EQ(w->state, kStatePursue);
      EXPECT_GT(w->pos.x, x);
      // Deleting the skeleton empties the wraith's link to it.
      delete s;
      EXPECT_TRUE(w->minion.empty());
    }
    objectClear();
  }
}

TEST_F(Wraiths, AWraithGoneBeforeItsSkeletonLeavesItNoLink) {
  Wraith* w = make({0, 0, 0});
  Wraith* raised = make({40, 0, 0});  // any body stands for the skeleton
  // The link is made by hand between two wraiths, so no summon has to be played. The wraith is
  // then destroyed first, and the survivor's reference list must not keep a link into it.
  listOnewayLink(&w->minion, &raised->listReference, raised);
  EXPECT_TRUE(goneFirstLeavesNoLinkBehind(w, sizeof(Wraith), {raised}));
}

}  // namespace
