// The character sprite: its life cycle and the references it holds, the
// tables the reader fills, carried items, the name label, and the sprite
// interface. Animation choice is in vicspriteanim.cpp.
#include "frontend/core/sprites/vicsprite.h"

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vinamesprite.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/crand.h"

const int VICSprite::PrimSoundRefID = static_cast<int>(VIHashRefID("Primary Sound"));
const int VICSprite::PrimSoundBPURefID = static_cast<int>(VIHashRefID("Primary Sound_BPU"));
const int VICSprite::PrimSoundBPLRefID = static_cast<int>(VIHashRefID("Primary Sound_BPL"));
const int VICSprite::SecSoundRefID = static_cast<int>(VIHashRefID("Secondary Sound"));
const int VICSprite::SecSoundBPURefID = static_cast<int>(VIHashRefID("Secondary Sound_BPU"));
const int VICSprite::SecSoundBPLRefID = static_cast<int>(VIHashRefID("Secondary Sound_BPL"));
const int VICSprite::Particle1RefID = static_cast<int>(VIHashRefID("Particle 1"));
const int VICSprite::Particle1BPURefID = static_cast<int>(VIHashRefID("Particle 1_BPU"));
const int VICSprite::Particle1BPLRefID = static_cast<int>(VIHashRefID("Particle 1_BPL"));
const int VICSprite::Particle2RefID = static_cast<int>(VIHashRefID("Particle 2"));
const int VICSprite::Particle2BPURefID = static_cast<int>(VIHashRefID("Particle 2_BPU"));
const int VICSprite::Particle2BPLRefID = static_cast<int>(VIHashRefID("Particle 2_BPL"));
const unsigned int VICSprite::FontResourceID = VIHashResourceID("Arial");
const VIColor32 VICSprite::NameColors[3] = {VIColor32(212, 192, 111, 255), VIColor32(100, 175, 220, 255),
                                           VIColor32(90, 255, 80, 255)};

namespace {

bool inRange(int i, int n) { return i >= 0 && i < n; }

}  // namespace

// --- construction ---

VICSprite::VICSprite() {
  type = VISpriteCharacter;
  for (int32_t &n : nodeTable) n = -1;
  for (int32_t &a : itemAttachments) a = -1;
}

// Overwrites handles without releasing them and drops the trail without ending it. A character
// that holds references has to go through Release first, or they are lost.
int VICSprite::Clear() {
  if (VIHSprite::Clear() < 0) return -1;
  // Bit value 1 lets AttachItem work, 2 records that the skins are visible and 4 marks the player.
  flags = 1;
  type = VISpriteCharacter;
  materialPal = materialRefMap = -1;
  dead = 0;
  actionCounter = 0;
  currentAction = -1;
  for (int p = 0; p < 2; ++p) previous[p] = current[p] = VICSpritePartState();
  trailColour = VIColor32F(0.05f, 0.05f, 0.3f, 1.0f);
  trailEnabled = 0;
  nextFidgetTime = lastCombatTime = 0;
  trailTimeStamp = 0;
  trail = nullptr;
  trailAction = -1;
  skin = -1;
  for (VICSpriteAttachSlotEntry &s : attachSlots) s = VICSpriteAttachSlotEntry();
  for (int32_t &n : nodeTable) n = -1;
  for (int32_t &a : itemAttachments) a = -1;
  skinAttachment = nameAttachment = helmAttachment = -1;
  return 0;
}

int VICSprite::Init(VICSpriteSkelType skeleton, VICSpriteRace r, VICSpriteSex s, float scale, int itemsAllowed) {
  if (Clear() < 0 || VIHSprite::Init() < 0) return -1;
  flags = itemsAllowed ? (flags | 1) : (flags & ~1);
  sex = s;
  baseScale = scale;
  skeletonType = skeleton;
  race = r;
  return 0;
}

