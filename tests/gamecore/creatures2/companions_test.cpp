/*
 * Checks two companion creatures: one that treats hostile creatures as its enemies and can flee,
 * be stunned and carry an object, and a scene character that takes no part in fights. The fixture
 * loads both resource lumps and puts a player 300 away; the tests then send state requests,
 * triggers and blows directly and read the fields that result. Frames are run only where time
 * matters. The marker test also points the global camera and script at its own local data, which
 * the fixture lets go again at teardown.
 */
#include <cstdint>

#include "gamecore/ui/dialog.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/bromm.h"
#include "gamecore/creatures2/merivel.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/camera.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/level/amx_writer.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

class Companions : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    addKindLump(brommResourceMap);
    addKindLump(merivelResourceMap);
    hero = playerAt({0, -300, 0});
  }
  void TearDown() override {
    // The marker test leaves these globals pointing at a camera and a script image that were its
    // own locals and are gone by now, so both are reset before the base class tears down.
    gameCam = nullptr;
    scriptSetScript(nullptr, 0);
    CreatureKinds::TearDown();
  }
  Bromm* bromm(Point3 p = {0, 0, 0}, std::vector<std::string> t = {}) {
    return static_cast<Bromm*>(makeBromm(p, 0, tags(std::move(t)).list()));
  }
  // A hostile creature kind standing at p.
  creaturetests::Dummy* monster(Point3 p) { return new creaturetests::Dummy(p); }
  Creature* hero = nullptr;
};

TEST_F(Companions, HostileCreaturesAreItsTargetsPlayersNever) {
  Bromm* b = bromm();
  creaturetests::Dummy* ghoul = monster({15, 0, 0});
  EXPECT_NE(b->isEnemy(ghoul), 0);
  EXPECT_EQ(b->isEnemy(hero), 0);
  // Moves the player to 10, nearer than the monster at 15: closeness does not make it a target.
  hero->pos = {10, 0, 0};
  EXPECT_EQ(b->isEnemy(hero), 0);
  // The charm never runs out.
  for (int f = 0; f < 400; ++f) frame(b);
  EXPECT_EQ(b->charmTime, -1);
  EXPECT_NE(b->isEnemy(ghoul), 0);
}

TEST_F(Companions, StateRequestsFollowTheirRules) {
  Bromm* b = bromm();
  // No target within 100: a flee request changes nothing.
  monster({300, 0, 0});
  // The only monster so far is 300 away, so there is nothing to flee from. The one added later at
  // 60 is inside the limit of 100, and the same request then succeeds and remembers it.
  b->setState(kStateWander);
  b->setState(kBrommFlee);
  EXPECT_EQ(b->state, kStateWander);
  EXPECT_EQ(b->fleeing(), nullptr);
  creaturetests::Dummy* near = monster({60, 0, 0});
  b->setState(kBrommFlee);
  EXPECT_EQ(b->state, kBrommFlee);
  EXPECT_EQ(b->fleeing(), near);
  // A stun outlasts a blow.
  b->stun(100);
  ASSERT_EQ(b->state, kStateStunned);
  b->setState(kStateHit);
  EXPECT_EQ(b->state, kStateStunned);
  b->setState(kStateIdle);
  b->setState(kStateHit);
  EXPECT_EQ(b->state, kStateHit);
}

TEST_F(Companions, TriggerZeroPutsAnObjectInItsHandsOnce) {
  Bromm* b = bromm();
  const int32_t chunks = b->chunkSelection;
  b->msg_trigger(3);
  EXPECT_EQ(b->chunkSelection, chunks);
  EXPECT_EQ(b->holding, 0);
  b->msg_trigger(0);
  // Taken after the first trigger 0, to show that the second one changes nothing more.
  const uint64_t visible = b->activeChunks;
  b->msg_trigger(0);
  EXPECT_EQ(b->chunkSelection, 2);
  EXPECT_EQ(b->holding, 1);
  EXPECT_EQ(b->activeChunks, visible);
  // Frees the dialogue mutex first, so a 0 afterwards shows that trigger 1 did not take it.
  DLG_ForceMutexRelease();
  b->msg_trigger(1);
  EXPECT_EQ(DLG_CheckMutex(), 0) << "no dialogue is started";
}

