// The ground the creature and route benchmarks stand on: worlds written by
// the world writer and loaded the way a level's world block is; and the bare
// bodies that stand in their players' places, so that the creatures' own work
// is what they measure.
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "platform/mainmem.h"
#include "gamecore/world/world.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/level/world_writer.h"

// Flat square parts of 160 units from -half to half on both axes.
inline void benchAddFlatParts(toolwriters::WorldWriter& w, int half) {
  for (int y = -half; y < half; y += 160)
    for (int x = -half; x < half; x += 160) {
      toolwriters::WorldPart p;
      p.field = toolwriters::flatField(40, 40, 0);
      p.originX = x;
      p.originY = y;
      w.addPart(p);
    }
}

// Copies the written world into the heap and makes it the current world;
// returns the block, which the caller frees with the world.
inline void* benchLoadWorld(const toolwriters::Bytes& b) {
  void* block = memAlloc(static_cast<int>(b.size()), "bench world");
  std::memcpy(block, b.data(), b.size());
  worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(b.size()));
  world = worldOfResource(block);
  return block;
}

// A lump image copied into the heap (models are read where the DMA reaches
// them) and registered under its name.
inline void benchAddLump(const toolwriters::Bytes& image, const char* name) {
  void* block = memAlloc(static_cast<int>(image.size()), "bench lump");
  std::memcpy(block, image.data(), image.size());
  lumpAdd(block, name, static_cast<int>(image.size()));
}

// A fresh heap at mainAt of the given size with the object, list and
// animation systems started, standing on flat ground 2,400 units square;
// returns the world's block.
inline void* benchStartArena(uint32_t mainAt, int bytes) {
  memInit(hostMainMemBase() + mainAt, bytes);
  listInit();
  blockAllocInit();
  objectInit();
  animInit();
  toolwriters::WorldWriter w;
  benchAddFlatParts(w, 1200);
  const toolwriters::Bytes b = w.build();
  return benchLoadWorld(b);
}

// A body flagged as player number n that creatures hunt and bite.
class Hero : public Creature {
 public:
  Hero(Point3 p, int n) : Creature(p, 0, nullptr, 100.0f, nullptr) {
    flags |= kObjPlayer;
    playerNumber = n;
    creaturePlayer[n] = this;
  }
};

// A kind's lump in main memory: with bodies, every model row the small
// written creature and every animation row its first animation; else empty.
inline void benchAddKindLump(GameObject::resourceMap* map, bool withBodies) {
  toolwriters::LumpWriter w;
  w.add("empty.txt", toolwriters::Bytes{0});
  if (withBodies) {
    const toolwriters::CreatureSource src = toolwriters::parseCreatureSource(toolwriters::smallCreatureSource());
    const toolwriters::Bytes model = toolwriters::creatureModel(src);
    const toolwriters::Bytes anim = toolwriters::creatureAnimation(src, 0);
    // A map may name one resource on several rows: the lump holds it once.
    std::set<std::string> added;
    for (int row = 1; map[row].name; ++row) {
      const std::string name = map[row].name;
      if (!added.insert(name).second) continue;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".vif") w.add(name, model);
      if (name.size() > 4 && name.substr(name.size() - 4) == ".anm") w.add(name, anim);
    }
  }
  benchAddLump(w.build(), map[0].name);
}
