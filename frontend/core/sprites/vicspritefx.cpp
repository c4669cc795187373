// What a character does beside moving: the sounds and particle bursts its
// animations trigger, its continuous sound, the particle emitters on its
// nodes and the ribbon its weapon leaves during an attack.
#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/crand.h"

namespace {

// Sounds fade out linearly over this many units from the eye.
constexpr float kVolumePerUnit = 0.02f;
// Emitters farther than 100 units from the eye are purged, not simulated.
constexpr float kEmitterRangeSquared = 10000.0f;
// The ribbon a swing starts: its segments and its fade time in seconds.
constexpr int kTrailSegments = 25;
constexpr float kTrailFade = 0.4f;
constexpr long kTrailHoldBack = 50;
// The marker points of a weapon's group: where its edge starts and ends.
constexpr int kBasePoint = 0;
constexpr int kTipPoint = 1;

VIVect3 translationOf(const VIMatrix44 &m) { return VIVect3(m[3].x, m[3].y, m[3].z); }

// Which sound a trigger id asks for: kind 0 primary, 1 secondary, -1 none;
// the body part whose trigger it is.
int soundKindOf(int id, int &part) {
  const int *const ids[2][3] = {
      {&VICSprite::PrimSoundRefID, &VICSprite::PrimSoundBPURefID, &VICSprite::PrimSoundBPLRefID},
      {&VICSprite::SecSoundRefID, &VICSprite::SecSoundBPURefID, &VICSprite::SecSoundBPLRefID}};
  for (int kind = 0; kind < 2; ++kind)
    for (int k = 0; k < 3; ++k)
      if (id == *ids[kind][k]) {
        part = k == 2 ? 1 : 0;
        return kind;
      }
  return -1;
}

// 1 when the id is a particle trigger, with the body part whose trigger it is.
int isParticleTrigger(int id, int &part) {
  const int *const ids[2][3] = {
      {&VICSprite::Particle1RefID, &VICSprite::Particle1BPURefID, &VICSprite::Particle1BPLRefID},
      {&VICSprite::Particle2RefID, &VICSprite::Particle2BPURefID, &VICSprite::Particle2BPLRefID}};
  for (const auto &set : ids)
    for (int k = 0; k < 3; ++k)
      if (id == *set[k]) {
        part = k == 2 ? 1 : 0;
        return 1;
      }
  return 0;
}

// The attach slot whose item trails during part 0's animation, or -1: the
// attacks of the right hand, of the left hand and the chest's.
int trailSlotOf(int animation) {
  switch (animation) {
    case 23: case 25: case 26: case 28: case 29: case 41: case 42: case 44:
      return 0;
    case 22: case 24: case 27: case 40:
      return 1;
    case 30:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

int VICSprite::CalcVolumeAndPan(VICamera &camera, const VIVect3 &position, float &volume, float &pan) {
  volume = 1.0f - kVolumePerUnit * camera.eye.Distance(position);
  if (volume < 0.0f) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  pan = 0.0f;
  if (volume > 0.0f) {
    // A zero vector stays zero when normalised: straight below the eye, or
    // looking straight down, the sound is centred.
    VIVect3 toEye(camera.eye.x - position.x, 0.0f, camera.eye.z - position.z);
    VIVect3 side(camera.forward.z, 0.0f, -camera.forward.x);
    toEye.Normalize();
    side.Normalize();
    pan = toEye.x * side.x + toEye.z * side.z;
  }
  return 0;
}

int VICSprite::SetWeaponTrail(int enabled, VIColor32F &colour) {
  trailEnabled = enabled;
  trailColour = colour;
  return 0;
}

int VICSprite::playTriggerSound(int kind, int part, VICamera &camera, const VIVect3 &position,
                                VISoundDevice &sound) {
  VICSpritePartState &state = current[part];
  if (state.animation < 0 || state.animation >= kAnimCount) return 0;
  const VICSpriteAnimEntry &e = entries[state.animation];
  if (e.soundChannel != part || e.sound[kind] == -1) return 0;
  if (state.voice != -1) sound.Stop(state.voice);
  state.voice = -1;
  float volume, pan;
  CalcVolumeAndPan(camera, position, volume, pan);
  volume *= e.volume[kind];
  if (volume <= 0.0f) return 0;
  const int r = hostRand() & 8191;
  int pitch = static_cast<int>(4096.0f + static_cast<float>(r - 4096) * e.pitchVariation[kind]);
  // A variation above 1 from a file would reach below zero, which the sound
  // processor would take as an enormous rate.
  if (pitch < 0) pitch = 0;
  const int voice = sound.Play(e.sound[kind], 0, VISOUNDCLASS_EFFECT);
  if (voice < 0) return 0;
  state.voice = voice;
  sound.SetVolume(voice, volume);
  sound.SetPan(voice, pan);
  sound.SetPitch(voice, pitch);
  return 0;
}

int VICSprite::Process(VICamera &camera, const VIVect3 &position, VIScene &scene) {
  VISoundDevice *sound = scene.GetSoundDevice();
  const int64_t now = scene.GetTime();
  for (int i = 0; i < triggers.Size(); ++i) {
    if (HasTripped(i) != 1) continue;
    const int id = triggers[i].id;
    int part = 0;
    const int kind = soundKindOf(id, part);
    if (kind >= 0) {
      // Without a sound device the trigger waits, as if nobody had looked.
      if (!sound) continue;
      playTriggerSound(kind, part, camera, position, *sound);
      ResetTrigger(i);
    } else if (isParticleTrigger(id, part)) {
      for (int k = 0; k < emitters.Size(); ++k) {
        VICSpritePartEmitter &e = emitters[k];
        if (e.mode != 1 || e.animation != current[part].animation || e.trigger != id) continue;
        e.startTime = now;
        e.fired = 1;
      }
      ResetTrigger(i);
    }
    // Any other trigger stays tripped for whoever waits on it.
  }

  if (!sound || continuousSound == -1) return 0;
  float volume, pan;
  CalcVolumeAndPan(camera, position, volume, pan);
  volume *= continuousVolume;
  if (volume > 0.0f && !dead) {
    // The sound loops by being started again whenever it has ended.
    if (continuousVoice == -1 || !sound->IsPlaying(continuousVoice)) {
      continuousVoice = sound->Play(continuousSound, 0, VISOUNDCLASS_EFFECT);
      if (continuousVoice < 0) continuousVoice = -1;
    }
    if (continuousVoice != -1) {
      sound->SetVolume(continuousVoice, volume);
      sound->SetPan(continuousVoice, pan);
    }
  } else if (continuousVoice != -1) {
    sound->Stop(continuousVoice);
    continuousVoice = -1;
  }
  return 0;
}

int VICSprite::CreateParticleEmitters(VIScene &scene) {
  VIParticleSystem &system = scene.GetParticleSystem();
  for (int i = 0; i < emitters.Size(); ++i) {
    VICSpritePartEmitter &e = emitters[i];
    if (e.definition == -1) continue;
    if (!system.IsParticleDefinition(e.definition) ||
        e.emitter.Create(&system, system.ParticleDefinition(e.definition)) < 0)
      return -1;
  }
  return 0;
}

int VICSprite::UpdateParticleEmitters(VICamera &camera, VIScene &scene, VIRaster &, VIMatrix44 &modelView) {
  const int64_t now = scene.GetTime();
  // However many views draw the character, its emitters move on once per
  // scene time.
  if (now == emitterUpdateTime) return 0;
  emitterUpdateTime = now;
  VIMatrix44 world, centred;
  world.Mul(modelView, camera.cameraToWorld);
  CalcTransAboutCenter(world, scene, centred);
  for (int i = 0; i < emitters.Size(); ++i) {
    VICSpritePartEmitter &e = emitters[i];
    // An emitter without a definition was never made; one whose node is not
    // on the skeleton has nowhere to be.
    if (e.definition == -1 || !isNode(e.node)) continue;
    if ((e.flags & 1) && !(flags & 4)) continue;
    VIMatrix44 m;
    m.Mul(nodes[e.node].nodeMatrix, centred);
    const VIVect3 p = translationOf(m);
    const VIVect3 d(p.x - camera.eye.x, p.y - camera.eye.y, p.z - camera.eye.z);
    if (d.x * d.x + d.y * d.y + d.z * d.z > kEmitterRangeSquared) {
      e.emitter.Purge();
      continue;
    }
    if (e.followNode) {
      e.emitter.SetLocation(p);
      VIMatrix33 axes;
      for (int r = 0; r < 3; ++r) axes[r] = VIVect3(m[r].x, m[r].y, m[r].z);
      e.emitter.SetDirection(axes);
    } else {
      e.emitter.SetLocation(VIVect3(0.0f, 0.0f, 0.0f));
      e.emitter.SetDirection(VIVect3(0.0f, 0.0f, 1.0f));
      e.emitter.SetSpace(m);
    }
    // A triggered emitter runs from its trigger for its duration, and not at
    // all before its trigger has ever fired.
    if (e.mode == 1 && (!e.fired || e.startTime + e.duration < now)) continue;
    e.emitter.Update();
  }
  return 0;
}

int VICSprite::ProcessWeaponTrails(VICamera &camera, VIScene &scene, VIMatrix44 &modelView) {
  const int64_t now = scene.GetTime();
  if (!trailEnabled || now - trailTimeStamp < kTrailHoldBack) return 0;
  if (trail && trailAction != -1 && trailAction != currentAction) {
    VITrailFxEnd(trail);
    trail = nullptr;
  }
  const int slot = trailSlotOf(current[0].animation);
  if (slot < 0) return 0;
  // Each new action swings a ribbon of its own.
  if (currentAction != trailAction || currentAction == -1) {
    if (trail) VITrailFxEnd(trail);
    trail = VITrailFxBegin(static_cast<long>(now), kTrailSegments, kTrailFade);
    if (!trail) return -1;
    trailAction = currentAction;
  }
  const int item = GetAttachSprite(itemAttachments[slot]);
  const int node = GetAttachNode(itemAttachments[slot]);
  if (item < 0 || !isNode(node) || scene.GetSpriteType(item) != VISpriteGroup) return 0;
  VIMatrix44 world, centred, onNode;
  world.Mul(modelView, camera.cameraToWorld);
  CalcTransAboutCenter(world, scene, centred);
  onNode.Mul(nodes[node].nodeMatrix, centred);
  const auto &group = *static_cast<VIGroupSprite *>(scene.Sprite(item));
  VIVect3 base, tip;
  bool haveBase = false, haveTip = false;
  for (int m = 0; m < group.GetNumMembers(); ++m) {
    const int member = group.GetMemberSprite(m);
    if (member < 0 || scene.GetSpriteType(member) != VISpritePoint) continue;
    const int pointType = static_cast<VIPointSprite *>(scene.Sprite(member))->pointType;
    if (pointType != kBasePoint && pointType != kTipPoint) continue;
    VIMatrix44 local, placed;
    group.CalcMemberTransform(m, local);
    placed.Mul(local, onNode);
    if (pointType == kBasePoint) {
      base = translationOf(placed);
      haveBase = true;
    } else {
      tip = translationOf(placed);
      haveTip = true;
    }
    if (haveBase && haveTip) {
      trail->AddSegment(base, tip, trailColour, VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
      break;
    }
  }
  return 0;
}
