// The spell event driver: one list run on one actor, a record started per
// pass; the waits, actions, instant target starts, attacks, vibration and
// camera shakes.
#include <new>

#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/fx/vispellfxbits.h"

// --- active events ---

VISpellActiveEvent::VISpellActiveEvent(VIScene *s, VISpellEvent *e, int64_t start)
    : scene(s), event(e), startTime(start) {}

// The record owns what its slots hold: actors are released if the scene still knows them, emitters
// and blender are deleted. Code that hands one on must first set the slot to -1 or null, as
// deleteStrike and NewSetEmitterMotif do.
VISpellActiveEvent::~VISpellActiveEvent() {
  Remove();
  for (int32_t &a : actors) {
    if (a != -1 && scene != nullptr && scene->IsActor(a)) scene->ReleaseActor(a);
    a = -1;
  }
  delete emitters[0];
  delete emitters[1];
  emitters[0] = emitters[1] = nullptr;
  delete motifBlender;
  motifBlender = nullptr;
}

int VISpellActiveEvent::ParticleCount() const {
  return (emitters[0] ? emitters[0]->ParticleCount() : 0) + (emitters[1] ? emitters[1]->ParticleCount() : 0);
}

// --- the driver ---

VISpellEventDriver::VISpellEventDriver(VISpellEffectDriver *o, VISpellEventList *l, int a, VIScene *s)
    : owner(o), scene(s), actor(a), list(l) {}

// The wait and projectile records are held by their own pointers and not by the two lists, so they
// are deleted separately, as is the strike with its bolts.
VISpellEventDriver::~VISpellEventDriver() {
  Remove();
  while (VILNode *n = activeEvents.RemHead()) delete static_cast<VISpellActiveEvent *>(n);
  while (VILNode *n = inactiveEvents.RemHead()) delete static_cast<VISpellActiveEvent *>(n);
  delete waitEvent;
  delete projectileEvent;
  waitEvent = projectileEvent = nullptr;
  deleteStrike();
}

void VISpellEventDriver::deleteEvent(VISpellActiveEvent *event) { delete event; }

void VISpellEventDriver::deleteStrike() {
  if (lightningEvent != nullptr) {
    // The source actor belongs to the list that struck.
    lightningEvent->actors[0] = -1;
    delete lightningEvent;
    lightningEvent = nullptr;
  }
  delete bolts[0];
  delete bolts[1];
  bolts[0] = bolts[1] = nullptr;
}

// The record stops giving births but stays until its particles have died out: Process deletes it
// once its first emitter is empty. A record without an emitter, such as a replaced motif blend,
// goes the next time Process walks the inactive list.
void VISpellEventDriver::deactivate(VISpellActiveEvent *event) {
  event->Remove();
  inactiveEvents.AddTail(event);
}

int64_t VISpellEventDriver::now() const { return scene->GetTime(); }

using vispellfx::since;
using vispellfx::spriteOf;
using vispellfx::translation;

namespace {

VICSprite *characterOf(VIScene &scene, int actor) {
  VISprite *s = spriteOf(scene, actor);
  return s != nullptr && s->type == VISpriteCharacter ? static_cast<VICSprite *>(s) : nullptr;
}

}  // namespace