// Puts a loaded character into its starting state: each part plays entry 0, then the body skin is
// hung and the capsule set. The animation table and the skin must therefore be filled in before. A
// failure returns at once and leaves the parts started so far playing.
int VICSprite::SetDefaults(VIScene &scene) {
  const VICSpriteAnimEntry &idle = entries[0];
  for (int p = 0; p < NumParts(); ++p) {
    current[p].animation = 0;
    current[p].playbackType = idle.playbackType;
    current[p].play = AddPlay(idle.animation[p], static_cast<VIPlaybackType>(idle.playbackType), idle.playSpeed, scene);
    if (current[p].play < 0) return -1;
  }
  // A character without a body skin has nothing to hang.
  if (skin != -1) {
    skinAttachment = AttachSkin(skin, scene);
    if (skinAttachment < 0) return -1;
  }
  capsule.base = VIVect3(0.0f, 0.0f, 0.0f);
  capsule.axis = VIVect3(0.0f, 1.0f, 0.0f);
  capsule.length = 2.0f;
  capsule.radius = 0.5f;
  // A hostRand() of 5000 gives 5000 + 20000, so the first fidget is due 25000 time units from now;
  // the delay lies between 20000 and 39999.
  nextFidgetTime = scene.GetTime() + hostRand() % 20000 + 20000;
  if (scene.GetRaster() && SetHair(0, 2, 1, scene) < 0) return -1;
  return 0;
}

// Takes over the range of the body skin's sprite when that is a plain skin or a level-of-detail
// sprite. In other cases the old range stays, and the result is 0 all the same.
int VICSprite::CalcLODOffDist(VIScene &scene) {
  if (skin != -1 && scene.IsSprite(skin)) {
    VISpriteType t = scene.GetSpriteType(skin);
    if (t == VISpriteLOD || t == VISpriteSkin) range = scene.Sprite(skin)->range;
  }
  return 0;
}

// --- the tables ---

int VICSprite::SetAnimEntry(VICSpriteAnimID id, const VICSpriteAnimEntry &entry) {
  if (!inRange(id, kAnimCount)) return -1;
  // The entry's animation and sound handles are stored without a reference; Share takes those
  // later. Replacing an entry after Share puts the counts out of step, because releaseHeld
  // releases whatever the table names by then.
  entries[id] = entry;
  return 0;
}

const VICSpriteAnimEntry *VICSprite::GetAnimEntry(VICSpriteAnimID id) const {
  return inRange(id, kAnimCount) ? &entries[id] : nullptr;
}

// A node of -1 clears the entry; any other must already exist in the hierarchy, so the nodes are
// built before this table is filled.
int VICSprite::SetNodeID(VICSpriteNodeID id, int node) {
  if (!inRange(id, kNodeIDCount) || (node != -1 && !isNode(node))) return -1;
  nodeTable[id] = node;
  return 0;
}

int VICSprite::GetNodeID(VICSpriteNodeID id) const { return inRange(id, kNodeIDCount) ? nodeTable[id] : -1; }

int VICSprite::SetAttachSlotNode(VICSpriteAttachSlot slot, int node) {
  if (!inRange(slot, kAttachSlotCount) || (node != -1 && !isNode(node))) return -1;
  attachSlots[slot].node = node;
  return 0;
}

int VICSprite::SetTextSlot(VICSpriteTextSlot slot, int paletteEntry, int layer) {
  if (!inRange(slot, kTextSlotCount)) return -1;
  textSlots[slot].paletteEntry = paletteEntry;
  textSlots[slot].layer = layer;
  return 0;
}

const VICSpriteTextSlotEntry *VICSprite::GetTextSlot(VICSpriteTextSlot slot) const {
  return inRange(slot, kTextSlotCount) ? &textSlots[slot] : nullptr;
}

// Slot 0 is the only one. The handle is merely stored: Share takes the reference, and SetDefaults
// hangs the sprite.
int VICSprite::SetSkin(int slot, int sprite) {
  if (slot != 0) return -1;
  skin = sprite;
  return 0;
}

// --- references ---

