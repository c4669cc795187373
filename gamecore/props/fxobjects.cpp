/*
 * Runs and draws passing visual effects as game objects. The animated ones put themselves on the
 * run list when built; msg_run then advances their state once per run, and msg_draw, where there
 * is one, turns that state into colour, size or screen position. Timed effects delete themselves
 * inside msg_run, so a bare pointer to one is good only until its countdown ends. The cylinder and
 * the shaft share one model and one drawing helper. The spout has no countdown and feeds particle
 * descriptions that its instances have in common.
 */
#include "gamecore/props/fxobjects.h"

#include <cstring>

#include "gamecore/graphics/font.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/world/world.h"

namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Looked up again at each draw and null while fx.lmp is not loaded, so no pointer is kept from one
// frame to the next.
_modelHeader* cylinderModel() {
  return lumpQuery("fx.lmp") ? static_cast<_modelHeader*>(lumpFindResource("fx.lmp", "cylinder.vif")) : nullptr;
}
_texture* cylinderTexture() {
  return lumpQuery("fx.lmp") ? static_cast<_texture*>(lumpFindResource("fx.lmp", "cylinder.tex")) : nullptr;
}

// Draws the model three times at one spot, each layer with its own scale and its own spin. Two
// layers turn in opposite senses and the third follows frameTimes, so they do not move as one
// solid body.
void drawCylinder(Point3 at, const float sx[3], const float sy[3], const float sz[3]) {
  _modelHeader* m = cylinderModel();
  if (!m) return;
  // The third angle is cut to 16 bits and read as signed, so it wraps instead of growing: 40000
  // becomes -25536.
  const int angles[3] = {fxFrameAngle(128), -fxFrameAngle(145),
                         static_cast<int16_t>(static_cast<uint16_t>(frameTimes(630) / 4))};
  for (int i = 0; i < 3; ++i) {
    Matrix34 w;
    matMakeTransYaw(&w, at, static_cast<short>(angles[i]));
    matScale(&w, sx[i], sy[i], sz[i]);
    // The translation is written back after scaling, which keeps the layer at its place whatever
    // the scale did to that row.
    w.m[3][0] = at.x, w.m[3][1] = at.y, w.m[3][2] = at.z;
    modelDrawEffect(m, cylinderTexture(), 3, &w, 2000.0f, nullptr, static_cast<unsigned long>(-1L));
  }
}
}  // namespace

// ---- LightEffect -----------------------------------------------------------------------------
LightEffect::LightEffect(Point3 position, float r0, float g0, float b0, float a0, float r1, float g1, float b1,
                         float a1, float radius0, float radius1, float factor, float seconds, GameObject* follow,
                         int signedCols)
    : GameObject(position, nullptr, nullptr) {
  const int16_t c[4] = {static_cast<int16_t>(r0), static_cast<int16_t>(g0), static_cast<int16_t>(b0),
                        static_cast<int16_t>(a0)};
  for (int i = 0; i < 4; ++i) {
    light.colour[i] = c[i];
    light.worldColour[i] = static_cast<uint16_t>(c[i]);
  }
  // Falloff is the inverse square of the radius, 0.01 for a radius of 10. A zero radius gives 0
  // instead of a division by zero, and msg_run keeps the same rule.
  const float inv = radius0 != 0.0f ? 1.0f / (radius0 * radius0) : 0.0f;
  light.radius = light.worldRadius = radius0;
  light.falloff = light.worldFalloff = inv;
  light.worldKind = factor;
  light.position = position;
  lightAdd(&light);
  flags |= kObjPassable | kObjNoGridDraw;
  if (follow) listOnewayLink(&ownerLink, &follow->listReference, follow);
  // Time is counted at 50 frames per second. The minimum of one frame also keeps the divisions by
  // n valid. Half a second gives 25 frames, so red going from 200 to 0 changes by -8 a frame.
  int n = fxTrunc(seconds * 50.0f);
  if (n < 1) n = 1;
  endFrame = frameNm + n;
  const float start[4] = {r0, g0, b0, a0}, end[4] = {r1, g1, b1, a1};
  for (int i = 0; i < 4; ++i) {
    colour[i] = start[i];
    step[i] = (end[i] - start[i]) / static_cast<float>(n);
  }
  radius = radius0;
  radiusStep = (radius1 - radius0) / static_cast<float>(n);
  objectAddToRunList(this);
  signedColours = signedCols;
}

