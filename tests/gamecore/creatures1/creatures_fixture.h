// The creature tests' fixture: flat ground with route paths, the players and
// their items reset, empty lumps for the kinds and a test creature kind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/cutscene.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"

namespace creaturetests {

// A creature kind of the tests: counts its deaths and keeps its states.
class Dummy : public Creature {
 public:
  Dummy(Point3 p, char** tagList = nullptr, resourceMap* map = nullptr) : Creature(p, 0, map, 100.0f, tagList) {
    radius = 20.0f;
    turnSpeed = 1.0f;
    speed = 100.0f;
  }
  void death() override {
    ++deaths;
    Creature::death();
  }
  void setState(int s) override {
    if (setStateProcessing(&s)) return;
    states.push_back(s);
    Creature::setState(s);
  }
  int deaths = 0;
  std::vector<int> states;
};

class Creatures : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    routeClear();
    routeQueueClear();
    gameLineClear();
    loadGround([](toolwriters::WorldWriter&) {});
    worldDifficulty = 1.0f;
    gameDifficulty = 1;
    nmPlayers = 1;
    frameNm = 0;
    cutMode = 0;
    gameCreatureThinkSpinner = 0;
    for (Creature*& p : creaturePlayer) p = nullptr;
    for (playerStruct& p : player) {
      p.health = 0.0f;
      p.level = 1;
    }
    player[0].health = 100.0f;
    // The kinds' lumps, empty: the maps resolve to nothing; the effects'
    // lump holds the gold piles' fall and the equipment lump is empty.
    animInit();
    for (const char* name : {"ghoul.lmp", "ghoulblu.lmp", "equipmnt.lmp"}) {
      toolwriters::LumpWriter w;
      w.add("empty.txt", toolwriters::Bytes{0});
      addLump(name, w);
    }
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    objectResolveResourceMap(Gold::resources);
  }
  void TearDown() override {
    objectClear();
    routeQueueClear();
    routeClear();
    gameLineClear();
    ground.reset();
    nmPlayers = 1;
    ObjectsTest::TearDown();
  }
  // A player's creature standing at p.
  Dummy* makePlayer(int n, Point3 p) {
    Dummy* c = new Dummy(p);
    c->flags |= kObjPlayer;
    c->playerNumber = n;
    creaturePlayer[n] = c;
    player[n].health = 100.0f;
    return c;
  }
  // Flat ground 1,600 units square around the origin, with what more gives.
  template <class F>
  void loadGround(F more) {
    ground.reset();
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 800, 800, 0);
    more(w);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
  }
  std::unique_ptr<TestWorld> ground;
};

}  // namespace creaturetests
