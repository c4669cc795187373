// The player record, its stored form, the starting outfits, the grants of
// skills and feats, the inventory operations and messages, and the Player
// object.
#include "gamecore/player/player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/world.h"
#include "tests/support/call_record.h"
#include "gamecore/save/save.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/gamecore/objects/script_call.h"
#include "tests/support/host_capture.h"

namespace {

using item::description;

std::vector<std::vector<uint8_t>> sent;
std::vector<int> dropped;  // quantities of the items lying in the world
void collectDropped(GameObject* o) {
  if (auto* i = dynamic_cast<ItemProp*>(o)) dropped.push_back(i->item.quantity);
}
std::vector<int> itemsInWorld() {
  dropped.clear();
  objectIterateGrid(collectDropped);
  return dropped;
}

class PlayerRecord : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    playerGlobalInit();
    nmPlayers = 1;
    cheatMode = 0;
    levelFlags = 0;
    std::memset(levelName.current, 0, sizeof levelName.current);
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    for (playerStruct& p : player) p = playerStruct{};
    saved = msgHandler[15];
    msgHandler[15] = invMsgCallback;
    invMsgHandle = 15;
  }
  void TearDown() override {
    msgHandler[15] = saved;
    pads[0].held = 0;
    MC_Debug = 0;
    armorDebug = 0;
    objectClear();
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    cheatMode = 0;
    ObjectsTest::TearDown();
  }

 public:
  using ObjectsTest::addLump;
  // A fresh character of a type with its object (the derived values follow it).
  Player* make(int n, int type, const char* name = "Hero") {
    char text[32];
    std::snprintf(text, sizeof text, "%s", name);
    playerInit(n, type, text, 0, 1, -1, 0, nullptr);
    return new Player({0, 0, 0}, 0, n, 0);
  }
  static const item::itemTableEntry* row(const description& d) { return d.entry(); }
  static const char* kindName(const description* d) { return d && d->entry() ? d->entry()->name : ""; }
  description item(const char* spec, int mesh = 0) {
    description d;
    item::create(spec, &d, mesh, 0);
    EXPECT_NE(d.entry(), nullptr) << spec;
    return d;
  }
  // Adds an item to player n and answers its entry.
  description* give(int n, const char* spec, int quantity = 0) {
    description d = item(spec);
    if (quantity) d.quantity = static_cast<uint16_t>(quantity);
    const int i = addItemToInventory(n, &d, 0);
    EXPECT_GE(i, 0) << spec;
    return i < 0 ? nullptr : &player[n].inventory[d.entry()->kind].entries[i];
  }
  netHandler saved = nullptr;
};

// ---- the record ---------------------------------------------------------------------------------

// Every boot and level start makes its players anew: taking a slot is
// silent unless the debug switch asks for the trace, and then names the slot
// once per player made.
TEST_F(PlayerRecord, TakingASlotIsLoggedOnlyUnderTheDebugSwitch) {
  {
    LogCapture log;
    Player* first = make(0, 0);
    EXPECT_EQ(playerGetObject(0), first);
    EXPECT_FALSE(log.contains("unnulled")) << log.text();
  }
  debugPlayerSlots = 1;
  LogCapture log;
  Player* second = make(2, 1);
  Player* cut = new Player({0, 0, 0}, 0, 2, 1);
  debugPlayerSlots = 0;
  EXPECT_EQ(playerGetObject(2), second);
  EXPECT_EQ(log.text(), "player 2 unnulled\n");
  delete cut;
}

TEST_F(PlayerRecord, NewCharactersByClass) {
  struct Case {
    int type, cls;
    float health, maxHealth, energy, maxEnergy;
  } cases[] = {
      {0, 0, 53, 53, 16, 16},   // warrior: 18 x 2 + 35 / 2; energy 6 + 20 / 2
      {6, 4, 38, 38, 33, 33},   // wizard: 12 x 2 + 28 / 2; 14 + 39 / 2 lowers 40
      {12, 3, 53, 53, 21, 21},  // any other type is a ranger: 14 x 2 + 27 / 2 = 41 + the sword's...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    objectClear();
    make(0, c.type);
    const playerStruct& p = player[0];
    EXPECT_EQ(p.playerClass, c.cls);
    EXPECT_EQ(p.gold, 500);
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.wieldMode, c.cls == 3 ? 4 : (c.cls == 4 ? 3 : 0));  // the outfit's weapon
    EXPECT_STREQ(p.recallLevel, "None");
    EXPECT_EQ(p.marker168 & p.marker231 & p.marker23982, 0xAA);
    if (c.cls != 3) {
      EXPECT_EQ(p.maxHealth, c.maxHealth);
      EXPECT_EQ(p.health, c.health);
      EXPECT_EQ(p.maxEnergy, c.maxEnergy);
      EXPECT_EQ(p.energy, c.energy);
    } else {
      EXPECT_EQ(p.maxHealth, 14 * 2 + 27 / 2);
      EXPECT_EQ(p.health, 41.0f);
    }
  }
}

TEST_F(PlayerRecord, DerivedValues) {
  Player* obj = make(0, 0);
  playerStruct& p = player[0];
  // Cheat capacity stops at 9,999.
  p.baseAbility[0] = 200;
  cheatMode = 1;
  playerRecomputeAbilityModifiers();
  EXPECT_EQ(p.maxWeight, 200 + 125 + 5000);
  EXPECT_EQ(obj->abilityBonus[0], 127);  // 200 - 30 held to its byte
  p.baseAbility[0] = 5000;
  playerRecomputeAbilityModifiers();
  EXPECT_EQ(p.maxWeight, 9999.0f);
  cheatMode = 0;
  p.baseAbility[0] = 35;
  playerRecomputeAbilityModifiers();
  EXPECT_EQ(obj->abilityBonus[0], 5);
  EXPECT_EQ(obj->abilityBonus[1], 15);
  // A bow in the active set voids the shield.
  description* shield = give(0, "cshield1");
  ASSERT_NE(shield, nullptr);
  p.equipment[item::kSlotShield] = p.refOf(shield);
  playerRecomputeAbilityModifiers();
  const int withShield = obj->armour;
  description* bow = give(0, "shortbow");
  p.weaponSet[1] = p.refOf(bow);
  p.activeWeaponSet = 1;
  playerRecomputeAbilityModifiers();
  EXPECT_LT(obj->armour, withShield);
  p.activeWeaponSet = 0;
  playerRecomputeAbilityModifiers();
  EXPECT_EQ(obj->armour, withShield);
}

