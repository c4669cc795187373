// The player's draw pass: the attachments' detail by distance and the marker
// ring of a shared game.
#include "gamecore/player/playerdraw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "tests/support/dialog_active.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/model_writer.h"
#include "tools/writers/sample/sample_pieces.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

TEST(PlayerDrawing, DetailFallsFromFiveToOneNearTheCamera) {
  struct Case {
    float depth, detail;
  } cases[] = {{400, 5.0f}, {360, 5.0f}, {200, 2.111f}, {-200, 2.111f}, {100, 1.0f}, {0, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(playerAttachmentDetail(c.depth), c.detail, 0.001f) << c.depth;
}

class PlayerRing : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    nmPlayers = 4;
    gameMultiPlayerMarkersOn = 1;
    gamePlayersPresent = 1;
    nmSingle = 0;
  }
  void TearDown() override {
    nmSingle = 0;
    nmPlayers = 1;
    CreatureKinds::TearDown();
  }
  Player* body(int n, float health = 100.0f) {
    char name[] = "Hero";
    playerInit(n, 0, name, 0, 1, -1, 0, nullptr);
    player[n].maxHealth = 100.0f;
    player[n].health = health;
    return new Player({100.0f * n, 0, 0}, 0, n, 0);
  }
};

TEST_F(PlayerRing, EachPlayerHasItsColourAndALowOneBlinksBlack) {
  for (int n = 0; n < 4; ++n) {
    Player* p = body(n);
    for (int frame : {0, 2}) {
      frameNm = frame;
      nmSingle = 0;
      p->maybeDrawMultiPlayerMarkers();
      ASSERT_EQ(nmSingle, 45) << n;
      const uint32_t want = playerGetMarkerColor(n, 0);
      const FaceSprite& s = singleBuffer[0];
      EXPECT_EQ(s.r | (s.g << 8) | (s.b << 16), want & 0xFFFFFFu) << n << " " << frame;
      // The ring lies 20 units out (give or take its pulse) round the feet.
      const float r = std::hypot(s.position.x - p->pos.x, s.position.y - p->pos.y);
      EXPECT_NEAR(r, 20.0f, 1.01f);
    }
  }
  // Player 1 at 30 % health: green, green, black, black, green...
  Player* low = playerGetObject(1);
  player[1].maxHealth = 100.0f;
  player[1].health = 30.0f;
  const uint32_t green = playerGetMarkerColor(1, 0) & 0xFFFFFFu;
  const uint32_t expected[6] = {green, green, 0, 0, green, green};
  for (int frame = 0; frame < 6; ++frame) {
    frameNm = frame;
    nmSingle = 0;
    low->maybeDrawMultiPlayerMarkers();
    ASSERT_EQ(nmSingle, 45);
    const FaceSprite& s = singleBuffer[0];
    EXPECT_EQ(static_cast<uint32_t>(s.r | (s.g << 8) | (s.b << 16)), expected[frame]) << frame;
  }
  // No ring alone, with the option off, or dead.
  struct Case {
    const char* what;
    int players, option;
    float health;
  } none[] = {{"alone", 1, 1, 100}, {"option off", 4, 0, 100}, {"dead", 4, 1, 0}};
  for (const Case& c : none) {
    nmPlayers = c.players;
    gameMultiPlayerMarkersOn = c.option;
    player[1].health = c.health;
    nmSingle = 0;
    low->maybeDrawMultiPlayerMarkers();
    EXPECT_EQ(nmSingle, 0) << c.what;
  }
  gameMultiPlayerMarkersOn = 1;
}

