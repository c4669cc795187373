// The particle system: its records, its definitions and the frame's
// simulation and drawing of every emitter's particles.
#include "frontend/core/fx/viparticlesystem.h"

#include <cmath>
#include <new>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/vifx.h"
#include "frontend/core/render/viraster.h"

namespace {

// Init fills the step history with this, so the first frames of Render average against 30 frames a
// second and not against zero.
constexpr float kInitialStep = 1.0f / 30.0f;
constexpr float kEmptyBox = 1e7f;

// The ramp entry of a particle: age x 31 x repeat truncated, AND 31. A
// product out of the integer range (from a file's repeat, or a particle of no
// life) is held to it first; NaN shows entry 0.
int gradientIndex(float age, float repeat) {
  // Age 0.5 gives 15.5, entry 15, at repeat 1, and 46.5, so 46 AND 31 = 14, at repeat 3. The AND
  // also brings a negative product into 0 to 31.
  float f = age * 31.0f * repeat;
  if (!(f == f)) return 0;
  if (f > 1073741824.0f) f = 1073741824.0f;
  if (f < -1073741824.0f) f = -1073741824.0f;
  return static_cast<int>(f) & 31;
}

}  // namespace

VIParticleSystem::VIParticleSystem() = default;

// The emitters belong to others and may outlive the system, so their pointers are cut before the
// definitions and records go.
VIParticleSystem::~VIParticleSystem() {
  while (VILNode *n = emitters.RemHead()) {
    auto *e = static_cast<VIParticleEmitter *>(n);
    e->releaseParticles(false);
    e->system = nullptr;
    e->definition = nullptr;
  }
  for (int h = definitions.Begin(); h != definitions.End(); h = definitions.Next(h)) delete definitions[h];
  definitions.Clear();
  freeRecords();
}

// The free list's nodes sit inside the records, so the list is emptied before the array goes;
// capacity must still hold the old count when it is passed on.
void VIParticleSystem::freeRecords() {
  freeParticles.Init();
  VIFxFreeRecords(records, capacity);
  records = nullptr;
  capacity = 0;
  freeCount = 0;
}

int VIParticleSystem::Init(long t, VIRaster *r, int count) {
  freeRecords();
  time = t;
  raster = r;
  records = VIFxAllocRecords<VIParticle>(count, freeParticles);
  if (records != nullptr) capacity = freeCount = count;
  for (float &s : recent) s = kInitialStep;
  step = 0.0f;
  return 0;
}

int VIParticleSystem::Clear(VIDictionary &dictionary) {
  // The particles go with the array; the emitters only forget them.
  while (VILNode *n = emitters.RemHead()) {
    auto *e = static_cast<VIParticleEmitter *>(n);
    e->releaseParticles(false);
    e->system = nullptr;
    e->definition = nullptr;
  }
  ReleaseAllParticleDefinitions(dictionary);
  freeRecords();
  return 0;
}

VIParticle *VIParticleSystem::takeFree() {
  VILNode *n = freeParticles.RemHead();
  if (n == nullptr) return nullptr;
  --freeCount;
  return static_cast<VIParticle *>(n);
}

// The particle must already be out of its emitter's list, and the caller lowers that emitter's own
// count.
void VIParticleSystem::giveBack(VIParticle *p) {
  freeParticles.AddTail(p);
  ++freeCount;
}

int VIParticleSystem::CreateParticleDefinition(int addReference) {
  if (raster == nullptr) return -1;
  auto *d = new (std::nothrow) VIParticleDefinition;
  if (d == nullptr) return -1;
  if (d->Create(*raster) < 0) {
    delete d;
    return -1;
  }
  d->resource.refCount = addReference ? 1 : 0;
  int h = definitions.Add(d);
  if (h < 0) {
    VIDictionary none;
    d->Destroy(*raster, none);
    delete d;
    return -1;
  }
  return h;
}

int VIParticleSystem::ShareParticleDefinition(int handle) {
  ++definitions[handle]->resource.refCount;
  return 0;
}

int VIParticleSystem::ReleaseParticleDefinition(int handle, VIDictionary &dictionary) {
  if (handle < 0 || handle >= definitions.Capacity()) return -1;
  VIParticleDefinition *d = definitions[handle];
  // A count of 2 drops to 1 and the definition stays; 1 or 0 drops to 0 or -1 and it goes.
  if (--d->resource.refCount > 0) return 0;
  if (d->resource.id != 0) dictionary.Remove(d->resource);
  if (d->Raster() != nullptr) d->Destroy(*d->Raster(), dictionary);
  delete d;
  definitions.Erase(handle);
  return 0;
}

