// Spell events that place things on the actors: particle emitters with
// their orbits, attractors and motif blends; sprites, their fades, and
// sounds.
#include <cmath>
#include <new>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/fx/vispellfxbits.h"

using vispellfx::since;
using vispellfx::spriteOf;
using vispellfx::translation;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Takes off one turn at most, which is enough for an angle that grows by less than a turn per
// pass: 6.5 becomes about 0.217. Keeping the angle small preserves the precision of its float.
float wrapAngle(float a) {
  if (a > kTwoPi) return static_cast<float>(a - kTwoPi);
  if (a < -kTwoPi) return static_cast<float>(a + kTwoPi);
  return a;
}

// A ramp from `from` to `to` over `duration` ms, clamped to 0 to 1; a ramp
// that has passed, or one of no length, is at its target.
float ramp(float from, float to, int64_t elapsed, int32_t duration) {
  // From 1 to 0.2 over 400 ms, an elapsed 100 gives 1 - 0.8 x 100 / 400 = 0.8. The clamp covers
  // the values on the way; the target is returned as given.
  if (duration <= 0 || elapsed > duration) return to;
  float f = from + (to - from) * static_cast<float>(elapsed) / static_cast<float>(duration);
  if (f < 0.0f) return 0.0f;
  if (f > 1.0f) return 1.0f;
  return f;
}

// A fade's byte: never from inf or NaN.
uint8_t alphaByte(float a) {
  // Written as a negated test so that NaN gives 0 as well. An infinite alpha gives 255, and 0.5
  // gives 127.
  if (!(a > 0.0f)) return 0;
  if (a >= 1.0f) return 255;
  return static_cast<uint8_t>(a * 255.0f);
}

}  // namespace

// --- emitters ---

void VISpellEventDriver::NewCreateEmitter(VISpellEvent *e) {
  VIParticleSystem &ps = scene->GetParticleSystem();
  // The handle comes from the event's data, so it is checked before the definition is looked up; a
  // bad one creates no record.
  if (e->param2 < 0 || !ps.IsParticleDefinition(e->param2)) return;
  auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
  if (ev == nullptr) return;
  // The record owns the emitter from here on, so deleting the record is enough to clean up.
  ev->emitters[0] = new (std::nothrow) VIParticleEmitter;
  if (ev->emitters[0] == nullptr) {
    delete ev;
    return;
  }
  ev->emitters[0]->Create(&ps, ps.ParticleDefinition(e->param2));
  activeEvents.AddTail(ev);
}

// Runs once per pass for an active record, which places the emitter and makes its births, and for
// an inactive one with living particles, where just the attractor is kept up to date.
void VISpellEventDriver::ProcessCreateEmitter(VISpellActiveEvent *ev, bool active) {
  const VISpellEvent &e = *ev->event;
  VIParticleEmitter *emitter = ev->emitters[0];
  if (actor != -1 && emitter != nullptr) {
    bool attract = true;
    if (active) {
      uint32_t word = static_cast<uint32_t>(e.param3);
      int anchor = anchorActor(word);
      VIMatrix44 m;
      if (anchor == -1) {
        // With no anchor actor there are no births and the attractor stays as it was. An anchor
        // whose sprite is missing also gives no births, but the attractor is still updated.
        attract = false;
      } else if (anchorMatrix(word, m)) {
        VIVect3 location = translation(m);
        // Bits 20 and 21 of the anchor word choose the orbit: 0 sits on the anchor, 1 to 3 pick x,
        // y or z.
        int axis = static_cast<int>((word >> 20) & 3);
        if (axis != 0) {
          // Despite its name, radius is an angle: its sine swings the offset between value1 and
          // value2. With 2 and 6, an angle of 0 gives 4 and a quarter turn gives 6.
          float pulse = static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(ev->radius)));
          float o = e.value1 + (e.value2 - e.value1) * pulse;
          VIMatrix44 r;
          VIVect3 v;
          // The three cases are one pattern turned round: the swinging offset sits on the
          // component of the chosen axis, value5 on the next one, and a single angle carries the
          // phase.
          if (axis == 1) {
            r.RotateHPR(VIVect3(0.0f, ev->phase, 0.0f));
            v = VIVect3(o, e.value5, 0.0f);
          } else if (axis == 2) {
            r.RotateHPR(VIVect3(ev->phase, 0.0f, 0.0f));
            v = VIVect3(0.0f, o, e.value5);
          } else {
            r.RotateHPR(VIVect3(0.0f, 0.0f, ev->phase));
            v = VIVect3(e.value5, 0.0f, o);
          }
          VIVect3 local;
          r.Mul(v, local);
          // The orbit point is worked out in the anchor's space, so it moves and turns with the
          // actor.
          m.Mul(local, location);
          // The particle system's smoothed step keeps the orbit in time with the particles. With
          // value4 at 1.5, a step of 0.04 s turns the phase by 2 x 1.5 x 0.04 = 0.12 radians.
          float dt = scene->GetParticleSystem().DeltaTime();
          ev->phase = wrapAngle(ev->phase + 2.0f * e.value4 * dt);
          ev->radius = wrapAngle(ev->radius + e.value3 * dt);
        }
        VIMatrix33 direction;
        for (int i = 0; i < 3; ++i) direction[i] = VIVect3(m[i].x, m[i].y, m[i].z);
        // Location and direction must be set before Update, which makes this frame's births from
        // them.
        emitter->SetLocation(location);
        emitter->SetDirection(direction);
        emitter->Update();
      }
    }
    if (attract) {
      // The anchor word is resolved again in each pass, so the pull follows a moving actor. If
      // that actor's sprite is missing, the last point set stays in force.
      if (ev->attractor == -1) {
        emitter->ClearAttractor();
      } else {
        VIMatrix44 m;
        if (anchorMatrix(static_cast<uint32_t>(ev->attractor), m))
          emitter->SetAttractor(translation(m), ev->attractorStrength);
      }
    }
  }
  // A param4 of 0 sets no limit. The record is deactivated and not deleted, so the particles
  // already born live out their time.
  if (active && e.param4 != 0 && since(now(), ev->startTime) > e.param4) deactivate(ev);
}

