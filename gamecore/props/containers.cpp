/*
 * Runs the props that hold loot or blow up: barrels and crates, chests, and a weapon rack. A hit
 * or a poke does little at once: it sets a state and a timer and puts the object on the run list,
 * and msg_run then carries it through fuse, blast, break-up or loot. Explosions end in deletion,
 * while an AutoContainer that merely breaks stays behind in a dead state. Container and Chest get
 * their resources from stored names or fixed tables; AutoChest and AutoContainer get them from
 * their class name and tags through AutoObject. Save records hold little, so each msg_load has to
 * rebuild pointers, flags and animation poses from what it reads.
 */
#include "gamecore/props/containers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/logic.h"
#include "gamecore/save/save.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "platform/log.h"

using namespace objbytes;

namespace {
// An empty or null lump or resource name gives nullptr without asking the lump layer, so callers
// may pass names that were never set and only need to test the result.
void* findIn(const char* lump, const char* name) {
  return lump && lump[0] && name && name[0] ? lumpFindResource(lump, name) : nullptr;
}

// Whether a lump is loaded or on the disc: a stored name must not send the
// lump layer after a file that is not there.
bool lumpIsKnown(const char* lump) {
  // The table of lumps is searched first, with an exact, case-sensitive compare; only a miss there
  // goes on to the disc directory.
  for (int i = 0; i < nmLumps; ++i)
    if (std::strcmp(lumps[i].name, lump) == 0) return true;
  return cdDirectoryLookup(lump, nullptr, nullptr, 0) != 0;
}

// The codes come from AutoContainer::crashSoundFor: 1 is the clay pot, 2 the basket, and any other
// value falls through to the barrel.
const char* crashSoundName(int k) {
  return k == 1 ? "crsh_claypot.anm" : k == 2 ? "crsh_basket.anm" : "crsh_barrel.anm";
}

// Draws the loot of a broken container: the item count of a draw.
int dropCount(GameObject* o) {
  // One roll decides the count: up to 63000 gives 1, 63001 to 65499 gives 2, and anything higher
  // gives 3.
  const int r = o->eRand();
  return r <= 63000 ? 1 : r <= 65499 ? 2 : 3;
}
}  // namespace

// ---- Container -----------------------------------------------------------------------------
Container::Container(Point3 p, short y, char** t) : GameObject(p, nullptr, t) {
  // Sets placement and water state only. Names, size, kind and model come from the longer
  // constructor, which delegates here, or from msg_load.
  yaw = y;
  flags |= kObjStandableTop;
  slide.inWater = propInWater(p) ? 1 : 0;
}

Container::Container(Point3 p, short y, char* lump, char* m, char* tex, char* bm, char* bt, int r, int h, int k,
                     char** t)
    : Container(p, y, t) {
  // The name pointers are kept, not the text, so the strings must outlive the container: breaking,
  // exploding and saving all read them later.
  lumpName = lump;
  modelName = m;
  textureName = tex;
  brokenModelName = bm;
  brokenTextureName = bt;
  radius = static_cast<float>(r);
  height = static_cast<float>(h);
  kind = k;
  model = static_cast<_modelHeader*>(findIn(lump, m));
  texture = static_cast<_texture*>(findIn(lump, tex));
  // Poking is how a fuse gets lit, so only the explosive kinds offer it.
  if (kind & kExplosive) flags |= kObjPokeable;
}

Container::~Container() = default;
GameObject* Container::clone() { return objectCopyOf(*this); }

// State 1 means the container is already due to go, so further hits are ignored; this also covers
// its own blast reaching it. The damage amount plays no part. A hit during a burning fuse (state
// 2) does count, and replaces the time left.
void Container::msg_hurt(float, GameObject*, int kinds) {
  if (state == 1) return;
  if (kind & kExplosive) {
    objectAddToRunList(this);
    state = 1;
    // With bit 0x800 set the blast waits: six runs count the timer down and the seventh explodes.
    // Otherwise the timer is 0 and the next msg_run explodes at once.
    timer = (kinds & 0x800) ? 6 : 0;
  } else if (kind & kBreakable) {
    objectAddToRunList(this);
    state = 1;
    timer = 0;
  }
}

void Container::msg_collision(GameObject* other) { propPush(this, &slide, other, (kind & kImmovable) != 0); }

// Returns 1 even for a container that cannot be lit; the text is then left as the caller had it.
int Container::msg_getPokeName(uint16_t* text, int) {
  if (kind & kExplosive) pokeNameCopy(text, textGetString("Ignite"));
  return 1;
}

// The poke flag goes before the state test, so the prompt disappears even if a hit has already
// started the end. The timer value 180 is also the mark by which msg_run knows to start the fuse
// sound.
void Container::msg_poke(int) {
  if (!(kind & kExplosive)) return;
  flags &= ~kObjPokeable;
  if (state != 0) return;
  state = 3;
  timer = 180;
  objectAddToRunList(this);
}