// The light list and the owner's back-list refer to members of this object, so both ties are cut
// before its memory goes.
LightEffect::~LightEffect() {
  listDestroy(&ownerLink);
  lightDeactivate(&light);
}

GameObject* LightEffect::clone() {
  auto* copy = static_cast<LightEffect*>(objectCopyOf(*this));
  // The copy follows no one: the owner's back-list holds the original only.
  return copy;
}

GameObject* LightEffect::owner() const {
  return ownerLink.first ? static_cast<GameObject*>(ownerLink.first->object) : nullptr;
}

void LightEffect::msg_run() {
  for (int i = 0; i < 4; ++i) colour[i] += step[i];
  radius += radiusStep;
  // Signed lights may run down to -255 and so take light away; others stop at 0. The fourth
  // component is stepped but not clamped.
  const float lo = signedColours ? -255.0f : 0.0f;
  for (int i = 0; i < 3; ++i) colour[i] = clampf(colour[i], lo, 255.0f);
  for (int i = 0; i < 4; ++i) {
    light.colour[i] = static_cast<int16_t>(colour[i]);
    // The cast goes through int16_t because turning a negative float straight into an unsigned
    // type is undefined.
    light.worldColour[i] = static_cast<uint16_t>(static_cast<int16_t>(colour[i]));
  }
  light.radius = light.worldRadius = radius;
  light.falloff = light.worldFalloff = radius != 0.0f ? 1.0f / (radius * radius) : 0.0f;
  // Without an owner the light stays at its last position.
  if (GameObject* o = owner()) light.position = {o->pos.x, o->pos.y, o->pos.z + 36.0f};
  // Deletion comes last because no member may be touched after it.
  if (frameNm >= endFrame) delete this;
}

// ---- FlyingText ------------------------------------------------------------------------------
FlyingText::FlyingText(Point3 position, char* t, int crit, int hid, int spr, int sty, unsigned short* wide)
    : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable | kObjNeverTarget;
  cullRadius = 240;
  // Bounded copies: a longer text is cut, never copied past the buffers.
  if (t) {
    // Nine of the ten zeroed bytes can be filled, so the last one always ends the string. A
    // 12-letter text shows its first 9 letters.
    std::strncpy(text, t, sizeof text - 1);
  } else {
    useWide = 1;
  }
  // Stops at 16 characters or at the first zero; the 17th entry stays zero as the terminator.
  if (wide)
    for (int i = 0; i < 16 && wide[i]; ++i) wideText[i] = wide[i];
  critical = crit, hidden = hid, spare = spr, style = sty;
  // A random shift per text keeps numbers that appear over the same target from landing exactly on
  // each other.
  dx = eRand() % 60 - 30;
  dy = eRand() % 60 - 30;
  objectAddToRunList(this);
  life = 25;
  alpha = 128;
}

FlyingText::~FlyingText() = default;

GameObject* FlyingText::clone() { return objectCopyOf(*this); }

void FlyingText::msg_run() {
  // Alpha loses 3 a frame, from 128 to 56 after 24 frames; the 25th run deletes the text.
  if (life < 26) alpha = static_cast<int16_t>(alpha - 3 < 0 ? 0 : alpha - 3);
  if (--life <= 0) delete this;
}

bool FlyingText::screenPlace(int* x, int* y) {
  // The text hangs 72 units above the object. After the division by w, x is halved and both axes
  // are moved by 256: out.x 400 with w 2 gives 100 + 256 = 356 before dx is added.
  Point3 p = {pos.x, pos.y, pos.z + 72.0f}, out;
  const float w = matTransform(&out, &worldViewMatrix, &p);
  // Behind the eye the division would mirror the text across the screen.
  if (!(w > 0.0f)) return false;
  *x = dx + fxTrunc(out.x / w / 2.0f) + 256;
  *y = dy + fxTrunc(out.y / w) + 256;
  return true;
}

