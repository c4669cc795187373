// The town's gates: one boot of the town walks through every gate in turn to
// the level it names, and through that level's way back to the town.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/objects/trigger.h"
#include "gamecore/player/player.h"
#include "gamecore/player/statsview.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

// The levels whose memory the save image's level table holds.
std::vector<std::string> remembered() {
  std::vector<std::string> names;
  const uint8_t* table = MC_GetRamSlot(nullptr) + kRsLevelTable;
  for (int i = 0; i < kRsLevelEntries && table[i * kRsLevelEntry]; ++i)
    names.emplace_back(reinterpret_cast<const char*>(table + i * kRsLevelEntry));
  return names;
}

// Each gate's level, and its name once loaded (a generated level's request
// carries its sub-level).
struct Gate {
  const char* request;
  const char* loaded;
};
constexpr Gate kGates[] = {{"outskirts", "outskirts"}, {"lakeside", "lakeside"}, {"marches", "marches"},
                           {"crypt", "crypt"},         {"tomb", "tomb"},         {"arena", "arena"},
                           {"orcarena", "orcarena"},   {"bossyard", "bossyard"}, {"racetrack", "racetrack"},
                           {"cavern_1", "cavern"},     {"pit", "pit"},           {"warren", "warren"},
                           {"vault", "vault"}};
constexpr int kGateCount = static_cast<int>(sizeof kGates / sizeof kGates[0]);

struct Walk {
  int gate = 0;         // the gate being walked through
  bool out = true;      // on the way out of the town (false: on the way back)
  int waited = 0;       // fields settled in the present level
  std::vector<std::string> arrivals;
  std::vector<std::string> missing;  // gates or ways back not found
};
Walk& walk() {
  static Walk w;
  return w;
}

// The level's trigger whose "level" tag names `to`.
Trigger* triggerTo(const char* to) {
  static const char* wanted = nullptr;
  static Trigger* found = nullptr;
  wanted = to;
  found = nullptr;
  objectIterateRunLists([](GameObject* o) {
    Trigger* t = dynamic_cast<Trigger*>(o);
    const char* level = t ? t->findTagString("level", 0) : nullptr;
    if (level && std::strcmp(level, wanted) == 0) found = t;
  });
  return found;
}

bool settledIn(const char* level) {
  return std::strcmp(levelName.current, level) == 0 && playerGetObject(0) && coreLoading == 0 &&
         !coreLoadingScreenRunning;
}

class TownGates : public creaturetests::LevelBoot {};

TEST_F(TownGates, EachLeadsToItsLevelAndItsWayBackToTheTown) {
  walk() = Walk{};
  runLevel("varnholt", 12000, nullptr, [](int) {
    Walk& w = walk();
    if (w.gate > kGateCount) return;
    const char* here = w.out || w.gate == kGateCount ? "varnholt" : kGates[w.gate].loaded;
    if (!settledIn(here)) {
      w.waited = 0;
      return;
    }
    if (w.waited++ == 0) w.arrivals.push_back(here);
    // An errand taken in the town goes along through every level of its act.
    if (w.gate == 0 && w.out && w.waited == 1) addQuestToLog("questGhouls", "questGhoulsDesc");
    if (w.waited != 20) return;
    if (w.gate == kGateCount) {
      ++w.gate;
      hostSessionSetFrameLimit(hostSessionFrames() + 2);
      return;
    }
    const Gate& g = kGates[w.gate];
    Trigger* t = triggerTo(w.out ? g.request : "varnholt");
    if (!t) {
      w.missing.push_back(std::string(here) + " -> " + (w.out ? g.request : "varnholt"));
      w.gate = kGateCount + 1;
      hostSessionSetFrameLimit(hostSessionFrames() + 2);
      return;
    }
    // Stepped into the middle of the gate.
    Player* body = playerGetObject(0);
    body->pos.x = (t->minX + t->maxX) / 2;
    body->pos.y = (t->minY + t->maxY) / 2;
    if (!w.out) ++w.gate;
    w.out = !w.out;
    w.waited = -1000000;  // until the level changes
  });
  EXPECT_TRUE(walk().missing.empty()) << walk().missing.front();
  std::vector<std::string> expected = {"varnholt"};
  for (const Gate& g : kGates) expected.insert(expected.end(), {g.loaded, "varnholt"});
  EXPECT_EQ(walk().arrivals, expected);
  ASSERT_EQ(player[0].questCount, 1) << "the quest log was emptied on the way";
  EXPECT_STREQ(player[0].quests[0].key, "questGhouls");
  // Each level left keeps its memory in the town's act.
  const std::vector<std::string> kept = remembered();
  for (const Gate& g : kGates)
    EXPECT_NE(std::find(kept.begin(), kept.end(), g.request), kept.end()) << g.request << " left no record";
}

// The outskirts give the town's errand on arrival, also to a game started
// there; a checkpoint there writes the game, and the errand goes along
// through their way back into the town.
TEST_F(TownGates, TheOutskirtsErrandGoesAlongIntoTheTown) {
  static int inTown = 0;
  static char savedAs[20];
  inTown = 0;
  std::memset(savedAs, 0, sizeof savedAs);
  runLevel("outskirts", 3000, "outskirts_errand.png", [](int f) {
    if (f == 20) {
      EXPECT_EQ(player[0].questCount, 1) << "the errand on arrival";
      MC_SaveCheckPoint(0, 0, 0);
      std::memcpy(savedAs, MC_GetRamSlot(nullptr), sizeof savedAs - 1);
      Trigger* t = triggerTo("varnholt");
      ASSERT_NE(t, nullptr);
      Player* body = playerGetObject(0);
      body->pos.x = (t->minX + t->maxX) / 2;
      body->pos.y = (t->minY + t->maxY) / 2;
    }
    if (f > 20 && inTown < 20 && settledIn("varnholt") && ++inTown == 20) hostSessionSetFrameLimit(hostSessionFrames() + 2);
  });
  EXPECT_EQ(inTown, 20) << "the town was not reached";
  EXPECT_STREQ(savedAs, "outskirts") << "the checkpoint wrote the game";
  ASSERT_EQ(player[0].questCount, 1);
  EXPECT_STREQ(player[0].quests[0].key, "questGhouls");
}

}  // namespace
