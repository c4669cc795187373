// The four effects an effect volume runs: falling leaves, light shafts,
// ground fog and a dust storm. Each spawns free records, ages the active
// ones and draws each as one double-sided quad.
#include <cmath>
#include <cstdlib>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/scene/viscene.h"
#include "platform/crand.h"

namespace {

// Moves and draws the particles of the four effects. Each Process method walks the shared block as
// its own record type: a record in state 0 is spawned, any other is aged until it returns to 0 and
// is spawned again on a later step. The matching Render method skips free records and hands the
// rest to drawQuad, directly or through drawCard. Process holds still while either fade is 0, and
// mFirstFill lets some effects start as if they had long been running.
constexpr float kPi = 3.1415925f;

// (rand - rand) x 2^-32: -0.5 to 0.5, most often near 0.
float centred() {
  int a = hostRand();
  int b = hostRand();
  return static_cast<float>(a - b) * (1.0f / 4294967296.0f);
}
// Gives 0 to 1 inclusive in 256 levels. The unsigned product may wrap without harm, as only its
// low byte is kept: a draw of 2 gives 262, then 6, then about 0.024.
float unitByte() { return static_cast<float>((131 * static_cast<unsigned int>(hostRand())) & 255u) / 255.0f; }

// Row vector times matrix, leaving out the translation row, so it suits directions and offsets;
// point adds the translation.
VIVect3 rotate(const VIVect3 &p, const VIMatrix44 &m) {
  return VIVect3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y,
                 p.x * m[0].z + p.y * m[1].z + p.z * m[2].z);
}

VIVect3 point(const VIVect3 &p, const VIMatrix44 &m) {
  VIVect3 r = rotate(p, m);
  return VIVect3(r.x + m[3].x, r.y + m[3].y, r.z + m[3].z);
}

}  // namespace

// The x-y plane turned to face the camera in the sprite's local space, with
// the drawing set up.
VIMatrix44 VIEffectVolume::facingCamera(VICamera &camera, VIMatrix44 &inverseWorld) {
  VIMatrix44 m;
  // Any translation that ends up in m does not matter, because drawCard overwrites that row for
  // each card.
  PrepareBillboardTransform(camera.cameraToWorld, inverseWorld, &m);
  beginDraw();
  return m;
}

// A card's corners scaled, turned by m and moved to the centre.
void VIEffectVolume::drawCard(VIMatrix44 &m, const VIVect3 card[4], float width, float height, const VIVect3 &centre,
                              float alpha) {
  m[3] = VIVect4(centre.x, centre.y, centre.z, 1.0f);
  VIVect3 c[4];
  // The card was already turned within its plane when the table was built, so width and height
  // stretch it along the billboard's axes, not along its own edges.
  for (int k = 0; k < 4; ++k) c[k] = point(VIVect3(card[k].x * width, card[k].y * height, card[k].z), m);
  drawQuad(c, alpha);
}

// --- falling leaves ---

int VIEffectVolume::ProcessFallingLeaves(float dt) {
  if (!mParticles) return -1;
  // Leaving before mFirstFill is cleared lets a volume that has not been seen yet still get its
  // first fill later.
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  VIVect3 s = mBounds.Size();
  VIFallingLeaf *leaves = records<VIFallingLeaf>();
  for (int i = 0; i < mNumParticles; ++i) {
    VIFallingLeaf &l = leaves[i];
    switch (l.state) {
      case 0:
        l.state = 1;
        l.x = s.x * centred();
        // The first fill spreads leaves over the whole height; later ones start at the top. At 0.5
        // to 1.3 units a second, a fall through a box 5 high takes about 4 to 10 seconds.
        l.y = mFirstFill ? s.y * centred() : 0.5f * s.y;
        l.z = s.z * centred();
        l.fallSpeed = 0.5f + 0.8f * unitByte();
        l.frame = static_cast<float>(hostRand() % 30);
        l.kind = hostRand() & 1;
        l.floor = -0.5f * s.y;
        l.life = 1.0f;
        break;
      case 1:
        l.frame += 30.0f * dt;
        // The table holds 30 frames and runs at 30 a second, so one swing lasts about a second.
        if (l.frame >= 30.0f) l.frame = 0.0f;
        l.y -= l.fallSpeed * dt;
        if (l.y < l.floor) l.state = 2;
        break;
      default:
        // A landed leaf finishes its swing until the frame wraps to 0, then stays in that pose
        // while its life runs out in about 1.7 seconds. Life is also its opacity.
        if (l.frame >= 1.0f) {
          l.frame += 30.0f * dt;
          if (l.frame >= 30.0f) l.frame = 0.0f;
        } else {
          l.life -= 0.6f * dt;
          if (l.life < 0.0f) l.state = 0;
        }
        break;
    }
  }
  mFirstFill = 0;
  return 0;
}

