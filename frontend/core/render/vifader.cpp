/*
 * Fades the screen to or from black by drawing a blended black quad over it. Init makes the
 * material and has to come first; Begin and End set where the level is heading, and Update moves
 * it there by elapsed time and draws it.
 */
#include "frontend/core/render/vifader.h"

#include <bit>

#include "frontend/core/render/viraster.h"
#include "frontend/core/base/vitimer.h"

namespace {

// Timer units to seconds: the timer's unit is taken as a millisecond.
const float kUnitSeconds = std::bit_cast<float>(0x3A83126Eu);  // 0.001

}  // namespace

VIFader::~VIFader() { Free(); }

int VIFader::Init(VIRaster *r, VIDictionary *d, float start) {
  raster = r;
  dictionary = d;
  level = start;
  target = 0.0f;
  rate = 0.0f;
  material = raster->CreateMaterial(1);
  if (material < 0) return -1;
  VIMaterial *m = raster->Material(material);
  m->InitSolidFill();
  m->SetLayerBlendMode(0, VIAlphaBlendAlpha);
  lastUpdate = VITimer::GetTime();
  return 0;
}

int VIFader::Free() {
  // Safe to repeat, since a second call finds no raster.
  if (raster != nullptr && material != -1) raster->ReleaseMaterial(material, *dictionary);
  raster = nullptr;
  material = -1;
  return 0;
}

int VIFader::Begin(float to, float seconds) {
  if (seconds != 0.0f) {
    target = to;
    // Signed: going from 1 to 0 in two seconds gives -0.5, and Update picks the side to clamp on
    // from the sign.
    rate = (to - level) / seconds;
  } else {
    rate = 0.0f;
    level = target = to;
  }
  return 0;
}

int VIFader::End() {
  rate = 0.0f;
  level = target;
  return 0;
}

int VIFader::Update() {
  uint64_t now = VITimer::GetTime();
  auto elapsed = static_cast<int64_t>(now - lastUpdate);
  lastUpdate = now;
  level += rate * static_cast<float>(elapsed) * kUnitSeconds;
  if (rate > 0.0f) {
    if (level > target) level = target;
  } else if (level < target) {
    level = target;
  }
  // Written this way round, the test also skips a level that is not a number.
  if (!(level > 0.0f) || raster == nullptr) return 0;
  int w = raster->screenWidth;
  int h = raster->screenHeight;
  raster->Begin2D();
  raster->SetMaterial(material);
  raster->BeginTriStrip();
  raster->Color(VIColor32F(0.0f, 0.0f, 0.0f, level));
  raster->Vertex(VIVect2I(0, h));
  raster->Vertex(VIVect2I(0, -1));
  raster->Vertex(VIVect2I(w + 1, h));
  raster->Vertex(VIVect2I(w + 1, -1));
  raster->EndTriStrip();
  raster->End2D();
  return 0;
}
