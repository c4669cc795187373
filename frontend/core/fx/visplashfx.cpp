/*
 * Advances an overlay animation by one step per call and blits its pieces from a single sheet,
 * with all running values in one module-wide state. Init looks the sheet up and resets the clocks;
 * after that each step moves the glow, then the wing clock, then the flock. sNextFlockDelay
 * selects the flock's part of the step: -1 moves the birds along their path, 0 launches a new
 * flock, and a positive value counts down by one.
 */
#include "frontend/core/fx/visplashfx.h"

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/base/vitimer.h"
#include "platform/crand.h"

const VISplashRect sBirdFrame[14] = {
    {0, 0, 17, 27},  {19, 0, 17, 27}, {38, 0, 17, 27}, {57, 0, 17, 27}, {76, 0, 17, 27},
    {95, 0, 17, 27}, {0, 29, 17, 27}, {19, 29, 8, 13}, {29, 29, 8, 13}, {39, 29, 8, 13},
    {49, 29, 8, 13}, {59, 29, 8, 13}, {69, 29, 8, 13}, {79, 29, 8, 13},
};
const int32_t sGlowFrame[3][2] = {{19, 44}, {48, 44}, {77, 44}};
const float sFlockPathInfo[3][4] = {
    {296.0f, 207.0f, -200.0f, 119.0f},
    {296.0f, 207.0f, -200.0f, 119.0f},
    {369.0f, 167.0f, -200.0f, 131.0f},
};

namespace {

constexpr int kGlowW = 27;
constexpr int kGlowH = 25;
constexpr int kAnimCycle = 3072;  // 12 wing frames of 256
constexpr float kFlockAlpha = 0.7f;
// How each bird drifts within the flock per call.
constexpr float kDrift[4][2] = {{0.0f, 0.0f}, {0.11f, 0.0f}, {0.06f, 0.12f}, {0.09f, 0.045f}};

VISplashFxState s;

}  // namespace

VISplashFxState &VISplashFxGetState() { return s; }

int VISplashFxInit(VIRaster *raster, VIDictionary *dictionary) {
  s.sRaster = raster;
  s.sDictionary = dictionary;
  // Cleared before the lookup, so a failed Init leaves Process nothing to draw and Free nothing to
  // release.
  s.sBirdTex = -1;
  int index = -1;
  // Only a surface can be blitted.
  if (dictionary == nullptr ||
      !dictionary->FindTyped(VIHashResourceID("Bird_Animation.tga"), VIResourceSurface, index))
    return -1;
  s.sBirdTex = index;
  VISplashFxReset();
  return 0;
}

void VISplashFxReset() {
  s.sLastAnimTime = VITimer::GetTime();
  s.sNextFlockDelay = 0;
  s.sGlowDir = 1;
  s.sGlowStep = 0;
}

void VISplashFxFree() {
  if (s.sBirdTex != -1 && s.sRaster != nullptr && s.sDictionary != nullptr)
    s.sRaster->ReleaseSurface(s.sBirdTex, *s.sDictionary);
  s.sBirdTex = -1;
}

