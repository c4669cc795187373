// The scene's character: a hierarchical sprite with a humanoid skeleton, one
// body skin, up to three carried items, a floating name label and a helm,
// whose animations are chosen by animation number (0 to 65) through a table
// of entries rather than by animation handles.
//
// Each part of the body (one, or two on a split skeleton: the upper body,
// part 0, and the legs, part 1) has a current state, what it shows, and a
// previous one, the play fading out under a 250 ms cross-fade. Requests are
// arbitrated per part by the entries' priorities; idle turns into a fidget
// after 20 to 40 seconds and into a combat stance within 5 seconds of an
// attack; attacks in water become the water attack; the dead play death.
//
// Every table index the character is given (animation number, node id,
// attach slot, texture slot, skin slot) is checked where it is set, and node
// numbers must name nodes of the skeleton, so that values read from files
// cannot index past the tables.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/fx/viparticlesystem.h"

class VISoundDevice;
class VITrailFx;
class VIMaterial;

using VICSpriteSkelType = int32_t;    // 1: split body (upper part 0, lower part 1); else one part
using VICSpriteRace = int32_t;        // 0 to 10; 9 has no faces
using VICSpriteSex = int32_t;         // 0 or 1
using VICSpriteNodeID = int32_t;      // 0 to 8: 3 carries the name label, 8 the helm
using VICSpriteAttachSlot = int32_t;  // 0 to 2
using VICSpriteAttackType = int32_t;  // 1 to 11; 11 no weapon; 2, 4 and 6 two-handed
using VICSpriteNameColor = int32_t;   // 0 to 2
using VICSpriteAnimID = int32_t;      // 0 to 65
using VICSpriteTextSlot = int32_t;    // 0 to 18
using VICSpriteArmorSlot = int32_t;   // 0 to 4 texture slots 0 to 4, 5 the helm
using VICSpriteArmorSet = int32_t;    // 0 to 8; 0 the character's own look
using VICSpriteTint = int32_t;        // 0 to 14

// What an animation number plays.
struct VICSpriteAnimEntry {
  int32_t animation[2] = {-1, -1};  // per body part; -1 for part 0 is a missing entry
  float playSpeed = 1.0f;
  int32_t playbackType = VIPlaybackLoop;
  int32_t priority[2] = {0, 0};
  int32_t sound[2] = {-1, -1};  // primary, secondary
  float volume[2] = {1.0f, 1.0f};
  float pitchVariation[2] = {0.0f, 0.0f};
  int32_t soundChannel = 0;  // the body part whose sound triggers play the sounds
};

// What one body part shows.
struct VICSpritePartState {
  int32_t animation = 0;
  int32_t play = -1;
  int32_t playbackType = VIPlaybackLoop;
  int32_t voice = -1;
};

struct VICSpriteAttachSlotEntry {
  int32_t node = -1;
  int32_t attackType = 11;
  int32_t projectile = -1;  // one reference held
};

// One place of the body's look: a layer of a material of the character's
// palette.
struct VICSpriteTextSlotEntry {
  int32_t flags = 0;  // bit 0: covered by the robe
  int32_t paletteEntry = -1;
  int32_t layer = -1;
  int32_t defaultTexture = -1;
  int32_t armorSet = 0;
  int32_t tint = 0;
};

// A particle emitter carried on a node.
struct VICSpritePartEmitter {
  int32_t definition = -1;  // of the scene's particle system
  VIParticleEmitter emitter;
  int32_t mode = 0;  // 1: runs for duration after its trigger
  int32_t flags = 0;  // bit 0: player characters only
  int32_t node = -1;
  int32_t followNode = 0;
  int32_t animation = 0;
  int32_t trigger = 0;
  int32_t duration = 0;
  int64_t startTime = 0;
  int32_t fired = 0;  // the trigger has fired since the emitter was made
};

class VICSprite : public VIHSprite {
 public:
  static constexpr int kAnimCount = 66;
  static constexpr int kNodeIDCount = 9;
  static constexpr int kAttachSlotCount = 3;
  static constexpr int kTextSlotCount = 19;
  static constexpr int kNoWeapon = 11;
  static constexpr int kBlendTime = 250;

  // The ids of the animation triggers a character reacts to: the plain ones
  // serve one-part skeletons, _BPU the upper body and _BPL the legs.
  static const int PrimSoundRefID, PrimSoundBPURefID, PrimSoundBPLRefID;
  static const int SecSoundRefID, SecSoundBPURefID, SecSoundBPLRefID;
  static const int Particle1RefID, Particle1BPURefID, Particle1BPLRefID;
  static const int Particle2RefID, Particle2BPURefID, Particle2BPLRefID;
  // The name label's font.
  static const unsigned int FontResourceID;
  static const VIColor32 NameColors[3];

  VICSprite();
  ~VICSprite() override { Clear(); }