// Which worn pieces hold the loading screen up: without archives every cached
// piece is missing (never waited for); uncached pieces wait for their proxy.
TEST_F(PlayerRing, WornPiecesHoldTheLoadingOnlyWhileTheyCanArrive) {
  Player* p = body(0);
  nmPlayers = 1;
  playerDeallocateArmorCaches();
  auto wear = [&](const char* key) {
    item::description d;
    item::create(key, &d, 0, 0);
    const int list = d.entry()->kind;
    item::list& l = player[0].inventory[list];
    l.entries[l.count] = d;
    const uint32_t ref = player[0].refOf(&l.entries[l.count]);
    ++l.count;
    player[0].equipment[d.entry()->slot] = ref;
    return &l.entries[l.count - 1];
  };
  for (uint32_t& e : player[0].equipment) e = 0;
  wear("leatherarmor1");
  wear("leatherhelmet1");
  EXPECT_EQ(p->preCacheArmor(), 0) << "pieces the archive lacks are never waited for";
  gamePlayersPresent = 0;
  EXPECT_EQ(p->preCacheArmor(), 1) << "before the players are in, armour is not ready";
  gamePlayersPresent = 1;

  // A weapon shows its proxy model: ready once the proxies are resolved.
  item::description* axe = wear("cleaver");
  item::proxyMesh& proxy = item::globalItem[item::getProxyMeshId(axe)];
  _modelHeader* model = proxy.resolvedModel;
  _texture* texture = proxy.resolvedTexture;
  proxy.resolvedModel = nullptr;
  EXPECT_EQ(p->preCacheArmor(), 1);
  // In a level that shows no weapons it is passed over.
  levelFlags |= 1u << 28;
  EXPECT_EQ(p->preCacheArmor(), 0);
  levelFlags &= ~(1u << 28);
  proxy.resolvedModel = model;
  proxy.resolvedTexture = texture;
  for (uint32_t& e : player[0].equipment) e = 0;
}

TEST(PlayerDrawing, HeadPiecesHideHairAndBeardByKindAndLook) {
  struct Case {
    int type;
    const char* head;
    const char* body;
    int hidden;  // bit 0 hair, bit 1 beard
  } cases[] = {
      {0, nullptr, nullptr, 0},
      {0, "leatherhelmet1", nullptr, 1},  // the beard shows under leather
      {0, "chainhelmet1", nullptr, 3},
      {0, "circlet11", nullptr, 0},
      {6, "chainhelmet1", nullptr, 1},    // an Osrani man keeps his beard
      {7, "cloth1helmet1", nullptr, 0},   // her plain hood shows the hair
      {7, "cloth2helmet1", nullptr, 3},
      {7, nullptr, "cloth3armor1", 3},    // the long robe covers it
      {9, nullptr, "chainmail1", 3},
      {8, nullptr, "chainmail1", 0},
  };
  for (const Case& c : cases) {
    const item::itemTableEntry* head = c.head ? item::findKind(c.head) : nullptr;
    const item::itemTableEntry* body = c.body ? item::findKind(c.body) : nullptr;
    if (c.head) { ASSERT_NE(head, nullptr) << c.head; }
    if (c.body) { ASSERT_NE(body, nullptr) << c.body; }
    EXPECT_EQ(playerHiddenHead(c.type, head, body), c.hidden) << c.type << " " << (c.head ? c.head : "-") << " "
                                                              << (c.body ? c.body : "-");
  }
}

TEST_F(PlayerRing, AReleasedShotHidesTheHandsWeaponsAndABowTheShield) {
  Player* p = body(0);
  const item::itemTableEntry* sword = item::findKind("cleaver");
  const item::itemTableEntry* shield = item::findKind("shield1");
  const item::itemTableEntry* ring = item::findKind("leatherarmor1");
  ASSERT_TRUE(sword && shield && ring);
  for (int s : {0, 1, 2}) EXPECT_TRUE(playerShowsSlot(*p, s, sword)) << s;
  p->shotReleased = 1;
  for (int s : {0, 1, 2}) EXPECT_FALSE(playerShowsSlot(*p, s, sword)) << s;
  EXPECT_TRUE(playerShowsSlot(*p, 4, ring)) << "armour stays";
  EXPECT_TRUE(playerShowsSlot(*p, 3, shield));
  p->shotReleased = 0;
  levelFlags |= 0x10000000u;
  EXPECT_FALSE(playerShowsSlot(*p, 0, sword)) << "a level that shows no weapons";
  EXPECT_FALSE(playerShowsSlot(*p, 3, shield));
  EXPECT_TRUE(playerShowsSlot(*p, 4, ring));
  levelFlags &= ~0x10000000u;
  EXPECT_FALSE(playerShowsSlot(*p, 5, ring)) << "ring slots are never drawn";
}

