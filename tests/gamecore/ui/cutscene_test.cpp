// Cut scenes: the resource's golden bytes and every check that refuses one,
// the player's life cycle (empty scene, replay, anchor frame, actor search,
// skip, readiness, the title's hold), the camera's channels and markers, and
// the lines with their subtitles.
#include "gamecore/ui/cutscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "gamecore/world/world.h"
#include "platform/display.h"
#include "platform/iop/iop_memory.h"
#include "platform/kernel.h"
#include "platform/session.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/level/dialog_writer.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/sound/sound_writer.h"

namespace {

using toolwriters::CutActionSource;
using toolwriters::CutActorSource;
using toolwriters::CutSceneSource;

// An action holds a time in seconds, a target, a kind and up to three parameters. A target from 0
// up is an index into the scene's actor list; -100 is the camera and -99 the scene itself. Of the
// scene's own kinds used below, 0 brings the next line, 1 hides the text, 3 is the readiness
// action, and 2 does nothing but keep the scene running until its time, which is why so many lists
// end with one.
CutActionSource act(float t, int actor, int kind, int p0 = 0, int p1 = 0, int p2 = 0) {
  CutActionSource a;
  a.time = t;
  a.actor = actor;
  a.kind = kind;
  a.p[0] = p0, a.p[1] = p1, a.p[2] = p2;
  return a;
}
CutActionSource cam(float t, int kind, int p0 = 0, int p1 = 0, int p2 = 0) { return act(t, -100, kind, p0, p1, p2); }

// The expected bytes are written out by hand, so a layout mistake shared by the writer and the
// reader still shows up.
TEST(CutResource, WriterAndReaderAgreeOnTheGoldenBytes) {
  CutSceneSource s;
  // Flag 0x2 makes the writer leave three empty action records behind the real ones, which the
  // player fills later with keys of the game camera.
  s.flags = 0x2;
  s.light = 7;
  s.music = "mx";
  s.actions = {cam(0.5f, 1, -8192)};
  s.actors = {CutActorSource{"Ghoul", 1.0f, 2.0f, 3.0f, 16384, 5, 1}};
  const toolwriters::Bytes b = toolwriters::cutSceneResource(s);
  // A header of 164 bytes, then 4 action records of 20 bytes (one real, three reserved), then one
  // actor of 44 bytes: 288 in all.
  ASSERT_EQ(b.size(), 164u + 4 * 20 + 44);
  // Little-endian words: flags 2, actions at 0xa4 = 164, one action, actors at 0xf4 = 244 (164 + 4
  // * 20), one actor. The action count leaves out the reserved records, while the actor offset
  // steps over them.
  EXPECT_EQ(toolwriters::toHex(b, 0, 20), "02000000a400000001000000f4000000" "01000000");
  EXPECT_EQ(toolwriters::toHex(b, 112, 6), "07000000" "6d78");
  // The action: time 0.5, camera, kind 1, p0 -8192; then three empty records.
  EXPECT_EQ(toolwriters::toHex(b, 164, 12), "0000003f9cff0100" "00e0ffff");
  EXPECT_EQ(toolwriters::toHex(b, 184, 4), "00000000");
  // The actor: 8 scratch bytes, the class, position, yaw, slot, create flag.
  EXPECT_EQ(toolwriters::toHex(b, 244, 8), "0000000000000000");
  EXPECT_EQ(toolwriters::toHex(b, 252, 5), "47686f756c");
  // The class name has 20 bytes (252 to 271), so the position starts at 272: 1.0, 2.0 and 3.0 as
  // floats, then the yaw 0x4000 = 16384 in two bytes, slot 5 and create flag 1, which end the
  // record at 288.
  EXPECT_EQ(toolwriters::toHex(b, 272, 16), "0000803f0000004000004040" "00400501");
  CutLayout l;
  std::string why;
  ASSERT_TRUE(cutCheckScene(b.data(), static_cast<int>(b.size()), &l, &why)) << why;
  EXPECT_EQ(l.actions, 1);
  // The reserved records are reported as room, apart from the count of real actions.
  EXPECT_EQ(l.room, 3);
  const CutAction a = cutReadAction(b.data(), l.actionsAt);
  EXPECT_EQ(a.time, 0.5f);
  EXPECT_EQ(a.actor, -100);
  EXPECT_EQ(a.p[0], -8192);
  const CutActor actor = cutReadActor(b.data(), l.actorsAt);
  EXPECT_STREQ(actor.name, "Ghoul");
  EXPECT_EQ(actor.yaw, 16384);
  EXPECT_EQ(actor.create, 1);
}

// Each case damages one field of a scene that passes unchanged, so a refusal can come only from
// that field.
TEST(CutResource, EveryMalformedSceneIsRefused) {
  CutSceneSource s;
  // Flag 0x4 asks for three reserved records as well, for keys appended at the end. The case that
  // sets the flags to 0x6 therefore needs six records where the resource has three.
  s.flags = 0x4;
  s.actions = {act(0, -99, 2), act(1, -99, 2)};
  s.actors = {CutActorSource{"Ghoul"}};
  const toolwriters::Bytes good = toolwriters::cutSceneResource(s);
  auto put = [](toolwriters::Bytes& b, size_t at, uint32_t v) { toolwriters::setU32(b, at, v); };
  auto putF = [&](toolwriters::Bytes& b, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(b, at, u);
  };
  struct Case {
    const char* what;
    // A plain function pointer, so the edits in the table can capture nothing and call setU32
    // directly. Null leaves the bytes alone, for the case that only passes a shorter size. The
    // huge actor offset is chosen so that adding one 44-byte record to it exceeds a signed 32-bit
    // integer: a check that adds first would wrap to a negative end. The music name fills all 48
    // bytes from 116 to the header's end at 164, leaving no terminator.
    void (*edit)(toolwriters::Bytes&);
    int size;  // -1: the whole resource
  } cases[] = {
      {"shorter than its header", nullptr, 100},
      {"action list past the end", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 8, 1000); }, -1},
      {"negative action count", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 8, 0xFFFFFFFF); }, -1},
      {"action offset inside the header", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 4, 20); }, -1},
      {"actors past the end", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 16, 2); }, -1},
      {"huge actor offset", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 12, 0x7FFFFFF0); }, -1},
      {"no reserved room for flag 0x2", [](toolwriters::Bytes& b) { toolwriters::setU32(b, 0, 0x6); }, -1},
      {"music name without its end", [](toolwriters::Bytes& b) { std::memset(b.data() + 116, 'm', 48); }, -1},
  };
  CutLayout l;
  std::string why;
  // The undamaged scene has to pass first, otherwise the refusals below would prove nothing.
  EXPECT_TRUE(cutCheckScene(good.data(), static_cast<int>(good.size()), &l, &why)) << why;
  for (const Case& c : cases) {
    toolwriters::Bytes b = good;
    if (c.edit) c.edit(b);
    EXPECT_FALSE(cutCheckScene(b.data(), c.size < 0 ? static_cast<int>(b.size()) : c.size, &l, &why)) << c.what;
  }
  // NaN compares false with everything, so a check written only as "earlier than the one before"
  // would let it through; it needs a test of its own.
  for (float t : {std::nanf(""), INFINITY, 1e30f, -1.0f}) {
    toolwriters::Bytes b = good;
    putF(b, 164 + 20, t);  // the second action: NaN, infinite, huge, or before the first
    EXPECT_FALSE(cutCheckScene(b.data(), static_cast<int>(b.size()), &l, &why)) << t;
  }
}