int VIEffectVolume::RenderFallingLeaves(VICamera &, VIMatrix44 &) {
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  if (!mParticles) return -1;
  beginDraw();
  // The hour thins leaves by number, not by opacity: at a time fade of 0.5, only the first 10 of
  // 20 records are drawn, though all keep moving.
  int n = static_cast<int>(mTimeFade * static_cast<float>(mNumParticles));
  const VIFallingLeaf *leaves = records<VIFallingLeaf>();
  for (int i = 0; i < n && i < mNumParticles; ++i) {
    const VIFallingLeaf &l = leaves[i];
    if (l.state == 0) continue;
    int frame = static_cast<int>(l.frame);
    if (frame < 0 || frame >= 30) frame = 0;
    const VIVect3 *src = sFallEffect[l.kind & 1][frame];
    VIVect3 c[4];
    // The frames are already shapes in space, so a leaf is only moved into place and not turned to
    // the camera.
    for (int k = 0; k < 4; ++k) c[k] = VIVect3(src[k].x + l.x, src[k].y + l.y, src[k].z + l.z);
    drawQuad(c, l.life * mDistFade);
  }
  return 0;
}

// --- light shafts ---

int VIEffectVolume::ProcessLightShafts(float dt) {
  if (!mParticles) return -1;
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  VIVect3 s = mBounds.Size();
  VILightShaft *shafts = records<VILightShaft>();
  for (int i = 0; i < mNumParticles; ++i) {
    VILightShaft &l = shafts[i];
    if (l.state == 0) {
      l.state = 1;
      l.x = s.x * centred();
      l.z = s.z * centred();
      l.halfWidth = 0.5f * (1.5f + 0.4f * unitByte());
      // Shafts hang from the top of the box and reach down 80 to 100 percent of its height.
      l.length = s.y * (0.8f + 0.2f * unitByte());
      float b = unitByte();
      // Intensity sets the pace, not the brightness: at 1 a shaft lasts 4 to 6 seconds, at 0 it
      // lasts 64 to 76.
      l.lifetime = (1.0f - mIntensity) * 60.0f + b * ((1.0f - mIntensity) * 10.0f + 2.0f) + 4.0f;
      l.y = 0.5f * s.y;
      l.age = 0.0f;
    } else {
      l.age += dt;
      if (l.lifetime <= l.age) l.state = 0;
    }
  }
  mFirstFill = 0;
  return 0;
}

