/*
 * Takes the players from the prompt at a gate to the request for a new level. JumpGate objects
 * watch the players and call jumpGateInit, which resets the shared globals and adds two engine
 * tasks: jumpGateTaskRun steps jumpGateState through menu, fade, effect and level request, and
 * jumpGateTaskDraw draws from the same globals. The counter jumping ties them together: it is
 * nonzero while a jump is under way, and the gates, the draw task and jumpGateClear read it. The
 * destination table is filled by gates as players approach and copied to and from a fixed-size
 * save block. There is one set of globals, so one jump runs at a time.
 */
#include "gamecore/creatures2/jumpgate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "platform/log.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/playersel.h"

static_assert(kJumpGateSaveBytes == kJumpGateBlockBytes, "the gate block fills its place in the save image");
static_assert(sizeof(JumpGate) <= static_cast<size_t>(kBlockSize2), "a gate fits the large object block");

char jumpGateEntries[kJumpGateEntries][kJumpGateNameChars] = {};
int8_t jumpGateDestCount = 0;
// Indexed by act, 0 to 4; jumpGateHubReset refuses other values before it reads here.
const char* const hubNames[5] = {"varnholt", "gnomehub", "beachhub", "elfhub", "airhub"};
int32_t jumping = 0;
uint8_t jumpGateState = 0;
int8_t jumpGateWho = 0;
char jumpGateHurtDest[80] = {};
int8_t jumpHidden = 0;
int8_t thisLevel = -1;
int8_t curDest = 0, lastDest = 0;
float cursorTime = 0.0f;
float jumpGateTime = 0.0f;
Point3 jumpGatePos = {0, 0, 0};

ParticleDef jumpParticleOn(151, 17, 47, 124, 55, 129, 99, 166, 18.0f, 0.0f, -1.0f, 2, 1, 8, nullptr);
ParticleDef jumpParticleJump(52, 74, 259, 132, 34, 87, 40, 0, 8.0f, 14.0f, 1.0f, 3, 1, 1, nullptr);
ParticleDef jumpParticle2(151, 17, 47, 124, 55, 129, 99, 166, 18.0f, 0.0f, 2.0f, 2, 1, 8, nullptr);

