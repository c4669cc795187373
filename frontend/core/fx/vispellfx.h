// Spell effects: authored, timed lists of events played around a caster, a
// main target and up to eight secondary targets. A definition holds three
// lists of eleven-word records; the scene's spell-effect system plays up to
// 24 definitions at once, each through a playback driver that runs the lists
// on the actors with one event driver per list run. The event drivers start
// one record a pass and keep what outlives a record (waits, emitters,
// sprites, sounds, fades, motif blends, projectiles, lightning) as active
// events.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"

class VICameraEffect;
class VIDictionary;
class VILightning;
class VIMotifBlender;
class VIParticleEmitter;
class VIScene;
class VISpellEffectDriver;

// One event: eleven 32-bit words, as in the scene file.
struct VISpellEvent {
  enum Kind : uint32_t {
    Wait = 1,
    SetAction = 2,
    CreateEmitter = 3,
    DestroyEmitter = 4,
    SetEmitterAttractor = 5,
    SetEmitterMotif = 6,
    PlayTargetInstant = 7,
    PlayTargetProjectile = 8,
    CreateSprite = 9,
    DestroySprite = 10,
    CreateSound = 11,
    DestroySound = 12,
    PlayTargetLightning = 13,
    FadeSprite = 14,
    PlayAttack = 15,
    VibrateController = 16,
    ShakeCamera = 17,
  };

  uint32_t kind = 0;  // 0 holds nothing and starts nothing
  int32_t param1 = 0;
  int32_t param2 = 0;
  int32_t param3 = 0;
  int32_t param4 = 0;
  float value1 = 0.0f;
  float value2 = 0.0f;
  float value3 = 0.0f;
  float value4 = 0.0f;
  float value5 = 0.0f;
  float value6 = 0.0f;  // carried, read by no kind
};
static_assert(sizeof(VISpellEvent) == 44);

// The anchor word's bits (emitters, sprites, sounds, attractors).
constexpr uint32_t kVISpellAnchorNodeMask = 0xFFFF;
constexpr uint32_t kVISpellAnchorOwnTransform = 0xFFFF;
constexpr uint32_t kVISpellAnchorCaster = 1u << 16;
constexpr uint32_t kVISpellAnchorTarget = 1u << 17;

// The records of one list and one reference on every resource they name.
class VISpellEventList {
 public:
  VISpellEventList() = default;
  ~VISpellEventList() { Destroy(); }
  VISpellEventList(const VISpellEventList &) = delete;
  VISpellEventList &operator=(const VISpellEventList &) = delete;

  // count zero-filled records for the caller to fill (destroying any held
  // first). 0, or -1 for a negative count or when memory runs out (the list
  // is then empty).
  int Create(int count, VIScene *scene);
  // Releases one reference per record of kinds 3, 8, 9 and 11 whose handle
  // is not -1, then frees the records.
  void Destroy();

  VIScene *scene = nullptr;
  int32_t count = 0;
  VISpellEvent *events = nullptr;
};

class VISpellEffect : public VIResource {
 public:
  VISpellEffect() = default;
  ~VISpellEffect();

  int Create(VIScene *scene);
  // -1 when never created.
  int Destroy();
  // Milliseconds after the trigger at which the effect reaches its last
  // target: 0 with the estimate in result, or -1 when the caster is -1.
  int GetLastImpactTime(VIScene &scene, unsigned int impactTime, int caster, int target, int secondaryCount,
                        int *secondaries, int *result);

  VIScene *scene = nullptr;
  VISpellEventList casterEvents;
  VISpellEventList targetEvents;
  VISpellEventList secondaryEvents;
};

using VISpellVibrateCallback = void (*)(unsigned char, unsigned char, int, void *);

// What outlives the start of a record: a wait, an emitter, a sprite or
// sound, a fade, a motif blend, a projectile or a lightning strike.
class VISpellActiveEvent : public VILNode {
 public:
  VISpellActiveEvent(VIScene *scene, VISpellEvent *event, int64_t startTime);
  // Releases the actors it owns, deletes its emitters and its blender.
  ~VISpellActiveEvent();
  VISpellActiveEvent(const VISpellActiveEvent &) = delete;
  VISpellActiveEvent &operator=(const VISpellActiveEvent &) = delete;

  int ParticleCount() const;

  VIScene *scene = nullptr;
  VIVect3 position;
  VIVect3 origin;
  VIVect3 offsets[2];
  VIVect3 previousJitter[2];
  VIVect3 nextJitter[2];
  VISpellEvent *event = nullptr;
  VIParticleEmitter *emitters[2] = {nullptr, nullptr};
  VIMotifBlender *motifBlender = nullptr;
  int32_t attractor = -1;
  float attractorStrength = 0.0f;
  int32_t actors[2] = {-1, -1};
  float phase = 0.0f;
  float radius = 0.0f;
  int64_t startTime = 0;
};

