/*
 * Animates and draws flickering electric arcs. Harmonics ease between sets of random offsets, a
 * bolt stacks three of them on a straight line of points, and an arc runs a main bolt with
 * branches that leave it and meet at its end. SetLocation stores the ends and frame that Update
 * reads, and Update fills the points that Render copies into a ring of snapshots, so they are
 * called in that order. The arcs share one material handle, which VILightningFxInit must set
 * before drawing.
 */
#include "frontend/core/fx/vilightningfx.h"

#include <algorithm>
#include <cmath>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/vifx.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viraster.h"
#include "platform/crand.h"

namespace {

constexpr float kPi = 3.1415925f;
constexpr float kHalfWidth = 0.04f;
constexpr float kChargeDecay = 5.0f;  // per second

int sMaterialHandle = -1;

// -127/128 to 128/128 of the amplitude.
float randomDisplacement(float amplitude) {
  int r = hostRand();
  return static_cast<float>(((r / 131) & 255) - 127) / 128.0f * amplitude;
}

// Turns an offset given across (x, y) and along (z) the arc into world axes. SetLocation leaves
// the frame without translation, so the result remains an offset.
VIVect3 inFrame(const VIMatrix44 &frame, const VIVect3 &v) {
  VIVect3 out;
  frame.Mul(v, out);
  return out;
}

}  // namespace

// ---- harmonics and bolts ------------------------------------------------------------

int VIBoltHarmonic::Create(int, float amp, float spd) {
  amplitude = amp;
  speed = spd;
  phase = 0.0f;
  GenerateSamples(0);
  GenerateSamples(1);
  return 0;
}

void VIBoltHarmonic::GenerateSamples(int which) {
  VIVect3 *set = which == 0 ? a : b;
  for (int i = 0; i < kVIBoltPoints; ++i) {
    float x = randomDisplacement(amplitude);
    float y = randomDisplacement(amplitude);
    set[i] = VIVect3(x, y, 0.0f);
  }
}

VIVect3 VIBoltHarmonic::Sample(int i) const {
  // (1 - cos(pi x phase)) / 2: eases in and out.
  float f = 1.0f - (std::sin(phase * kPi + kPi / 2.0f) * 0.5f + 0.5f);
  return a[i] + (b[i] - a[i]) * f;
}

void VIBoltHarmonic::Update(int ms) {
  // Once B is reached it becomes the new A, so the curve goes on from the same place without a
  // jump. The phase is capped at 1, which makes Update show B exactly before the next set is
  // drawn.
  if (phase >= 1.0f) {
    phase = 0.0f;
    std::copy(b, b + kVIBoltPoints, a);
    GenerateSamples(1);
  } else {
    phase = std::min(phase + static_cast<float>(ms) * 0.001f * speed, 1.0f);
  }
}

void VIBolt::Reset() {
  // Amplitude falls as speed rises: the first octave takes about 1.6 seconds from set to set, the
  // last about 23 milliseconds.
  harmonics[0].Create(0, 0.57f, 0.64f);
  harmonics[1].Create(0, 0.15f, 10.24f);
  harmonics[2].Create(0, 0.08f, 44.0f);
}

