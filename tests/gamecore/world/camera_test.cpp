// The game camera: its defaults and tables, the save record, network
// spectating, the shake, the dialogue swoop, the final-boss and debug modes,
// push and pop; the normal mode's framing, zoom, yaw and pitch; a level's
// custom variables.
#include "tests/support/dialog_active.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/gore.h"
#include "gamecore/world/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/level/world_writer.h"

namespace {

// Camera writes its placement to globals (worldCameraPos, worldCameraMatrix) and reads pads,
// players and level flags from globals too. The fixture therefore puts these back to a known state
// before each test, and gives helpers to build ground, stand players on it and run updates.
class CameraTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    waterPatch = nullptr;
    nmWaterPatches = 0;
    waterList = waterListBack = nullptr;
    world = nullptr;
    worldClear();
    worldInit();
    std::memset(pads, 0, sizeof pads);
    for (int32_t& b : automapButton) b = PAD_R3;
    std::memset(fadeTimer, 0, sizeof fadeTimer);
    levelFlags = 0;
    gameCameraShake = 0.0f;
    gamePause = 0;
    frameNm = 1000;
    netNetworkMode = 0;
    gameCombatCamera = 1;
    gameReverseCameraYaw = 0;
    gameControlPaused = 0;
    setDialogueActive(0);
    coreLoading = 0;
    gameNoDraw = 0;
    gamePlayersPresent = 1;
    nmPlayers = nmPlayersAlive = localNmPlayersAlive = 0;
    // The player slots are emptied and all health is zeroed, so a test has no live player until it
    // calls players().
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    for (playerStruct& p : player) p.health = 0.0f;
    gameCam = nullptr;
  }
  void TearDown() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    // Clearing the vector drops the pointers without deleting them. Deleting them here as well
    // would free each object twice.
    bodies.clear();  // the objects go with the level's objects
    nmPlayers = nmPlayersAlive = localNmPlayersAlive = 0;
    gameCam = nullptr;
    ground.reset();
    worldAllocateWaterPatches(0);
    world = nullptr;
    ObjectsTest::TearDown();
  }
  // Flat ground around the origin, with a raised block where given.
  void flatWorld(bool block = false) {
    toolwriters::WorldWriter w;
    addGround(w, -640, -640, 640, 640, 0);
    // The block covers x 40 to 400 and y -400 to -40. That is the side of the origin where the
    // starting yaw of -8192 puts the camera, so it stands in the way of a player at the origin.
    if (block) addGround(w, 40, -400, 400, -40, 260);
    ground = std::make_unique<TestWorld>(w);
  }
  // Local, alive players standing at the points, facing the yaws.
  void players(const std::vector<Point3>& at, const std::vector<short>& yaws = {}) {
    // A test may call this several times, so the players of the previous call are deleted here
    // rather than left for the teardown.
    for (Player* b : bodies) delete b;
    bodies.clear();
    // The total, alive and local-alive counts are kept equal, and the loop below fills both alive
    // lists with 0, 1, 2 and so on, so that counts and lists agree.
    nmPlayers = nmPlayersAlive = localNmPlayersAlive = static_cast<int32_t>(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
      bodies.push_back(new Player(at[i], i < yaws.size() ? yaws[i] : 0, static_cast<int>(i), 0));
      player[i].health = 100.0f;
      playersAlive[i] = localPlayersAlive[i] = static_cast<int32_t>(i);
    }
  }
  void updates(Camera& c, int n) {
    for (int i = 0; i < n; ++i) c.Update();
  }
  std::unique_ptr<TestWorld> ground;
  std::vector<Player*> bodies;
};