int VICSprite::Share(VIScene &scene, VIRaster *raster) {
  // Takes one reference for each mention of a handle, not for each distinct one: an animation
  // named by three entries is counted three times, and releaseHeld, walking the same table, gives
  // three back. Projectiles are not included; AttachItem and Copy take those themselves.
  VISoundDevice *sound = scene.GetSoundDevice();
  for (const VICSpriteAnimEntry &e : entries) {
    for (int a : e.animation)
      if (a >= 0 && (!scene.IsAnimation(a) || scene.ShareAnimation(a) < 0)) return -1;
    if (sound)
      for (int s : e.sound)
        if (s >= 0 && sound->ShareSound(s) < 0) return -1;
  }
  if (skin != -1 && (!scene.IsSprite(skin) || scene.ShareSprite(skin) < 0)) return -1;
  if (raster) {
    if (materialPal != -1 && raster->ShareMaterialPal(materialPal) < 0) return -1;
    if (materialRefMap != -1 && (!scene.IsRefMap(materialRefMap) || scene.ShareRefMap(materialRefMap) < 0))
      return -1;
  }
  if (animation != -1 && (!scene.IsAnimation(animation) || scene.ShareAnimation(animation) < 0)) return -1;
  if (referenceMap != -1 && (!scene.IsRefMap(referenceMap) || scene.ShareRefMap(referenceMap) < 0)) return -1;
  if (raster)
    for (const VICSpriteTextSlotEntry &t : textSlots)
      if (t.defaultTexture != -1) raster->ShareSurface(t.defaultTexture);
  if (sound && continuousSound != -1) sound->ShareSound(continuousSound);
  for (int i = 0; i < emitters.Size(); ++i)
    if (emitters[i].definition != -1) scene.GetParticleSystem().ShareParticleDefinition(emitters[i].definition);
  return 0;
}

// Gives back the character's own references and ends what it has running. The raster or the sound
// device may be null, and their references are then skipped. The scene must still have its
// dictionary, since it is dereferenced at once.
int VICSprite::releaseHeld(VIScene &scene, VIRaster *raster, VISoundDevice *sound) {
  VIDictionary &dictionary = *scene.GetDictionary();
  for (const VICSpriteAnimEntry &e : entries) {
    for (int a : e.animation)
      if (a >= 0 && scene.ReleaseAnimation(a) < 0) return -1;
    if (sound)
      for (int s : e.sound)
        if (s >= 0 && sound->ReleaseSound(s, dictionary) < 0) return -1;
  }
  if (skin != -1) scene.ReleaseSprite(skin);
  if (raster) {
    if (materialPal != -1) raster->ReleaseMaterialPal(materialPal, dictionary);
    if (materialRefMap != -1) scene.ReleaseRefMap(materialRefMap);
    for (const VICSpriteTextSlotEntry &t : textSlots)
      if (t.defaultTexture != -1) raster->ReleaseSurface(t.defaultTexture, dictionary);
  }
  for (VICSpriteAttachSlotEntry &s : attachSlots)
    if (s.projectile != -1) {
      scene.ReleaseSprite(s.projectile);
      s.projectile = -1;
    }
  if (trail) {
    VITrailFxEnd(trail);
    trail = nullptr;
  }
  if (sound) {
    if (continuousVoice != -1) sound->Stop(continuousVoice);
    continuousVoice = -1;
    // The trigger sounds end with the character too.
    for (VICSpritePartState &s : current) {
      if (s.voice != -1) sound->Stop(s.voice);
      s.voice = -1;
    }
    if (continuousSound != -1) sound->ReleaseSound(continuousSound, dictionary);
  }
  for (int i = 0; i < emitters.Size(); ++i) {
    VICSpritePartEmitter &e = emitters[i];
    if (e.definition == -1) continue;
    // The emitter goes before the definition it was set up from; slots without a definition are
    // passed over.
    e.emitter.Destroy();
    scene.GetParticleSystem().ReleaseParticleDefinition(e.definition, dictionary);
  }
  return 0;
}

int VICSprite::Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
                       VICollide &collide) {
  if (VIHSprite::Release(scene, dictionary, raster, sound, collide) < 0) return -1;
  return releaseHeld(scene, raster, sound);
}