int VIEffectVolume::RenderLightShafts(VICamera &camera, VIMatrix44 &inverseWorld) {
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  if (!mParticles) return -1;
  float slant = 0.0f;
  bool sunFlag = (mFlags & 2u) != 0;
  // With this flag the hour drives both lean and brightness, replacing the time fade Render has
  // just set. The lean runs from -1 at 9 through 0 at 12 to 1 at 15; brightness rises from 9 to 10
  // and falls from 14 to 15. At 10.5 the lean is -0.5 and the fade 1. The start and end hours
  // still count, as a fade of 0 has already returned above.
  if (sunFlag) {
    float t = mScene ? mScene->GetTimeOfDay() : 12.0f;
    if (t < 9.0f) {
      mTimeFade = 0.0f;
      return 0;
    }
    slant = t < 15.0f ? (t - 9.0f) / 3.0f - 1.0f : 1.0f;
    mTimeFade = t < 10.0f ? t - 9.0f : (t < 14.0f ? 1.0f : (t < 15.0f ? 15.0f - t : 0.0f));
    if (mTimeFade == 0.0f) return 0;
  }
  const VIVect3 &v = camera.forward;
  VIMatrix44 r;
  // Uses only the camera's heading, so shafts turn towards the viewer but stay upright when it
  // looks up or down.
  r.RotateY(std::atan2(v.z, -v.x) + kPi / 2.0f);
  VIMatrix44 m;
  VIMatrix44 t = PrepareBillboardTransform(r, inverseWorld, &m);
  // The lean is along the world x axis, so it needs the world-to-local matrix t and not m, which
  // also holds the camera's heading.
  VIVect3 lean = sunFlag ? rotate(VIVect3(slant, 0.0f, 0.0f), t) : VIVect3(0.0f, 0.0f, 0.0f);
  beginDraw();
  float densityFactor = densityOpacity();
  const VILightShaft *shafts = records<VILightShaft>();
  for (int i = 0; i < mNumParticles; ++i) {
    const VILightShaft &l = shafts[i];
    if (l.state == 0) continue;
    float w = l.halfWidth, h = l.length;
    VIVect3 c[4] = {rotate(VIVect3(-w, 0.0f, 0.0f), m), rotate(VIVect3(w, 0.0f, 0.0f), m),
                    rotate(VIVect3(w, -h, 0.0f), m), rotate(VIVect3(-w, -h, 0.0f), m)};
    for (VIVect3 &p : c) p = VIVect3(p.x + l.x, p.y + l.y, p.z + l.z);
    // Only the two lower corners move, so the top stays put. A lean of 1 shifts them sideways by
    // the full length, a slope of 45 degrees.
    for (int k = 2; k < 4; ++k) c[k] = VIVect3(c[k].x + lean.x * h, c[k].y + lean.y * h, c[k].z + lean.z * h);
    // The half sine is 0 at birth and at the end of life, so shafts never pop in or out.
    float alpha = std::sin(kPi * l.age / l.lifetime) * mDistFade * mTimeFade * densityFactor;
    drawQuad(c, alpha);
  }
  return 0;
}

// --- ground fog ---

int VIEffectVolume::ProcessGroundFog(float dt) {
  if (!mParticles) return -1;
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  VIVect3 s = mBounds.Size();
  VIFogPuff *puffs = records<VIFogPuff>();
  for (int i = 0; i < mNumParticles; ++i) {
    VIFogPuff &p = puffs[i];
    if (p.state == 0) {
      p.state = 1;
      p.widthScale = 2.0f * (2.0f + unitByte());
      p.heightScale = s.y * (0.85f + 0.15f * unitByte());
      p.x = s.x * centred();
      p.z = s.z * centred();
      p.card = hostRand() & 7;
      p.lifetime = 10.0f + 30.0f * unitByte();
      // Random ages on the first fill put the puffs at different stages at once; later puffs start
      // at age 0, where they are invisible.
      p.age = mFirstFill ? p.lifetime * unitByte() : 0.0f;
      p.y = 0.0f;
    } else {
      p.age += dt;
      if (p.lifetime <= p.age) p.state = 0;
    }
  }
  mFirstFill = 0;
  return 0;
}

