// The view of a loaded world resource that every world part reads through:
// built by worldInitWorld once every count, offset and index of the resource
// has been checked against its size, so the typed accessors below need no
// further checks. The resource itself is never patched.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/world/world.h"

struct WorldView {
  _worldHeader* header = nullptr;  // null: a free view
  uint8_t* base = nullptr;
  uint32_t size = 0;
  PolysetHeader* objects = nullptr;
  int objectCount = 0;
  collisionPart* parts = nullptr;
  int partCount = 0;
  const uint32_t* grid = nullptr;  // entries relative to cellArea
  int gridColumn = 0, gridRow = 0, gridWidth = 0, gridHeight = 0;
  const uint8_t* cellArea = nullptr;
  WorldDoor* doors = nullptr;
  int doorCount = 0;
  WorldPageEntry* pageTable = nullptr;  // entries firstPage..lastPage
  int firstPage = 0, lastPage = -1;
  uint32_t* paths = nullptr;
  const uint16_t* tree = nullptr;  // past its marker; null: none
  float segmentSize = kDefaultSegmentSize;
  int streamed = 0;
  int segmentBlocks = 0;           // the cache's size once allocated
  uint8_t* segmentCache = nullptr;
  _texture* automap = nullptr;
  bool generated = false;
  uint8_t* waterData = nullptr;  // a generated level's water records; null: in the resource
};

// A float made an int for cell and loop arithmetic: NaN and anything beyond
// a billion (far outside every world) are held at -1e9 or 1e9, so the world's
// own numbers can never overflow a conversion.
inline int clampedInt(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

// Reads a level texture file's directory (its first `size` bytes, at most
// 20,480) into the world's page table; `name` names the file in messages.
void worldApplyPageDirectory(WorldView& v, const uint8_t* directory, int size, const char* name);

// The view of an accepted world; null for a null world or one without a view.
WorldView* worldViewOf(const _worldHeader* world);

inline WorldHeightfield* heightfieldOf(const WorldView& v, const collisionPart* part) {
  return reinterpret_cast<WorldHeightfield*>(v.base + part->heightfield);
}
inline uint16_t* samplesOf(WorldHeightfield* h) { return reinterpret_cast<uint16_t*>(h + 1); }
// The part indices of a grid cell, ended by -1.
inline const int16_t* cellListOf(const WorldView& v, int cell) {
  return reinterpret_cast<const int16_t*>(v.cellArea + v.grid[cell]);
}
template <class T>
T* objectDataOf(const WorldView& v, const PolysetHeader* object) {
  return reinterpret_cast<T*>(v.base + object->data);
}
// A water object's data: in a generated level its record in the output block.
inline WaterPolysetData* waterDataOf(const WorldView& v, const PolysetHeader* object) {
  return reinterpret_cast<WaterPolysetData*>((v.waterData ? v.waterData : v.base) + object->data);
}
inline int objectIndexOf(const WorldView& v, const PolysetHeader* object) {
  return static_cast<int>(object - v.objects);
}

// A point in a part's local frame, in fractional cells.
struct LocalPoint {
  float u, v;
};
inline LocalPoint toLocalCells(const collisionPart* p, float x, float y) {
  const float dx = x - static_cast<float>(p->originX), dy = y - static_cast<float>(p->originY);
  const float c = p->cosine / 32767.0f, s = p->sine / 32767.0f;
  const float u = dx * c + dy * s;
  const float v = (p->flags & kPartMirrored) ? dx * s - dy * c : -dx * s + dy * c;
  return {u / 4.0f, v / 4.0f};
}

// ---- shared state of the world parts ----------------------------------------------------------
// Particle-emitter types registered from the world's emitters.
struct EmitterType {
  uint8_t description[72];  // the emitter's description as the world holds it
  ParticleDef def;
};
extern EmitterType ParticleEmitterArray[kEmitterTypes];
extern int nmEmitterTypes;

struct DynamicLightSlot {
  int32_t lastFrame = 0;          // drawFrameNm of its last draw
  PolysetHeader* owner = nullptr;
  Light light;
};
extern DynamicLightSlot DynamicLightArray[kDynamicLights];

struct WorldAnimationSlot {
  AnimationState state;
  uint8_t active = 0;
  AnimationHeader* anim = nullptr;
};
extern WorldAnimationSlot worldAnimation[kWorldAnimations];

// Switches every dynamic-light slot off and forgets its owner.
void worldLightsOff();
// Frees the world animation slots.
void worldFreeAnimations();
// Restores the water parameters a level starts with.
void worldWaterDefaults();
// Releases every patch a world's water objects hold.
void worldReleaseWaterPatches(WorldView& v);

// The visibility tree's values: an inner node is {axis | 0x8000 (0x4000:
// holds water), four bounds as low/high halves, the skip to its second
// child}; a leaf {n, n object indices}.
constexpr int kTreeInnerValues = 10;  // the node's head up to and including its skip
constexpr int kTreeStackEntries = 16;
inline int32_t treeBound(const uint16_t* node, int k) {
  return static_cast<int32_t>(uint32_t{node[1 + 2 * k]} | uint32_t{node[2 + 2 * k]} << 16);
}
inline const uint16_t* treeSecondChild(const uint16_t* node) {
  return node + 9 + static_cast<int16_t>(node[9]);
}
