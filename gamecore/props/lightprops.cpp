/*
 * Props that give light and flame: their runs emit particles or vary a light's radius, and some
 * draws add a halo sprite. Every msg_run ends with fxDrawnRuleOnRun and every msg_draw begins with
 * fxDrawnRuleOnDraw; the two share onRunList and sinceDrawn, which ties a prop's running to being
 * seen. Torch, Lantern and Lamp hold a seed for the flicker noise, and a torch's or lantern's halo
 * uses the same noise as its light, so both swell together. Candle takes random numbers instead,
 * and Candle2 has no light of its own.
 */
#include "gamecore/props/lightprops.h"

#include <cmath>
#include <cstring>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"

ParticleDef torchParticle(132, 83, 45, 59, 108, 46, 13, 94, 50.0f, 5.0f, 1.3f, 2, 1, 9, nullptr);

namespace {
ParticleDef heatParticle(5, 128, 128, 402, 128, 128, 128, -68, 38.0f, 34.0f, 0.0f, 1, 3, 0, nullptr);
ParticleDef fireSparkParticle(402, 295, 391, 485, 126, 58, 27, 0, 2.4f, 28.15f, -14.5f, 1, 2, 0, nullptr);
ParticleDef candleParticle(128, 96, 26, 152, 119, 55, 1, 47, 2.6f, 0.47f, 0.14f, 1, 1, 4, nullptr);
ParticleDef candle2Particle(128, 96, 26, 152, 119, 55, 1, 47, 3.6f, 0.47f, 0.14f, 1, 1, 4, nullptr);
ParticleDef lampParticle(164, 120, 10, 790, 154, 55, 47, 0, 25.598f, 0.172f, 0.0f, 2, 1, 9, nullptr);

// Fills in the starting colours, radius and position before lightAdd; the props that flicker then
// replace the 240 radius as they run.
void setUpLight(Light* l, Point3 pos) {
  l->colour[0] = 200, l->colour[1] = 150, l->colour[2] = 50, l->colour[3] = 0;
  l->worldColour[0] = 51, l->worldColour[1] = 39, l->worldColour[2] = 18, l->worldColour[3] = 0;
  l->radius = l->worldRadius = 240.0f;
  l->falloff = l->worldFalloff = 1.0f / (240.0f * 240.0f);
  l->worldKind = 1.0f;
  l->floor = 1;
  l->position = pos;
  lightAdd(l);
}

void setRadius(Light* l, float r) {
  l->radius = l->worldRadius = r;
  l->falloff = l->worldFalloff = r != 0.0f ? 1.0f / (r * r) : 0.0f;
}


// The product is taken unsigned because it may exceed 32 bits, where a signed multiplication would
// be undefined.
int seedOf(GameObject* o) { return static_cast<int>(static_cast<uint32_t>(o->eRand()) * 1664525u); }

// Seeds take every 32-bit value: sums with them wrap as a signed sum wraps
// (a plain signed sum would overflow, which is undefined).
int32_t seedPlus(int32_t seed, int32_t add) {
  return static_cast<int32_t>(static_cast<uint32_t>(seed) + static_cast<uint32_t>(add));
}

// The added 8322625 is five times 1664525, the step that also separates the torch's position
// noises, so the flicker reads the noise at a different offset from the movement.
float flickerNoise(int seed) { return ef1Noise(frameTimes(16, seedPlus(seed, 8322625))); }

void emit(ParticleDef* def, Point3 at, Point3 v, float headStart = 0.0f) { P_AddParticle(def, &at, &v, headStart); }

// Matches "mine" anywhere in the level name, not just as a whole word.
bool levelIsMine() { return std::strstr(engineCurrentLevelName, "mine") != nullptr; }
}  // namespace

// ---- Torch -----------------------------------------------------------------------------------
Torch::Torch(Point3 p, char** tagList, int k) : GameObject(p, nullptr, tagList) {
  kind = static_cast<int8_t>(k);
  // Unlike the candles and lamps below, a torch does not put itself on the run list here;
  // onRunList stays 0 until the drawn rule deals with it.
  seed = seedOf(this);
  setUpLight(&light, pos);
  cullRadius = 240;
  setKindFlags();
  flags |= kObjNeverTarget | 0x10000;
}

void Torch::setKindFlags() {
  // Both bits are cleared first because msg_load calls this again after changing the kind, and the
  // bit of the old kind must not remain.
  flags &= ~(kObjPassable | kObjNoBlock);
  flags |= kind >= 1 && kind <= 5 ? kObjNoBlock : kObjPassable;
}

Torch::~Torch() = default;
GameObject* Torch::clone() { return objectCopyOf(*this); }

float Torch::noise() const { return flickerNoise(seed); }