// The attachments of a copy that must not be shared with the source: name
// labels and skins get copies of their own, skins (and the skins of a level-
// of-detail body) the copy's own palette.
int VICSprite::copyAttachments(VICSprite &to, VIScene &scene, VIRaster *raster) {
  // On entry the copy's attachments still name the source's sprites, each with a reference already
  // taken for the copy. Attachments of other types than these three stay shared with the source.
  VIDictionary &dictionary = *scene.GetDictionary();
  for (int h = to.attachments.Begin(); h != to.attachments.End(); h = to.attachments.Next(h)) {
    VIHSpriteAttachment &a = to.attachments[h];
    VISpriteType t = scene.GetSpriteType(a.sprite);
    if (t != VISpriteName && t != VISpriteSkin && t != VISpriteLOD) continue;
    int copy = scene.CopySprite(a.sprite, 0);
    if (copy < 0) return -1;
    // Taken now, so that a failure further on leaves every handle of the
    // copy holding its reference.
    scene.ShareSprite(copy);
    // The attachment gets the new handle before the old reference is dropped, so it never names a
    // sprite it does not hold. Only the copy's reference goes; the source keeps its own.
    int source = a.sprite;
    a.sprite = copy;
    scene.ReleaseSprite(source);
    if (t == VISpriteSkin && raster &&
        static_cast<VISkinSprite *>(scene.Sprite(copy))->SetMaterialPal(to.materialPal, *raster, dictionary) < 0)
      return -1;
    if (t != VISpriteLOD) continue;
    auto &lod = *static_cast<VILODSprite *>(scene.Sprite(copy));
    // Each skin level is replaced by a copy whose palette is already set; empty levels and levels
    // of other types stay as they are.
    for (int level = 0; level < lod.GetNumLevels(); ++level) {
      int s = lod.GetLevelSprite(level);
      if (s < 0 || scene.GetSpriteType(s) != VISpriteSkin) continue;
      int levelCopy = scene.CopySprite(s, 0);
      if (levelCopy < 0) return -1;
      if (raster && static_cast<VISkinSprite *>(scene.Sprite(levelCopy))->SetMaterialPal(to.materialPal, *raster,
                                                                                        dictionary) < 0)
        return -1;
      lod.SetLevelSprite(level, levelCopy, scene);
    }
  }
  return 0;
}

int VICSprite::Copy(VIScene &scene, VIRaster *raster, VISoundDevice *, VICollide &, int permanent) {
  int h = scene.CreateSprite(type, permanent);
  if (h < 0) return -1;
  auto &to = *static_cast<VICSprite *>(scene.Sprite(h));
  // No references have been taken at this point. Clearing the base drops the copied handles, so
  // that abandoning the copy does not release what it never shared.
  if (copyInto(to) < 0 || to.emitters.Init(emitters.Size()) < 0) {
    to.VIHSprite::Clear();
    return AbandonCopy(scene, h);
  }
  to.flags = flags;
  to.skeletonType = skeletonType;
  to.race = race;
  to.sex = sex;
  // materialPal is not copied with these fields: the copy gets a palette of its own further down,
  // and Share must not count the source's for it.
  to.materialRefMap = materialRefMap;
  for (int i = 0; i < kAnimCount; ++i) to.entries[i] = entries[i];
  to.skin = skin;
  for (int i = 0; i < kNodeIDCount; ++i) to.nodeTable[i] = nodeTable[i];
  for (int i = 0; i < kTextSlotCount; ++i) to.textSlots[i] = textSlots[i];
  to.hairStyle = hairStyle;
  to.hairCountA = hairCountA;
  to.hairCountB = hairCountB;
  for (int i = 0; i < kAttachSlotCount; ++i) {
    to.attachSlots[i] = attachSlots[i];
    // These are handles into the copy's attachment list, so they rely on copyInto keeping the
    // source's attachment handles.
    to.itemAttachments[i] = itemAttachments[i];
  }
  to.skinAttachment = skinAttachment;
  to.nameAttachment = nameAttachment;
  to.helmAttachment = helmAttachment;
  to.capsule = capsule;
  for (int p = 0; p < 2; ++p) {
    to.previous[p] = previous[p];
    to.current[p] = current[p];
  }
  to.continuousSound = continuousSound;
  to.continuousVolume = continuousVolume;
  // Voices are the device's: a copy starts silent rather than holding (and
  // later stopping) its source's.
  to.continuousVoice = -1;
  for (int p = 0; p < 2; ++p) to.current[p].voice = to.previous[p].voice = -1;
  // A placed character's weapon trails as its source was set up.
  to.trailEnabled = trailEnabled;
  to.trailColour = trailColour;
  for (int i = 0; i < emitters.Size(); ++i) {
    const VICSpritePartEmitter &from = emitters[i];
    VICSpritePartEmitter &e = to.emitters[i];
    // Only the settings are taken over, not the live emitter: CreateParticleEmitters sets up the
    // copy's own as the last step.
    e.definition = from.definition;
    e.mode = from.mode;
    e.flags = from.flags;
    e.node = from.node;
    e.followNode = from.followNode;
    e.animation = from.animation;
    e.trigger = from.trigger;
    e.duration = from.duration;
  }
  // Every handle the copy names now holds its reference, then what the
  // character shares; a failure after this leaves a copy that lets go of
  // exactly what it holds.
  for (int i = 0; i < kAttachSlotCount; ++i)
    if (to.attachSlots[i].projectile != -1) scene.ShareSprite(to.attachSlots[i].projectile);
  // This must come before copyAttachments, which releases the copy's reference to each label and
  // skin it replaces; without references of its own the copy would use up the source's.
  if (to.shareContents(scene) < 0 || to.Share(scene, raster) < 0) return -1;
  // The copy's own palette, so that its looks never show on the source.
  if (raster && materialPal != -1) {
    to.materialPal = raster->CopyMaterialPal(materialPal, 1);
    if (to.materialPal < 0) return -1;
  }
  if (copyAttachments(to, scene, raster) < 0) return -1;
  if (to.CreateParticleEmitters(scene) < 0) return -1;
  return h;
}

