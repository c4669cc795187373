// Spell-effect definitions, their event lists, the playback driver and the
// scene's spell-effect system.
#include "frontend/core/fx/vispellfx.h"

#include <cmath>
#include <new>

#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/scene/viscene.h"

// --- event lists ---

int VISpellEventList::Create(int n, VIScene *s) {
  // The earlier events go before n is checked, so a failing call also leaves the list without
  // events. n = 0 succeeds with a null array.
  if (events != nullptr) Destroy();
  if (n < 0) return -1;
  VISpellEvent *fresh = nullptr;
  if (n > 0) {
    fresh = new (std::nothrow) VISpellEvent[n];
    if (fresh == nullptr) return -1;
  }
  scene = s;
  count = n;
  events = fresh;
  return 0;
}

// Gives back what the events refer to, then frees the array. With a null scene only the memory is
// freed, which ~VISpellEffectSystem relies on. A second call does no harm.
void VISpellEventList::Destroy() {
  if (events == nullptr) {
    scene = nullptr;
    count = 0;
    return;
  }
  if (scene != nullptr) {
    VIDictionary *dictionary = scene->GetDictionary();
    for (int i = 0; i < count; ++i) {
      const VISpellEvent &e = events[i];
      if (e.param2 == -1) continue;
      // The meaning of param2 depends on the kind: a particle definition, a sprite, or for Wait a
      // number of milliseconds. A kind whose param2 holds a reference needs a case here, and the
      // others must not be released.
      switch (e.kind) {
        case VISpellEvent::CreateEmitter:
        case VISpellEvent::PlayTargetProjectile:
          if (dictionary != nullptr) scene->GetParticleSystem().ReleaseParticleDefinition(e.param2, *dictionary);
          break;
        case VISpellEvent::CreateSprite:
        case VISpellEvent::CreateSound:
          if (scene->IsSprite(e.param2)) scene->ReleaseSprite(e.param2);
          break;
        default:
          break;
      }
    }
  }
  delete[] events;
  events = nullptr;
  scene = nullptr;
  count = 0;
}

// --- definitions ---

VISpellEffect::~VISpellEffect() {
  // Destroy returns early when scene is null, so the lists are destroyed again below; for lists
  // already emptied that changes nothing.
  Destroy();
  casterEvents.Destroy();
  targetEvents.Destroy();
  secondaryEvents.Destroy();
}

int VISpellEffect::Create(VIScene *s) {
  scene = s;
  return 0;
}

int VISpellEffect::Destroy() {
  if (scene == nullptr) return -1;
  casterEvents.Destroy();
  targetEvents.Destroy();
  secondaryEvents.Destroy();
  scene = nullptr;
  return 0;
}

namespace {

// On failure p is left untouched, so callers must test the result before using it.
bool actorPosition(VIScene &scene, int actor, VIVect3 &p) {
  if (actor < 0 || !scene.IsActor(actor)) return false;
  VIMatrix44 m;
  if (scene.GetActorTransform(actor, m) < 0) return false;
  p = VIVect3(m[3].x, m[3].y, m[3].z);
  return true;
}

// Milliseconds of a flight at speed; a speed of 0 (or one that gives no
// finite time) counts as an instant arrival.
int flightMs(float distance, float speed) {
  // 30 units at speed 20 take 30 * 0.05 * 1000 = 1500 ms. A NaN speed passes this test but is
  // caught by the isfinite check, and the bounds keep the conversion to int defined.
  if (!(speed != 0.0f)) return 0;
  double ms = static_cast<double>(distance) * (1.0 / static_cast<double>(speed)) * 1000.0;
  if (!std::isfinite(ms) || ms <= -2147483648.0 || ms >= 2147483647.0) return 0;
  return static_cast<int>(ms);
}

}  // namespace