TEST_F(PlayerRecord, RanksAndWeights) {
  make(0, 0);
  // Feat ranks only rise; an unknown feat has none.
  playerSetFeatRank(0, 0x40, 3);
  playerSetFeatRank(0, 0x40, 1);
  EXPECT_EQ(playerGetFeatRank(0, 0x40), 3);
  EXPECT_EQ(playerGetFeatRank(0, 0x800), 0);
  EXPECT_EQ(playerGetFeatRank(7, 0x40), 0);
  // The warrior's second DualWield row is never found: the first one is.
  playerSetFeatRank(0, 0x40000, 2);
  EXPECT_EQ(player[0].featRank[5], 2);
  EXPECT_EQ(player[0].featRank[11], 0);
  // A new skill goes after the last one; a full list takes nothing.
  EXPECT_EQ(playerGetSkillRank(0, 33), 0);
  playerSetSkillRank(0, 33, 4);
  EXPECT_EQ(player[0].skills[2].id, 33);  // after Blunt and Slashing of the outfit
  EXPECT_EQ(playerGetSkillRank(0, 33), 4);
  for (playerStruct::SkillRank& s : player[0].skills) s = {1, 1};
  const playerStruct before = player[0];
  playerSetSkillRank(0, 40, 2);
  EXPECT_EQ(std::memcmp(&before, &player[0], sizeof before), 0);
  // Arrows weigh half with ArcaneQuiver; other items keep their weight.
  playerStruct& p = player[0];
  for (item::list& l : p.inventory) l.count = 0;
  for (item::list& l : p.inventory)
    for (description& d : l.entries) d = description{};
  description* arrows = give(0, "arrows", 40);
  description* axe = give(0, "axe");
  playerRecomputeWeight(0);
  const float full = p.weight;
  const float arrowWeight = item::getWeight(arrows), axeWeight = item::getWeight(axe);
  EXPECT_FLOAT_EQ(full, arrowWeight + axeWeight);
  // The ranger's tree has no ArcaneQuiver row: give the wizard's block one.
  std::snprintf(gSkillTree[0][20].name, 32, "ArcaneQuiver");
  gSkillTree[0][20].featBit = 0x10000;
  p.featRank[20] = 1;
  playerRecomputeWeight(0);
  EXPECT_FLOAT_EQ(p.weight, arrowWeight * 0.5f + axeWeight);
}

TEST_F(PlayerRecord, CountsAndColours) {
  make(0, 0);
  EXPECT_EQ(playerGetPotionsLeft(0, 0), 2);
  manaPotionsLeft[0] = 77;
  healthPotionsLeft[0] = 0;
  EXPECT_EQ(playerGetPotionsLeft(0, 0), 2);
  EXPECT_EQ(manaPotionsLeft[0], 77);  // kind 0 leaves the energy count alone
  EXPECT_EQ(playerGetPotionsLeft(0, 1), 2);
  EXPECT_EQ(playerAmmoRemaining(0), 0);
  EXPECT_EQ(playerGetMarkerColor(0, 0x40), 0x403A2FB6u);
  EXPECT_EQ(playerGetMarkerColor(3, 0), 0x00D13D47u);
  EXPECT_EQ(playerGetMarkerColor(9, 0x7F), 0x7F808080u);
}

// ---- the stored form --------------------------------------------------------------------------

TEST_F(PlayerRecord, StoredRecordGoldenBytesAndRoundTrip) {
  make(0, 0, "Brand");
  player[0].experience = 0x01020304;
  playerStruct stored;
  playerToStored(player[0], &stored);
  const auto* b = reinterpret_cast<const uint8_t*>(&stored);
  auto le32 = [&](size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b)), "Brand");
  EXPECT_EQ(static_cast<int8_t>(b[32]), 0);   // hair style
  EXPECT_EQ(static_cast<int8_t>(b[34]), -1);  // beard
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 36)), "None");
  EXPECT_EQ(le32(80), 0);   // class
  EXPECT_EQ(le32(84), 0);   // type
  EXPECT_EQ(b[88], 1);      // level
  EXPECT_EQ(le32(92), 0x01020304);
  EXPECT_EQ(le32(120), 35);  // strength as bought
  EXPECT_EQ(b[168], 0xAA);
  EXPECT_EQ(b[231], 0xAA);
  EXPECT_EQ(b[23982], 0xAA);
  EXPECT_EQ(le32(232), 500);
  EXPECT_EQ(le32(328 + 4608), 1);  // the weapons list holds the axe
  EXPECT_EQ(le32(21872), 0);       // the object word
  EXPECT_EQ(le32(21896 + 4 * item::kSlotBody), 1000);  // armour list entry 0
  EXPECT_EQ(le32(21896 + 4 * item::kSlotShield), -1);
  EXPECT_EQ(le32(21960), 0);       // weapon set 0: the axe, weapons entry 0
  EXPECT_EQ(le32(21960 + 4), -1);
  EXPECT_EQ(static_cast<int16_t>(b[23712] | b[23713] << 8), 60);
  EXPECT_EQ(b[23582], 0);  // wield mode: one-handed
  EXPECT_EQ(b[23580], 0);
  EXPECT_EQ(b[23581], 1);
  playerStruct back;
  ASSERT_EQ(playerFromStored(&stored, sizeof stored, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &player[0], sizeof back), 0);
  EXPECT_EQ(playerGetObject(0) != nullptr, true);  // the live object is not part of the record
}

