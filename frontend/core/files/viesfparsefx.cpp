// Particle definitions and spell effects of scene files.
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/fx/viparticle.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vispellfx.h"

namespace {

// Thirteen singles, two colours, 32 gradient colours, the repeat and six
// vectors; the gravity word from the body's second version.
size_t attributeBytes(unsigned short version) { return 13 * 4 + 2 * 16 + 32 * 16 + 4 + 6 * 12 + (version >= 1 ? 4 : 0); }

bool getColour(VIESFBody &body, VIColor32F &c) { return body.Get(c.r) && body.Get(c.g) && body.Get(c.b) && body.Get(c.a); }

bool getVect(VIESFBody &body, VIVect3 &v) { return body.Get(v.x) && body.Get(v.y) && body.Get(v.z); }

}  // namespace

// Returns 0, or -1 as soon as the body runs short; the values read before that stay set in the
// attributes. The caller can rule out a short body beforehand with attributeBytes, whose sum has
// to stay in step with the reads here: 672 bytes for version 0, 676 from version 1.
int VIESFParse::readAttributeBlock(VIESFBody &body, VIParticleAttributes &a, unsigned short version) {
  using Setter = void (VIParticleAttributes::*)(float);
  // The table's order is the order of the floats in the file. Swapping two entries still compiles
  // and reads the same number of bytes, but hands values to the wrong setters.
  static const Setter kFloats[13] = {
      &VIParticleAttributes::SetFriction,    &VIParticleAttributes::SetBirthrate,
      &VIParticleAttributes::SetBirthrateVar, &VIParticleAttributes::SetLifespan,
      &VIParticleAttributes::SetLifespanVar, &VIParticleAttributes::SetVelocity,
      &VIParticleAttributes::SetVelocityVar, &VIParticleAttributes::SetStartSize,
      &VIParticleAttributes::SetStartSizeVar, &VIParticleAttributes::SetEndSize,
      &VIParticleAttributes::SetEndSizeVar,  &VIParticleAttributes::SetInheritVelocity,
      &VIParticleAttributes::SetDeltaSpawn};
  for (Setter s : kFloats) {
    float v;
    if (!body.Get(v)) return -1;
    (a.*s)(v);
  }
  VIColor32F c;
  if (!getColour(body, c)) return -1;
  a.SetStartColorVar(c);
  if (!getColour(body, c)) return -1;
  a.SetEndColorVar(c);
  // The size sum counts 32 gradient colours of 16 bytes, so kGradientSize must stay 32 for the two
  // to agree.
  for (int i = 0; i < VIParticleAttributes::kGradientSize; ++i) {
    if (!getColour(body, c)) return -1;
    a.SetGradientColor(i, c);
  }
  float repeat;
  if (!body.Get(repeat)) return -1;
  a.SetGradientRepeat(repeat);
  using VectSetter = void (VIParticleAttributes::*)(const VIVect3 &);
  static const VectSetter kVects[6] = {&VIParticleAttributes::SetInnerOffset, &VIParticleAttributes::SetInnerHprVar,
                                       &VIParticleAttributes::SetOuterOffset, &VIParticleAttributes::SetOuterHprVar,
                                       &VIParticleAttributes::SetNozzleAxis,  &VIParticleAttributes::SetNozzleHprVar};
  for (VectSetter s : kVects) {
    VIVect3 v;
    if (!getVect(body, v)) return -1;
    (a.*s)(v);
  }
  // Version 0 blocks have no gravity word, so gravity is set to 0 for them and the next block
  // starts right after the vectors.
  int32_t gravity = 0;
  if (version >= 1 && !body.Get(gravity)) return -1;
  a.SetGravityOn(gravity);
  return 0;
}

