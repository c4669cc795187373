/*
 * Checks how gnomes chat when they bump into one another, when their exclamation icon is drawn,
 * and how a navigator idles, follows and takes damage. Creatures are placed on flat ground and
 * stepped by hand, so a state change belongs to a known move or frame. A chat is held as a link in
 * talkPartner together with the chat state and an end time, and the tests read all three. The
 * cut-scene mode, level name, camera and script are globals, so whatever a test sets is put back
 * before the next one runs.
 */
#include "gamecore/creatures1/folk/gnome.h"

#include <cstring>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/camera.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/amx_writer.h"

namespace {

class Gnomes : public CreatureKinds {
 protected:
  // The base SetUp goes first because it builds the ground and starts the animation system that
  // the two lumps rely on.
  void SetUp() override {
    CreatureKinds::SetUp();
    addKindLump(gnomeResourceMap);
    addKindLump(gnomenavigatorResourceMap);
    playerAt({0, -300, 0});
  }
  // gtest runs this even after an ASSERT has ended a test early, so a changed cut mode or level
  // name can't leak into the next test.
  void TearDown() override {
    cutMode = 0;
    std::strcpy(levelName.current, "");
    CreatureKinds::TearDown();
  }
  // All workers start from the same clock, which lets the talkUntil of two gnomes be compared
  // directly.
  Gnome* worker(Point3 p) {
    char name[] = "GnomeWorker";
    Gnome* g = static_cast<Gnome*>(makeGnome(p, 0, nullptr, name));
    g->clock = 10;
    return g;
  }
  static GameObject* partner(Gnome* g) {
    return g->talkPartner.empty() ? nullptr : static_cast<GameObject*>(g->talkPartner.first->object);
  }
};

TEST_F(Gnomes, BumpingWorkersChatAndTheWalkerStopsFiftyFramesLater) {
  Gnome* still = worker({25, 0, 0});
  Gnome* walker = worker({0, 0, 0});
  // The 50-unit move runs into the gnome at 25, so the chat begins inside move2, before any frame
  // is run.
  walker->move2({50, 0, 0});
  ASSERT_EQ(still->state, kGnomeChat);
  ASSERT_EQ(walker->state, kGnomeChat);
  EXPECT_EQ(partner(still), walker);
  EXPECT_EQ(partner(walker), still);
  EXPECT_GE(still->talkUntil - still->clock, 150);
  EXPECT_LT(still->talkUntil - still->clock, 300);
  EXPECT_EQ(walker->talkUntil, still->talkUntil + 50);

  // A third walks into the walker and joins.
  Gnome* third = worker({walker->pos.x, 25, 0});
  third->move2({0, -50, 0});
  EXPECT_EQ(third->state, kGnomeChat);
  EXPECT_EQ(partner(third), walker);

  // Each ends on its own time, then pauses 600 frames.
  int stillEnded = -1, walkerEnded = -1;
  // A chat lasts at most 299 frames and the walker's 50 more, so 500 is ample. Both gnomes are
  // stepped together to keep their clocks level; the third is left standing.
  for (int f = 0; f < 500 && walkerEnded < 0; ++f) {
    frame(still, walker);
    if (stillEnded < 0 && still->state != kGnomeChat) stillEnded = f;
    if (walkerEnded < 0 && walker->state != kGnomeChat) walkerEnded = f;
  }
  ASSERT_GE(stillEnded, 0);
  EXPECT_EQ(walkerEnded - stillEnded, 50);
  // The pause was counted from the clock at which still stopped, 50 frames back. Had it stopped at
  // clock 200, the loop would end at 250 and talkUntil would be 250 - 50 + 600 = 800.
  EXPECT_EQ(still->talkUntil, still->clock - (walkerEnded - stillEnded) + 600);
}

TEST_F(Gnomes, CutScenesStartNoNewPairButJoiningGoesOn) {
  struct Case {
    bool cut, otherChatting, chats;
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
  for (const Case& c : cases) {
    cutMode = c.cut ? 1 : 0;
    Gnome* still = worker({25, 0, 0});
    if (c.otherChatting) {
      Gnome* other = worker({25, 100, 0});
      // The chat is put together by hand because a bump during a cut scene would not start one.
      listOnewayLink(&still->talkPartner, &other->listReference, other);
      still->setState(kGnomeChat);
      still->talkUntil = still->clock + 100;
    }
    Gnome* walker = worker({0, 0, 0});
    walker->move2({50, 0, 0});
    EXPECT_EQ(walker->state == kGnomeChat, c.chats) << c.cut << c.otherChatting;
    // Clearing the level takes the player too, so one is placed again for the next case.
    objectClear();
    playerAt({0, -300, 0});
  }
}

// A chatting gnome that goes before its partner takes its link with it.
TEST_F(Gnomes, AGnomeGoneBeforeItsPartnerLeavesItNoLink) {
  Gnome* still = worker({25, 0, 0});
  Gnome* walker = worker({0, 0, 0});
  walker->move2({50, 0, 0});
  ASSERT_EQ(partner(walker), still);
  ASSERT_EQ(partner(still), walker);
  delete walker;
  EXPECT_EQ(partner(still), nullptr);
  // This link runs one way, so still's reference list holds a node of other at the moment other is
  // deleted.
  Gnome* other = worker({25, 200, 0});
  listOnewayLink(&other->talkPartner, &still->listReference, still);
  EXPECT_TRUE(goneFirstLeavesNoLinkBehind(other, sizeof(Gnome), {still}));
}

TEST_F(Gnomes, TheIconShowsOnlyForAOneInNormalCameraMode) {
  toolwriters::TexturePixels px;
  px.width = px.height = 8;
  px.colours.assign(64, 0x80FFFF00u);
  toolwriters::LumpWriter icons;
  icons.add("exclaim.tex", toolwriters::textureResource(px));
  addLump("icons.lmp", icons);
  toolwriters::AmxWriter w;
  w.publicFunction("one").op(OP_PROC).op(OP_CONST_PRI, {1}).op(OP_RETN);
  w.publicFunction("two").op(OP_PROC).op(OP_CONST_PRI, {2}).op(OP_RETN);
  // The script image is a zeroed control block followed by the program, whose public functions
  // return 1 and 2.
  toolwriters::Bytes image(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  Camera camera;
  struct Case {
    const char* tag;
    int mode;
    bool camera, drawn;
  } cases[] = {{"exclamation=one", 1, true, true},   {"exclamation=two", 1, true, false},
               {"exclamation=one", 2, true, false},  {"exclamation=one", 1, false, false},
               {"exclamation=none", 1, true, false}, {"other=one", 1, true, false}};
  for (const Case& c : cases) {
    camera.mode = c.mode;
    gameCam = c.camera ? &camera : nullptr;
    Gnome* g = static_cast<Gnome*>(makeGnome({0, 0, 0}, 0, tags({c.tag}).list(), nullptr));
    EXPECT_EQ(creatureDrawExclamation(g, 198), c.drawn) << c.tag << " mode " << c.mode << " camera " << c.camera;
  }
  // The camera is a local of this test, so the global pointer must be dropped before it goes out
  // of scope.
  gameCam = nullptr;
  scriptSetScript(nullptr, 0);
}

TEST_F(Gnomes, TheNavigatorStaysUnlessFollowingAndIsUnhurtInTwoLevels) {
  GnomeNavigator* n = static_cast<GnomeNavigator*>(makeGnomeNavigator({0, 0, 0}, 0, nullptr));
  for (int f = 0; f < 400; ++f) frame(n);
  EXPECT_EQ(n->state, kStateIdle);
  n->creatureFlags |= kCreatureFollowBehind;
  n->charmTime = -1;
  for (int f = 0; f < 400 && n->state == kStateIdle; ++f) frame(n);
  EXPECT_EQ(n->state, kStateWander);

  struct Case {
    const char* level;
    bool hurt;
  } cases[] = {{"BEACHHUB", false}, {"island2", false}, {"varnholt", true}};
  for (const Case& c : cases) {
    std::strcpy(levelName.current, c.level);
    GnomeNavigator* v = static_cast<GnomeNavigator*>(makeGnomeNavigator({0, 50, 0}, 0, nullptr));
    // Health is compared after a frame has run, so damage that is applied on the creature's next
    // update is counted as well.
    const float before = v->health;
    v->msg_hurt(5.0f, nullptr, 1);
    frame(v);
    EXPECT_EQ(v->health < before, c.hurt) << c.level;
    EXPECT_NE(v->state, kStateHit) << "a navigator never flinches";
  }
}

}  // namespace