void FlyingText::msg_draw() {
  if (!damageDisplayOn) return;
  int x, y;
  if (!screenPlace(&x, &y)) return;
  const unsigned colour = critical ? (128u | 128u << 8 | static_cast<unsigned>(alpha) << 24)
                                   : (60u | 60u << 8 | 50u << 16 | static_cast<unsigned>(alpha) << 24);
  fontStart(defaultFont, 5, colour, 10000);
  if (useWide)
    fontPrintCenteredu(x, y, wideText, -1);
  else
    fontPrintCentered(x, y, text, -1);
  fontEnd();
}

// ---- GlowingCylinder, RecallEffect, GlowingShaft ---------------------------------------------
GlowingCylinder::GlowingCylinder(Point3 position, int l, int red, int green, int blue)
    : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable | kObjNeverTarget;
  life = l;
  r = static_cast<int16_t>(red), g = static_cast<int16_t>(green), b = static_cast<int16_t>(blue);
  cullRadius = 48;
  // Both trails get their first point at the centre, so they open outwards from there on the first
  // run.
  for (int& t : trail) {
    t = P_StartTrail(1, 244, 0.4f, 4, 86, 126, 250, 200);
    P_ExtendTrail(t, pos);
  }
  objectAddToRunList(this);
}

GlowingCylinder::~GlowingCylinder() = default;

GameObject* GlowingCylinder::clone() { return objectCopyOf(*this); }

void GlowingCylinder::msg_run() {
  // The two ends sit on opposite sides of a circle of radius 20. With a starting life of 70 they
  // climb 2 units a frame, from 0 to 138.
  const int a = fxFrameAngle(2048);
  const float h = static_cast<float>(70 - life) * 2.0f;
  P_ExtendTrail(trail[0], {pos.x + 20.0f * icos(a), pos.y + 20.0f * isin(a), pos.z + h});
  P_ExtendTrail(trail[1], {pos.x - 20.0f * icos(a), pos.y - 20.0f * isin(a), pos.z + h});
  // Over the last 34 frames the trails fade from their starting colour, whose values are repeated
  // here and must match those given to P_StartTrail.
  if (life < 35) {
    const float f = static_cast<float>(life) / 35.0f;
    for (int t : trail)
      P_SetTrailColor(t, fxTrunc(86 * f), fxTrunc(126 * f), fxTrunc(250 * f), fxTrunc(200 * f));
  }
  if (--life <= 0) delete this;
}

void GlowingCylinder::msg_draw() {
  // Brightness rises over ten frames and falls over the last ten, reckoned for a life of 70: 0.5
  // at 65, 1 at 40, 0.5 at 5.
  const float f = life >= 61 ? (70 - life) * 0.1f : life < 10 ? life * 0.1f : 1.0f;
  short amb[4] = {static_cast<short>(r * f), static_cast<short>(g * f), static_cast<short>(b * f), 0};
  lightSetAmbientColor(amb);
  const float sx[3] = {0.8f, 1.0f, 1.2f}, sz[3] = {1 + f, 1 + f, 1 + f};
  drawCylinder(pos, sx, sx, sz);
  lightResetOptionalParams();
}

RecallEffect::RecallEffect(Point3 position) : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable | kObjNeverTarget;
  // The pointer is not kept: the cylinder joins the run list and deletes itself after 70 runs.
  new GlowingCylinder(position, 70, 86, 126, 250);
}

RecallEffect::~RecallEffect() = default;

GameObject* RecallEffect::clone() { return objectCopyOf(*this); }

GlowingShaft::GlowingShaft(Point3 position, int l, int red, int green, int blue)
    : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable | kObjNeverTarget;
  remaining = initial = l;
  r = static_cast<int16_t>(red), g = static_cast<int16_t>(green), b = static_cast<int16_t>(blue);
  cullRadius = 48;
  objectAddToRunList(this);
}

GlowingShaft::~GlowingShaft() = default;

GameObject* GlowingShaft::clone() { return objectCopyOf(*this); }

// Ramps over 30 frames at each end. With an initial life of 100, remaining 85 gives 0.5, 70 gives
// 1 and 15 gives 0.5 again.
float GlowingShaft::fade() const {
  if (remaining > initial - 30) return static_cast<float>(initial - remaining) / 30.0f;
  if (remaining < 30) return static_cast<float>(remaining) / 30.0f;
  return 1.0f;
}