// Works from coarse to fine, since each pass bends the points the one before it left. Changing the
// order would straighten out the finer detail.
void VIBolt::Update(int ms, const VIVect3 &from, const VIVect3 &to, const VIMatrix44 &frame) {
  for (VIBoltHarmonic &h : harmonics) h.Update(ms);
  VIVect3 span = to - from;
  for (int i = 0; i < kVIBoltPoints; ++i) points[i] = from + span * (static_cast<float>(i) / 16.0f);
  // The slow octave moves points 4, 8 and 12; the rest follow in lines.
  for (int j = 0; j < 4; ++j) {
    VIVect3 base = points[4 * j];
    VIVect3 target = points[4 * j + 4];
    // The last segment's target is the arc's end, which this octave leaves in place.
    if (j < 3) target += inFrame(frame, harmonics[0].Sample(j));
    for (int k = 4 * j; k <= 4 * j + 4; ++k) points[k] = base + (target - base) * (static_cast<float>(k - 4 * j) / 4.0f);
  }
  // The middle octave moves every second point, the arc's end included.
  for (int j = 0; j < 8; ++j) {
    VIVect3 base = points[2 * j];
    VIVect3 target = points[2 * j + 2] + inFrame(frame, harmonics[1].Sample(j));
    for (int k = 2 * j; k <= 2 * j + 2; ++k) points[k] = base + (target - base) * (static_cast<float>(k - 2 * j) / 2.0f);
  }
  for (int i = 1; i < kVIBoltPoints - 1; ++i) points[i] += inFrame(frame, harmonics[2].Sample(i));
}

// ---- the arc ------------------------------------------------------------------------

void VILightning::SetLocation(const VIVect3 &s, const VIVect3 &e) {
  start = s;
  end = e;
  // No other up is tried: a vertical arc has zero X and Y axes.
  VIVect3 x, y, z;
  VIFxAxesAlong(e - s, VIVect3(0.0f, 1.0f, 0.0f), x, y, z);
  frame[0] = VIVect4(x.x, x.y, x.z, 0.0f);
  frame[1] = VIVect4(y.x, y.y, y.z, 0.0f);
  frame[2] = VIVect4(z.x, z.y, z.z, 0.0f);
  frame[3] = VIVect4(0.0f, 0.0f, 0.0f, 1.0f);
}

// Bolt 0 is the main one, so at most kMaxBolts - 1 remain for branches.
void VILightning::SetMaxBranchCount(int n) { maxBranches = std::clamp(n, 0, kMaxBolts - 1); }

void VILightning::Update(int ms) {
  snapshotTimer = std::max(snapshotTimer - ms, 0);
  strikeTimer -= ms;
  if (strikeTimer <= 0) {
    // The branches in use so far get new shapes before the new count is drawn. With maxBranches 3
    // the count is 1 to 4; the timer is 70 to 350 milliseconds, or 17 to 87 for a lone bolt.
    for (int i = 1; i < kMaxBolts; ++i)
      if (i < boltCount) bolts[i].Reset();
    strikeTimer = std::max(hostRand() % 351, 70);
    boltCount = hostRand() % (maxBranches + 1) + 1;
    // The main bolt alone flickers faster.
    if (boltCount == 1) strikeTimer >>= 2;
  }
  bolts[0].Update(ms, start, end, frame);
  // Branches start at points 3, 6 and 9 of the main bolt, which therefore has to be updated first.
  for (int i = 1; i < boltCount; ++i) bolts[i].Update(ms, bolts[0].points[3 * i], end, frame);
  // The charge is kept for drawing before it decays, so a freshly set value is shown in full. A
  // charge of 1 is gone after 200 milliseconds.
  shownCharge = charge;
  charge = std::max(charge - static_cast<float>(ms) * kChargeDecay * 0.001f, 0.0f);
}

int VILightning::Render(VIRaster &raster) {
  raster.SetMaterial(sMaterialHandle);
  // A new slot is taken every 30 milliseconds; in between, the current slot is overwritten with
  // the latest points. The index starts at -1, so the first Render uses slot 0.
  if (snapshotTimer == 0) {
    snapshotIndex = (snapshotIndex + 1) % kSnapshots;
    snapshotTimer = kSnapshotMs;
    snapshotCount = std::min(snapshotCount + 1, kSnapshots);
  }
  Snapshot &now = snapshots[snapshotIndex];
  now.boltCount = boltCount;
  for (int b = 0; b < boltCount; ++b) std::copy(bolts[b].points, bolts[b].points + kVIBoltPoints, now.points[b]);
  for (int s = 0; s < snapshotCount; ++s) {
    // Adding kSnapshots keeps the index from going negative: slot 0 with s = 1 gives 2. The levels
    // 3, 2 and 1 make older shots dimmer, at full, two thirds and one third.
    const Snapshot &shot = snapshots[(snapshotIndex - s + kSnapshots) % kSnapshots];
    for (int b = 0; b < shot.boltCount; ++b) RenderBoltVertices(raster, shot.points[b], kSnapshots - s);
  }
  return 0;
}