TEST_F(CameraTest, ResetRestoresTheTablesAndTheMiddleZoom) {
  Camera c;
  // The pitch, distance, ceiling and zoom level are all moved off their defaults first, so the
  // checks below can tell a real reset from values that were never changed.
  c.SetPitchAtLevel(2, 15000);
  c.SetDistanceAtLevel(1, 300);
  c.SetMaxHeight(80);
  c.zoomLevel = 2;
  c.Reset(1, 1);
  EXPECT_EQ(c.GetToggle(), 1);
  EXPECT_EQ(c.GetZoomDistance(), 420.0f);
  EXPECT_EQ(c.GetPitch(), 10000);
  EXPECT_EQ(c.GetYaw(), -8192);
  EXPECT_EQ(c.GetTargetNum(), -1);
  EXPECT_EQ(c.pitchAtLevel[2], 13000);
  EXPECT_EQ(c.maxHeight, -1.0f);
  EXPECT_EQ(c.settle, 1);
  // The level distances are 170, 420 and 500, and the fraction runs from 1 at the nearest to 0 at
  // the farthest. The middle level gives 1 - (420 - 170) / (500 - 170), about 0.24.
  EXPECT_NEAR(c.zoomFraction, 1.0f - 250.0f / 330.0f, 1e-6f);

  // A pitch of another level only changes the table; of the current one, the view at once.
  struct {
    int level, current;
    bool pitchChanges;
  } cases[] = {{2, 1, false}, {2, 2, true}, {0, 1, false}, {1, 1, true}};
  for (const auto& k : cases) {
    c.Reset(1, 1);
    c.zoomLevel = k.current;
    // The level is set directly, which leaves the pitch of the old level in place. It is matched
    // to the table by hand so that a later change can come from SetPitchAtLevel alone.
    c.pitch = c.pitchAtLevel[k.current];
    const int before = c.pitch;
    c.SetPitchAtLevel(k.level, 7777);
    EXPECT_EQ(c.pitchAtLevel[k.level], 7777);
    EXPECT_EQ(c.pitch, k.pitchChanges ? 7777 : before) << k.level << " at " << k.current;
  }
  // The same near and far distance: fully zoomed in, no division by zero.
  c.Reset(1, 1);
  // Level 2 is already at 500, so near and far now coincide and the range that the fraction
  // divides by is zero.
  c.SetDistanceAtLevel(0, 500);
  EXPECT_EQ(c.zoomFraction, 1.0f);
}

TEST_F(CameraTest, TheSaveRecordRoundTripsAndADamagedOneResets) {
  Camera c;
  c.SetYaw(1234);
  c.SetPitch(9000);
  c.BuildMatrix(10, 20, 30, nullptr);
  c.zoomLevel = 2;
  c.prevZoomLevel = 1;
  c.zoomBlend = 0.5f;
  c.spread = 0.25f;
  c.SetZoomDistance(460);
  c.probeBlocked[1][2][3] = 1;
  // The probes start at byte 100 as 4 x 4 x 6 single bytes. This one lands at 100 + 3 * 24 + 3 * 6
  // + 5 = 195, the last byte of the record, so a table cut short would show.
  c.probeBlocked[3][3][5] = 1;
  char record[kCameraSaveBytes + 8];
  // The buffer has eight spare bytes, and the fill pattern makes a write beyond the record
  // visible.
  std::memset(record, 0x5A, sizeof record);
  ASSERT_EQ(c.Save(record), kCameraSaveBytes);
  EXPECT_EQ(c.GetSaveFootPrint(), 196);
  EXPECT_EQ(static_cast<uint8_t>(record[196]), 0x5A) << "nothing past the record";
  // Golden bytes: the position's x, the yaw, pitch and zoom levels, a probe.
  const uint8_t x10[4] = {0x00, 0x00, 0x20, 0x41};
  EXPECT_EQ(std::memcmp(record, x10, 4), 0);
  // Little-endian: yaw 1234 is 0x04D2 and pitch 9000 is 0x2328, two bytes each, followed by zoom
  // level 2 and previous level 1 as four-byte integers. This fixes the yaw at offset 76, the pitch
  // at 78 and the levels at 80 and 84.
  const uint8_t middle[12] = {0xD2, 0x04, 0x28, 0x23, 2, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record + 76, middle, 12), 0);
  EXPECT_EQ(record[100 + 1 * 24 + 2 * 6 + 3], 1);
  float f;
  std::memcpy(&f, record + 12 + 12, 4);  // row 1's first float repeated after row 0
  EXPECT_EQ(f, worldCameraMatrix.m[1][0]);
  const Matrix34 saved = worldCameraMatrix;

  Camera d;
  // The matrix and position are shared by all cameras, so they are overwritten here. Otherwise the
  // values left by c would pass for loaded ones.
  d.BuildMatrix(0, 0, 0, nullptr);
  ASSERT_EQ(d.Load(record), kCameraSaveBytes);
  EXPECT_EQ(std::memcmp(&worldCameraMatrix, &saved, sizeof saved), 0);
  EXPECT_EQ(worldCameraPos.x, 10.0f);
  EXPECT_EQ(d.GetYaw(), 1234);
  EXPECT_EQ(d.GetPitch(), 9000);
  EXPECT_EQ(d.zoomLevel, 2);
  EXPECT_EQ(d.prevZoomLevel, 1);
  EXPECT_EQ(d.zoomBlend, 0.5f);
  EXPECT_EQ(d.spread, 0.25f);
  EXPECT_EQ(d.GetZoomDistance(), 460.0f);
  EXPECT_EQ(std::memcmp(d.probeBlocked, c.probeBlocked, sizeof c.probeBlocked), 0);

  // Zoom levels outside the tables or numbers that are not finite: a reset.
  struct {
    int offset;
    uint32_t value;
  } damage[] = {{80, 3}, {80, 0xFFFFFFFF}, {84, 7}, {96, 0x7FC00000}, {0, 0x7F800000}, {88, 0xFF800000}};
  for (const auto& k : damage) {
    char bad[kCameraSaveBytes];
    std::memcpy(bad, record, sizeof bad);
    for (int i = 0; i < 4; ++i) bad[k.offset + i] = static_cast<char>((k.value >> (8 * i)) & 0xFF);
    Camera e;
    // 55 differs both from the record's 1234 and from the reset's -8192, so the check below tells
    // a reset from a load that did nothing and from one that took the damaged record.
    e.SetYaw(55);
    // A rejected record still reports its full size, so a caller that steps through a save by the
    // returned size stays in place.
    EXPECT_EQ(e.Load(bad), kCameraSaveBytes);
    EXPECT_EQ(e.GetYaw(), -8192) << k.offset;
    EXPECT_EQ(e.GetZoomDistance(), e.distanceAtLevel[e.zoomLevel]) << k.offset;
    EXPECT_TRUE(std::isfinite(worldCameraPos.x));
  }
}

