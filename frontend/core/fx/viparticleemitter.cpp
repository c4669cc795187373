// The particle emitter: births along the emitter's path with the blended
// attributes, and the box its particles can reach.
#include <algorithm>
#include <cmath>

#include "frontend/core/fx/vifx.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "platform/crand.h"

namespace {

constexpr float kPi = 3.1415925f;
constexpr float kMaxLife = 1000.0f;

// (rand() - rand()) x 2^-31: from -1 to 1, most often near 0. The two draws
// are taken in this order.
float signedRandom() {
  int a = hostRand();
  int b = hostRand();
  return static_cast<float>(a - b) * 4.6566129e-10f;
}

VIVect3 transformed(const VIMatrix44 &m, const VIVect3 &v) {
  VIVect3 out;
  m.Mul(v, out);
  return out;
}

// The heading-pitch-roll rotation of the spreads, each times a fresh r.
VIMatrix44 randomRotation(const VIVect3 &spread) {
  // Separate statements fix the order of the six draws: heading, pitch, roll. A zero spread still
  // uses its two draws.
  float h = spread.x * signedRandom();
  float p = spread.y * signedRandom();
  float r = spread.z * signedRandom();
  VIMatrix44 m;
  m.RotateHPR(VIVect3(h, p, r));
  return m;
}

// The rotation about one axis by the spread of that axis (at most a half
// turn) times s.
VIMatrix44 axisRotation(const VIVect3 &spread, int axis, float s) {
  VIVect3 hpr;
  // The spread is cut before it is scaled: a spread of 4 with s at -0.33 gives kPi x -0.33, about
  // -1.04.
  hpr[axis] = std::min(kPi, spread[axis]) * s;
  VIMatrix44 m;
  m.RotateHPR(hpr);
  return m;
}

// Update and RecomputeStaticBBox both ask these two tests, so births and the static box go through
// the same stages.
bool outerStage(const VIParticleAttributes &a) { return a.OuterOffsetSet() || a.OuterHprSet(); }
bool innerStage(const VIParticleAttributes &a) { return a.InnerOffsetSet() || a.InnerHprSet(); }

}  // namespace

VIParticleEmitter::VIParticleEmitter() {
  direction.Identity();
  space.Identity();
}

VIParticleEmitter::~VIParticleEmitter() { Destroy(); }

int VIParticleEmitter::Create(VIParticleSystem *s, VIParticleDefinition *d) {
  // Destroy comes first because it needs the old system to take back the particles still held
  // here.
  Destroy();
  system = s;
  definition = d;
  blendStamp = 0;
  count = 0;
  spawnRemainder = 0.0f;
  direction.Identity();
  space.Identity();
  location = lastLocation = VIVect3();
  locationSet = 0;
  attractorOn = 0;
  if (s != nullptr) s->emitters.AddTail(this);
  // Without ownPattern the attributes only point at the definition's birth points, so that array
  // must outlive this reference.
  if (d != nullptr) attributes.CopyAttributes(*d, false);
  RecomputeStaticBBox();
  dynamicBox = VIBBox();
  return 0;
}

void VIParticleEmitter::releaseParticles(bool toFreeList) {
  if (toFreeList && system != nullptr) {
    while (VILNode *n = particles.RemHead()) system->giveBack(static_cast<VIParticle *>(n));
  } else {
    // Here the list is merely emptied: no particle is handed back to a system.
    particles.Init();
  }
  count = 0;
}

void VIParticleEmitter::Destroy() {
  if (system != nullptr) {
    Remove();
    releaseParticles(true);
    // Cleared only after the particles are back, as releaseParticles reaches the free list through
    // it. The null also lets a second Destroy skip this block.
    system = nullptr;
    definition = nullptr;
    space.Identity();
  }
  UnlinkAllMotifBlenders();
}

// The emitter stays linked to its system and keeps its location and spawnRemainder, so a later
// Update can go on giving birth.
void VIParticleEmitter::Purge() { releaseParticles(true); }

void VIParticleEmitter::SetLocation(const VIVect3 &p) {
  // Update spawns along the line from lastLocation to location. The first call after Create makes
  // both the same, so that line has no length. Two calls before one Update leave only the last
  // stretch.
  lastLocation = locationSet ? location : p;
  location = p;
  locationSet = 1;
}

void VIParticleEmitter::SetDirection(const VIVect3 &d) {
  VIVect3 up(0.0f, 1.0f, 0.0f);
  // For a unit d the dot product passes 0.999 within about 2.6 degrees of the y axis, where up
  // could no longer fix the other two axes; z takes its place.
  if (std::fabs(Dot(d, up)) > 0.999f) up = VIVect3(0.0f, 0.0f, 1.0f);
  VIVect3 x, y, z;
  VIFxAxesAlong(d, up, x, y, z);
  direction[0] = x;
  direction[1] = y;
  direction[2] = z;
}

