// What a particle effect is made of: the attribute set (birth rate, life,
// speed, size, colour ramp, birth offsets and spreads), the named
// alternative sets (motifs) a definition carries, the blenders through which
// an emitter weights those motifs, and the definition itself with the
// material its particles are drawn with.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"

class VIDictionary;
class VIRaster;

class VIParticleAttributes {
 public:
  static constexpr int kGradientSize = 32;
  static constexpr float kGravity = -5.0f;

  // Every attribute at its default, set through the setters.
  VIParticleAttributes();
  // Frees a pattern this set owns.
  ~VIParticleAttributes();
  // Copies go through CopyAttributes, which decides who owns a pattern.
  VIParticleAttributes(const VIParticleAttributes &) = delete;
  VIParticleAttributes &operator=(const VIParticleAttributes &) = delete;

  float Friction() const { return friction; }
  float Birthrate() const { return birthrate; }
  float BirthrateVar() const { return birthrateVar; }
  float Lifespan() const { return lifespan; }
  float LifespanVar() const { return lifespanVar; }
  float Velocity() const { return velocity; }
  float VelocityVar() const { return velocityVar; }
  float StartSize() const { return startSize; }
  float StartSizeVar() const { return startSizeVar; }
  float EndSize() const { return endSize; }
  float EndSizeVar() const { return endSizeVar; }
  float InheritVelocity() const { return inheritVelocity; }
  float DeltaSpawn() const { return deltaSpawn; }
  const VIColor32F &StartColorVar() const { return startColorVar; }
  const VIColor32F &EndColorVar() const { return endColorVar; }
  const VIColor32F &GradientColor(int i) const { return gradient[i]; }
  float GradientRepeat() const { return gradientRepeat; }
  const VIVect3 &InnerOffset() const { return innerOffset; }
  const VIVect3 &InnerHprVar() const { return innerHprVar; }
  const VIVect3 &OuterOffset() const { return outerOffset; }
  const VIVect3 &OuterHprVar() const { return outerHprVar; }
  const VIVect3 &NozzleAxis() const { return nozzleAxis; }
  const VIVect3 &NozzleHprVar() const { return nozzleHprVar; }
  int GravityOn() const { return gravity < 0.0f ? 1 : 0; }
  float Gravity() const { return gravity; }

  // Each setter stores its value and counts one change, also when the value
  // is the same as before.
  void SetFriction(float v);
  void SetBirthrate(float v);
  void SetBirthrateVar(float v);
  void SetLifespan(float v);
  void SetLifespanVar(float v);
  void SetVelocity(float v);
  void SetVelocityVar(float v);
  void SetStartSize(float v);
  void SetStartSizeVar(float v);
  void SetEndSize(float v);
  void SetEndSizeVar(float v);
  void SetInheritVelocity(float v);
  void SetDeltaSpawn(float v);
  void SetStartColorVar(const VIColor32F &c);
  void SetEndColorVar(const VIColor32F &c);
  // i from 0 to 31.
  void SetGradientColor(int i, const VIColor32F &c);
  void SetGradientRepeat(float v);
  void SetInnerOffset(const VIVect3 &v);
  void SetInnerHprVar(const VIVect3 &v);
  void SetOuterOffset(const VIVect3 &v);
  void SetOuterHprVar(const VIVect3 &v);
  // Stored normalised; a zero axis stays zero.
  void SetNozzleAxis(const VIVect3 &v);
  void SetNozzleHprVar(const VIVect3 &v);
  void SetGravityOn(int on);

  // Birth points: copies count points into an array of this set's own. -1
  // for no points or a count below 1 (nothing changes), or when the array
  // cannot be had (the old pattern is gone then, and the set has none).
  int SetPattern(const VIVect3 *points, int count);
  void ClearPattern();
  int IsPatternSet() const { return pattern != nullptr ? 1 : 0; }
  int PatternSize() const { return patternSize; }
  const VIVect3 &Pattern(int i) const { return pattern[i]; }

  // Which rotation stages have something to do.
  int InnerOffsetSet() const { return innerOffsetSet; }
  int InnerHprSet() const { return innerHprSet; }
  int OuterOffsetSet() const { return outerOffsetSet; }
  int OuterHprSet() const { return outerHprSet; }
  int NozzleHprSet() const { return nozzleHprSet; }

  float BlendWeight() const { return blendWeight; }
  void SetBlendWeight(float w) { blendWeight = w; }
  uint32_t ChangeCount() const { return changeCount; }

  // Every field of from, change count and blend weight included. With
  // ownPattern the pattern is copied into an array of this set's own (-1 when
  // that array cannot be had; the set then has no pattern); otherwise this
  // set only refers to from's array, which must outlive the reference.
  int CopyAttributes(const VIParticleAttributes &from, bool ownPattern);
  // this += (m - base) x w over every blended float.
  void AddWeighted(const VIParticleAttributes &m, const VIParticleAttributes &base, float w);
  // The five presence flags from the current vectors.
  void RecomputeFlags();

 protected:
  void setChangeCount(uint32_t c) { changeCount = c; }

 private:
  void changed() { ++changeCount; }
  void dropPattern();