// The values are literals, not results of a second implementation, so a change to the hash shows
// here. The name with 0xE9 bytes pins the sign extension of char, and the empty name pins the
// starting value 0.
TEST(CutResource, TheNameHashMatchesIndependentlyComputedValues) {
  EXPECT_EQ(cutNameHash("talk.anm"), -2023241133);
  EXPECT_EQ(cutNameHash("idle.anm"), 194124033);
  EXPECT_EQ(cutNameHash("a"), -902917054);
  EXPECT_EQ(cutNameHash("wave_hello.anm"), 307308399);
  EXPECT_EQ(cutNameHash("\xe9t\xe9.anm"), 665729292) << "bytes above 127 count as negative";
  EXPECT_EQ(cutNameHash(""), 0);
}

// The fixture owns the scene's bytes, and the player works on them in place: it moves keys and
// fills reserved records in this same buffer. Tests read the results back from it through
// actionAt, and the buffer must stay put for as long as a scene runs.
class CutScenes : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // The level's name selects the files that the fixtures below provide: "town.lmp" for lines and
    // tables, and "town.vat" for the voices.
    std::strcpy(levelName.current, "town");
    netNetworkMode = 0;
    netResetHandlers();
    cutInitNet();
    cutClear();
    frontEndRunning = 0;
    nmPlayers = 1;
    // A Start press left over from another test would skip the scene at once.
    for (pad& p : pads) p.pressed = 0;
    for (int i = 0; i < 3; ++i) soundResetStream(i);
    // The NPCs made with "lumpname=x" take their idle animation from this lump.
    toolwriters::LumpWriter npcLump;
    npcLump.add("idle.anm", toolwriters::AnimWriter(1, 40).build());
    addLump("x.lmp", npcLump);
  }
  void TearDown() override {
    // The scene is cleared before the base fixture goes, while the objects it took over still
    // exist.
    cutClear();
    hudNoDraw = 0;
    engineScreenSlide = 0;
    frontEndRunning = 0;
    netNetworkMode = 0;
    netResetHandlers();
    for (pad& p : pads) p.pressed = 0;
    CreatureKinds::TearDown();
  }
  void play(const CutSceneSource& s, const char* name = "scene.cut") {
    // A scene still running reads its bytes as it stops: it stops before
    // they are replaced.
    if (cutMode) cutStop();
    data = toolwriters::cutSceneResource(s);
    cutStartScene(data.data(), name, static_cast<int>(data.size()));
    // The loading state is cleared by hand after the start, so that the following steps run with
    // no load pending.
    coreLoading = 0;
  }
  // Starts the same buffer again without rebuilding it, so the second run meets keys already moved
  // and a list already grown.
  void replay(const char* name = "scene.cut") {
    cutStartScene(data.data(), name, static_cast<int>(data.size()));
    coreLoading = 0;
  }
  // One step is 1/50 second of scene time, so steps(50) is one second. The loop stops when the
  // scene ends, so a generous count such as steps(100) simply means "to the end" for a short
  // scene.
  void steps(int n) {
    for (int i = 0; i < n && cutMode; ++i) cutRunFrame(false);
  }
  // Reads the action from the live buffer as the player left it. The index counts in the grown
  // list: with flag 0x2, once a step has run, 0 to 2 are the game camera's keys and the scene's
  // own first action is 3.
  CutAction actionAt(int i) const {
    CutLayout l;
    cutCheckScene(data.data(), static_cast<int>(data.size()), &l, nullptr);
    return cutReadAction(data.data(), l.actionsAt + 20 * i);
  }
  toolwriters::Bytes data;
};

