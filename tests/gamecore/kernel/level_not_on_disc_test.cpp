// A level change to a level the disc does not hold, by each way into one (the
// debug page's warp, a recall, a gate, a level exit or a script's newWorld):
// the change does not happen, a log line names the level, and the players
// stay where they are, in the level they were in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/recall.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

struct Way {
  const char* name;
  void (*start)();
};
const Way kWays[] = {
    {"the debug page's level warp", [] { hudNetLevelWarp("nosuchlevel"); }},
    // In the town, a hub, a recall takes the players to their recall point.
    {"a recall",
     [] {
       std::snprintf(player[0].recallLevel, sizeof player[0].recallLevel, "%s", "nosuchlevel_2");
       msgHudRecall(0);
     }},
    {"a gate", [] { jumpGateInit(0, "nosuchlevel", 0); }},
    // Level exits and a script's newWorld both end here.
    {"a level exit or a script", [] { doNewWorld("nosuchlevel"); }},
};
constexpr int kWayCount = sizeof kWays / sizeof kWays[0];
constexpr int kFieldsPerWay = 260;  // the gate's jump effect takes 151 of them
constexpr int kStartAt = 10;

struct Outcome {
  Point3 before{}, after{};
  bool message = false;
  bool stayed = false;
  bool settled = false;  // no recall, jump or hidden HUD left behind
};
Outcome outcomes[kWayCount];

class LevelNotOnDisc : public creaturetests::LevelBoot {
 protected:
  // A test before this one in the program may have left the picture off.
  void SetUp() override {
    LevelBoot::SetUp();
    hostGsSetPicture(true);
    hostGsReset();
  }
};

TEST_F(LevelNotOnDisc, EachWayInLeavesThePlayersWhereTheyAre) {
  for (Outcome& o : outcomes) o = Outcome{};
  runLevel("varnholt", kWayCount * kFieldsPerWay, nullptr, [](int field) {
    // The town's creatures would push the standing player about.
    if (field == 0) creaturetests::removeAllCreatures();
    const int way = field / kFieldsPerWay, at = field % kFieldsPerWay;
    if (way >= kWayCount) return;
    Outcome& o = outcomes[way];
    Player* body = playerGetObject(0);
    if (at == kStartAt) {
      if (body) o.before = body->pos;
      kWays[way].start();
    }
    if (at > kStartAt && hudInfoMessageShowing()) o.message = true;
    if (at == kFieldsPerWay - 1) {
      if (body) o.after = body->pos;
      o.stayed = body && std::strcmp(levelName.current, "varnholt") == 0 && levelName.request[0] == 0;
      o.settled = recallOn == 0 && playerRecalled == 0 && recallEnter == 0 && jumping == 0 && hudNoDraw == 0;
    }
  });
  for (int w = 0; w < kWayCount; ++w) {
    SCOPED_TRACE(kWays[w].name);
    const Outcome& o = outcomes[w];
    EXPECT_TRUE(o.stayed);
    EXPECT_TRUE(o.settled);
    EXPECT_TRUE(o.message) << "a message on screen";
    EXPECT_LT(std::hypot(o.after.x - o.before.x, o.after.y - o.before.y), 2.0f)
        << o.before.x << "," << o.before.y << " -> " << o.after.x << "," << o.after.y;
  }
  // One line for each of the warp, the gate and the exit; the recall's own.
  const std::string line = "level nosuchlevel is not on this disc: staying in varnholt";
  int lines = 0;
  for (size_t at = quiet.text().find(line); at != std::string::npos; at = quiet.text().find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 3);
  EXPECT_TRUE(quiet.contains("recall: level nosuchlevel_2 is not on this disc: staying in varnholt"));
}

}  // namespace