// Points file at f while the body is loaded and puts the old one back at the end. Failures
// therefore travel through r instead of returning early, which would leave file on f.
int VIESFParse::ParseParticleDefinition(VIObjFile &f, VIParticleDefinition &definition) {
  VIObjFile *outer = file;
  file = &f;
  const unsigned short version = f.ObjectVersion();
  VIESFBody body;
  uint32_t texture;
  int32_t blend, zWrite, zTest, configuration, motifs;
  int r = -1;
  // Measures the whole body before the definition is touched. One block belongs to the definition
  // and one to each motif, each motif's block with a name before it: two motifs at version 1 need
  // 3 * 676 bytes plus two names. The sign of motifs is tested before the cast, which would turn a
  // negative count into a huge one.
  if (loadBody(body) >= 0 && body.Get(texture) && body.Get(blend) && body.Get(zWrite) && body.Get(zTest) &&
      body.Get(configuration) && body.Get(motifs) && motifs >= 0 &&
      body.Left() >= attributeBytes(version) * (static_cast<size_t>(motifs) + 1) +
                         static_cast<size_t>(motifs) * VIParticleMotif::kNameSize) {
    r = 0;
    definition.SetBlendMode(static_cast<VIParticleDefinitionEx::BLENDMODE>(blend));
    definition.SetZWrite(zWrite > 0);
    definition.SetZTest(zTest > 0);
    definition.SetTextureConfiguration(configuration);
    VIResourceType found;
    int surface;
    // A zero hash, or one the dictionary doesn't know, leaves the texture unset without failing. A
    // hash that names something other than a surface fails, as does a surface when there is no
    // raster.
    if (texture != 0 && dictionary && dictionary->Find(texture, found, surface)) {
      if (found != VIResourceSurface || !raster) r = -1;
      else definition.SetTexture(surface, *raster, *dictionary);
    }
    // Block 0 fills the definition itself through its attribute base; later blocks make a motif
    // and read its name first. With no motifs the loop still runs once.
    for (int block = 0; r == 0 && block <= motifs; ++block) {
      VIParticleAttributes *attributes = &definition;
      if (block > 0) {
        VIParticleMotif *motif = definition.CreateMotif();
        unsigned char *name = nullptr;
        if (!motif || !body.Take(VIParticleMotif::kNameSize, name)) {
          r = -1;
          break;
        }
        char text[VIParticleMotif::kNameSize];
        std::memcpy(text, name, sizeof text);
        // A name that fills the field has no terminator of its own, so its last byte is given up
        // for one.
        text[sizeof text - 1] = '\0';
        motif->SetName(text);
        attributes = motif;
      }
      r = readAttributeBlock(body, *attributes, version);
    }
  }
  file = outer;
  return r;
}