void VISpellEventDriver::NewDestroyEmitter(VISpellEvent *e) {
  if (VISpellActiveEvent *ev = FindCreateEmitter(e->param1)) deactivate(ev);
}

void VISpellEventDriver::NewSetEmitterAttractor(VISpellEvent *e) {
  if (VISpellActiveEvent *ev = FindCreateEmitter(e->param1)) {
    // Stored on the emitter's record and applied when ProcessCreateEmitter next runs; a param2 of
    // -1 turns the pull off.
    ev->attractor = e->param2;
    ev->attractorStrength = e->value1;
  }
}

void VISpellEventDriver::NewSetEmitterMotif(VISpellEvent *e) {
  VISpellActiveEvent *emitterEvent = FindCreateEmitter(e->param1);
  if (emitterEvent == nullptr) return;
  auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
  if (ev == nullptr) return;
  unsigned int motif = static_cast<unsigned int>(e->param2);
  // A blend already running on this motif hands over its blender, and the new ramp starts from the
  // factor it has reached, so the look does not jump. The old slot is cleared because its record
  // would otherwise delete the blender.
  if (VISpellActiveEvent *old = FindSetEmitterMotif(e->param1, motif)) {
    ev->motifBlender = old->motifBlender;
    ev->phase = ev->motifBlender->Factor();
    old->motifBlender = nullptr;
    deactivate(old);
  } else {
    // If the emitter has no such motif the blender stays unlinked, and ProcessSetEmitterMotif
    // drops the record at its first run.
    ev->motifBlender = new (std::nothrow) VIMotifBlender;
    if (ev->motifBlender != nullptr && emitterEvent->emitters[0] != nullptr)
      emitterEvent->emitters[0]->LinkMotifBlender(motif, *ev->motifBlender);
    ev->phase = 0.0f;
  }
  activeEvents.AddTail(ev);
}

bool VISpellEventDriver::ProcessSetEmitterMotif(VISpellActiveEvent *ev) {
  const VISpellEvent &e = *ev->event;
  VIMotifBlender *b = ev->motifBlender;
  if (b == nullptr || b->Motif() == nullptr) {
    deleteEvent(ev);
    return false;
  }
  float f = ramp(ev->phase, e.value1, now() - ev->startTime, e.param3);
  // Set just on a change, so a finished ramp does not make the emitter blend its motifs again. The
  // record stays after the target is reached, so a later event can take over from its factor.
  if (f != b->Factor()) b->SetFactor(f);
  return true;
}

// --- sounds ---

void VISpellEventDriver::NewCreateSound(VISpellEvent *e) {
  if (actor == -1) return;
  // The handle must name a sound sprite; with another kind no actor is made.
  if (!scene->IsSprite(e->param2) || scene->GetSpriteType(e->param2) != VISpriteSound) return;
  auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
  if (ev == nullptr) return;
  int a = scene->CreateActor(VIVect3(), VIVect3(), e->value1, e->param2);
  if (a < 0) {
    delete ev;
    return;
  }
  // From here the record's destructor releases the actor, so each later way of ending the sound is
  // a plain delete.
  ev->actors[0] = a;
  VISprite *s = spriteOf(*scene, a);
  if (s != nullptr && s->type == VISpriteSound) {
    auto *sound = static_cast<VISoundSprite *>(s);
    uint32_t word = static_cast<uint32_t>(e->param3);
    sound->EnablePan((word & (1u << 18)) != 0);
    // Bit 19 wins over bit 20; with neither the attenuation is linear.
    if (word & (1u << 19))
      sound->SetAttenuationMode(VISoundSprite::ATTENUATION_QUARTIC);
    else if (word & (1u << 20))
      sound->SetAttenuationMode(VISoundSprite::ATTENUATION_FALLOFF);
    else
      sound->SetAttenuationMode(VISoundSprite::ATTENUATION_LINEAR);
  }
  activeEvents.AddTail(ev);
  // Places the sound in the pass that creates it, so it does not wait at the origin. This call may
  // delete ev through endOfLife, so nothing may use ev after it.
  ProcessCreateSound(ev, true);
}

