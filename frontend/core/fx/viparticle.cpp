/*
 * Stores the settings of particle emitters and blends variations into them. A definition is itself
 * a set of attributes; its motifs are further sets, and BlendMotifs adds their weighted
 * differences into a separate result. Setters report through changed(), since emitters compare
 * change counts to learn when to blend again. A point pattern is either owned or borrowed, and a
 * borrowed one must not outlive its owner. VIParticleDefinition adds a renderer material, made by
 * Create and released by Destroy.
 */
#include "frontend/core/fx/viparticle.h"

#include <cstring>
#include <new>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/vifx.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "platform/crand.h"

namespace {

// Decides the Set flags kept beside the offset and angle vectors. The test is exact, so the
// smallest component counts.
bool nonZero(const VIVect3 &v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// Adds a share of the difference from the base: base 2, motif 5 and weight 0.5 add 1.5. At weight
// 1 a single motif replaces the base value.
void addWeighted(float &out, float m, float base, float w) { out = out + (m - base) * w; }

void addWeighted(VIVect3 &out, const VIVect3 &m, const VIVect3 &base, float w) {
  addWeighted(out.x, m.x, base.x, w);
  addWeighted(out.y, m.y, base.y, w);
  addWeighted(out.z, m.z, base.z, w);
}

void addWeighted(VIColor32F &out, const VIColor32F &m, const VIColor32F &base, float w) {
  addWeighted(out.r, m.r, base.r, w);
  addWeighted(out.g, m.g, base.g, w);
  addWeighted(out.b, m.b, base.b, w);
  addWeighted(out.a, m.a, base.a, w);
}

}  // namespace

// ---- attributes ----------------------------------------------------------------

VIParticleAttributes::VIParticleAttributes() {
  // The defaults go through the setters so that the Set flags, the unit nozzle axis and the
  // gravity value agree with them from the start.
  SetFriction(0.0f);
  SetBirthrate(100.0f);
  SetBirthrateVar(0.0f);
  SetLifespan(0.5f);
  SetLifespanVar(0.0f);
  SetVelocity(2.0f);
  SetVelocityVar(0.0f);
  SetStartSize(0.2f);
  SetStartSizeVar(0.0f);
  SetEndSize(0.2f);
  SetEndSizeVar(0.0f);
  SetInheritVelocity(0.0f);
  SetDeltaSpawn(0.0f);
  SetStartColorVar(VIColor32F(0.0f, 0.0f, 0.0f, 0.0f));
  SetEndColorVar(VIColor32F(0.0f, 0.0f, 0.0f, 0.0f));
  // Opaque yellow fading to transparent red.
  const float step = 1.0f / 31.0f;
  for (int i = 0; i < kGradientSize; ++i) {
    float f = 1.0f - static_cast<float>(i) * step;
    SetGradientColor(i, VIColor32F(1.0f, f, 0.0f, f));
  }
  SetGradientRepeat(1.0f);
  SetInnerOffset(VIVect3(0.0f, 0.0f, 0.0f));
  SetInnerHprVar(VIVect3(0.0f, 0.0f, 0.0f));
  SetOuterOffset(VIVect3(0.0f, 0.0f, 0.0f));
  SetOuterHprVar(VIVect3(0.0f, 0.0f, 0.0f));
  SetNozzleAxis(VIVect3(0.0f, 1.0f, 0.0f));
  SetNozzleHprVar(VIVect3(1.0f, 1.0f, 1.0f));
  SetGravityOn(0);
}

VIParticleAttributes::~VIParticleAttributes() { dropPattern(); }

void VIParticleAttributes::SetFriction(float v) {
  friction = v;
  changed();
}
void VIParticleAttributes::SetBirthrate(float v) {
  birthrate = v;
  changed();
}
void VIParticleAttributes::SetBirthrateVar(float v) {
  birthrateVar = v;
  changed();
}
void VIParticleAttributes::SetLifespan(float v) {
  lifespan = v;
  changed();
}
void VIParticleAttributes::SetLifespanVar(float v) {
  lifespanVar = v;
  changed();
}
void VIParticleAttributes::SetVelocity(float v) {
  velocity = v;
  changed();
}
void VIParticleAttributes::SetVelocityVar(float v) {
  velocityVar = v;
  changed();
}
void VIParticleAttributes::SetStartSize(float v) {
  startSize = v;
  changed();
}
void VIParticleAttributes::SetStartSizeVar(float v) {
  startSizeVar = v;
  changed();
}
void VIParticleAttributes::SetEndSize(float v) {
  endSize = v;
  changed();
}
void VIParticleAttributes::SetEndSizeVar(float v) {
  endSizeVar = v;
  changed();
}
void VIParticleAttributes::SetInheritVelocity(float v) {
  inheritVelocity = v;
  changed();
}
void VIParticleAttributes::SetDeltaSpawn(float v) {
  deltaSpawn = v;
  changed();
}
void VIParticleAttributes::SetStartColorVar(const VIColor32F &c) {
  startColorVar = c;
  changed();
}
void VIParticleAttributes::SetEndColorVar(const VIColor32F &c) {
  endColorVar = c;
  changed();
}
// The index must lie between 0 and kGradientSize - 1.
void VIParticleAttributes::SetGradientColor(int i, const VIColor32F &c) {
  gradient[i] = c;
  changed();
}
void VIParticleAttributes::SetGradientRepeat(float v) {
  gradientRepeat = v;
  changed();
}

void VIParticleAttributes::SetInnerOffset(const VIVect3 &v) {
  innerOffset = v;
  // The flag has to follow the vector. Code that writes the vector directly, as AddWeighted does,
  // needs RecomputeFlags afterwards.
  innerOffsetSet = nonZero(v) ? 1 : 0;
  changed();
}

void VIParticleAttributes::SetInnerHprVar(const VIVect3 &v) {
  innerHprVar = v;
  innerHprSet = nonZero(v) ? 1 : 0;
  changed();
}

void VIParticleAttributes::SetOuterOffset(const VIVect3 &v) {
  outerOffset = v;
  outerOffsetSet = nonZero(v) ? 1 : 0;
  changed();
}

void VIParticleAttributes::SetOuterHprVar(const VIVect3 &v) {
  outerHprVar = v;
  outerHprSet = nonZero(v) ? 1 : 0;
  changed();
}

void VIParticleAttributes::SetNozzleAxis(const VIVect3 &v) {
  nozzleAxis = v;
  // Only the direction of the axis counts; the length passed in is lost.
  nozzleAxis.Normalize();
  changed();
}

void VIParticleAttributes::SetNozzleHprVar(const VIVect3 &v) {
  nozzleHprVar = v;
  nozzleHprSet = nonZero(v) ? 1 : 0;
  changed();
}

void VIParticleAttributes::SetGravityOn(int on) {
  // Gravity is kept as a strength and not as a switch, so that it can be blended: a motif with
  // gravity at weight 0.5 over a definition without it gives half of kGravity.
  gravity = on ? kGravity : 0.0f;
  changed();
}

// Frees the array only when it is owned and merely forgets a borrowed one. It doesn't report a
// change; that is left to the callers.
void VIParticleAttributes::dropPattern() {
  if (ownsPattern) VIMemFree(pattern);
  pattern = nullptr;
  patternSize = 0;
  ownsPattern = 0;
}

// Takes a copy of the points. They must not come from this object's own pattern, which is freed
// before the copy is made. Bad arguments leave the old pattern in place, but when storage fails
// the old one is already gone.
int VIParticleAttributes::SetPattern(const VIVect3 *points, int count) {
  if (points == nullptr || count <= 0) return -1;
  dropPattern();
  // Emitters compare change counts: one that still refers to the old array
  // must blend again whether or not the new one could be had.
  changed();
  auto *fresh = static_cast<VIVect3 *>(VIMemAlloc(sizeof(VIVect3) * static_cast<size_t>(count)));
  if (fresh == nullptr) return -1;
  std::memcpy(static_cast<void *>(fresh), points, sizeof(VIVect3) * static_cast<size_t>(count));
  pattern = fresh;
  patternSize = count;
  ownsPattern = 1;
  return 0;
}

void VIParticleAttributes::ClearPattern() {
  dropPattern();
  changed();
}

// With ownPattern the points are duplicated; without it the pointer is shared and ownsPattern
// stays 0, so this object won't free it. A return of -1 means that everything except the pattern
// was copied.
int VIParticleAttributes::CopyAttributes(const VIParticleAttributes &from, bool ownPattern) {
  // Copying onto itself has to stop here, because dropPattern would free the very points to be
  // copied.
  if (&from == this) return 0;
  dropPattern();
  friction = from.friction;
  birthrate = from.birthrate;
  birthrateVar = from.birthrateVar;
  lifespan = from.lifespan;
  lifespanVar = from.lifespanVar;
  velocity = from.velocity;
  velocityVar = from.velocityVar;
  startSize = from.startSize;
  startSizeVar = from.startSizeVar;
  endSize = from.endSize;
  endSizeVar = from.endSizeVar;
  inheritVelocity = from.inheritVelocity;
  deltaSpawn = from.deltaSpawn;
  startColorVar = from.startColorVar;
  endColorVar = from.endColorVar;
  for (int i = 0; i < kGradientSize; ++i) gradient[i] = from.gradient[i];
  gradientRepeat = from.gradientRepeat;
  innerOffset = from.innerOffset;
  innerHprVar = from.innerHprVar;
  outerOffset = from.outerOffset;
  outerHprVar = from.outerHprVar;
  nozzleAxis = from.nozzleAxis;
  nozzleHprVar = from.nozzleHprVar;
  gravity = from.gravity;
  innerOffsetSet = from.innerOffsetSet;
  innerHprSet = from.innerHprSet;
  outerOffsetSet = from.outerOffsetSet;
  outerHprSet = from.outerHprSet;
  nozzleHprSet = from.nozzleHprSet;
  blendWeight = from.blendWeight;
  // The count comes along with the values, so a caller whose target must keep its own count has to
  // save it first, as DuplicateEx does.
  changeCount = from.changeCount;
  if (from.pattern == nullptr) return 0;
  if (!ownPattern) {
    pattern = from.pattern;
    patternSize = from.patternSize;
    return 0;
  }
  size_t bytes = sizeof(VIVect3) * static_cast<size_t>(from.patternSize);
  auto *fresh = static_cast<VIVect3 *>(VIMemAlloc(bytes));
  if (fresh == nullptr) return -1;
  std::memcpy(static_cast<void *>(fresh), from.pattern, bytes);
  pattern = fresh;
  patternSize = from.patternSize;
  ownsPattern = 1;
  return 0;
}

// Adds w times the difference between m and b to the values already here. The pattern, the Set
// flags and the blend weight are not touched, so the flags are out of date until RecomputeFlags
// runs.
void VIParticleAttributes::AddWeighted(const VIParticleAttributes &m, const VIParticleAttributes &b, float w) {
  addWeighted(friction, m.friction, b.friction, w);
  addWeighted(birthrate, m.birthrate, b.birthrate, w);
  addWeighted(birthrateVar, m.birthrateVar, b.birthrateVar, w);
  addWeighted(lifespan, m.lifespan, b.lifespan, w);
  addWeighted(lifespanVar, m.lifespanVar, b.lifespanVar, w);
  addWeighted(velocity, m.velocity, b.velocity, w);
  addWeighted(velocityVar, m.velocityVar, b.velocityVar, w);
  addWeighted(startSize, m.startSize, b.startSize, w);
  addWeighted(startSizeVar, m.startSizeVar, b.startSizeVar, w);
  addWeighted(endSize, m.endSize, b.endSize, w);
  addWeighted(endSizeVar, m.endSizeVar, b.endSizeVar, w);
  addWeighted(gravity, m.gravity, b.gravity, w);
  for (int i = 0; i < kGradientSize; ++i) addWeighted(gradient[i], m.gradient[i], b.gradient[i], w);
  addWeighted(startColorVar, m.startColorVar, b.startColorVar, w);
  addWeighted(endColorVar, m.endColorVar, b.endColorVar, w);
  addWeighted(inheritVelocity, m.inheritVelocity, b.inheritVelocity, w);
  addWeighted(deltaSpawn, m.deltaSpawn, b.deltaSpawn, w);
  addWeighted(gradientRepeat, m.gradientRepeat, b.gradientRepeat, w);
  addWeighted(innerOffset, m.innerOffset, b.innerOffset, w);
  addWeighted(innerHprVar, m.innerHprVar, b.innerHprVar, w);
  addWeighted(outerOffset, m.outerOffset, b.outerOffset, w);
  addWeighted(outerHprVar, m.outerHprVar, b.outerHprVar, w);
  addWeighted(nozzleAxis, m.nozzleAxis, b.nozzleAxis, w);
  addWeighted(nozzleHprVar, m.nozzleHprVar, b.nozzleHprVar, w);
}

// Blending can make a zero vector nonzero or cancel one out: an offset of (0, 1, 0) with a motif
// at zero and weight 1 ends at zero, and its flag must go off.
void VIParticleAttributes::RecomputeFlags() {
  innerOffsetSet = nonZero(innerOffset) ? 1 : 0;
  innerHprSet = nonZero(innerHprVar) ? 1 : 0;
  outerOffsetSet = nonZero(outerOffset) ? 1 : 0;
  outerHprSet = nonZero(outerHprVar) ? 1 : 0;
  nozzleHprSet = nonZero(nozzleHprVar) ? 1 : 0;
}

// ---- motifs and blenders -------------------------------------------------------------

void VIParticleMotif::SetName(const char *n) {
  if (n == nullptr) n = "";
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand.
  // The hash is taken from the full name, not from the shortened copy.
  std::strncpy(name, n, kNameSize - 1);
  name[kNameSize - 1] = '\0';
  nameHash = VIHashResourceID(n);
}

int VIMotifBlender::SetFactor(float f) {
  // Setting the same factor again doesn't raise the changed mark, which spares needless work. The
  // result is 1 either way.
  if (f == factor) return 1;
  factor = f;
  changed = 1;
  return 1;
}

// ---- definitions without a material ----------------------------------------------------

VIParticleDefinitionEx::~VIParticleDefinitionEx() { DestroyAllMotifs(); }

// The definition owns the motif it returns; DestroyMotif or DestroyAllMotifs deletes it. If the
// list can't take it, it is deleted at once and null is returned.
VIParticleMotif *VIParticleDefinitionEx::CreateMotif() {
  auto *m = new (std::nothrow) VIParticleMotif;
  if (m == nullptr) return nullptr;
  if (motifs.Add(m) < 0) {
    delete m;
    return nullptr;
  }
  return m;
}

// Looks the motif up by address, so one that belongs to another definition is left alone.
// Returning right after the erase avoids stepping on from a handle that is no longer in the list.
void VIParticleDefinitionEx::DestroyMotif(VIParticleMotif *motif) {
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h)) {
    if (motifs[h] == motif) {
      motifs.Erase(h);
      delete motif;
      return;
    }
  }
}