int VIParticleEmitter::LinkMotifBlender(unsigned int id, VIMotifBlender &b) {
  if (definition == nullptr) return -1;
  VIParticleMotif *m = definition->FindMotif(id);
  if (m == nullptr) return -1;
  // A blender sits in one list at a time, so it leaves its old one first. A failed lookup returns
  // before this and leaves the blender as it was.
  b.Remove();
  blenders.AddTail(&b);
  // The motif adds nothing until a factor is set, while changed forces a new blend at the next
  // BlendMotifs.
  b.factor = 0.0f;
  b.motif = m;
  b.changed = 1;
  return 0;
}

int VIParticleEmitter::LinkMotifBlender(const char *name, VIMotifBlender &b) {
  return LinkMotifBlender(VIHashResourceID(name), b);
}

// The blenders are unlinked, not deleted, and lose their motif so that none keeps a pointer into
// the definition.
void VIParticleEmitter::UnlinkAllMotifBlenders() {
  while (VILNode *n = blenders.RemHead()) static_cast<VIMotifBlender *>(n)->motif = nullptr;
}

void VIParticleEmitter::SetAttractor(const VIVect3 &p, float strength) {
  attractor = p;
  attractorStrength = strength;
  attractorOn = 1;
}

VIBBox VIParticleEmitter::StaticBounds() const {
  VIVect3 corners[8];
  staticBox.Store(corners);
  VIBBox out;
  // The first corner starts the box afresh; otherwise the origin held by a default box would stay
  // inside it.
  for (int i = 0; i < 8; ++i) out.Bound(i == 0, corners[i] * direction + location);
  return out;
}

VIBBox VIParticleEmitter::Bounds() const {
  VIBBox out = StaticBounds();
  out.Union(dynamicBox);
  return out;
}

void VIParticleEmitter::BlendMotifs() {
  if (definition == nullptr) return;
  // The weights are stored in the motifs, which belong to the definition and not to this emitter,
  // so all are cleared and set again before each comparison and blend.
  for (VIParticleMotif *m = definition->FirstMotif(); m != nullptr; m = definition->NextMotif(m))
    m->SetBlendWeight(0.0f);
  bool anyChanged = false;
  uint32_t sum = 0;
  for (VILNode *n = blenders.First(); n != nullptr; n = n->Next()) {
    auto *b = static_cast<VIMotifBlender *>(n);
    if (b->changed) {
      b->changed = 0;
      anyChanged = true;
    }
    if (b->motif == nullptr) continue;
    b->motif->SetBlendWeight(b->factor);
    // With the definition at 30 changes and a weighted motif at 25 the stamp is 55; one more
    // setter call on either makes it 56 and forces a blend. Motifs of factor 0 are left out, since
    // their edits cannot alter the result.
    if (b->factor != 0.0f) sum += b->motif->ChangeCount();
  }
  sum += definition->ChangeCount();
  if (!anyChanged && sum == blendStamp) return;
  definition->BlendMotifs(&attributes);
  RecomputeStaticBBox();
  blendStamp = sum;
}

