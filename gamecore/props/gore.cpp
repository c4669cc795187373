/*
 * Runs thrown gore and breaking ice. Flesh chunks and ice pieces build on PhProp for their physics
 * and add drops, decals, sounds and particles by watching the body's velocity and ground contact.
 * The ice sheet is a still object that polls a script state and, once that is set, replaces itself
 * with flying pieces. The small chunk of the freezing effects lasts a single run and draw.
 */
#include "gamecore/props/gore.h"

#include <cmath>

#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/script.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

namespace {
const char* goreTexture(int kind) { return kind == kGoreEcto ? "gutchunks_yellow.tex" : "gutchunks.tex"; }

// Picks one of three decal numbers by kind, testing slime before ecto, with blood as the fallback.
void decal(Point3 at, GameObject* o, int kind, int slime, int ecto, int blood, int variant) {
  const int k = kind & kGoreSlime ? slime : kind & kGoreEcto ? ecto : blood;
  floorAdd(at, static_cast<short>(o->eRand()), 12.0f, k, variant);
}
}  // namespace

// ---- GutChunk --------------------------------------------------------------------------------
GutChunk::GutChunk(Point3 p, int partMask, int k, float)
    : PhProp(p, "fx.lmp", "gutchunks.vif", goreTexture(k), partMask, 0xa41, nullptr, 1.0f) {
  kind = k;
}

GutChunk::GutChunk(Point3 p, const char* lump, const char* m, const char* t, long partMask, int physicsFlags, int k,
                   float s)
    : PhProp(p, lump, m, t, partMask, physicsFlags, nullptr, s) {
  kind = k;
}

GutChunk::GutChunk(Point3 p, short y, _modelHeader* sourceModel, AnimationState* sourceAnimation, const char* lump,
                   const char* m, const char* t, long partMask, int physicsFlags, int k, float s)
    : PhProp(p, y, sourceModel, sourceAnimation, lump, m, t, partMask, physicsFlags, nullptr, s) {
  kind = k;
}

GutChunk::~GutChunk() = default;

GameObject* GutChunk::clone() { return objectCopyOf(*this); }

// Momentum times inverse mass is velocity; a body with zero inverse mass reads as still.
float GutChunk::verticalVelocity() const { return body.momentum.z * body.invMass; }

void GutChunk::msg_run() {
  // The physics step goes first so that vz is this frame's speed, to be compared with previousVz
  // from the frame before.
  PhProp::msg_run();
  const float vz = verticalVelocity();
  // Only a rising chunk drips, on about one frame in three, and not with blood turned off.
  if (vz > 1.0f && eRand() % 3 == 0 && g_BloodLevel != 0) {
    ParticleDef* d = kind & kGoreSlime ? &particleSlimeDrop : kind & kGoreEcto ? &particleEctoDrop : &particleBloodDrop;
    Point3 at = pos, v = {0, 0, 0};
    P_AddParticle(d, &at, &v, 0.0f);
  }
  // Without a world the height falls below the -10000 limit, so found is false and no decal is
  // placed.
  const float ground = world ? worldFindHeight(world, pos, 8.0f) : -100000.0f;
  const bool found = ground > -10000.0f;
  const Point3 at = {pos.x, pos.y, ground};
  const float prev = previousVz;
  // Fires as the fall passes speed 1 and again as it passes 2: going from -0.5 to -1.5 and then to
  // -2.5 leaves two decals, while a jump straight from -0.5 to -2.5 leaves one.
  if ((kind & 9) == kGoreHidden && ground < pos.z && found &&
      ((prev > -1.0f && vz < -1.0f) || (prev > -2.0f && vz < -2.0f))) {
    const int e = eRand() & 1;
    // Adding e picks one of two neighbouring decals: 1 or 2 for blood, 4 or 5 for slime, 7 or 8
    // for ecto.
    const int k = kind & kGoreSlime ? 4 : kind & kGoreEcto ? 7 : 1;
    floorAdd(at, static_cast<short>(eRand()), 12.0f, k + e, 0);
  }
  // A change from falling to rising is taken as a bounce, and only one that came in faster than 1
  // makes a sound.
  if (prev < 0.0f && vz > 0.0f) {
    if (prev < -1.0f)
      if (AnimationHeader* s = fxSequence("bf_water.anm")) soundPlaySequence(s, this, 0.5f);
    if (kind & kGoreHidden) {
      delete this;
      // Must leave at once, since the code below still reads and writes members.
      return;
    }
    if (splatsLeft != 0) {
      if (!(kind & kGoreNoDecals) && ground < pos.z && found) decal(at, this, kind, 4, 7, 1, 0);
      // The bounce uses up a splat even when no decal could be placed.
      --splatsLeft;
    }
  }
  const float hx = body.momentum.x * body.invMass, hy = body.momentum.y * body.invMass;
  // Signed on purpose: a chunk sliding fast towards -x or -y counts as at rest.
  if (!(kind & kGoreHidden) && !landed && hx < 0.1f && hy < 0.1f) {
    // Set before the decal test, so a chunk gets one chance at its resting decal.
    landed = 1;
    if (!(kind & kGoreNoDecals) && ground <= pos.z && found) decal(at, this, kind, 3, 6, 0, 1);
  }
  previousVz = vz;
}