TEST_F(CutScenes, ASceneWithoutActionsEndsOnItsFirstStep) {
  play({});
  EXPECT_EQ(cutMode, 1);
  EXPECT_EQ(hudNoDraw, 1);
  cutRunFrame(false);
  EXPECT_EQ(cutMode, 0);
  EXPECT_EQ(hudNoDraw, 0);
  // The step also has to take itself off the engine's task list, not just clear the mode.
  EXPECT_FALSE(engineTaskActive("cutRunFrame"));
}

TEST_F(CutScenes, ARefusedSceneStartsNothing) {
  // 100 bytes are fewer than the 164 of the header, so the check refuses them before any field
  // matters.
  toolwriters::Bytes junk(100, 0);
  cutStartScene(junk.data(), "junk.cut", 100);
  EXPECT_EQ(cutMode, 0);
}

TEST_F(CutScenes, ASecondPlayRefillsTheGameCameraKeysWithoutMovingAgain) {
  CutSceneSource s;
  // Three keys are put in front of the two actions, giving 5; the scene's camera key moves from
  // index 1 to 4.
  s.flags = 0x2;
  s.actions = {act(0.1f, -99, 2), cam(0.2f, 0, 10, 0, 0)};
  GameObject* anchor = make(1, {100, 0, 0}, tags({"name=scene.cut"}).list());
  anchor->yaw = 0;
  // The anchor is found through the scene's file name, registered here as a string of the object.
  objectAddString(const_cast<char*>("scene.cut"), anchor);
  worldCameraPos = {5, 6, 7};
  play(s);
  steps(1);
  EXPECT_EQ(cutView().nmActions, 5);
  EXPECT_EQ(actionAt(0).actor, -100);
  // The game camera's key stays at 5 and does not become 105: it is already a world position and
  // is not moved by the anchor.
  EXPECT_EQ(actionAt(0).p[0], 5) << "the game camera's position key";
  EXPECT_EQ(actionAt(4).p[0], 110) << "the camera key moved into the anchor's frame";
  // Runs well past the last action at 0.2 s, so the replay starts from a finished scene.
  steps(100);
  worldCameraPos = {50, 60, 70};
  replay();
  steps(1);
  EXPECT_EQ(cutView().nmActions, 5) << "the list is not grown twice";
  EXPECT_EQ(actionAt(0).p[0], 50) << "the keys are refilled";
  // A second move by the anchor would give 210.
  EXPECT_EQ(actionAt(4).p[0], 110) << "nor moved twice";
}

TEST_F(CutScenes, TheAnchorTurnsAndMovesPositionsAndYaws) {
  CutSceneSource s;
  s.actions = {act(0, 0, 5, 10, 0, 0), act(0, 0, 6, 100), cam(0, 0, 0, 10, 0), cam(0, 1, 1000), act(5, -99, 2)};
  // The name matches no object in the test. What counts is the actor's record in the resource,
  // which is read back at the end.
  s.actors = {CutActorSource{"Nothing", 10, 0, 1, 200, 0, 1}};
  GameObject* anchor = make(1, {100, 200, 5});
  // Angles count 65536 to the full turn, so 16384 is 90 degrees.
  anchor->yaw = 16384;  // a quarter turn
  objectAddString(const_cast<char*>("scene.cut"), anchor);
  play(s);
  steps(1);
  // (x c + y s + ax, -x s + y c + ay) with c = cos(-yaw) = 0, s = sin(-yaw) = -1.
  EXPECT_EQ(actionAt(0).p[0], 100);
  EXPECT_EQ(actionAt(0).p[1], 210);
  EXPECT_EQ(actionAt(0).p[2], 5);
  EXPECT_EQ(actionAt(1).p[0], 100 + 16384) << "actor yaw keys gain the anchor's yaw";
  EXPECT_EQ(actionAt(2).p[0], 90);
  EXPECT_EQ(actionAt(2).p[1], 200);
  EXPECT_EQ(actionAt(3).p[0], 1000 - 16384) << "camera yaw keys lose it";
  // The scene has no flags and so no reserved records: the actor list follows directly after the
  // five actions.
  const CutActor a = cutReadActor(data.data(), 164 + 5 * 20);
  EXPECT_NEAR(a.pos.x, 100.0f, 0.01f);
  EXPECT_NEAR(a.pos.y, 210.0f, 0.01f);
  EXPECT_EQ(a.yaw, 200 + 16384);
}