bool VISpellEventDriver::ProcessCreateSound(VISpellActiveEvent *ev, bool active) {
  if (!active) return true;
  const VISpellEvent &e = *ev->event;
  VIMatrix44 m;
  if (actor != -1 && anchorMatrix(static_cast<uint32_t>(e.param3), m)) scene->SetActorLocation(ev->actors[0], translation(m));
  return !endOfLife(ev);
}

// On true the record is already deleted and the caller must not touch it. A param4 of 2000 lasts
// through 2000 and ends at 2001; 0 means no limit.
bool VISpellEventDriver::endOfLife(VISpellActiveEvent *ev) {
  if (ev->event->param4 == 0 || since(now(), ev->startTime) <= ev->event->param4) return false;
  deleteEvent(ev);
  return true;
}

void VISpellEventDriver::NewDestroySound(VISpellEvent *e) {
  if (VISpellActiveEvent *ev = FindCreateSound(e->param1)) deleteEvent(ev);
}

// --- sprites ---

void VISpellEventDriver::NewCreateSprite(VISpellEvent *e) {
  if (actor == -1) return;
  if (!scene->IsSprite(e->param2)) return;
  int h = e->param2;
  bool copied = false;
  if (scene->GetSpriteType(h) == VISpriteHier) {
    // A private copy, so that its animation runs on its own.
    h = scene->CopySprite(e->param2, 0);
    if (h < 0) return;
    copied = true;
    auto *hs = static_cast<VIHSprite *>(scene->Sprite(h));
    // The copy's playbacks are cleared before its animation is started afresh: bit 18 plays it
    // once, bit 19 loops it, and neither leaves the mode to the sprite.
    hs->EraseAllPlay(*scene);
    int anim = hs->GetSpriteAnimation();
    if (anim != -1) {
      uint32_t word = static_cast<uint32_t>(e->param3);
      if (word & (1u << 18))
        hs->AddPlay(anim, VIPlaybackOnce, *scene);
      else if (word & (1u << 19))
        hs->AddPlay(anim, VIPlaybackLoop, *scene);
      else
        hs->AddPlay(anim, *scene);
    }
  }
  auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
  // A failed allocation and a failed actor both end as -1, so one branch cleans up after either.
  int a = ev != nullptr ? scene->CreateActor(VIVect3(), VIVect3(), 1.0f, h) : -1;
  if (a < 0) {
    delete ev;
    // Just the private copy is released; the handle from the event belongs to others.
    if (copied) scene->ReleaseSprite(h);
    return;
  }
  scene->SetActorCollideable(a, 0);
  ev->actors[0] = a;
  activeEvents.AddTail(ev);
  ProcessCreateSprite(ev, true);
}

bool VISpellEventDriver::ProcessCreateSprite(VISpellActiveEvent *ev, bool active) {
  if (!active) return true;
  const VISpellEvent &e = *ev->event;
  VIMatrix44 m;
  if (actor != -1 && anchorMatrix(static_cast<uint32_t>(e.param3), m)) {
    // Place and angles follow the anchor in each pass, while the anchor's scale is not passed on.
    VIVect3 hpr;
    m.ConvertToEulerZXY(hpr);
    scene->SetActorLocation(ev->actors[0], translation(m));
    scene->SetActorHPR(ev->actors[0], hpr);
  }
  return !endOfLife(ev);
}

void VISpellEventDriver::NewDestroySprite(VISpellEvent *e) {
  if (VISpellActiveEvent *ev = FindCreateSprite(e->param1)) deleteEvent(ev);
}

