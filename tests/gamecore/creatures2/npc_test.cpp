/*
 * Exercises NPCs built from tag strings: the file names, flags and marker those tags produce, how
 * they take damage and triggers, and how they survive saving or riding in a vehicle. The fixture
 * registers two small lumps and a player, and npc() turns a list of "key=value" strings into an
 * object at a chosen point. Tests then either call a message on it directly or let frame() run the
 * object. Much of the input is global (the script, gameCam, cutMode, the camera matrix and
 * position, syncRandState), so it has to be set before the call that reads it.
 */
#include "gamecore/creatures2/npc.h"

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"
#include "gamecore/ui/cutscene.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/level/amx_writer.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

class Npcs : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // miller.lmp holds an idle and a walk for NPCs to pick up by name, while mill.lmp is
    // registered empty, for tests that care about the lump's name and not its contents.
    toolwriters::LumpWriter w;
    w.add("idle.anm", toolwriters::AnimWriter(1, 40).build());
    w.add("walk.anm", toolwriters::AnimWriter(1, 40).build());
    addLump("miller.lmp", w);
    addLump("mill.lmp", toolwriters::LumpWriter());
    playerAt({0, -300, 0});
  }
  void TearDown() override {
    // The marker test aims gameCam at a Camera on its own stack, which is gone by now, so the
    // pointer is cleared before the base teardown runs.
    gameCam = nullptr;
    // The script bytes are a member of this fixture, so the script is unhooked while they still
    // exist.
    scriptSetScript(nullptr, 0);
    CreatureKinds::TearDown();
  }
  NPC* npc(std::vector<std::string> t, Point3 p = {0, 0, 0}) {
    return static_cast<NPC*>(makeNPC(p, 0, tags(std::move(t)).list()));
  }
  // A script whose public "news" answers `value`.
  void newsScript(int value) {
    // The program loads the value into the primary register and returns, so that register is the
    // function's answer. It is placed after a zeroed control block of kScriptControlBlockSize
    // bytes, and the buffer is a member so that it outlives this call. Calling again replaces the
    // earlier script.
    toolwriters::AmxWriter w;
    w.publicFunction("news").op(OP_PROC).op(OP_CONST_PRI, {value}).op(OP_RETN);
    script.assign(kScriptControlBlockSize, 0);
    const toolwriters::Bytes program = w.build();
    script.insert(script.end(), program.begin(), program.end());
    scriptSetScript(script.data(), static_cast<int>(script.size()));
  }
  toolwriters::Bytes script;
};

TEST_F(Npcs, TagsNameTheFilesAndNeitherNameNorLumpDeletesIt) {
  NPC* miller = npc({"name=miller", "change1=1", "change4=1", "showname=Miller"});
  EXPECT_STREQ(miller->lumpName, "miller.lmp");
  EXPECT_STREQ(miller->modelName, "miller.vif");
  EXPECT_STREQ(miller->textureName, "miller.tex");
  // Tag changeN sets bit N: change1 gives 0x02 and change4 gives 0x10, together 0x12.
  EXPECT_EQ(miller->chunkSelection, 0x12);
  EXPECT_EQ(miller->anim.count, 1) << "the idle of its own lump loops";
  EXPECT_TRUE(miller->flags & kObjPokeable);
  EXPECT_TRUE(miller->flags & kObjNeverTarget);
  // With lumpname, wakname and rawname given, each overrides one file, and the name tag no longer
  // decides any of them.
  NPC* other = npc({"name=miller", "lumpname=mill", "wakname=body", "rawname=skin"});
  EXPECT_STREQ(other->lumpName, "mill.lmp");
  EXPECT_STREQ(other->modelName, "body.vif");
  EXPECT_STREQ(other->textureName, "skin.tex");
  EXPECT_FALSE(other->flags & kObjPokeable) << "no showName tag";

  auto npcs = [] {
    static int n;
    // The callback captures nothing, so the counter has to be static, and it is zeroed here
    // because it keeps its value between calls.
    n = 0;
    objectIterateGrid([](GameObject* o) { n += dynamic_cast<NPC*>(o) != nullptr; });
    return n;
  };
  // This one has neither name nor lump. It still counts as the third NPC until frame() runs the
  // objects, after which two are left.
  npc({"homerange=40"});
  EXPECT_EQ(npcs(), 3);
  frame(miller);
  EXPECT_EQ(npcs(), 2) << "the one without name and lump is gone at the next object run";
  EXPECT_TRUE(onRunList(miller));
}