// Runs one list on one actor.
class VISpellEventDriver : public VILNode {
 public:
  VISpellEventDriver(VISpellEffectDriver *owner, VISpellEventList *list, int actor, VIScene *scene);
  ~VISpellEventDriver();
  VISpellEventDriver(const VISpellEventDriver &) = delete;
  VISpellEventDriver &operator=(const VISpellEventDriver &) = delete;

  // 1 while work is left, 0 when finished.
  int Process();
  int ParticleCount() const;

  VISpellActiveEvent *FindCreateEmitter(int id) const;
  VISpellActiveEvent *FindCreateSound(int id) const;
  VISpellActiveEvent *FindCreateSprite(int id) const;
  VISpellActiveEvent *FindSetEmitterMotif(int id, unsigned int motif) const;
  // The world transform of a character's node, or the actor's own for any
  // other sprite; -1 when the actor is -1 or has no sprite.
  int GetNodeTransform(int actor, int node, VIMatrix44 &matrix);

  // Starting operations, one per kind.
  void NewWait(VISpellEvent *e);
  void NewSetAction(VISpellEvent *e);
  void NewCreateEmitter(VISpellEvent *e);
  void NewDestroyEmitter(VISpellEvent *e);
  void NewSetEmitterAttractor(VISpellEvent *e);
  void NewSetEmitterMotif(VISpellEvent *e);
  void NewPlayTargetInstant(VISpellEvent *e);
  void NewPlayTargetProjectile(VISpellEvent *e);
  void NewCreateSprite(VISpellEvent *e);
  void NewDestroySprite(VISpellEvent *e);
  void NewCreateSound(VISpellEvent *e);
  void NewDestroySound(VISpellEvent *e);
  void NewPlayTargetLightning(VISpellEvent *e);
  void NewFadeSprite(VISpellEvent *e);
  void NewPlayAttack(VISpellEvent *e);
  void NewVibrateController(VISpellEvent *e);
  void NewShakeCamera(VISpellEvent *e);

  // Per-frame operations. Those that may end their event return false when
  // they deleted it.
  bool ProcessWaitEvent();
  void ProcessCreateEmitter(VISpellActiveEvent *event, bool active);
  bool ProcessSetEmitterMotif(VISpellActiveEvent *event);
  bool ProcessCreateSprite(VISpellActiveEvent *event, bool active);
  bool ProcessCreateSound(VISpellActiveEvent *event, bool active);
  bool ProcessFadeSprite(VISpellActiveEvent *event);
  // 1 while the projectile is still flying.
  int ProcessProjectileEvent();
  void ProcessLightningEvent();

  VISpellEffectDriver *owner = nullptr;
  VIScene *scene = nullptr;
  int32_t actor = -1;
  int32_t nextEvent = 0;
  VISpellActiveEvent *waitEvent = nullptr;
  VISpellActiveEvent *projectileEvent = nullptr;
  VILightning *bolts[2] = {nullptr, nullptr};
  VISpellActiveEvent *lightningEvent = nullptr;
  int32_t action = -1;
  int32_t triggers[4] = {-1, -1, -1, -1};
  VISpellEventList *list = nullptr;
  VILList activeEvents;
  VILList inactiveEvents;

 private:
  // The actor an anchor word names: the main target, the caster, or this
  // list's actor.
  int anchorActor(uint32_t word) const;
  // The anchor's matrix: a character's node, or the actor's transform.
  // false when the actor is -1 or has no sprite.
  bool anchorMatrix(uint32_t word, VIMatrix44 &m);
  void refreshTriggers();
  void clearAction();
  // The target driver of step i of a target-flagged record (0: the main
  // target, i >= 1: secondary target i - 1); null when the flags skip it.
  VISpellEventDriver *startTargetList(uint32_t flags, int i, bool *made);
  void deactivate(VISpellActiveEvent *event);
  // A sprite or sound whose lifetime has run out is deleted (true).
  bool endOfLife(VISpellActiveEvent *event);
  static void deleteEvent(VISpellActiveEvent *event);
  void deleteStrike();
  int64_t now() const;
};

// One playback: the actors, the times and the event drivers.
class VISpellEffectDriver {
 public:
  static constexpr int kMaxSecondaryTargets = 8;

  VISpellEffectDriver();
  ~VISpellEffectDriver() { Destroy(); }
  VISpellEffectDriver(const VISpellEffectDriver &) = delete;
  VISpellEffectDriver &operator=(const VISpellEffectDriver &) = delete;