// Estimates the time of the last hit by walking the caster's list with a running clock t, without
// playing anything. SetAction, a Wait with param1 = 0, then a projectile flying 1500 ms give 1000
// + 1500 = 2500. If no hit is later than 0, the clock itself is the result. Without a caster
// position it returns -1 and leaves *result alone.
int VISpellEffect::GetLastImpactTime(VIScene &s, unsigned int impactTime, int caster, int target, int secondaryCount,
                                     int *secondaries, int *result) {
  VIVect3 from;
  if (!actorPosition(s, caster, from)) return -1;
  int64_t t = 0, last = 0;
  bool actionPending = false;
  for (int i = 0; i < casterEvents.count; ++i) {
    const VISpellEvent &e = casterEvents.events[i];
    switch (e.kind) {
      case VISpellEvent::SetAction:
      case VISpellEvent::PlayAttack:
        // A pending action is used up by one wait of type 0 or 3, which counts as a flat 1000 or
        // 500 ms. Such a wait with no action before it adds nothing.
        actionPending = true;
        break;
      case VISpellEvent::Wait:
        if (e.param1 == 0 && actionPending) {
          actionPending = false;
          t += 1000;
        } else if (e.param1 == 1) {
          t += e.param2;
        } else if (e.param1 == 2) {
          // Moves the clock forward only; an impact time already passed costs no wait.
          if (static_cast<int64_t>(impactTime) > t) t = impactTime;
        } else if (e.param1 == 3 && actionPending) {
          actionPending = false;
          t += 500;
        }
        break;
      case VISpellEvent::PlayTargetInstant:
      case VISpellEvent::PlayTargetLightning:
        if (t > last) last = t;
        break;
      case VISpellEvent::PlayTargetProjectile: {
        VIVect3 to;
        // A flight does not advance t, because the caster's list runs on while the projectile
        // travels. Actors without a position are ignored.
        auto consider = [&](int actor) {
          if (!actorPosition(s, actor, to)) return;
          int64_t at = t + flightMs((to - from).Magnitude(), e.value1);
          if (at > last) last = at;
        };
        // Bit 0 selects the main target and bit 1 the secondaries, so param1 = 3 considers both.
        if (e.param1 & 1) consider(target);
        if ((e.param1 & 2) && secondaries != nullptr)
          for (int k = 0; k < secondaryCount; ++k) consider(secondaries[k]);
        break;
      }
      default:
        break;
    }
  }
  *result = static_cast<int>(last != 0 ? last : t);
  return 0;
}

// --- the playback driver ---

VISpellEffectDriver::VISpellEffectDriver() {
  for (int32_t &s : secondaryTargets) s = -1;
}

// Resets the player actor and camera effect, so their setters must be called after this, as Play
// does.
int VISpellEffectDriver::Create(VISpellEffect *e, VIScene *s) {
  effect = e;
  scene = s;
  playerActor = -1;
  cameraShaken = 0;
  cameraEffect = nullptr;
  return 0;
}

void VISpellEffectDriver::Destroy() {
  if (scene == nullptr) return;
  // Has to run before the event drivers are deleted, because a non-empty list is what shows that
  // the playback was cut short.
  if (!eventDrivers.IsEmpty() && cameraShaken && cameraEffect != nullptr) cameraEffect->Reset();
  cameraShaken = 0;
  while (VILNode *n = eventDrivers.RemHead()) delete static_cast<VISpellEventDriver *>(n);
  effect = nullptr;
  scene = nullptr;
  cameraEffect = nullptr;
  caster = target = -1;
  for (int32_t &s : secondaryTargets) s = -1;
  secondaryCount = 0;
}

// Returns -1 when full, which also ends the loop in Play that feeds it.
int VISpellEffectDriver::AddSecondaryTarget(int actor) {
  if (secondaryCount >= kMaxSecondaryTargets) return -1;
  secondaryTargets[secondaryCount++] = actor;
  return 0;
}