// The halo's flicker must be the same on every console of a network game, so
// its seed comes from the shared random state, never from where the object lives.
TEST_F(Npcs, TheHaloSeedFollowsTheSharedRandomStateNotTheAddress) {
  syncRandState = 0x12345678u;
  NPC* first = npc({"name=miller"});
  // The state is put back because creating the first NPC may have advanced it. The second NPC also
  // stands elsewhere, so equal seeds can come from neither address nor position.
  syncRandState = 0x12345678u;
  NPC* second = npc({"name=miller"}, {50, 0, 0});
  ASSERT_NE(first, second);
  EXPECT_EQ(first->haloSeed, second->haloSeed);
  syncRandState = 0x87654321u;
  EXPECT_NE(npc({"name=miller"})->haloSeed, first->haloSeed);
}

TEST_F(Npcs, OverLongNamesAreMissingNeverCut) {
  // Forty letters are too many for the lump and model fields, which end up empty rather than
  // truncated. No rawname is given, so the texture still comes from the name. An over-long name
  // falls back to "npc".
  const std::string longName(40, 'a');
  NPC* a = npc({"name=miller", "lumpname=" + longName, "wakname=" + longName});
  EXPECT_STREQ(a->lumpName, "");
  EXPECT_STREQ(a->modelName, "");
  EXPECT_STREQ(a->textureName, "miller.tex");
  NPC* b = npc({"name=" + std::string(70, 'b'), "lumpname=mill"});
  EXPECT_STREQ(b->name, "npc");
  // "abc.vif" is seven characters and fills the eight bytes with its terminator. "abcd.vif" would
  // need nine, so the call fails and leaves an empty string, not a partial one.
  char field[8];
  EXPECT_TRUE(npcFormatName(field, sizeof field, "%s.vif", "abc", "model"));
  EXPECT_FALSE(npcFormatName(field, sizeof field, "%s.vif", "abcd", "model"));
  EXPECT_STREQ(field, "");
}

TEST_F(Npcs, NoDamageOfAnyKindHurtsIt) {
  NPC* n = npc({"name=miller"});
  const float before = n->health;
  // Several damage masks are tried, from no bits to the low eight all set, with one frame
  // afterwards so that a delayed reaction would also show up.
  for (int kinds : {0, 1, 0x40, 0xFF}) n->msg_hurt(500.0f, creaturePlayer[0], kinds);
  frame(n);
  EXPECT_EQ(n->health, before);
  EXPECT_EQ(n->state, kStateIdle);
}