  // --- construction ---
  int Clear();
  int Init(VICSpriteSkelType skeleton, VICSpriteRace race, VICSpriteSex sex, float scale, int itemsAllowed);
  // After the tables are filled: idle on each part, the skin attached, the
  // capsule and the first fidget time set.
  int SetDefaults(VIScene &scene);
  int CalcLODOffDist(VIScene &scene);
  int Share(VIScene &scene, VIRaster *raster);

  // --- the tables, as the reader fills them; -1 for an index outside its
  // table or a node number that names no node (-1 is no node) ---
  int SetAnimEntry(VICSpriteAnimID id, const VICSpriteAnimEntry &entry);
  // Null for a number outside 0 to 65.
  const VICSpriteAnimEntry *GetAnimEntry(VICSpriteAnimID id) const;
  int SetNodeID(VICSpriteNodeID id, int node);
  // -1 for an absent node or an id outside 0 to 8.
  int GetNodeID(VICSpriteNodeID id) const;
  int SetAttachSlotNode(VICSpriteAttachSlot slot, int node);
  int SetTextSlot(VICSpriteTextSlot slot, int paletteEntry, int layer);
  const VICSpriteTextSlotEntry *GetTextSlot(VICSpriteTextSlot slot) const;
  // The body skin (one reference is taken by Share); the only slot is 0.
  int SetSkin(int slot, int sprite);
  int GetSkin() const { return skin; }
  int SetMaterialPal(int palette) {
    materialPal = palette;
    return 0;
  }
  int GetMaterialPal() const { return materialPal; }
  int SetMaterialRefMap(int refMap) {
    materialRefMap = refMap;
    return 0;
  }
  int SetContinuousSound(int sound, float volume) {
    continuousSound = sound;
    continuousVolume = volume;
    return 0;
  }
  int InitEmitters(int count) { return emitters.Init(count); }
  int NumEmitters() const { return emitters.Size(); }
  // Null outside the array.
  VICSpritePartEmitter *GetEmitter(int i) { return i >= 0 && i < emitters.Size() ? &emitters[i] : nullptr; }

  // --- items ---
  int AttachItem(int sprite, VICSpriteAttachSlot slot, VICSpriteAttackType type, int projectile, VIScene &scene);
  int DetachItem(VICSpriteAttachSlot slot, VIScene &scene);
  int GetItemAttackType(VICSpriteAttachSlot slot) const;
  int GetItemProjectile(VICSpriteAttachSlot slot) const;
  int ItemHasProjectile(VICSpriteAttachSlot slot) const;
  int GetItemAttachment(VICSpriteAttachSlot slot) const;
  int GetSkeletonType() const { return skeletonType; }
  int GetRace() const { return race; }
  int GetSex() const { return sex; }
  int IsDead() const { return dead; }
  int GetFlags() const { return flags; }

  // --- name label and visibility ---
  int SetName(const char *name, VICSpriteNameColor colour, VIScene &scene);
  int GetNameAttachment() const { return nameAttachment; }
  int GetSkinAttachment() const { return skinAttachment; }
  int SetSkinsVisible(int visible, VIScene &scene);
  int SetIsPlayer(int player);

