// A spider level: flat ground with a wall across the east, the spiders'
// lumps (every animation one second unless a test asks for another
// length), a web texture in the effects' lump, particles and floor decals
// counted.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "gamecore/creatures1/insects/spiderqueen.h"
#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/creatures1/insects/web.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/sound/sound.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tools/writers/graphics/texture_writer.h"

class SpiderLevel : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    floorClear();
    std::strcpy(levelName.current, "lakeside");
    ground.reset();
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 800, 800, 0);
    addWallPart(w, 300, -800, 340, 800);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    toolwriters::TexturePixels px;
    px.width = px.height = 8;
    px.colours.assign(64, 0x80FFFFFFu);
    fx.add("spiderweb.tex", toolwriters::textureResource(px));
    addMemoryLump("fx.lmp", fx);
  }
  // A lump in main memory, where textures and models must lie.
  void addMemoryLump(const char* name, const toolwriters::LumpWriter& w) {
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "spider lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, name, static_cast<int>(image.size()));
  }
  // The spiders' lumps; lengths in frames (60 a second) by animation name.
  void addSpiderLumps(const std::map<std::string, int>& lengths = {}) {
    for (GameObject::resourceMap* map : {blackWidowResourceMap, spiderResourceMap, spiderQueenResourceMap}) {
      toolwriters::LumpWriter w;
      w.add("empty.txt", toolwriters::Bytes{0});
      for (int row = 1; map[row].name; ++row) {
        const std::string name = map[row].name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".anm") continue;
        auto it = lengths.find(name);
        w.add(name, toolwriters::AnimWriter(1, it == lengths.end() ? 60 : it->second).build());
      }
      addLump(map[0].name, w);
    }
  }
  static int decals() {
    int n = 0;
    for (FloorBlock* b : sprGrid)
      if (b) n += b->used;
    return n;
  }
  static int sequencesPlaying() {
    int n = 0;
    for (const sequenceRecord& s : sequence) n += s.state.count != 0;
    return n;
  }
};
