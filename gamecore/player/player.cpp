// The player record: creation, the derived values, feat and skill ranks,
// potion and ammunition counts, marker colours and the checked conversion
// between the live and the stored form.
#include "gamecore/player/player.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/engine.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/playerobj.h"
#include "platform/log.h"

// Keeps the records of up to four players, all arrays here being indexed by player number.
// playerInit fills a record, after which the recompute functions derive maxima, bonuses, armour
// and weight from base abilities, equipment and feats. Feat ranks are found through gSkillTree, so
// playerGlobalInit has to fill it first. Equipment points into the inventory by number, not by
// address, and the stored form writes those numbers differently, so the two conversion functions
// translate them, checking a stored record in full before accepting it.
playerStruct player[4];
int32_t nmPlayers = 1;
int32_t healthPotionsLeft[4];
int32_t manaPotionsLeft[4];

namespace {

// Null where a player has no object in the world; nothing here deletes the objects.
Player* playerObjects[4] = {nullptr, nullptr, nullptr, nullptr};

// Rows go by class number. Columns feed, in order, carrying capacity, maximum energy, armour and
// maximum health.
constexpr int32_t abilityTable[5][4] = {
    {35, 20, 25, 35}, {26, 36, 27, 26}, {28, 30, 27, 30}, {28, 25, 35, 27}, {23, 39, 25, 28}};
constexpr int kStartEnergy[5] = {16, 35, 25, 21, 40};
constexpr int kHealthPerLevel[5] = {18, 16, 14, 14, 12};
constexpr int kEnergyPerLevel[5] = {6, 10, 8, 9, 14};
constexpr long long kFeatEndurance = 0x40, kFeatDefense = 0x80, kFeatWillpower = 0x100, kFeatArcaneQuiver = 0x10000;

// Largest first: the energy (rejuvenation) keys, then the healing keys.
const char* const potionType[18] = {
    "fullrejuvpotion", "giantrejuvpotion", "exrejuvpotion",  "greatrejuvpotion", "largerejuvpotion",
    "rejuvpotion",     "minorrejuvpotion", "smallrejuvpotion", "lesrejuvpotion",  "fullhealpotion",
    "gianthealpotion", "exhealingpotion",  "greathealpotion", "largehealpotion",  "healingpotion",
    "minorhealpotion", "smallhealpotion",  "leshealingpotion"};

bool validPlayer(int n) { return n >= 0 && n < 4; }

// An attribute's first value, 0 when the item has none.
int attributeOf(const item::description* d, int id) {
  const item::description::Attribute* a = item::findAttribute(d, id);
  return a ? a->value[0] : 0;
}

}  // namespace

// ---- references ------------------------------------------------------------------------------

item::description* playerStruct::itemAt(uint32_t ref) {
  // References run from 1 to 192 and 0 means none: 65 is entry 0 of list 1. The list's count is
  // not consulted, so the entry may be an unused one.
  if (ref == 0 || ref > 3 * 64) return nullptr;
  return &inventory[(ref - 1) / 64].entries[(ref - 1) % 64];
}
const item::description* playerStruct::itemAt(uint32_t ref) const {
  return const_cast<playerStruct*>(this)->itemAt(ref);
}
uint32_t playerStruct::refOf(const item::description* d) const {
  // Recognises an item by its address inside a list; a copy held elsewhere gives 0.
  for (int l = 0; l < 3; ++l) {
    const item::description* first = inventory[l].entries;
    if (d >= first && d < first + 64) return playerItemRef(l, static_cast<int>(d - first));
  }
  return 0;
}

Player* playerGetObject(int n) { return validPlayer(n) ? playerObjects[n] : nullptr; }
void playerSetObject(int n, Player* object) {
  if (validPlayer(n)) playerObjects[n] = object;
}

GameObject* playerGameObject(int n) { return playerGetObject(n); }

int playerIndexOf(GameObject* o) {
  auto* p = dynamic_cast<Player*>(o);
  return p ? p->playerNumber : -1;
}

Point2 playerMoveDelta(GameObject* o) {
  auto* p = dynamic_cast<Player*>(o);
  return p ? p->moveDelta : Point2{0, 0};
}

int32_t attackButton[4];
int32_t spellButton1[4];
int32_t spellButton2[4];
int32_t actionButton[4];
int32_t blockButton[4];
int32_t healthPotionButton[4];
int32_t energyPotionButton[4];
int32_t automapButton[4];
int32_t weaponToggleButton[4];

// ---- stored records ---------------------------------------------------------------------------