  int Create(VISpellEffect *effect, VIScene *scene);
  void Destroy();
  int SetCaster(int actor) {
    caster = actor;
    return 0;
  }
  int SetTarget(int actor) {
    target = actor;
    return 0;
  }
  int AddSecondaryTarget(int actor);
  void SetVibrateCallback(VISpellVibrateCallback callback, void *userData) {
    vibrateCallback = callback;
    vibrateUserData = userData;
  }
  void SetCameraEffect(VICameraEffect *effect) { cameraEffect = effect; }
  void SetPlayerActor(int actor) { playerActor = actor; }
  int Trigger(int impactTime, int endTime);
  VISpellEventDriver *AddSpellEventDriver(VISpellEventList *list, int actor);
  int Process();
  void NotifyActorWasDestroyed(int actor);
  int ParticleCount() const;

  VISpellEffect *effect = nullptr;
  VIScene *scene = nullptr;
  int32_t caster = -1;
  int32_t target = -1;
  int32_t secondaryCount = 0;
  int32_t secondaryTargets[kMaxSecondaryTargets];
  int64_t triggerTime = 0;
  int32_t impactTime = 0;
  int32_t endTime = 0;
  VILList eventDrivers;
  VISpellVibrateCallback vibrateCallback = nullptr;
  void *vibrateUserData = nullptr;
  VICameraEffect *cameraEffect = nullptr;
  int32_t playerActor = -1;
  int32_t cameraShaken = 0;
};

// The scene's spell-effect service.
class VISpellEffectSystem {
 public:
  static constexpr int kMaxPlaybacks = 24;
  static constexpr int kFirstSerial = 90210;
  static constexpr int kMaxPlaybackTime = 60000;
  static constexpr int kEndTime = 10000;

  struct VISpellEffectPbi : public VILNode {
    int64_t startTime = 0;
    int32_t effect = -1;
    int32_t handle = 0;
    VISpellEffectDriver *driver = nullptr;
  };

  VISpellEffectSystem();
  ~VISpellEffectSystem();
  VISpellEffectSystem(const VISpellEffectSystem &) = delete;
  VISpellEffectSystem &operator=(const VISpellEffectSystem &) = delete;

  int Init(VIScene *scene);
  int Clear();
  int Process();

  int CreateSpellEffect(int addReference);
  VISpellEffect *SpellEffect(int effect) { return effects[effect]; }
  bool IsSpellEffect(int effect) const { return effects.IsUsed(effect); }
  int NumSpellEffects() const { return effects.Size(); }
  int ShareSpellEffect(int effect);
  int ReleaseSpellEffect(int effect, VIDictionary &dictionary);
  int ReleaseAllSpellEffects(VIDictionary &dictionary);

  // The playback handle, or -1 (no renderer, no caster or target, a handle
  // that names no definition, or all 24 slots busy).
  int Play(int effect, unsigned int impactTime, int caster, int target, int *secondaries);
  bool IsPlaying(int handle) const { return Playback(handle) != nullptr; }
  VISpellEffectDriver *SpellEffectDriver(int handle) const;
  void Stop(int handle);
  void NotifyActorWasDestroyed(int actor);
  void StopIfThisWasCaster(int actor);
  VISpellVibrateCallback SetVibrateCallback(VISpellVibrateCallback callback, void *userData);
  void SetCameraEffect(VICameraEffect *effect) { cameraEffect = effect; }
  VICameraEffect *GetCameraEffect() const { return cameraEffect; }
  void SetPlayerActor(int actor) { playerActor = actor; }
  int IsInitialised() const { return initialised; }
  int NumPlaying() const { return used.Length(); }

  VISpellEffectPbi *NewPlayback();
  void DeletePlayback(VISpellEffectPbi *record);
  VISpellEffectPbi *Playback(int handle) const;
  VISpellEffectPbi *FirstPlayback() const { return static_cast<VISpellEffectPbi *>(used.First()); }
  VISpellEffectPbi *NextPlayback(VISpellEffectPbi *record) const {
    return static_cast<VISpellEffectPbi *>(record->Next());
  }

 private:
  void stopRecord(VISpellEffectPbi *record);

  VIScene *scene = nullptr;
  VISpellEffectPbi *slots[kMaxPlaybacks] = {};
  VILList used;
  VILList free;
  VISpellEffectPbi records[kMaxPlaybacks];
  int32_t serial = kFirstSerial;
  int32_t initialised = 0;
  VISpellVibrateCallback vibrateCallback = nullptr;
  void *vibrateUserData = nullptr;
  VICameraEffect *cameraEffect = nullptr;
  int32_t playerActor = -1;
  VIPool<VISpellEffect *> effects;
};