TEST_F(PlayerRecord, RefusedStoredRecords) {
  make(0, 0);
  playerStruct good;
  playerToStored(player[0], &good);
  struct Case {
    const char* what;
    void (*spoil)(playerStruct&);
  } cases[] = {
      {"name without NUL", [](playerStruct& p) { std::memset(p.name, 'x', 32); }},
      {"recall level without NUL", [](playerStruct& p) { std::memset(p.recallLevel, 'x', 32); }},
      {"quest key without NUL", [](playerStruct& p) { p.questCount = 1; std::memset(p.quests[0].key, 'q', 32); }},
      {"type 10", [](playerStruct& p) { p.characterType = 10; }},
      {"class 5", [](playerStruct& p) { p.playerClass = 5; }},
      {"wield mode 8", [](playerStruct& p) { p.wieldMode = 8; }},
      {"weapon set 2", [](playerStruct& p) { p.activeWeaponSet = 2; }},
      {"level 0", [](playerStruct& p) { p.level = 0; }},
      {"earned level 51", [](playerStruct& p) { p.earnedLevel = 51; }},
      {"count 65", [](playerStruct& p) { p.inventory[2].count = 65; }},
      {"quest count -1", [](playerStruct& p) { p.questCount = -1; }},
      {"kind outside the tables", [](playerStruct& p) { p.inventory[0].entries[0].kind = 5000; }},
      {"reference past the count", [](playerStruct& p) { p.equipment[4] = 1000 + 63; }},
      {"reference to list 3", [](playerStruct& p) { p.weaponSet[1] = 3000; }},
      {"negative reference", [](playerStruct& p) { p.offHandWeapon = static_cast<uint32_t>(-5); }},
      {"skill 62", [](playerStruct& p) { p.skills[1].id = 62; }},
      {"skill 0", [](playerStruct& p) { p.skills[5].id = 0; }},
      {"quick spell 15", [](playerStruct& p) { p.quickSpell[1] = 15; }},
  };
  for (const Case& c : cases) {
    playerStruct bad = good;
    c.spoil(bad);
    playerStruct out = player[1];
    EXPECT_EQ(playerFromStored(&bad, sizeof bad, &out), 0) << c.what;
    EXPECT_EQ(std::memcmp(&out, &player[1], sizeof out), 0) << c.what;
  }
  playerStruct out;
  EXPECT_EQ(playerFromStored(&good, sizeof good - 1, &out), 0);
}

// ---- outfits and grants --------------------------------------------------------------------------

