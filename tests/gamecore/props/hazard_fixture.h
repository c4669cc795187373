// A level for the hazard and logic object tests: the object state, ground
// at height 0 around the origin, the particle engine, and a level script
// whose public functions record their calls ("fn <name>") and answer what a
// test sets (0 for names without an answer).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/world.h"
#include "platform/amx.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/level/amx_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/hazard_pieces.h"

namespace hazardtests {

inline std::map<std::string, int>& answers() {
  static std::map<std::string, int> a;
  return a;
}
inline std::vector<std::string>& scriptCalls() {
  static std::vector<std::string> c;
  return c;
}

inline cell recordNative(AMX* amx, cell* params) {
  cell* p = nullptr;
  amx_GetAddr(amx, params[1], &p);
  char name[64];
  amx_GetString(name, p, sizeof name);
  scriptCalls().push_back(std::string("fn ") + name);
  auto it = answers().find(name);
  return it == answers().end() ? 0 : it->second;
}

// Every object of a class on the run lists or the grid.
template <class T>
std::vector<T*> objectsOf() {
  static std::vector<T*> out;
  out.clear();
  auto visit = [](GameObject* o) {
    if (T* t = dynamic_cast<T*>(o))
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  objectIterateRunLists(visit);
  objectIterateGrid(visit);
  return out;
}

class HazardTest : public ObjectsTest {
 protected:
  // Names of the script's public functions (and their "not" forms).
  std::vector<std::string> functions = {"go", "notgo", "veto", "boom"};

  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    P_Init();
    levelFlags = 0;
    cutMode = 0;
    nmPlayers = 1;
    answers().clear();
    scriptCalls().clear();
    toolwriters::WorldWriter ww;
    addGround(ww, -1600, -1600, 1600, 1600, 0);
    ground = std::make_unique<TestWorld>(ww);
    toolwriters::AmxWriter w;
    for (const std::string& name : functions) {
      w.publicFunction(name).op(OP_PROC).op(OP_PUSH_C, {w.string(name, true)}).op(OP_PUSH_C, {4});
      w.native("record").op(OP_STACK, {8}).op(OP_RETN);
    }
    script = toolwriters::Bytes(kScriptControlBlockSize, 0);
    const toolwriters::Bytes program = w.build();
    script.insert(script.end(), program.begin(), program.end());
    scriptSetScript(script.data(), static_cast<int>(script.size()));
    // The hazards' models, as the disc has them.
    toolwriters::LumpWriter bomb;
    bomb.add("firebomb.vif", toolwriters::fireBombModel().build());
    addMemoryLump("firebomb.lmp", bomb);
    toolwriters::LumpWriter lever;
    lever.add("lever.vif", toolwriters::leverModel().build());
    addMemoryLump("lever.lmp", lever);
    // The effects lump the blows' and levers' sounds come from.
    toolwriters::LumpWriter fx;
    for (const char* name : {"game_leverpull1.anm", "game_leverpull2.anm", "swsh_arrow1.anm", "rainoffire.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    addMemoryLump("fx.lmp", fx);
    const AMX_NATIVE_INFO natives[] = {{"record", recordNative}, {nullptr, nullptr}};
    amx_Register(&scriptAmx, natives, -1);
  }
  void TearDown() override {
    scriptSetScript(nullptr, 0);
    cutMode = 0;
    ObjectsTest::TearDown();
    ground.reset();
  }
  // A lump read where the console holds one: in main memory.
  static void addMemoryLump(const char* name, const toolwriters::LumpWriter& w) {
    const toolwriters::Bytes image = w.build();
    void* at = memAlloc(static_cast<int>(image.size()), name);
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, name, static_cast<int>(image.size()));
  }
  // The level's objects cleared and the object state fresh, on the same
  // ground and lumps.
  void freshLevel() {
    objectClear();
    resetLevelObjects();
    world = ground->header();
    P_Init();
  }
  // Runs the object pass n times, one frame each.
  static void frames(int n, const std::function<void()>& each = nullptr) {
    for (int i = 0; i < n; ++i) {
      runObjectsTask();
      if (each) each();
      ++frameNm;
    }
  }
  std::unique_ptr<TestWorld> ground;
  toolwriters::Bytes script;
};

}  // namespace hazardtests