  float friction = 0.0f;
  float birthrate = 0.0f;
  float birthrateVar = 0.0f;
  float lifespan = 0.0f;
  float lifespanVar = 0.0f;
  float velocity = 0.0f;
  float velocityVar = 0.0f;
  float startSize = 0.0f;
  float startSizeVar = 0.0f;
  float endSize = 0.0f;
  float endSizeVar = 0.0f;
  float inheritVelocity = 0.0f;
  float deltaSpawn = 0.0f;
  VIColor32F startColorVar;
  VIColor32F endColorVar;
  VIColor32F gradient[kGradientSize];
  float gradientRepeat = 0.0f;
  VIVect3 innerOffset;
  VIVect3 innerHprVar;
  VIVect3 outerOffset;
  VIVect3 outerHprVar;
  VIVect3 nozzleAxis;
  VIVect3 nozzleHprVar;
  float gravity = 0.0f;
  VIVect3 *pattern = nullptr;
  int32_t patternSize = 0;
  int32_t ownsPattern = 0;
  int32_t innerOffsetSet = 0;
  int32_t innerHprSet = 0;
  int32_t outerOffsetSet = 0;
  int32_t outerHprSet = 0;
  int32_t nozzleHprSet = 0;
  float blendWeight = 0.0f;
  uint32_t changeCount = 0;
};

class VIParticleMotif : public VIParticleAttributes {
 public:
  static constexpr int kNameSize = 32;

  // At most 31 characters are kept; the id is the hash of what was given.
  void SetName(const char *name);
  const char *Name() const { return name; }
  unsigned int NameHash() const { return nameHash; }

 private:
  char name[kNameSize] = {};
  uint32_t nameHash = 0;
};

// One weight on one motif, linked into an emitter's list of blenders by the
// emitter.
class VIMotifBlender : public VILNode {
 public:
  VIMotifBlender() = default;
  ~VIMotifBlender() { Remove(); }
  VIMotifBlender(const VIMotifBlender &) = delete;
  VIMotifBlender &operator=(const VIMotifBlender &) = delete;

  float Factor() const { return factor; }
  // A new value marks the blender changed; the same value does nothing.
  int SetFactor(float f);
  VIParticleMotif *Motif() const { return motif; }

  // Kept by the emitter that links the blender.
  VIParticleMotif *motif = nullptr;
  float factor = 0.0f;
  int32_t changed = 1;
};

// A definition's base values, its motifs and its drawing settings, without
// the material.
class VIParticleDefinitionEx : public VIParticleAttributes {
 public:
  enum BLENDMODE : int32_t {
    BLEND_OPAQUE = 0,
    BLEND_ADDITIVE = 1,
    BLEND_SUBTRACTIVE = 2,
    BLEND_ALPHA = 3,
    BLEND_DARKEN = 4,
  };

  VIParticleDefinitionEx() = default;
  ~VIParticleDefinitionEx();
  VIParticleDefinitionEx(const VIParticleDefinitionEx &) = delete;
  VIParticleDefinitionEx &operator=(const VIParticleDefinitionEx &) = delete;

  // A motif of default attributes and no name, appended; null when storage
  // fails.
  VIParticleMotif *CreateMotif();
  // Only a motif of this definition is removed and deleted.
  void DestroyMotif(VIParticleMotif *motif);
  void DestroyAllMotifs();
  VIParticleMotif *FindMotif(unsigned int id) const;
  VIParticleMotif *FindMotif(const char *name) const;
  VIParticleMotif *FirstMotif() const;
  VIParticleMotif *NextMotif(const VIParticleMotif *motif) const;
  int MotifCount() const { return motifs.Size(); }

  // The base values plus each weighted motif's difference from them.
  int BlendMotifs(VIParticleAttributes *out) const;
  // Attributes, drawing settings and copies of the motifs into target, whose
  // own motifs go. 0, or -1 when storage fails part way.
  int DuplicateEx(VIParticleDefinitionEx *target) const;

  BLENDMODE BlendMode() const { return blendMode; }
  void SetBlendModeEx(BLENDMODE m) { blendMode = m; }
  int ZWrite() const { return zWrite; }
  void SetZWriteEx(int on) { zWrite = on; }
  int ZTest() const { return zTest; }
  void SetZTestEx(int on) { zTest = on; }
  int TextureConfiguration() const { return textureConfiguration; }
  void SetTextureConfigurationEx(int c) { textureConfiguration = c; }

 private:
  VIPool<VIParticleMotif *> motifs;
  BLENDMODE blendMode = BLEND_OPAQUE;
  int32_t zWrite = 0;
  int32_t zTest = 1;
  int32_t textureConfiguration = 1;
};

// A complete particle effect: the attributes and motifs, and the material of
// its own in the renderer that its particles are drawn with.
class VIParticleDefinition : public VIParticleDefinitionEx {
 public:
  VIParticleDefinition() = default;
  VIParticleDefinition(const VIParticleDefinition &) = delete;
  VIParticleDefinition &operator=(const VIParticleDefinition &) = delete;

  // Makes the material; -1 when the renderer has none to give.
  int Create(VIRaster &raster);
  // Modes 0 to 4 reach the material; any other is only stored.
  void SetBlendMode(BLENDMODE mode);
  void SetZWrite(bool on);
  void SetZTest(bool on);
  // Which cells of the texture new particles pick from: 1 the whole texture,
  // 2 a half, 3 one of the first three quarters, 4 any quarter. Particles
  // already born keep theirs.
  void SetTextureConfiguration(int c) { SetTextureConfigurationEx(c); }
  int SetTexture(int surface, VIRaster &raster, VIDictionary &dictionary);
  int Texture() const { return texture; }
  int Material() const { return material; }
  VIRaster *Raster() const { return raster; }
  // Lets go of the material and its texture, and the motifs.
  int Destroy(VIRaster &raster, VIDictionary &dictionary);

  VIResource resource;

 private:
  VIRaster *raster = nullptr;
  int32_t material = -1;
  int32_t texture = -1;
};

// The cell of a new particle under a texture configuration: 0 for
// configuration 1 and for any configuration outside 1 to 4, without a draw;
// otherwise one draw of the generator.
int VIParticleCell(int configuration);