TEST_F(CameraTest, NetworkSpectatingWrapsAndResetsOnlyOnAChange) {
  Camera c;
  nmPlayersAlive = 3;
  // The step moves through this list of living players, not through player numbers. From 3 a step
  // of +1 wraps to 0, from 0 a step of -1 wraps to 3, and from the unlisted 1 it starts at entry 0
  // and lands on 2.
  playersAlive[0] = 0, playersAlive[1] = 2, playersAlive[2] = 3;
  struct {
    int from, step, to;
    bool change;
  } cases[] = {{3, 1, 0, true}, {0, -1, 3, true}, {2, 1, 3, true}, {-1, 0, 0, true}, {2, 0, 2, false},
               {1, 1, 2, true}};  // a player not in the list counts as the first
  for (const auto& k : cases) {
    c.targetNum = static_cast<int8_t>(k.from);
    c.settle = 0;
    coreSwitchScene = 0;
    c.ChangeNetCam(k.step);
    EXPECT_EQ(c.GetTargetNum(), k.to) << k.from << " " << k.step;
    // A changed target also asks for a scene switch and makes the camera settle afresh. A step
    // that ends on the same player must do neither.
    EXPECT_EQ(coreSwitchScene, k.change ? 10 : 0) << k.from << " " << k.step;
    EXPECT_EQ(c.settle, k.change ? 1 : 0) << k.from << " " << k.step;
  }
  // Nobody alive: nothing to follow, nothing changes.
  nmPlayersAlive = 0;
  c.targetNum = 2;
  coreSwitchScene = 0;
  c.ChangeNetCam(1);
  EXPECT_EQ(c.GetTargetNum(), 2);
  EXPECT_EQ(coreSwitchScene, 0);
}