// One pass serves the running records first and then starts at most one new event from the list.
// The result is 1 while there is more to do and 0 once the list is through and nothing is left
// running.
int VISpellEventDriver::Process() {
  // While this returns true the projectile holds back the whole driver: no other record is served
  // and no event is started.
  if (projectileEvent != nullptr && ProcessProjectileEvent()) return 1;
  if (lightningEvent != nullptr) ProcessLightningEvent();
  // A wait that ends here clears waitEvent, so the event after it starts in this same pass.
  if (waitEvent != nullptr) ProcessWaitEvent();

  VILNode *n = inactiveEvents.First();
  while (n != nullptr) {
    // Read before the record is handled, since it may be deleted. The same holds in the walk of
    // the active list, where a handler removes at most its own record.
    VILNode *next = n->Next();
    auto *e = static_cast<VISpellActiveEvent *>(n);
    if (e->emitters[0] != nullptr && e->emitters[0]->ParticleCount() > 0) {
      // Passing false stops the births and the movement of the emitter, but its attractor still
      // follows its anchor.
      if (e->event->kind == VISpellEvent::CreateEmitter) ProcessCreateEmitter(e, false);
    } else {
      deleteEvent(e);
    }
    n = next;
  }

  n = activeEvents.First();
  while (n != nullptr) {
    VILNode *next = n->Next();
    auto *e = static_cast<VISpellActiveEvent *>(n);
    switch (e->event->kind) {
      case VISpellEvent::CreateEmitter:
        ProcessCreateEmitter(e, true);
        break;
      case VISpellEvent::SetEmitterMotif:
        ProcessSetEmitterMotif(e);
        break;
      case VISpellEvent::CreateSprite:
        ProcessCreateSprite(e, true);
        break;
      case VISpellEvent::CreateSound:
        ProcessCreateSound(e, true);
        break;
      case VISpellEvent::FadeSprite:
        ProcessFadeSprite(e);
        break;
      default:
        break;
    }
    n = next;
  }

  // A running wait blocks the list here. New records join the active list after its walk, so an
  // emitter, motif blend or fade is first processed in the next pass, while sounds and sprites
  // place themselves as they are created.
  if (waitEvent == nullptr && list != nullptr && nextEvent < list->count) {
    VISpellEvent *e = &list->events[nextEvent];
    switch (e->kind) {
      case VISpellEvent::Wait: NewWait(e); break;
      case VISpellEvent::SetAction: NewSetAction(e); break;
      case VISpellEvent::CreateEmitter: NewCreateEmitter(e); break;
      case VISpellEvent::DestroyEmitter: NewDestroyEmitter(e); break;
      case VISpellEvent::SetEmitterAttractor: NewSetEmitterAttractor(e); break;
      case VISpellEvent::SetEmitterMotif: NewSetEmitterMotif(e); break;
      case VISpellEvent::PlayTargetInstant: NewPlayTargetInstant(e); break;
      case VISpellEvent::PlayTargetProjectile: NewPlayTargetProjectile(e); break;
      case VISpellEvent::CreateSprite: NewCreateSprite(e); break;
      case VISpellEvent::DestroySprite: NewDestroySprite(e); break;
      case VISpellEvent::CreateSound: NewCreateSound(e); break;
      case VISpellEvent::DestroySound: NewDestroySound(e); break;
      case VISpellEvent::PlayTargetLightning: NewPlayTargetLightning(e); break;
      case VISpellEvent::FadeSprite: NewFadeSprite(e); break;
      case VISpellEvent::PlayAttack: NewPlayAttack(e); break;
      case VISpellEvent::VibrateController: NewVibrateController(e); break;
      case VISpellEvent::ShakeCamera: NewShakeCamera(e); break;
      default: break;
    }
    // Advances even if the event could not be started, so a missing sprite or definition skips
    // that event and does not stall the list.
    ++nextEvent;
  }

  bool started = list == nullptr || nextEvent >= list->count;
  if (started && activeEvents.IsEmpty() && inactiveEvents.IsEmpty() && waitEvent == nullptr &&
      lightningEvent == nullptr)
    return 0;
  return 1;
}

int VISpellEventDriver::ParticleCount() const {
  int sum = 0;
  for (VILNode *n = activeEvents.First(); n != nullptr; n = n->Next())
    sum += static_cast<VISpellActiveEvent *>(n)->ParticleCount();
  for (VILNode *n = inactiveEvents.First(); n != nullptr; n = n->Next())
    sum += static_cast<VISpellActiveEvent *>(n)->ParticleCount();
  if (projectileEvent != nullptr) sum += projectileEvent->ParticleCount();
  return sum;
}

namespace {

// The first record of that kind and id wins. Deactivated records are not in the list searched, so
// an emitter's id can be used again once it has been destroyed.
VISpellActiveEvent *findActive(const VILList &events, uint32_t kind, int id) {
  for (VILNode *n = events.First(); n != nullptr; n = n->Next()) {
    auto *e = static_cast<VISpellActiveEvent *>(n);
    if (e->event->kind == kind && e->event->param1 == id) return e;
  }
  return nullptr;
}

}  // namespace

VISpellActiveEvent *VISpellEventDriver::FindCreateEmitter(int id) const {
  return findActive(activeEvents, VISpellEvent::CreateEmitter, id);
}

VISpellActiveEvent *VISpellEventDriver::FindCreateSound(int id) const {
  return findActive(activeEvents, VISpellEvent::CreateSound, id);
}

VISpellActiveEvent *VISpellEventDriver::FindCreateSprite(int id) const {
  return findActive(activeEvents, VISpellEvent::CreateSprite, id);
}

