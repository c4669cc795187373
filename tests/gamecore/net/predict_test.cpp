// Local prediction: the copy of the local player stands in for the real
// object, runs ahead over the local frames not yet executed with the input as
// the real steps will see it, leaves the synchronised state as it found it,
// catches up without camera updates, carries the real object's effects, and
// is simply absent when there is nothing (or no room) to copy.
#include "gamecore/net/predict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/net/compress.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "gamecore/world/camera.h"
#include "platform/mainmem.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

// What the copy saw in each of its steps.
struct PredictSeen {
  int frame;
  bool isCopy;          // the player record pointed at the copy
  bool fastForward;     // netPredictionFastForward
  bool catchUpFlag;     // object flag 0x4000000
  bool cameraFollowed;  // the camera ran after the step before
  uint32_t buttons;     // the held buttons the step played
};
std::vector<PredictSeen> predictSeen;

// A player whose step is observed; like a real one it draws random numbers
// and spends health and energy, all of which the prediction must put back.
class ProbePlayer : public Player {
 public:
  using Player::Player;
  GameObject* clone() override { return objectCopyOf(*this); }
  void msg_run() override {
    predictSeen.push_back({frameNm, playerGetObject(playerNumber) == this, netPredictionFastForward != 0,
                    (flags & 0x4000000) != 0, hudDisplayNetCamToggle == 0, pads[playerNumber].held});
    hudDisplayNetCamToggle = 1;  // the camera's update clears it
    randNext(&syncRandState);
    player[playerNumber].health -= 5.0f;
    player[playerNumber].energy -= 3.0f;
    pos.x += 1.0f;
  }
};
static_assert(sizeof(ProbePlayer) == sizeof(Player), "the probe fits the player's pool");

class Prediction : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    memInit(hostMainMemBase() + 0x400000, 0x800000);
    listInit();
    blockAllocInit();
    objectInit();
    predictSeen.clear();
    nettest::layOut(2, 1);
    nmPlayers = 2;
    real = new ProbePlayer(Point3{0, 0, 0}, 0, 1, 0);
    other = new ProbePlayer(Point3{50, 0, 0}, 0, 0, 0);
    playerSetObject(1, real);
    playerSetObject(0, other);
    player[1].health = 100.0f;
    player[1].energy = 50.0f;
    compLocalCompressor.reset();
    compLocalDecompressor.reset();
    camera = new Camera();
    camera->SetMode(0);  // updates touch nothing but the toggle they clear
    gameCam = camera;
    objectIgnoreFlags = 0;
  }
  void TearDown() override {
    gameCam = nullptr;
    delete camera;
    if (localPredictedPlayer) delete localPredictedPlayer;
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    objectClear();
    nettest::resetNet();
    nmPlayers = 1;
  }
  // Local frames with the frame number's low bits as buttons.
  void record(int frames) {
    for (int i = 0; i < frames; ++i) {
      netFrameRecord& r = partners[1].frames[localNetFrameNm & 0xFF];
      r = netFrameRecord{};
      r.frame = localNetFrameNm;
      std::fill(std::begin(r.control.sticks), std::end(r.control.sticks), 128);
      r.control.buttons = static_cast<uint16_t>(localNetFrameNm & 0x0F);
      ++localNetFrameNm;
    }
  }
  std::vector<int> framesSeen() const {
    std::vector<int> f;
    for (const PredictSeen& s : predictSeen) f.push_back(s.frame);
    return f;
  }
  ProbePlayer* real = nullptr;
  ProbePlayer* other = nullptr;
  Camera* camera = nullptr;
};

