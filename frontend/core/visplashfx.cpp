#include "frontend/core/visplashfx.h"

#include "frontend/core/vidictionary.h"
#include "frontend/core/vihash.h"
#include "frontend/core/viraster.h"
#include "frontend/core/vitimer.h"
#include "platform/crand.h"

const VISplashRect kVISplashBirdFrame[14] = {
    {0, 0, 17, 27},  {19, 0, 17, 27}, {38, 0, 17, 27}, {57, 0, 17, 27}, {76, 0, 17, 27},
    {95, 0, 17, 27}, {0, 29, 17, 27}, {19, 29, 8, 13}, {29, 29, 8, 13}, {39, 29, 8, 13},
    {49, 29, 8, 13}, {59, 29, 8, 13}, {69, 29, 8, 13}, {79, 29, 8, 13},
};
const int32_t kVISplashGlowFrame[3][2] = {{19, 44}, {48, 44}, {77, 44}};
const float kVISplashFlockPath[3][4] = {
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
  s.raster = raster;
  s.dictionary = dictionary;
  s.birdTex = -1;
  int index = -1;
  // Only a surface can be blitted.
  if (dictionary == nullptr ||
      !dictionary->FindTyped(VIHashResourceID("Bird_Animation.tga"), VIResourceSurface, index))
    return -1;
  s.birdTex = index;
  VISplashFxReset();
  return 0;
}

void VISplashFxReset() {
  s.lastAnimTime = VITimer::GetTime();
  s.nextFlockDelay = 0;
  s.glowDir = 1;
  s.glowStep = 0;
}

void VISplashFxFree() {
  if (s.birdTex != -1 && s.raster != nullptr && s.dictionary != nullptr)
    s.raster->ReleaseSurface(s.birdTex, *s.dictionary);
  s.birdTex = -1;
}

int VISplashFxProcess(int draw) {
  // A drawing call needs the sheet and the renderer.
  bool drawing = draw != 0 && s.birdTex != -1 && s.raster != nullptr;
  s.glowFrame += 66;
  if (s.glowFrame > 256) {
    s.glowFrame -= 256;
    s.glowStep += s.glowDir;
    if (s.glowStep < 0) s.glowStep = 0;
    if (s.glowStep > 2) s.glowStep = 2;
    s.glowDir = (hostRand() & 1) ? 1 : -1;
  }
  if (drawing) {
    s.raster->Blit(s.birdTex, 0, VIVect2I(kVISplashGlowX, kVISplashGlowY),
                   VIVect2I(kVISplashGlowFrame[s.glowStep][0], kVISplashGlowFrame[s.glowStep][1]),
                   VIVect2I(kGlowW, kGlowH), VIAlphaBlendAlpha, 1.0f);
  }

  uint64_t now = VITimer::GetTime();
  int32_t elapsed = static_cast<int32_t>(now - s.lastAnimTime);
  s.lastAnimTime = now;
  // Kept within one cycle whatever the clock did, so that the frame indices
  // below stay in the table.
  int64_t frame = static_cast<int64_t>(s.animFrame) + static_cast<int64_t>(elapsed) * 4;
  frame %= kAnimCycle;
  if (frame < 0) frame += kAnimCycle;
  s.animFrame = static_cast<int32_t>(frame);

  if (s.nextFlockDelay == -1) {
    s.flockTrans = s.flockTrans + 0.04f < kFlockAlpha ? s.flockTrans + 0.04f : kFlockAlpha;
    const float *path = kVISplashFlockPath[s.flockPath];
    float cx = path[0] + (path[2] - path[0]) * s.flockTerp;
    float cy = path[1] + (path[3] - path[1]) * s.flockTerp;
    for (int i = 0; i < s.flockSize; ++i) {
      int f = (s.animFrame / 256 + 5 * i) % 12;
      // Wings run through frames 0 to 6 and back through 5 to 1.
      if (f >= 7) f = 12 - f;
      if (drawing) {
        const VISplashRect &r = kVISplashBirdFrame[s.birdSize[i] * 7 + f];
        VIVect2I at(static_cast<int>(cx + s.flockOffset[i][0]), static_cast<int>(cy + s.flockOffset[i][1] + 16.0f));
        s.raster->Blit(s.birdTex, VIRaster::kBlitNoDither, at, VIVect2I(r.x, r.y), VIVect2I(r.w, r.h),
                       VIAlphaBlendAlpha, s.flockTrans);
      }
      s.flockOffset[i][0] += kDrift[i][0];
      s.flockOffset[i][1] += kDrift[i][1];
    }
    s.flockTerp = static_cast<float>(s.flockTerp + elapsed * 0.0001 * 0.73);
    if (s.flockTerp >= 1.0f) s.nextFlockDelay = (hostRand() & 127) + 100;
  } else if (s.nextFlockDelay == 0) {
    s.nextFlockDelay = -1;
    s.flockSize = (hostRand() & 3) + 1;
    s.flockPath = hostRand() % 3;
    for (int i = 0; i < s.flockSize; ++i) {
      s.birdSize[i] = hostRand() & 1;
      s.flockOffset[i][0] = static_cast<float>((hostRand() & 63) - 31) * 1.2f;
      s.flockOffset[i][1] = static_cast<float>((hostRand() & 63) - 31) * 0.5f;
    }
    s.flockTerp = 0.0f;
    s.flockTrans = 0.0f;
  } else {
    s.nextFlockDelay -= 1;
  }
  return 0;
}