void Container::msg_run() {
  // The slide is stepped in every state, so a pushed barrel goes on moving while its fuse burns.
  // An idle container leaves the run list once it has all but stopped.
  const float speed2 = propSlideStep(this, &slide, true);
  if (state == 0) {
    if (speed2 < 0.01f) objectRemoveFromRunList(this);
    return;
  }
  // Explosive is tested before breakable, so a container with both flags explodes. After a poke,
  // the first run sees 180, plays the fuse sound and counts to 179; the 180th run reaches 0,
  // shakes the camera and sets state 1; the 181st explodes. The short fuse of 6 never equals 180,
  // so it makes no fuse sound.
  if (kind & kExplosive) {
    if (timer > 0) {
      if (timer == 180) fuseSound = propSound(this, "expl_fuse.anm");
      --timer;
      state = 2;
      if (timer == 0) {
        gameSetCameraShake(false, 10.0f);
        state = 1;
      }
      propFuseEffects(this, model, yaw);
      return;
    }
    if (state == 1) explode();
    return;
  }
  if ((kind & kBreakable) && state == 1) breakApart();
}

// Ends in delete this, so the caller must return without touching a member. Damage grows by 20 for
// each step of worldDifficulty: 15 at 2.0 and 35 at 3.0.
void Container::explode() {
  propSound(this, "expl_sweeten.anm");
  propSound(this, "crsh_barrel.anm");
  PropBlast b;
  b.damage = static_cast<int>((worldDifficulty - 2.0f) * 20.0f + 15.0f);
  propBlast(this, b);
  spawnDebris(this, lumpName, brokenModelName, brokenTextureName, 1, 0x216, -1, false);
  // The fuse sound has to be stopped here, because its handle is lost with the object.
  if (fuseSound >= 0) soundStopSound(fuseSound);
  delete this;
}

// Also ends in delete this, after the loot, sound, puffs and debris that still read its position
// and names. On the "tutor" level nothing is dropped.
void Container::breakApart() {
  if (!propLevelIs("tutor")) {
    // The low two bits of the roll give 0 to 3, which the treasure ramp scales before 1 is added,
    // so there is always some gold for a ramp that is not negative. With a ramp of 2.0, a 3
    // becomes 7.
    new Gold(pos, static_cast<int>(static_cast<float>(eRand() & 3) * gameTreasureRamp()) + 1);
    if (eRand() < 7500) {
      int count = dropCount(this);
      if (propLevelContains("tower")) count += 2;
      // Rolled once, outside the loop, so one container drops either all arrows or all potions,
      // though each potion is picked separately.
      const bool arrows = eRand() < (propLevelContains("tower") ? 30000 : 10000);
      for (int i = 0; i < count; ++i) {
        item::description it{};
        if (arrows)
          item::create("arrows", &it, -1, 0);
        else
          item::makeRandomPotion(&it);
        propItemDrop(this, &it);
      }
    }
  }
  // The first matching flag wins, and a kind with none of the three breaks without a crash sound.
  if (kind & kBarrelSound)
    propSound(this, "crsh_barrel.anm");
  else if (kind & kClaySound)
    propSound(this, "crsh_claypot.anm");
  else if (kind & kCrateSound)
    propSound(this, "crsh_crate.anm");
  // A record may carry a size of 0: the puffs then start at the position.
  const int w = static_cast<int>(2.0f * radius), h = static_cast<int>(height);
  // Spreads six puffs over the container's box. For a radius of 20, w is 40; a roll of 53 leaves
  // 13, and taking off the radius gives an offset of -7 from the centre. The height offset is not
  // centred, since z is measured up from the position.
  for (int i = 0; i < 6; ++i) {
    Point3 at = pos;
    at.x += static_cast<float>((w > 0 ? eRand() % w : 0)) - radius;
    at.y += static_cast<float>((w > 0 ? eRand() % w : 0)) - radius;
    at.z += static_cast<float>(h > 0 ? eRand() % h : 0);
    addEffect((kind & kSnowPuffs) ? 8 : 2, at);
  }
  spawnDebris(this, lumpName, brokenModelName, brokenTextureName, (kind & kEveryChunk) ? 1 : 2, 0x20e, -1, false);
  delete this;
}

void Container::msg_draw() {
  if (!model) return;
  Matrix34 m;
  // The cast wraps the turned angle back into 16 bits: yaw 20000 gives 36384, which becomes
  // -29152.
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  _drawRecord* shadow = modelDrawShadow(model, 1, &m, nullptr, 0);
  modelDraw(model, texture, 1, pos, &m, nullptr, ~0ul, shadow, 0);
}

// The record takes 28 bytes: five string pool references, two 16-bit sizes and the kind. Radius
// and height lose any fraction. State, timer and slide are not written, so a burning fuse is not
// carried over by a save.
int Container::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  writeI32(b + 0, objectSaveAddToStringPool(lumpName));
  writeI32(b + 4, objectSaveAddToStringPool(modelName));
  writeI32(b + 8, objectSaveAddToStringPool(textureName));
  writeI32(b + 12, objectSaveAddToStringPool(brokenModelName));
  writeI32(b + 16, objectSaveAddToStringPool(brokenTextureName));
  writeI16(b + 20, static_cast<int32_t>(radius));
  writeI16(b + 22, static_cast<int32_t>(height));
  writeI32(b + 24, kind);
  return kSaveBytes;
}