void VILightning::RenderBoltVertices(VIRaster &raster, const VIVect3 *p, int level) {
  float k = static_cast<float>(level) * 0.3333333f;
  raster.Color(VIColor32F(color.r * k * shownCharge, color.g * k * shownCharge, color.b * k * shownCharge, 1.0f));
  VIVect3 across = inFrame(frame, VIVect3(kHalfWidth, 0.0f, 0.0f));
  // A vertical ribbon and one across the arc, each drawn with both windings.
  const VIVect3 offsets[4] = {VIVect3(0.0f, kHalfWidth, 0.0f), VIVect3(0.0f, -kHalfWidth, 0.0f), across, -across};
  for (const VIVect3 &o : offsets) {
    raster.BeginTriStrip();
    raster.UV(VIVect2(0.0f, 1.0f));
    // Both edges meet in the first point here and in the last one below, so the ribbon tapers at
    // its ends. The two strips share point 8, where the texture coordinate restarts at 0.
    raster.Vertex(p[0]);
    raster.UV(VIVect2(0.0f, 0.0f));
    raster.Vertex(p[0]);
    for (int i = 1; i <= 8; ++i) {
      raster.UV(VIVect2(static_cast<float>(i), 1.0f));
      raster.Vertex(p[i] - o);
      raster.UV(VIVect2(static_cast<float>(i), 0.0f));
      raster.Vertex(p[i] + o);
    }
    raster.EndTriStrip();

    raster.BeginTriStrip();
    raster.UV(VIVect2(0.0f, 1.0f));
    raster.Vertex(p[8] - o);
    raster.UV(VIVect2(0.0f, 0.0f));
    raster.Vertex(p[8] + o);
    for (int i = 8; i <= 15; ++i) {
      raster.UV(VIVect2(static_cast<float>(i - 8), 1.0f));
      raster.Vertex(p[i] - o);
      raster.UV(VIVect2(static_cast<float>(i - 8), 0.0f));
      raster.Vertex(p[i] + o);
    }
    raster.UV(VIVect2(8.0f, 1.0f));
    raster.Vertex(p[16]);
    raster.UV(VIVect2(8.0f, 0.0f));
    raster.Vertex(p[16]);
    raster.EndTriStrip();
  }
}

// ---- the material ---------------------------------------------------------------------

int VILightningFxInit(VIRaster &raster, VIDictionary &dictionary) {
  int texture = -1;
  // Only a surface can be the texture.
  if (!dictionary.FindTyped(VIHashResourceID("lightning.tga"), VIResourceSurface, texture)) return -1;
  int h = VIFxCreateMaterial(raster);
  if (h < 0) return -1;
  sMaterialHandle = h;
  VIMaterial &m = *raster.Material(h);
  // Additive blending without depth writes lets crossing ribbons brighten each other instead of
  // hiding one another, while the depth test still hides them behind solid objects.
  m.SetLayerBlendMode(0, VIAlphaBlendAdditive);
  m.SetZWrite(0);
  m.SetZTest(1);
  m.SetLayerTexture(0, texture, raster, dictionary);
  return 0;
}

int VILightningFxClear(VIRaster &raster, VIDictionary &dictionary) {
  if (sMaterialHandle != -1) raster.ReleaseMaterial(sMaterialHandle, dictionary);
  // Resetting the handle makes a second clear harmless and lets VILightningFxMaterial report that
  // there is none.
  sMaterialHandle = -1;
  return 0;
}

int VILightningFxMaterial() { return sMaterialHandle; }