VISpellActiveEvent *VISpellEventDriver::FindSetEmitterMotif(int id, unsigned int motif) const {
  for (VILNode *n = activeEvents.First(); n != nullptr; n = n->Next()) {
    auto *e = static_cast<VISpellActiveEvent *>(n);
    // The blender can be null when its allocation failed, and its motif null when the link found
    // none; neither record counts as a match.
    if (e->event->kind == VISpellEvent::SetEmitterMotif && e->event->param1 == id && e->motifBlender != nullptr &&
        e->motifBlender->Motif() != nullptr && e->motifBlender->Motif()->NameHash() == motif)
      return e;
  }
  return nullptr;
}

int VISpellEventDriver::GetNodeTransform(int a, int node, VIMatrix44 &matrix) {
  VISprite *s = spriteOf(*scene, a);
  // On -1 the matrix is left untouched. For a sprite that is not a character the node is ignored
  // and the actor's own transform is given.
  if (s == nullptr) return -1;
  if (s->type == VISpriteCharacter)
    static_cast<VICSprite *>(s)->CalcSlotWorldTransform(node, a, *scene, matrix);
  else
    scene->GetActorTransform(a, matrix);
  return 0;
}

// The target bit wins when both bits are set; with neither, the anchor is the actor this driver
// runs on.
int VISpellEventDriver::anchorActor(uint32_t word) const {
  if (word & kVISpellAnchorTarget) return owner->target;
  if (word & kVISpellAnchorCaster) return owner->caster;
  return actor;
}

bool VISpellEventDriver::anchorMatrix(uint32_t word, VIMatrix44 &m) {
  int a = anchorActor(word);
  VISprite *s = spriteOf(*scene, a);
  if (s == nullptr) return false;
  // The low part of the word names a slot of a character, except for the one value that asks for
  // the actor's own transform. False means no sprite was found and m was not written.
  uint32_t node = word & kVISpellAnchorNodeMask;
  if (s->type == VISpriteCharacter && node != kVISpellAnchorOwnTransform)
    static_cast<VICSprite *>(s)->CalcSlotWorldTransform(static_cast<int>(node), a, *scene, m);
  else
    scene->GetActorTransform(a, m);
  return true;
}

// --- waits and actions ---

void VISpellEventDriver::NewWait(VISpellEvent *e) {
  // If the allocation fails waitEvent stays null and the list runs on without the wait.
  waitEvent = new (std::nothrow) VISpellActiveEvent(scene, e, now());
}

bool VISpellEventDriver::ProcessWaitEvent() {
  const VISpellEvent &e = *waitEvent->event;
  int32_t elapsed = since(now(), waitEvent->startTime);
  bool ended = false;
  switch (e.param1) {
    case 0: {
      VICSprite *c = characterOf(*scene, actor);
      // Without a character, or with no action set by this driver, there is nothing to wait for
      // and the wait ends at its first test.
      ended = c == nullptr || action == -1 || c->IsActionComplete(action);
      break;
    }
    case 1:
      // The limit itself still waits: with param2 at 500, an elapsed 500 goes on and 501 ends it.
      ended = elapsed > e.param2;
      break;
    case 2:
      // Counted from the owner's trigger time and not from the start of this wait, so a wait
      // reached after the impact ends at its first test.
      ended = since(now(), owner->triggerTime) > owner->impactTime;
      break;
    case 3: {
      VICSprite *c = characterOf(*scene, actor);
      if (c == nullptr) {
        ended = true;
      } else {
        // A trigger number outside 0 to 3 counts as a missing trigger.
        int k = e.param2;
        bool tripped = k >= 0 && k < 4 && triggers[k] != -1 && c->HasTripped(triggers[k]) == 1;
        // param3 is the time limit, so a trigger that is missing or does not trip cannot hold the
        // list for good.
        ended = tripped || elapsed > e.param3;
      }
      break;
    }
    case 4:
      ended = since(now(), owner->triggerTime) > owner->endTime;
      break;
    default:
      break;  // the playback's cap ends it
  }
  if (ended) {
    delete waitEvent;
    waitEvent = nullptr;
  }
  return !ended;
}

void VISpellEventDriver::clearAction() {
  action = -1;
  for (int32_t &t : triggers) t = -1;
}

void VISpellEventDriver::refreshTriggers() {
  // The order fixes the numbering that a wait of kind 3 uses: its param2 of 0 stands for the first
  // name, 3 for the fourth.
  static const unsigned int names[4] = {VIHashResourceID("Spell FX 1"), VIHashResourceID("Spell FX 2"),
                                        VIHashResourceID("Spell FX 3"), VIHashResourceID("Spell FX 4")};
  for (int32_t &t : triggers) t = -1;
  VICSprite *c = characterOf(*scene, actor);
  if (c == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    int index = -1;
    if (c->FindTrigger(static_cast<int>(names[i]), index) == 1) triggers[i] = index;
  }
  // Reset so that a trip from before this action is not taken for a new one by a later wait.
  for (int32_t t : triggers)
    if (t != -1) c->ResetTrigger(t);
}