TEST_F(Npcs, TheMarkerShowsBeyondTheDrawDistanceOnlyForAOne) {
  toolwriters::TexturePixels px;
  px.width = px.height = 8;
  px.colours.assign(64, 0x80FFFF00u);
  toolwriters::LumpWriter icons;
  icons.add("exclaim.tex", toolwriters::textureResource(px));
  addLump("icons.lmp", icons);
  Camera camera;
  camera.mode = 1;
  gameCam = &camera;
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  worldCameraPos = {0, 0, -1};
  // The camera sits at z = -1 and the NPC at distance - 1, so the column is the true camera
  // distance. Outside a cutscene the limit lies between 230 and 250; in one, 250 is still too near
  // and 310 is enough. Beyond the limit, the script must answer exactly 1: both 0 and 2 hide the
  // marker.
  struct Case {
    float distance;
    int cut, answer;
    bool tagged, shown;
  } cases[] = {
      {230, 0, 1, true, false}, {250, 0, 1, true, true},  {250, 0, 2, true, false}, {250, 0, 0, true, false},
      {250, 1, 1, true, false}, {310, 1, 1, true, true},  {250, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    newsScript(c.answer);
    cutMode = c.cut;
    NPC* n = npc({"name=miller", c.tagged ? "exclamation=news" : "other=news"}, {0, 0, c.distance - 1.0f});
    EXPECT_EQ(n->drawMarker(), c.shown) << c.distance << " cut " << c.cut << " answer " << c.answer;
  }
  cutMode = 0;
  // A function the script lacks answers -1: no marker.
  NPC* missing = npc({"name=miller", "exclamation=nothere"}, {0, 0, 400});
  // At 401 units and outside a cutscene the distance is no obstacle, so the missing function alone
  // hides the marker.
  EXPECT_FALSE(missing->drawMarker());
}

TEST_F(Npcs, ASelectionNpcNeverTakesItsLowDetailFiles) {
  toolwriters::LumpWriter w;
  w.add("hero_intro1.anm", toolwriters::AnimWriter(1, 40).build());
  addLump("select.lmp", w);
  char lump[] = "select.lmp", model[] = "hero_bodyv1.vif", tex[] = "hero_bodyv2.tex", anim[] = "hero_intro1.anm";
  NPC* hero = new NPC({0, 0, 10}, 0, lump, model, tex, anim, 0, 60.0f, tags({"name=hero", "pnum=0"}).list());
  EXPECT_EQ(hero->detail, 0);
  EXPECT_EQ(hero->anim.count, 1);
  EXPECT_EQ(hero->active, 0);
  EXPECT_EQ(hero->resistances[0], 1.0f);
  EXPECT_EQ(hero->speed, 60.0f);
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  // The hero at z = 10 is now 1010 units from the camera, and its detail of 0 still rules out the
  // low files. The town NPC needs both conditions: a detail of -1 and distance, true at 1000 units
  // and false at 100.
  worldCameraPos = {0, 0, -1000};
  EXPECT_FALSE(hero->usesLowDetail()) << "far away, detail 0";
  NPC* town = npc({"name=miller"});
  town->detail = -1;
  EXPECT_TRUE(town->usesLowDetail());
  worldCameraPos = {0, 0, -100};
  EXPECT_FALSE(town->usesLowDetail()) << "within the draw distance";
  hero->activeChunks = 0;
  hero->msg_draw();
  EXPECT_EQ(hero->activeChunks, ~uint64_t{0}) << "a hero of no character row hides no chunk";
}

TEST_F(Npcs, TheRecordRoundTripsAndRestartsTheIdle) {
  gameobjInit();
  NPC* n = static_cast<NPC*>(objectCreateByName(const_cast<char*>("NPC"), {10, 20, 0}, 0,
                                                tags({"name=miller", "change2=1"}).list()));
  // These values differ from what a fresh NPC would have, so a field that was not saved would be
  // noticed. The wander state is the exception: after loading, the NPC must be idle with its
  // animation running again.
  n->detail = -3;
  n->speed = 42.5f;
  n->setState(kStateWander);
  // The loaded objects' tags lie in the record: it outlives them (they go in
  // the teardown's clear), as a level's save data does.
  static std::vector<uint64_t> block;
  // Words of eight bytes keep the block aligned for whatever the record stores; 8192 of them give
  // the 65536 bytes passed as the limit.
  block.assign(8192, 0);
  const int size = objectGetSaveData(reinterpret_cast<char*>(block.data()), 8 * 8192);
  ASSERT_GT(size, 0);
  objectClear();
  // The clear took the player away with everything else, so one is placed again before the load.
  playerAt({0, -300, 0});
  ASSERT_GT(objectPutSaveData(reinterpret_cast<char*>(block.data()), 0, size), 0);
  static NPC* back;
  back = nullptr;
  objectIterateRunLists([](GameObject* o) {
    if (auto* x = dynamic_cast<NPC*>(o)) back = x;
  });
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->lumpName, "miller.lmp");
  EXPECT_STREQ(back->modelName, "miller.vif");
  EXPECT_STREQ(back->textureName, "miller.tex");
  EXPECT_EQ(back->detail, -3);
  EXPECT_EQ(back->speed, 42.5f);
  EXPECT_EQ(back->chunkSelection, 4);
  EXPECT_EQ(back->state, kStateIdle);
  EXPECT_EQ(back->anim.count, 1);
  // The creation function is global and would otherwise stay set for later tests.
  objectSetCreateByNameFunction(nullptr);
}