TEST_F(CameraTest, TheShakeHoldsWhilePausedOutsideADialogue) {
  Camera c;
  struct {
    int paused, dialogue;
    float after;
  } cases[] = {{1, 0, 3.0f}, {1, 1, 2.5f}, {0, 0, 2.5f}};
  for (const auto& k : cases) {
    gamePause = k.paused;
    setDialogueActive(k.dialogue);
    gameCameraShake = 3.0f;
    const uint32_t state = eRandState;
    c.BuildMatrix(100, 0, 0, nullptr);
    EXPECT_EQ(gameCameraShake, k.after) << k.paused << k.dialogue;
    // The random state moves exactly when the shake is applied. A held shake must draw no numbers,
    // and it leaves the position at exactly 100.
    EXPECT_EQ(eRandState != state, k.after != 3.0f);
    if (k.after == 3.0f) { EXPECT_EQ(worldCameraPos.x, 100.0f); }
  }
}

TEST_F(CameraTest, TheDialogueSwoopPicksItsSideAndEndsAtItsEnds) {
  Camera c;
  Probe* speaker = make(1, {0, 0, 0});
  // With the normal along +y, players at positive y are in front of the speaker and those at
  // negative y behind. One at y = 0 is on the dividing plane, and there the camera's own side
  // decides.
  speaker->yaw = 0;  // the side normal F points along +y
  players({{500, 500, 0}, {600, 600, 0}});
  struct {
    std::vector<Point3> near;  // where the players stand (beyond 80: nobody near)
    Point3 camera;
    int side;
  } cases[] = {
      {{{500, 500, 0}, {600, 600, 0}}, {0, 600, 0}, 1},
      {{{50, 0, 0}, {600, 600, 0}}, {0, -600, 0}, 2},  // beside, the camera behind the plane
      {{{50, 0, 0}, {600, 600, 0}}, {0, 600, 0}, 0},
      {{{0, 50, 0}, {600, 600, 0}}, {0, 600, 0}, 2},   // in front
      {{{0, -50, 0}, {600, 600, 0}}, {0, 600, 0}, 0},  // behind
      {{{0, 50, 0}, {0, -50, 0}}, {0, 600, 0}, 1},     // both
  };
  for (const auto& k : cases) {
    for (size_t i = 0; i < k.near.size(); ++i) bodies[i]->pos = k.near[i];
    // The camera is placed before the swoop starts, because its position is an input both to the
    // choice of side and to the turn.
    c.BuildMatrix(k.camera, nullptr);
    c.StartDialogSwoop(speaker, 1);
    // Sides 0, 1 and 2 give angles of 6000, 0 and -6000, with 65536 to a full turn. Side 1 ends
    // straight out at x = 80 with yaw -16384, and sides 0 and 2 end about 33 degrees to either
    // hand, at x near 67.
    const int o = 6000 * (1 - k.side);
    EXPECT_EQ(c.swoopToYaw, static_cast<int16_t>(-(o + 16384))) << k.side;
    EXPECT_NEAR(c.swoopTo.x, icos(o) * 80.0f, 0.01f);
    EXPECT_NEAR(c.swoopTo.z, 70.0f, 0.01f);
    EXPECT_EQ(c.swoopToPitch, 4000);
    EXPECT_EQ(c.swoopTurn, 0.85f) << "more than 354 apart";
  }
  // Close by, the turn follows the yaws; the swoop answers 1 only at its ends.
  c.BuildMatrix(100, 0, 70, nullptr);
  // The last case left a player on each side of the speaker, so side 1 is picked again and its end
  // yaw is -16384. Starting from that same yaw leaves nothing to turn.
  c.SetYaw(-16384);
  c.StartDialogSwoop(speaker, 0);
  EXPECT_NEAR(c.swoopTurn, 0.0f, 1e-3f) << "the yaws agree";
  // The swoop is still at its start, so a backward step has nowhere to go and reports an end at
  // once.
  EXPECT_EQ(c.AdvanceDialogSwoop(-45, nullptr), 1);
  float s = -1;
  int steps = 0;
  while (c.AdvanceDialogSwoop(45, &s) == 0) ++steps;
  EXPECT_EQ(steps, 38);  // 45 x 0.8333 frames at full speed
  EXPECT_EQ(s, 1.0f);
  EXPECT_NEAR(worldCameraPos.x, c.swoopTo.x, 1e-3f);
  EXPECT_EQ(c.AdvanceDialogSwoop(45, nullptr), 1);
  // Stepping back from the far end answers 0, because the swoop is then between its ends again.
  EXPECT_EQ(c.AdvanceDialogSwoop(-45, nullptr), 0);
}

