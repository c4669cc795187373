// A level's "customVars" entity: per-level settings of the camera, the level
// flags, the dust colours and the water surface, read from its tags. Keys
// are found anywhere in a tag; a value that does not scan leaves its target
// as it was.
#include <cstdio>
#include <cstring>

#include "gamecore/objects/game.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"

namespace {

// These bits are ORed into levelFlags and nothing here clears them, so dimLevel=1 and dimLevel=2
// in two tags leave both set.
constexpr uint32_t kDimLevel1 = 0x4000000;
constexpr uint32_t kDimLevel2 = 0x20000000;
constexpr uint32_t kNoFight = 0x10000000;
// This is 3/128, so waterWavyness=64 stores 1.5.
constexpr float kWavynessUnit = 0.0234375f;

// Each channel keeps only its low eight bits, with red in the lowest byte: 255, 128, 0 packs to
// 0x0080FF, and 256 wraps to 0.
uint32_t packColour(int r, int g, int b) {
  return static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF) << 16;
}

// "camPitch<n>=<v>" and "camZoom<n>=<v>": both numbers, and a zoom level 1
// to 3, or nothing.
bool levelValue(const char* tag, const char* format, int* level, int* value) {
  // Tags count levels from 1 while the camera calls take them from 0, hence the level - 1 in the
  // callers. The range is tested only after both numbers have scanned, so an unset level is never
  // read.
  return std::sscanf(tag, format, level, value) == 2 && *level >= 1 && *level <= kCameraZoomLevels;
}

// The first key found decides, so a tag sets at most one thing. A key that begins with another key
// has to be tested before it: with waterColor first, "waterColor2=1,2,3,4" would match there, fail
// to scan at the '2' and be dropped. The same holds for waterWavyness2.
void applyTag(const char* t) {
  const char* at = nullptr;
  // Leaves at on the key itself, so the scans below work whatever text stands before it.
  auto has = [&](const char* key) { return (at = std::strstr(t, key)) != nullptr; };
  if (has("camMaxHeight")) {
    float v;
    if (gameCam && std::sscanf(at, "camMaxHeight=%f", &v) == 1) gameCam->SetMaxHeight(v);
  } else if (has("dimLevel")) {
    int v;
    if (std::sscanf(at, "dimLevel=%d", &v) == 1) {
      if (v == 1) levelFlags |= kDimLevel1;
      if (v == 2) levelFlags |= kDimLevel2;
    }
  } else if (has("dustColor")) {
    int c[8];
    if (std::sscanf(at, "dustColor=%d,%d,%d,%d,%d,%d,%d,%d", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6],
                    &c[7]) == 8)
      fxUpdateDust(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  } else if (has("noFight")) {
    int v;
    if (std::sscanf(at, "noFight=%d", &v) == 1 && v) levelFlags |= kNoFight;
  } else if (has("camPitch")) {
    int level, v;
    if (gameCam && levelValue(at, "camPitch%d=%d", &level, &v)) gameCam->SetPitchAtLevel(level - 1, v);
  } else if (has("camDisableZoom")) {
    // The key alone is enough; no value after it is read.
    if (gameCam) gameCam->DisableZooming();
  } else if (has("camZoom")) {
    int level, v;
    if (gameCam && levelValue(at, "camZoom%d=%d", &level, &v))
      gameCam->SetDistanceAtLevel(level - 1, static_cast<float>(v));
  } else if (has("waterColor2")) {
    int r, g, b, a;
    // Scanned into locals first, so a tag with fewer than four numbers changes neither the colour
    // nor the alpha.
    if (std::sscanf(at, "waterColor2=%d,%d,%d,%d", &r, &g, &b, &a) == 4) {
      worldWaterColor2 = packColour(r, g, b);
      worldWaterAlpha2 = a;
    }
  } else if (has("waterColor")) {
    int r, g, b, a;
    if (std::sscanf(at, "waterColor=%d,%d,%d,%d", &r, &g, &b, &a) == 4) {
      worldWaterColor = packColour(r, g, b);
      worldWaterAlpha = a;
    }
  } else if (has("waterBumpAmount")) {
    std::sscanf(at, "waterBumpAmount=%f", &worldWaterBumpAmount);
  } else if (has("waterBumpRadius")) {
    std::sscanf(at, "waterBumpRadius=%f", &worldWaterBumpRadius);
  } else if (has("waterBumpTimer")) {
    int v;
    if (std::sscanf(at, "waterBumpTimer=%d", &v) == 1) worldWaterBumpTimer = v;
  } else if (has("waterWavyness2")) {
    float v;
    if (std::sscanf(at, "waterWavyness2=%f", &v) == 1) worldWaterWavyness2 = v * kWavynessUnit;
  } else if (has("waterWavyness")) {
    float v;
    if (std::sscanf(at, "waterWavyness=%f", &v) == 1) worldWaterWavyness = v * kWavynessUnit;
  }
}

}  // namespace

void cvProcess(char** tags) {
  // The array must end in a null pointer. An empty first tag means there are no settings at all,
  // while an empty tag further on just matches no key.
  if (!tags || !tags[0] || !tags[0][0]) return;
  for (char** t = tags; *t; ++t) applyTag(*t);
}