namespace {

int32_t storedRef(uint32_t ref) {
  // The stored form is list times 1000 plus index, with -1 for none: reference 70 becomes 1005,
  // list 1 entry 5.
  if (ref == 0 || ref > 3 * 64) return -1;
  return static_cast<int32_t>((ref - 1) / 64 * 1000 + (ref - 1) % 64);
}

// The live reference of a stored one; false for one that names no used entry.
bool liveRef(const playerStruct& p, uint32_t word, uint32_t* out) {
  const int32_t v = static_cast<int32_t>(word);
  if (v == -1) {
    *out = 0;
    return true;
  }
  if (v < 0) return false;
  // The count test also refuses indexes from 64 to 999, provided the counts were already checked
  // to be at most 64.
  const int list = v / 1000, index = v % 1000;
  if (list > 2 || index >= p.inventory[list].count) return false;
  *out = playerItemRef(list, index);
  return true;
}

bool hasNul(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

int refuse(const char* what) {
  // Returns 0 so that a check can log and fail in one statement.
  hostPrintf("player: a stored player record has %s; the record is refused\n", what);
  return 0;
}

}  // namespace

void playerToStored(const playerStruct& live, playerStruct* stored) {
  // All conversion happens in the copy; the live record stays usable as it is.
  std::memcpy(static_cast<void*>(stored), &live, sizeof live);
  // Entries past a list's count are packed too, matching the reader, which unpacks all 64.
  for (item::list& l : stored->inventory)
    for (item::description& d : l.entries) item::pack(&d);
  for (uint32_t& r : stored->equipment) r = static_cast<uint32_t>(storedRef(r));
  for (uint32_t& r : stored->weaponSet) r = static_cast<uint32_t>(storedRef(r));
  stored->offHandWeapon = static_cast<uint32_t>(storedRef(stored->offHandWeapon));
  stored->playerObjectWord = 0;
}

int playerFromStored(const void* bytes, size_t size, playerStruct* out) {
  if (size < sizeof(playerStruct)) return refuse("fewer than 23,984 bytes");
  // Checks and conversions run on this local copy, so a refused record leaves out untouched. Bytes
  // beyond the record's size are ignored.
  playerStruct p;
  std::memcpy(static_cast<void*>(&p), bytes, sizeof p);
  if (!hasNul(p.name, sizeof p.name)) return refuse("a name without its end");
  if (!hasNul(p.recallLevel, sizeof p.recallLevel)) return refuse("a recall level without its end");
  if (p.characterType < 0 || p.characterType > 9) return refuse("a character type outside 0-9");
  if (p.playerClass < 0 || p.playerClass > 4) return refuse("a class outside 0-4");
  if (p.wieldMode < 0 || p.wieldMode > 7) return refuse("a wield mode outside 0-7");
  if (p.activeWeaponSet < 0 || p.activeWeaponSet > 1) return refuse("a weapon set outside 0-1");
  if (p.level < 1 || p.level > 50 || p.earnedLevel < 1 || p.earnedLevel > 50) return refuse("a level outside 1-50");
  if (p.questCount < 0 || p.questCount > 64) return refuse("a quest count outside 0-64");
  // Only quests within the count are checked, so the count has to be tested first.
  for (int q = 0; q < p.questCount; ++q)
    if (!hasNul(p.quests[q].key, 32) || !hasNul(p.quests[q].description, 32))
      return refuse("a quest key without its end");
  for (int l = 0; l < 3; ++l) {
    item::list& list = p.inventory[l];
    if (list.count < 0 || list.count > 64) return refuse("an inventory count outside 0-64");
    for (int i = 0; i < 64; ++i) {
      item::description& d = list.entries[i];
      if (!item::unpack(&d)) return refuse("an item of a kind the tables do not hold");
      const item::itemTableEntry* row = d.entry();
      // List 0 holds kind 0, list 1 kind 1 and list 2 kind 2. Unused entries must unpack as well
      // but may have any row or none.
      if (i < list.count && (!row || row->kind != l)) return refuse("an inventory entry outside its list");
    }
  }
  // Must follow the inventory loop: liveRef judges each index against counts that are only now
  // known to be in range.
  for (uint32_t& r : p.equipment)
    if (!liveRef(p, r, &r)) return refuse("an equipment reference past its list");
  for (uint32_t& r : p.weaponSet)
    if (!liveRef(p, r, &r)) return refuse("a weapon-set reference past its list");
  if (!liveRef(p, p.offHandWeapon, &p.offHandWeapon)) return refuse("an off-hand reference past its list");
  for (const playerStruct::SkillRank& s : p.skills)
    if (s.id != -1 && (s.id < 1 || s.id > 61)) return refuse("a skill id outside the registry");
  for (uint8_t q : p.quickSpell)
    if (q > 14) return refuse("a quick spell outside the spell book");
  p.playerObjectWord = 0;
  std::memcpy(static_cast<void*>(out), &p, sizeof p);
  return 1;
}

// ---- creation ---------------------------------------------------------------------------------

int playerClassOfType(int type) {
  // Types come in pairs per class, so 6 and 7 both give 4; a type outside the table gives 3.
  static const int kClass[10] = {0, 0, 3, 3, 1, 1, 4, 4, 2, 2};
  return type >= 0 && type < 10 ? kClass[type] : 3;
}

void playerGlobalInit() {
  // Defaults go in first because the copy below stops at the END row and leaves the rest of each
  // block as set here.
  for (auto& block : gSkillTree)
    for (skillStruct& s : block) {
      s.flag = 255;
      s.maxRank = 1;
      s.reserved[0] = 0;
    }
  // Blocks by class number: the ranger's is 3, the wizard's 4.
  const skillStruct* const sources[5] = {WarriorSkillTree, ClericSkillTree, ShadowKnightSkillTree, RangerSkillTree,
                                         WizardSkillTree};
  for (int c = 0; c < 5; ++c) {
    for (int i = 0; i < 64; ++i) {
      const skillStruct& from = sources[c][i];
      skillStruct& to = gSkillTree[c][i];
      // The name is copied before the END test, so the end marker reaches gSkillTree too.
      std::snprintf(to.name, sizeof to.name, "%s", from.name);
      if (std::strcmp(from.name, "END") == 0) break;
      to.flag = from.flag;
      to.maxRank = from.maxRank;
      to.cost = from.cost;
      to.parameter = from.parameter;
      to.featBit = from.featBit;
    }
  }
}

void playerInit(int n, int type, char* name, signed char hairStyle, signed char hairColor, signed char beardStyle,
                signed char bodyVariant, char* abilities) {
  if (!validPlayer(n)) return;
  playerStruct& p = player[n];
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.marker168 = p.marker231 = p.marker23982 = 0xAA;
  // Zeroing is not enough here: the skill searches take an id of -1 as the end of the list.
  for (playerStruct::SkillRank& s : p.skills) s = {-1, -1};
  p.characterType = type;
  p.playerClass = playerClassOfType(type);
  for (item::list& l : p.inventory) {
    for (item::description& d : l.entries) d = item::description{};
    l.count = 0;
  }
  std::memcpy(p.recallLevel, "None", 5);
  p.energy = p.maxEnergy = 10.0f;
  p.gold = 500;
  p.healthPotionRate = p.energyPotionRate = 0.09f;
  p.maxWeight = 125.0f;
  p.abilitiesAssigned = 1;
  p.attackRating = 11;
  p.minDamage = 1;
  p.maxDamage = 2;
  p.unused220 = 1;
  p.unused21868 = -1;
  p.level = p.earnedLevel = 1;
  p.wieldMode = 5;
  p.quickSpell[0] = 0;
  p.quickSpell[1] = 1;
  for (spellStruct& s : p.spellBook) {
    s.type = -1;
    s.byte0 = 0;
  }
  p.health = p.maxHealth;
  // Given abilities replace the class's row entirely; the class comes from playerClassOfType and
  // always fits the table.
  for (int i = 0; i < 4; ++i)
    p.baseAbility[i] = abilities ? static_cast<signed char>(abilities[i]) : abilityTable[p.playerClass][i];
  playerRecomputeWeight(n);
  std::snprintf(p.name, sizeof p.name, "%s", name ? name : "");
  p.hairStyle = hairStyle;
  p.hairColor = hairColor;
  p.beardStyle = beardStyle;
  p.bodyVariant = bodyVariant;
  // The recompute lowers these to the maxima when the player already has an object. Class 4 at
  // level 1 has 12 * 2 + 28 / 2 = 38 health, so 53 becomes 38, while class 0 comes to exactly 53.
  p.health = 53.0f;
  p.energy = static_cast<float>(kStartEnergy[p.playerClass]);
  playerRecomputeAbilityModifiers();
  setupDefaultEquipment(n);
}

// ---- derived values ---------------------------------------------------------------------------

void playerRecomputeAbilityModifiers() {
  // Players without an object are passed over and keep their earlier derived values.
  for (int n = 0; n < nmPlayers && n < 4; ++n) {
    Player* obj = playerObjects[n];
    if (!obj) continue;
    playerStruct& p = player[n];
    // Starting again from the base values keeps repeated calls from piling up item bonuses.
    for (int i = 0; i < 4; ++i) p.ability[i] = p.baseAbility[i];
    p.stunResistance = 0.0f;
    for (int s = 0; s < 16; ++s) {
      const item::description* d = p.equipped(s);
      if (!d || !d->entry()) continue;
      // Attribute ids 7 to 10 raise abilities 0 to 3; id 30 is a percentage, so 25 adds 0.25.
      for (int i = 0; i < 4; ++i) p.ability[i] += attributeOf(d, 7 + i);
      p.stunResistance += static_cast<float>(attributeOf(d, 30)) * 0.01f;
    }
    static const int kOffset[4] = {30, 5, 30, 5};
    for (int i = 0; i < 4; ++i) {
      // Only what lies above the offset counts, held to 0 to 127 to fit the signed byte: ability 0
      // at 35 gives a bonus of 5.
      const int b = p.ability[i] - kOffset[i];
      obj->abilityBonus[i] = static_cast<int8_t>(b < 0 ? 0 : (b > 127 ? 127 : b));
    }
    const int c = p.playerClass >= 0 && p.playerClass < 5 ? p.playerClass : 3;
    p.healthPerLevel = static_cast<int8_t>(kHealthPerLevel[c]);
    // Halves are whole-number divisions: class 0 at level 1 with ability 35 and no feat gets 18 *
    // 2 + 35 / 2 = 53.
    p.maxHealth = static_cast<float>(p.healthPerLevel * (p.earnedLevel + 1) + 3 * playerGetFeatRank(n, kFeatDefense) +
                                     p.ability[3] / 2);
    p.maxEnergy = static_cast<float>(kEnergyPerLevel[c] * p.earnedLevel + 5 * playerGetFeatRank(n, kFeatWillpower) +
                                     p.ability[1] / 2);
    // Ability 35 with feat rank 2 gives 35 + 125 + 30 = 190.
    int capacity = p.ability[0] + 125 + 15 * playerGetFeatRank(n, kFeatEndurance);
    if (cheatMode) capacity += 5000;
    p.maxWeight = static_cast<float>(capacity > 9999 ? 9999 : capacity);
    // Its place matters: the call adds item bonuses to the maxima just set, and the limits below
    // must see the raised values.
    obj->armour = static_cast<int16_t>(recomputePaperDollModifiers(n));
    if (p.energy > p.maxEnergy) p.energy = p.maxEnergy;
    if (p.health > p.maxHealth) p.health = p.maxHealth;
  }
}

// Besides returning the armour, this adds to maxHealth and maxEnergy without resetting them, so
// both must be freshly derived before each call; otherwise item bonuses count twice.
int recomputePaperDollModifiers(int n) {
  Player* obj = playerGetObject(n);
  if (!obj) return 0;
  playerStruct& p = player[n];
  for (float& r : obj->resistances) r = 0.0f;
  // The weapon comes from the active set rather than from an equipment slot; the mask keeps the
  // index at 0 or 1.
  const item::description* w = p.itemAt(p.weaponSet[p.activeWeaponSet & 1]);
  const bool bow = w && w->entry() && w->entry()->weaponClass == 4;
  int armour = 0;
  for (int s = 0; s < 16; ++s) {
    item::description* d = p.equipped(s);
    // With a bow in use the shield gives nothing at all: neither armour nor resistances, health or
    // energy.
    if (!d || !d->entry() || (s == item::kSlotShield && bow)) continue;
    armour += d->entry()->kind == 1 ? item::getArmorBonus(d) : attributeOf(d, 13);
    // Attributes 0 to 4 are percentages for the five resistances, so 25 adds 0.25.
    for (int k = 0; k < 5; ++k) obj->resistances[k] += static_cast<float>(attributeOf(d, k)) * 0.01f;
    p.maxHealth += static_cast<float>(attributeOf(d, 5));
    p.maxEnergy += static_cast<float>(attributeOf(d, 6));
  }
  // Reads the ability with item bonuses in, so the abilities must be summed before the call.
  return armour + p.ability[2] / 2;
}

void playerRecomputeWeight(int n) {
  if (!validPlayer(n)) return;
  playerStruct& p = player[n];
  const bool quiver = playerGetFeatRank(n, kFeatArcaneQuiver) > 0;
  float w = 0.0f;
  for (item::list& l : p.inventory)
    for (int i = 0; i < l.count && i < 64; ++i) {
      item::description* d = &l.entries[i];
      const item::itemTableEntry* row = d->entry();
      if (!row) continue;
      // The feat halves ammunition alone: a stack weighing 10 counts as 5.
      w += item::getWeight(d) * (quiver && row->slot == item::kSlotAmmunition ? 0.5f : 1.0f);
    }
  p.weight = w;
}

// ---- ranks -----------------------------------------------------------------------------------

namespace {
// The row found in the class's tree is also the index into featRank. The whole featBit must be
// equal, and -1 means the class lacks the feat.
int featRow(int n, long long feat) {
  const int c = player[n].playerClass;
  if (c < 0 || c > 4) return -1;
  for (int i = 0; i < 64; ++i)
    if (gSkillTree[c][i].featBit == static_cast<uint64_t>(feat)) return i;
  return -1;
}
}  // namespace

int playerGetFeatRank(int n, long long feat) {
  if (!validPlayer(n)) return 0;
  const int row = featRow(n, feat);
  if (row < 0) return 0;
  const int rank = player[n].featRank[row];
  return rank < 0 ? 0 : rank;
}

void playerSetFeatRank(int n, long long feat, int rank) {
  if (!validPlayer(n)) return;
  const int row = featRow(n, feat);
  // Ranks only rise here: a rank equal to or below the present one changes nothing.
  if (row >= 0 && rank > player[n].featRank[row]) player[n].featRank[row] = static_cast<int8_t>(rank);
}

int playerGetSkillRank(int n, int skill) {
  if (!validPlayer(n)) return 0;
  for (const playerStruct::SkillRank& s : player[n].skills) {
    // Entries fill from the front, so the first free one ends the search.
    if (s.id == -1) break;
    if (s.id == skill) return s.rank;
  }
  return 0;
}

void playerSetSkillRank(int n, int skill, int rank) {
  if (!validPlayer(n)) return;
  for (playerStruct::SkillRank& s : player[n].skills) {
    // Overwrites the skill's own entry or takes the first free one, which keeps the used entries
    // together at the front.
    if (s.id == skill || s.id == -1) {
      s.id = static_cast<int16_t>(skill);
      s.rank = static_cast<int16_t>(rank);
      return;
    }
  }
  // Every entry holds another skill: the rank has nowhere to go.
}

// ---- counts ----------------------------------------------------------------------------------

int playerGetPotionsLeft(int n, int kind) {
  if (!validPlayer(n)) return 0;
  // Healing names start at 9 in potionType; a kind other than 0 counts the energy names at 0 to 8.
  // The total also refreshes the per-player count, which goes stale until the next call.
  const int first = kind == 0 ? 9 : 0;
  item::list& l = player[n].inventory[2];
  int count = 0;
  for (int i = 0; i < 64; ++i) {
    const item::itemTableEntry* row = l.entries[i].entry();
    if (!row) continue;
    for (int k = first; k < first + 9; ++k)
      if (std::strcmp(row->name, potionType[k]) == 0) count += static_cast<int16_t>(l.entries[i].quantity);
  }
  (kind == 0 ? healthPotionsLeft : manaPotionsLeft)[n] = count;
  return count;
}

int playerAmmoRemaining(int n) {
  if (!validPlayer(n)) return 0;
  for (const item::description& d : player[n].inventory[0].entries) {
    const item::itemTableEntry* row = d.entry();
    // Reports the first ammunition stack found, not the sum of several.
    if (row && row->slot == item::kSlotAmmunition) return static_cast<int16_t>(d.quantity);
  }
  return 0;
}

uint32_t playerGetMarkerColor(int n, int alpha) {
  static const uint8_t kColours[4][3] = {{0xB6, 0x2F, 0x3A}, {0x18, 0xD9, 0x1E}, {0xD8, 0xDB, 0x21}, {0x47, 0x3D, 0xD1}};
  const uint8_t* c = validPlayer(n) ? kColours[n] : nullptr;
  const uint32_t r = c ? c[0] : 0x80, g = c ? c[1] : 0x80, b = c ? c[2] : 0x80;
  // Red is the lowest byte and alpha the highest: player 0 at alpha 128 gives 0x803A2FB6. An
  // invalid player number gives grey.
  return r | (g << 8) | (b << 16) | (static_cast<uint32_t>(alpha) << 24);
}

bool playerIsRacePlayable(int type) { return type >= 0 && type < 10; }

// Diagnostic hooks: callable, without effect.
void playerLogInventory(int) {}
void playerPrintPaperDoll(int) {}
void playerDrawTargettingLine(int) {}