// The healing glow rises three a frame to 60 while much health is still to
// come, its pulse turning 800 a frame; below 0.8 it falls back to nothing
// and the pulse starts again; nothing to come leaves it as it is.
TEST_F(PlayerRing, TheHealingGlowRisesWhileHealthComesAndFadesAfter) {
  Player* p = body(0);
  frameNm = 100;
  healColor[0] = healPulse[0] = 0;
  struct Step {
    float pending;
    int frames, colour, pulse;
  } steps[] = {
      {5.0f, 1, 3, 800},    {5.0f, 19, 60, 16000}, {5.0f, 5, 60, 20000},  // held at 60
      {0.5f, 10, 30, 28000}, {0.5f, 10, 0, 800},    {0.05f, 3, 0, 800},    // gone: the pulse restarts
  };
  for (const Step& s : steps) {
    player[0].pendingHealth = s.pending;
    for (int i = 0; i < s.frames; ++i) p->msg_draw();
    EXPECT_EQ(healColor[0], s.colour) << s.pending;
    EXPECT_EQ(healPulse[0], static_cast<int16_t>(s.pulse)) << s.pending;
  }
  player[0].pendingHealth = 0.0f;
}

// The players travelling as the ship draw it in their places, bodies or
// not; a remote player of a network game who is busy in a menu shows the busy
// icon above it, unless a dialogue runs. Both write packets; a player with
// no body model otherwise writes none.
TEST_F(PlayerRing, TheShipTakesThePlayersPlaceAndABusyRemotePlayerShowsItsIcon) {
  auto inMainMemory = [](const toolwriters::LumpWriter& w, const char* name) {
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "draw test lump");
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, name, static_cast<int>(image.size()));
  };
  toolwriters::TexturePixels grey;
  grey.width = grey.height = 8;
  grey.colours.assign(64, 0x80808080u);
  toolwriters::LumpWriter ship, icons;
  ship.add("ship.vif", toolwriters::samplePieceResource("ship"));
  ship.add("ship.tex", toolwriters::textureResource(grey));
  icons.add("busy.tex", toolwriters::textureResource(grey));
  inMainMemory(ship, "ship.lmp");
  inMainMemory(icons, "icons.lmp");
  // The packets are read where the DMA reaches them: in main memory.
  auto* packets = static_cast<uint8_t*>(memAlloc(kPacketBufferBytes, "draw test packets"));
  ASSERT_NE(packets, nullptr);
  uint8_t* const savedStart = gstart;
  uint8_t* const savedWrite = glistp;
  // The camera 400 units behind the players, looking along +y.
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 400}}};
  Player* remote = body(1);
  frameNm = 100;
  struct Case {
    const char* what;
    int ship, network, busy, dialogue;
    bool writes;
  } cases[] = {
      {"on foot, no body", 0, 0, 0, 0, false},
      {"as the ship", 1, 0, 0, 0, true},
      {"remote and busy", 0, 1, 1, 0, true},
      {"remote, not busy", 0, 1, 0, 0, false},
      {"busy, but a dialogue runs", 0, 1, 1, 1, false},
      {"busy, but local", 0, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    shipOn = static_cast<uint8_t>(c.ship);
    netNetworkMode = c.network;
    nmPartners = c.network ? 2 : 0;
    partners[0].local = 1;
    partners[1].local = 0;
    setDialogueActive(c.dialogue);
    remote->flags = c.busy ? remote->flags | kPlayerBusy : remote->flags & ~kPlayerBusy;
    gstart = glistp = packets;
    remote->msg_draw();
    EXPECT_EQ(glistp != packets, c.writes) << c.what;
  }
  shipOn = 0;
  netNetworkMode = 0;
  nmPartners = 0;
  setDialogueActive(false);
  gstart = savedStart;
  glistp = savedWrite;
}