// Starts the caster's list only; the target lists get their drivers later, from events such as
// projectiles. Refused while event drivers remain, so one playback cannot be triggered twice at
// once.
int VISpellEffectDriver::Trigger(int impact, int end) {
  if (!eventDrivers.IsEmpty() || caster == -1 || effect == nullptr) return -1;
  triggerTime = scene->GetTime();
  impactTime = impact;
  endTime = end;
  AddSpellEventDriver(&effect->casterEvents, caster);
  return 0;
}

// The driver joins the tail of eventDrivers, which owns it from then on. Returns null when memory
// runs out.
VISpellEventDriver *VISpellEffectDriver::AddSpellEventDriver(VISpellEventList *list, int actor) {
  auto *d = new (std::nothrow) VISpellEventDriver(this, list, actor, scene);
  if (d != nullptr) eventDrivers.AddTail(d);
  return d;
}

int VISpellEffectDriver::Process() {
  VILNode *n = eventDrivers.First();
  while (n != nullptr) {
    // Read before Process because the node may be deleted below. A driver appended while the last
    // node runs therefore waits for the next pass.
    VILNode *next = n->Next();
    auto *d = static_cast<VISpellEventDriver *>(n);
    if (d->Process() == 0) {
      d->Remove();
      delete d;
    }
    n = next;
  }
  return eventDrivers.IsEmpty() ? 0 : 1;
}

// Replaces the actor with -1 wherever it is held. Secondary slots are blanked in place rather than
// closed up, so the indices of the remaining targets do not shift. A driver whose actor becomes -1
// treats its projectile as arrived and its lightning as dead.
void VISpellEffectDriver::NotifyActorWasDestroyed(int actor) {
  if (actor == playerActor && cameraEffect != nullptr) cameraEffect->Reset();
  if (caster == actor) caster = -1;
  if (target == actor) target = -1;
  for (int32_t &s : secondaryTargets)
    if (s == actor) s = -1;
  for (VILNode *n = eventDrivers.First(); n != nullptr; n = n->Next()) {
    auto *d = static_cast<VISpellEventDriver *>(n);
    if (d->actor == actor) d->actor = -1;
    // A strike from the destroyed actor draws no more.
    if (d->lightningEvent != nullptr && d->lightningEvent->actors[0] == actor) d->lightningEvent->actors[0] = -1;
  }
}

int VISpellEffectDriver::ParticleCount() const {
  int sum = 0;
  for (VILNode *n = eventDrivers.First(); n != nullptr; n = n->Next())
    sum += static_cast<VISpellEventDriver *>(n)->ParticleCount();
  return sum;
}

// --- the system ---

VISpellEffectSystem::VISpellEffectSystem() = default;

VISpellEffectSystem::~VISpellEffectSystem() {
  // The records are members: unlink them before the lists go.
  for (VISpellEffectPbi &r : records) {
    // Drivers hold plain pointers to the definitions, so they go first.
    delete r.driver;
    r.driver = nullptr;
    r.Remove();
  }
  // Definitions still held are freed without touching the scene, which may
  // be going away with this system.
  for (int h = effects.Begin(); h != effects.End(); h = effects.Next(h)) {
    VISpellEffect *e = effects[h];
    // With the scene cleared, the delete below frees the event arrays but releases no sprites or
    // particle definitions.
    e->casterEvents.scene = e->targetEvents.scene = e->secondaryEvents.scene = nullptr;
    e->scene = nullptr;
    delete e;
  }
  effects.Clear();
}

// Also works on a system already in use: leftover drivers are deleted and the records unlinked
// before both lists are reset. Definitions in effects are kept.
int VISpellEffectSystem::Init(VIScene *s) {
  scene = s;
  for (VISpellEffectPbi &r : records) {
    delete r.driver;
    r.driver = nullptr;
    r.Remove();
  }
  used.Init();
  free.Init();
  for (VISpellEffectPbi *&slot : slots) slot = nullptr;
  for (VISpellEffectPbi &r : records) free.AddTail(&r);
  initialised = 1;
  serial = kFirstSerial;
  playerActor = -1;
  vibrateCallback = nullptr;
  vibrateUserData = nullptr;
  cameraEffect = nullptr;
  return 0;
}

