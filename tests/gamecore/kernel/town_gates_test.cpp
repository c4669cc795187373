// The town's gates: one boot of the town walks through every gate in turn to
// the level it names, and through that level's way back to the town.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/objects/trigger.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

// Each gate's level, and its name once loaded (a generated level's request
// carries its sub-level).
// The arena and the tomb keep their lists as they were (their bosses' fights
// are watched move by move): they have no way back of their own.
struct Gate {
  const char* request;
  const char* loaded;
  bool wayBack;
};
constexpr Gate kGates[] = {{"outskirts", "outskirts", true}, {"lakeside", "lakeside", true},
                           {"marches", "marches", true},     {"crypt", "crypt", true},
                           {"tomb", "tomb", false},          {"arena", "arena", false},
                           {"orcarena", "orcarena", true},   {"bossyard", "bossyard", true},
                           {"racetrack", "racetrack", true}, {"cavern_1", "cavern", true},
                           {"pit", "pit", true}};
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
    if (w.waited != 20) return;
    if (w.gate == kGateCount) {
      ++w.gate;
      hostSessionSetFrameLimit(hostSessionFrames() + 2);
      return;
    }
    const Gate& g = kGates[w.gate];
    Trigger* t = triggerTo(w.out ? g.request : "varnholt");
    if (!t && !w.out && !g.wayBack) {
      // A level without a way back of its own: the party goes back to the
      // town as a recall to its hub would take it.
      std::strcpy(levelName.request, "varnholt");
      levelName.entry = static_cast<int8_t>(255);
      ++w.gate;
      w.out = true;
      w.waited = -1000000;
      return;
    }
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
}

}  // namespace