// With draw 0 or no sheet the clocks and random picks still run; only the blits are skipped.
int VISplashFxProcess(int draw) {
  // A drawing call needs the sheet and the renderer.
  bool drawing = draw != 0 && s.sBirdTex != -1 && s.sRaster != nullptr;
  s.glow_frame += 66;
  // From 0, the sum reaches 264 on the fourth call: the glow steps and 8 carries over. The
  // direction used was picked at the previous step, and a step past either end is held, so the
  // image may repeat.
  if (s.glow_frame > 256) {
    s.glow_frame -= 256;
    s.sGlowStep += s.sGlowDir;
    if (s.sGlowStep < 0) s.sGlowStep = 0;
    if (s.sGlowStep > 2) s.sGlowStep = 2;
    s.sGlowDir = (hostRand() & 1) ? 1 : -1;
  }
  if (drawing) {
    s.sRaster->Blit(s.sBirdTex, 0, VIVect2I(kVISplashGlowX, kVISplashGlowY),
                   VIVect2I(sGlowFrame[s.sGlowStep][0], sGlowFrame[s.sGlowStep][1]),
                   VIVect2I(kGlowW, kGlowH), VIAlphaBlendAlpha, 1.0f);
  }

  uint64_t now = VITimer::GetTime();
  int32_t elapsed = static_cast<int32_t>(now - s.sLastAnimTime);
  s.sLastAnimTime = now;
  // Kept within one cycle whatever the clock did, so that the frame indices
  // below stay in the table.
  int64_t frame = static_cast<int64_t>(s.anim_frame) + static_cast<int64_t>(elapsed) * 4;
  // Four units per millisecond make a wing frame last 64 ms and the cycle 768 ms.
  frame %= kAnimCycle;
  // The remainder keeps the sign of a clock that ran backwards: -100 becomes 2972.
  if (frame < 0) frame += kAnimCycle;
  s.anim_frame = static_cast<int32_t>(frame);

  if (s.sNextFlockDelay == -1) {
    s.sFlockTrans = s.sFlockTrans + 0.04f < kFlockAlpha ? s.sFlockTrans + 0.04f : kFlockAlpha;
    const float *path = sFlockPathInfo[s.sFlockPath];
    float cx = path[0] + (path[2] - path[0]) * s.sFlockTerp;
    float cy = path[1] + (path[3] - path[1]) * s.sFlockTerp;
    for (int i = 0; i < s.sFlockSize; ++i) {
      // Each bird beats five frames ahead of the one before: at clock 0, birds 0 to 3 get 0, 5, 10
      // and 3, which fold to 0, 5, 2 and 3.
      int f = (s.anim_frame / 256 + 5 * i) % 12;
      // Wings run through frames 0 to 6 and back through 5 to 1.
      if (f >= 7) f = 12 - f;
      if (drawing) {
        const VISplashRect &r = sBirdFrame[s.sBirdSize[i] * 7 + f];
        VIVect2I at(static_cast<int>(cx + s.sFlockOffset[i][0]), static_cast<int>(cy + s.sFlockOffset[i][1] + 16.0f));
        s.sRaster->Blit(s.sBirdTex, VIRaster::kBlitNoDither, at, VIVect2I(r.x, r.y), VIVect2I(r.w, r.h),
                       VIAlphaBlendAlpha, s.sFlockTrans);
      }
      s.sFlockOffset[i][0] += kDrift[i][0];
      s.sFlockOffset[i][1] += kDrift[i][1];
    }
    // At 0.000073 per millisecond a crossing takes about 13.7 seconds, however many calls that is.
    s.sFlockTerp = static_cast<float>(s.sFlockTerp + elapsed * 0.0001 * 0.73);
    // The pause is 100 to 227 calls.
    if (s.sFlockTerp >= 1.0f) s.sNextFlockDelay = (hostRand() & 127) + 100;
  } else if (s.sNextFlockDelay == 0) {
    s.sNextFlockDelay = -1;
    s.sFlockSize = (hostRand() & 3) + 1;
    s.sFlockPath = hostRand() % 3;
    for (int i = 0; i < s.sFlockSize; ++i) {
      s.sBirdSize[i] = hostRand() & 1;
      // Offsets spread from -37.2 to 38.4 pixels across, and from -15.5 to 16 down.
      s.sFlockOffset[i][0] = static_cast<float>((hostRand() & 63) - 31) * 1.2f;
      s.sFlockOffset[i][1] = static_cast<float>((hostRand() & 63) - 31) * 0.5f;
    }
    s.sFlockTerp = 0.0f;
    s.sFlockTrans = 0.0f;
  } else {
    s.sNextFlockDelay -= 1;
  }
  return 0;
}
