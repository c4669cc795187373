// Small records of every sprite, skeleton, character, world and effect family
// made by the scene writers: the parser's tests, the scene fuzz target's
// seeds and the lobby's little stage are made of them.
//
// The sample world: zone 0 holds the outdoor room A (z -10 to 2) and the
// indoor room B (z 2 to 12) behind a window at z = 2, a red-lit wall
// standing in B and a grass flora set; zone 1 holds the outdoor ground G
// below y = -2, whose room sprite is the green ground; all of it moved by
// the offset given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/writers/frontend/fe_skeleton.h"
#include "tools/writers/frontend/scene_records.h"
#include "tools/writers/frontend/world_builder.h"
#include "tools/writers/sound/adpcm.h"

namespace toolwriters {
namespace samples {



inline MeshVertex corner(float x, float y) {
  MeshVertex m;
  m.pos[0] = x;
  m.pos[1] = y;
  m.uv[0] = x > 0.0f ? 1.0f : 0.0f;
  m.uv[1] = y > 0.0f ? 1.0f : 0.0f;
  return m;
}

inline SceneBox box(float lo, float hi) {
  SceneBox b;
  for (int i = 0; i < 3; ++i) {
    b.min[i] = lo;
    b.max[i] = hi;
  }
  return b;
}

// A palette of n plain materials in the colour.
inline MaterialPalRecord palette(const char *name, int n, uint32_t colour = 0xFFFFFFFFu) {
  MaterialPalRecord p;
  p.nameHash = sceneResourceId(name);
  for (int i = 0; i < n; ++i) {
    MaterialRecord m;
    MaterialLayer layer;
    layer.colour = colour;
    m.layers.push_back(layer);
    p.materials.push_back(m);
  }
  return p;
}

// A unit quad in the z = 0 plane (x and y from lo to hi) facing +z, of a
// material, as a float prim buffer (type 0) or of another type.
inline PrimBufferRecord quad(const char *name, int material = 0, float lo = -1.0f, float hi = 1.0f,
                                          int32_t type = 0, uint32_t colour = 0xFFFFFFFFu) {
  PrimBufferRecord b;
  b.nameHash = sceneResourceId(name);
  b.type = type;
  PrimStrip s;
  s.material = material;
  for (auto xy : {std::pair<float, float>{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}}) {
    MeshVertex v = corner(xy.first, xy.second);
    v.colour = colour;
    s.vertices.push_back(v);
  }
  b.strips.push_back(s);
  return b;
}

inline CollBufferRecord collQuad() {
  CollBufferRecord b;
  CollStrip s;
  for (auto xy : {std::pair<float, float>{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    CollVertex v;
    v.pos[0] = xy.first;
    v.pos[1] = xy.second;
    s.vertices.push_back(v);
  }
  b.strips.push_back(s);
  return b;
}

inline SimpleSpriteRecord simpleSprite(const char *name, uint32_t colour = 0xFFFFFFFFu,
                                                    float lo = -1.0f, float hi = 1.0f) {
  SimpleSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.box = box(lo, hi);
  s.box.min[2] = s.box.max[2] = 0.0f;
  s.palette = palette((std::string(name) + "Pal").c_str(), 1, colour);
  s.prim = quad((std::string(name) + "Prim").c_str(), 0, lo, hi, 2, colour);
  s.coll = collQuad();
  return s;
}

inline SubSpriteRecord subSprite(const char *name, const char *paletteName, int32_t type = 0) {
  SubSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.palette = paletteName ? sceneResourceId(paletteName) : 0;
  s.box = box(-1.0f, 1.0f);
  s.prim = quad((std::string(name) + "Prim").c_str(), 0, -1.0f, 1.0f, type);
  s.coll = collQuad();
  return s;
}

// A chain skeleton of n nodes with a hold animation on every node.
inline HSpriteRecord hsprite(const char *name, int nodes = 3) {
  HSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.box = box(-1.0f, 4.0f);
  s.palette = palette((std::string(name) + "Pal").c_str(), 1);
  s.skeleton = frontEndChain(nodes);
  s.skeleton.detailDistances = {10.0f, 20.0f};
  s.skeleton.triggers = {"Step", "Swish"};
  s.refMap = sceneResourceId((std::string(name) + "Map").c_str());
  s.animationHash = sceneResourceId((std::string(name) + "Anim").c_str());
  s.animation = frontEndSwing(s.skeleton, s.skeleton.Names(), 4, VIVect3(0, 0, 1), 0.5f);
  s.animation.AddKeyframe("Step", 1.0f);
  return s;
}

// A humanoid character: the body skin "Body" on palette "CPal", an idle hold
// (animation 0) and a wave of the right arm (animation 1, with the sound
// "Step"), a continuous hum, texture slot 0 on material 0 and a spark
// emitter on the right hand.
inline CharacterRecord character(const char *name) {
  CharacterRecord c;
  c.nameHash = sceneResourceId(name);
  c.box = box(-1.0f, 2.0f);
  c.race = 3;
  c.sex = 1;
  c.itemsAllowed = 0;
  c.palette = palette("CPal", 2);
  c.materialMap = sceneResourceId("CMat");
  c.materialPairs = {{1, 0}};
  c.skeleton = frontEndHumanoid();
  c.skeletonMap = sceneResourceId("CSkel");
  c.animations = {
      {sceneResourceId("Idle"), frontEndSwing(c.skeleton, c.skeleton.Names(), 4, VIVect3(0, 1, 0), 0.0f)},
      {sceneResourceId("Wave"), frontEndSwing(c.skeleton, {"r_arm"}, 8, VIVect3(0, 0, 1), 1.2f)}};
  c.skins = {{sceneResourceId("Body"), 0}};
  CharacterActionRecord idle, wave;
  idle.animation[0] = sceneResourceId("Idle");
  wave.animation[0] = sceneResourceId("Wave");
  wave.id = 1;
  wave.sound[0] = sceneResourceId("Step");
  wave.volume[0] = 0.25f;
  wave.pitch[0] = 0.1f;
  c.actions = {idle, wave};
  c.textureSlots = {{0, 0, 0}};
  c.continuousSound = sceneResourceId("Hum");
  c.continuousVolume = 0.5f;
  c.definitions = {puffDefinition(static_cast<int32_t>(sceneResourceId("Spark")))};
  CharacterEmitterRecord e;
  e.definition = sceneResourceId("Spark");
  e.flags = 3;
  e.node = c.skeleton.Find("r_hand");
  e.followNode = 1;
  e.duration = 500;
  c.emitters = {e};
  return c;
}

inline void characterParts(ObjFileWriter &w) { writeSkinSubSprite(w, subSprite("Body", "CPal", 5)); }

// The character's sound list: its step and its hum.
inline void characterSounds(ObjFileWriter &w) {
  writeAdpcmSound(w, adpcmSoundRecord(sceneResourceId("Step"), sineTone(220.0, 24000, 2400, 6000), nullptr, 24000));
  writeAdpcmSound(w, adpcmSoundRecord(sceneResourceId("Hum"), sineTone(110.0, 24000, 4800, 4000), nullptr, 24000, true));
}



// Where the wall stands in room B (the sample world placed at the origin).
inline const VIVect3 kWallAt(0.0f, 0.0f, 10.0f);

inline WorldRoomPlan sampleRoom(const VIBBox &b, bool outdoor) {
  WorldRoomPlan r;
  r.boxes = {b};
  r.outdoor = outdoor;
  return r;
}

inline BuiltWorld sampleBuiltWorld(const VIVect3 &at = VIVect3(0.0f, 0.0f, 0.0f)) {
  WorldPlan plan;
  plan.rows = 1;
  plan.columns = 1;
  plan.subdivision = 2;
  plan.cellSize = 200.0f;
  plan.terrain = {0, 3, 5, 21};
  plan.zones.resize(2);
  auto &z0 = plan.zones[0];
  z0.rooms.push_back(sampleRoom(VIBBox(at + VIVect3(-30, -2, -10), at + VIVect3(30, 20, 2)), true));
  z0.rooms.push_back(sampleRoom(VIBBox(at + VIVect3(-30, -2, 2), at + VIVect3(30, 20, 12)), false));
  joinRooms(z0, 0, 1,
                         {at + VIVect3(-2, -1.5f, 2), at + VIVect3(2, -1.5f, 2), at + VIVect3(2, 1.5f, 2), at + VIVect3(-2, 1.5f, 2)});
  z0.anchors = {at};
  // The model is the file's grass sprite; the builder counts it here.
  z0.floraModels = {-1};
  z0.floraSets = {FloraSetPlan{{FloraEntryPlan{0, 0, 1.0f, 1.0f, 0.0f}}}};
  auto &z1 = plan.zones[1];
  z1.rooms.push_back(sampleRoom(VIBBox(at + VIVect3(-30, -10, -10), at + VIVect3(30, -2, 100)), true));
  z1.rooms[0].spriteId = sceneResourceId("Ground");
  return buildWorld(plan);
}

inline FloraSpriteRecord grassSprite() {
  FloraSpriteRecord f;
  f.nameHash = sceneResourceId("Grass");
  f.box = box(-0.5f, 0.5f);
  f.palette = palette("GrassPal", 1, 0xFF00C000u);
  f.prim = quad("GrassPrim", 0, -0.5f, 0.5f, 8);
  return f;
}

inline std::vector<ZoneContents> sampleZoneContents(const VIVect3 &at = VIVect3(0.0f, 0.0f, 0.0f)) {
  std::vector<ZoneContents> c(2);
  c[0].resources = [](ObjFileWriter &w, const std::function<void(uint32_t, const RecordWriter &)> &named) {
    named(sceneResourceId("Wall"), [](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite("Wall", 0xFFFFFFFFu, -1.0f, 1.0f)); });
  };
  ZoneActorRecord wall;
  wall.sprite = sceneResourceId("Wall");
  wall.location = at + kWallAt;
  c[0].roomActors = {{}, {wall}};
  StaticLightingRecord red;
  red.slot = 0;
  red.buffers = {{sceneResourceId("WallPrim"), std::vector<uint32_t>(4, 0xFF0000FFu)}};
  c[0].roomLightings = {{}, {red}};
  c[0].floraModels = [](ObjFileWriter &w) { writeFloraSprite(w, grassSprite()); };
  c[0].floraModelCount = 1;
  c[1].resources = [](ObjFileWriter &w, const std::function<void(uint32_t, const RecordWriter &)> &named) {
    named(sceneResourceId("Ground"),
          [](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite("Ground", 0xFF00FF00u, -30.0f, 30.0f)); });
  };
  return c;
}

}  // namespace samples
}  // namespace toolwriters
