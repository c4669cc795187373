/*
 * Lets items and gold lie in the world, be drawn, be saved and be picked up. Poking an ItemProp
 * leads through itemPoke to playerMaybeGetItem, which checks list and weight and fills the
 * inventory; the prop deletes itself when someone took the item. Asking for its name stamps
 * highlightFrame, which the next draws read to make the halo pulse. Gold bypasses the inventory:
 * msg_run plays its fall until landed is set, and from then on msg_collision pays the first player
 * to touch it.
 */
#include "gamecore/objects/itemprop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hud.h"

HaloDef ItemProp::halo = {255, 255, 255, 0, 409.0f};

// The order is fixed by goldAnm, goldModel and goldTex, which index this table from 1. Row 0 names
// the lump and the null row ends the list.
GameObject::resourceMap Gold::resources[] = {
    {"fx.lmp"}, {"goldpile_fall.anm"}, {"goldpile.vif"}, {"goldpile.tex"}, {nullptr}};

namespace {

constexpr const char* kEquipmentLump = "equipmnt.lmp";
// The bit lies above the low 32, so the shifted 1 must already be 64 bits wide.
constexpr uint64_t kQuestBit = uint64_t{1} << 39;
constexpr uint64_t kPotionBit = 0x1000000;
constexpr int kListFull = 63;

AnimationHeader* fxSound(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)); }

const item::proxyMesh& meshOf(item::description* d) { return item::globalItem[item::getProxyMeshId(d)]; }

// The first matching bit wins, so the order of the tests matters: 0x240000 holds both 0x200000 and
// 0x40000 and gets the chain sound. With none of the bits set, the jewelry sound is used.
const char* takeSound(uint64_t b) {
  if (b & 0x800000) return "inv_equip_mdwp_wd.anm";
  if (b & 0x200000) return "inv_equip_chain.anm";
  if (b & 0x40000) return "inv_equip_mdwp_mtl.anm";
  if (b & 0x100000) return "inv_equip_leather.anm";
  if (b & 0x80000) return "inv_equip_cloth.anm";
  if (b & 0x1000000) return "inv_equip_potion.anm";
  return "inv_equip_jewelry.anm";
}

}  // namespace

void itemHalo(item::description* d, int32_t highlightFrame, HaloDef* halo) {
  const item::itemTableEntry* row = d->entry();
  // A stamp of frame 100 keeps the pulse going through frame 102, since 102 - 3 is still below
  // 100. An item without a table row can pulse this way but never as a quest item.
  if (frameNm - 3 < highlightFrame || (row && (row->bits & kQuestBit))) {
    // The absolute value keeps the alpha between 12 and 24 and gives two pulses per turn of the
    // sine.
    halo->a = static_cast<uint8_t>(12.0f + 12.0f * std::fabs(isin(frameAngle(512))));
    modelSetHalo(halo, 1);
  } else {
    item::setupHalo(d, 5.0f);
  }
}

// ---- the shared rules of items -------------------------------------------------------------

int playerMaybeGetItem(int p, item::description* d) {
  const item::itemTableEntry* row = d->entry();
  float f = 1.0f;
  // The feat halves the weight of slot 8 items for this test: one weighing 10 needs room for 5.
  if (row && row->slot == 8 && playerGetFeatRank(p, 0x10000) != 0) f = 0.5f;
  float w = item::getWeight(d) * f;
  // An item without a table row goes by the rules of list 0.
  int list = row ? row->kind : 0;
  if (list < 0 || list >= 3 || player[p].inventory[list].count >= kListFull) {
    soundPlaySequence(fxSound("game_butn_cantdo.anm"), static_cast<GameObject*>(nullptr), 1.0f);
    return 0;
  }
  // Reaching the maximum exactly is allowed. This refusal and the one above return before anything
  // is changed, so the caller still has its item.
  if (player[p].weight + w > player[p].maxWeight) {
    playerPlaySound(p, 0);
    return 0;
  }
  soundPlaySequence(fxSound(takeSound(d->bits)), playerGameObject(p), 1.0f);
  char notify[] = "*gotItemNotify";
  scriptStart(notify);
  addItemToInventory(p, d, 1);
  // Must follow the adding, so that the next item is tested against the new total.
  playerRecomputeWeight(p);
  return 1;
}

