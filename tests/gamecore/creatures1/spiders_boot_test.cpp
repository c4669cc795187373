// The sample disc's webs and spiders, booted headless: in the town a player
// walking south-west from the start walks into a web trap spanned across the way,
// struggles free by walking on and leaves the broken web to fade; by the
// lake a small spider dies under the walking player and drops nothing, the
// widow climbs out of its pit and turns on the player, and stepping onto the
// queen's ground starts her fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/insects/antqueen.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/creatures1/giants/cloudgiant.h"
#include "gamecore/creatures1/giants/cyclops.h"
#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/creatures1/insects/spiderqueen.h"
#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/creatures1/insects/web.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "platform/gs.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::levelObjectsOf;
using creaturetests::pictureOf;

// Walking south-west from the start: the stick held left.
constexpr const char* kWalkLeft = "0 0 0 - 0 128\n";

struct TrapRun {
  int caughtFrame = -1, brokeFrame = -1, goneFrame = -1;
  int caughtField = -1;
  float catchOffset = 1e9f;     // from the player to the catch point when caught
  bool walkedWhileHeld = true;  // the player's free state with its stick moving it
  float walkedOn = 0.0f;        // how far the player went after the break
  Point3 freedAt = {0, 0, 0};
  int levelTraps = 0;  // the level's own, at the arrival
  Point3 trapAt = {0, 0, 0};
};

TrapRun& trapRun() {
  static TrapRun r;
  return r;
}

class SpidersBoot : public creaturetests::LevelBoot {
 protected:
  // Runs the town for `fields` with the stick held left; without withTrap the
  // town's own web trap across the way is taken away at the arrival. The
  // picture at the end.
  std::vector<uint32_t> runTown(bool withTrap, int fields);
};

std::vector<uint32_t> SpidersBoot::runTown(bool withTrap, int fields) {
  trapRun() = TrapRun{};
  static bool keepTrap;
  keepTrap = withTrap;
  padsAfterArrival = kWalkLeft;
  return runLevel("varnholt", fields, withTrap ? "web_town.png" : "web_town_bare.png", [](int f) {
    TrapRun& r = trapRun();
    auto* p = static_cast<Player*>(playerGetObject(0));
    if (f == 0) {
      // The town's creatures would walk into the web too: only the player stays.
      for (GameObject* o : creaturetests::levelObjects())
        if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer)) objectAddToDeleteList(o);
      // The town's web across the south-west way, spanned north-west to
      // south-east to the first wall.
      auto traps = levelObjectsOf<WebTrap>();
      r.levelTraps = static_cast<int>(traps.size());
      if (!traps.empty()) r.trapAt = traps[0]->pos;
      if (!keepTrap)
        for (WebTrap* w : traps) objectAddToDeleteList(w);
    }
    if (!p || !keepTrap) return;
    auto traps = levelObjectsOf<WebTrap>();
    if (traps.empty()) {
      if (r.brokeFrame >= 0 && r.goneFrame < 0) r.goneFrame = frameNm;
      if (r.brokeFrame >= 0) r.walkedOn = std::hypot(p->pos.x - r.freedAt.x, p->pos.y - r.freedAt.y);
      return;
    }
    WebTrap* w = traps[0];
    if (r.caughtFrame < 0 && w->caughtObject() == p) {
      r.caughtFrame = frameNm;
      r.caughtField = f;
      r.catchOffset = std::hypot(p->pos.x - w->catchPoint.x, p->pos.y - w->catchPoint.y);
    }
    if (r.caughtFrame >= 0 && w->intact()) r.walkedWhileHeld &= p->state == 2 && p->moveAmount > 0.0f;
    if (r.brokeFrame < 0 && r.caughtFrame >= 0 && !w->intact()) {
      r.brokeFrame = frameNm;
      r.freedAt = p->pos;
    }
  });
}