int Container::msg_load(void* data, int size) {
  // A card record is outside input: a short record, a name the pool does not
  // hold, a lump the disc lacks or a size of 0 is refused and the load goes
  // on without this container.
  if (size < kSaveBytes) {
    hostPrintf("container record refused: %d bytes\n", size);
    return -1;
  }
  const auto* b = static_cast<const uint8_t*>(data);
  // The names are collected in locals first, and no member is written until the whole record has
  // passed, so a refused record never leaves the container half changed.
  char* names[5];
  for (int i = 0; i < 5; ++i) {
    names[i] = objectSaveGetFromStringPool(readI32(b + 4 * i));
    if (!names[i]) {
      hostPrintf("container record refused: name %d out of the pool\n", i);
      // A refused record still returns its full size, as a good one does. The object is queued for
      // deletion rather than deleted, since it is still inside its own load call.
      objectAddToDeleteList(this);
      return kSaveBytes;
    }
  }
  const int r = readI16(b + 20), h = readI16(b + 22);
  if (r <= 0 || h <= 0 || !lumpIsKnown(names[0])) {
    hostPrintf("container record refused: %s %d x %d\n", names[0], r, h);
    objectAddToDeleteList(this);
    return kSaveBytes;
  }
  lumpName = names[0];
  modelName = names[1];
  textureName = names[2];
  brokenModelName = names[3];
  brokenTextureName = names[4];
  radius = static_cast<float>(r);
  height = static_cast<float>(h);
  kind = readI32(b + 24);
  // Pointers are never saved; they are looked up again by name. A model that is not found leaves
  // nullptr, and msg_draw then draws nothing.
  model = static_cast<_modelHeader*>(findIn(lumpName, modelName));
  texture = static_cast<_texture*>(findIn(lumpName, textureName));
  if (kind & kExplosive) flags |= kObjPokeable;
  return kSaveBytes;
}

// ---- Chest ---------------------------------------------------------------------------------
namespace {
// The row order is fixed for these tables: lump, model, texture, opening animation, then the null
// end mark. mapModel, msg_draw and mapAnim read rows 1, 2 and 3 by index.
GameObject::resourceMap chestResourceMap[] = {
    {"chest.lmp"}, {"chest_large.vif"}, {"chest_large.tex"}, {"chest_large_open.anm"}, {nullptr}};
GameObject::resourceMap chest2ResourceMap[] = {{"chest2.lmp"}, {"chest2.vif"}, {"chest2.tex"}, {"chest2.anm"}, {nullptr}};
GameObject::resourceMap chest3ResourceMap[] = {{"chest3.lmp"}, {"chest3.vif"}, {"chest3.tex"}, {"chest3.anm"}, {nullptr}};
GameObject::resourceMap chestCavResourceMap[] = {
    {"chestcav.lmp"}, {"chestcave.vif"}, {"chestcave.tex"}, {"chestcave.anm"}, {nullptr}};
GameObject::resourceMap onyxChestResourceMap[] = {
    {"ox_chest.lmp"}, {"onyx_chest.vif"}, {"onyx_chest.tex"}, {"onyx_chest.anm"}, {nullptr}};
GameObject::resourceMap iceChestLargeResourceMap[] = {
    {"icechst1.lmp"}, {"ice_chest_large.vif"}, {"ice_chest_large.tex"}, {"ice_chest_large_open.anm"}, {nullptr}};
GameObject::resourceMap wicker1ResourceMap[] = {
    {"baskets.lmp"}, {"wickbasketa.vif"}, {"wickbasketa.tex"}, {"wickbasketa_open.anm"}, {nullptr}};
GameObject::resourceMap wicker2ResourceMap[] = {
    {"baskets.lmp"}, {"wickbasketb.vif"}, {"wickbasketb.tex"}, {"wickbasketb_open.anm"}, {nullptr}};

_modelHeader* mapModel(GameObject* o) { return o->resMap ? static_cast<_modelHeader*>(o->resMap[1].resource) : nullptr; }
AnimationHeader* mapAnim(GameObject* o) {
  return o->resMap ? static_cast<AnimationHeader*>(o->resMap[3].resource) : nullptr;
}
}  // namespace

// The index is the chest's variant, and msg_save stores it. Reordering the rows would make
// existing saves load a different chest; changing their number means changing the mask in the
// constructor and the limits in msg_load and makeChest.
GameObject::resourceMap* chestResourceList[8] = {chestResourceMap,     chest2ResourceMap,        chest3ResourceMap,
                                                 chestCavResourceMap,  onyxChestResourceMap,     iceChestLargeResourceMap,
                                                 wicker1ResourceMap,   wicker2ResourceMap};

Chest::Chest(Point3 p, short y, char** t, int v) : GameObject(p, chestResourceList[v & 7], t) {
  yaw = y;
  variant = static_cast<uint8_t>(v & 7);
  flags |= kObjNeverTarget | kObjStandableTop | kObjPokeable;
  radius = 22.0f;
  height = 25.0f;
  // The roll comes first in the condition, so it is drawn on every level, including the two where
  // its result is discarded. The "bomb" tag is read afterwards and so works on those levels too.
  bomb = eRand() < 2000 && !propLevelIs("cellar1") && !propLevelIs("tutor");
  if (findTagInt("bomb", 0)) bomb = 1;
  gold = static_cast<int16_t>(propChestGold(this));
  if (propLevelIs("tutor")) gold = 0;
  // The selection follows the gold amount, so it must come after the "tutor" level has cleared the
  // gold. A bomb overrides both: no gold, and selection 8.
  int selection = propGoldSelection(gold);
  if (bomb) {
    gold = 0;
    selection = 8;
  }
  _modelHeader* m = mapModel(this);
  activeChunks = m ? static_cast<uint32_t>(modelGetActiveChunks(m, selection)) : ~0u;
  animInitState(&anim);
}