int VIParticleEmitter::Update() {
  if (system == nullptr || definition == nullptr) return -1;
  BlendMotifs();
  const VIParticleAttributes &a = attributes;
  float dt = system->DeltaTime();
  VIVect3 path = location - lastLocation;

  // At a birth rate of 30 without variation, a dt of 1/60 asks for half a particle: the first
  // Update carries 0.5 in spawnRemainder, the next gives one birth.
  float wanted = (a.Birthrate() + signedRandom() * a.BirthrateVar()) * dt;
  if (a.DeltaSpawn() != 0.0f) wanted += path.Magnitude() * a.DeltaSpawn();
  wanted += spawnRemainder;
  // Values from a file can make the count anything: only a finite fraction is
  // carried, and no more births are asked for than there are free records.
  float whole = std::trunc(wanted);
  if (!std::isfinite(wanted)) {
    spawnRemainder = 0.0f;
    if (!(wanted > 0.0f)) return 0;
  } else {
    spawnRemainder = wanted - whole;
  }
  if (!(whole > 0.0f)) return 0;
  // The comparison is made in float, before the cast, because converting a float too large for an
  // int is undefined.
  int n = whole >= static_cast<float>(system->FreeCount()) ? system->FreeCount() : static_cast<int>(whole);

  VIVect3 point = lastLocation;
  // Divided by the births wanted, not by n: with 10 wanted and 4 free records, the births stand at
  // 0, 0.1, 0.2 and 0.3 of the path.
  VIVect3 pathStep(path.x / whole, path.y / whole, path.z / whole);
  int configuration = definition->TextureConfiguration();
  for (int i = 0; i < n; ++i) {
    VIParticle *p = system->takeFree();
    if (p == nullptr) break;
    if (a.IsPatternSet()) {
      // The remainder needs a size of at least 1, which SetPattern ensures by refusing smaller
      // counts.
      int k = hostRand() % a.PatternSize();
      p->position = a.Pattern(k) * direction + point;
    } else {
      p->position = point;
    }
    point += pathStep;
    particles.AddTail(p);
    ++count;
    p->age = 0.0f;

    float life = a.Lifespan() + signedRandom() * a.LifespanVar();
    if (!(life > 0.0f)) life = 0.0f;
    if (life > kMaxLife) life = kMaxLife;
    p->inverseLife = 1.0f / life;
    p->friction = a.Friction();
    p->gravity = a.Gravity();
    p->gradientRepeat = a.GradientRepeat();
    p->cell = VIParticleCell(configuration);

    float halfSize = (a.StartSize() + signedRandom() * a.StartSizeVar()) * 0.5f;
    float endHalfSize = (a.EndSize() + signedRandom() * a.EndSizeVar()) * 0.5f;
    p->halfSize = halfSize;
    // Growth per unit of age: sizes 2 to 6 over a life of 4 give (3 - 1) x 0.25 = 0.5.
    p->halfSizeRate = (endHalfSize - halfSize) * p->inverseLife;

    // The nozzle spread turns only the velocity. The outer and then the inner stage add their
    // offset before rotating, so each swings the offset gathered so far together with the
    // velocity. The emitter's direction comes last. RecomputeStaticBBox must keep this order.
    VIVect3 v = a.NozzleAxis();
    VIVect3 offset;
    if (a.NozzleHprSet()) v = transformed(randomRotation(a.NozzleHprVar()), v);
    if (outerStage(a)) {
      VIMatrix44 r = randomRotation(a.OuterHprVar());
      offset = transformed(r, offset + a.OuterOffset());
      v = transformed(r, v);
    }
    if (innerStage(a)) {
      VIMatrix44 r = randomRotation(a.InnerHprVar());
      offset = transformed(r, offset + a.InnerOffset());
      v = transformed(r, v);
    }
    v = v * direction;
    offset = offset * direction;
    p->position += offset;

    float speed = a.Velocity() + signedRandom() * a.VelocityVar();
    p->velocity = v * speed;
    if (a.InheritVelocity() != 0.0f && dt != 0.0f) {
      // The emitter's own speed over this step, added after the direction because path is not in
      // the emitter's turned axes.
      VIVect3 moved(path.x / dt, path.y / dt, path.z / dt);
      p->velocity += moved * a.InheritVelocity();
    }
  }
  return 0;
}

void VIParticleEmitter::RecomputeStaticBBox() {
  const VIParticleAttributes &a = attributes;
  static constexpr float kSamples[4] = {-1.0f, -0.33f, 0.33f, 1.0f};
  VIBBox box;  // the single point (0, 0, 0)
  float r = std::max(a.StartSize() + std::fabs(a.StartSizeVar()), a.EndSize() + std::fabs(a.EndSizeVar())) * 0.5f;
  // Longest life times highest speed: 2 with a spread of 0.5 and 4 with a spread of 1 give 2.5 x 5
  // = 12.5. Gravity, pattern points and inherited velocity do not enter.
  float reach = (a.Lifespan() + std::fabs(a.LifespanVar())) * (a.Velocity() + std::fabs(a.VelocityVar()));
  // Twelve passes pair each of the 3 axes with each of the 4 samples once. The shifts by 4 and 8
  // make the three stages turn about different axes within one pass.
  for (int i = 0; i < 12; ++i) {
    float s = kSamples[i % 4];
    VIVect3 v = a.NozzleAxis() * reach;
    VIVect3 offset;
    if (a.NozzleHprSet()) v = transformed(axisRotation(a.NozzleHprVar(), i % 3, s), v);
    if (outerStage(a)) {
      VIMatrix44 m = axisRotation(a.OuterHprVar(), (i + 4) % 3, s);
      offset = transformed(m, offset + a.OuterOffset());
      v = transformed(m, v);
    }
    if (innerStage(a)) {
      VIMatrix44 m = axisRotation(a.InnerHprVar(), (i + 8) % 3, s);
      offset = transformed(m, offset + a.InnerOffset());
      v = transformed(m, v);
    }
    // Both ends of the flight count: the farthest point and the birth point.
    box.Bound(0, offset + v);
    box.Bound(0, offset);
  }
  // The points so far are particle centres; r, half the largest size, makes room for their extent.
  box.min -= VIVect3(r, r, r);
  box.max += VIVect3(r, r, r);
  staticBox = box;
}