int VISpellEffectSystem::Clear() {
  if (initialised) {
    while (VISpellEffectPbi *r = FirstPlayback()) stopRecord(r);
    // Playbacks must be stopped by now, since their drivers still point at the definitions
    // released here.
    if (scene != nullptr && scene->GetDictionary() != nullptr) ReleaseAllSpellEffects(*scene->GetDictionary());
    initialised = 0;
  }
  cameraEffect = nullptr;
  return 0;
}

int VISpellEffectSystem::Process() {
  VISpellEffectPbi *r = FirstPlayback();
  while (r != nullptr) {
    // Fetched first because stopRecord moves r to the free list, where its link no longer leads
    // through the playbacks.
    VISpellEffectPbi *next = NextPlayback(r);
    if (r->driver->Process() == 0 ||
        static_cast<int32_t>(static_cast<uint32_t>(scene->GetTime() - r->startTime)) > kMaxPlaybackTime)
      stopRecord(r);
    r = next;
  }
  return 0;
}

int VISpellEffectSystem::CreateSpellEffect(int addReference) {
  auto *e = new (std::nothrow) VISpellEffect;
  if (e == nullptr) return -1;
  if (e->Create(scene) < 0) {
    delete e;
    return -1;
  }
  // Without this the definition starts with its default count, and its creator holds no reference.
  if (addReference) e->refCount = 1;
  int h = effects.Add(e);
  if (h < 0) delete e;
  return h;
}

// The handle must be in use; it is not checked here.
int VISpellEffectSystem::ShareSpellEffect(int effect) {
  ++effects[effect]->refCount;
  return 0;
}

int VISpellEffectSystem::ReleaseSpellEffect(int effect, VIDictionary &dictionary) {
  if (!effects.IsUsed(effect)) return -1;
  VISpellEffect *e = effects[effect];
  // Only the last reference goes on to free the definition. A count of 0 drops to -1 and is freed
  // as well, which ReleaseAllSpellEffects uses to override outstanding shares.
  if (--e->refCount > 0) return 0;
  if (e->id != 0) dictionary.Remove(*e);
  // A definition never created has nothing to destroy.
  if (e->scene != nullptr && e->Destroy() < 0) return -1;
  delete e;
  effects.Erase(effect);
  return 0;
}

int VISpellEffectSystem::ReleaseAllSpellEffects(VIDictionary &dictionary) {
  while (effects.Size() > 0) {
    int h = effects.Begin();
    effects[h]->refCount = 0;
    // Erasing by hand after a failed release makes effects shrink on each pass, so the loop ends.
    if (ReleaseSpellEffect(h, dictionary) < 0) {
      delete effects[h];
      effects.Erase(h);
    }
  }
  effects.Clear();
  return 0;
}