void GutChunk::msg_draw() {
  // With blood off, chunks vanish only in network play.
  if (g_BloodLevel == 0 && netNetworkMode) return;
  if (kind & kGoreHidden) return;
  PhProp::msg_draw();
}

// ---- Ice -------------------------------------------------------------------------------------
Ice::Ice(Point3 p, short y, char* l, char* m, char* t, char* cm, char* ct) : GameObject(p, nullptr, nullptr) {
  // makeIce makes the same test and returns null; this one covers a sheet constructed directly. It
  // returns before the run list is joined, so such a sheet never runs.
  if (scriptGetGameState("iceSheetBroken") != 0) {
    // A broken sheet never comes back; the maker sees the object gone.
    flags |= kObjNeverSaved;
    objectAddToDeleteList(this);
    return;
  }
  yaw = y;
  lump = l, modelName = m, textureName = t, chunkModelName = cm, chunkTextureName = ct;
  if (lump && lumpQuery(lump)) {
    model = static_cast<_modelHeader*>(lumpFindResource(lump, modelName));
    texture = static_cast<_texture*>(lumpFindResource(lump, textureName));
  }
  flags |= kObjPassable | kObjNeverTarget;
  radius = 200.0f;
  height = 200.0f;
  cullRadius = 120;
  objectAddToRunList(this);
}

Ice::~Ice() = default;

GameObject* Ice::clone() { return objectCopyOf(*this); }

void Ice::msg_run() {
  if (scriptGetGameState("iceSheetBroken") == 0) return;
  auto* chunks = lump && lumpQuery(lump) ? static_cast<_modelHeader*>(lumpFindResource(lump, chunkModelName)) : nullptr;
  const int n = chunks && chunks->chunkCount > 0 ? chunks->chunkCount : 0;
  FxRand r = fxRand(this);
  // Takes every second part, so 10 parts give pieces 0, 2, 4, 6 and 8, and the limit of 64 allows
  // 32 pieces at most.
  for (int i = 0; i < n && i < 64; i += 2) {
    void* block = GameObject::operator new(sizeof(PhIce));
    // The allocation is tested before the object is built in it; a full pool costs one piece, not
    // the whole break.
    if (!block) continue;
    auto* c = new (block) PhIce(pos, lump, chunkModelName, chunkTextureName, 1L << i, 0x614);
    // Life and speeds are filled in before initStuff is called. Pieces are thrown towards -y and
    // upwards whatever the sheet's yaw, with only a slight sideways spread.
    c->life = 20;
    c->velocityX = 5.0f * (fxU(r) - 0.5f);
    c->velocityY = -100.0f - 200.0f * fxU(r);
    c->zVel = 100.0f + 200.0f * fxU(r);
    c->initStuff(0x614);
    Point3 b = fxBall(r);
    const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    // Scales the random vector to length 1 and leaves a zero vector alone, which would otherwise
    // divide by zero.
    if (len > 0.0f) b = pointScale(b, 1.0f / len);
    const float f = 350.0f * fxU(r);
    Point3 at = c->pos, v = {0.005f * f * b.x, -std::fabs(f * b.y), 0.0f};
    P_AddParticle(&vaporParticle, &at, &v, 0.0f);
  }
  // The sheet goes even if it yielded no pieces.
  delete this;
}

void Ice::msg_draw() {
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  modelDraw(model, texture, 1, pos, &m, nullptr, static_cast<unsigned long>(-1L), nullptr, 0);
}

