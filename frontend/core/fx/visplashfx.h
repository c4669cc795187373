// The title background's overlay: a flickering glow at a fixed point of the
// screen and, now and then, a flock of one to four birds that crosses the
// picture while fading in, all blitted from the sheet "Bird_Animation.tga".
// The glow and the pauses between flocks count calls (frames); the wing beat
// and the flight count milliseconds of the front end's clock.
#pragma once

#include <cstdint>

class VIDictionary;
class VIRaster;

struct VISplashFxState {
  VIRaster *sRaster = nullptr;
  VIDictionary *sDictionary = nullptr;
  int32_t sBirdTex = -1;          // the sheet's surface
  int32_t glow_frame = 0;         // 1/256 steps towards the next glow image
  int32_t sGlowStep = 0;          // glow image, 0 to 2
  int32_t sGlowDir = 1;           // +1 or -1
  uint64_t sLastAnimTime = 0;     // clock of the last call
  int32_t anim_frame = 0;         // wing-beat clock, 0 to 3071 (12 frames of 256)
  int32_t sNextFlockDelay = 0;    // calls until the next flock; -1 while one flies
  int32_t sFlockSize = 0;         // 1 to 4
  int32_t sFlockPath = 0;         // 0 to 2
  float sFlockTerp = 0.0f;        // progress along the path
  float sFlockTrans = 0.0f;       // the flock's alpha, up to 0.7
  float sFlockOffset[4][2] = {};  // each bird's offset from the centre, pixels
  int32_t sBirdSize[4] = {};      // 0 large, 1 small
};

struct VISplashRect {
  int32_t x, y, w, h;
};
// The sheet's bird frames: rows 0 to 6 the large bird's wing positions, 7 to
// 13 the small bird's.
extern const VISplashRect sBirdFrame[14];
// The three 27 x 25 glow images' corners in the sheet.
extern const int32_t sGlowFrame[3][2];
// Flock paths from (x0, y0) to (x1, y1) in screen pixels.
extern const float sFlockPathInfo[3][4];
constexpr int kVISplashGlowX = 562;
constexpr int kVISplashGlowY = 217;

// Finds the sheet; -1 when the dictionary has no such surface.
int VISplashFxInit(VIRaster *raster, VIDictionary *dictionary);
// A flock starts at the next call; the glow starts from image 0.
void VISplashFxReset();
void VISplashFxFree();
// One step of the overlay, drawn when draw is non-zero; 0.
int VISplashFxProcess(int draw);
// The module's state, for inspection (and for tests to place the clocks).
VISplashFxState &VISplashFxGetState();