namespace {

// A sequence missing from fx.lmp is skipped silently, so a jump never depends on its sounds.
void playFx(const char* name) {
  if (auto* seq = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", name)))
    soundPlaySequence(seq, static_cast<GameObject*>(nullptr), 1.0f);
}

// A random point in the unit sphere from the synchronised-free cosmetic
// generator or an object's own: three values in [-1, 1], drawn again while
// outside.
template <class Draw>
Point3 unitSphere(Draw draw) {
  for (;;) {
    Point3 p = {2.0f * draw() / 65536.0f - 1.0f, 2.0f * draw() / 65536.0f - 1.0f, 2.0f * draw() / 65536.0f - 1.0f};
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f) return p;
  }
}
// Effects draw from eRandState so that they leave syncRandState alone, which the gate's
// constructor uses for the players' arrival directions.
int cosmetic() { return randNext(&eRandState); }

float dist2(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Null covers both a slot number outside 0 to 3 and a slot without a creature, so callers need one
// test. The caller keeps k below nmPlayersAlive and 4.
Creature* alivePlayer(int k) {
  const int p = playersAlive[k];
  return p >= 0 && p < 4 ? creaturePlayer[p] : nullptr;
}

// Every live player within `range` of a point.
bool allAliveWithin(Point3 at, float range) {
  // With nobody alive the loop does not run and the answer is true, so callers test nmPlayersAlive
  // > 0 first.
  for (int k = 0; k < nmPlayersAlive && k < 4; ++k) {
    Creature* c = alivePlayer(k);
    if (c && dist2(c->pos, at) > range * range) return false;
  }
  return true;
}

void removeTasks() {
  engineRemoveTask(jumpGateTaskRun);
  engineRemoveTask(jumpGateTaskDraw);
}

// The Hermite curve from 0 to 1 with both tangents 0.5.
float ease(float t) {
  // Starts and ends at moderate speed and is quickest in the middle: t = 0.25 gives about 0.20, t
  // = 0.5 gives 0.5 and t = 1 gives 1.
  const float t2 = t * t, t3 = t2 * t;
  return (t3 - 2.0f * t2 + t) * 0.5f + (-2.0f * t3 + 3.0f * t2) + (t3 - t2) * 0.5f;
}

void putWord(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the machine's byte order; jumpGateLoad puts the word together the
  // same way.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// ---- the destination table ---------------------------------------------------------------

bool jumpGateAddDestination() {
  char full[160];
  gameGetFullLevelName(full);
  // Duplicates are looked for before the limits, so coming back to a known level with a full table
  // logs nothing.
  for (int i = 0; i < jumpGateDestCount && i < kJumpGateEntries; ++i)
    if (std::strcmp(jumpGateEntries[i], full) == 0) return false;
  if (jumpGateDestCount >= kJumpGateEntries) {
    hostPrintf("jump gates: the destination table is full; \"%s\" is not registered\n", full);
    return false;
  }
  // A name may have at most 31 characters, leaving room for the terminator. A shortened name would
  // never equal the full one in the search above, and could not be requested as a level.
  if (std::strlen(full) >= static_cast<size_t>(kJumpGateNameChars)) {
    hostPrintf("jump gates: level name \"%s\" is too long for the destination table\n", full);
    return false;
  }
  std::snprintf(jumpGateEntries[jumpGateDestCount], kJumpGateNameChars, "%s", full);
  ++jumpGateDestCount;
  return true;
}

void jumpGateHubReset(int act) {
  // Nothing is reset while a save or load is running, so the table being copied keeps its rows.
  if (MC_SavingOrLoading) return;
  if (act < 0 || act > 4) return;
  std::snprintf(jumpGateEntries[0], kJumpGateNameChars, "%s", hubNames[act]);
  // The count alone shortens the table: older rows keep their text, and jumpGateSave still copies
  // them, but nothing lists them.
  jumpGateDestCount = 1;
}

int jumpGateSave(char* buffer) {
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
  // The count goes through int32_t to fill four bytes, and the 15 rows of 32 characters follow,
  // which makes 484 bytes in all.
  putWord(out, static_cast<uint32_t>(static_cast<int32_t>(jumpGateDestCount)));
  std::memcpy(out + 4, jumpGateEntries, sizeof jumpGateEntries);
  return kJumpGateSaveBytes;
}

// The block comes from a card or a peer: the count is kept to the table and
// every entry ends inside its 32 bytes, whatever the bytes say.
int jumpGateLoad(char* buffer) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(buffer);
  const int32_t count = static_cast<int32_t>(in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24));
  // A stored count of 200 becomes 15 and a negative one becomes 0; clamping before the narrowing
  // to int8_t keeps a large value from wrapping into a false small one.
  jumpGateDestCount = static_cast<int8_t>(std::clamp<int32_t>(count, 0, kJumpGateEntries));
  std::memcpy(jumpGateEntries, in + 4, sizeof jumpGateEntries);
  for (auto& entry : jumpGateEntries) entry[kJumpGateNameChars - 1] = 0;
  return kJumpGateSaveBytes;
}

int jumpGateSaveFootPrint() {
  // Measures by doing a real save into a throwaway buffer, so the size reported cannot drift from
  // what jumpGateSave writes. The buffer must stay larger than the block.
  static char scratch[4096];
  return jumpGateSave(scratch);
}

int jumpGateJumping() { return jumping; }

void initJumpEffect() { jumpGateTime = 0.0f; }

// ---- starting and ending a jump -----------------------------------------------------------

void jumpGateInit(int who, const char* hurtDest, int hidden) {
  jumpGateWho = static_cast<int8_t>(who);
  // An empty string stands for "no fixed destination" from here on, so a null or empty hurtDest
  // leads to the menu. Longer names are cut to 79 characters.
  std::snprintf(jumpGateHurtDest, sizeof jumpGateHurtDest, "%s", hurtDest ? hurtDest : "");
  jumpHidden = static_cast<int8_t>(hidden);
  // The step and the counter are reset before the tasks are added, so their first call starts a
  // fresh jump.
  jumpGateState = 0;
  jumping = 0;
  engineAddTask(jumpGateTaskRun, 20, "jumpgate", 0);
  engineAddTask(jumpGateTaskDraw, 20, "jumpgatedraw", TASK_FLAG_DRAW);
  gameNetKick(0);
  playFx("spel_gatescroll.anm");
}

void jumpGateClear() {
  // Closes a gate that is still in its menu; once a jump is counting, the tasks stay so that they
  // can finish and release the controls themselves.
  if (jumping == 0) removeTasks();
}

unsigned short* jumpGateRowText(const char* level) {
  char key[kJumpGateNameChars];
  std::snprintf(key, sizeof key, "%s", level);
  // The first pass tries the whole name, then one character is cut each time: "gnomehub",
  // "gnomehu" and so on down to "gn". If none is known, the full name goes to textGetString below.
  for (size_t n = std::strlen(key); n >= 2; --n) {
    key[n] = 0;
    if (unsigned short* t = textGetStringNoNotFound(key)) return t;
  }
  return textGetString(level);
}

// ---- the gate task ------------------------------------------------------------------------

void jumpGateTaskRun() {
  // The mask keeps the index inside the four pads.
  pad& who = pads[jumpGateWho & 3];
  switch (jumpGateState) {
    case 0: {
      cursorTime = 0.0f;
      curDest = lastDest = 0;
      char full[160];
      gameGetFullLevelName(full);
      // Stays -1 when this level is not in the table; then no row counts as the current one and
      // each can be chosen.
      thisLevel = -1;
      for (int i = 0; i < jumpGateDestCount; ++i)
        if (std::strcmp(jumpGateEntries[i], full) == 0) {
          thisLevel = static_cast<int8_t>(i);
          break;
        }
      gameControlPaused = 1;
      gameControlDontResetPause = 1;
      // A fixed destination skips the menu and its fades and goes straight to the effect.
      if (jumpGateHurtDest[0]) {
        jumpGateState = 4;
        break;
      }
      // Only a game without a network is frozen behind the menu; in a network game the world runs
      // on while one player chooses.
      if (!netNetworkMode) {
        gamePause = 1;
        particlesPaused = 1;
      }
      jumpGateState = 1;
      break;
    }
    case 1:
      // From 0 the opacity climbs by 8 to 120, and the sixteenth call sets 127, the top value,
      // instead of 128.
      if (flareAlpha + 8 >= 128) {
        flareAlpha = 127;
        jumpGateState = 2;
      } else {
        flareAlpha += 8;
      }
      break;
    case 2:
      // The bar's slide takes about ten calls. It advances before input is read, so it also moves
      // while the start menu blocks the pad.
      cursorTime = std::min(cursorTime + 0.1f, 1.0f);
      if (netPlayerIsLocal(jumpGateWho) && debugStartMenuIsOn()) {
        netBlankController(jumpGateWho, 4);
        break;
      }
      // A driver who loses the connection counts as pressing Back; otherwise the menu would wait
      // for a pad that no longer answers.
      if ((who.pressed & padBackButton) || !netPlayerIsConnected(jumpGateWho)) {
        playFx("menu_main_accept.anm");
        jumpGateState = 3;
      } else if ((who.pressed & padAcceptButton) && curDest != thisLevel) {
        playFx("menu_main_accept.anm");
        jumping = 1;
        jumpGateState = 3;
      } else if ((who.repeat & 0x101000u) && curDest > 0) {
        // The old row is kept as the start of the bar's slide and the timer restarts. The
        // selection stops at both ends of the list and does not wrap.
        lastDest = curDest--;
        cursorTime = 0.0f;
        playFx("menu_main_toggle.anm");
      } else if ((who.repeat & 0x204000u) && curDest < jumpGateDestCount - 1) {
        lastDest = curDest++;
        cursorTime = 0.0f;
        playFx("menu_main_toggle.anm");
      }
      break;
    case 3:
      // From 127 seven calls bring the opacity to 15; the eighth would go below zero, so it sets 0
      // and moves on.
      if (flareAlpha - 16 >= 0) {
        flareAlpha -= 16;
        break;
      }
      flareAlpha = 0;
      gamePause = 0;
      particlesPaused = 0;
      // The player backed out: everything step 0 took is given back here, because the tasks end
      // without reaching the last step.
      if (!jumping) {
        gameControlPaused = 0;
        gameControlDontResetPause = 0;
        netBlankController(jumpGateWho, 5);
        removeTasks();
        break;
      }
      debugClearStartMenu();
      jumpGateState = 4;
      break;
    case 4:
      initJumpEffect();
      jumpGateState = 5;
      break;
    case 5:
      // A menu jump arrives with the counter at 1 and a fixed one at 0, so the effect lasts 150 or
      // 151 calls. The ramp is full after about 20 of them and then holds.
      if (jumping < kJumpGateLastJumpFrame) {
        jumpGateTime = std::min(jumpGateTime + 0.05f, 1.0f);
        ++jumping;
        break;
      }
      // The fixed destination wins over the menu row. The text is copied, so later changes to the
      // table do not touch the request.
      std::snprintf(levelName.request, sizeof levelName.request, "%s",
                    jumpGateHurtDest[0] ? jumpGateHurtDest
                    : curDest >= 0 && curDest < kJumpGateEntries ? jumpGateEntries[curDest]
                                                                  : "");
      levelName.entry = static_cast<int8_t>(255);
      jumpGateState = 6;
      break;
    case 6:
      // Waits one more call with jumping still nonzero; a gate constructed in that state places
      // the players around itself.
      jumpGateState = 7;
      break;
    default:
      // Last step: only here does a finished jump clear the counter, show the HUD again and remove
      // its tasks.
      gameControlPaused = 10;
      gameControlDontResetPause = 0;
      jumping = 0;
      hudNoDraw = 0;
      removeTasks();
      break;
  }
}

void jumpGateTaskDraw() {
  if (engineTaskActive("pauseMenu")) return;
  if (flareAlpha != 0) {
    // The opacity becomes the top byte of the colour; with at most 127 the shift stays in range.
    const unsigned int a = static_cast<unsigned int>(flareAlpha) << 24;
    textureDrawBorder(186, 122, 268, 197, 6, a | 0x808080u, nullptr, 0, 0);
    if (smallFont) {
      fontStart(smallFont, 6, a | 0x323C3Cu, -1);
      for (int i = 0; i < jumpGateDestCount; ++i) {
        fontColor(a | (i == thisLevel ? 0x202020u : 0x323C3Cu), -1, 0);
        fontPrintCenteredu(320, 122 + 21 * i, jumpGateRowText(jumpGateEntries[i]), 1000000);
      }
      fontEnd();
    }
    // Rows are 21 pixels apart. Moving from row 1 to row 2 slides the bar from 146 to 167, and
    // halfway it is drawn at 156.
    const float from = 125.0f + 21.0f * lastDest, to = 125.0f + 21.0f * curDest;
    const int y = static_cast<int>(from + (to - from) * ease(cursorTime));
    rectangleDraw(194, y, 446, y + 23, 6, (static_cast<unsigned int>(flareAlpha / 2) << 24) | 0x366876u);
    unsigned short footer[kHudMsgChars];
    // On the current level's row only Back is offered, matching step 2, which ignores Accept
    // there.
    if (curDest == thisLevel)
      usprintf(footer, kHudMsgChars, textGetString("Back"), padBackButtonFontChar);
    else
      usprintf(footer, kHudMsgChars, textGetString("AcceptBack"), padAcceptButtonFontChar, padBackButtonFontChar);
    hudShowMsg(textGetString("JumpGateTitle"), nullptr, footer, flareAlpha, 305, 181);
  }
  // Outside the opacity test, because the effect starts during the menu's fade and goes on after
  // the menu is gone.
  if (jumping != 0) doJumpEffect(1.0f);
}

// ---- the jump effect ----------------------------------------------------------------------

void doJumpEffect(float scale) {
  hudNoDraw = 1;
  hudLetterBox();
  // The blur rises from 80 to 104 with the ramp, and the camera's turn per call from 0 to 186 at
  // scale 1.
  engineSetBlur(static_cast<int>(24.0f * jumpGateTime + 80.0f));
  if (gameCam) {
    gameCam->SetYaw(gameCam->GetYaw() + static_cast<int>(186.0f * jumpGateTime * scale));
    const int toggle = gameCam->GetToggle();
    const float f = toggle == 0 ? 0.25f : toggle == 2 ? 1.2f : 1.0f;
    gameCam->SetZoomDistance(gameCam->GetZoomDistance() -
                             static_cast<float>(static_cast<int>(jumpGateTime * scale * f * 1.653974f)));
    gameCam->SetNoTargetUpdates(5);
  }
  if (jumpGateHurtDest[0]) {
    for (int k = 0; k < nmPlayersAlive && k < 4; ++k) {
      Creature* c = alivePlayer(k);
      if (!c) continue;
      // Lightning strikes a given player in about one call of ten, and not at all when the gate
      // was off screen; the blue glow below is set regardless.
      if (cosmetic() % 10 == 0 && !jumpHidden) {
        P_StartLightning({c->pos.x, c->pos.y, c->pos.z + 50.0f}, jumpGatePos, 4, 492, 7.7f, 4.4f, 0x5e808080u);
        if (_modelHeader* m = c->getModel())
          fxRunCreatureShock(m, &c->anim, c->pos, c->yaw, &c->fx, 1.5f, c->scale, c->modelOffset, 0x5e808080u);
      }
      const int16_t blue[4] = {10, 10, 128, 64};
      std::memcpy(c->glowColour, blue, sizeof blue);
      std::memcpy(c->flashColour, blue, sizeof blue);
    }
    return;
  }
  for (int k = 0; k < nmPlayersAlive && k < 4; ++k) {
    Creature* c = alivePlayer(k);
    if (!c) continue;
    // Tests for one exact count, so the mark is set at a single moment of the jump and not renewed
    // on later frames.
    if (jumping == 25) {
      c->effectMarks[10] = 100;
      c->effectStartFrame = frameNm;
    }
    const Point3 from = {c->pos.x, c->pos.y, c->pos.z + 50.0f};
    auto velocity = [] {
      return Point3{5.0f * (cosmetic() / 65536.0f - 0.5f), 5.0f * (cosmetic() / 65536.0f - 0.5f),
                    5.0f * (cosmetic() / 65536.0f - 0.5f)};
    };
    for (int i = 0; i < 50; ++i) {
      // A random share of the way from the player to the portal, so the 50 particles of each call
      // draw a line between them.
      const float t = cosmetic() / 65536.0f;
      Point3 at = {from.x + (jumpGatePos.x - from.x) * t, from.y + (jumpGatePos.y - from.y) * t,
                   from.z + (jumpGatePos.z - from.z) * t};
      Point3 v = velocity();
      P_AddParticle(&jumpParticleJump, &at, &v, 0.0f);
    }
    _modelHeader* m = c->getModel();
    const int points = m ? modelGetNmShadowPoints(m) : 0;
    // Also protects the remainder by points below from dividing by zero.
    if (points <= 0) continue;  // a body without shadow points gives no sparks
    // The sparks on the body thicken with the ramp: none at 0, 17 at 0.5 and 35 at 1.
    const int more = static_cast<int>(35.0f * jumpGateTime);
    for (int i = 0; i < more; ++i) {
      Point3 at{};
      float r = 0.0f;
      modelGetShadowPos(m, &c->anim, c->pos, c->yaw, cosmetic() % points, &at, &r, nullptr, c->scale);
      Point3 v = velocity();
      P_AddParticle(&jumpParticleJump, &at, &v, 0.0f);
    }
  }
}

// ---- the gate -----------------------------------------------------------------------------

JumpGate::JumpGate(Point3 position, short y, char** tagList) : GameObject(position, nullptr, tagList) {
  const int16_t colour[4] = {140, 140, 300, -16};
  for (int i = 0; i < 4; ++i) {
    light.colour[i] = colour[i];
    light.worldColour[i] = static_cast<uint16_t>(colour[i]);
  }
  light.radius = light.worldRadius = 240.0f;
  // Falloff is the inverse square of the radius, so the two must change together; msg_run does the
  // same when it flickers the light.
  light.falloff = light.worldFalloff = 1.0f / (240.0f * 240.0f);
  light.position = {pos.x, pos.y, pos.z + 84.0f};
  lightAdd(&light);
  cullRadius = 72;
  flags |= kObjPokeable | kObjNeverTarget;
  if (!findTagInt("hideicon", 0))
    map::addIcon(pos, 0, const_cast<char*>("portal"), y, nullptr, nullptr, nullptr, nullptr);
  yaw = y;
  activated = animStage = 0;
  hurt = static_cast<int8_t>(findTagInt("hurt", 0) != 0);
  visible = 0;
  lightDeactivate(&light);
  objectAddToRunList(this);
  std::strcpy(name, hurt ? "jumphurt" : "jumpgate");
  if (const char* lump = findTagString("lump", 0)) {
    // Leaves room for a four-character extension and the terminator: a name of up to 58 characters
    // still fits lumpName with ".lmp" added. A longer one keeps the default name.
    if (std::strlen(lump) + 5 <= sizeof name - 1)
      std::snprintf(name, sizeof name, "%s", lump);
    else
      hostPrintf("jump gate: lump name \"%s\" is too long; \"%s\" is used\n", lump, name);
  }
  std::snprintf(lumpName, sizeof lumpName, "%s.lmp", name);
  char file[80];
  std::snprintf(file, sizeof file, "%s.vif", name);
  model = static_cast<_modelHeader*>(lumpFindResource(lumpName, file));
  std::snprintf(file, sizeof file, "%s.tex", name);
  texture = static_cast<_texture*>(lumpFindResource(lumpName, file));
  if (hurt) {
    lightActivate(&light);
    lightRadius = 60.0f;
  }
  // The players of a menu jump arrive around this gate, facing random ways.
  if (jumping && !jumpGateHurtDest[0]) {
    for (int i = 0; i < nmPlayers && i < 4; ++i) {
      playerStartPos[i] = objectFindEmptySpot(pos, 36, 24, nullptr);
      randNext(&syncRandState);
      // The upper half of the generator's state, read as a signed 16-bit angle, covers the full
      // circle: 0xC000 becomes -16384.
      playerStartYaw[i] = static_cast<int16_t>(syncRandState >> 16);
    }
    gotPlayerStartThisLevel = 3;
  }
}

JumpGate::~JumpGate() {
  // The light is a member that was registered by address, so it is switched off before the
  // object's memory goes.
  lightDeactivate(&light);
  animInitState(&anim);
}

GameObject* JumpGate::clone() { return objectCopyOf(*this); }

void JumpGate::startAnimation(const char* suffix, int animFlags) {
  char file[96];
  // Builds names such as "jumpgate_idle.anm"; if the lump has no such entry, nothing is added.
  std::snprintf(file, sizeof file, "%s_%s.anm", name, suffix);
  if (auto* a = static_cast<AnimationHeader*>(lumpFindResource(lumpName, file))) animAdd(&anim, a, animFlags);
}

bool JumpGate::open() {
  const char* script = findTagString("script", 0);
  // Starts the script at each call and keeps no answer, so a gate can open or close as the
  // script's result changes.
  return !script || scriptStart(script) != 0;
}

void JumpGate::placePortal(bool animated) {
  Point3 p{0, 0, 0}, d{};
  if (model) modelGetAttachmentPos(model, animated ? &anim : nullptr, 0, &p, &d);
  // The result goes into the one global position, so the gate placed last decides where the
  // effects gather. Without a model it is the gate's own position.
  jumpGatePos = {pos.x + p.x, pos.y + p.y, pos.z + p.z};
}

int JumpGate::msg_getPokeName(uint16_t* text, int player) {
  // Cleared first so that the early returns leave an empty prompt.
  if (text) text[0] = 0;
  if (hurt || engineTaskActive("jumpgate")) return 0;
  // Comes before registration: a gate whose script refuses does not enter the table until the
  // script lets it.
  if (const char* script = findTagString("script", 0); script && scriptStart(script) == 0) return 0;
  if (!activated) {
    activated = 1;
    jumpGateAddDestination();
    hudSetInfoMessage(textGetString("JumpGateActivate"), 150, player, 0);
  }
  // With one row or none there is nowhere to go yet, so a notice is shown and the 0 returned means
  // the gate cannot be used.
  if (jumpGateDestCount <= 1) {
    pokeNameCopy(text, textGetString("JumpGateVirgin"));
    return 0;
  }
  Creature* me = player >= 0 && player < 4 ? creaturePlayer[player] : nullptr;
  for (int k = 0; me && k < nmPlayersAlive && k < 4; ++k) {
    Creature* other = alivePlayer(k);
    // The limit is 96 squared. Each other live player must be that close to the one asking, not to
    // the gate.
    if (other && other != me && dist2(other->pos, me->pos) > 9216.0f) {
      pokeNameCopy(text, textGetString("JumpGateNeedPlayers"));
      return 0;
    }
  }
  pokeNameCopy(text, textGetString("JumpGate"));
  return 1;
}

void JumpGate::msg_poke(int player) {
  // Outside a network game, a dialog that holds the mutex blocks the gate.
  if (!netNetworkMode && DLG_CheckMutex()) return;
  jumpGateInit(player, nullptr, 0);
}

void JumpGate::msg_run() {
  active = static_cast<int8_t>(objectActiveProcessing(this, active, 480));
  // The script is run here for hurting gates only; an ordinary gate asks it when a player wants
  // the prompt.
  const bool isOpen = hurt ? open() : true;
  // The light is switched only on every 32nd frame, so it may lag behind the script or the view by
  // up to 31 frames.
  if (hurt && (frameNm & 31) == 0) {
    if (isOpen && visible) lightActivate(&light);
    else lightDeactivate(&light);
  }
  if (active) {
    if (hurt) {
      if (visible) {
        placePortal(false);
        animAdvanceAnimation(&anim, nullptr, nullptr, nullptr);
        placePortal(true);
        if (isOpen) {
          if (!jumping && model)
            fxRunCreatureShock(model, &anim, pos, static_cast<short>(yaw + 16384), &shock, 1.0f, 1.0f, 0.0f,
                               0x5e808080u);
          // A flicker: the radius shrinks by 0.2 a run towards 60, and about one run in twenty
          // adds up to 120, capped at 300. A jump from 60 to 120 takes 300 runs to fade.
          lightRadius = std::max(lightRadius - 0.2f, 60.0f);
          if (eRand() % 20 == 0) lightRadius += eRand() / 65536.0f * 120.0f;
          lightRadius = std::min(lightRadius, 300.0f);
          light.radius = light.worldRadius = lightRadius;
          light.falloff = light.worldFalloff = 1.0f / (lightRadius * lightRadius);
        }
      }
    } else {
      placePortal(activated != 0);
      // A jump starts the activation once, since animStage leaves 0 here; when that animation
      // reaches its held end, the idle loop replaces it.
      if (animStage == 0 && jumping && anim.count == 0) {
        lightActivate(&light);
        startAnimation("activate", 4);
        animStage = 1;
      } else if (animStage == 1 && (anim.flags & kAnimHeldEnd)) {
        animInitState(&anim);
        startAnimation("idle", 3);
        animStage = 2;
      }
      if (anim.count > 0) {
        if (jumping) {
          const Point3 p = eRandv(), q = eRandv();
          Point3 at = {jumpGatePos.x + 16.0f * q.x, jumpGatePos.y + 16.0f * q.y, jumpGatePos.z + 16.0f * q.z};
          Point3 v = {9.694f * p.x, 9.694f * p.y, 9.694f * p.z};
          P_AddParticle(&jumpParticle2, &at, &v, 0.0f);
        }
        light.position = {jumpGatePos.x, jumpGatePos.y, jumpGatePos.z + 36.0f};
        lightUpdatePosition(&light);
      }
    }
    if (activated && visible) {
      const Point3 p = eRandv();
      Point3 v = {10.0f * p.x, 10.0f * p.y, 10.0f * p.z};
      P_AddParticle(&jumpParticleOn, &jumpGatePos, &v, 0.0f);
      animAdvanceAnimation(&anim, nullptr, nullptr, nullptr);
      // Lets a hurting gate open again: if its menu was cancelled while everybody still stands
      // within 100, the next run after the tasks end brings it back. The task test prevents a
      // second start during a jump.
      if (hurt && isOpen && !engineTaskActive("jumpgate") && nmPlayersAlive > 0 && allAliveWithin(pos, 100.0f))
        jumpGateInit(playersAlive[0], findTagString("destination", 0), 0);
    } else if (hurt && !activated) {
      // The first use works even off screen, and passes that on as hidden so that the effect
      // leaves out its lightning.
      if (isOpen && nmPlayersAlive > 0 && allAliveWithin(pos, 100.0f)) {
        // The first live player drives the menu of a gate without a destination.
        jumpGateInit(playersAlive[0], findTagString("destination", 0), !visible);
        activated = 1;
      } else if (visible) {
        for (int k = 0; k < localNmPlayersAlive && k < 4; ++k) {
          const int p = localPlayersAlive[k];
          Creature* c = p >= 0 && p < 4 ? creaturePlayer[p] : nullptr;
          // Only players on this machine are warned, within 215 of the gate, and the first one
          // found ends the search.
          if (c && dist2(c->pos, pos) < 215.0f * 215.0f) {
            hudSetInfoMessage(textGetString("JumpGateHurtWarn"), 150, p, 0);
            break;
          }
        }
      }
    }
  }
  // msg_draw sets this again, so during a run it tells whether the gate was drawn since the run
  // before.
  visible = 0;
}

void JumpGate::msg_draw() {
  // Set before the model test, so a gate without a model still counts as seen.
  visible = 1;
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  modelDraw(model, texture, 1, pos, &m, activated ? &anim : nullptr, static_cast<unsigned long>(-1), nullptr, 0);
  if (animStage != 0) P_FaceSprite(jumpGatePos, 20.0f, 19000.0f, 100, 100, 188, 64, haloTexture2, 0, 2);
}

int JumpGate::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  out[0] = static_cast<uint8_t>(activated);
  out[1] = static_cast<uint8_t>(animStage);
  return 2;
}

int JumpGate::msg_load(void* data, int size) {
  // Refuses a record shorter than the two bytes msg_save writes, before reading it.
  if (size < 2) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  activated = static_cast<int8_t>(in[0] != 0);
  // Values above 2 become 2, the last known stage. A gate saved past stage 0 comes back lit and in
  // its idle loop, without replaying the activation.
  animStage = static_cast<int8_t>(in[1] > 2 ? 2 : in[1]);
  if (animStage != 0) {
    lightActivate(&light);
    animInitState(&anim);
    if (auto* a = static_cast<AnimationHeader*>(lumpFindResource(lumpName, "jumpgate_idle.anm"))) animAdd(&anim, a, 3);
  }
  objectAddToRunList(this);
  return 2;
}

GameObject* makeJumpGate(Point3 pos, short yaw, char** tags) {
  void* block = GameObject::operator new(sizeof(JumpGate));
  // The allocation may give null, which is passed on, so callers must test the result before using
  // the gate.
  return block ? new (block) JumpGate(pos, yaw, tags) : nullptr;
}