int VIEffectVolume::RenderGroundFog(VICamera &camera, VIMatrix44 &inverseWorld) {
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  if (!mParticles) return -1;
  VIMatrix44 m = facingCamera(camera, inverseWorld);
  float densityFactor = densityOpacity();
  const VIFogPuff *puffs = records<VIFogPuff>();
  for (int i = 0; i < mNumParticles; ++i) {
    const VIFogPuff &p = puffs[i];
    if (p.state == 0) continue;
    float a = std::sin(kPi * p.age / p.lifetime) * densityFactor;
    // A puff rises as it thickens and sinks as it fades. At density 1, a peaks at 0.5, which lifts
    // the card by 0.75.
    drawCard(m, sFogCard[p.card & 7], p.widthScale, p.heightScale, VIVect3(p.x, p.y + 1.5f * a, p.z),
             mIntensity * mTimeFade * mDistFade * a);
  }
  return 0;
}

// --- dust storm ---

int VIEffectVolume::ProcessDustStorm(float dt) {
  if (!mParticles) return -1;
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  VIVect3 s = mBounds.Size();
  VIDustPuff *puffs = records<VIDustPuff>();
  for (int i = 0; i < mNumParticles; ++i) {
    VIDustPuff &p = puffs[i];
    if (p.state == 0) {
      p.state = 1;
      float grow = 0.5f + 0.5f * mIntensity;
      p.widthScale = 2.0f * (2.0f + unitByte()) * grow;
      p.heightScale = 2.0f * (2.0f + unitByte()) * grow;
      // Puffs start up to a quarter of the width outside one side of the box and end as far beyond
      // the other, always moving towards +x.
      p.startX = -0.5f * s.x - 0.25f * s.x * unitByte();
      p.startY = s.y * centred();
      p.startZ = s.z * centred();
      p.endX = 0.5f * s.x + 0.25f * s.x * unitByte();
      // The mask leaves multiples of 4 from 0 to 60, and the remainder folds 60 back to 0.
      p.startCard = (hostRand() & 0x3C) % 60;
      p.card = p.startCard;
      p.turns = 0.5f + 0.5f * unitByte();
      // Higher intensity shortens the crossing: 1 to 1.7 seconds at intensity 1, 2 to 3.4 at 0.
      p.lifetime = (1.0f + 0.7f * unitByte()) * (2.0f - mIntensity);
      p.recipLifetime = 1.0f / p.lifetime;
      p.age = mFirstFill ? p.lifetime * unitByte() : 0.0f;
      p.endY = p.startY;
      p.endZ = p.startZ;
    } else {
      p.age += dt;
      float turn = p.age * p.turns * p.recipLifetime * 60.0f;
      // The cast is defined only for values that fit an int, so others count as no turn.
      int step = std::isfinite(turn) && std::fabs(turn) < 1.0e6f ? static_cast<int>(turn) : 0;
      // Adding 60 keeps the index in range when the remainder is negative. With start card 44,
      // 0.75 turns and half of the life gone, the step is 22, and 66 wraps to 6.
      p.card = ((step + p.startCard) % 60 + 60) % 60;
      if (p.lifetime <= p.age) p.state = 0;
    }
  }
  mFirstFill = 0;
  return 0;
}

int VIEffectVolume::RenderDustStorm(VICamera &camera, VIMatrix44 &inverseWorld) {
  if (mTimeFade == 0.0f || mDistFade == 0.0f) return 0;
  if (!mParticles) return -1;
  VIMatrix44 m = facingCamera(camera, inverseWorld);
  float densityFactor = densityOpacity();
  const VIDustPuff *puffs = records<VIDustPuff>();
  for (int i = 0; i < mNumParticles; ++i) {
    const VIDustPuff &p = puffs[i];
    if (p.state == 0) continue;
    float u = p.age * p.recipLifetime;
    float a = std::sin(kPi * u) * densityFactor;
    // The end y and z equal the start values, so the path is a straight line along x.
    VIVect3 centre(p.startX + (p.endX - p.startX) * u, p.startY + (p.endY - p.startY) * u,
                   p.startZ + (p.endZ - p.startZ) * u);
    drawCard(m, sDustCard[((p.card % 60) + 60) % 60], p.widthScale, p.heightScale, centre,
             mIntensity * mTimeFade * mDistFade * a);
  }
  return 0;
}
