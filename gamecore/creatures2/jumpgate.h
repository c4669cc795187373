// Jump gates: the portals that carry the players between levels. A gate
// registers its level in the game's one destination table the first time a
// player comes up to it; using a gate later opens a menu of every registered
// level, and choosing one plays the jump effect and changes the level, the
// players arriving around the destination level's gate. A hurting gate has
// no prompt: when its script allows and every live player stands in it, it
// sends them on to a fixed level (or opens the menu). The table lives in the
// save image and is reset to the act's hub at each new act.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/props/fxcreature.h"

struct _modelHeader;
struct _texture;
struct ParticleDef;

constexpr int kJumpGateEntries = 15;
constexpr int kJumpGateNameChars = 32;
constexpr int kJumpGateSaveBytes = 4 + kJumpGateEntries * kJumpGateNameChars;
static_assert(kJumpGateSaveBytes == 484, "the save image's gate block");
constexpr int kJumpGateLastJumpFrame = 151;

// ---- the module's state: one for the whole game ----
extern char jumpGateEntries[kJumpGateEntries][kJumpGateNameChars];
extern int8_t jumpGateDestCount;
extern const char* const hubNames[5];
extern int32_t jumping;         // 0: no jump; counts the jump effect's frames
extern uint8_t jumpGateState;   // the gate task's step, 0 to 7
extern int8_t jumpGateWho;      // whose controller drives the menu
extern char jumpGateHurtDest[80];  // a hurting gate's fixed destination; empty: none
extern int8_t jumpHidden;       // the gate was off screen when the jump began
extern int8_t thisLevel;        // the current level's row, -1 when absent
extern int8_t curDest, lastDest;
extern float cursorTime;
extern int32_t flareAlpha;      // the menu's opacity, 0 to 127 (shared with the card screens)
extern float jumpGateTime;      // the jump effect's ramp, 0 to 1
extern Point3 jumpGatePos;      // the portal's centre, shared by all gates
extern ParticleDef jumpParticleOn, jumpParticleJump, jumpParticle2;

void jumpGateInit(int who, const char* hurtDest, int hidden);
void jumpGateClear();
void jumpGateHubReset(int act);
// Registers the current level; false when the table is full (a new level
// is refused, with a log line) or the level is registered already.
bool jumpGateAddDestination();
int jumpGateSave(char* buffer);
int jumpGateLoad(char* buffer);
int jumpGateSaveFootPrint();
int jumpGateJumping();
void initJumpEffect();
void doJumpEffect(float scale);
void jumpGateTaskRun();
void jumpGateTaskDraw();
// The text of a menu row: the text of the longest known prefix (two or more
// characters) of the level name.
unsigned short* jumpGateRowText(const char* level);

class JumpGate : public GameObject {
 public:
  JumpGate(Point3 position, short yaw, char** tags);
  JumpGate(const JumpGate&) = default;
  ~JumpGate() override;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  _modelHeader* getModel() override { return model; }

  int8_t active = 0;
  int8_t activated = 0;
  int8_t animStage = 0;  // 0 none, 1 the activation animation, 2 the idle loop
  int8_t hurt = 0;
  char name[64] = {};
  char lumpName[64] = {};
  int8_t visible = 0;
  float lightRadius = 0.0f;
  AnimationState anim;
  Light light;
  FxCreatureState shock;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;

 private:
  void startAnimation(const char* suffix, int flags);
  // Whether its "script" function lets it work (a missing function does).
  bool open();
  void placePortal(bool animated);
};

GameObject* makeJumpGate(Point3 pos, short yaw, char** tags);