int VIParticleSystem::ReleaseAllParticleDefinitions(VIDictionary &dictionary) {
  while (definitions.Size() > 0) {
    int h = definitions.Begin();
    // Zeroing the count makes the release go through however many share the definition. Begin is
    // asked again each pass because the release erases that slot.
    definitions[h]->resource.refCount = 0;
    ReleaseParticleDefinition(h, dictionary);
  }
  definitions.Clear();
  return 0;
}

void VIParticleSystem::Purge() {
  for (VILNode *n = emitters.First(); n != nullptr; n = n->Next()) static_cast<VIParticleEmitter *>(n)->Purge();
}

int VIParticleSystem::Render(long now, VIRaster &r) {
  int32_t elapsed = static_cast<int32_t>(now - time);
  time = now;
  float frame = std::fmin(static_cast<float>(elapsed) * 0.001f, kMaxStep);
  float sum = 0.0f;
  for (int i = 0; i < kRecentSteps - 1; ++i) sum += recent[i];
  // The mean of this frame and the seven before it. Just after Init, a frame of 0.1 s gives (7/30
  // + 0.1) / 8, about 0.042 s, so one slow frame does not make the particles jump.
  step = (sum + frame) * 0.125f;
  for (int i = kRecentSteps - 1; i > 0; --i) recent[i] = recent[i - 1];
  recent[0] = frame;
  float dt = step;

  for (VILNode *en = emitters.First(); en != nullptr; en = en->Next()) {
    auto &e = *static_cast<VIParticleEmitter *>(en);
    if (e.count == 0) continue;
    r.SetMaterial(e.definition->Material());
    e.dynamicBox = VIBBox(VIVect3(kEmptyBox, kEmptyBox, kEmptyBox), VIVect3(-kEmptyBox, -kEmptyBox, -kEmptyBox));
    const VIParticleAttributes &a = e.attributes;
    int remaining = e.count;
    VIBillboard *batch = nullptr;
    int room = 0;
    int used = 0;
    VILNode *pn = e.particles.First();
    while (pn != nullptr) {
      // Taken now, because a particle that ends below is relinked into the free list.
      VILNode *next = pn->Next();
      auto &p = *static_cast<VIParticle *>(pn);
      // The move uses the velocity from before this frame's friction, attractor and gravity; those
      // show in the next frame's move.
      VIVect3 displacement = p.velocity * dt;
      p.velocity *= 1.0f - p.friction * dt;

      // A batch may hold fewer billboards than were asked for, so a new one is opened whenever the
      // last was filled. Without a batch the particle goes undrawn but is still simulated.
      if (batch == nullptr) {
        room = r.BeginBillboards(&batch, remaining);
        used = 0;
      }
      if (batch != nullptr) {
        VIBillboard &b = batch[used++];
        VIVect3 at;
        // Drawn before it is moved and aged, so a newborn particle shows at its birth place with
        // its starting colour.
        e.space.Mul(p.position, at);
        b.x = at.x;
        b.y = at.y;
        b.z = at.z;
        b.control = static_cast<uint32_t>(p.cell * 4);
        b.halfWidth = b.halfHeight = p.halfSize;
        b.unused[0] = b.unused[1] = 0.0f;
        const VIColor32F &c = a.GradientColor(gradientIndex(p.age, p.gradientRepeat));
        b.r = c.r;
        b.g = c.g;
        b.b = c.b;
        b.a = c.a;
        if (used == room) {
          r.EndBillboards();
          batch = nullptr;
        }
      }
      --remaining;

      p.position += displacement;
      e.dynamicBox.Bound(0, p.position);
      if (e.attractorOn) {
        // Normalizing makes the pull equally strong at any distance.
        VIVect3 toward = e.attractor - p.position;
        toward.Normalize();
        p.velocity += toward * (e.attractorStrength * dt);
      }
      p.velocity.y += p.gravity * dt;
      p.age += p.inverseLife * dt;
      p.halfSize += p.halfSizeRate * dt;
      // A particle of no life and no step has a NaN age: it ends too.
      if (!(p.age < 1.0f)) {
        p.Remove();
        --e.count;
        giveBack(&p);
      }
      pn = next;
    }
    // A batch that was filled has been closed in the loop; this closes one left partly used.
    if (batch != nullptr) r.EndBillboards();
  }
  return 0;
}