void VIParticleDefinitionEx::DestroyAllMotifs() {
  // The list still holds the deleted pointers until Clear, so nothing may look up motifs in
  // between.
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h)) delete motifs[h];
  motifs.Clear();
}

VIParticleMotif *VIParticleDefinitionEx::FindMotif(unsigned int id) const {
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h))
    if (motifs[h]->NameHash() == id) return motifs[h];
  return nullptr;
}

VIParticleMotif *VIParticleDefinitionEx::FindMotif(const char *name) const {
  return FindMotif(VIHashResourceID(name));
}

VIParticleMotif *VIParticleDefinitionEx::FirstMotif() const {
  int h = motifs.Begin();
  return h == motifs.End() ? nullptr : motifs[h];
}

// Finds the motif again from the start on each call. It returns null both after the last motif and
// for one that isn't in the list, so a motif destroyed during a walk ends it.
VIParticleMotif *VIParticleDefinitionEx::NextMotif(const VIParticleMotif *motif) const {
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h)) {
    if (motifs[h] != motif) continue;
    int n = motifs.Next(h);
    return n == motifs.End() ? nullptr : motifs[n];
  }
  return nullptr;
}

int VIParticleDefinitionEx::BlendMotifs(VIParticleAttributes *out) const {
  // The copy refers to this definition's pattern: only definitions and
  // motifs own one.
  out->CopyAttributes(*this, false);
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h)) {
    const VIParticleMotif &m = *motifs[h];
    // The difference is taken from this definition and not from the running result, so motifs
    // don't disturb each other: base 2 with motifs 4 and 8 at weight 0.5 each gives 2 + 1 + 3 = 6.
    if (m.BlendWeight() != 0.0f) out->AddWeighted(m, *this, m.BlendWeight());
  }
  out->RecomputeFlags();
  return 1;
}

