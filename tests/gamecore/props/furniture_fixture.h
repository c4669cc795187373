// A level for the loot furniture, world-part and save crystal tests: the
// hazard fixture's ground and script, plus world doors at given pivots and
// the sample disc's prop lumps built by our own writers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/kernel/lump.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/props/autoobject.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/savepoint.h"
#include "gamecore/props/worldparts.h"
#include "tests/gamecore/props/hazard_fixture.h"
#include "tests/gamecore/world/world_fixture.h"
#include "tools/writers/sample/prop_pieces.h"

namespace furnituretests {

// The hazard fixture's own ground stays in use until a test calls doors(), which clears the
// level's objects and swaps in a new world. A test that needs doors must therefore call it before
// building the objects that are to bind them.
class FurnitureTest : public hazardtests::HazardTest {
 protected:
  void SetUp() override {
    HazardTest::SetUp();
    objectSetCreateByNameFunction(createByName);
    using namespace toolwriters;
    // Turns rows of resource name and bytes into one memory lump. Objects find their model by
    // these names, so a row's name has to match what the class looks up, whatever piece its bytes
    // come from.
    auto lump = [](const char* name, std::vector<std::pair<std::string, Bytes>> rows) {
      LumpWriter w;
      for (auto& [n, b] : rows) w.add(n, b);
      addMemoryLump(name, w);
    };
    lump("barrel.lmp", {{"barrel.vif", *propPieceResource("barrel")},
                        {"barrel_explode.vif", *propPieceResource("barrel_explode")}});
    lump("powderk.lmp", {{"powderkeg.vif", *propPieceResource("powderkeg")},
                         {"powderkeg_explode.vif", *propPieceResource("powderkeg_explode")}});
    lump("cratea.lmp", {{"cratea.vif", *propPieceResource("cratea")},
                        {"cratea_explode.vif", *propPieceResource("cratea_explode")}});
    lump("stonejar.lmp", {{"stonejar.vif", *propPieceResource("stonejar")},
                          {"stonejar_explode.vif", *propPieceResource("stonejar_explode")}});
    lump("keg.lmp", {{"keg.vif", *propPieceResource("powderkeg")},
                     {"keg_explode.vif", *propPieceResource("powderkeg_explode")}});
    lump("strongbox.lmp", {{"strongbox.vif", *propPieceResource("strongbox")},
                           {"strongbox.anm", *propPieceResource("strongbox_open")}});
    // The numbered animations carry the same movement as gate.anm, so tests with several states
    // can tell them apart by state, flags and schedules only.
    lump("gate.lmp", {{"gate.vif", *propPieceResource("gate")}, {"gate.anm", *propPieceResource("gate_open")},
                      {"gate0.anm", *propPieceResource("gate_open")},
                      {"gate1.anm", *propPieceResource("gate_open")},
                      {"gate2.anm", *propPieceResource("gate_open")}});
    // Both this lump and crate.lmp hold a crate.vif, built from different pieces, so a test can
    // tell which of the two lumps a model was taken from.
    lump("props.lmp", {{"crate.vif", *propPieceResource("cratea")}});
    lump("crate.lmp", {{"crate.vif", *propPieceResource("strongbox")}});
    lump("savepnt.lmp", {{"savepoint.vif", *propPieceResource("savepoint")}, {"rise.anm", *propPieceResource("rise")},
                         {"float.anm", *propPieceResource("float")}});
    lump("thing.lmp", {{"thing.vif", *propPieceResource("gate")}});
    addMemoryLump("equipmnt.lmp", LumpWriter{});
    // Has no nomodel.vif, so an object of that class gets no model and its size must come from
    // tags and defaults.
    lump("nomodel.lmp", {{"other.vif", *propPieceResource("gate")}});
    lump("rolldoor.lmp", {{"rolldoor.vif", *propPieceResource("barrel")}});
    lump("chest.lmp", {{"chest_large.vif", *propPieceResource("strongbox")},
                       {"chest_large_open.anm", *propPieceResource("strongbox_open")}});
  }
  void TearDown() override {
    // Crystals are known by index, and the tests count on the first one built being index 0, so
    // none may be left over for the next test.
    Savepoint::forgetAll();
    HazardTest::TearDown();
  }
  // A level with world doors at the pivots (their slabs 120 x 120 x 200: the
  // door's box is its objects' box less 48 on every side).
  void doors(std::initializer_list<Point3> pivots) {
    toolwriters::WorldWriter w;
    addGround(w, -1600, -1600, 1600, 1600, 0);
    for (const Point3& p : pivots) {
      toolwriters::WorldDoor d;
      d.part = w.addPart(part(toolwriters::doorField(4, 1), static_cast<int>(p.x), static_cast<int>(p.y)));
      d.firstObject = w.addObject(boxObject({p.x, p.y, p.z, p.x + 120, p.y + 120, p.z + 200}));
      d.objectCount = 1;
      // The pivot is stored in quarter units while the object box is in whole ones: a door at x
      // 300 gets the pivot 1200.
      d.pivot = {static_cast<int32_t>(4 * p.x), static_cast<int32_t>(4 * p.y), static_cast<int32_t>(4 * p.z)};
      w.addDoor(d);
    }
    // The old objects go first, while the world they were built on still exists; assigning ground
    // destroys it, and world points at the new header only from the last line on.
    objectClear();
    resetLevelObjects();
    ground = std::make_unique<TestWorld>(w);
    world = ground->header();
  }
};

}  // namespace furnituretests