TEST_F(CameraTest, TheBossModeWaitsForItsBossAndTheDebugModesFlyByPad) {
  flatWorld();
  Camera c;
  c.SetMode(2);
  c.settle = 0;
  c.BuildMatrix(1, 2, 3, nullptr);
  c.Update();
  EXPECT_EQ(worldCameraPos.x, 1.0f) << "no VorthaneB: the camera stays";
  EXPECT_EQ(c.GetYaw(), -8192);

  c.SetMode(3);
  c.SetYaw(0);
  c.SetPitch(8000);
  pads[0].rightX = 0.5f;
  pads[0].rightY = -0.25f;
  pads[0].leftX = 1.0f;
  c.Update();
  // Half deflection turns by 200 in one update, and a quarter the other way lowers the pitch by
  // 100, from 8000 to 7900. Both axes thus work at 400 for a full stick.
  EXPECT_EQ(c.GetYaw(), 200);
  EXPECT_EQ(c.GetPitch(), 7900);
  // The direction of travel depends on the yaw, so the test measures the length of the move, from
  // the (1, 2) where the boss mode left the camera.
  const float moved = std::hypot(worldCameraPos.x - 1.0f, worldCameraPos.y - 2.0f);
  EXPECT_NEAR(moved, 10.0f, 0.01f) << "ten units along the ground";
  EXPECT_NEAR(worldCameraPos.z, 3.0f, 0.01f);
  c.SetMode(5);
  c.Update();
  // The same half deflection turns by 113 in mode 5, against 200 in mode 3.
  EXPECT_EQ(c.GetYaw(), 200 + 113);
  // Left stick clicked with the right stick held: back to the normal mode.
  pads[0].pressed = PAD_L3;
  pads[0].held = PAD_R3;
  c.Update();
  EXPECT_EQ(c.GetMode(), 1);
}

TEST_F(CameraTest, PushAndPopKeepThePlacement) {
  Camera c;
  c.SetYaw(3000);
  c.SetPitch(9500);
  c.SetZoomDistance(300);
  c.BuildMatrix(5, 6, 7, nullptr);
  c.Push();
  // Push leaves the camera in mode 0, and Pop must bring back the earlier mode along with the
  // placement.
  EXPECT_EQ(c.GetMode(), 0);
  c.SetYaw(0);
  c.SetZoomDistance(170);
  c.BuildMatrix(50, 60, 70, nullptr);
  c.Pop();
  EXPECT_EQ(c.GetMode(), 1);
  EXPECT_EQ(c.GetYaw(), 3000);
  EXPECT_EQ(c.GetPitch(), 9500);
  EXPECT_EQ(c.GetZoomDistance(), 300.0f);
  EXPECT_EQ(worldCameraPos.x, 5.0f);
}

// ---- the normal mode ---------------------------------------------------------------------------

TEST_F(CameraTest, OnePlayerSettlesBehindAndAboveUnlessTheProbesAreBlocked) {
  for (bool block : {false, true}) {
    flatWorld(block);
    players({{0, 0, 0}});
    Camera c;
    c.Update();
    EXPECT_EQ(c.settle, 0);
    // A blocked view is answered by raising the camera. 16283 is 101 short of the quarter turn at
    // 16384, so it ends up looking almost straight down.
    EXPECT_EQ(c.GetPitch(), block ? 16283 : 10000) << block;
    EXPECT_EQ(c.GetZoomDistance(), 420.0f);
    EXPECT_EQ(c.focus.z, 60.0f) << "the target sits 60 above the player";
    if (!block) {
      const Point3 d{worldCameraPos.x - c.focus.x, worldCameraPos.y - c.focus.y, worldCameraPos.z - c.focus.z};
      EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 420.0f, 0.1f);
      // The camera sits opposite to where it looks, hence on the +x, -y side of the focus.
      EXPECT_GT(d.x, 0.0f) << "yaw -8192 looks toward -x, +y";
      EXPECT_LT(d.y, 0.0f);
      updates(c, 200);
      EXPECT_EQ(c.GetPitch(), 10000) << "nothing blocked: the level's pitch holds";
    }
    // The old world must go before the next round. Assigning a new one in flatWorld would build it
    // first and destroy the old one afterwards.
    ground.reset();
  }
}

