// A full-screen darkening that moves towards a target level over a given
// time: 0 leaves the picture as it is, 1 turns it black. Drawn once a frame,
// after everything else, as a black quad whose alpha is the level.
#pragma once

#include <cstdint>

class VIRaster;
class VIDictionary;

class VIFader {
 public:
  VIFader() = default;
  ~VIFader();
  VIFader(const VIFader &) = delete;
  VIFader &operator=(const VIFader &) = delete;

  // Starts still at the level; -1 when no material can be made.
  int Init(VIRaster *raster, VIDictionary *dictionary, float level);
  int Free();
  // Moves towards the level over the seconds; with 0 seconds, at once.
  int Begin(float level, float seconds);
  // Jumps to the target.
  int End();
  // Advances the level by the time since the last update and draws.
  int Update();

  float Level() const { return level; }
  float Target() const { return target; }

  VIRaster *raster = nullptr;
  VIDictionary *dictionary = nullptr;
  float level = 0.0f;
  float target = 0.0f;
  float rate = 0.0f;  // level units a second; 0 when still
  uint64_t lastUpdate = 0;
  int32_t material = -1;
};
