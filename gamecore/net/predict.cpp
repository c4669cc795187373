// Local prediction: see predict.h.
#include "gamecore/net/predict.h"

#include <algorithm>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/compress.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/camera.h"

padStateData localPlayerPadState;
uint8_t netPredictionFastForward = 0;

namespace {

constexpr uint32_t kHitFlash = kObjHitFlash;
constexpr uint32_t kCatchUpFrame = 0x4000000;
constexpr uint32_t kIgnoreRealLocalPlayer = kObjPredicted;

Player* copyOf() { return static_cast<Player*>(localPredictedPlayer); }

// The local player's number, or -1 (kicked, dropped, or none).
int localPlayer() {
  const int local = netGetLocalPlayerNm(0);
  return local >= 0 && local < kNetMaxPartners && local < nmPartners ? local : -1;
}

void updateCamera() {
  if (gameCam) gameCam->Update();
}

// Throws the copy away; the real object, if any, is shown again.
void dropCopy(Player* real) {
  if (Player* old = copyOf()) {
    // The destructor reads netPrediction, so it must be 1 here; the old value is put back because
    // netRecloneLocalPlayer calls this with the flag already set and still needs it for the clone.
    const uint8_t was = netPrediction;
    netPrediction = 1;
    delete old;
    netPrediction = was;
  }
  localPredictedPlayer = nullptr;
  if (real) real->flags &= ~kObjPredicted;
}

}  // namespace

void netRecloneLocalPlayer() {
  const int local = localPlayer();
  Player* real = local >= 0 ? playerGetObject(local) : nullptr;
  if (!real) {
    // Nothing to stand in for: no copy, and stepping only follows the camera.
    dropCopy(nullptr);
    return;
  }
  // Read before dropCopy deletes the old copy: the flash lives only there once
  // netMoveHitFlashToCopy has cleared it on the real object.
  const uint32_t oldFlags = copyOf() ? copyOf()->flags : 0;
  frameNm = trueNetFrameNm;
  netPrediction = 1;
  dropCopy(real);
  // The decoder pair and the pad history must belong to the frame frameNm was just set to, since
  // the replay decodes the records from there one after another.
  compImmediateCompressor = compLocalCompressor;
  compImmediateDecompressor = compLocalDecompressor;
  localPlayerPadState = partners[local].padState;
  // Cloning never disturbs the synchronised random sequence.
  const uint32_t savedRand = syncRandState;
  GameObject* made = real->clone();
  syncRandState = savedRand;
  if (made) {
    made->flags = (made->flags & ~kObjPredicted) | kObjPredictionCopy | (oldFlags & kHitFlash);
    real->flags |= kObjPredicted;
    objectAddToGrid(made);
    localPredictedPlayer = static_cast<Player*>(made);
  }
  // With no pool block the real object stays in view, as without a copy.
  netPrediction = 0;
}

void netMoveHitFlashToCopy() {
  const int local = localPlayer();
  Player* real = local >= 0 ? playerGetObject(local) : nullptr;
  Player* copy = copyOf();
  if (!real || !copy || !(real->flags & kHitFlash)) return;
  copy->flags |= kHitFlash;
  real->flags &= ~kHitFlash;
}

void runPrediction(int) {
  const int local = localPlayer();
  Player* copy = copyOf();
  if (copy && local < 0) {
    dropCopy(nullptr);
    copy = nullptr;
  }
  if (!copy) {
    for (int i = engineGetAIStepCount(); i > 0; --i) updateCamera();
    return;
  }
  objectIgnoreFlags = kIgnoreRealLocalPlayer;
  Player* real = playerGetObject(local);
  playerStruct& rec = player[local];
  const int shown = engineGetAIStepCount();
  for (; frameNm < localNetFrameNm; ++frameNm) {
    netPrediction = 1;
    const netControllerRecord input =
        netReconstructFrame(compImmediateCompressor, compImmediateDecompressor, netFrameControl(local, frameNm));
    padUnprocessedData raw = netRawFromRecord(input);
    padProcessData(&pads[local], &raw, &localPlayerPadState);
    netCameraYaw[local] = static_cast<int16_t>(input.camera & 0xFFFF);

    // Code that looks the player up by number now finds the copy. Health and energy sit in the
    // player record, which both objects share, so the copy's changes to them are undone after the
    // step.
    playerSetObject(local, copy);
    const uint32_t savedRand = syncRandState;
    const float health = rec.health;
    const float energy = rec.energy;
    // With frameNm 100, localNetFrameNm 106 and two steps shown, frames 100 to 103 are catch-up
    // and only 104 and 105 move the camera.
    netPredictionFastForward = frameNm < localNetFrameNm - shown ? 1 : 0;
    if (netPredictionFastForward)
      copy->flags |= kCatchUpFrame;
    else
      copy->flags &= ~kCatchUpFrame;
    copy->msg_run();
    if (!netPredictionFastForward) updateCamera();
    rec.health = health;
    rec.energy = energy;
    syncRandState = savedRand;
    playerSetObject(local, real);
  }
  netPrediction = 0;
  netPredictionFastForward = 0;
  if (real) {
    // The copy shows the real simulation's burning, glow and light.
    std::copy(std::begin(real->glowColour), std::end(real->glowColour), copy->glowColour);
    std::copy(std::begin(real->flashColour), std::end(real->flashColour), copy->flashColour);
    copy->fireLevel = real->fireLevel;
    copy->coldLevel = real->coldLevel;
    copy->shockLevel = real->shockLevel;
    copy->poisonLevel = real->poisonLevel;
    copy->secondDotLevel = real->secondDotLevel;
    copy->convertLevel = real->convertLevel;
  }
}
