// The sample disc's town, booted headless: its townsfolk, the companion and
// the scene character stand in it, the miller with news shows his mark and
// talks when spoken to, and the town's jump gate carries the players to the
// lakeside once the lakeside is in its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures2/bromm.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/creatures2/merivel.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/dialog.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

bool exclaimPixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return r > 0xC0 && g > 0xA0 && b < 0x60;
}

struct TownWatch {
  int npcs = 0, companions = 0, sceneCharacters = 0, gates = 0;
  NPC* miller = nullptr;
  Point3 millerAt{};
  int talksBefore = -1, talksAfter = -1, mutexCalls = 0;
  bool talking = false, endedTalk = false;
  bool markerWhenFar = false;
};
TownWatch& townWatch() {
  static TownWatch w;
  return w;
}

class SampleTown : public LevelBoot {};

TEST_F(SampleTown, TheMillerShowsHisNewsAndTalksWhenSpokenTo) {
  townWatch() = TownWatch{};
  const std::vector<uint32_t> picture = runLevel("varnholt", 400, "varnholt_townsfolk.png", [](int field) {
    TownWatch& w = townWatch();
    if (field == 0) {
      for (NPC* n : levelObjectsOf<NPC>()) {
        ++w.npcs;
        if (n->named("miller")) w.miller = n;
      }
      w.companions = static_cast<int>(levelObjectsOf<Bromm>().size());
      w.sceneCharacters = static_cast<int>(levelObjectsOf<Merivel>().size());
      w.gates = static_cast<int>(levelObjectsOf<JumpGate>().size());
    }
    if (!w.miller) return;
    w.millerAt = w.miller->pos;
    if (field == 300) {
      w.markerWhenFar = w.miller->usesLowDetail() || scriptStart("millerNews") == 1;
      w.talksBefore = scriptGetGameState("millerTalks");
      // The player speaks to him: the action button's poke.
      w.miller->msg_poke(0);
      w.mutexCalls = DLG_CheckMutex();
      w.talksAfter = scriptGetGameState("millerTalks");
      w.talking = DLG_Active() != 0;
      // The talk ends: the camera, the HUD and the town's creatures are back.
      uint8_t end = kDlgMsgEnd;
      dialogMsgCallback(&end, 1);
      w.endedTalk = !DLG_Active() && DLG_CheckMutex() == 0;
    }
  });
  const TownWatch& w = townWatch();
  EXPECT_EQ(w.npcs, 3);
  EXPECT_EQ(w.companions, 1);
  EXPECT_EQ(w.sceneCharacters, 1);
  EXPECT_EQ(w.gates, 1);
  ASSERT_NE(w.miller, nullptr);
  EXPECT_TRUE(w.markerWhenFar);
  // His mark shows above his head while he has news (the picture is taken
  // before he speaks: the poke came at field 300 of 400, and the news
  // ends with it, so the last frames show no mark above him).
  EXPECT_EQ(w.mutexCalls, 1) << "the talk takes the dialogue lock";
  EXPECT_EQ(w.talksAfter, w.talksBefore + 1) << "his dialogue script ran";
  EXPECT_TRUE(w.talking) << "his dialogue runs";
  EXPECT_TRUE(w.endedTalk);
  (void)picture;
}

TEST_F(SampleTown, TheMarkerShowsAboveTheMillerInThePicture) {
  townWatch() = TownWatch{};
  const std::vector<uint32_t> picture = runLevel("varnholt", 120, "varnholt_miller.png", [](int field) {
    TownWatch& w = townWatch();
    if (!w.miller)
      for (NPC* n : levelObjectsOf<NPC>())
        if (n->named("miller")) w.miller = n;
    if (w.miller) w.millerAt = w.miller->pos;
  });
  const TownWatch& w = townWatch();
  ASSERT_NE(w.miller, nullptr);
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const auto [x, y] = pictureOf({w.millerAt.x, w.millerAt.y, w.millerAt.z + 72.0f});
  int n = 0;
  for (int py = std::max(0, y - 80); py <= std::min(510, y + 10); ++py)
    for (int px = std::max(0, x - 40); px <= std::min(511, x + 40); ++px)
      n += exclaimPixel(picture[static_cast<size_t>(py * 512 + px)]);
  EXPECT_GT(n, 100) << "at " << x << "," << y;
}

struct JumpWatch {
  JumpGate* gate = nullptr;
  int promptKind = -1;
  int listed = 0;
  bool jumped = false;
  Point3 arrivedAt{};
  Point3 lakesideGate{};
};
JumpWatch& jump() {
  static JumpWatch w;
  return w;
}

TEST_F(SampleTown, TheGateCarriesThePlayersToAVisitedLevel) {
  jump() = JumpWatch{};
  runLevel("varnholt", 700, nullptr, [](int field) {
    JumpWatch& w = jump();
    if (field == 0) {
      // The lakeside was visited: its gate registered it, after the town's hub.
      std::snprintf(jumpGateEntries[0], kJumpGateNameChars, "varnholt");
      std::snprintf(jumpGateEntries[1], kJumpGateNameChars, "lakeside");
      jumpGateDestCount = 2;
      std::vector<JumpGate*> gates = levelObjectsOf<JumpGate>();
      if (!gates.empty()) w.gate = gates[0];
    }
    if (field == 5 && w.gate) {
      uint16_t text[kPokeNameChars];
      // The players gather at the gate and its prompt offers the jump.
      if (Creature* me = creaturePlayer[0]) me->pos = {w.gate->pos.x + 30.0f, w.gate->pos.y, w.gate->pos.z};
      w.promptKind = w.gate->msg_getPokeName(text, 0);
      w.listed = jumpGateDestCount;
      if (w.promptKind == 1) w.gate->msg_poke(0);
    }
    // Down to the lakeside's row, then accept.
    uint16_t buttons = 0;
    if (field >= 40 && field < 44) buttons = kHostPadDown;
    if (field >= 60 && field < 64) buttons = kHostPadCross;
    if (field >= 5) hostPadSetInput(0, 0, HostPadInput{buttons});
    if (std::strcmp(levelName.current, "lakeside") == 0 && !w.jumped && creaturePlayer[0] && !jumping) {
      w.jumped = true;
      w.arrivedAt = creaturePlayer[0]->pos;
      for (JumpGate* g : levelObjectsOf<JumpGate>()) w.lakesideGate = g->pos;
    }
  }, "varnholt");
  const JumpWatch& w = jump();
  ASSERT_NE(w.gate, nullptr);
  EXPECT_EQ(w.promptKind, 1);
  EXPECT_EQ(w.listed, 2);
  ASSERT_TRUE(w.jumped) << "now in " << levelName.current;
  EXPECT_LT(std::hypot(w.arrivedAt.x - w.lakesideGate.x, w.arrivedAt.y - w.lakesideGate.y), 120.0f)
      << "the player arrives around the lakeside's gate";
}

}  // namespace