void VISpellEventDriver::NewSetAction(VISpellEvent *e) {
  if (spriteOf(*scene, actor) == nullptr) return;
  VICSprite *c = characterOf(*scene, actor);
  if (c == nullptr) {
    // An actor with a sprite that is no character forgets its action, so a following wait for the
    // action ends at once. An actor without a sprite returned above with its state unchanged.
    clearAction();
    return;
  }
  action = c->SetAction(e->param1, *scene);
  refreshTriggers();
}

VISpellEventDriver *VISpellEventDriver::startTargetList(uint32_t flags, int i, bool *made) {
  *made = false;
  VISpellEffect *effect = owner->effect;
  // Index 0 is the main target, ruled by bit 0 of the flags; index i from 1 up is secondary target
  // i - 1, ruled by bit 1. With flags 2, index 0 starts nothing and index 3 starts the list on
  // secondaryTargets[2]. made reports that a start was asked for, even when the returned driver is
  // null.
  if (i == 0) {
    if (!(flags & 1)) return nullptr;
    *made = true;
    return owner->AddSpellEventDriver(&effect->targetEvents, owner->target);
  }
  if (!(flags & 2)) return nullptr;
  *made = true;
  return owner->AddSpellEventDriver(&effect->secondaryEvents, owner->secondaryTargets[i - 1]);
}

void VISpellEventDriver::NewPlayTargetInstant(VISpellEvent *e) {
  bool made;
  // The bound is inclusive because index 0 is the main target: two secondary targets give 0, 1 and
  // 2.
  for (int i = 0; i <= owner->secondaryCount; ++i) startTargetList(static_cast<uint32_t>(e->param1), i, &made);
}

// --- attacks, vibration and shakes ---

void VISpellEventDriver::NewPlayAttack(VISpellEvent *e) {
  if (spriteOf(*scene, actor) == nullptr) return;
  VICSprite *c = characterOf(*scene, actor);
  if (c == nullptr) {
    clearAction();
    return;
  }
  // A number outside 0 to 3 leaves the action as it was, but the weapon trail and the triggers
  // below are still set.
  switch (e->param1) {
    case 0: action = c->SetAttackAction(0, *scene); break;
    case 1: action = c->SetAttackAction(1, *scene); break;
    case 2: action = c->SetAttackAltAction(0, *scene); break;
    case 3: action = c->SetAttackAltAction(1, *scene); break;
    default: break;
  }
  VIColor32F colour(e->value1, e->value2, e->value3, 1.0f);
  c->SetWeaponTrail(e->param2, colour);
  refreshTriggers();
}

void VISpellEventDriver::NewVibrateController(VISpellEvent *e) {
  // A list may run on several actors; the controller answers just to the one on the player's
  // actor.
  if (actor != owner->playerActor || owner->vibrateCallback == nullptr) return;
  unsigned char first = 1, second = 100;
  int third = 0;
  switch (e->param1) {
    case 0:
      // Cut to a byte, so 300 arrives as 44. The two presets below keep first at 1, and an unknown
      // kind sends 1, 100 and 0.
      first = static_cast<unsigned char>(e->param2 & 0xFF);
      second = static_cast<unsigned char>(e->param3 & 0xFF);
      third = e->param4;
      break;
    case 1:
      second = 80;
      third = 200;
      break;
    case 2:
      second = 220;
      third = 140;
      break;
    default:
      break;
  }
  owner->vibrateCallback(first, second, third, owner->vibrateUserData);
}

void VISpellEventDriver::NewShakeCamera(VISpellEvent *e) {
  if (actor != owner->playerActor || owner->cameraEffect == nullptr) return;
  owner->cameraShaken = 1;
  // The two flag bits are independent, so one event can start a shake and set its interpolation as
  // well.
  if (e->param1 & 0x10000) {
    // Speed 0 shakes with no strength, 1 to 3 use value1, and a low byte of 4 or more starts no
    // shake.
    int speed = e->param2 & 0xFF;
    if (speed == 0)
      owner->cameraEffect->Shake(VICameraEffect::SPEED_NONE, 0.0f);
    else if (speed <= 3)
      owner->cameraEffect->Shake(static_cast<VICameraEffect::SPEED>(speed), e->value1);
  }
  if (e->param1 & 0x20000) owner->cameraEffect->ShakeTerp(e->value2, e->value3);
}