void itemPokeName(uint16_t* text, item::description* d) {
  pokeNameAppend(text, textGetString("PickUp"));
  pokeNameAppend(text, " ");
  pokeNameAppend(text, item::getName(d, 1));
  if (d->quantity >= 2) {
    char count[16];
    std::snprintf(count, sizeof count, " x %d", d->quantity);
    pokeNameAppend(text, count);
  }
}

int itemPoke(item::description* d, int p) {
  if (d->bits & kQuestBit) {
    int taken = 0;
    for (int i = 0; i < nmPlayers; ++i) {
      // Each player is handed a separate copy, so what taking does to one description cannot reach
      // the next player or the prop's own. One taker is enough for a result of 1.
      item::description copy = *d;
      if (playerMaybeGetItem(i, &copy)) taken = 1;
    }
    return taken;
  }
  return playerMaybeGetItem(p, d) == 1 ? 1 : 0;
}

// ---- ItemProp ------------------------------------------------------------------------------

ItemProp::ItemProp(Point3 p, item::description* d, int f)
    : Prop(p, kEquipmentLump, meshOf(d).model, meshOf(d).texture, -1, f) {
  // The base constructor had to find its mesh through d, because this member is filled only after
  // Prop has been built.
  item = *d;
  setItemFlags();
  objectUpdateInGrid(this);
  // Items are drawn a quarter turn (16384 of 65536) away from their yaw; msg_draw and msg_load
  // apply the same offset and have to agree with this.
  matMakeTransYaw(&matrix, pos, static_cast<short>(yaw + 16384));
}

// The resting flag makes msg_draw leave the given matrix alone, so the item keeps the pose in
// which the body came to rest.
ItemProp::ItemProp(Point3 p, item::description* d, Matrix34* m)
    : Prop(p, kEquipmentLump, meshOf(d).model, meshOf(d).texture, -1, kPropResting, m) {
  item = *d;
  setItemFlags();
  objectUpdateInGrid(this);
}

ItemProp::ItemProp(Point3 p, short y, char** tagList) : Prop(p, y, tagList) {
  char fallback[] = "healingpotion";
  char* spec = findTagString("item", 0);
  // "named=1" places a unique item: the tag "item" is then its whole key.
  const int named = spec && findTagString("named", 0) && findTagInt("named", 0) != 0 ? 1 : 0;
  item::create(spec ? spec : fallback, &item, -1, named);
  // The mesh depends on which item was created, so the names can be set only after item::create.
  setNames(kEquipmentLump, meshOf(&item).model, meshOf(&item).texture);
  chunkMask = -1;
  setItemFlags();
  objectUpdateInGrid(this);
  matMakeTransYaw(&matrix, pos, static_cast<short>(yaw + 16384));
}

ItemProp::~ItemProp() = default;

GameObject* ItemProp::clone() {
  void* block = GameObject::operator new(sizeof(ItemProp));
  // Placement new needs real memory, so a failed allocation is passed on to the caller as null.
  return block ? new (block) ItemProp(*this) : nullptr;
}

void ItemProp::setItemFlags() {
  flags |= kObjPokeable | kObjSaveDisposable;
  flags &= ~(kObjDisposable | kObjGhost);
  // A quest item is never thinned out of saves.
  if (item.bits & kQuestBit) flags &= ~kObjSaveDisposable;
}