TEST_F(CutScenes, ActorsAreFoundByNameBeforeTypeWithin600Units) {
  Creature* typeNear = static_cast<Creature*>(makeNPC({10, 0, 0}, 0, tags({"name=a", "lumpname=x"}).list()));
  Creature* nameFar = static_cast<Creature*>(makeNPC({200, 0, 0}, 0, tags({"name=b", "lumpname=x"}).list()));
  // The class name is what the actor's name is compared with first. The other NPC keeps its own
  // and can be matched only by type.
  nameFar->className = "Elder";
  CutSceneSource s;
  s.actions = {act(0, -99, 2), act(1, -99, 2)};
  s.actors = {CutActorSource{"Elder", 0, 0, 0, 0, 0, 0}, CutActorSource{"NPC", 0, 0, 0, 0, 0, 0},
              CutActorSource{"NPC", 2000, 0, 0, 0, 0, 0}};
  play(s);
  steps(1);
  EXPECT_EQ(cutActorObject(0), nameFar) << "a name match wins over a nearer type match";
  EXPECT_EQ(cutActorObject(1), typeNear) << "taken objects are not taken twice";
  EXPECT_EQ(cutActorObject(2), nullptr) << "nothing within 600 units";
  // While the scene holds an actor, the object manager must not run it too, or both would move it.
  EXPECT_TRUE(nameFar->flags & kObjNotRun);
  EXPECT_EQ(nameFar->cutSceneFlags & 1, 1);
  // The NPC stood at 200 and the actor's record says 0, so it was moved there when taken.
  EXPECT_EQ(nameFar->pos.x, 0.0f) << "placed at the actor's position";
  // The last action is at 1 s, or 50 steps, so this reaches the end of the scene and the release
  // of its actors.
  steps(100);
  EXPECT_EQ(cutMode, 0);
  EXPECT_FALSE(nameFar->flags & kObjNotRun) << "given back to the object manager";
  EXPECT_EQ(nameFar->cutSceneFlags & 1, 0);
}

TEST_F(CutScenes, StartSkipsTheSceneWithinOneFrame) {
  CutSceneSource s;
  s.actors = {CutActorSource{"Nothing", 0, 0, 0, 0, 0, 1}};
  // The three actions cover what a skip must get past: a readiness action that would normally hold
  // the scene, a later action, and one 30 seconds (1500 steps) away.
  s.actions = {act(0.5f, -99, 3), act(1, -99, 1), act(30, -99, 2)};
  // The skip waits for a vertical blank: the game's main thread of a kernel.
  hostKernelInit();
  hostDisplayReset();
  hostSessionReset();
  // Receives cutMode right after the step with Start pressed. The initial -1 cannot pass the
  // check, so the test also fails if the main function never gets that far.
  int framesAfterStart = -1;
  hostKernelRunMain([&] {
    engineInstallVBlank();
    play(s);
    steps(2);
    pads[0].pressed = PAD_START;
    cutRunFrame(false);
    // Released again, since the pads are global and later steps would read the press too.
    pads[0].pressed = 0;
    framesAfterStart = cutMode;
  });
  hostKernelShutdown();
  EXPECT_EQ(framesAfterStart, 0) << "ended in the same step, without waiting at the readiness action";
  EXPECT_EQ(engineDisplayDisable, 3) << "the picture stays dark a few frames";
  EXPECT_EQ(cutView().displayActionPos, 3) << "every action ran";
}

TEST_F(CutScenes, ReadinessHoldsUntilEveryConsolesMessageArrived) {
  CutSceneSource s;
  s.actions = {act(0.1f, -99, 3), act(0.2f, -99, 1), act(10, -99, 2)};
  netNetworkMode = 1;
  // The fixture's TearDown does not restore the number of partners, so the test does.
  const int savedPartners = nmPartners;
  nmPartners = 3;
  // All three partners count as present, so that each one's message is needed.
  for (int i = 0; i < 3; ++i) partners[i].disconnected = partners[i].dropped = 0;
  play(s);
  // 20 steps are 0.4 s, past both the action at 0.1 and the one at 0.2; without the hold both
  // would have run.
  steps(20);
  EXPECT_TRUE(cutView().netWeSentReady) << "sent once the dialogue stream is idle";
  EXPECT_EQ(cutView().displayActionPos, 0) << "held at the readiness action";
  const int heldFrame = cutView().displayFrame;
  // Calling the handler by hand stands for a message arriving. It gets no data: the arrival alone
  // is what counts.
  cutMsgHandlerFunction(nullptr, 0);
  cutMsgHandlerFunction(nullptr, 0);
  steps(5);
  EXPECT_EQ(cutView().displayFrame, heldFrame) << "two of three consoles are not enough";
  cutMsgHandlerFunction(nullptr, 0);
  steps(10);
  EXPECT_GE(cutView().displayActionPos, 2);
  // The count starts again from 0, so these messages cannot satisfy a later readiness action.
  EXPECT_EQ(cutView().netNmReady, 0);
  nmPartners = savedPartners;
}

TEST_F(CutScenes, NothingAdvancesWhileTheTitleRuns) {
  CutSceneSource s;
  s.actions = {cam(0, 1, 1000), cam(2, 1, 5000), act(3, -99, 2)};
  frontEndRunning = 1;
  play(s);
  steps(1);
  // The first step already sets the view from the keys at time 0, so the picture behind the title
  // is the scene's own.
  const short opening = cutCamera().myYaw;
  EXPECT_NEAR(opening, 1000, 5);
  // One second of running would bring the yaw about halfway from 1000 to 5000; it has to stay
  // where it was.
  steps(50);
  EXPECT_EQ(cutMode, 1);
  EXPECT_EQ(cutView().displayActionPos, 0);
  EXPECT_EQ(cutCamera().myYaw, opening) << "the view of the opening keys";
}