int VISpellEffectSystem::Play(int effect, unsigned int impactTime, int caster, int target, int *secondaries) {
  if (scene == nullptr || scene->GetRaster() == nullptr || caster == -1 || target == -1) return -1;
  if (!effects.IsUsed(effect)) return -1;
  int slot = 0;
  while (slot < kMaxPlaybacks && slots[slot] != nullptr) ++slot;
  if (slot == kMaxPlaybacks) return -1;
  // Allocated before a record is taken, so a failure here has no record to give back.
  auto *driver = new (std::nothrow) VISpellEffectDriver;
  if (driver == nullptr) return -1;
  VISpellEffectPbi *r = NewPlayback();
  if (r == nullptr) {
    delete driver;
    return -1;
  }
  // The low byte is the slot, the serial sits above it and the top bit stays clear, so the handle
  // is never negative: slot 3 with serial 5 gives 0x503 = 1283. The next playback in that slot
  // gets another serial, which makes the old handle stale.
  int handle = slot | static_cast<int>((static_cast<uint32_t>(serial) << 8) & 0x7FFFFF00u);
  ++serial;
  slots[slot] = r;
  r->effect = effect;
  r->handle = handle;
  r->driver = driver;
  driver->Create(effects[effect], scene);
  driver->SetCaster(caster);
  driver->SetTarget(target);
  driver->SetVibrateCallback(vibrateCallback, vibrateUserData);
  driver->SetCameraEffect(cameraEffect);
  driver->SetPlayerActor(playerActor);
  // The array ends at the first -1; entries beyond the driver's capacity are dropped.
  if (secondaries != nullptr)
    for (int i = 0; secondaries[i] != -1 && driver->AddSecondaryTarget(secondaries[i]) == 0; ++i) {
    }
  driver->Trigger(static_cast<int>(impactTime), kEndTime);
  r->startTime = scene->GetTime();
  return handle;
}

// 1283 & 255 leads back to slot 3. The modulo keeps a stray low byte inside slots, and comparing
// the whole handle rejects one from an earlier playback.
VISpellEffectSystem::VISpellEffectPbi *VISpellEffectSystem::Playback(int handle) const {
  if (handle <= 0) return nullptr;
  VISpellEffectPbi *r = slots[(handle & 255) % kMaxPlaybacks];
  return r != nullptr && r->handle == handle ? r : nullptr;
}

VISpellEffectDriver *VISpellEffectSystem::SpellEffectDriver(int handle) const {
  VISpellEffectPbi *r = Playback(handle);
  return r != nullptr ? r->driver : nullptr;
}

// Clearing the slot makes the handle invalid and lets Play reuse it. The record then returns to
// the free list, so callers walking the playbacks must have read the next one already.
void VISpellEffectSystem::stopRecord(VISpellEffectPbi *r) {
  delete r->driver;
  r->driver = nullptr;
  for (VISpellEffectPbi *&slot : slots)
    if (slot == r) slot = nullptr;
  DeletePlayback(r);
}

void VISpellEffectSystem::Stop(int handle) {
  VISpellEffectPbi *r = Playback(handle);
  if (r != nullptr) stopRecord(r);
}

void VISpellEffectSystem::NotifyActorWasDestroyed(int actor) {
  for (VISpellEffectPbi *r = FirstPlayback(); r != nullptr; r = NextPlayback(r)) r->driver->NotifyActorWasDestroyed(actor);
}

// Has to come before NotifyActorWasDestroyed for the same actor, which sets the caster to -1 and
// would leave nothing to match.
void VISpellEffectSystem::StopIfThisWasCaster(int actor) {
  VISpellEffectPbi *r = FirstPlayback();
  while (r != nullptr) {
    VISpellEffectPbi *next = NextPlayback(r);
    if (r->driver->caster == actor) stopRecord(r);
    r = next;
  }
}

// Play hands the pair to each new driver, while running ones are not updated here. The previous
// callback is returned, but not its user data.
VISpellVibrateCallback VISpellEffectSystem::SetVibrateCallback(VISpellVibrateCallback callback, void *userData) {
  VISpellVibrateCallback previous = vibrateCallback;
  vibrateCallback = callback;
  vibrateUserData = userData;
  return previous;
}

// Moves a record from free to used, or returns null when none is left. The cast holds because both
// lists contain nothing but records.
VISpellEffectSystem::VISpellEffectPbi *VISpellEffectSystem::NewPlayback() {
  VILNode *n = free.RemHead();
  if (n == nullptr) return nullptr;
  used.AddTail(n);
  return static_cast<VISpellEffectPbi *>(n);
}

void VISpellEffectSystem::DeletePlayback(VISpellEffectPbi *record) {
  record->Remove();
  free.AddTail(record);
}