void ItemProp::msg_draw() {
  if (!(propFlags & kPropResting)) matMakeTransYaw(&matrix, pos, static_cast<short>(yaw + 16384));
  itemHalo(&item, highlightFrame, &halo);
  if (item.bits & kPotionBit) {
    // A glint of 30 frames every 256.
    int t = frameNm & 255;
    if (t < 30) {
      // Rises from 0 at t = 0 to 1 at t = 15 and falls again; squaring sharpens the peak. At t =
      // 5, k is 1/3, giving a size of about 667 and an alpha of 7.
      float k = static_cast<float>(15 - std::abs(t - 15)) / 15.0f;
      P_FaceSprite(pos, 10.0f, k * k * 6000.0f, 128, 128, 128, static_cast<int>(k * k * 64.0f), haloTexture1,
                   frameAngle(1024), 3);
    }
  }
  if (model)
    modelDraw(model, texture, 1, pos, &matrix, nullptr, static_cast<unsigned long>(chunkMask), nullptr, 0);
  modelResetOptionalParams();
}

int ItemProp::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // The item is packed in place, copied and unpacked again, so the live prop can still be used
  // after saving. Its bytes come first and the Prop data follows, the order msg_load expects.
  item::pack(&item);
  std::memcpy(out, &item, sizeof item);
  item::unpack(&item);
  return static_cast<int>(sizeof item) + Prop::msg_save(out + sizeof item);
}

int ItemProp::msg_load(void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (size < static_cast<int>(sizeof item)) return -1;
  int n = Prop::msg_load(const_cast<uint8_t*>(in) + sizeof item, size - static_cast<int>(sizeof item));
  if (n < 0) return -1;
  // Set after Prop::msg_load so that these flags hold whatever the base restored.
  flags |= kObjPokeable;
  flags &= ~kObjGhost;
  std::memcpy(&item, in, sizeof item);
  if (!item::unpack(&item)) return -1;
  if (item.bits & kQuestBit) flags &= ~(kObjDisposable | kObjSaveDisposable);
  // A loaded item lies upright whatever pose it was saved in.
  matMakeTransYaw(&matrix, pos, static_cast<short>(yaw + 16384));
  return static_cast<int>(sizeof item) + n;
}

int ItemProp::msg_getPokeName(uint16_t* text, int) {
  // Being asked for the name is what marks the item as pointed at; itemHalo reads this stamp.
  highlightFrame = frameNm;
  itemPokeName(text, &item);
  return 1;
}

void ItemProp::msg_poke(int p) {
  // Nothing may touch the object after this line once the item was taken.
  if (itemPoke(&item, p)) delete this;
}

// ---- Gold ------------------------------------------------------------------------------------

uint64_t goldChunkMask(int amount) {
  // The cap of 62 keeps the shift at 63 or less, inside the 64-bit type. An amount of 3 gives 16 -
  // 1 = 15, chunks 0 to 3; zero or less still shows chunk 0.
  int n = amount < 62 ? amount : 62;
  if (n < 0) n = 0;
  return (uint64_t{1} << (n + 1)) - 1;
}

Gold::Gold(Point3 p, int a) : GameObject(p, nullptr, nullptr) {
  amount = a;
  landed = 0;
  flags |= kObjSaveDisposable | kObjNoBlock | kObjNeverTarget | kObjUntraceable;  // 0x220c
  birthFrame = frameNm;
  objectResolveResourceMap(resources);
  animAdd(&anim, static_cast<AnimationHeader*>(resources[goldAnm].resource), 0x204);
  for (int i = 0; i < 5; ++i) placeSparkle(i);
  // A falling pile needs msg_run; one placed by a level starts landed and is not added here.
  objectAddToRunList(this);
}