TEST_F(Npcs, ABadRecordIsRefusedWhole) {
  NPC* n = npc({"name=miller"});
  uint8_t rec[24] = {};
  // The first three words hold 9999 and the fourth -1, values the loader must reject. The same NPC
  // takes all three attempts, full, shortened and empty, so a field changed by any of them would
  // fail the checks that follow.
  for (int i = 0; i < 3; ++i) objbytes::writeI32(rec + 4 * i, 9999);
  objbytes::writeI32(rec + 12, -1);
  struct Case {
    int size;
  } cases[] = {{24}, {20}, {0}};
  for (const Case& c : cases) {
    EXPECT_EQ(n->msg_load(rec, c.size), -1) << c.size;
    EXPECT_STREQ(n->lumpName, "miller.lmp");
    EXPECT_EQ(n->detail, 0);
  }
}

TEST_F(Npcs, ADriverFollowsItsVehicleWithNoPlayerNear) {
  // The player is about 7300 units away, too far to keep an ordinary NPC moving, so any movement
  // must come from the vehicle.
  NPC* driver = npc({"name=miller"}, {5000, 5000, 0});
  addLump("cart.lmp", toolwriters::LumpWriter());  // loaded: not looked for on the disc
  Tags cartTags({"lump=cart"});
  Vehicle* cart = new Boat({5000, 5000, 0}, 0, cartTags.list());
  cart->AddNPCDriver(driver);
  EXPECT_EQ(driver->vehicle, cart);
  EXPECT_TRUE(driver->flags & kObjPassable);
  for (int f = 0; f < 10; ++f) {
    // The start position and yaw are changed and Reset applies them, moving the cart 7 units a
    // pass. The driver must match the seat in the same frame, not one frame late.
    cart->startPos.x += 7.0f;
    cart->startYaw = static_cast<int16_t>(100 * f);
    cart->Reset(0);
    frame(driver);
    Point3 seat;
    short facing;
    cart->GetNPCPosition(&seat, &facing);
    EXPECT_EQ(driver->pos.x, seat.x);
    EXPECT_EQ(driver->yaw, facing);
  }
  cart->RemoveNPCDriver(driver);
  EXPECT_EQ(driver->vehicle, nullptr);
  const Point3 parked = driver->pos;
  // The cart moves on after the driver is released; a link left behind would drag the driver 50
  // units along.
  cart->pos.x += 50.0f;
  frame(driver);
  EXPECT_EQ(driver->pos.x, parked.x) << "unattached and far from players it rests";
  delete cart;  // before its tags go
}

TEST_F(Npcs, ItsTriggerStartsTheDialogueScript) {
  newsScript(1);
  NPC* talker = npc({"name=miller", "showname=Miller", "dialogscript=news"});
  // The lock is global, so it is released before each trigger and its value afterwards reflects
  // that trigger alone.
  DLG_ForceMutexRelease();
  talker->msg_trigger(1);
  EXPECT_EQ(DLG_CheckMutex(), 1) << "the talk takes the dialogue lock";
  NPC* mute = npc({"name=miller", "dialogscript=news"});
  DLG_ForceMutexRelease();
  mute->msg_trigger(1);
  EXPECT_EQ(DLG_CheckMutex(), 0) << "no shown name, no dialogue";
}

}  // namespace