TEST_F(CameraTest, TwoPlayersFrameTheirSpreadAndStopAtTheScreenEdges) {
  flatWorld();
  struct {
    // Half the separation along each axis: 4 puts the players about 11 units apart, 900 about
    // 2546. The first keeps the middle level's 420 and the second pushes the camera out to the
    // farthest level's 500.
    float apart;
    float distance;
  } cases[] = {{4, 420.0f}, {900, 500.0f}};
  for (const auto& k : cases) {
    players({{-k.apart, -k.apart, 0}, {k.apart, k.apart, 0}});
    Camera c;
    // The distance eases towards its goal, so it gets many updates to arrive before it is
    // compared.
    updates(c, 400);
    if (k.distance == 420.0f)
      EXPECT_LE(c.spread, 0.1f);
    else
      EXPECT_GE(c.spread, 0.6f);
    EXPECT_NEAR(c.GetZoomDistance(), k.distance, 1.0f) << k.apart << " spread " << c.spread;
  }
  // At the screen's edges the focus holds still.
  players({{-900, -900, 0}, {900, 900, 0}});
  Camera c;
  updates(c, 5);
  c.spreadX = 0.95f;
  c.focus = Point3{0, 0, 0};
  c.target = Point3{50, 50, 0};
  c.noTargetUpdates = 1;
  c.Update();
  // Update may work out spreadX anew, so the focus is held to standing still when the value is
  // still at or past 0.9 afterwards.
  if (c.spreadX >= 0.9f) { EXPECT_EQ(c.focus.x, 0.0f); }
}

TEST_F(CameraTest, ZoomYawAndResetFollowThePad) {
  flatWorld();
  players({{0, 0, 0}}, {0});
  Camera c;
  c.Update();  // settled
  // Zooming in at the nearest level or out at the farthest: the icon, no change, no repeat.
  c.zoomLevel = 0;
  pads[0].rightY = -1.0f;
  c.Update();
  EXPECT_EQ(c.GetToggle(), 0);
  EXPECT_EQ(fadeTimer[0][0], 100);
  EXPECT_EQ(fadeIconY[0][0], hudGetFadeIconPos(0, 0));
  // The timer is cleared so that a second icon, if the held stick raised one, would show as a new
  // 100.
  fadeTimer[0][0] = 0;
  c.Update();
  EXPECT_EQ(fadeTimer[0][0], 0) << "held: no repeat";
  // Back inside 0.9, then out: a 25-update change to the next level.
  pads[0].rightY = 0.0f;
  c.Update();
  pads[0].rightY = 1.0f;
  c.Update();
  EXPECT_EQ(c.GetToggle(), 1);
  // A step of 0.04 per update covers the whole change in 25 updates. The level itself already
  // reads 1 while the distance is still moving.
  EXPECT_EQ(c.zoomStep, 0.04f);
  updates(c, 25);
  EXPECT_NEAR(c.GetZoomDistance(), 420.0f, 0.01f) << "25 updates to the next level";
  c.Update();
  EXPECT_EQ(c.zoomStep, 0.0f);
  EXPECT_EQ(c.GetToggle(), 1) << "held through the change: no second step";
  pads[0].rightY = 0.0f;

  // The right stick turns the view; the level flag stops it.
  pads[0].rightX = 1.0f;
  const short before = c.GetYaw();
  c.Update();
  EXPECT_NE(c.GetYaw(), before);
  levelFlags = 0x2000000;
  // The yaw is sampled straight after a turn, while speed may be left over. The flag must stop
  // that too, not just new stick input.
  const short held = c.GetYaw();
  updates(c, 5);
  EXPECT_EQ(c.GetYaw(), held);
  levelFlags = 0;
  pads[0].rightX = 0.0f;
  updates(c, 20);
  EXPECT_EQ(c.yawSpeed, 0) << "decayed";

  // The reset turns behind the player and ends below speed 50.
  c.SetYaw(0);
  pads[0].pressed = PAD_L3;
  c.Update();
  // The test sets the pads by hand, so the press is taken away again to count for a single update.
  pads[0].pressed = 0;
  EXPECT_EQ(c.yawResetTarget, 16384);
  EXPECT_NE(c.yawResetDir, 0);
  int n = 0;
  // The cap makes a reset that never finishes fail the test instead of hanging it.
  while (c.yawResetDir != 0 && n < 500) {
    c.Update();
    ++n;
  }
  EXPECT_LT(n, 500);
  EXPECT_LT(c.yawSpeed, 50);
  int left = 0;
  fastestRotDirection(c.GetYaw(), 16384, &left);
  // The reset ends on low speed and not on an exact angle, so some distance may remain. 1500 is
  // about 8 degrees.
  EXPECT_LT(left, 1500);
}

