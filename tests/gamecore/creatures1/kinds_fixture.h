// A level for the armed and thinking kinds: flat ground, a player's body,
// each kind's lump holding its animations (no models), and frame stepping on
// the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/sample/creature_writer.h"

// A body with two shadow points and a hand, for effects that stream between
// bodies (the souls' sparks, the slam's dust).
inline toolwriters::Bytes pointedBody() {
  return toolwriters::creatureModel(toolwriters::parseCreatureSource(
      "bone root - 0 0 0\n"
      "box 0 root 0 0 10 5 5 5\n"
      "shadow root 0 0 8 6\n"
      "shadow root 0 0 16 6\n"
      "attach root 0 0 10\n"));
}

// Deletes `first`, takes its block straight back (the pools hand back the
// last block freed) and fills it, then deletes the rest: true when the block
// keeps its fill, i.e. no link of `first` outlived it to be written through
// when the others went. Left free, the block is one the address sanitizer
// build reports any touch of.
inline bool goneFirstLeavesNoLinkBehind(GameObject* first, size_t bytes, std::vector<GameObject*> rest) {
  delete first;
  void* again = blockAlloc(static_cast<int>(bytes));
  EXPECT_EQ(again, static_cast<void*>(first));
  std::memset(again, 0x5A, bytes);
  for (GameObject* o : rest) delete o;
  const auto* b = static_cast<const uint8_t*>(again);
  bool kept = true;
  for (size_t i = 0; i < bytes; ++i) kept = kept && b[i] == 0x5A;
  blockFree(again);
  return kept;
}

class CreatureKinds : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The wraiths' shared list outlives the link pool a test starts afresh.
    for (ListHead& h : Wraith::s_rWraithList) h.first = nullptr;
    Wraith::s_wraithCount = 0;
    routeClear();
    routeQueueClear();
    gameLineClear();
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 800, 800, 0);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
    worldDifficulty = 1.0f;
    gameDifficulty = 1;
    nmPlayers = 1;
    frameNm = 0;
    cutMode = 0;
    for (Creature*& p : creaturePlayer) p = nullptr;
    for (playerStruct& p : player) {
      p.health = 0.0f;
      p.level = 1;
    }
    animInit();
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    fx.add("spel_he_heal.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    toolwriters::LumpWriter empty;
    empty.add("empty.txt", toolwriters::Bytes{0});
    addLump("equipmnt.lmp", empty);
  }
  void TearDown() override {
    objectClear();
    routeQueueClear();
    routeClear();
    gameLineClear();
    ground.reset();
    ObjectsTest::TearDown();
  }
  // A kind's lump: every ".anm" row of its map a one-bone animation of
  // `frames` frames; other rows absent.
  void addKindLump(GameObject::resourceMap* map, int frames = 60,
                   const std::vector<std::pair<std::string, toolwriters::Bytes>>& more = {}) {
    toolwriters::LumpWriter w;
    for (const auto& [name, bytes] : more) w.add(name, bytes);
    for (int row = 1; map[row].name; ++row) {
      const std::string name = map[row].name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".anm")
        w.add(name, toolwriters::AnimWriter(1, frames).build());
    }
    // Models are read where the console's DMA reaches them: in main memory.
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "kind lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, map[0].name, static_cast<int>(image.size()));
  }
  // Player 0 standing at p, alive.
  Creature* playerAt(Point3 p) {
    player[0].health = 100.0f;
    return new Player(p, 0, 0, 0);
  }
  // The miniboss names of creatures made for many seeds by make(seed), each
  // number checked to lie in 1..count.
  template <class Make>
  static std::set<std::string> minibossNames(int seeds, int count, Make make) {
    std::set<std::string> names;
    for (int seed = 0; seed < seeds; ++seed) {
      Creature* c = make(static_cast<uint32_t>(seed * 7919 + 5));
      EXPECT_GE(c->minibossIndex, 1);
      EXPECT_LE(c->minibossIndex, count);
      names.insert(c->getMinibossName());
      delete c;
    }
    return names;
  }
  // One frame of the given creatures.
  template <class... C>
  void frame(C*... cs) {
    ++frameNm;
    (cs->msg_run(), ...);
    objectProcessDeleteList();
  }
  // Whether an object (perhaps gone) is on a run list.
  static bool onRunList(const void* o) {
    static const void* wanted;
    static bool found;
    wanted = o;
    found = false;
    objectIterateRunLists([](GameObject* x) { found |= static_cast<const void*>(x) == wanted; });
    return found;
  }
  std::unique_ptr<TestWorld> ground;
};