void Torch::msg_run() {
  FxRand r = fxRand(this);
  static const int kFlames[6] = {1, 1, 3, 1, 4, 3};
  // A kind outside 0 to 5 burns like kind 0, which also keeps the table index in range.
  const int k = kind >= 0 && kind <= 5 ? kind : 0;
  for (int i = 0; i < kFlames[k]; ++i) {
    const Point3 d = fxBall(r);
    Point3 v = {2 * d.x, 2 * d.y, 2 * d.z + 4.8f};
    const Point3 e = fxBall(r);
    Point3 off;
    switch (k) {
      case 0: off = {4 * e.x, 4 * e.y, 4 * e.z}; break;
      case 1: off = {10 * e.x, 10 * e.y, e.z}; break;
      case 3: off = {5 * e.x, 5 * e.y, e.z + 10}; break;
      case 4: off = {15 * e.x, 15 * e.y, e.z + 10}; break;
      default: off = {10 * e.x, 10 * e.y, e.z + 5}; break;
    }
    // Folding the offset upward keeps flames from starting below the base, which lies 12 units
    // under pos.
    off.z = std::fabs(off.z);
    emit(&torchParticle, {pos.x + off.x, pos.y + off.y, pos.z + off.z - 12.0f}, v, k == 3 ? 0.25f : 0.0f);
    // Runs inside the flame loop, so on every eighth frame kind 2 gives three heat particles and
    // kind 1 gives one. The extra rise is added to v only after the flame was emitted, so the
    // flame keeps its own speed.
    if (frameNm % 8 == 0 && k <= 3) {
      v.z += fxU(r) * 20.0f;
      Point3 f = fxBall(r);
      f.z = std::fabs(f.z);
      emit(&heatParticle, pointAdd(pos, pointScale(f, 10.0f)), v);
    }
  }
  // Noise from -1 to 1 gives a radius of 138 to 182; 0.5, for example, gives 171.
  setRadius(&light, static_cast<float>(160 + static_cast<int>(22.0f * noise())));
  const int t = frameTimes(2);
  const int32_t at = seedPlus(seed, t);
  // Each axis reads the noise at its own offset, so the light wanders up to 8 units per axis
  // instead of sliding along one diagonal.
  light.position = {pos.x + 8.0f * ef1Noise(at), pos.y + 8.0f * ef1Noise(seedPlus(at, 1664525)),
                    pos.z + 8.0f * ef1Noise(seedPlus(at, 3329050))};
  lightUpdatePosition(&light);
  if ((k == 1 || k == 2 || k == 3 || k == 5) && r.next() < 794) {
    const Point3 d = fxBall(r);
    emit(&fireSparkParticle, pos, {30.36f * d.x, 30.36f * d.y, 30.36f * d.z + 12.65f});
  }
  fxDrawnRuleOnRun(this, &onRunList, &sinceDrawn);
}

void Torch::msg_draw() {
  fxDrawnRuleOnDraw(this, &onRunList, &sinceDrawn);
  // Recomputed from the seed instead of stored by msg_run, so drawing needs no extra field; the
  // truncated value runs from -22 to 22.
  const int flick = static_cast<int>(22.0f * noise());
  if (kind == 2 || kind == 3) {
    P_FaceSprite(pos, 26.0f, static_cast<float>(20000 + 64 * flick), 124, 81, 62, 125, haloTexture2, 0, 0);
  } else {
    const Point3 halo = {pos.x, pos.y, pos.z - 6.0f + (kind == 4 ? 12.0f : 0.0f)};
    P_FaceSprite(halo, 25.0f, static_cast<float>(13996 + 64 * flick), 250, 150, 0, 40, haloTexture2, 0, 2);
  }
}

void Torch::msg_collision(GameObject* other) {
  // Contact burns on every tenth frame only, so a brief touch between those frames does nothing.
  // Kinds 2 and 3 never burn.
  if (!other || !(other->flags & kObjPlayer) || kind == 2 || kind == 3 || frameNm % 10 != 0) return;
  item::description burn = fxItemWithAttribute(21, 1, 1, 0);
  gameAttackResolver(other, this, 0, 0, 10000000, 0, 0, 0x100c040, &burn, false);
}

int Torch::msg_save(void* buffer) {
  const int32_t k = kind;
  std::memcpy(buffer, &k, 4);
  return 4;
}

int Torch::msg_load(void* data, int size) {
  if (size < 4) return -1;
  int32_t k;
  std::memcpy(&k, data, 4);
  kind = static_cast<int8_t>(k);
  // The flags were set for the constructor's kind and must follow the loaded one. A record under 4
  // bytes is refused before anything changes.
  setKindFlags();
  return 4;
}

GameObject* makeTorch(Point3 pos, char** tags, int kind) { return new Torch(pos, tags, kind); }

// ---- Candle, Candle2 -------------------------------------------------------------------------
Candle::Candle(Point3 p, int v) : GameObject(p, nullptr, nullptr) {
  variant = v;
  setUpLight(&light, pos);
  cullRadius = 240;
  flags |= kObjPassable;
  // The constructor joins the run list itself, so onRunList has to be set to 1 along with it to
  // keep the drawn rule's record true.
  objectAddToRunList(this);
  onRunList = 1;
}
Candle::~Candle() = default;
GameObject* Candle::clone() { return objectCopyOf(*this); }