// Expects the enclosing object to be entered already. The first subobject holds the hash, then
// comes an optional surface, then the definition. Without a raster nothing is read and the result
// is handle 0.
int VIESFParse::ParseParticleDefinitionObj() {
  if (!raster) return leave(0);
  unsigned short type, version;
  VIESFBody body;
  int32_t hash;
  if (enterAny(type, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || file->ReadEnd() < 0) return -1;
  int handle;
  const int found = lookUp(static_cast<uint32_t>(hash), VIResourceParticleDefinition, handle);
  if (found < 0) return -1;
  // A definition already known under this hash is reused, and the rest of the object is not
  // parsed.
  if (found > 0) return leave(handle);
  VIParticleSystem &system = scene->GetParticleSystem();
  handle = system.CreateParticleDefinition(perm);
  if (handle < 0) return -1;
  VIParticleDefinition &definition = *system.ParticleDefinition(handle);
  if (reg(definition.resource, static_cast<uint32_t>(hash), VIResourceParticleDefinition, handle) < 0) return -1;
  if (enterAny(type, version) < 0) return -1;
  // The surface goes ahead of the definition because the definition looks its texture up by hash.
  // Once it is parsed, the next subobject has to be entered to reach the definition.
  if (type == 0x1000) {
    if (ParseSurfaceObj() < 0 || enterAny(type, version) < 0) return -1;
  }
  if (ParseParticleDefinition(*file, definition) < 0 || file->ReadEnd() < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParseParticleDefinition() {
  unsigned short version;
  if (enter(0xC000, version) < 0) return -1;
  return ParseParticleDefinitionObj();
}

int VIESFParse::ParseSpellEffectObj() {
  // Taken before the first enterAny, since the effect's own version is wanted and not that of a
  // subobject. It decides below whether resources may precede the events and how Wait is read.
  const unsigned short sv = file->ObjectVersion();
  unsigned short type, version;
  VIESFBody body;
  int32_t hash;
  if (enterAny(type, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || file->ReadEnd() < 0) return -1;
  int index;
  const int found = lookUp(static_cast<uint32_t>(hash), VIResourceSpellEffect, index);
  if (found < 0) return -1;
  if (found > 0) return leave(index);
  bool entered = false;
  if (sv >= 1) {
    if (enterAny(type, version) < 0) return -1;
    // The nested resources are parsed before the events, which find them by hash. Without a raster
    // they are passed over, and the events then keep -1 as their handle.
    if (type == 0xC230) {
      if (raster) {
        for (int i = 0, n = file->NumSubObjects(); i < n; ++i)
          if (ParseObject() < 0) return -1;
      }
      if (file->ReadEnd() < 0) return -1;
    } else {
      // The subobject just entered is already the event body, so the enterAny further down must be
      // skipped or it would move past it.
      entered = true;
    }
  }
  VISpellEffectSystem &system = scene->SpellEffects();
  index = system.CreateSpellEffect(perm);
  if (index < 0) return -1;
  VISpellEffect *effect = system.SpellEffect(index);
  if (!effect || effect->Create(scene) < 0) return -1;
  if (reg(*effect, static_cast<uint32_t>(hash), VIResourceSpellEffect, index) < 0) return -1;
  if (!entered && enterAny(type, version) < 0) return -1;
  if (loadBody(body) < 0) return -1;
  VISpellEventList *lists[3] = {&effect->casterEvents, &effect->targetEvents, &effect->secondaryEvents};
  for (VISpellEventList *list : lists) {
    int32_t count;
    // Checked anew for each list against the bytes left, in 64 bits so the product can't wrap.
    // This is what lets the event reads below go without checks of their own.
    if (!body.Get(count) || count < 0 || static_cast<uint64_t>(count) * kSpellEventBytes > body.Left()) return -1;
    if (list->Create(count, scene) < 0) return -1;
    for (int i = 0; i < count; ++i) {
      VISpellEvent &e = list->events[i];
      body.Get(e.kind);
      body.Get(e.param1);
      body.Get(e.param2);
      body.Get(e.param3);
      body.Get(e.param4);
      for (float *v : {&e.value1, &e.value2, &e.value3, &e.value4, &e.value5, &e.value6}) body.Get(*v);
      // Keeps the hash, because the cases below overwrite param2 with -1 before looking it up.
      const int32_t resource = e.param2;
      VIResourceType type2;
      int handle;
      switch (e.kind) {
        case VISpellEvent::Wait:
          // Before version 2 the value read from the file is replaced by 5000.
          if (sv < 2) e.param3 = 5000;
          break;
        case VISpellEvent::CreateEmitter:
        case VISpellEvent::PlayTargetProjectile:
          // The hash stays out of the word until it names what the list
          // holds: Destroy lets go of whatever the word names.
          e.param2 = -1;
          // Hashes 0 and -1 stand for no definition, and the event keeps -1. Another hash must
          // name a live particle definition, or the whole effect fails.
          if (raster && resource != 0 && resource != -1) {
            if (!dictionary || !dictionary->Find(static_cast<uint32_t>(resource), type2, handle) ||
                type2 != VIResourceParticleDefinition || !scene->GetParticleSystem().IsParticleDefinition(handle))
              return -1;
            e.param2 = handle;
            // The event takes its own share of the definition, to match the one Destroy lets go
            // of.
            scene->GetParticleSystem().ShareParticleDefinition(handle);
          }
          break;
        case VISpellEvent::CreateSprite:
        case VISpellEvent::CreateSound:
          e.param2 = -1;
          // Unlike the emitters, there is no exemption for 0 or -1 here: with a raster, the hash
          // must lead to a sprite the scene holds. Sounds take the same path.
          if (raster) {
            if (!dictionary || !dictionary->Find(static_cast<uint32_t>(resource), type2, handle) ||
                !VIIsSpriteResource(type2) || !scene->IsSprite(handle))
              return -1;
            e.param2 = handle;
            scene->ShareSprite(handle);
          }
          break;
        default:
          break;
      }
    }
  }
  if (file->ReadEnd() < 0) return -1;
  return leave(index);
}