Chest::~Chest() = default;
GameObject* Chest::clone() { return objectCopyOf(*this); }

// An opened chest with no gold returns 1 and leaves the text untouched.
int Chest::msg_getPokeName(uint16_t* text, int) {
  if (opened == 0) {
    pokeNameCopy(text, textGetString("OpenChest"));
    return 1;
  }
  if (gold > 0) {
    usprintf(text, kPokeNameChars, textGetString("PickUpGold"), static_cast<int>(gold));
    return 1;
  }
  return 1;
}

// The first poke opens the chest and releases its contents, and the second takes the gold. Between
// the two the chest stays pokeable only if there is gold to take.
void Chest::msg_poke(int player) {
  if (opened == 0) {
    propSound(this, "door_wdchst_open.anm");
    if (AnimationHeader* a = mapAnim(this)) animAdd(&anim, a, 0x204);
    opened = 1;
    // Starts the clock for a bomb chest; msg_run measures its 75 frames from here.
    pokeFrame = frameNm;
    objectAddToRunList(this);
    if (gold <= 0) flags &= ~kObjPokeable;
    propSpawnContents(this, 600.0f, nullptr);
    return;
  }
  if (gold <= 0) return;
  // Cuts the chunk mask to bit 0, which takes the gold chunks out of the drawing. The mask is
  // saved, so they stay gone after a load.
  activeChunks = 1;
  propSound(this, "game_pu_coin.anm");
  // The gold must be handed over before it is set to 0 on the next line.
  hudGivePlayerGold(player, pos, gold);
  gold = 0;
  flags &= ~kObjPokeable;
}

void Chest::msg_run() {
  if (anim.count > 0) animAdvanceAnimation(&anim, &pos, nullptr, nullptr);
  // A bomb chest never gets past this block, so the object's own actions below do not run for it.
  // The blast comes on the 76th frame after the poke; its damage is 15 at a worldDifficulty of 2.0
  // and 19 at 3.0.
  if (bomb) {
    propFuseEffects(this, mapModel(this), yaw);
    if (frameNm - pokeFrame > 75) {
      propSound(this, "spel_we_explarrow_hit.anm");
      PropBlast b;
      b.damage = static_cast<int>((worldDifficulty - 2.0f) * 4.0f + 15.0f);
      propBlast(this, b);
      delete this;
    }
    return;
  }
  // Without an animation the chest counts as fully open straight away. Leaving the run list here
  // keeps the actions from running a second time.
  if (anim.count == 0 || (anim.flags & kAnimHeldEnd)) {
    opened = 2;
    objectDoMyActions(this, 1);
    objectRemoveFromRunList(this);
  }
}

void Chest::msg_draw() {
  _modelHeader* m = mapModel(this);
  if (!m) return;
  Matrix34 w;
  matMakeTransYaw(&w, pos, static_cast<short>(yaw + 16384));
  AnimationState* a = anim.count > 0 ? &anim : nullptr;
  _drawRecord* shadow = modelDrawShadow(m, 1, &w, a, 0);
  modelDraw(m, resMap ? static_cast<_texture*>(resMap[2].resource) : nullptr, 1, pos, &w, a, activeChunks, shadow, 0);
}

// Twelve bytes: chunk mask, gold, bomb, variant and opened. Nothing is written for the animation
// or the poke flag, which msg_load works out from opened and gold.
int Chest::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  writeI32(b, static_cast<int32_t>(activeChunks));
  writeI16(b + 4, gold);
  b[6] = bomb;
  b[7] = variant;
  writeI32(b + 8, opened);
  return kSaveBytes;
}

int Chest::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  // The variant picks a table row: one outside the eight is refused.
  if (b[7] > 7) {
    hostPrintf("chest record refused: variant %d\n", b[7]);
    return kSaveBytes;
  }
  activeChunks = static_cast<uint32_t>(readI32(b));
  gold = readI16(b + 4);
  bomb = b[6] ? 1 : 0;
  variant = b[7];
  opened = readI32(b + 8);
  // The chest may have been built as another variant, so the table must be switched before mapAnim
  // looks up the animation below.
  setResource(chestResourceList[variant]);
  if (opened) {
    // Clearing the count first keeps the restored pose from being stacked on an animation already
    // there. The lid is then put at the end of its movement, so the chest appears open without
    // replaying it.
    anim.count = 0;
    if (AnimationHeader* a = mapAnim(this)) {
      animAdd(&anim, a, 0x204);
      animSetToEnd(&anim);
    }
    if (gold <= 0) flags &= ~kObjPokeable;
  }
  return kSaveBytes;
}