GameObject* makeIce(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel,
                    char* brokenTexture) {
  if (scriptGetGameState("iceSheetBroken") != 0) return nullptr;
  return new Ice(pos, yaw, lump, model, texture, brokenModel, brokenTexture);
}

// ---- PhIce -----------------------------------------------------------------------------------
PhIce::PhIce(Point3 p, const char* lump, const char* m, const char* t, long partMask, int physicsFlags)
    : PhProp(p, lump, m, t, partMask, physicsFlags, nullptr, 1.0f) {}

PhIce::~PhIce() = default;

GameObject* PhIce::clone() { return objectCopyOf(*this); }

void PhIce::msg_run() {
  // Taken before PhProp::msg_run at the end, so the puffs and bursts use the position and speed
  // from before this frame's step.
  const Point3 w = pointScale(body.momentum, body.invMass);
  // Puffs trail for the first 90 frames only, about one frame in eight.
  if (puffs < 90) {
    ++puffs;
    if ((eRand() & 7) == 0) {
      Point3 at = pos, v = w;
      P_AddParticle(&flyingIcePuffParticle, &at, &v, 0.0f);
    }
  }
  // Contact sprays 30 particles on each of up to three frames, 90 in all; fabs keeps them from
  // going downwards.
  if (groundContact && bursts < 3) {
    FxRand r = fxRand(this);
    for (int i = 0; i < 30; ++i) {
      const Point3 b = fxBall(r);
      const float s = 20.0f * fxU(r);
      Point3 at = pos, v = {s * b.x + w.x, s * b.y + w.y, std::fabs(0.25f * s * b.z)};
      P_AddParticle(&iceHitParticle, &at, &v, 0.0f);
    }
    ++bursts;
  }
  PhProp::msg_run();
}

// ---- the freezing effects' chunks -------------------------------------------------------------
IceChunk::IceChunk(Point3 p, int y) : GameObject(p, nullptr, nullptr) {
  // One run brings life to 0 and the next draw deletes the chunk, so a lasting effect has to make
  // new ones. A draw that comes before the first run leaves it alive.
  life = 1;
  yaw = static_cast<int16_t>(y);
  flags = kObjPassable | kObjNeverTarget;
  objectAddToRunList(this);
}

IceChunk::~IceChunk() = default;

GameObject* IceChunk::clone() { return objectCopyOf(*this); }

void IceChunk::msg_run() {
  // Counted down before the early returns, so a chunk whose model is not loaded still ends.
  --life;
  if (!lumpQuery("equipmnt.lmp")) return;
  auto* m = static_cast<_modelHeader*>(lumpFindResource("equipmnt.lmp", "icechunk.vif"));
  auto* t = static_cast<_texture*>(lumpFindResource("equipmnt.lmp", "icechunk.tex"));
  if (!m) return;
  Matrix34 w;
  matMakeTransYaw(&w, pos, static_cast<short>(fxFrameAngle(128)));
  matScale(&w, 0.8f, 0.8f, 1.0f);
  w.m[3][0] = pos.x, w.m[3][1] = pos.y, w.m[3][2] = pos.z;
  modelDraw(m, t, 5, pos, &w, nullptr, static_cast<unsigned long>(-1L), nullptr, 0);
}

void IceChunk::msg_draw() {
  if (life <= 0) delete this;
}

// Behaviour comes wholly from PhProp; the part mask is passed on to it with fixed physics flags.
LooseIceChunk::LooseIceChunk(Point3 p, int partMask)
    : PhProp(p, "fx.lmp", "icechunk.vif", "icechunk.tex", partMask, 0x30a, nullptr, 1.0f) {}
LooseIceChunk::~LooseIceChunk() = default;
GameObject* LooseIceChunk::clone() { return objectCopyOf(*this); }

// Built the same way as the loose chunk, with another model and without the 0x8 bit in its physics
// flags.
FrostStormIceChunk::FrostStormIceChunk(Point3 p, int partMask)
    : PhProp(p, "fx.lmp", "iceshard.vif", "iceshard.tex", partMask, 0x302, nullptr, 1.0f) {}
FrostStormIceChunk::~FrostStormIceChunk() = default;
GameObject* FrostStormIceChunk::clone() { return objectCopyOf(*this); }