// Copies settings and motifs, but not the material or texture of a VIParticleDefinition. Failing
// to create a motif ends the copy early, while a failed pattern copy lets it go on; both return
// -1.
int VIParticleDefinitionEx::DuplicateEx(VIParticleDefinitionEx *target) const {
  if (target == this) return 0;
  // Read before CopyAttributes, which overwrites the count with the source's.
  uint32_t count = target->ChangeCount();
  int result = target->CopyAttributes(*this, true);
  // The target's own count goes on, one change further, so that its
  // emitters blend again.
  target->setChangeCount(count + 1);
  target->blendMode = blendMode;
  target->zWrite = zWrite;
  target->zTest = zTest;
  target->textureConfiguration = textureConfiguration;
  target->DestroyAllMotifs();
  for (int h = motifs.Begin(); h != motifs.End(); h = motifs.Next(h)) {
    VIParticleMotif *copy = target->CreateMotif();
    if (copy == nullptr) return -1;
    if (copy->CopyAttributes(*motifs[h], true) < 0) result = -1;
    copy->SetName(motifs[h]->Name());
  }
  return result;
}

// ---- definitions ------------------------------------------------------------------------

int VIParticleDefinition::Create(VIRaster &r) {
  int h = VIFxCreateMaterial(r);
  if (h < 0) return -1;
  material = h;
  raster = &r;
  r.Material(h)->SetDither(0);
  // Blend and depth settings may have been chosen before the material existed, so the stored
  // values are applied to it now. The texture is not, so SetTexture has to follow Create.
  SetBlendMode(BlendMode());
  SetZWrite(ZWrite() != 0);
  SetZTest(ZTest() != 0);
  return 0;
}