// ---- WeaponRack ----------------------------------------------------------------------------
WeaponRack::WeaponRack(Point3 p, int y, char** t) : GameObject(p, nullptr, t) {
  yaw = static_cast<int16_t>(y);
  flags |= kObjPassable | kObjPokeable;
  cullRadius = 40;
  // The base value of 200 is scaled by the ramp, by a random factor starting at 0.95 and by
  // difficulty. With a ramp of 1.0, a roll of 32768 (factor 1.0) and a worldDifficulty of 3.0
  // (factor 1.4), it comes to about 280. A "random" tag multiplies the result.
  float value = gameItemTreasureRamp() * (0.95f + 0.1f * static_cast<float>(eRand()) / 65536.0f) *
                (worldDifficulty * 0.2f + 0.8f) * 200.0f;
  if (findTagString("random", 0)) value *= findTagFloat("random", 0);
  // If no item can be made for that value, the rack holds 40 arrows instead, so it does not stay
  // empty.
  if (!item::createRandom(&item, static_cast<int>(value), 0, -1, 1)) {
    item::create("arrows", &item, -1, 0);
    item.quantity = 40;
  }
}

WeaponRack::~WeaponRack() = default;
GameObject* WeaponRack::clone() { return objectCopyOf(*this); }

int WeaponRack::msg_getPokeName(uint16_t* text, int) {
  pokeNameCopy(text, textGetString("SearchWeaponRack"));
  return 1;
}

void WeaponRack::msg_draw() {
  const int mesh = item::getProxyMeshId(&item);
  if (mesh < 0 || mesh > item::kProxyRows) return;
  item::proxyMesh& row = item::globalItem[mesh];
  auto* m = static_cast<_modelHeader*>(findIn("equipmnt.lmp", row.model));
  if (!m) return;
  Matrix34 w;
  matMakeTransYaw(&w, {pos.x, pos.y, pos.z - 14.0f}, static_cast<short>(yaw + 3000));
  const item::itemTableEntry* kindRow = item.entry();
  // Classes 0 and 1 hang the other way up: raising them by 28 after the initial drop of 14 puts
  // them 14 above the position, and they are tilted in the opposite direction to the rest.
  if (kindRow && (kindRow->weaponClass == 0 || kindRow->weaponClass == 1)) {
    w.m[3][2] += 28.0f;
    matRot(reinterpret_cast<Matrix33*>(&w), 0, -16384);
  } else {
    matRot(reinterpret_cast<Matrix33*>(&w), 0, 16384);
  }
  item::setupHalo(&item, 5.0f);
  modelDraw(m, static_cast<_texture*>(findIn("equipmnt.lmp", row.texture)), 1, pos, &w, nullptr, ~0ul, nullptr, 0);
}

// ---- AutoChest -----------------------------------------------------------------------------
AutoChest::AutoChest(const char* cls, Point3 p, short y, char** t) : AutoObject(cls, p, y, t) {
  flags |= kObjNeverTarget | kObjStandableTop | kObjPokeable;
  openFrame = 0;
  soundKind = 0;
  if (char* s = findTagString("Sound", 0)) {
    if (strcasecmp(s, "metal") == 0) soundKind = 1;
    if (strcasecmp(s, "stone") == 0) soundKind = 2;
  }
  leanTo = cls && strcasecmp(cls, "leanto") == 0;
  // Order matters down to the selection: the tag can force a bomb, a further roll can empty the
  // gold, and "deathweb" then cancels any bomb, even a tagged one, while keeping its gold.
  bomb = eRand() < 2000;
  if (findTagInt("bomb", 0)) bomb = 1;
  gold = static_cast<int16_t>(propChestGold(this));
  if (eRand() < 10000) gold = 0;
  int selection = propGoldSelection(gold);
  if (cls && strcasecmp(cls, "deathweb") == 0) {
    bomb = 0;
  } else if (bomb) {
    gold = 0;
    selection = 8;
  }
  char res[40];
  // A name that does not fit the buffer is not looked up, so a cut-off name can never match the
  // wrong resource.
  if (std::snprintf(res, sizeof res, "%s.anm", name) < static_cast<int>(sizeof res))
    openAnim = static_cast<AnimationHeader*>(findIn(lumpName, res));
  activeChunks = model ? modelGetActiveChunks(model, selection) : ~0ull;
}

AutoChest::~AutoChest() = default;

int AutoChest::msg_getPokeName(uint16_t* text, int) {
  if (chestState == 0)
    pokeNameCopy(text, textGetString("OpenChest"));
  else if (gold > 0)
    usprintf(text, kPokeNameChars, textGetString("PickUpGold"), static_cast<int>(gold));
  return 1;
}

void AutoChest::msg_poke(int player) {
  // The loot, or the fuse of a bomb, waits for a third of the opening animation: with a length of
  // 90, a poke on frame 1000 gives 1030. Without an animation the wait ends on the next frame.
  // Taking the gold sets this again, so loot not yet released waits from that later poke.
  openFrame = frameNm + (openAnim ? openAnim->length / 3 : 0);
  if (chestState == 0) {
    static const char* const kOpen[3] = {"door_wdchst_open.anm", "door_mtlchst_open.anm", "door_stnchst_open.anm"};
    propSound(this, kOpen[soundKind < 3 ? soundKind : 0]);
    // 516 is the same flag value as the 0x204 used by Chest.
    if (openAnim) animAdd(&animState, openAnim, 516);
    chestState = 1;
    objectAddToRunList(this);
    fuseStart = openFrame;
    if (gold <= 0) flags &= ~kObjPokeable;
    return;
  }
  activeChunks = 1;
  propSound(this, "game_pu_coin.anm");
  hudGivePlayerGold(player, pos, gold);
  gold = 0;
}