Gold::Gold(Point3 p, char** tagList) : GameObject(p, nullptr, tagList) {
  flags |= kObjSaveDisposable | kObjNoBlock | kObjNeverTarget;  // 0x2208
  float m = findTagString("gold", 0) ? findTagFloat("gold", 0) : 1.0f;
  randNext(&syncRandState);
  // The same on every console: the synchronised state decides.
  amount = static_cast<int32_t>(static_cast<float>(10 + (syncRandState >> 16) % 5) * m * gameTreasureRamp());
  if (amount == 0) amount = 8;
  landed = 1;
  birthFrame = frameNm;
  objectResolveResourceMap(resources);
  animAdd(&anim, static_cast<AnimationHeader*>(resources[goldAnm].resource), 0x204);
  // A placed pile shows the last pose of the fall at once.
  animSetToEnd(&anim);
  for (int i = 0; i < 5; ++i) placeSparkle(i);
}

Gold::~Gold() = default;

GameObject* Gold::clone() {
  void* block = GameObject::operator new(sizeof(Gold));
  return block ? new (block) Gold(*this) : nullptr;
}

void Gold::placeSparkle(int i) {
  Point3 v = eRandv();
  sparkles[i] = {pos.x + 8.0f * v.x, pos.y + 8.0f * v.y, pos.z + 8.0f * v.z + 8.0f};
}

int Gold::msg_save(void* buffer) {
  objbytes::writeI32(buffer, amount);
  return 4;
}

int Gold::msg_load(void* data, int size) {
  if (size < 4) return -1;
  amount = objbytes::readI32(data);
  return 4;
}

void Gold::msg_run() {
  if (landed) return;
  // An exact match on the frame plays the sound once, 18 frames into the fall.
  if (frameNm == birthFrame + 18) soundPlaySequence(fxSound("inv_drop_coin.anm"), this, 1.0f);
  animAdvanceAnimation(&anim, &pos, nullptr, nullptr);
  if (anim.flags & 0x80) {
    landed = 1;
    objectRemoveFromRunList(this);
  }
}

void Gold::msg_collision(GameObject* other) {
  if ((other->flags & kObjPredictionCopy) || !landed || !(other->flags & kObjPlayer) || amount == 0) return;
  soundPlaySequence(fxSound("inv_equip_coin.anm"), this, 1.0f);
  hudGivePlayerGold(playerIndexOf(other), pos, amount);
  // Deletion comes later, so the zero keeps a second player from being paid by the same pile and
  // makes msg_draw skip it.
  amount = 0;
  objectAddToDeleteList(this);
}

void Gold::msg_draw() {
  if (amount == 0) return;
  objectResolveResourceMap(resources);
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  if (_modelHeader* coins = static_cast<_modelHeader*>(resources[goldModel].resource))
    modelDraw(coins, static_cast<_texture*>(resources[goldTex].resource), 1, pos, &m, &anim,
              static_cast<unsigned long>(goldChunkMask(amount)), nullptr, 0);
  // Glow strength: amount + 4 up to 25, held back by the pile's age. For 10 coins it is 0 until
  // frame 20, 5 at frame 25 and 14 from frame 34 on.
  int a = amount + 4;
  if (a > 25) a = 25;
  if (frameNm - birthFrame - 20 < a) a = frameNm - birthFrame - 20;
  if (a < 0) a = 0;
  P_FaceSprite(pos, 12.0f, 6900.0f + 114.0f * static_cast<float>(amount < 50 ? amount : 50), 255, 200, 50, a,
               haloTexture2, 0, 2);
  if (amount < 11) return;
  for (int i = 0; i < 5; ++i) {
    // The five sparkles share a 50-frame cycle, each 10 frames ahead of the one before.
    int c = (frameNm + 10 * i) % 50;
    if (c == 49) {
      // The sparkle moves while its size is 0, so the jump is not seen. The size peaks at 2000 in
      // the middle of the cycle, at c = 25.
      placeSparkle(i);
      c = 0;
    }
    int size = static_cast<int>((1.0f - static_cast<float>(std::abs(c - 25)) * 0.04f) * 2000.0f);
    P_FaceSprite(sparkles[i], 12.0f, static_cast<float>(size), 255, 200, 50, 2 * a, haloTexture1,
                 static_cast<short>(frameAngle(4096) + i * 32768), 2);
  }
}