  // --- the sprite interface ---
  int GetInstType(const VIScene &scene) const override { return 1; }
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  // The capsule alone, never while dead.
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  // Rays and triangle queries pass through characters.
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override { return 0; }
  int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &m, VIScene &scene) override {
    return 0;
  }
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
  // A named place's world matrix; the actor's own where the skeleton lacks
  // the place. Always 0.
  int CalcSlotWorldTransform(VICSpriteNodeID id, int actor, VIScene &scene, VIMatrix44 &out);
  const VICapsule &GetCapsule() const { return capsule; }

  // --- animation control ---
  int SetDefaultEntries();
  int SetAnimPriorities();
  int SetAnimSoundChannels();
  // 1 accepted (started, or kept while a blend finishes), 0 refused or
  // already playing, -1 on failure.
  int SetAnimation(VICSpriteAnimID id, int part, VIScene &scene);
  int SetLocomotion(VICSpriteAnimID id, VIScene &scene);
  // The action's serial.
  int SetAction(VICSpriteAnimID id, VIScene &scene);
  int IsActionComplete(int serial) const;
  int SetAttackAction(VICSpriteAttachSlot slot, VIScene &scene);
  int SetAttackAltAction(VICSpriteAttachSlot slot, VIScene &scene);
  int SetItemAction(int part, VIScene &scene);
  int SetDeath(int dead, int immediate, VIScene &scene);
  const VICSpritePartState &CurrentState(int part) const { return current[part]; }
  const VICSpritePartState &PreviousState(int part) const { return previous[part]; }
  int64_t GetNextFidgetTime() const { return nextFidgetTime; }
  int64_t GetLastCombatTime() const { return lastCombatTime; }
  int GetCurrentAction() const { return currentAction; }
  int NumParts() const { return skeletonType == 1 ? 2 : 1; }

  // --- sounds, emitters, weapon trails and looks ---
  // The pose evaluation of the hierarchical sprite stays reachable beside
  // the character's own per-frame reactions.
  using VIHSprite::Process;
  // The tripped sound and particle triggers played and reset, and the
  // continuous sound kept going while audible and alive; a user calls it
  // once a frame after the plays have advanced. Always 0.
  int Process(VICamera &camera, const VIVect3 &position, VIScene &scene);
  // Full volume at the eye, silent from 50 units on; the pan from the
  // camera's side. Always 0.
  int CalcVolumeAndPan(VICamera &camera, const VIVect3 &position, float &volume, float &pan);
  int SetWeaponTrail(int enabled, VIColor32F &colour);
  int GetContinuousVoice() const { return continuousVoice; }
  const VITrailFx *GetWeaponTrail() const { return trail; }
  int GetWeaponTrailEnabled() const { return trailEnabled; }
  const VIColor32F &GetWeaponTrailColour() const { return trailColour; }
  int InitTextSlots(VIRaster &raster);
  int CreateParticleEmitters(VIScene &scene);
  int UpdateParticleEmitters(VICamera &camera, VIScene &scene, VIRaster &raster, VIMatrix44 &modelView);
  int ProcessWeaponTrails(VICamera &camera, VIScene &scene, VIMatrix44 &modelView);
  int SetHair(int style, int countA, int countB, VIScene &scene);
  // The looks: a face, an armour set per slot (5 is the helm), the robe over
  // slots 0 to 4, a helm on node 8 and hair under it. Each refuses (-1, the
  // look unchanged) a set, tint, face, style or race outside its table.
  int SetFace(int face, VIScene &scene);
  int SetArmorSlot(VICSpriteArmorSlot slot, VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene);
  int SetArmorSet(VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene);
  int SetRobe(int wear, int robe, VICSpriteTint tint, VIScene &scene);
  int SetHelm(VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene);
  int GetHelmAttachment() const { return helmAttachment; }
  int GetHairStyle() const { return hairStyle; }
  int GetHairCountA() const { return hairCountA; }
  int GetHairCountB() const { return hairCountB; }

 private:
  int requestBothParts(VICSpriteAnimID id, VIScene &scene, int &serial);
  int resetPartTriggers(int part);
  int playTriggerSound(int kind, int part, VICamera &camera, const VIVect3 &position, VISoundDevice &sound);
  // Erases an item's plays and starts its own animation: as made when it is
  // carried (resting on the last frame when it plays once), once at the
  // entry's speed for an action.
  int startItemAnimation(int sprite, bool asCarried, float speed, VIScene &scene);
  int releaseHeld(VIScene &scene, VIRaster *raster, VISoundDevice *sound);
  int copyAttachments(VICSprite &to, VIScene &scene, VIRaster *raster);
  int prio(int id, int part) const { return entries[id].priority[part]; }
  // The material a texture slot changes; null without one.
  VIMaterial *slotMaterial(VICSpriteTextSlot slot, VIRaster &raster) const;

  int32_t flags = 1;  // bit 0 items allowed, bit 1 skins visible, bit 2 player
  VICSpriteSkelType skeletonType = 0;
  VICSpriteRace race = 9;
  VICSpriteSex sex = 0;
  int32_t materialPal = -1;
  int32_t materialRefMap = -1;
  VICSpriteAnimEntry entries[kAnimCount];
  int32_t skin = -1;
  int32_t nodeTable[kNodeIDCount];
  VICSpriteTextSlotEntry textSlots[kTextSlotCount];
  int32_t hairStyle = 0;
  int32_t hairCountA = 2;
  int32_t hairCountB = 1;
  VICSpriteAttachSlotEntry attachSlots[kAttachSlotCount];
  int32_t itemAttachments[kAttachSlotCount];
  int32_t skinAttachment = -1;
  int32_t nameAttachment = -1;
  int32_t helmAttachment = -1;
  VICapsule capsule;
  int32_t dead = 0;
  VICSpritePartState previous[2];
  VICSpritePartState current[2];
  int64_t nextFidgetTime = 0;
  int64_t lastCombatTime = 0;
  int32_t trailEnabled = 1;
  VIColor32F trailColour{0.25f, 0.25f, 0.25f, 1.0f};
  int64_t trailTimeStamp = 0;
  VITrailFx *trail = nullptr;
  int32_t trailAction = -1;
  int32_t currentAction = -1;
  int32_t actionCounter = 0;
  int32_t continuousSound = -1;
  float continuousVolume = 0.0f;
  int32_t continuousVoice = -1;
  int64_t emitterUpdateTime = 0;
  VIArray<VICSpritePartEmitter> emitters;
};