void AutoChest::msg_run() {
  animEvents = animState.count > 0 ? static_cast<uint32_t>(animAdvanceAnimation(&animState, &pos, nullptr, nullptr)) : 0;
  // With openFrame at 1030, the fuse effects start on frame 1031 and the blast comes on 1106, the
  // first frame more than 75 past fuseStart.
  if (bomb) {
    if (!(frameNm > openFrame)) return;
    propFuseEffects(this, model, yaw);
    if (frameNm - fuseStart > 75) {
      propSound(this, "spel_we_explarrow_hit.anm");
      PropBlast b;
      b.damage = propLevelBlastDamage();
      propBlast(this, b);
      objectAddToDeleteList(this);
      // Deletion is only queued, so the chest must also leave the run list, or a further run could
      // set off the blast again.
      objectRemoveFromRunList(this);
    }
    return;
  }
  // Moving to state 2 first makes this happen once per opening. The chest then stays on the run
  // list until the lid animation is held at its end.
  if (chestState != 2 && frameNm > openFrame) {
    chestState = 2;
    objectDoMyActions(this, 1);
    spawnItems();
  }
  if (chestState == 2 && animState.count > 0 && (animState.flags & kAnimHeldEnd)) objectRemoveFromRunList(this);
}

// Contents given by tags come first. The random extras only fill gaps: treasure if
// propSpawnContents returned false, and one more roll if it counted no potions. That roll gives
// arrows below 5000, a potion from 5000 to 19999 and nothing above. A "leanto" gets neither extra.
void AutoChest::spawnItems() {
  int potions = 0;
  const bool anyRandom = propSpawnContents(this, 300.0f, &potions);
  if (!anyRandom && !leanTo) {
    static const float kTreasure[3][2] = {{2.5f, 0.75f}, {3.5f, 0.02f}, {4.5f, 0.005f}};
    for (const auto& row : kTreasure) item::dropTreasure(pos, yaw, 36.0f, 2.0f, 0.0f, 0.0f, row[0], row[1], nullptr, 0);
  }
  if (potions == 0 && !leanTo) {
    const int r = eRand();
    item::description it{};
    if (r < 5000) {
      item::create("arrows", &it, -1, 0);
      propItemDrop(this, &it);
    } else if (r < 20000) {
      item::makeRandomPotion(&it);
      propItemDrop(this, &it);
    }
  }
}

// Same layout as a Chest record, with 0 in the variant byte. Only the low 32 bits of the chunk
// mask are kept.
int AutoChest::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  writeI32(b, static_cast<int32_t>(activeChunks));
  writeI16(b + 4, gold);
  b[6] = bomb;
  b[7] = 0;
  writeI32(b + 8, chestState);
  return kSaveBytes;
}

int AutoChest::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  // The sign extension restores a full mask: ~0 is stored as -1 and comes back with all 64 bits
  // set.
  activeChunks = static_cast<uint64_t>(static_cast<int64_t>(readI32(b)));
  gold = readI16(b + 4);
  bomb = b[6] ? 1 : 0;
  chestState = readI32(b + 8);
  if (chestState != 0) {
    animState.count = 0;
    if (openAnim) {
      animAdd(&animState, openAnim, 516);
      animSetToEnd(&animState);
    }
    if (gold <= 0) flags &= ~kObjPokeable;
  }
  objectRemoveFromRunList(this);
  return kSaveBytes;
}

void AutoChestLP::msg_poke(int player) {
  // This has to be tested before the base call, which moves chestState on to 1. The burst
  // therefore accompanies the opening and not the later taking of gold.
  if (chestState == 0 && unit) unit->particleOn(true);
  AutoChest::msg_poke(player);
}

// ---- AutoContainer -------------------------------------------------------------------------
int AutoContainer::crashSoundFor(const char* n, const char* soundTag) {
  int k = 0;
  if (soundTag) {
    if (strcasecmp(soundTag, "crate") == 0 || strcasecmp(soundTag, "basket") == 0) k = 2;
    if (strcasecmp(soundTag, "pot") == 0) k = 1;
  }
  static const struct {
    const char* prefix;
    int kind;
  } kRows[] = {{"weaprack", 0}, {"vaseweb", 1},  {"smalcrat", 0}, {"hgurn", 1},     {"goyle", 1},     {"boxamos", 0},
               {"boxbmos", 0},  {"boxcmos", 2},  {"baskcold", 2}, {"greenpot", 2},  {"varbask1", 2},  {"varbask2", 2},
               {"gothpic1", 2}, {"gothpic2", 2}, {"gothpic3", 2}, {"gothpic4", 2},  {"gothpic5", 2},  {"gothpic6", 2},
               {"crispy01", 1}, {"crispy02", 1}, {"crispy03", 1}, {"gothpot1", 1},  {"gothpot2", 1},  {"lavakeg", 0},
               {"hatebox", 0},  {"uncrate", 0},  {"ap_barrel", 1}, {"dt_pota", 1},  {"dt_potb", 1}};
  for (const auto& r : kRows)
    if (strticmp(n, r.prefix) == 0) k = r.kind;
  return k;
}