namespace {

// The mesh sprite a fade works on: the actor's own simple sprite, or the
// simple sprite of its first attachment.
VIMeshSprite *fadedSprite(VIScene &scene, int actor) {
  // Looked up again in each pass of the fade, since the actor or its attachment may have changed;
  // null skips the drawing change for that pass.
  VISprite *s = spriteOf(scene, actor);
  if (s == nullptr) return nullptr;
  if (s->type == VISpriteSimple) return static_cast<VIMeshSprite *>(s);
  if (s->type != VISpriteHier && s->type != VISpriteCharacter) return nullptr;
  auto *hs = static_cast<VIHSprite *>(s);
  int sprite = hs->GetAttachSprite(hs->GetFirstAttach());
  if (sprite < 0 || !scene.IsSprite(sprite) || scene.GetSpriteType(sprite) != VISpriteSimple) return nullptr;
  return static_cast<VIMeshSprite *>(scene.Sprite(sprite));
}

VIMaterial *firstMaterial(VIRaster &raster, int palette) {
  // An empty palette or a negative entry gives null. The fade works on entry 0 alone.
  if (palette < 0 || raster.GetMaterialPalSize(palette) < 1) return nullptr;
  int m = raster.GetMaterialPalEntry(palette, 0);
  return m >= 0 ? raster.Material(m) : nullptr;
}

}  // namespace

void VISpellEventDriver::NewFadeSprite(VISpellEvent *e) {
  // The sprite must come from an active event of this same driver, found by its id.
  VISpellActiveEvent *spriteEvent = FindCreateSprite(e->param1);
  VIRaster *raster = scene->GetRaster();
  if (spriteEvent == nullptr || raster == nullptr || scene->GetDictionary() == nullptr) return;
  int a = spriteEvent->actors[0];
  VISprite *s = spriteOf(*scene, a);
  if (s == nullptr) return;
  int h = scene->GetActorSprite(a);
  // A private look, so that the fade leaves other users of the sprite alone.
  VIMeshSprite *faded = nullptr;
  if (s->type == VISpriteSimple) {
    if (static_cast<VIMeshSprite *>(s)->GetMaterialPal() < 0) return;
    int copy = scene->CopySprite(h, 0);
    if (copy < 0) return;
    if (scene->SetActorSprite(a, copy) < 0) return;
    faded = static_cast<VIMeshSprite *>(scene->Sprite(copy));
  } else if (s->type == VISpriteHier || s->type == VISpriteCharacter) {
    auto *hs = static_cast<VIHSprite *>(s);
    int attachment = hs->GetFirstAttach();
    if (attachment < 0) return;
    // Sprite and node are read before the detach below, because the copy has to go back on the
    // same node.
    int sprite = hs->GetAttachSprite(attachment), node = hs->GetAttachNode(attachment);
    if (sprite < 0 || node < 0 || scene->GetSpriteType(sprite) != VISpriteSimple) return;
    if (static_cast<VIMeshSprite *>(scene->Sprite(sprite))->GetMaterialPal() < 0) return;
    int copy = scene->CopySprite(sprite, 0);
    if (copy < 0) return;
    hs->Detach(attachment, *scene);
    if (hs->Attach(copy, node, *scene) < 0) return;
    faded = static_cast<VIMeshSprite *>(scene->Sprite(copy));
  } else {
    return;
  }
  // The fade writes into a material of the palette, so the copied sprite needs a palette of its
  // own as well.
  int palette = raster->CopyMaterialPal(faded->GetMaterialPal(), 0);
  if (palette < 0) return;
  faded->SetMaterialPal(palette, *scene->GetDictionary(), *raster);
  VIMaterial *material = firstMaterial(*raster, palette);
  if (material == nullptr) return;
  auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
  if (ev == nullptr) return;
  // The fade starts from the alpha now shown: a byte of 128 starts it at about 0.5, so a second
  // fade carries on where the first one left off.
  ev->phase = static_cast<float>(material->GetLayerColor(0).a) / 255.0f;
  activeEvents.AddTail(ev);
}

bool VISpellEventDriver::ProcessFadeSprite(VISpellActiveEvent *ev) {
  const VISpellEvent &e = *ev->event;
  int64_t elapsed = now() - ev->startTime;
  // From 1 to 0 over 1000 ms, an elapsed 250 gives 0.75, written as byte 191.
  float alpha = ramp(ev->phase, e.value1, elapsed, e.param2);
  VISpellActiveEvent *spriteEvent = FindCreateSprite(e.param1);
  VIRaster *raster = scene->GetRaster();
  if (spriteEvent != nullptr && raster != nullptr) {
    if (VIMeshSprite *s = fadedSprite(*scene, spriteEvent->actors[0])) {
      if (VIMaterial *material = firstMaterial(*raster, s->GetMaterialPal())) {
        // The colour is read back first so that the fade changes its alpha and keeps the rest.
        VIColor32 c = material->GetLayerColor(0);
        c.a = alphaByte(alpha);
        material->SetLayerColor(0, c);
      }
    }
  }
  // The same test by which ramp returns its target, so the last pass has written the final alpha
  // before the record goes. A fade of no length is done in its first pass, and one whose sprite
  // has gone still runs out its time.
  if (e.param2 <= 0 || elapsed > e.param2) {
    deleteEvent(ev);
    return false;
  }
  return true;
}