void VIParticleDefinition::SetBlendMode(BLENDMODE mode) {
  // The mode is stored in any case, for Create to apply later. The cast below relies on BLENDMODE
  // and VIAlphaBlendMode having the same numbering.
  SetBlendModeEx(mode);
  if (material < 0 || mode < BLEND_OPAQUE || mode > BLEND_DARKEN) return;
  raster->Material(material)->SetLayerBlendMode(0, static_cast<VIAlphaBlendMode>(mode));
}

void VIParticleDefinition::SetZWrite(bool on) {
  SetZWriteEx(on ? 1 : 0);
  if (material >= 0) raster->Material(material)->SetZWrite(on ? 1 : 0);
}

void VIParticleDefinition::SetZTest(bool on) {
  SetZTestEx(on ? 1 : 0);
  if (material >= 0) raster->Material(material)->SetZTest(on ? 1 : 0);
}

int VIParticleDefinition::SetTexture(int surface, VIRaster &r, VIDictionary &dictionary) {
  // The surface is remembered even without a material, but -1 tells the caller that it isn't in
  // use for drawing.
  texture = surface;
  if (material < 0) return -1;
  return r.Material(material)->SetLayerTexture(0, surface, r, dictionary);
}

int VIParticleDefinition::Destroy(VIRaster &r, VIDictionary &dictionary) {
  // A material the renderer already let go of took its texture with it.
  if (r.materialSlots.IsUsed(material)) {
    r.Material(material)->SetLayerTexture(0, -1, r, dictionary);
    r.ReleaseMaterial(material, dictionary);
  }
  // With -1 the setters stop using the raster pointer, and Create can be called again. The motifs
  // are deleted too and would have to be built anew.
  material = -1;
  DestroyAllMotifs();
  return 0;
}

// Picks a texture cell at random: configuration 2 gives 5 or 6, 3 gives 1 to 3, and 4 gives 1 to
// 4. Other configurations give cell 0 without drawing a number, so they don't advance the shared
// generator.
int VIParticleCell(int configuration) {
  switch (configuration) {
    case 2: return 5 + hostRand() % 2;
    case 3: return 1 + hostRand() % 3;
    case 4: return 1 + hostRand() % 4;
    default: return 0;
  }
}