TEST_F(Companions, PredictionCopiesFollowTheirFamily) {
  Bromm* b = bromm({5, 6, 0});
  auto* m = static_cast<Merivel*>(makeMerivel({7, 8, 0}, 0, nullptr));
  for (Creature* c : {static_cast<Creature*>(b), static_cast<Creature*>(m)}) {
    GameObject* copy = c->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(typeid(*copy), typeid(Creature)) << "the plain creature part";
    EXPECT_EQ(copy->pos.x, c->pos.x);
    delete copy;
  }
}

TEST_F(Companions, ItsMarkerShowsAtAnyDistance) {
  toolwriters::TexturePixels px;
  px.width = px.height = 8;
  px.colours.assign(64, 0x80FFFF00u);
  toolwriters::LumpWriter icons;
  icons.add("exclaim.tex", toolwriters::textureResource(px));
  addLump("icons.lmp", icons);
  toolwriters::AmxWriter w;
  // The script has one public function, which returns 1; the companion's exclamation tag below
  // names it.
  w.publicFunction("news").op(OP_PROC).op(OP_CONST_PRI, {1}).op(OP_RETN);
  // The script image is a zeroed control block followed by the program, so the block's size must
  // come first or the program would be read from the wrong offset.
  toolwriters::Bytes image(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  Camera camera;
  camera.mode = 1;
  gameCam = &camera;
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  for (float d : {20.0f, 200.0f, 2000.0f}) {
    Bromm* b = bromm({0, 0, d}, {"exclamation=news"});
    worldCameraPos = {0, 0, 0};
    EXPECT_TRUE(creatureDrawExclamation(b, 198)) << d;
  }
}

TEST_F(Companions, TheSceneCharacterRefusesToFightAndSpinsItsPieces) {
  auto* m = static_cast<Merivel*>(makeMerivel({0, 0, 0}, 0, nullptr));
  EXPECT_EQ(m->health, 1000.0f);
  EXPECT_TRUE(m->flags & kObjNeverTarget);
  // Requests for these states all end in idle, while 12 is kept as given.
  for (int s : {1, 3, 5, 6, 8, 9, 10}) {
    m->setState(s);
    EXPECT_EQ(m->state, kStateIdle) << s;
  }
  m->setState(12);
  EXPECT_EQ(m->state, 12) << "other values are stored";
  // Five times its 1000 health, and still it stays on the run list with its state unchanged.
  m->msg_hurt(5000.0f, hero, 1);
  for (int f = 0; f < 5; ++f) frame(m);
  EXPECT_EQ(m->state, 12) << "no damage handler runs: it never dies";
  EXPECT_TRUE(onRunList(m));

  struct Case {
    int piece, axis, period;
  } cases[] = {{1, 2, 512}, {2, 1, 16}, {3, 0, 256}, {4, 2, 64}, {5, 2, 128}};
  // A piece's angle is 0 at clock 0 and again after one period, and not 0 a quarter of the way.
  // For piece 1, with period 512, clock 1000003 leaves remainder 67, so both must give the same
  // angle.
  for (const Case& c : cases) {
    EXPECT_EQ(merivelPieceSpin(c.piece, 0).angle, 0) << c.piece;
    EXPECT_EQ(merivelPieceSpin(c.piece, c.period).angle, 0) << c.piece << " turns once per period";
    EXPECT_NE(merivelPieceSpin(c.piece, c.period / 4).angle, 0) << c.piece;
    EXPECT_EQ(merivelPieceSpin(c.piece, 7).axis, c.axis);
    // The angles wrap at 16 bits: a clock far on gives the angle of its remainder.
    EXPECT_EQ(merivelPieceSpin(c.piece, 1000003).angle, merivelPieceSpin(c.piece, 1000003 % c.period).angle);
  }
  // Both clocks are a quarter of the piece's period, 32 of 128 and 16 of 64, so the angles have
  // the same size and only the sign differs.
  EXPECT_EQ(merivelPieceSpin(5, 32).angle, -merivelPieceSpin(4, 16).angle) << "piece 5 turns the other way";
}

}  // namespace