TEST_F(Prediction, TheCopyRunsAheadOverTheUnexecutedFramesAndLeavesTheSyncedStateAlone) {
  record(10);          // frames 1..10
  trueNetFrameNm = 4;  // 1..3 executed
  syncRandState = 0x1234;
  netRecloneLocalPlayer();
  auto* copy = static_cast<ProbePlayer*>(localPredictedPlayer);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, real);
  EXPECT_EQ(syncRandState, 0x1234u);  // cloning draws nothing
  EXPECT_EQ(frameNm, 4);
  EXPECT_TRUE(copy->flags & kObjPredictionCopy);
  EXPECT_FALSE(copy->flags & kObjPredicted);
  EXPECT_TRUE(real->flags & kObjPredicted);
  EXPECT_FALSE(real->flags & kObjPredictionCopy);

  runPrediction(0);
  EXPECT_EQ(framesSeen(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
  for (const PredictSeen& s : predictSeen) {
    SCOPED_TRACE(s.frame);
    EXPECT_TRUE(s.isCopy);
    EXPECT_EQ(s.buttons, static_cast<uint32_t>(s.frame & 0x0F));  // the input of its own frame
    // All but the newest frame of this display frame are catch-up frames.
    EXPECT_EQ(s.fastForward, s.frame < 10);
    EXPECT_EQ(s.catchUpFlag, s.frame < 10);
  }
  // The camera followed only after the newest frame, and not during catch-up.
  for (size_t i = 1; i < predictSeen.size(); ++i) EXPECT_FALSE(predictSeen[i].cameraFollowed) << predictSeen[i].frame;
  EXPECT_EQ(hudDisplayNetCamToggle, 0);
  EXPECT_FALSE(copy->flags & 0x4000000);
  EXPECT_EQ(frameNm, 11);
  EXPECT_EQ(objectIgnoreFlags, kObjPredicted);
  // Nothing of the prediction reached the synchronised state or the record.
  EXPECT_EQ(syncRandState, 0x1234u);
  EXPECT_EQ(player[1].health, 100.0f);
  EXPECT_EQ(player[1].energy, 50.0f);
  EXPECT_EQ(playerGetObject(1), real);
  EXPECT_EQ(real->pos.x, 0.0f);
  EXPECT_EQ(copy->pos.x, 7.0f);  // ahead of the real object
  // What the player sees is the copy; a remote player is shown as it is.
  EXPECT_EQ(netGetLocalObject(real), copy);
  EXPECT_EQ(netGetLocalObject(other), other);
}

TEST_F(Prediction, WithoutARealStepTheCopyAdvancesOnlyOverNewFramesAndWaitsWhenThrottled) {
  record(6);
  trueNetFrameNm = 3;
  netRecloneLocalPlayer();
  runPrediction(0);
  Creature* copy = localPredictedPlayer;
  predictSeen.clear();
  record(2);  // frames 7 and 8; no real step, so no re-clone
  runPrediction(0);
  EXPECT_EQ(localPredictedPlayer, copy);
  EXPECT_EQ(framesSeen(), (std::vector<int>{7, 8}));
  EXPECT_EQ(copy->pos.x, 6.0f);  // 3..6, then 7 and 8
  // Recording throttled: the copy stands at the newest local frame and waits.
  predictSeen.clear();
  for (int i = 0; i < 3; ++i) runPrediction(0);
  EXPECT_TRUE(predictSeen.empty());
  EXPECT_EQ(frameNm, localNetFrameNm);
  // A real step re-clones: the copy starts again from the real object.
  trueNetFrameNm = 5;
  netRecloneLocalPlayer();
  runPrediction(0);
  EXPECT_EQ(framesSeen(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(localPredictedPlayer->pos.x, 4.0f);
}

TEST_F(Prediction, TheHitFlashAndTheEffectsOfTheRealObjectAreShownOnTheCopy) {
  record(4);
  trueNetFrameNm = 2;
  netRecloneLocalPlayer();
  // A real step flashed the real object: the flash moves to the copy ...
  real->flags |= kObjHitFlash;
  netMoveHitFlashToCopy();
  EXPECT_TRUE(localPredictedPlayer->flags & kObjHitFlash);
  EXPECT_FALSE(real->flags & kObjHitFlash);
  // ... and is carried over to the next copy.
  trueNetFrameNm = 3;
  netRecloneLocalPlayer();
  EXPECT_TRUE(localPredictedPlayer->flags & kObjHitFlash);
  // Burning, glow and light come from the real simulation.
  real->fireLevel = 0.75f;
  real->convertLevel = 0.25f;
  for (int i = 0; i < 4; ++i) {
    real->glowColour[i] = static_cast<int16_t>(10 + i);
    real->flashColour[i] = static_cast<int16_t>(20 + i);
  }
  localPredictedPlayer->fireLevel = 0.0f;
  runPrediction(0);
  Creature* copy = localPredictedPlayer;
  EXPECT_EQ(copy->fireLevel, 0.75f);
  EXPECT_EQ(copy->convertLevel, 0.25f);
  EXPECT_EQ(copy->glowColour[3], 13);
  EXPECT_EQ(copy->flashColour[0], 20);
}

// Without room for the clone, without the player's object or without a local
// player there is no copy: the real object is shown and only the camera moves.
TEST_F(Prediction, NoCopyWhenTheCloneFindsNoBlockOrThereIsNoLocalPlayer) {
  record(5);
  trueNetFrameNm = 2;
  std::vector<void*> held;
  while (void* b = GameObject::operator new(sizeof(Player))) held.push_back(b);
  netRecloneLocalPlayer();
  EXPECT_EQ(localPredictedPlayer, nullptr);
  EXPECT_FALSE(real->flags & kObjPredicted);
  hudDisplayNetCamToggle = 1;
  runPrediction(0);
  EXPECT_TRUE(predictSeen.empty());
  EXPECT_EQ(hudDisplayNetCamToggle, 0);  // the camera still follows
  EXPECT_EQ(netGetLocalObject(real), real);
  for (void* b : held) GameObject::operator delete(b);

  // A copy exists; then this console is kicked and has no player any more.
  netRecloneLocalPlayer();
  ASSERT_NE(localPredictedPlayer, nullptr);
  partners[1].local = 0;
  ASSERT_EQ(netGetLocalPlayerNm(0), -1);
  runPrediction(0);
  EXPECT_EQ(localPredictedPlayer, nullptr);
  netRecloneLocalPlayer();
  EXPECT_EQ(localPredictedPlayer, nullptr);
  EXPECT_TRUE(predictSeen.empty());

  // The player's object is gone: no copy either.
  partners[1].local = 1;
  playerSetObject(1, nullptr);
  netRecloneLocalPlayer();
  EXPECT_EQ(localPredictedPlayer, nullptr);
  playerSetObject(1, real);
}

}  // namespace