// --- items ---

int VICSprite::startItemAnimation(int sprite, bool asCarried, float speed, VIScene &scene) {
  // The sprite must be a hierarchical one, since the cast is not checked. Plays still running are
  // erased first, so that the item follows one animation only. The speed argument counts only in
  // an action; a carried item uses the animation's own.
  auto &item = *static_cast<VIHSprite *>(scene.Sprite(sprite));
  item.EraseAllPlay(scene);
  int a = item.GetSpriteAnimation();
  // An item built without an animation of its own keeps its bind pose.
  if (a == -1 || !scene.IsAnimation(a)) return 0;
  const VIHSpriteAnim &anim = *scene.Animation(a);
  // Carried, the item plays its animation as made; in an action, once.
  VIPlaybackType playType = asCarried ? anim.GetPlayMode() : VIPlaybackOnce;
  int play = item.AddPlay(a, playType, asCarried ? anim.GetPlaySpeed() : speed, scene);
  if (play < 0) return -1;
  // A play-once clock holds at its last frame: the item rests in its final
  // pose.
  if (asCarried && playType == VIPlaybackOnce)
    item.SetPlayFrame(play, static_cast<float>(anim.GetNumFramesPerNode()), scene);
  return 0;
}

int VICSprite::AttachItem(int sprite, VICSpriteAttachSlot slot, VICSpriteAttackType attackType, int projectile,
                          VIScene &scene) {
  // With items switched off the call succeeds without storing anything, the attack type included.
  if (!(flags & 1)) return 0;
  if (!inRange(slot, kAttachSlotCount)) return -1;
  VICSpriteAttachSlotEntry &s = attachSlots[slot];
  if (itemAttachments[slot] != -1 && DetachItem(slot, scene) < 0) return -1;
  // A slot without a node can hold a projectile and no item, so DetachItem has not cleared it in
  // that case.
  if (s.projectile != -1) {
    scene.ReleaseSprite(s.projectile);
    s.projectile = -1;
  }
  // Without a node nothing is hung, yet the attack type and the projectile are still noted below.
  if (s.node != -1) {
    if (!scene.IsSprite(sprite)) return -1;
    int carried = sprite;
    // A hierarchical item is copied because its play runs in the sprite itself: two characters
    // holding the same one would also share its pose and clock. Sprites that fail both tests are
    // attached as they are.
    if (scene.GetSpriteType(sprite) == VISpriteHier || scene.Sprite(sprite)->GetInstType(scene) == 1) {
      carried = scene.CopySprite(sprite, 0);
      if (carried < 0) return -1;
      if (scene.GetSpriteType(carried) == VISpriteHier && startItemAnimation(carried, true, 0.0f, scene) < 0)
        return -1;
    }
    itemAttachments[slot] = Attach(carried, s.node, scene);
    if (itemAttachments[slot] < 0) return -1;
  }
  s.attackType = attackType;
  s.projectile = projectile;
  if (projectile != -1) scene.ShareSprite(projectile);
  return 0;
}

// On an empty slot this only resets the attack type and returns 0. The slot keeps its node, so
// AttachItem can hang the next item there. If Detach fails, the slot's entries stay as they were.
int VICSprite::DetachItem(VICSpriteAttachSlot slot, VIScene &scene) {
  if (!inRange(slot, kAttachSlotCount)) return -1;
  VICSpriteAttachSlotEntry &s = attachSlots[slot];
  if (itemAttachments[slot] != -1) {
    if (Detach(itemAttachments[slot], scene) < 0) return -1;
    itemAttachments[slot] = -1;
  }
  if (s.projectile != -1) {
    scene.ReleaseSprite(s.projectile);
    s.projectile = -1;
  }
  s.attackType = kNoWeapon;
  return 0;
}