TEST_F(SpidersBoot, AWalkingPlayerIsCaughtInTheTownsTrapStrugglesFreeAndWalksOn) {
  runTown(true, 170);
  const TrapRun caught = trapRun();
  ASSERT_EQ(caught.levelTraps, 1) << "the town places its trap";
  EXPECT_NEAR(caught.trapAt.x, -74.0f, 0.5f);
  EXPECT_NEAR(caught.trapAt.y, -39.0f, 0.5f);
  ASSERT_GE(caught.caughtFrame, 0) << "the player walked into the trap";
  EXPECT_LT(caught.catchOffset, 30.0f) << "held where it crossed the web";
  EXPECT_TRUE(caught.walkedWhileHeld);
  // The first struggle counts at once, each further one 15 frames on: the
  // fourth breaks the web.
  EXPECT_EQ(caught.brokeFrame - caught.caughtFrame, 3 * 15);
  // Its countdown runs from 50 to 0 over 50 frames, the break's own the first.
  EXPECT_EQ(caught.goneFrame - caught.brokeFrame, kWebTrapRemoval - 1);
  EXPECT_GT(caught.walkedOn, 60.0f) << "and walked on";

  // Ten frames into the catch, and the same walk without the trap: the
  // picture of the catch is whiter about the player, where the strands wrap it.
  const int fields = caught.caughtField + 10;
  TearDown();
  SetUp();
  const std::vector<uint32_t> web = runTown(true, fields);
  GameObject* p = playerGetObject(0);
  ASSERT_NE(p, nullptr);
  auto [cx, cy] = pictureOf({p->pos.x, p->pos.y, p->pos.z + 30.0f});
  TearDown();
  SetUp();
  const std::vector<uint32_t> plain = runTown(false, fields);
  ASSERT_EQ(web.size(), plain.size());
  const int width = 512, height = static_cast<int>(web.size()) / width;
  int whiter = 0;
  for (int y = std::max(cy - 40, 0); y <= std::min(cy + 40, height - 1); ++y)
    for (int x = std::max(cx - 40, 0); x <= std::min(cx + 40, width - 1); ++x) {
      const uint32_t u = web[static_cast<size_t>(y) * width + x], v = plain[static_cast<size_t>(y) * width + x];
      bool all = true;
      for (int c = 0; c < 24; c += 8) all &= static_cast<int>((u >> c) & 0xFF) >= static_cast<int>((v >> c) & 0xFF) + 6;
      whiter += all;
    }
  EXPECT_GT(whiter, 20) << "white strands over the player at " << cx << "," << cy;
}

TEST_F(SpidersBoot, ByTheLakeASmallSpiderDiesUnderfootTheWidowClimbsOutAndTheQueensGroundStartsHerFight) {
  struct Seen {
    int smallDeaths = 0;
    int itemsNearDeadSpider = 0;
    bool widowClimbed = false, widowTurned = false;
    bool meterStarted = false;
    bool music = false;
  };
  static Seen seen;
  seen = Seen{};
  padsAfterArrival = kWalkLeft;
  entrance = "shore";  // on the shore, among the creatures round the pond
  runLevel("lakeside", 360, nullptr, [](int f) {
    auto* p = static_cast<Player*>(playerGetObject(0));
    if (!p) return;
    if (f == 0) {
      bossMeterName[0] = 0;
      // The lake's shamans throw frost that staggers the walker off its
      // path; this walk watches the spiders alone.
      for (Tuskmar* t : levelObjectsOf<Tuskmar>()) objectAddToDeleteList(t);
      // The nest, the beetles, the cyclops and the pond's lava monster hunt
      // the same ground and kill spiders of their own.
      for (Ant* a : levelObjectsOf<Ant>()) objectAddToDeleteList(a);
      for (AntQueen* q : levelObjectsOf<AntQueen>()) objectAddToDeleteList(q);
      for (FireBeetle* b : levelObjectsOf<FireBeetle>()) objectAddToDeleteList(b);
      for (Cyclops* c : levelObjectsOf<Cyclops>()) objectAddToDeleteList(c);
      for (LavaMonster* l : levelObjectsOf<LavaMonster>()) objectAddToDeleteList(l);
      // The cloud giant's blasts strike everything around the pond.
      for (CloudGiant* g : levelObjectsOf<CloudGiant>()) objectAddToDeleteList(g);
    }
    int dead = 0;
    for (SmallSpider* s : levelObjectsOf<SmallSpider>()) {
      if (s->state != kStateDead) continue;
      ++dead;
      int items = 0;
      for (GameObject* o : creaturetests::levelObjects())
        if ((dynamic_cast<ItemProp*>(o) || dynamic_cast<Gold*>(o)) && std::hypot(o->pos.x - s->pos.x, o->pos.y - s->pos.y) < 80.0f)
          ++items;
      seen.itemsNearDeadSpider = std::max(seen.itemsNearDeadSpider, items);
    }
    seen.smallDeaths = std::max(seen.smallDeaths, dead);
    for (BlackWidow* w : levelObjectsOf<BlackWidow>()) {
      seen.widowClimbed |= w->state != kWidowInPit && !(w->flags & kObjPassable);
      seen.widowTurned |= w->state == kStatePursue && w->enemyObject() == p;
    }
    // Late on the player steps onto the queen's ground.
    if (f == 300) {
      p->pos = {-700.0f, 500.0f, 0.0f};
      objectUpdateInGrid(p);
    }
    if (f > 300 && std::strcmp(bossMeterName, "Skarreth") == 0) {
      seen.meterStarted = true;
      // Her music's stretch of the level's stream file, playing or queued.
      if (const dialogEntry* e = soundFindDialog("mx_boss_act1_spidboss_l.vag")) {
        seen.music |= stream[0].start == e->start;
        for (const streamQueueEntry& q : stream[0].queue) seen.music |= q.start == e->start;
      }
    }
  });
  EXPECT_EQ(seen.smallDeaths, 1) << "the one the player walked into";
  EXPECT_EQ(seen.itemsNearDeadSpider, 0) << "it drops nothing";
  EXPECT_TRUE(seen.widowClimbed);
  EXPECT_TRUE(seen.widowTurned);
  EXPECT_TRUE(seen.meterStarted);
  EXPECT_TRUE(seen.music);
}

}  // namespace