TEST_F(CutScenes, TheCameraKeepsItsDefaultsWithoutKeys) {
  worldCameraPos = {1, 2, 3};
  // A scene whose single action is not for the camera, so every channel is without keys.
  play({{}, 10, "", {}, {act(5, -99, 2)}});
  steps(1);
  const CutCamera& c = cutCamera();
  EXPECT_EQ(c.myYaw, -8192);
  EXPECT_EQ(c.myPitch, 10000);
  EXPECT_EQ(c.myRoll, 0);
  EXPECT_EQ(c.myFOV, 50.0f);
  // Without position keys the camera stays where the game's camera stood.
  EXPECT_EQ(c.cutCameraPos.x, 1.0f);
  EXPECT_EQ(c.screenColor, 0) << "no fade";
  EXPECT_EQ(c.blur, 0) << "no blur";
}

TEST_F(CutScenes, CameraChannelsTurnTheShortWayAndCutsJumpOnce) {
  CutSceneSource s;
  s.actions = {cam(0, 1, 30000), cam(0, 0, 0, 0, 0), cam(1, 1, -30000), cam(1, 0, 100, 0, 0), cam(2, 0, 200, 0, 0),
               cam(2, 5), act(4, -99, 2)};
  play(s);
  steps(1);
  // Sets the view for a time directly, without stepping the scene. From 30000 to -30000 (35536
  // unsigned) the short way is 5536 units upwards, so halfway is 30000 + 2768 = 32768.
  setCamera(0.5f);
  // Read as unsigned because 32768 does not fit a short, where it would appear as -32768.
  const int mid = static_cast<uint16_t>(cutCamera().myYaw);
  EXPECT_NEAR(mid, 32768, 200) << "through 32,768, not back through 0";
  setCamera(1.5f);
  // The marker of kind 5 at 2 s turns the key there into a cut. Without it the position at 1.5 s
  // would be on its way from 100 to 200.
  EXPECT_EQ(cutCamera().cutCameraPos.x, 100.0f) << "held before the cut";
  setCamera(1.99f);
  EXPECT_EQ(cutCamera().cutCameraPos.x, 100.0f);
  const int before = cutView().switchScenes;
  setCamera(2.0f);
  EXPECT_EQ(cutCamera().cutCameraPos.x, 200.0f) << "and jumps at it";
  // A second view just after the cut: the effect has to fire when the cut is crossed and not again
  // for each view that follows.
  setCamera(2.02f);
  EXPECT_EQ(cutView().switchScenes, before + 1) << "one switch effect per cut";
}

TEST_F(CutScenes, KeysCloserThan001SecondsAreOneNeighbour) {
  CutSceneSource s;
  s.actions = {cam(0, 2, 0), cam(1, 2, 1000), cam(1.005f, 2, 9000), cam(2, 2, 2000), act(3, -99, 2)};
  play(s);
  steps(1);
  setCamera(1.5f);
  // From the key at 1.005 the next is the one at 2, not a key 0.005 away.
  EXPECT_GT(cutCamera().myPitch, 2000);
  EXPECT_LT(cutCamera().myPitch, 9000);
}

TEST_F(CutScenes, FadesAndBlurFollowTheirMarkers) {
  CutSceneSource s;
  s.actions = {cam(2, 7), cam(5, 10), act(9, -99, 2)};
  play(s);
  steps(1);
  // The fade is deepest at its marker (-128) and gone 0.64 s to either side, which is 200 units a
  // second: at 2.25 s it is -128 + 0.25 * 200 = -78. The blur already builds up before its marker
  // (50 one second earlier), stays at 110 for at least 0.4 s after it and is gone by 1.5 s after.
  // The times are out of order on purpose: the values must depend on the time asked for, not on
  // the view before.
  struct Case {
    float t;
    int color, blur;
  } cases[] = {{2.0f, -128, 0}, {2.64f, 0, 0}, {1.36f, 0, 0}, {2.25f, -78, 0}, {5.0f, 0, 110}, {5.4f, 0, 110},
               {6.5f, 0, 0}, {4.0f, 0, 50}};
  for (const Case& c : cases) {
    setCamera(c.t);
    EXPECT_EQ(cutCamera().screenColor, c.color) << c.t;
    EXPECT_EQ(cutCamera().blur, c.blur) << c.t;
  }
}

TEST_F(CutScenes, ALookAtTracksAMovingActor) {
  Creature* target = static_cast<Creature*>(makeNPC({100, 0, 0}, 0, tags({"name=t", "lumpname=x"}).list()));
  CutSceneSource s;
  s.actors = {CutActorSource{"NPC", 100, 0, 0, 0, 0, 0}};
  // The camera stands at the origin, and the look-at's first parameter is the index of the actor
  // to follow.
  s.actions = {cam(0, 0, 0, 0, 0), cam(0, 3, 0), act(9, -99, 2)};
  play(s);
  steps(1);
  setCamera(1.0f);
  const short first = cutCamera().myYaw;
  target->pos = {0, 100, 0};
  // The same time again, so that only the actor's new position can change the view.
  setCamera(1.0f);
  EXPECT_NE(cutCamera().myYaw, first);
  // The actor went from the x axis to the y axis as seen from the camera. The cast to 16 bits
  // wraps the difference, so the check also holds if the two yaws lie on either side of the wrap.
  EXPECT_NEAR(static_cast<int16_t>(cutCamera().myYaw - first), -16384, 50) << "a quarter turn with the actor";
  // A look-at naming an actor outside the list keeps the view, and a key at
  // time 0 without one before it does not divide by zero.
  CutSceneSource bad;
  bad.actions = {cam(0, 1, 1234), cam(0, 3, 7), act(2, -99, 2)};
  play(bad);
  steps(1);
  setCamera(0.0f);
  EXPECT_EQ(cutCamera().myYaw, 1234);
}

