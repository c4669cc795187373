// The particles of a scene: one system owns a fixed array of particle
// records, the definitions its emitters draw, and the list of emitters; each
// frame the owners of the emitters call Update (births) and the scene calls
// the system's Render, which moves, ages and draws every living particle as
// a camera-facing billboard. The particle sprite places one emitter in the
// scene.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/math/vimatrix33.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/fx/viparticle.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"

class VIDictionary;
class VIParticleSystem;
class VIRaster;

// One particle; it sits in the system's free list or in one emitter's list.
struct VIParticle : public VILNode {
  float age = 0.0f;  // 0 at birth, 1 at the end
  float inverseLife = 0.0f;
  float friction = 0.0f;
  float gradientRepeat = 0.0f;
  VIVect3 position;  // emitter space
  VIVect3 velocity;  // units per second, emitter space
  float halfSize = 0.0f;
  float halfSizeRate = 0.0f;
  float gravity = 0.0f;
  int32_t cell = 0;
};

class VIParticleEmitter : public VILNode {
 public:
  VIParticleEmitter();
  ~VIParticleEmitter();
  VIParticleEmitter(const VIParticleEmitter &) = delete;
  VIParticleEmitter &operator=(const VIParticleEmitter &) = delete;

  // Attaches the emitter to a system and a definition (detaching it first).
  int Create(VIParticleSystem *system, VIParticleDefinition *definition);
  // Gives the particles back to the system and unlinks the blenders.
  void Destroy();
  // Births of this frame; -1 without a system or a definition.
  int Update();
  // Blends the definition's motifs by the linked blenders' factors, unless
  // nothing changed since the last blend.
  void BlendMotifs();
  void RecomputeStaticBBox();
  // The particles vanish; the emitter stays.
  void Purge();

  // The first call after construction or Create also sets the last location,
  // so the first step draws no streak from the origin.
  void SetLocation(const VIVect3 &p);
  const VIVect3 &Location() const { return location; }
  const VIVect3 &LastLocation() const { return lastLocation; }
  // 0 until the first SetLocation after construction or Create.
  int LocationSet() const { return locationSet; }
  void SetDirection(const VIMatrix33 &m) { direction = m; }
  // An orientation whose Z axis points along d.
  void SetDirection(const VIVect3 &d);
  const VIMatrix33 &Direction() const { return direction; }
  void SetSpace(const VIMatrix44 &m) { space = m; }
  const VIMatrix44 &Space() const { return space; }

  // -1 when the definition has no motif of that id (the blender is left
  // alone); otherwise the blender moves here at factor 0.
  int LinkMotifBlender(unsigned int id, VIMotifBlender &blender);
  int LinkMotifBlender(const char *name, VIMotifBlender &blender);
  void UnlinkAllMotifBlenders();

  void SetAttractor(const VIVect3 &position, float strength);
  void ClearAttractor() { attractorOn = 0; }

  int ParticleCount() const { return count; }
  VIBBox StaticBounds() const;
  const VIBBox &DynamicBounds() const { return dynamicBox; }
  VIBBox Bounds() const;
  const VIBBox &StaticBox() const { return staticBox; }

  VIParticleSystem *System() const { return system; }
  VIParticleDefinition *Definition() const { return definition; }
  // The blended copy births are made from.
  const VIParticleAttributes &Attributes() const { return attributes; }
  const VILList &Particles() const { return particles; }

 private:
  friend class VIParticleSystem;

  // Takes particles off the system: into its free list, or nowhere when the
  // system is going away.
  void releaseParticles(bool toFreeList);

  VIVect3 location;
  VIVect3 lastLocation;
  VIMatrix33 direction;
  float spawnRemainder = 0.0f;
  VIParticleSystem *system = nullptr;
  VIParticleDefinition *definition = nullptr;
  VIMatrix44 space;
  VILList particles;
  int32_t count = 0;
  VILList blenders;
  VIParticleAttributes attributes;
  uint32_t blendStamp = 0;
  VIBBox staticBox;
  VIBBox dynamicBox;
  VIVect3 attractor;
  float attractorStrength = 0.0f;
  int32_t attractorOn = 0;
  int32_t locationSet = 0;
};

class VIParticleSystem {
 public:
  static constexpr int kRecentSteps = 8;
  static constexpr float kMaxStep = 0.1f;

  VIParticleSystem();
  // Lets go of what Clear would, without the renderer: it may be gone.
  ~VIParticleSystem();
  VIParticleSystem(const VIParticleSystem &) = delete;
  VIParticleSystem &operator=(const VIParticleSystem &) = delete;

  // count records, all free. Without storage the system has none.
  int Init(long time, VIRaster *raster, int count);
  // Detaches every emitter, releases every definition, frees the records.
  int Clear(VIDictionary &dictionary);

  // A new definition with its material; its handle, or -1. addReference
  // starts its count at 1.
  int CreateParticleDefinition(int addReference);
  VIParticleDefinition *ParticleDefinition(int handle) { return definitions[handle]; }
  bool IsParticleDefinition(int handle) const { return definitions.IsUsed(handle); }
  int ShareParticleDefinition(int handle);
  // At no references left the definition goes, with its dictionary entry,
  // material and motifs. -1 for a handle that names no slot.
  int ReleaseParticleDefinition(int handle, VIDictionary &dictionary);
  int ReleaseAllParticleDefinitions(VIDictionary &dictionary);
  int NumParticleDefinitions() const { return definitions.Size(); }

  void Purge();
  long Time() const { return time; }
  // The smoothed frame step in seconds.
  float DeltaTime() const { return step; }
  // Moves, ages and draws every living particle; the model view must be the
  // camera's view.
  int Render(long time, VIRaster &raster);

  int Capacity() const { return capacity; }
  int FreeCount() const { return freeCount; }
  const VILList &Emitters() const { return emitters; }
  VIRaster *Raster() const { return raster; }

 private:
  friend class VIParticleEmitter;

  VIParticle *takeFree();
  void giveBack(VIParticle *p);
  void freeRecords();

  VIRaster *raster = nullptr;
  long time = 0;
  float step = 0.0f;
  float recent[kRecentSteps] = {};
  VILList emitters;
  VILList freeParticles;
  int32_t capacity = 0;
  int32_t freeCount = 0;
  VIParticle *records = nullptr;
  VIPool<VIParticleDefinition *> definitions;
};

// The scene file's particle sprite: one emitter kept where the sprite stands.
class VIParticleSprite : public VISprite {
 public:
  // Beyond this distance from the eye the sprite's particles vanish.
  static constexpr float kEmitRange = 100.0f;

  VIParticleSprite();
  ~VIParticleSprite() override;

  int GetInstType(const VIScene &scene) const override;
  // Places and runs the emitter; the particles are drawn by the system.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int flags) override;
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

  // The emitter on the scene's system with the definition of that handle,
  // and the sprite's bounds from it; the definition is shared.
  int Create(int definition, VIScene &scene);
  VIParticleDefinition *ParticleDefinition() const { return emitter.Definition(); }
  VIParticleEmitter &ParticleEmitter() { return emitter; }
  int DefinitionHandle() const { return definitionHandle; }
  void SetLocalSpace(int on) { localSpace = on; }
  int LocalSpace() const { return localSpace; }

 private:
  // The marker's model view: the current one with its axes no longer than 4.
  void markerModelView(VIRaster &raster) const;

  int32_t definitionHandle = -1;
  VIParticleEmitter emitter;
  int32_t localSpace = 0;
};
