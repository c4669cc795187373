// What the memory card gives back to the view and the map: the camera's
// 196-byte record and a level's 5,832-byte automap block.
//
// Input: a camera record followed by an automap block (either cut short is
// taken as zeros, as a short read leaves its buffer). The camera loads the
// record, updates once and saves it again; the map reads the block into a
// full image, reveals around a point and writes the block back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"

FUZZ_TARGET(camera_card) {
  std::vector<uint8_t> record(kCameraSaveBytes, 0), block(map::autoMapBitsSize, 0);
  std::memcpy(record.data(), data, std::min<size_t>(size, record.size()));
  if (size > record.size())
    std::memcpy(block.data(), data + record.size(), std::min<size_t>(size - record.size(), block.size()));
  fuzzMustNotStop([&] {
    Camera camera;
    camera.Load(reinterpret_cast<char*>(record.data()));
    camera.Update();
    std::vector<char> again(kCameraSaveBytes);
    camera.Save(again.data());
    map::mapwidth = map::mapheight = map::kMapCells;
    map::readMap(block.data());
    map::revealMap(Point3{0, 0, 0});
    std::vector<uint8_t> out(map::autoMapBitsSize);
    map::writeMap(out.data());
    map::mapwidth = map::mapheight = 0;
  });
  return 0;
}

FUZZ_SEEDS(camera_card) {
  std::vector<FuzzSeed> seeds;
  Camera camera;
  camera.SetYaw(4000);
  camera.zoomLevel = 2;
  camera.probeBlocked[0][1][2] = 1;
  std::vector<uint8_t> bytes(kCameraSaveBytes + map::autoMapBitsSize, 0);
  camera.Save(reinterpret_cast<char*>(bytes.data()));
  for (int i = 0; i < map::autoMapBitsSize; ++i) bytes[kCameraSaveBytes + i] = static_cast<uint8_t>(i * 37);
  seeds.push_back({"record-and-map.bin", bytes});
  bytes.resize(kCameraSaveBytes);
  seeds.push_back({"record-only.bin", bytes});
  return seeds;
}
