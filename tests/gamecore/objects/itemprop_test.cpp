/*
 * Checks items and gold lying in the level: how they are created from an item or from level tags,
 * picked up by players, and written to and read back from saves. The fixture supplies stub
 * animations, a text table and a fixed difficulty, and sounds are checked by counting the effect
 * sequences or recorded calls that a pickup leaves behind. Item cases go through
 * playerMaybeGetItem, directly or by poking an ItemProp. Gold cases first let a dropped pile fall,
 * since contact does nothing until it has landed.
 */
#include "gamecore/objects/itemprop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/text.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "tools/writers/level/uni_writer.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/call_record.h"
#include "tools/writers/graphics/anim_writer.h"

namespace {

class ItemProps : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    levelFlags = 0;
    nmPlayers = 1;
    worldDifficulty = 2.5f;  // a treasure ramp of 1.0
    for (playerStruct& p : player) p = playerStruct{};
    toolwriters::LumpWriter fx;
    // Sequences are counted by these names later, so each one a case asks about must exist in the
    // loaded lump.
    for (const char* name : {"goldpile_fall.anm", "inv_drop_coin.anm", "inv_equip_coin.anm", "game_butn_cantdo.anm",
                             "inv_equip_mdwp_wd.anm", "inv_equip_jewelry.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    addLump("equipmnt.lmp", toolwriters::LumpWriter());
    // Comes after the lumps are added, so that the names in the gold's resource map can be looked
    // up among them.
    objectResolveResourceMap(Gold::resources);
    // The table is registered by address and removed by the same address in TearDown. It is a
    // member so that the bytes stay in place for the whole case.
    textAddText(texts.data());
  }
  void TearDown() override {
    clearSoundSequences();
    textRemoveText(texts.data());
    worldDifficulty = 2.5f;  // a treasure ramp of 1.0
    ObjectsTest::TearDown();
  }
  // An instance of a real kind with the bits and quantity a case needs.
  toolwriters::Bytes texts =
      toolwriters::buildTextTable({{"PickUp", u"Take"}, {"recallpotion_name", u"Recall Potion"}});
  // Bits and quantity are overwritten after create() has filled the description, so the case's
  // values win over whatever the kind brings with it.
  static item::description anItem(const char* key, uint64_t bits, int16_t quantity = 1) {
    item::description d;
    item::create(key, &d, 0, 0);
    d.bits = bits;
    d.quantity = quantity;
    return d;
  }
};

// A player's object as the piles see it.
class Walker : public GameObject {
 public:
  // Passing kObjPredictionCopy gives an object that is flagged as a player and as a copy at once,
  // which a pile must not pay out to.
  explicit Walker(uint32_t extra = 0) : GameObject({0, 0, 0}, nullptr, nullptr) { flags |= kObjPlayer | extra; }
};

TEST_F(ItemProps, TakingChecksTheListAndTheWeight) {
  struct Case {
    const char* what;
    int inList;
    float carried;
    int16_t quantity;
    int taken;
  };
  const std::vector<Case> cases = {
      {"62 in the list: one more fits", 62, 0.0f, 1, 1},
      {"63 in the list: refused", 63, 0.0f, 1, 0},
      {"too heavy by its quantity", 0, 996.0f, 5, 0},
      {"exactly at the limit", 0, 995.0f, 5, 1},
  };
  // Each potion weighs 1 against a limit of 1000: 996 + 5 = 1001 is refused, while 995 + 5 = 1000
  // is taken, so the limit itself is allowed. The list holds 63 at most, so 62 still admits one
  // more.
  for (const Case& c : cases) {
    clearSoundSequences();
    clearRecordedCalls();
    player[0] = playerStruct{};
    player[0].inventory[2].count = c.inList;
    player[0].weight = c.carried;
    player[0].maxWeight = 1000.0f;
    item::description d = anItem("recallpotion", 0x800000, c.quantity);
    EXPECT_EQ(playerMaybeGetItem(0, &d), c.taken) << c.what;
    EXPECT_EQ(player[0].inventory[2].count - c.inList, c.taken) << c.what;
    EXPECT_EQ(player[0].weight != c.carried, c.taken == 1) << c.what;  // recomputed after taking
    EXPECT_EQ(fxSequencesPlaying("inv_equip_mdwp_wd.anm"), c.taken) << c.what;
    // The two refusals sound different. A full list plays the "cantdo" sequence, while too much
    // weight goes through playerPlaySound, which the call record catches.
    EXPECT_EQ(fxSequencesPlaying("game_butn_cantdo.anm"), c.inList >= 63 ? 1 : 0) << c.what;
    EXPECT_EQ(recordedCount("playerPlaySound 0 0"), !c.taken && c.inList < 63 ? 1 : 0) << c.what;
  }
  // Items without a material bit sound like jewellery.
  item::description ring = anItem("recallpotion", 0);
  // This pickup relies on the weight having been recomputed from what is held. Had the last case
  // left the player at 1000, one more potion would be too heavy.
  EXPECT_EQ(playerMaybeGetItem(0, &ring), 1);
  EXPECT_EQ(fxSequencesPlaying("inv_equip_jewelry.anm"), 1);
}

TEST_F(ItemProps, DroppedItemsFallAndQuestItemsStayInSaves) {
  item::description sword = anItem("recallpotion", 0);
  ItemProp* p = new ItemProp({0, 0, 50}, &sword, 0);
  EXPECT_STREQ(p->lumpName, "equipmnt.lmp");
  EXPECT_STREQ(p->modelName, "recallpotion.vif");  // its proxy model
  EXPECT_EQ(p->chunkMask, -1);
  // The mask covers four flags and the expected value holds two, so this also proves that a
  // dropped item is neither disposable nor a ghost.
  EXPECT_EQ(p->flags & (kObjPokeable | kObjSaveDisposable | kObjDisposable | kObjGhost),
            kObjPokeable | kObjSaveDisposable);
  EXPECT_FALSE(p->runReference.empty());
  EXPECT_EQ(p->life, 150);
  // Bit 39 marks an item that a save must keep: the object loses kObjSaveDisposable but can still
  // be poked.
  item::description relic = anItem("recallpotion", uint64_t{1} << 39);
  ItemProp* q = new ItemProp({0, 0, 0}, &relic, 0);
  EXPECT_FALSE(q->flags & kObjSaveDisposable);
  EXPECT_TRUE(q->flags & kObjPokeable);

  Tags& t = tags({"item=longsword+fire"});
  ItemProp* placed = new ItemProp({0, 0, 0}, 0, t.list());
  EXPECT_STREQ(placed->item.entry()->name, "longsword");
  EXPECT_EQ(placed->item.attributes[0].id, 21);  // "fire" begins "firedamage"
  EXPECT_STREQ(placed->modelName, "sword1.vif");
  // An item placed by level tags starts at rest and stays off the run list, unlike a dropped one,
  // which has to run in order to fall.
  EXPECT_TRUE(placed->propFlags & kPropResting);
  EXPECT_TRUE(placed->runReference.empty());
  // With no tags at all the item falls back to a healing potion. The casts choose the overload
  // taking a yaw and tags; a bare 0 and nullptr would fit the item and matrix overload equally
  // well.
  ItemProp* bare = new ItemProp({0, 0, 0}, static_cast<short>(0), static_cast<char**>(nullptr));
  EXPECT_STREQ(bare->item.entry()->name, "healingpotion");
}

TEST_F(ItemProps, SavedItemsComeBackUpright) {
  struct Case {
    uint64_t bits;
    uint32_t flagsAfter;  // of kObjDisposable | kObjSaveDisposable
  };
  // The second case has the quest bit set, so after loading it must have neither disposable flag,
  // while the ordinary item gets both.
  for (Case c : {Case{0, kObjDisposable | kObjSaveDisposable}, Case{uint64_t{1} << 39, 0}}) {
    item::description d = anItem("recallpotion", c.bits, 4);
    Matrix34 tilted;
    matIdent(&tilted);
    // The saved object is tilted on purpose. The loaded one must come back with a matrix built
    // from its position and yaw alone.
    matRot(&tilted, 0, 9000);
    matTrans(&tilted, 5, 6, 7);
    ItemProp* p = new ItemProp({5, 6, 7}, &d, &tilted);
    p->yaw = 1000;
    uint8_t buf[128];
    ASSERT_EQ(p->msg_save(buf), 72 + 36);
    // Golden: the packed record. "recallpotion" is item row 329 (0x149);
    // quantity 4; the bits; no words; list place 0; four free slots.
    const uint8_t head[] = {0x49, 0x01, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    // The 64 bits are stored lowest byte first from offset 8. Bit 39 is bit 7 of byte 4, so in the
    // second case buf[12] is 0x80 and the other seven are zero.
    for (int b = 0; b < 8; ++b) EXPECT_EQ(buf[8 + b], static_cast<uint8_t>(c.bits >> (8 * b))) << b;
    const uint8_t words[] = {255, 255, 0, 0, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(buf + 32, words, sizeof words), 0);
    EXPECT_EQ(p->item.kind, item::kindOf(item::findKind("recallpotion"))) << "unpacked again after the save";
    ItemProp* q = new ItemProp({5, 6, 7}, static_cast<short>(1000), static_cast<char**>(nullptr));
    // Set beforehand so that the check below shows the load clearing it, not merely leaving it
    // clear.
    q->flags |= kObjGhost;
    ASSERT_EQ(q->msg_load(buf, 108), 108);
    EXPECT_EQ(q->item.bits, c.bits);
    EXPECT_EQ(q->item.quantity, 4);
    EXPECT_EQ(q->chunkMask, -1);
    EXPECT_TRUE(q->flags & kObjPokeable);
    EXPECT_FALSE(q->flags & kObjGhost);
    EXPECT_EQ(q->flags & (kObjDisposable | kObjSaveDisposable), c.flagsAfter);
    Matrix34 upright;
    // The yaw is the 1000 given at construction plus an offset of 16384. The matrices are compared
    // byte by byte, so both must come from the same calculation with the same arguments.
    matMakeTransYaw(&upright, q->pos, static_cast<short>(1000 + 16384));
    EXPECT_EQ(std::memcmp(&q->matrix, &upright, sizeof upright), 0);
    // A record naming no kind is refused.
    uint8_t bad[128];
    std::memcpy(bad, buf, sizeof bad);
    bad[0] = 0xAC;  // 0x01AC = 428, one past the item table
    bad[1] = 0x01;
    ItemProp* r = new ItemProp({5, 6, 7}, static_cast<short>(1000), static_cast<char**>(nullptr));
    EXPECT_EQ(r->msg_load(bad, 108), -1);
  }
}

TEST_F(ItemProps, PokingAnItemTakesIt) {
  item::description d = anItem("recallpotion", 0, 2);
  ItemProp* p = new ItemProp({0, 0, 0}, &d, 0);
  uint16_t text[64] = {0};
  frameNm = 40;
  EXPECT_EQ(p->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(p->highlightFrame, 40);
  char narrow[64];
  ustrcpy(narrow, reinterpret_cast<unsigned short*>(text));
  EXPECT_STREQ(narrow, "Take Recall Potion x 2");
  // With no carrying capacity the poke is refused and p survives, which is why it can be poked
  // again. After the successful poke p must not be used.
  player[0].maxWeight = 0.0f;
  p->msg_poke(0);
  EXPECT_EQ(queryInventoryItem("recallpotion", 0), 0);
  player[0].maxWeight = 10.0f;
  p->msg_poke(0);  // taken: p is gone
  EXPECT_EQ(queryInventoryItem("recallpotion", 0), 2);
}

TEST_F(ItemProps, LevelGoldAmounts) {
  struct Case {
    const char* tag;  // null: no tag
    float ramp;
    int lo, hi;
  };
  // The bounds fit a roll of 10 to 14 multiplied by the ramp and the tag's number, cut to a whole
  // number: at 0.4 that is 4 to 5.6, so 4 or 5, and with "gold=3" it is 30 to 42. A tag of 0 gives
  // exactly 8.
  const std::vector<Case> cases = {
      {"gold=0", 1.0f, 8, 8},
      {nullptr, 0.4f, 4, 5},
      {nullptr, 1.0f, 10, 14},
      {"gold=3", 1.0f, 30, 42},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u, 99u, 123456u}) {
      worldDifficulty = c.ramp * 2.5f;  // the ramp is 0.4 of the world difficulty
      syncRandState = seed;
      Tags& t = c.tag ? tags({c.tag}) : tags({"other=1"});
      Gold* g = new Gold({0, 0, 0}, t.list());
      EXPECT_GE(g->amount, c.lo) << (c.tag ? c.tag : "none");
      EXPECT_LE(g->amount, c.hi) << (c.tag ? c.tag : "none");
      // The shared random state moves on in every case, including "gold=0", whose amount does not
      // vary.
      EXPECT_NE(syncRandState, seed);
      EXPECT_EQ(g->landed, 1);
      EXPECT_TRUE(g->runReference.empty());
      EXPECT_EQ(g->flags & 0x220cu, 0x2208u);
    }
  }
}

TEST_F(ItemProps, CoinChunksGrowWithTheAmount) {
  // The mask has one more low bit set than the amount: 1 gives 2 bits and 10 gives 11. At 62 it
  // reaches 63 bits and stays there for larger piles.
  EXPECT_EQ(goldChunkMask(1), 0x3u);
  EXPECT_EQ(goldChunkMask(10), 0x7FFu);
  EXPECT_EQ(goldChunkMask(62), 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(goldChunkMask(500), 0x7FFFFFFFFFFFFFFFull);
}

TEST_F(ItemProps, DroppedGoldLandsThenTheFirstPlayerCollectsIt) {
  frameNm = 100;
  Gold* g = new Gold({0, 0, 0}, 25);
  EXPECT_EQ(g->flags & 0x220cu, 0x220cu);
  EXPECT_EQ(g->landed, 0);
  EXPECT_FALSE(g->runReference.empty());
  for (const Point3& s : g->sparkles) {
    // Sparkles start within a ball of radius 8 (64 squared) centred 8 above the pile's origin. The
    // small allowance covers float rounding.
    float dx = s.x, dy = s.y, dz = s.z - 8.0f;
    EXPECT_LE(dx * dx + dy * dy + dz * dz, 64.0f + 1e-3f);
  }
  Player& w = *playerBody(2, {0, 0, 0});
  g->msg_collision(&w);  // still falling
  EXPECT_EQ(g->amount, 25);
  int runs = 0;
  // The limit of 200 keeps a pile that never lands from hanging the test; the check after the loop
  // then fails instead.
  while (!g->landed && runs < 200) {
    ++frameNm;
    g->msg_run();
    ++runs;
    // The pile was made at frame 100, so this is its 18th run, by which time the drop sound must
    // have started once.
    if (frameNm == 118) {
      EXPECT_EQ(fxSequencesPlaying("inv_drop_coin.anm"), 1);
    }
  }
  EXPECT_EQ(g->landed, 1);
  EXPECT_TRUE(g->runReference.empty());

  Walker copy(kObjPredictionCopy);
  g->msg_collision(&copy);
  GameObject stranger({0, 0, 0}, nullptr, nullptr);
  g->msg_collision(&stranger);
  EXPECT_EQ(g->amount, 25);
  // Counts the HUD entries carrying exactly 25 to player 2. Finishing the HUD's gold before the
  // pickup keeps earlier entries out of the count.
  auto flying = [] {
    int n = 0;
    for (const GoldNumber& f : goldNumber) n += f.amount == 25 && f.player == 2;
    return n;
  };
  hudFinishGold();
  g->msg_collision(&w);
  EXPECT_EQ(g->amount, 0);
  EXPECT_EQ(flying(), 1) << "the coins fly to player 2's purse";
  EXPECT_FALSE(g->listReference.empty());  // on the delete list
  // The emptied pile still exists until the delete list is processed, so another contact can reach
  // it and must not pay again.
  g->msg_collision(&w);
  EXPECT_EQ(flying(), 1);
  hudFinishGold();

  Gold* saved = new Gold({0, 0, 0}, 77);
  char buf[8];
  ASSERT_EQ(saved->msg_save(buf), 4);
  // Created with 1, so an amount of 77 can only have come from the four-byte record.
  Gold* loaded = new Gold({0, 0, 0}, 1);
  ASSERT_EQ(loaded->msg_load(buf, 4), 4);
  EXPECT_EQ(loaded->amount, 77);
}

}  // namespace