void Candle::msg_run() {
  FxRand r = fxRand(this);
  const Point3 e = fxBall(r), d = fxBall(r);
  emit(&candleParticle, {pos.x, pos.y, pos.z + std::fabs(e.z) + (variant == 1 ? 8.0f : -4.0f)},
       {0, 0, 0.3f * d.z + 3.5f});
  // Every fifth run picks a radius of 84 to 99 for variant 1 and 48 to 63 otherwise. Until the
  // first pick the light keeps the 240 from setUpLight.
  if (++flicker % 5 == 0) setRadius(&light, static_cast<float>(((r.next() - 8) & 15) + (variant == 1 ? 84 : 48)));
  fxDrawnRuleOnRun(this, &onRunList, &sinceDrawn);
}

void Candle::msg_draw() { fxDrawnRuleOnDraw(this, &onRunList, &sinceDrawn); }

Candle2::Candle2(Point3 p) : GameObject(p, nullptr, nullptr) {
  cullRadius = 240;
  flags |= kObjPassable;
  objectAddToRunList(this);
  onRunList = 1;
}
Candle2::~Candle2() = default;
GameObject* Candle2::clone() { return objectCopyOf(*this); }

void Candle2::msg_run() {
  FxRand r = fxRand(this);
  const Point3 e = fxBall(r), d = fxBall(r);
  // The flame starts at least 5 units above pos, since fabs removes downward offsets, and has no
  // sideways speed.
  emit(&candle2Particle, {pos.x, pos.y, pos.z + std::fabs(e.z) + 5.0f}, {0, 0, 0.3f * d.z + 3.5f});
  fxDrawnRuleOnRun(this, &onRunList, &sinceDrawn);
}

void Candle2::msg_draw() { fxDrawnRuleOnDraw(this, &onRunList, &sinceDrawn); }

GameObject* makeCandle(Point3 pos, int kind) { return new Candle(pos, kind); }
GameObject* makeCandle2(Point3 pos) { return new Candle2(pos); }

// ---- Lantern, Lamp ---------------------------------------------------------------------------
Lantern::Lantern(Point3 p) : GameObject(p, nullptr, nullptr) {
  seed = seedOf(this);
  setUpLight(&light, pos);
  // The halo has its own copy of the position, taken once here; moving pos later does not move the
  // halo.
  haloPoint = pos;
  cullRadius = 240;
  flags |= kObjPassable;
  objectAddToRunList(this);
  onRunList = 1;
}
Lantern::~Lantern() = default;
GameObject* Lantern::clone() { return objectCopyOf(*this); }

void Lantern::msg_run() {
  setRadius(&light, static_cast<float>(160 + static_cast<int>(22.0f * flickerNoise(seed))));
  // In the mines the lantern lights the characters only.
  if (levelIsMine()) light.worldRadius = 0.0f;
  fxDrawnRuleOnRun(this, &onRunList, &sinceDrawn);
}

void Lantern::msg_draw() {
  fxDrawnRuleOnDraw(this, &onRunList, &sinceDrawn);
  P_FaceSprite(haloPoint, 10.0f, static_cast<float>(26084 + 32 * static_cast<int>(22.0f * flickerNoise(seed))), 250,
               150, 0, 40, haloTexture4, 0, 2);
}

Lamp::Lamp(Point3 p) : GameObject(p, nullptr, nullptr) {
  seed = seedOf(this);
  setUpLight(&light, pos);
  cullRadius = 240;
  flags |= kObjPassable;
  objectAddToRunList(this);
  onRunList = 1;
}
Lamp::~Lamp() = default;
GameObject* Lamp::clone() { return objectCopyOf(*this); }

void Lamp::msg_run() {
  // Gives 194 to 238, a larger light than the lantern's with the same flicker depth.
  setRadius(&light, static_cast<float>(216 + static_cast<int>(22.0f * flickerNoise(seed))));
  FxRand r = fxRand(this);
  for (int i = 0; i < 2; ++i) {
    Point3 d = fxBall(r);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Scales the random direction to a fixed speed of 2.846, so particles spread evenly in speed;
    // a zero vector has no direction and goes straight up.
    d = l > 0.0f ? pointScale(d, 2.846f / l) : Point3{0, 0, 2.846f};
    emit(&lampParticle, pos, d);
  }
  fxDrawnRuleOnRun(this, &onRunList, &sinceDrawn);
}

void Lamp::msg_draw() {
  fxDrawnRuleOnDraw(this, &onRunList, &sinceDrawn);
  P_FaceSprite(pos, 13.0f, 7963.0f, 128, 100, 90, 115, haloTexture5, 0, 2);
}

GameObject* makeLantern(Point3 pos) { return new Lantern(pos); }
GameObject* makeLamp(Point3 pos) { return new Lamp(pos); }