TEST_F(CameraTest, ThreePlayersCannotTurnTheViewButSeeTheIcon) {
  flatWorld();
  players({{0, 0, 0}, {30, 0, 0}, {0, 30, 0}});
  Camera c;
  c.Update();
  // 0.6 is past half way and raises the icon, though with three players the yaw must not move. The
  // 0.4 below stays under the threshold and raises nothing.
  pads[0].rightX = 0.6f;
  const short before = c.GetYaw();
  updates(c, 10);
  EXPECT_EQ(c.GetYaw(), before);
  EXPECT_EQ(fadeTimer[0][0], 100);
  fadeTimer[0][0] = 0;
  pads[0].rightX = 0.4f;
  c.Update();
  EXPECT_EQ(fadeTimer[0][0], 0) << "less than half way: no icon";
}

TEST_F(CameraTest, TheCombatCameraTurnsBehindOnlyAtTheNearestLevelInSinglePlay) {
  flatWorld();
  struct {
    int level;
    int playersCount;
    bool turns;
  } cases[] = {{0, 1, true}, {1, 1, false}, {0, 2, false}};
  for (const auto& k : cases) {
    std::vector<Point3> at(static_cast<size_t>(k.playersCount), Point3{0, 0, 0});
    players(at, std::vector<short>(at.size(), 8192));
    Camera c;
    c.Update();
    c.zoomLevel = k.level;
    // A blend of 1 marks the zoom change as complete, so the level forced above counts as settled
    // and not as a change still running.
    c.zoomBlend = 1.0f;
    pads[0].leftY = -1.0f;  // walking
    const short before = c.GetYaw();
    updates(c, 10);
    EXPECT_EQ(c.GetYaw() != before, k.turns) << k.level << " " << k.playersCount;
    // The pads outlive the case, so the stick is centred or the next camera would start with a
    // walking player.
    pads[0].leftY = 0.0f;
  }
}

TEST_F(CameraTest, ACeilingPullsTheCameraInAndACutSnaps) {
  flatWorld();
  players({{0, 0, 0}});
  Camera c;
  c.Update();
  c.SetMaxHeight(200);
  c.Update();
  EXPECT_NEAR(worldCameraPos.z, 200.0f, 0.5f);
  const Point3 d{worldCameraPos.x - c.focus.x, worldCameraPos.y - c.focus.y, worldCameraPos.z - c.focus.z};
  // Under 420 means the camera also came closer to the focus, and did not just sink at the same
  // range.
  EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 420.0f);

  // After a cut scene the focus jumps to the player for five updates.
  bodies[0]->pos = Point3{300, 0, 0};
  c.SetCutWasActive();
  c.Update();
  EXPECT_NEAR(c.focus.x, 300.0f, 0.01f);
  EXPECT_EQ(c.cutWasActive, 4);
  bodies[0]->pos = Point3{0, 0, 0};
  // Ending the snap period early lets the next update show ordinary following: the focus leaves
  // 300 but does not reach the player at 0 in one go.
  c.cutWasActive = 0;
  c.Update();
  EXPECT_GT(c.focus.x, 0.0f) << "eased, not snapped";
  EXPECT_LT(c.focus.x, 300.0f);
}

// ---- custom variables --------------------------------------------------------------------------