TEST_F(PlayerRecord, StartingOutfits) {
  struct Case {
    int type;
    const char* body;
    int bodyWord;
    const char* weapon;
    int weaponWord;
    int arrows;
    std::vector<int> skills;
  } cases[] = {
      {0, "leatherarmor1", 2, "axe", 7, 0, {60, 61}},
      {2, "leatherarmor1", 2, "shortbow", 9, 40, {60, 61}},
      {6, "cloth1armor1", 7, "quarterstaff", 5, 0, {60, 23}},
      {4, "leatherarmor1", 2, "mace", 7, 0, {60, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    objectClear();
    make(0, c.type);
    const playerStruct& p = player[0];
    const description* body = p.equipped(item::kSlotBody);
    EXPECT_STREQ(kindName(body), c.body);
    EXPECT_EQ(body ? body->prefix : -1, c.bodyWord);
    for (int s : {item::kSlotHands, item::kSlotFeet, item::kSlotLegs}) EXPECT_NE(p.equipped(s), nullptr) << s;
    const description* w = p.itemAt(p.weaponSet[p.activeWeaponSet]);
    EXPECT_STREQ(kindName(w), c.weapon);
    EXPECT_EQ(w ? w->prefix : -1, c.weaponWord);
    EXPECT_EQ(playerAmmoRemaining(0), c.arrows);
    EXPECT_EQ(queryInventoryItem("recallpotion", 0), 2);
    EXPECT_EQ(queryInventoryItem("leshealingpotion", 0), 2);
    EXPECT_EQ(queryInventoryItem("lesrejuvpotion", 0), 2);
    EXPECT_EQ(p.inventory[2].count, 3);  // one stack each
    for (int s : c.skills) EXPECT_EQ(playerGetSkillRank(0, s), 1) << s;
    if (c.arrows) {
      EXPECT_STREQ(kindName(p.itemAt(p.weaponSet[0])), "shortsword");
      EXPECT_EQ(p.itemAt(p.weaponSet[0])->prefix, 4);
    }
  }
  // A skirmish level gives only the skills.
  objectClear();
  std::snprintf(levelName.current, sizeof levelName.current, "skirm2");
  make(0, 0);
  for (const item::list& l : player[0].inventory) EXPECT_EQ(l.count, 0);
  EXPECT_EQ(playerGetSkillRank(0, 61), 1);
  EXPECT_EQ(cheatMode, 0);
}

TEST_F(PlayerRecord, TheDebugStart) {
  // Both stick clicks held: the cheat flag and every feat of the class tree;
  // without the card's debug setting the outfit is the usual one.
  pads[0].held = PAD_L3 | PAD_R3;
  MC_Debug = 0;
  make(0, 0);
  EXPECT_EQ(cheatMode, 1);
  int feats = 0;
  for (const skillStruct* f = WarriorSkillTree; !std::strstr(f->name, "END"); ++f, ++feats)
    EXPECT_EQ(playerGetFeatRank(0, static_cast<long long>(f->featBit)), 1) << f->name;
  EXPECT_GT(feats, 0);
  EXPECT_STREQ(kindName(player[0].equipped(item::kSlotBody)), "leatherarmor1");
  EXPECT_EQ(queryInventoryItem("gaspotion", 0), 0);

  // With it, the test collection: every kind a tester needs, the chosen
  // armour in four grades with the first worn, and shields while they fit.
  MC_Debug = 1;
  const struct {
    uint8_t armour;
    std::vector<const char*> has, hasNot;
    const char* worn;
  } cases[] = {
      {kArmorDebugLeather | kArmorDebugPlate | kArmorDebugShields,
       {"leatherarmor1", "leatherhelmet3", "platemail4", "plateleggings2", "shield1", "donkeyshield2"},
       {"chainmail1", "cloth1armor1"},
       "leatherarmor1"},
      {kArmorDebugChain, {"chainmail1", "chainboots4"}, {"leatherarmor1", "platemail1", "shield1"}, "chainmail1"},
  };
  for (const auto& c : cases) {
    objectClear();
    armorDebug = c.armour;
    make(0, 0);
    const playerStruct& p = player[0];
    for (const char* kind : {"gaspotion", "firepotion", "explodingpotion", "fireeye", "soulgem", "carapace"})
      EXPECT_EQ(queryInventoryItem(kind, 0), 10) << kind;
    for (const char* kind : {"ring", "earring", "choker", "amulet"}) EXPECT_EQ(queryInventoryItem(kind, 0), 3) << kind;
    EXPECT_EQ(queryInventoryItem("arrows", 0), 40);
    for (const char* kind : {"shortbow", "warstaff", "grandrod", "greatbow", "broadsword", "diresword", "warscythe", "dagger"})
      EXPECT_GE(queryInventoryItem(kind, 0), 1) << kind;
    for (const char* kind : c.has) EXPECT_EQ(queryInventoryItem(kind, 0), 1) << kind;
    for (const char* kind : c.hasNot) EXPECT_EQ(queryInventoryItem(kind, 0), 0) << kind;
    EXPECT_STREQ(kindName(p.equipped(item::kSlotBody)), c.worn);
    for (const item::list& l : p.inventory) EXPECT_LE(l.count, 64);
    EXPECT_EQ(playerGetSkillRank(0, 61), 1);
  }
  EXPECT_EQ(player[0].inventory[1].count, 20);  // the chain set alone
  // No material chosen: one of cloth, leather and chain.
  objectClear();
  armorDebug = 0;
  make(0, 0);
  int sets = 0;
  for (const char* kind : {"cloth1armor1", "leatherarmor1", "chainmail1", "platemail1"}) sets += queryInventoryItem(kind, 0);
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(queryInventoryItem("platemail1", 0), 0);
}

TEST_F(PlayerRecord, GrantsOfSkillsAndFeats) {
  make(0, 0);
  playerStruct& p = player[0];
  // Passive skills take no book entry; active ones take the first free one.
  givePlayerSkill(60, 0);
  EXPECT_EQ(p.spellBook[0].type, -1);
  givePlayerSkill(34, 0);
  EXPECT_STREQ(p.spellBook[0].name, "newstyle");
  EXPECT_EQ(p.spellBook[0].type, 34);
  EXPECT_EQ(p.spellBook[0].byte0, 1);
  EXPECT_EQ(playerGetSkillRank(0, 34), 1);
  givePlayerSkill(34, 0);
  EXPECT_EQ(p.spellBook[1].type, -1);  // already in the book
  // Feats: Defense adds three hit points once; a passive feat takes no entry.
  const float health = p.health;
  EXPECT_EQ(givePlayerFeat(0x80, 0, -1), 0x80);
  EXPECT_EQ(p.health, std::min(health + 3.0f, p.maxHealth));
  EXPECT_EQ(p.spellBook[1].type, -1);
  EXPECT_EQ(givePlayerFeat(0x80, 0, -1), -2);
  EXPECT_EQ(givePlayerFeat(0x20000, 0, -1), 0x20080);  // Slam takes an entry
  EXPECT_STREQ(p.spellBook[1].name, "Slam");
  EXPECT_EQ(givePlayerFeat(0x1, 0, -1), 0);  // not in the spell table
  // A full book takes the point and raises the rank but grants nothing.
  for (spellStruct& s : p.spellBook) s.type = 5;
  p.skillPoints = 2;
  const uint64_t bits = p.featBits;
  inventoryAdjustSkill(0, 0, 0x40);
  EXPECT_EQ(p.skillPoints, 1);
  EXPECT_EQ(playerGetFeatRank(0, 0x40), 1);
  EXPECT_EQ(p.featBits, bits);
  inventoryAdjustSkill(0, 1, 41);
  EXPECT_EQ(p.skillPoints, 0);
  EXPECT_EQ(playerGetSkillRank(0, 41), 1);
  inventoryAdjustSkill(0, 1, 41);  // no point left
  EXPECT_EQ(playerGetSkillRank(0, 41), 1);
}

// ---- inventory operations ------------------------------------------------------------------------

TEST_F(PlayerRecord, InventoryOperations) {
  struct Case {
    const char* what;
    void (*run)(PlayerRecord&);
  };
  const Case cases[] = {
      {"stacking", [](PlayerRecord& t) {
         description* a = t.give(0, "leshealingpotion");
         const int q = a->quantity;
         description same = *a;
         same.quantity = 3;
         EXPECT_EQ(addItemToInventory(0, &same, 0), a - player[0].inventory[2].entries);
         EXPECT_EQ(a->quantity, q + 3);
         same.prefix = 9;  // another quality word is another entry
         const int at = addItemToInventory(0, &same, 0);
         EXPECT_EQ(at, player[0].inventory[2].count - 1);
       }},
      {"a full list", [](PlayerRecord& t) {
         description d = t.item("axe");
         while (player[0].inventory[0].count < 64) addItemToInventory(0, &d, 0);
         EXPECT_EQ(addItemToInventory(0, &d, 0), -1);
       }},
      {"removing entry 0 of three", [](PlayerRecord& t) {
         playerStruct& p = player[0];
         const uint32_t armour = p.equipment[item::kSlotBody];
         const uint32_t boots = p.equipment[item::kSlotFeet];
         ASSERT_EQ(armour, playerItemRef(1, 0));
         removeItemFromInventory(0, 0, 1, 0);
         EXPECT_EQ(p.equipment[item::kSlotBody], 0u);
         EXPECT_EQ(p.equipment[item::kSlotFeet], boots - 1);
         EXPECT_STREQ(kindName(p.equipped(item::kSlotFeet)), "leatherboots1");
         EXPECT_EQ(p.inventory[1].count, 3);
         for (int i = 0; i < 3; ++i) EXPECT_EQ(p.inventory[1].entries[i].listIndex, i);
         for (int i = 3; i < 64; ++i) EXPECT_EQ(p.inventory[1].entries[i].kind, 0u);
       }},
      {"removing the wielded weapon", [](PlayerRecord&) {
         removeItemFromInventory(0, 0, 0, 0);
         EXPECT_EQ(player[0].wieldMode, 5);
         EXPECT_EQ(player[0].weaponSet[0], 0u);
       }},
      {"dual wield", [](PlayerRecord& t) {
         playerSetFeatRank(0, 0x40000, 1);
         description* shield = t.give(0, "cshield1");
         equipItem(0, shield, 1);
         description* second = t.give(0, "dagger");
         equipItem(0, second, 1);
         playerStruct& p = player[0];
         EXPECT_EQ(p.wieldMode, 7);
         EXPECT_EQ(p.equipment[item::kSlotSecondWeapon], p.refOf(second));
         EXPECT_EQ(p.offHandWeapon, p.refOf(second));
         EXPECT_EQ(p.equipment[item::kSlotShield], 0u);
         // The main weapon leaves: the off hand takes over through a message.
         unequipItem(0, p.itemAt(p.weaponSet[0]));
         EXPECT_EQ(p.itemAt(p.weaponSet[0]), second);
         EXPECT_EQ(p.offHandWeapon, 0u);
         EXPECT_EQ(p.wieldMode, 0);
       }},
      {"shield with a two-handed sword, then a bow", [](PlayerRecord& t) {
         playerStruct& p = player[0];
         description* sword = t.give(0, "claymore+requiredlevel1");
         equipItem(0, sword, 1);
         EXPECT_EQ(p.wieldMode, 1);
         description* shield = t.give(0, "cshield1");
         equipItem(0, shield, 1);
         EXPECT_EQ(p.wieldMode, 5);
         EXPECT_EQ(p.equipment[item::kSlotBothHands], 0u);
         EXPECT_EQ(p.equipment[item::kSlotShield], p.refOf(shield));
         description* bow = t.give(0, "shortbow");
         equipItem(0, bow, 1);
         EXPECT_EQ(p.wieldMode, 4);
         EXPECT_EQ(p.equipment[item::kSlotShield], p.refOf(shield));
       }},
      {"the ring slots", [](PlayerRecord& t) {
         playerStruct& p = player[0];
         description* r[3];
         for (description*& x : r) x = t.give(0, "ring+resistfire12");
         for (description* x : r) equipItem(0, x, 1);
         EXPECT_EQ(p.equipment[item::kSlotRing], p.refOf(r[2]));
         EXPECT_EQ(p.equipment[item::kSlotSecondRing], p.refOf(r[1]));
       }},
      {"grid drops of 35 arrows and a sale", [](PlayerRecord& t) {
         t.addLump("equipmnt.lmp", toolwriters::LumpWriter{});
         description* arrows = t.give(0, "arrows", 35);
         const int index = static_cast<int>(arrows - player[0].inventory[0].entries);
         inventoryGridDropItem(0, index, 0, 0, 0, 0, 0);
         EXPECT_EQ(arrows->quantity, 15);
         EXPECT_EQ(itemsInWorld(), std::vector<int>{20});
         inventoryGridDropItem(0, index, 0, 0, 0, 0, 1);  // sold: nothing in the world
         EXPECT_EQ(itemsInWorld(), std::vector<int>{20});
         EXPECT_EQ(queryInventoryItem("arrows", 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objectClear();
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    make(0, 0);
    c.run(*this);
  }
}

TEST_F(PlayerRecord, WieldRules) {
  make(0, 6);  // a wizard
  make(1, 0);
  description leather = item("leatherarmor1"), circlet = item("circlet11"), sword = item("longsword");
  description needy = item("axe+requiredlevel10+requiredstrength30");
  // Of the small blades only the dagger, dirk and kris are a wizard's.
  description dagger = item("dagger"), kris = item("kris"), blade = item("blade");
  player[1].level = 5;
  player[1].ability[0] = 20;
  struct Case {
    int n;
    description* d;
    int status;
  } cases[] = {{0, &leather, 1}, {0, &circlet, 0}, {0, &sword, 1}, {1, &needy, 3}, {1, &sword, 0},
               {0, &dagger, 0},  {0, &kris, 0},    {0, &blade, 1}, {1, &blade, 0}};
  for (const Case& c : cases) EXPECT_EQ(inventoryCheckWieldingStatus(c.n, c.d), c.status) << kindName(c.d);
}

// ---- messages --------------------------------------------------------------------------------

void capture(unsigned char* m, int length) { sent.emplace_back(m, m + length); }

TEST_F(PlayerRecord, MessagesGoldenBytes) {
  make(0, 0);
  msgHandler[15] = capture;
  sent.clear();
  description* axe = player[0].itemAt(player[0].weaponSet[0]);
  const int32_t at = invItemOffset(axe);
  EXPECT_EQ(at, 328);
  msgInventoryGridDropItem(1, 0x01020304, 2, 8, 74, 3, 2);
  msgEquipItem(0, axe, 1);
  msgUnequipItem(0, axe);
  msgInventoryExit(1, 2, 1);
  msgResetPlayerAnimations(3, 7);
  msgInventoryAdjustAbility(2, 3);
  msgInventoryAdjustSkill(1, 0, 0x4000000);
  msgInvItemSetAttributes(0, 2, 5, axe);
  msgLevelUp(2, 9);
  msgDrinkPotion(1, 1, -2, 3, 4);
  const std::vector<std::vector<uint8_t>> golden = {
      {0, 1, 8, 0, 4, 3, 2, 1, 74, 0, 2, 3, 2},
      {1, 1, 0, 0, 0x48, 1, 0, 0},
      {2, 0, 0, 0, 0x48, 1, 0, 0},
      {4, 1, 2, 1},
      {5, 3, 7},
      {6, 2, 3, 0},
      {7, 1, 0, 0, 0, 0, 0, 4},
      {8, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0x48, 1, 0, 0},
      {9, 2, 9},
      {10, 1, 1, 0, 0xFE, 0xFF, 3, 0, 4, 0},
  };
  EXPECT_EQ(sent, golden);
}

TEST_F(PlayerRecord, MessagesHandled) {
  make(0, 0);
  playerStruct& p = player[0];
  description* axe = p.itemAt(p.weaponSet[0]);
  // Single play: each sender has taken effect when it returns.
  msgUnequipItem(0, axe);
  EXPECT_EQ(p.weaponSet[0], 0u);
  msgEquipItem(0, axe, 1);
  EXPECT_EQ(p.itemAt(p.weaponSet[0]), axe);
  msgLevelUp(0, 7);
  EXPECT_EQ(p.level, 7);
  EXPECT_EQ(p.experience, 0);
  EXPECT_EQ(p.skillPoints, 0);
  // Ignored and refused messages change nothing.
  const playerStruct before = p;
  std::vector<std::vector<uint8_t>> bad = {
      {3, 0, 0, 0},
      {11, 0, 0},
      {0xFF, 0, 0},
      {9, 0},                                 // short
      {9, 4, 3},                              // player 4
      {9, 0, 0},                              // level 0
      {5, 0, 8},                              // wield mode 8
      {1, 1, 0, 0, 0x49, 1, 0, 0},            // not on an entry
      {1, 1, 1, 0, 0x48, 1, 0, 0},            // another player's entry
      {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // column 9
      {0, 0, 8, 0, 0, 0, 0, 0, 75, 0, 0, 0, 0},  // row 75
      {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0},  // index past the count
      {7, 0, 0, 0, 0, 8, 0, 0},               // a feat bit not of the class
      {7, 0, 1, 0, 62, 0, 0, 0},              // skill 62
  };
  p.skillPoints = 0;
  const playerStruct withPoints = p;
  for (std::vector<uint8_t>& m : bad) invMsgCallback(m.data(), static_cast<int>(m.size()));
  EXPECT_EQ(std::memcmp(&withPoints, &p, sizeof p), 0);
  (void)before;
  // Column 8, row 74 names the last grid cell.
  std::vector<uint8_t> last = {0, 0, 8, 0, 2, 0, 0, 0, 74, 0, 2, 3, 2};
  invMsgCallback(last.data(), 13);
  EXPECT_EQ(p.inventory[2].entries[2].quantity, 1);  // one of the two mana potions drunk
  // Message 10 reaches the potion: an energy potion goes into the pool.
  p.pendingEnergy = 0.0f;
  p.energy = 0.0f;
  p.maxEnergy = 500.0f;
  p.health = 10.0f;
  msgDrinkPotion(0, 1, 2, 3, 4);
  EXPECT_EQ(p.pendingEnergy, 60.0f);  // the one lesser potion left: 60 points
  EXPECT_EQ(queryInventoryItem("lesrejuvpotion", 0), 0);
}

// ---- the Player object -------------------------------------------------------------------------

TEST_F(PlayerRecord, ThePlayerObject) {
  struct Case {
    int players;
    uint8_t small;
    const char* lump;
  } lumps[] = {{1, 0, "select.lmp"}, {2, 0, "select2.lmp"}, {1, 1, "select2.lmp"}};
  for (const Case& c : lumps) {
    nmPlayers = c.players;
    coreForceSmallCharacters = c.small;
    make(0, 0);
    EXPECT_STREQ(selectLumpName, c.lump);
  }
  coreForceSmallCharacters = 0;
  nmPlayers = 4;
  objectClear();
  Player* first = make(0, 0);
  Player* last = make(3, 8);
  EXPECT_EQ(first->state, 2);
  EXPECT_EQ(first->idleVoiceDelay, 3000);
  EXPECT_EQ(last->idleVoiceDelay, 9750);
  EXPECT_EQ(first->hairModel, nullptr);  // no lump holds the looks here
  EXPECT_EQ(first->beardTexture, nullptr);
  EXPECT_EQ(first->flags & 0x1004040u, 0x1004040u);
  EXPECT_EQ(first->radius, 12.0f);
  EXPECT_EQ(first->cullRadius, 48);
  EXPECT_EQ(playerGetObject(3), last);
  EXPECT_EQ(first->playerLight.link, nullptr);  // no light in an ordinary level
  // The light of dim levels; halved by the level-table bit.
  levelFlags = 0x800000;
  Player* lit = make(1, 2);
  EXPECT_NE(lit->playerLight.link, nullptr);
  EXPECT_EQ(lit->playerLight.colour[0], 94);
  EXPECT_EQ(lit->playerLight.colour[3], -32);
  EXPECT_EQ(lit->playerLight.radius, 252.0f);
  levelFlags = 0;
  // The cut-scene copy leaves the record's object alone.
  Player* cut = new Player({0, 0, 0}, 0, 0, 1);
  EXPECT_EQ(thereIsACutPlayer, 1);
  EXPECT_EQ(playerGetObject(0), first);
  delete cut;
  EXPECT_EQ(thereIsACutPlayer, 0);
  EXPECT_EQ(playerGetObject(0), first);
  // Who a player fights.
  Creature* monster = new Creature({50, 0, 0}, 0, nullptr, 10, nullptr);
  Creature* npc = new Creature({50, 0, 0}, 0, nullptr, 10, nullptr);
  npc->flags |= kObjFriendly;
  Creature* shy = new Creature({50, 0, 0}, 0, nullptr, 10, nullptr);
  shy->flags |= kObjNeverTarget;
  Creature* charmed = new Creature({50, 0, 0}, 0, nullptr, 10, nullptr);
  charmed->charmTime = 30;
  Creature* tame = new Creature({50, 0, 0}, 0, nullptr, 10, nullptr);
  tame->creatureFlags |= kCreatureFriendly;
  struct Foe {
    GameObject* o;
    int enemy;
  } foes[] = {{monster, 1}, {last, 0}, {npc, 0}, {shy, 0}, {charmed, 0}, {tame, 0}, {nullptr, 0}};
  for (const Foe& f : foes) EXPECT_EQ(first->isEnemy(f.o), f.enemy);
  // A charge hits what is less than 60 units above; higher up it has run
  // into the world, which takes no blow; out of the charge nothing happens.
  first->state = 9;
  auto* charge = new SpellCharge(1, first, &skillCharge);
  first->addSpell(charge);
  monster->pos.z = first->pos.z + 59;
  monster->health = 1000.0f;
  first->msg_collision(monster);
  EXPECT_EQ(charge->hitDone, 1);
  EXPECT_LE(monster->health, 1000.0f - 120.0f) << "the charge's blow at rank 1";
  charge->hitDone = 0;
  monster->health = 1000.0f;
  monster->pos.z = first->pos.z + 60;
  first->msg_collision(monster);
  EXPECT_EQ(charge->hitDone, 1);
  EXPECT_EQ(monster->health, 1000.0f);
  charge->hitDone = 0;
  first->state = 3;
  first->msg_collision(monster);
  EXPECT_EQ(charge->hitDone, 0);
  delete charge;
  // The prediction copy owns no links; none without a block.
  first->enemy.first = nullptr;
  Player* copy = static_cast<Player*>(first->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->spells.empty());
  EXPECT_TRUE(copy->sweepList.empty());
  EXPECT_EQ(copy->playerNumber, 0);
  copy->flags |= kObjPredictionCopy;
  delete copy;
  EXPECT_EQ(playerGetObject(0), first);
  std::vector<void*> taken;
  while (void* b = blockAlloc(sizeof(Player))) taken.push_back(b);
  EXPECT_EQ(first->clone(), nullptr);
  for (void* b : taken) blockFree(b);
  // Stuns and chunks do nothing; the dismount frees the player.
  const int16_t s = first->state;
  first->stun(100);
  EXPECT_EQ(first->state, s);
  frameNm = 77;
  first->dismount();
  EXPECT_EQ(first->state, 2);
  EXPECT_EQ(first->stateFrame, 77);
}

TEST_F(PlayerRecord, TheSharedScreenKeepsPlayersInside) {
  Player* p = make(0, 0);
  // A camera 400 up looking straight down; each side plane falls at 0.6 from
  // the vertical, so at the ground the view reaches 300 to each side.
  worldCameraPos = Point3{100, 50, 400};
  const float in[4][2] = {{0.8f, 0}, {-0.8f, 0}, {0, 0.8f}, {0, -0.8f}};
  for (int i = 0; i < 4; ++i) worldFrustum[i] = FrustumPlane{{in[i][0], in[i][1], -0.6f}, 0.0f};
  struct Case {
    Point3 at;
    bool outside;
  } cases[] = {
      {{100, 50, 0}, false},   // below the camera
      {{450, 50, 0}, false},   // past the view's edge, within the 60 to spare
      {{470, 50, 0}, true},    // beyond them
      {{-270, 50, 0}, true},   // on the other side
      {{100, 405, 0}, false},
      {{100, -315, 0}, true},
      {{305, 50, 200}, false},  // higher up the view is narrower: 150 and 60
      {{320, 50, 200}, true},
      {{100, 50, 400}, false},  // at the camera's height the planes meet above it
  };
  for (const Case& c : cases) {
    Point3 at = c.at;
    EXPECT_EQ(p->outsideFrustum(&at), c.outside) << at.x << " " << at.y << " " << at.z;
  }
  // A side plane lying flat keeps no one in.
  worldFrustum[0] = FrustumPlane{{0, 0, 1}, 0.0f};
  Point3 far = {-5000, 50, 0};
  EXPECT_FALSE(p->outsideFrustum(&far));
}

// ---- the natives that reward and test the players ---------------------------------------------

class PlayerNatives : public PlayerRecord {
 protected:
  void SetUp() override {
    PlayerRecord::SetUp();
    resetScriptHost();
    gameDifficulty = 1;
    worldDifficulty = 1.0f;
    addLump("equipmnt.lmp", toolwriters::LumpWriter{});  // the models of items lying in the world
  }
  void TearDown() override {
    scriptSetScript(nullptr, 0);
    PlayerRecord::TearDown();
  }
  // n fresh warriors, each with its object.
  void party(int n) {
    nmPlayers = nmPlayersAlive = n;
    for (int i = 0; i < n; ++i) {
      make(i, 0);
      playersAlive[i] = i;
    }
  }
  cell call(const std::string& name, const std::vector<scripttests::Arg>& args = {}) {
    return scripttests::callNative(image, name, args);
  }
  int carried(int n) const {
    int total = 0;
    for (const item::list& l : player[n].inventory) total += l.count;
    return total;
  }
  toolwriters::Bytes image;
};

TEST_F(PlayerNatives, GoldIsSharedAndTakingItStopsAtNothing) {
  party(3);
  struct Case {
    const char* native;
    cell amount;
    int32_t before[3], after[3];
  } cases[] = {
      {"givePlayerGold", 100, {0, 5, 10}, {33, 38, 43}},
      {"givePlayerGold", -100, {0, 50, 10}, {-33, 17, -23}},  // no clamp when giving
      {"takePlayerGold", 100, {10, 40, 33}, {0, 7, 0}},
      {"takePlayerGold", -30, {0, 0, 0}, {10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.native) + " " + std::to_string(c.amount));
    for (int i = 0; i < 3; ++i) player[i].gold = c.before[i];
    EXPECT_EQ(call(c.native, {c.amount}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(player[i].gold, c.after[i]) << i;
    EXPECT_EQ(call("checkPlayerGold"), c.after[0] + c.after[1] + c.after[2]);
  }
}

TEST_F(PlayerNatives, ItemsAreCountedAndRemovedByKindName) {
  party(2);
  // Each warrior starts with two healing potions; player 1 has two arrows' stacks more.
  give(1, "arrows", 30);
  EXPECT_EQ(call("playerHasItem", {std::string("leshealingpotion")}), 4);
  EXPECT_EQ(call("countQuestItems", {std::string("leshealingpotion")}), 2);
  EXPECT_EQ(call("playerHasItem", {std::string("arrows")}), 30);
  EXPECT_EQ(call("countQuestItems", {std::string("arrows")}), 0);
  const int before[2] = {carried(0), carried(1)};
  // Of every player (-1): the one entry whose kind name the text holds goes.
  call("removePlayerItem", {cell{-1}, std::string("axe")});
  EXPECT_EQ(carried(0), before[0] - 1);
  EXPECT_EQ(carried(1), before[1] - 1);
  EXPECT_EQ(player[0].itemAt(player[0].weaponSet[0]), nullptr) << "the wielded axe went with its entry";
  // Of one player; a name nobody carries and a player past the party do nothing.
  call("removePlayerItem", {cell{1}, std::string("arrows")});
  EXPECT_EQ(call("playerHasItem", {std::string("arrows")}), 0);
  for (cell who : {cell{1}, cell{2}, cell{-2}}) call("removePlayerItem", {who, std::string("leatherarmor1")});
  EXPECT_EQ(carried(0), before[0] - 1);
  EXPECT_EQ(carried(1), before[1] - 3);
  call("removePlayerItem", {cell{0}, std::string("nosuchthing")});
  EXPECT_EQ(carried(0), before[0] - 1);
}

TEST_F(PlayerNatives, GivenItemsAreEquippedOnlyWhereCarried) {
  party(2);
  player[1].weight = player[1].maxWeight;  // player 1 can carry nothing more
  const int before[2] = {carried(0), carried(1)};
  EXPECT_EQ(call("givePlayerItem", {std::string("longsword"), cell{1}}), 0);
  EXPECT_EQ(carried(0), before[0] + 1);
  const description* wielded = player[0].itemAt(player[0].weaponSet[player[0].activeWeaponSet]);
  ASSERT_NE(wielded, nullptr);
  EXPECT_STREQ(wielded->entry()->name, "longsword");
  // Too heavy: it lies at player 1's feet, and player 1 still wields the axe.
  EXPECT_EQ(carried(1), before[1]);
  EXPECT_EQ(itemsInWorld().size(), 1u);
  EXPECT_STREQ(player[1].itemAt(player[1].weaponSet[0])->entry()->name, "axe");
  // Without equip the item is only carried.
  call("givePlayerItem", {std::string("dagger"), cell{0}});
  EXPECT_EQ(carried(0), before[0] + 2);
  EXPECT_STREQ(player[0].itemAt(player[0].weaponSet[player[0].activeWeaponSet])->entry()->name, "longsword");
}

TEST_F(PlayerNatives, RandomRewardsAndTheOrcCavesFixedOne) {
  struct Case {
    const char* level;
    int difficulty, given;
    const char* fixed;
  } cases[] = {
      {"varnholt", 1, 1, nullptr},
      {"orccave1", 1, 2, "shortsword"},
      {"orccave1b", 3, 2, "falchion"},
      {"orccave1", 0, 1, nullptr},  // no fixed reward outside the three difficulties
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + std::to_string(c.difficulty));
    objectClear();
    party(2);
    std::snprintf(levelName.current, sizeof levelName.current, "%s", c.level);
    gameDifficulty = c.difficulty;
    syncRandState = 12345;
    const int before[2] = {carried(0), carried(1)};
    call("givePlayerRandom");
    for (int n = 0; n < 2; ++n) EXPECT_EQ(carried(n), before[n] + c.given) << n;
    if (c.fixed) {
      EXPECT_EQ(queryInventoryItem(c.fixed, 0), 1);
      int index = -1, list = 0;
      inventoryGetItemIndex(0, c.fixed, &index, &list);
      ASSERT_GE(index, 0);
      const description& d = player[0].inventory[list].entries[index];
      EXPECT_EQ(d.prefix, c.difficulty == 1 ? 18 : 36);
      EXPECT_EQ(d.suffix, c.difficulty == 1 ? 51 : 53);
    }
  }
}

TEST_F(PlayerNatives, HealingAndTheGotItemLine) {
  party(2);
  player[0].health = 5.0f;
  player[1].health = 0.0f;  // the dead stay dead
  call("healPlayer");
  EXPECT_EQ(player[0].health, player[0].maxHealth);
  EXPECT_EQ(player[1].health, 0.0f);

  struct Case {
    int players, active;
    float health1;
    int speaker, activeAfter;
  } cases[] = {
      {1, -1, 10, 0, 0},  // none active: player 0, and it stays active
      {2, 3, 10, 1, 1},   // past the first two: player 1
      {2, 1, 0, 0, 1},    // the active player is dead: the other speaks
      {1, 1, 0, 1, 1},    // alone there is no other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    nmPlayers = c.players;
    activePlayer = c.active;
    player[1].health = c.health1;
    clearRecordedCalls();
    call("playGotItemSound");
    EXPECT_TRUE(recordedInOrder({"playerPlaySound " + std::to_string(c.speaker) + " 9"}));
    EXPECT_EQ(activePlayer, c.activeAfter);
  }
}

}  // namespace
