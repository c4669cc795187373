// Cut scenes: scripted sequences in the game's own world. A ".cut" resource
// lists actors (found in the level or created for the scene) and a time line
// of actions that move, animate, show and hide them, speak lines with
// subtitles, start music pieces and key a free camera. While a scene plays the
// players' control is held, the HUD hidden and the level's other creatures
// asleep or removed; every console of a network game plays it in lockstep and
// one action waits until all of them are ready. START skips a scene.
//
// The resource is disc bytes that the player prepares in place once (the list
// grown into its reserved room, coordinates moved into the anchor's frame):
// every offset and count is checked against the resource's size before use,
// times must be finite and sorted, and the actors' run-time objects live in a
// side table, never in the resource.
#pragma once

#include <cstdint>
#include <string>

#include "gamecore/kernel/emath.h"

class GameObject;
class Creature;

constexpr int kCutHeaderBytes = 164;
constexpr int kCutActionBytes = 20;
constexpr int kCutActorBytes = 44;
constexpr int kCutMusicChars = 48;
constexpr int kCutCameraActor = -100;
constexpr int kCutSceneActor = -99;

// Header flags.
enum : uint32_t {
  kCutPrepared = 0x1,
  kCutBeginAtGameCamera = 0x2,
  kCutEndAtGameCamera = 0x4,
  kCutRemoveCreatures = 0x8,
  kCutSubtitleSlide = 0x10,
};

// One action record, as read from and written back to the resource.
struct CutAction {
  float time = 0;
  int16_t actor = 0, kind = 0;
  int32_t p[3] = {0, 0, 0};
};
// One actor record (its 8 scratch bytes are not used).
struct CutActor {
  char name[21] = {};
  Point3 pos{};
  int16_t yaw = 0;
  uint8_t thinkSlot = 0;
  int8_t create = 0;
};

// A resource's lists, checked: where they lie and how many records.
struct CutLayout {
  uint32_t flags = 0;
  int actionsAt = 0, actions = 0;  // the header's count
  int actorsAt = 0, actors = 0;
  int room = 0;  // reserved action records after the list (not yet grown into)
};
// Checks a resource of `size` bytes; false (and `why`) when it is refused.
bool cutCheckScene(const uint8_t* data, int size, CutLayout* out, std::string* why);
CutAction cutReadAction(const uint8_t* data, int at);
void cutWriteAction(uint8_t* data, int at, const CutAction& a);
CutActor cutReadActor(const uint8_t* data, int at);

// The name hash of animation entries chosen by hash (p2 0xBADFEED).
int32_t cutNameHash(const char* name);

extern int cutMode;          // 1 while a scene plays
extern uint8_t cutSkipMode;  // 1 while a skip is carried out

// Starts the scene `size` bytes at `scene` (it stays loaded with its lump);
// `name` is its resource name ("%s.cut"). A refused resource starts nothing.
void cutStartScene(void* scene, const char* name, int size);
void cutRunFrame(bool noAdvance);
void cutRunFrameTask();
void cutDrawFrame();
void cutStop();
void cutClear();
void cutInitNet();
void cutMsgHandlerFunction(unsigned char* data, int length);

// The camera of the scene at time t (seconds).
void setCamera(float t);

// The player's state, for tests and probes.
struct CutView {
  bool cutInit = false;  // the first step has set the scene up
  uint32_t flags = 0;
  int nmActions = 0, nmActors = 0;
  int displayFrame = 0, displayActionPos = 0;
  int netNmReady = 0;
  bool netWeSentReady = false;
  int displayDialogPos = 0, nmDialogNodes = 0;
  int displayTextDisable = 2;
  int displayMusicPos = 0, musicSize = 0;
  Creature* dialogActor = nullptr;
  int subtitleY = 0;  // where the last subtitle was drawn (0: none)
  int switchScenes = 0;  // scene-switch effects started by cuts
};
const CutView& cutView();
GameObject* cutActorObject(int i);
// The camera values of the last setCamera.
struct CutCamera {
  Point3 cutCameraPos{};
  short myYaw = -8192, myPitch = 10000, myRoll = 0;
  float myFOV = 50.0f;
  int screenColor = 0;  // -128 black .. 0 normal
  int blur = 0;
  float displayCutPos = 0.0f;
};
CutCamera& cutCamera();