TEST_F(CutScenes, InNetworkPlayTheGrownSlotsDoNothingOnEveryConsole) {
  CutSceneSource s;
  s.flags = 0x6;
  s.actions = {cam(0, 0, 10, 20, 30), act(0, 0, 10, 1, 2, 3), act(1, -99, 0)};
  netNetworkMode = 1;
  play(s);
  steps(1);
  // Flag 0x2 grows the list by three in front and 0x4 by three behind, so the scene's own actions
  // are 3 to 5. In network play the grown ones are filled with the action that does nothing
  // instead of keys from this console's camera.
  for (int i : {0, 1, 2, 6, 7, 8}) {
    EXPECT_EQ(actionAt(i).actor, -99) << i << ": not a second copy of the first actions";
    EXPECT_EQ(actionAt(i).kind, 2) << i;
  }
  EXPECT_EQ(actionAt(0).time, 0.0f);
  EXPECT_EQ(actionAt(6).time, 1.0f) << "the appended ones at the last action's time keep the list sorted";
  EXPECT_EQ(actionAt(3).p[0], 10) << "the scene's own actions moved up";
  netNetworkMode = 0;
}

// A scene with lines: its nodes in the level lump, a small font for the
// subtitles.
class CutLines : public CutScenes {
 protected:
  // The order matters: the font lump must be in place before smallFont is looked up in it, and the
  // texts and nodes before a scene starts.
  void SetUp() override {
    CutScenes::SetUp();
    drawInit();
    toolwriters::LumpWriter fonts;
    fonts.add("gamefonta.fnt", toolwriters::fontResource(toolwriters::bitmapFont(1, 2)));
    const toolwriters::Bytes image = fonts.build();
    // The lump keeps using the memory it is given, so the local image is copied into a block of
    // the game's heap.
    void* block = memAlloc(static_cast<int>(image.size()), "font lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "pfont.lmp", static_cast<int>(image.size()));
    savedSmall = smallFont;
    smallFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
    // The table stays in use until TearDown removes it, so its bytes live in a member and not in a
    // local.
    textAddText(texts.data());
    toolwriters::DialogNodeSource shortLine, longLine;
    // The node carries a key, not the text itself; the words shown come from the text table below.
    shortLine.text = "short";
    longLine.text = "long";
    toolwriters::LumpWriter town;
    // The nodes are found through the scene's name: "scene.cut" takes its lines from "scene.dbin"
    // in the level's lump.
    town.add("scene.dbin", toolwriters::dialogResource({shortLine, longLine}));
    addLump("town.lmp", town);
    subtitlesOn = 1;
  }
  void TearDown() override {
    textRemoveText(texts.data());
    smallFont = savedSmall;
    CutScenes::TearDown();
  }
  // Like steps, but each step is also drawn, because the subtitle's position is worked out while
  // drawing.
  void frames(int n) {
    for (int i = 0; i < n && cutMode; ++i) {
      cutRunFrame(false);
      // Nothing sends the packets off here, so the buffer is rewound for each frame; otherwise
      // frame after frame would pile up in it.
      gstart = glistp = packetBuffer[0];
      drawListClear();
      cutDrawFrame();
    }
  }
  toolwriters::Bytes texts = toolwriters::buildTextTable(
      {{"short", u"A short line."},
       {"long", u"One line\nand another\nand a third\nand a fourth\nand a fifth\nand a sixth"}});
  Font* savedSmall = nullptr;
};

TEST_F(CutLines, ALineWithoutItsLineAnimationTalksForTheLengthOfItsVoice) {
  toolwriters::LumpWriter mill;
  mill.add("idle.anm", toolwriters::AnimWriter(1, 40).build());
  mill.add("talk.anm", toolwriters::AnimWriter(1, 30).build());
  addLump("mill.lmp", mill);
  auto* miller = static_cast<Creature*>(makeNPC({50, 0, 0}, 0, tags({"name=Miller", "lumpname=mill"}).list()));
  // The scene's two lines spoken by the miller; the level's voice table has
  // their voices but no line animation for them.
  toolwriters::DialogNodeSource first, second;
  first.text = second.text = "short";
  first.speaker = second.speaker = "Miller";
  first.voice = "v1";
  second.voice = "v2";
  // SetUp has already added a "town.lmp" with other nodes. It goes first, so that the lookups find
  // the new one.
  if (void* old = lumpQuery("town.lmp")) lumpUnload(old);
  toolwriters::LumpWriter town;
  town.add("scene.dbin", toolwriters::dialogResource({first, second}));
  // A voice's size is the distance to the next start, and the last argument closes the last one:
  // v1 has 14336 bytes and v2 has 6144, the same numbers the loop below expects.
  town.add("dialog.bin", toolwriters::dialogTable({{"v1.vag", 0}, {"v2.vag", 14336}}, 14336 + 6144));
  addLump("town.lmp", town);
  CutSceneSource s;
  s.actions = {act(0.1f, -99, 0), act(1.0f, -99, 0), act(3.0f, -99, 1)};
  play(s);
  AnimationHeader* talk = objectFindAnimation(miller, "talk");
  AnimationHeader* idle = objectFindAnimation(miller, "idle");
  ASSERT_NE(talk, nullptr);
  ASSERT_NE(idle, nullptr);
  struct Line {
    // 10 frames reach 0.2 s, inside the first line; 40 more reach 1.0 s, where the second begins.
    int frames, voiceBytes;
  } lines[] = {{10, 14336}, {40, 6144}};
  for (const Line& l : lines) {
    frames(l.frames);
    ASSERT_EQ(cutView().dialogActor, miller);
    // Flag 0x20 marks a line animation; a negative index means that none is playing.
    EXPECT_LT(animFindComponentWithFlags(&miller->anim, 0x20), 0) << "no line animation plays";
    bool talking = false;
    for (int i = 0; i < miller->anim.count; ++i) talking = talking || miller->anim.slots[i].anim == talk;
    EXPECT_TRUE(talking) << "the \"talk\" animation stands in";
    // The idle waits behind it for the voice and half a second more.
    const animComponent& last = miller->anim.slots[miller->anim.count - 1];
    EXPECT_EQ(last.anim, idle);
    // A negative time is a delay before the animation starts. It is the voice's length in
    // animation frames plus 30, so the different voice sizes must give different waits.
    EXPECT_NEAR(last.time, -(dlgVoiceFrames(l.voiceBytes) + 30.0f), 1.5f) << l.voiceBytes;
  }
}

TEST_F(CutLines, ShortSubtitlesStandAndLongOnesScrollOnceInTheMiddleHalfSecond) {
  CutSceneSource s;
  s.actions = {act(0.1f, -99, 0), act(1.0f, -99, 0), act(3.0f, -99, 1), act(4.0f, -99, 2)};
  play(s);
  frames(1);
  EXPECT_EQ(cutView().nmDialogNodes, 2);
  EXPECT_EQ(cutView().displayTextDisable, 2) << "nothing before the first line";
  EXPECT_EQ(cutView().subtitleY, 0);
  frames(10);  // t 0.22
  EXPECT_EQ(cutView().displayDialogPos, 1);
  EXPECT_EQ(cutView().subtitleY, 388) << "up to three lines stand still";
  frames(40);  // t 1.02: the long line, shown until 3.0
  EXPECT_EQ(cutView().displayDialogPos, 2);
  EXPECT_EQ(cutView().subtitleY, 388) << "it waits first";
  std::vector<int> ys;
  // Samples the position after every frame up to 149, which is 2.98 s, just before the text is
  // hidden. The test of cutMode ends the loop if the scene stops early, because frames would then
  // no longer advance anything.
  while (cutMode && cutView().displayFrame < 149) {
    frames(1);
    ys.push_back(cutView().subtitleY);
  }
  // The pause is ((3.0 - 1.0) - 0.5) / 2 = 0.75 s: it moves from 1.75 s to
  // 2.25 s and stands again at its scrolled place.
  int changes = 0;
  for (size_t i = 1; i < ys.size(); ++i) changes += ys[i] != ys[i - 1];
  EXPECT_GE(changes, 10);
  EXPECT_LE(changes, 26) << "only during the middle half second (25 steps)";
  // The place it stops at is higher up the screen than where it began, so the last lines have come
  // into view.
  EXPECT_LT(ys.back(), 388);
  frames(2);  // past 3.0: hidden
  EXPECT_EQ(cutView().displayTextDisable, 1);
  EXPECT_EQ(cutView().subtitleY, 0);
}

// A scene of three lines spoken by the miller with the level's stream file on
// a mounted disc: each line's voice and its line animation ("vN.vag",
// "vN.anm") in "town.vat", their table in the level lump.
class CutVoices : public CutLines {
 protected:
  void SetUp() override {
    CutLines::SetUp();
    toolwriters::LumpWriter mill;
    mill.add("idle.anm", toolwriters::AnimWriter(1, 40).build());
    mill.add("talk.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("mill.lmp", mill);
    miller = static_cast<Creature*>(makeNPC({50, 0, 0}, 0, tags({"name=Miller", "lumpname=mill"}).list()));
    std::vector<toolwriters::StreamLine> lines;
    std::vector<toolwriters::DialogNodeSource> nodes;
    for (int i = 1; i <= 3; ++i) {
      const std::string v = "v" + std::to_string(i);
      toolwriters::StreamLine voice;
      voice.name = v + ".vag";
      // Each voice is longer than the one before, so sizes and starts differ and no line can be
      // taken for another.
      voice.left = toolwriters::sineTone(150.0 * i, 24000, 2400 * static_cast<size_t>(i), 8000);
      lines.push_back(voice);
      toolwriters::StreamLine anim;
      anim.name = v + ".anm";
      // The length names the line: 100, 200 or 300 frames. The buffer test recognises each
      // animation by it.
      anim.raw = toolwriters::AnimWriter(1, 100 * i).build();
      lines.push_back(anim);
      toolwriters::DialogNodeSource n;
      n.text = "short";
      n.speaker = "Miller";
      n.voice = v;
      nodes.push_back(n);
    }
    vat = toolwriters::streamFile(lines);
    toolwriters::DiscFolderWriter disc;
    // The audio goes to the disc and the table into the level's lump. Both come from the same
    // build, since the table's starts are positions in exactly this file.
    disc.addFile("QV/DATA/TOWN.VAT", vat.audio);
    mounted = std::make_unique<MountedDisc>(disc);
    hostIopMemoryReset();
    // The disc is mounted and the sound processor's memory reset before the disc code starts up on
    // them.
    cdInit();
    if (void* old = lumpQuery("town.lmp")) lumpUnload(old);
    toolwriters::LumpWriter town;
    town.add("scene.dbin", toolwriters::dialogResource(nodes));
    town.add("dialog.bin", vat.table);
    addLump("town.lmp", town);
  }
  void TearDown() override {
    // The scene stops first, then the disc code, and only then is the disc unmounted, so no read
    // is left going to a disc that is gone.
    cutClear();
    cdClear();
    mounted.reset();
    CutLines::TearDown();
  }
  // Where the table puts a line of the stream file.
  int32_t startOf(const std::string& name) const {
    for (const toolwriters::DialogTableEntry& e : vat.entries)
      if (e.name == name) return e.start;
    // The function returns a value, so it cannot use an ASSERT; it records the failure and returns
    // a start that no line has.
    ADD_FAILURE() << name;
    return -1;
  }
  // The scene's steps with the disc's reads going on between them.
  void steps(int n) {
    for (int i = 0; i < n && cutMode; ++i) {
      cutRunFrame(false);
      for (int k = 0; k < 4; ++k) cdProcess();
    }
  }
  // The line animation the miller plays, null when none.
  const AnimationHeader* lineAnimation() const {
    const int at = animFindComponentWithFlags(&miller->anim, 0x20);
    return at < 0 ? nullptr : miller->anim.slots[at].anim;
  }
  Creature* miller = nullptr;
  toolwriters::StreamFile vat;
  std::unique_ptr<MountedDisc> mounted;
};

// The first voice waits on hold from the start; each line lets the one queued
// for it play and queues the next behind it, on hold, so the lines' voices
// follow one another in the scene's order.
TEST_F(CutVoices, EachLineReleasesItsVoiceAndQueuesTheNextInOrder) {
  CutSceneSource s;
  s.actions = {act(0.2f, -99, 0), act(1.0f, -99, 0), act(2.0f, -99, 0), act(3.0f, -99, 1)};
  play(s);
  steps(1);
  // Stream 2 carries the speech. The reference stays valid through the test, so the checks below
  // see the queue as it changes.
  const streamRecord& st = stream[2];
  ASSERT_EQ(st.queued, 1) << "the first voice is fetched ahead";
  EXPECT_STREQ(st.queue[0].name, "town.vat");
  EXPECT_EQ(st.queue[0].start, startOf("v1.vag"));
  EXPECT_EQ(st.queue[0].size, soundGetDialogSize("v1.vag"));
  EXPECT_EQ(st.queue[0].flags, kStreamHold | kStreamSpeech);
  struct Expect {
    int frames;
    std::vector<const char*> queued;  // front first
  } lines[] = {{14, {"v1.vag", "v2.vag"}}, {40, {"v1.vag", "v2.vag", "v3.vag"}}, {50, {"v1.vag", "v2.vag", "v3.vag"}}};
  int line = 0;
  for (const Expect& e : lines) {
    steps(e.frames);
    ++line;
    ASSERT_EQ(cutView().displayDialogPos, line);
    ASSERT_EQ(st.queued, static_cast<int>(e.queued.size())) << "line " << line;
    for (int i = 0; i < st.queued; ++i) {
      EXPECT_EQ(st.queue[i].start, startOf(e.queued[i])) << "line " << line << " entry " << i;
      // Every voice up to the present line's plays; the next one is held.
      const bool held = i >= line;
      EXPECT_EQ((st.queue[i].flags & kStreamHold) != 0, held) << "line " << line << " entry " << i;
      EXPECT_TRUE(st.queue[i].flags & kStreamSpeech);
    }
  }
}

// Line animations come one line ahead into two buffers: each line's plays
// from the buffer it was read into, and that buffer is released at the next
// line, so the third line's animation is read into the first line's buffer.
TEST_F(CutVoices, ALinesAnimationBufferIsReleasedAtTheNextLine) {
  CutSceneSource s;
  s.actions = {act(0.2f, -99, 0), act(1.0f, -99, 0), act(2.0f, -99, 0), act(3.0f, -99, 1)};
  play(s);
  std::vector<const AnimationHeader*> played;
  // 0.3, 1.1 and 2.1 s of scene time, each just inside one of the three lines.
  const int steps_[] = {15, 40, 50};
  for (int n : steps_) {
    steps(n);
    const AnimationHeader* a = lineAnimation();
    ASSERT_NE(a, nullptr) << "line " << played.size() + 1 << " plays its own animation";
    // Checked while the line is still current, because its buffer may be overwritten later.
    EXPECT_EQ(a->length, 100 * static_cast<int>(played.size() + 1)) << "and not the one before";
    played.push_back(a);
  }
  EXPECT_NE(played[0], played[1]) << "two buffers";
  // Only the addresses are compared: by now the first buffer holds the third line's animation, so
  // its contents no longer tell about the first.
  EXPECT_EQ(played[2], played[0]) << "the first line's buffer, released at the second line, holds the third";
}

}  // namespace