int VICSprite::GetItemAttackType(VICSpriteAttachSlot slot) const {
  return inRange(slot, kAttachSlotCount) ? attachSlots[slot].attackType : -1;
}

int VICSprite::GetItemProjectile(VICSpriteAttachSlot slot) const {
  return inRange(slot, kAttachSlotCount) ? attachSlots[slot].projectile : -1;
}

int VICSprite::ItemHasProjectile(VICSpriteAttachSlot slot) const { return GetItemProjectile(slot) != -1 ? 1 : 0; }

int VICSprite::GetItemAttachment(VICSpriteAttachSlot slot) const {
  return inRange(slot, kAttachSlotCount) ? itemAttachments[slot] : -1;
}

// --- name label and visibility ---

int VICSprite::SetName(const char *name, VICSpriteNameColor colour, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  if (!raster) return -1;
  if (!inRange(colour, 3)) return -1;
  // Entry 3 is the node the label hangs from. A character without it gets no label, and this
  // counts as success.
  int node = nodeTable[3];
  if (node == -1) return 0;
  const VIColor32 &c = NameColors[colour];
  const VIColor32F rgba(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  // A label already there is changed in place and keeps its font; a sprite is created only when
  // none is attached.
  if (nameAttachment != -1) {
    auto &label = *static_cast<VINameSprite *>(scene.Sprite(GetAttachSprite(nameAttachment)));
    if (label.SetName(name) < 0) return -1;
    label.SetColor(rgba);
    return 0;
  }
  int font;
  if (!scene.GetDictionary()->FindTyped(FontResourceID, VIResourceFont, font)) return -1;
  int h = scene.CreateSprite(VISpriteName, 0);
  if (h < 0) return -1;
  if (static_cast<VINameSprite *>(scene.Sprite(h))->Init(name, font, rgba, raster) < 0) {
    // The label is not attached yet, so it has to be released here; the same holds when Attach
    // fails below.
    scene.ReleaseSprite(h);
    return -1;
  }
  nameAttachment = Attach(h, node, scene);
  if (nameAttachment < 0) {
    scene.ReleaseSprite(h);
    return -1;
  }
  return 0;
}

int VICSprite::SetSkinsVisible(int visible, VIScene &scene) {
  // The flag is set before the test, so the choice is recorded even when no body skin is attached.
  // Only the body skin is switched; other attachments are not touched here.
  flags = visible ? (flags | 2) : (flags & ~2);
  if (skinAttachment == -1) return 0;
  int s = GetAttachSprite(skinAttachment);
  VISpriteType t = scene.GetSpriteType(s);
  if (t == VISpriteSkin) static_cast<VISkinSprite *>(scene.Sprite(s))->SetVisible(visible);
  if (t == VISpriteLOD) static_cast<VILODSprite *>(scene.Sprite(s))->SetVisible(visible);
  return 0;
}

int VICSprite::SetIsPlayer(int player) {
  flags = player ? (flags | 4) : (flags & ~4);
  return 0;
}

// --- the sprite interface ---

int VICSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  // Read before the base class draws, so that trails and emitters get the matrix this sprite was
  // entered with, whatever drawing the parts leaves in the raster. Both run even when the base
  // drawing fails, and only its result is returned.
  VIMatrix44 modelView = raster.GetModelView();
  int r = VIHSprite::Raster(camera, scene, raster, pass);
  // No free ribbon only means no trail this frame.
  ProcessWeaponTrails(camera, scene, modelView);
  UpdateParticleEmitters(camera, scene, raster, modelView);
  return r;
}

int VICSprite::Collide(VICollSphere &sphere, VISceneFilter &, VIScene &, VICollide &collide) {
  // A dead character takes no part in collisions. A living one is tested by its capsule alone, not
  // by its skin or pose.
  if (dead) return 0;
  return collide.CollideObj(sphere, capsule);
}

// Fills the output in every case: with no node in the table, or when the node's transform cannot
// be worked out, the actor's own transform serves instead. The result is 0 either way, so a caller
// cannot tell which one it got.
int VICSprite::CalcSlotWorldTransform(VICSpriteNodeID id, int actor, VIScene &scene, VIMatrix44 &out) {
  VIMatrix44 world;
  scene.GetActorTransform(actor, world);
  int node = GetNodeID(id);
  if (node == -1 || CalcNodeTransform(node, world, scene, out) < 0) out = world;
  return 0;
}
