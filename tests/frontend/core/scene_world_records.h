// A small world written by the project's world builder and scene writers:
// zone 0 holds the outdoor room A (z -10 to 2) and the indoor room B (z 2
// to 12) behind a window at z = 2, a red-lit wall standing in B and a grass
// flora set; zone 1 holds the outdoor ground G below y = -2, whose room
// sprite is the green ground.
#pragma once

#include <functional>
#include <vector>

#include "tests/frontend/core/scene_records_fixture.h"

namespace scenerecords {

// Where the wall stands in room B and the window it is seen through.
inline const VIVect3 kWallAt(0.0f, 0.0f, 10.0f);

inline toolwriters::WorldRoomPlan sampleRoom(const VIBBox &b, bool outdoor) {
  toolwriters::WorldRoomPlan r;
  r.boxes = {b};
  r.outdoor = outdoor;
  return r;
}

inline toolwriters::BuiltWorld sampleBuiltWorld() {
  toolwriters::WorldPlan plan;
  plan.rows = 1;
  plan.columns = 1;
  plan.subdivision = 2;
  plan.cellSize = 200.0f;
  plan.terrain = {0, 3, 5, 21};
  plan.zones.resize(2);
  auto &z0 = plan.zones[0];
  z0.rooms.push_back(sampleRoom(VIBBox(VIVect3(-30, -2, -10), VIVect3(30, 20, 2)), true));
  z0.rooms.push_back(sampleRoom(VIBBox(VIVect3(-30, -2, 2), VIVect3(30, 20, 12)), false));
  toolwriters::joinRooms(z0, 0, 1,
                         {VIVect3(-2, -1.5f, 2), VIVect3(2, -1.5f, 2), VIVect3(2, 1.5f, 2), VIVect3(-2, 1.5f, 2)});
  z0.anchors = {VIVect3(0, 0, 0)};
  // The model is the file's grass sprite; the builder counts it here.
  z0.floraModels = {-1};
  z0.floraSets = {toolwriters::FloraSetPlan{{toolwriters::FloraEntryPlan{0, 0, 1.0f, 1.0f, 0.0f}}}};
  auto &z1 = plan.zones[1];
  z1.rooms.push_back(sampleRoom(VIBBox(VIVect3(-30, -10, -10), VIVect3(30, -2, 100)), true));
  z1.rooms[0].spriteId = sceneResourceId("Ground");
  return toolwriters::buildWorld(plan);
}

inline toolwriters::FloraSpriteRecord grassSprite() {
  toolwriters::FloraSpriteRecord f;
  f.nameHash = sceneResourceId("Grass");
  f.box = box(-0.5f, 0.5f);
  f.palette = palette("GrassPal", 1, 0xFF00C000u);
  f.prim = quad("GrassPrim", 0, -0.5f, 0.5f, 8);
  return f;
}

inline std::vector<toolwriters::ZoneContents> sampleZoneContents() {
  std::vector<toolwriters::ZoneContents> c(2);
  c[0].resources = [](ObjFileWriter &w, const std::function<void(uint32_t, const toolwriters::RecordWriter &)> &named) {
    named(sceneResourceId("Wall"), [](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite("Wall", 0xFFFFFFFFu, -1.0f, 1.0f)); });
  };
  toolwriters::ZoneActorRecord wall;
  wall.sprite = sceneResourceId("Wall");
  wall.location = kWallAt;
  c[0].roomActors = {{}, {wall}};
  toolwriters::StaticLightingRecord red;
  red.slot = 0;
  red.buffers = {{sceneResourceId("WallPrim"), std::vector<uint32_t>(4, 0xFF0000FFu)}};
  c[0].roomLightings = {{}, {red}};
  c[0].floraModels = [](ObjFileWriter &w) { writeFloraSprite(w, grassSprite()); };
  c[0].floraModelCount = 1;
  c[1].resources = [](ObjFileWriter &w, const std::function<void(uint32_t, const toolwriters::RecordWriter &)> &named) {
    named(sceneResourceId("Ground"),
          [](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite("Ground", 0xFF00FF00u, -30.0f, 30.0f)); });
  };
  return c;
}

}  // namespace scenerecords