void GlowingShaft::msg_run() {
  if (--remaining <= 0) delete this;
}

void GlowingShaft::msg_draw() {
  const float f = fade();
  short amb[4] = {static_cast<short>(r * f), static_cast<short>(g * f), static_cast<short>(b * f), 0};
  lightSetAmbientColor(amb);
  // The negative z scale turns the model upside down, so it hangs from a point high above the
  // object. Its size grows from 2.965 to 3.965 as the fade reaches 1.
  const float s = -(f + 2.965f);
  const float sx[3] = {1.137f, 1.337f, 1.537f}, sy[3] = {1.083f, 1.283f, 1.483f}, sz[3] = {s, s + 0.2f, s + 0.4f};
  drawCylinder({pos.x, pos.y, pos.z + 371.638f + s}, sx, sy, sz);
  lightResetOptionalParams();
}

// ---- WaterSpout ------------------------------------------------------------------------------
WaterSpoutParticles& waterSpoutParticles() {
  static WaterSpoutParticles p{
      ParticleDef(100, 110, 100, 113, 30, 40, 30, 20, 82.538f, 156.58f, 2.0f, 2, 0, 2, nullptr),
      ParticleDef(70, 83, 74, 59, 31, 43, 31, 55, 21.0f, 81.0f, -5.8f, 2, 0, 2, nullptr),
      ParticleDef(90, 102, 93, 59, 31, 40, 30, 55, -10.96f, 60.497f, -5.88f, 2, 1, 1, nullptr)};
  return p;
}

WaterSpout::WaterSpout(Point3 position, int y) : GameObject(position, nullptr, nullptr) {
  yaw = static_cast<int16_t>(y);
  direction = {icos(y) * 18.4f, isin(y) * 18.4f};
  // Plain assignment replaces any flags set by the base, and kObjNeverSaved is not among the new
  // ones, unlike the text and light columns above.
  flags = kObjPassable | kObjNeverTarget;
  cullRadius = 240;
  objectAddToRunList(this);
  active = 1;
  sinceDrawn = 0;
}

WaterSpout::~WaterSpout() = default;

GameObject* WaterSpout::clone() { return objectCopyOf(*this); }

void WaterSpout::msg_run() {
  WaterSpoutParticles& p = waterSpoutParticles();
  FxRand r = fxRand(this);
  const Point3 d = {direction.x, direction.y, 0.0f};
  // Splashes start where the jet comes down: four steps of 18.4, or 73.6 units out, and 56 below
  // the mouth. The water surface is disturbed at the same place every 32nd frame.
  for (int i = 0; i < 2; ++i) {
    const Point3 b = fxBall(r);
    Point3 at = {pos.x + 8.2f * b.x + 4 * d.x, pos.y + 8.2f * b.y + 4 * d.y, pos.z - 56.0f};
    Point3 v = pointScale(fxBall(r), 1.48f);
    P_AddParticle(&p.splashParticle, &at, &v, 0.0f);
  }
  for (int i = 0; i < 2; ++i) {
    Point3 at = pointAdd(pos, pointScale(fxBall(r), 8.2f));
    Point3 v = pointAdd(pointScale(fxBall(r), 1.48f), d);
    P_AddParticle(&p.waterParticle, &at, &v, 0.0f);
  }
  if ((frameNm & 1) == 0) {
    Point3 at = pointAdd(pos, pointScale(fxBall(r), 8.25f));
    Point3 v = pointAdd(pointScale(fxBall(r), 1.4f), d);
    P_AddParticle(&p.foamParticle, &at, &v, 0.0f);
  }
  if (frameNm % 32 == 0 && world)
    worldPerturbWater(world, {pos.x + 4 * d.x, pos.y + 4 * d.y, pos.z - 56.0f}, 1043.0f, 24.0f);
  fxDrawnRuleOnRun(this, &active, &sinceDrawn);
}

// Draws no geometry; being called is what tells the rule in msg_run that the spout is on view.
void WaterSpout::msg_draw() { fxDrawnRuleOnDraw(this, &active, &sinceDrawn); }

GameObject* makeWaterSpout(Point3 pos, int yaw) { return new WaterSpout(pos, yaw); }