// From the inventory preview's count 227 on, the body starts from the parts
// its first chunk group leaves; below it, from every part.
TEST_F(PlayerRing, FromThePreviewCount227TheBodyStartsFromItsFirstGroup) {
  Player* p = body(0);
  toolwriters::ModelWriter w(2);
  w.setChunk(0, 0, toolwriters::modelBox({0, 0, 10}, {4, 4, 10}, 0));
  w.setChunk(0, 1, toolwriters::modelBox({0, 0, 25}, {3, 3, 3}, 0));
  w.addChunkGroup(0, 2);  // the first group hides part 1
  const toolwriters::Bytes image = w.build();
  void* block = memAlloc(static_cast<int>(image.size()), "draw test body");
  std::memcpy(block, image.data(), image.size());
  modelInitModel(block, static_cast<int>(image.size()), "body.vif");
  p->bodyModel = static_cast<_modelHeader*>(block);
  _drawRecord record{};  // never drawn after: nothing is worn
  struct Case {
    int count;
    uint64_t parts;
  } cases[] = {{0, ~uint64_t{0}}, {226, ~uint64_t{0}}, {227, ~uint64_t{2}}, {400, ~uint64_t{2}}};
  for (const Case& c : cases) {
    charAnimTest = c.count;
    p->drawAttachments(&record, 1.0f);
    EXPECT_EQ(p->activeChunks, c.parts) << c.count;
  }
  charAnimTest = 0;
  p->bodyModel = nullptr;
}

// The weapon effects run with the frame (a still weapon ends its swing count),
// but not while the prediction copy fast-forwards through frames already shown.
TEST_F(PlayerRing, WeaponEffectsPauseWhileThePredictionFastForwards) {
  Player* p = body(0);
  playerStruct& rec = player[0];
  item::description* weapon = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  ASSERT_TRUE(weapon && weapon->entry());
  // The weapon drawn by its kind's proxy model (no equipment archives here).
  item::itemTableEntry* row = const_cast<item::itemTableEntry*>(weapon->entry());
  const char* const cached = row->model;
  row->model = nullptr;
  toolwriters::ModelWriter w(1);
  w.setChunk(0, 0, toolwriters::modelBox({0, 0, 20}, {1, 1, 20}, 0));
  const toolwriters::Bytes image = w.build();
  void* block = memAlloc(static_cast<int>(image.size()), "weapon test model");
  std::memcpy(block, image.data(), image.size());
  modelInitModel(block, static_cast<int>(image.size()), "axe.vif");
  item::proxyMesh& proxy = item::globalItem[item::getProxyMeshId(weapon)];
  _modelHeader* const before = proxy.resolvedModel;
  proxy.resolvedModel = static_cast<_modelHeader*>(block);
  auto* fx = reinterpret_cast<fxWeaponState*>(rec.weaponEffect[0]);
  p->state = 0;
  struct Case {
    uint32_t flags;
    int swingAfter;
  } cases[] = {{0, 0}, {kPlayerFastForward, 7}, {kPlayerBusy, 0}};
  for (const Case& c : cases) {
    fx->swingFrames = 7;
    p->flags = (p->flags & ~(kPlayerFastForward | kPlayerBusy)) | c.flags;
    p->playerDrawWeaponEffects(1.0f);
    EXPECT_EQ(fx->swingFrames, c.swingAfter) << std::hex << c.flags;
  }
  p->flags &= ~(kPlayerFastForward | kPlayerBusy);
  proxy.resolvedModel = before;
  row->model = cached;
}

}  // namespace