TEST_F(CameraTest, CustomVariablesSetTheCameraFlagsDustAndWater) {
  Camera c;
  // cvProcess takes no camera and acts on the global one, so the local camera is installed here.
  // TearDown clears the pointer again.
  gameCam = &c;
  struct {
    std::vector<std::string> tags;
    int pitch0, pitch;
    float distance2;
    uint32_t flags;
    float wavyness;
    bool dust;
  } cases[] = {
      {{"camPitch1=9000"}, 9000, 9000, 500, 0, 0.1f, false},     // level 0 current: at once
      {{"camPitch9=9000", "camZoom0=10"}, 8000, 8000, 500, 0, 0.1f, false},  // outside 1-3: ignored
      {{"dustColor=1,2,3,4,5,6,7"}, 8000, 8000, 500, 0, 0.1f, false},
      {{"dustColor=1,2,3,4,5,6,7,8"}, 8000, 8000, 500, 0, 0.1f, true},
      {{"dimLevel=3"}, 8000, 8000, 500, 0, 0.1f, false},
      {{"dimLevel=1", "noFight=1"}, 8000, 8000, 500, 0x14000000, 0.1f, false},
      {{"waterWavyness=0.2"}, 8000, 8000, 500, 0, 0.0046875f, false},
      {{"camZoom3=600", "camZoom3=650"}, 8000, 8000, 650, 0, 0.1f, false},  // the later wins
      {{"camPitch"}, 8000, 8000, 500, 0, 0.1f, false},                    // no value
  };
  for (const auto& k : cases) {
    c.Reset(1, 1);
    // Reset selects the middle level. Level 0 and its pitch are forced so that camPitch1, which
    // sets table entry 0, also changes the current view at once.
    c.zoomLevel = 0;
    c.pitch = c.pitchAtLevel[0];
    levelFlags = 0;
    worldWaterWavyness = 0.1f;
    // The dust colour is global, and the case that sets it is followed by cases that expect it
    // unset.
    fxClear();
    Tags& t = tags(k.tags);
    cvProcess(t.list());
    EXPECT_EQ(c.pitchAtLevel[0], k.pitch0) << k.tags[0];
    EXPECT_EQ(c.GetPitch(), k.pitch) << k.tags[0];
    EXPECT_EQ(c.distanceAtLevel[2], k.distance2) << k.tags[0];
    // 0x14000000 is two flag bits, 0x10000000 and 0x04000000, from the case with two tags. A
    // dimLevel of 3 sets no flag.
    EXPECT_EQ(levelFlags, k.flags) << k.tags[0];
    // The tag's value is scaled before it is stored: 0.2 * 3 / 128 = 0.0046875. Cases without the
    // tag keep the 0.1 set above.
    EXPECT_FLOAT_EQ(worldWaterWavyness, k.wavyness) << k.tags[0];
    ParticleDef custom;
    // A reference definition with the colour values 1 to 8. The tag takes effect when all eight
    // are given, so the case with seven must leave the dust different from this.
    setParticleDef(&custom, 1, 2, 3, 4, 5, 6, 7, 8, 20.6f, 9.5f, -5.0f, 2, 0, 2, nullptr);
    EXPECT_EQ(fxDust.colour[0] == custom.colour[0] && fxDust.colour[3] == custom.colour[3], k.dust) << k.tags[0];
  }
  // One tag name is the beginning of another here, waterColor and waterColor2, so the checks below
  // also show that each value reaches its own colour.
  Tags& water = tags({"waterColor2=1,2,3,40", "waterColor=95,107,109,102", "waterBumpAmount=41", "camMaxHeight=300"});
  cvProcess(water.list());
  // The first value goes in the lowest byte: 95, 107 and 109 are 0x5F, 0x6B and 0x6D. The fourth
  // value is kept apart as the alpha.
  EXPECT_EQ(worldWaterColor, 0x6D6B5Fu);
  EXPECT_EQ(worldWaterAlpha, 102);
  EXPECT_EQ(worldWaterColor2, 0x030201u);
  EXPECT_EQ(worldWaterAlpha2, 40);
  EXPECT_EQ(worldWaterBumpAmount, 41.0f);
  EXPECT_EQ(c.maxHeight, 300.0f);
  cvProcess(nullptr);  // nothing
}

}  // namespace
