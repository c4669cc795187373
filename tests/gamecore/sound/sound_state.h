// The sound manager's state put back to how the program starts, for the
// sound tests and for the fuzz targets that run the sound system once per
// input.
#pragma once

#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/animsound.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/sound/sound.h"
#include "platform/iop/iop_rpc.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/world.h"

// Puts every piece of the sound manager's state back to how the program
// starts.
inline void resetSoundState() {
  nmSounds = 0;
  for (auto& c : channelInfo) c = channelInfoEntry{};
  nextChannel = 0;
  for (auto& d : delaySoundList) d = delaySound{};
  nmBatchCommands = 0;
  kons[0] = kons[1] = koffs[0] = koffs[1] = 0;
  soundSfxVolume = soundMusicVolume = 1.0f;
  soundStereoEnable = 1;
  soundFrameNm = 0;
  frameNm = 1000;  // a level well under way: the pause flag alone pauses it
  coreLoading = 0;
  disableSoundPlaying = 0;
  paused = 0;
  sequenceInProgress = -1;
  sequenceVolume = 1.0f;
  batchIopBuffer = IOPbuffer = 0;
  for (uint32_t& a : streamAllocation) a = 0;
  nmAllocations = 0;
  gCd = HostRpcClient{};
  for (auto& s : sequence) {
    animInitState(&s.state);
    s.link.first = nullptr;  // the node pool starts again with the test
    s.counter = 0;
  }
  seqIdSpinner = 0;
  for (auto& s : stream) s = streamRecord{};
  streamBufferSize[0] = 307200;
  streamBufferSize[1] = 4096;
  streamBufferSize[2] = 122880;
  streamVolume[0] = streamVolume[1] = streamVolume[2] = 1.0f;
  musicDuckAmount = 1.0f;
  desiredMusicDuckAmount = 0.0f;
  loadDone = 1;
  loadInProgress = loadVoice = loadAmount = preloadAmount = 0;
  nmAmbientGroups = 0;
  effectsBufferSize = 0;
  gamePause = 0;
  worldCameraPos = {0, 0, 0};
  worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  eRandState = 12345;
  language = 0;
  std::memset(&levelName, 0, sizeof levelName);
}
