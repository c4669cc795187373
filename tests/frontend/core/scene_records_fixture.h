// Small records of every sprite, skeleton, character, world and effect family
// made by the project's scene writers, for the parser's tests and the scene
// fuzz target's seeds (no test framework needed).
#pragma once

#include <string>
#include <vector>

#include "tools/writers/fe_skeleton.h"
#include "tools/writers/scene_records.h"
#include "tools/writers/world_builder.h"

namespace scenerecords {

using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;

inline toolwriters::MeshVertex corner(float x, float y) {
  toolwriters::MeshVertex m;
  m.pos[0] = x;
  m.pos[1] = y;
  m.uv[0] = x > 0.0f ? 1.0f : 0.0f;
  m.uv[1] = y > 0.0f ? 1.0f : 0.0f;
  return m;
}

inline toolwriters::SceneBox box(float lo, float hi) {
  toolwriters::SceneBox b;
  for (int i = 0; i < 3; ++i) {
    b.min[i] = lo;
    b.max[i] = hi;
  }
  return b;
}

// A palette of n plain materials in the colour.
inline toolwriters::MaterialPalRecord palette(const char *name, int n, uint32_t colour = 0xFFFFFFFFu) {
  toolwriters::MaterialPalRecord p;
  p.nameHash = sceneResourceId(name);
  for (int i = 0; i < n; ++i) {
    toolwriters::MaterialRecord m;
    toolwriters::MaterialLayer layer;
    layer.colour = colour;
    m.layers.push_back(layer);
    p.materials.push_back(m);
  }
  return p;
}

// A unit quad in the z = 0 plane (x and y from lo to hi) facing +z, of a
// material, as a float prim buffer (type 0) or of another type.
inline toolwriters::PrimBufferRecord quad(const char *name, int material = 0, float lo = -1.0f, float hi = 1.0f,
                                          int32_t type = 0, uint32_t colour = 0xFFFFFFFFu) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = sceneResourceId(name);
  b.type = type;
  toolwriters::PrimStrip s;
  s.material = material;
  for (auto xy : {std::pair<float, float>{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}}) {
    toolwriters::MeshVertex v = corner(xy.first, xy.second);
    v.colour = colour;
    s.vertices.push_back(v);
  }
  b.strips.push_back(s);
  return b;
}

inline toolwriters::CollBufferRecord collQuad() {
  toolwriters::CollBufferRecord b;
  toolwriters::CollStrip s;
  for (auto xy : {std::pair<float, float>{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    toolwriters::CollVertex v;
    v.pos[0] = xy.first;
    v.pos[1] = xy.second;
    s.vertices.push_back(v);
  }
  b.strips.push_back(s);
  return b;
}

inline toolwriters::SimpleSpriteRecord simpleSprite(const char *name, uint32_t colour = 0xFFFFFFFFu,
                                                    float lo = -1.0f, float hi = 1.0f) {
  toolwriters::SimpleSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.box = box(lo, hi);
  s.box.min[2] = s.box.max[2] = 0.0f;
  s.palette = palette((std::string(name) + "Pal").c_str(), 1, colour);
  s.prim = quad((std::string(name) + "Prim").c_str(), 0, lo, hi, 2, colour);
  s.coll = collQuad();
  return s;
}

inline toolwriters::SubSpriteRecord subSprite(const char *name, const char *paletteName, int32_t type = 0) {
  toolwriters::SubSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.palette = paletteName ? sceneResourceId(paletteName) : 0;
  s.box = box(-1.0f, 1.0f);
  s.prim = quad((std::string(name) + "Prim").c_str(), 0, -1.0f, 1.0f, type);
  s.coll = collQuad();
  return s;
}

// A chain skeleton of n nodes with a hold animation on every node.
inline toolwriters::HSpriteRecord hsprite(const char *name, int nodes = 3) {
  toolwriters::HSpriteRecord s;
  s.nameHash = sceneResourceId(name);
  s.box = box(-1.0f, 4.0f);
  s.palette = palette((std::string(name) + "Pal").c_str(), 1);
  s.skeleton = toolwriters::frontEndChain(nodes);
  s.skeleton.detailDistances = {10.0f, 20.0f};
  s.skeleton.triggers = {"Step", "Swish"};
  s.refMap = sceneResourceId((std::string(name) + "Map").c_str());
  s.animationHash = sceneResourceId((std::string(name) + "Anim").c_str());
  s.animation = toolwriters::frontEndSwing(s.skeleton, s.skeleton.Names(), 4, VIVect3(0, 0, 1), 0.5f);
  s.animation.AddKeyframe("Step", 1.0f);
  return s;
}

// A humanoid character: the body skin "Body" on palette "CPal", an idle hold
// (animation 0) and a wave of the right arm (animation 1, with the sound
// "Step"), a continuous hum, texture slot 0 on material 0 and a spark
// emitter on the right hand.
inline toolwriters::CharacterRecord character(const char *name) {
  toolwriters::CharacterRecord c;
  c.nameHash = sceneResourceId(name);
  c.box = box(-1.0f, 2.0f);
  c.race = 3;
  c.sex = 1;
  c.itemsAllowed = 0;
  c.palette = palette("CPal", 2);
  c.materialMap = sceneResourceId("CMat");
  c.materialPairs = {{1, 0}};
  c.skeleton = toolwriters::frontEndHumanoid();
  c.skeletonMap = sceneResourceId("CSkel");
  c.animations = {
      {sceneResourceId("Idle"), toolwriters::frontEndSwing(c.skeleton, c.skeleton.Names(), 4, VIVect3(0, 1, 0), 0.0f)},
      {sceneResourceId("Wave"), toolwriters::frontEndSwing(c.skeleton, {"r_arm"}, 8, VIVect3(0, 0, 1), 1.2f)}};
  c.skins = {{sceneResourceId("Body"), 0}};
  toolwriters::CharacterActionRecord idle, wave;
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
  c.definitions = {toolwriters::puffDefinition(static_cast<int32_t>(sceneResourceId("Spark")))};
  toolwriters::CharacterEmitterRecord e;
  e.definition = sceneResourceId("Spark");
  e.flags = 3;
  e.node = c.skeleton.Find("r_hand");
  e.followNode = 1;
  e.duration = 500;
  c.emitters = {e};
  return c;
}

inline void characterParts(ObjFileWriter &w) { writeSkinSubSprite(w, subSprite("Body", "CPal", 5)); }

}  // namespace scenerecords