AutoContainer::AutoContainer(const char* cls, Point3 p, short y, char** t) : AutoObject(cls, p, y, t) {
  // Both names must fit, or both are emptied, so model and texture are never a mismatched pair.
  if (name[0] && std::snprintf(brokenModelName, sizeof brokenModelName, "%s_explode.vif", name) <
                     static_cast<int>(sizeof brokenModelName) &&
      std::snprintf(brokenTextureName, sizeof brokenTextureName, "%s_explode.tex", name) <
          static_cast<int>(sizeof brokenTextureName)) {
    brokenModel = static_cast<_modelHeader*>(findIn(lumpName, brokenModelName));
    brokenTexture = static_cast<_texture*>(findIn(lumpName, brokenTextureName));
  } else {
    brokenModelName[0] = brokenTextureName[0] = 0;
  }
  if (findTagInt("Breakable", 0)) kindFlags |= kBreakable;
  if (findTagInt("Explodeable", 0)) kindFlags |= kExplodeable;
  if (findTagInt("Immovable", 0)) kindFlags |= kImmovable;
  crashSound = static_cast<uint8_t>(crashSoundFor(name, findTagString("Sound", 0)));
  flags |= kObjStandableTop;
  if (kindFlags & kExplodeable) flags |= kObjPokeable;
  fuseSound = -1;
  // The states are 0 idle, 1 due to break or explode on the next run, 2 fuse burning, 3 fuse just
  // lit, and 4 broken and left in place.
  containerState = 0;
  slide.inWater = propInWater(p) ? 1 : 0;
  activeChunks = ~0ull;
  // Makes a long prop solid along its length with two blockers on the line at yaw plus 16384, at
  // 50 and -40. With their radius of 36 they cover from -76 to 86 along it. They are never saved
  // because this constructor makes them again from the tag.
  if (findTagInt("extraLength", 0)) {
    const Point3 d = {icos(yaw + 16384), isin(yaw + 16384), 0.0f};
    const float along[2] = {50.0f, -40.0f};
    for (int i = 0; i < 2; ++i) {
      Blocker* b = new Blocker({p.x + along[i] * d.x, p.y + along[i] * d.y, p.z}, yaw, nullptr);
      if (!b) continue;
      b->flags |= kObjNeverSaved;
      b->radius = 36.0f;
      blockers[i] = b;
    }
  }
}

AutoContainer::~AutoContainer() {
  // During a level clear the manager destroys the blockers itself.
  if (!objectKillingEveryone)
    for (GameObject*& b : blockers) {
      // The container owns its blockers, so outside a level clear nothing else here would remove
      // them.
      delete b;
      b = nullptr;
    }
}

// Unlike Container, an explodeable prop ignores hits unless it is also breakable. If it has both
// flags, msg_run tests explodeable first and it blows up without a fuse.
void AutoContainer::msg_hurt(float, GameObject*, int) {
  if (containerState == 1 || containerState == 4 || !(kindFlags & kBreakable)) return;
  objectAddToRunList(this);
  containerState = 1;
  timer = 0;
}

void AutoContainer::msg_poke(int) {
  if (!(kindFlags & kExplodeable)) return;
  flags &= ~kObjPokeable;
  if (containerState != 0) return;
  containerState = 3;
  objectAddToRunList(this);
  timer = 180;
}

int AutoContainer::msg_getPokeName(uint16_t* text, int) {
  if (kindFlags & kExplodeable) pokeNameCopy(text, textGetString("Ignite"));
  return 1;
}

void AutoContainer::msg_collision(GameObject* other) {
  if (containerState == 4) return;
  propPush(this, &slide, other, (kindFlags & kImmovable) != 0);
}

void AutoContainer::msg_run() {
  if (containerState == 4) return;
  const float speed2 = propSlideStep(this, &slide, !(kindFlags & kImmovable));
  if (containerState == 0) {
    if (speed2 < 0.01f) objectRemoveFromRunList(this);
    return;
  }
  // The fuse runs as in Container: 180 counted runs after a poke, then the explosion on the one
  // after.
  if (kindFlags & kExplodeable) {
    if (timer > 0) {
      if (timer == 180) fuseSound = propSound(this, "expl_fuse.anm");
      --timer;
      containerState = 2;
      if (timer == 0) {
        gameSetCameraShake(false, 10.0f);
        containerState = 1;
      }
      propFuseEffects(this, model, static_cast<short>(yaw - 16384));
      return;
    }
    if (containerState == 1) explode();
    return;
  }
  if ((kindFlags & kBreakable) && containerState == 1) breakApart();
}

void AutoContainer::explode() {
  propSound(this, "expl_sweeten.anm");
  propSound(this, crashSoundName(crashSound));
  // The blast scales with the cull radius. At 30 the effect size is 2, reach 90, decal 60 and
  // light 120; at 80 they are 4 and 240, with the decal capped at 96 and the light at 300.
  const float c = static_cast<float>(cullRadius);
  PropBlast b;
  b.fxSize = c < 37.0f ? 2.0f : 4.0f;
  b.damage = propLevelBlastDamage();
  // Replaces the level's damage on "cellar1": 12 at gameDifficulty 2, 24 at 3 and 4 otherwise.
  if (propLevelIs("cellar1")) b.damage = 4 * (gameDifficulty == 2 ? 3 : gameDifficulty == 3 ? 6 : 1);
  b.reach = 3.0f * c;
  b.decalSize = 2.0f * c < 96.0f ? 2.0f * c : 96.0f;
  b.lightRadius = 4.0f * c < 300.0f ? 4.0f * c : 300.0f;
  b.lightFinal = c;
  propBlast(this, b);
  const bool reduce = findTagInt("reduceCarnage", 0) != 0;
  spawnDebris(this, lumpName, brokenModelName, brokenTextureName, 1, 0x216, 7, reduce);
  if (fuseSound >= 0) soundStopSound(fuseSound);
  delete this;
}

void AutoContainer::breakApart() {
  propSound(this, crashSoundName(crashSound));
  const int w = static_cast<int>(2.0f * radius), h = static_cast<int>(height);
  for (int i = 0; i < 6; ++i) {
    Point3 at = pos;
    at.x += static_cast<float>(w > 0 ? eRand() % w : 0) - radius;
    at.y += static_cast<float>(w > 0 ? eRand() % w : 0) - radius;
    at.z += static_cast<float>(h > 0 ? eRand() % h : 0);
    addEffect(2, at);
  }
  spawnDebris(this, lumpName, brokenModelName, brokenTextureName, 2, 0x20e, -1, false);
  // The object is not deleted. State 4 makes msg_hurt, msg_collision and msg_run return at once,
  // and it is saved, so a broken container does not come back whole.
  containerState = 4;
  flags = 0x4003;
  if (eRand() < 24000) {
    Gold* g = new Gold(pos, 1);
    // Sets the final amount over the 1 given to the constructor, using the same sum as
    // Container::breakApart.
    if (g) g->amount = static_cast<int>(static_cast<float>(eRand() & 3) * gameTreasureRamp()) + 1;
  }
  if (eRand() < 9000) {
    const int count = dropCount(this);
    // One roll picks the type for the whole batch: arrows below 10000, potions below 25000,
    // treasure otherwise. For treasure each count goes through all four rows, so a count of 2
    // makes eight dropTreasure calls.
    const int k = eRand();
    for (int i = 0; i < count; ++i) {
      item::description it{};
      if (k < 10000) {
        item::create("arrows", &it, -1, 0);
        propItemDrop(this, &it);
      } else if (k < 25000) {
        item::makeRandomPotion(&it);
        propItemDrop(this, &it);
      } else {
        static const float kTreasure[4][2] = {{1.5f, 1.0f}, {2.5f, 0.01f}, {3.5f, 0.001f}, {4.5f, 0.0001f}};
        for (const auto& row : kTreasure)
          item::dropTreasure(pos, yaw, 36.0f, 2.0f, 0.0f, 0.0f, row[0], row[1], nullptr, 0);
      }
    }
  }
}

// The state alone is enough, since the constructor derives everything else from the class name and
// tags.
int AutoContainer::msg_save(void* buffer) {
  writeI32(buffer, containerState);
  return 4;
}

int AutoContainer::msg_load(void* data, int size) {
  if (size < 4) return -1;
  containerState = readI32(data);
  // The time left was not saved, so a burning fuse starts again in full. The timer must be exactly
  // 180 for msg_run to play the fuse sound again.
  if (containerState == 2) {
    flags &= ~kObjPokeable;
    timer = 180;
    objectAddToRunList(this);
  }
  return 4;
}

// ---- makers --------------------------------------------------------------------------------
GameObject* makeContainer(Point3 p, short y, char** t) { return new Container(p, y, t); }
GameObject* makeContainer(Point3 p, short y, char* lump, char* m, char* tex, char* bm, char* bt, int r, int h, int k,
                          char** t) {
  return new Container(p, y, lump, m, tex, bm, bt, r, h, k, t);
}
// A kind outside 0 to 7 gives nullptr, so callers must test the result. Without this check the
// constructor's mask would turn an 8 into variant 0.
GameObject* makeChest(Point3 p, short y, char** t, int kind) {
  if (kind < 0 || kind > 7) return nullptr;
  return new Chest(p, y, t, kind);
}
GameObject* makeWeaponRack(Point3 p, int y, char** t) { return new WeaponRack(p, y, t); }
GameObject* makeAutoChest(char* n, Point3 p, short y, char** t) { return new AutoChest(n, p, y, t); }
GameObject* makeAutoChestLP(char* n, Point3 p, short y, char** t) { return new AutoChestLP(n, p, y, t); }
GameObject* makeAutoContainer(char* n, Point3 p, short y, char** t) { return new AutoContainer(n, p, y, t); }
GameObject* makeAutoContainerLP(char* n, Point3 p, short y, char** t) { return new AutoContainerLP(n, p, y, t); }
