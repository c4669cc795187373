// The HUD's messages to every console, and the small screen effects that
// scripts and screens drive: compass, bust, fade, letterbox, the network
// camera hint and the trouble display.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/savepoint.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "platform/log.h"
#include "gamecore/player/recall.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

// Packs HUD events into small byte messages, checks and applies the ones that arrive, and draws
// effects that scripts and screens request. A sender changes no game state itself: it fills a
// buffer and passes it to the channel, and hudMsgCallback does the work after hudMsgValid has
// accepted the bytes. Sender, validator and callback share one layout per message, so a change to
// one must be made in all three. The compass and bust work in two steps, a show call that stores
// the request and a draw call that reads it. The network camera hint and trouble display read the
// network state afresh on each call.
int hudMsgHandle = -1;
int netWaitMsgHandler = -1;

// Nonzero makes drawCompass draw. hudShowCompass sets it to 5, and drawing doesn't lower it.
uint8_t drawCompassOn = 0;
Point3 drawCompassPoint = {0, 0, 0};
unsigned short drawCompassTitle[32] = {};
uint8_t drawBustOn = 0;
char drawBustTexName[32] = {};
unsigned short drawBustTitle[32] = {};
// A maximum of -1 selects the plain number in place of the meter.
int32_t drawBustCur = 0, drawBustMax = 0;
// Moves by about a tenth per drawn frame, so a full fade takes 10 frames.
float bustAlpha = 1.0f;
int32_t fadeDownVal = 0;

namespace {

// Player flag set by busy level 2 and cleared when busy ends.
constexpr uint32_t kBrowsing = 0x800000;

// Having no camera counts as normal, so the HUD isn't blocked before one exists.
bool cameraNormal() { return !gameCam || gameCam->GetMode() == 1; }

void send(unsigned char* bytes, int length) {
  // Registers the channels on first use, so a sender needs no earlier hudInitNet call.
  if (hudMsgHandle < 0) hudInitNet();
  netSendMessage(hudMsgHandle, bytes, length);
}

int32_t le32(const unsigned char* b) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more can't
  // overflow a signed int. The shifts also fix the byte order whatever the host's own is.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
void putLe32(unsigned char* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}


void playerExit(int p) {
  // A local player is left alone, so the console that is leaving doesn't kill or disconnect its
  // own player here.
  if (netPlayerIsLocal(p)) return;
  if (Player* body = playerGetObject(p)) {
    body->flags &= ~kPlayerBusy;
    // A living body is killed through the normal damage path, and the handler is run at once so
    // that this happens before the player is disconnected below.
    if (player[p].health > 0.0f) {
      body->msg_hurt(100000000.0f, nullptr, 0x20000040);
      body->playerDamageHandler();
    }
  }
  unsigned short text[kInfoMessageChars];
  unsigned short name[40];
  int i = 0;
  // Widened through unsigned char, because a name byte above 0x7F would otherwise be sign-extended
  // into a wrong 16-bit character. At most 31 characters are taken.
  for (; i < 31 && player[p].name[i]; ++i) name[i] = static_cast<unsigned char>(player[p].name[i]);
  name[i] = 0;
  static const unsigned short kFormat[] = {'%', 's', ' ', '%', 's', 0};
  usprintf(text, kInfoMessageChars, kFormat, name, textGetString("netMessagePlayerExit"));
  hudSetInfoMessage(text, 250, -1, 0);
  netDisconnectPlayer(p);
}

void levelWarp(const char* name) {
  std::snprintf(levelName.request, sizeof levelName.request, "%s", name);
  // Stored in a signed byte, so 255 becomes -1.
  levelName.entry = static_cast<int8_t>(255);
  debugClearStartMenu();
  gameControlPaused = 50;
  // Both pauses are lifted so that the game isn't left frozen by whatever screen was open when the
  // warp arrived.
  gamePause = 0;
  particlesPaused = 0;
  if (soundGetStreamPlayStatus(0) & 0x40) soundFadeStream(0);
}

bool hudShowAllowed() {
  return !hudNoDraw && !interfaceOn && cameraNormal() && !coreLoadingScreenRunning && !gameNoDraw;
}

void forcedInfo(const char* key) {
  // The always flag lets the text through while an interface screen is open or the HUD is hidden.
  // Repeating the call each frame puts the timer back to 250, so the message stays for as long as
  // its cause.
  hudSetInfoMessage(textGetString(key), 250, -1, 1);
}

}  // namespace

// ---- the channel ---------------------------------------------------------------------------

void hudInitNet() {
  // Both channels are registered together, so a valid handle for one implies that registration was
  // attempted for the other.
  hudMsgHandle = netRegisterMessageHandler(hudMsgCallback);
  netWaitMsgHandler = netRegisterMessageHandler(netWaitCallBack);
}

// The wait channel's messages only keep the consoles' channels in step; the
// wait itself is seen in the frames that arrive.
void netWaitCallBack(unsigned char*, int) {}

uint32_t hudSavePointId(const char* className, Point3 position) {
  // FNV-1a over the class name and the position in whole units: the same
  // level data gives the same value on every console.
  uint32_t h = 2166136261u;
  // Takes the low byte first by shifting, so the hash doesn't depend on the host's byte order.
  auto mix = [&h](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 16777619u;
    }
  };
  // Case is folded first, so two spellings of a class name that differ only in case hash alike. A
  // null name hashes as an empty one.
  for (const char* c = className ? className : ""; *c; ++c) mix(static_cast<unsigned char>(objectFoldLower(*c)), 1);
  // Rounding absorbs small float differences: 11.9 and 12.1 both mix in 12. Negative values go in
  // as their 32-bit two's complement.
  mix(static_cast<uint32_t>(static_cast<int32_t>(std::lround(position.x))), 4);
  mix(static_cast<uint32_t>(static_cast<int32_t>(std::lround(position.y))), 4);
  mix(static_cast<uint32_t>(static_cast<int32_t>(std::lround(position.z))), 4);
  return h;
}

uint32_t hudSavePointId(GameObject* o) {
  auto* s = dynamic_cast<Savepoint*>(o);
  const int i = s ? Savepoint::indexOf(s) : -1;
  // Anything that isn't an indexed Savepoint gives all ones, as does a null object.
  // msgHudSavePoint sends this index, not the hash above.
  return i < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i);
}

bool hudMsgValid(const unsigned char* d, int length) {
  if (!d || length < 1) return false;
  const int op = d[0];
  auto playerOk = [&](int p) {
    // Besides being in range, the player must be the sender's own when the sender is known: with
    // two players, a message from player 1 about player 0 is refused. A negative sender skips that
    // comparison.
    if (p >= nmPlayers || p >= 4) return false;
    const int from = netMessageSender();
    return from < 0 || from == p;
  };
  switch (op) {
    case kHudMsgQuickSpell:
      return length == 4 && playerOk(d[1]) && d[2] <= 1 && d[3] < 8;
    case kHudMsgSpellBook: {
      if (length != 16 || !playerOk(d[1]) || d[2] >= 8) return false;
      // Only kind 1 carries a skill number, which must be from 1 to kSkillCount - 1 and have an
      // entry in skills. The value of other kinds isn't examined here.
      if (le32(d + 4) != 1) return true;
      // Each half passes through uint32_t first; otherwise a low half with its top bit set would
      // sign-extend and overwrite the high half with ones.
      const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(le32(d + 8))) |
                                             static_cast<uint64_t>(static_cast<uint32_t>(le32(d + 12))) << 32);
      return v >= 1 && v < kSkillCount && skills[v];
    }
    case kHudMsgBusy:
      return length == 3 && playerOk(d[1]) && d[2] <= 2;
    case kHudMsgRecall:
    case kHudMsgPlayerExit:
      return length == 2 && playerOk(d[1]);
    case kHudMsgSavePoint:
      // The three 4s are fixed filler that msgHudSavePoint writes. No player number is carried, so
      // none is checked.
      return length == 8 && d[1] == 4 && d[2] == 4 && d[3] == 4;
    case kHudMsgLevelWarp: {
      if (length < 2) return false;
      // The search is bounded by the message length, so a name without a terminator is refused,
      // not read past its end.
      const void* nul = std::memchr(d + 1, 0, static_cast<size_t>(length - 1));
      if (!nul) return false;
      const int nameLength = static_cast<int>(static_cast<const unsigned char*>(nul) - (d + 1));
      // The terminator must be the last byte: a 7-letter name needs a length of 9, for the opcode,
      // the letters and the zero.
      return nameLength + 2 == length && nameLength < kHudWarpNameBytes;
    }
    default:
      return false;
  }
}

void hudMsgCallback(unsigned char* d, int length) {
  // The cases below index player arrays and read fixed offsets without further tests, so they
  // depend on this check coming first.
  if (!hudMsgValid(d, length)) return;
  switch (d[0]) {
    case kHudMsgQuickSpell:
      hudAssignQuickSpell(d[1], d[2], d[3]);
      break;
    case kHudMsgSpellBook: {
      const uint64_t v = static_cast<uint64_t>(static_cast<uint32_t>(le32(d + 8))) |
                         static_cast<uint64_t>(static_cast<uint32_t>(le32(d + 12))) << 32;
      hudAssignSpellBookSpell(d[1], d[2], le32(d + 4), static_cast<long>(v));
      break;
    }
    case kHudMsgBusy: {
      const int p = d[1], flag = d[2];
      hostPrintf("MSG RECV:  Set player %d to busy=%d, countdown=%d\n", p, flag, player[p].busyCountdown);
      Player* body = playerGetObject(p);
      if (!body) break;
      if (flag) {
        body->flags |= kPlayerBusy;
        // Cancels a countdown left by an earlier release, so the new busy state starts afresh.
        player[p].busyCountdown = 0;
        if (flag >= 2) body->flags |= kBrowsing;
      } else {
        netBlankControllerButtons(p, 50, 0xF0);
        // Ending busy starts a 10-count and leaves kPlayerBusy set at this point; only the
        // browsing flag goes at once. The player's buttons are blanked too, so the press that
        // closed a screen isn't also taken as a game action.
        player[p].busyCountdown = 10;
        body->flags &= ~kBrowsing;
      }
      break;
    }
    case kHudMsgRecall:
      // A recall that arrives during a dialogue is dropped, not queued.
      if (DLG_Active()) break;
      debugRecall(d[1]);
      if (recallOn) gameNetKick(0);
      break;
    case kHudMsgSavePoint:
      // The reference is the crystal's index among the level's crystals:
      // one no crystal of this console answers to is ignored.
      if (Savepoint* s = Savepoint::byIndex(static_cast<uint32_t>(le32(d + 4)))) s->saveActivate();
      break;
    case kHudMsgPlayerExit:
      playerExit(d[1]);
      break;
    case kHudMsgLevelWarp:
      levelWarp(reinterpret_cast<const char*>(d + 1));
      break;
    default:
      break;
  }
}

void msgHudAssignQuickSpell(int p, int button, int entry) {
  // The numbers are cut to one byte, so a player of -1 travels as 255 and is refused by
  // hudMsgValid.
  unsigned char b[4] = {kHudMsgQuickSpell, static_cast<unsigned char>(p), static_cast<unsigned char>(button),
                        static_cast<unsigned char>(entry)};
  send(b, 4);
}

void msgHudAssignSpellBookSpell(int p, int entry, int kind, long value) {
  // Byte 3 is padding, which puts the kind at offset 4 and the 64-bit value at offset 8, low half
  // first.
  unsigned char b[16] = {kHudMsgSpellBook, static_cast<unsigned char>(p), static_cast<unsigned char>(entry), 0};
  putLe32(b + 4, static_cast<uint32_t>(kind));
  const uint64_t v = static_cast<uint64_t>(value);
  putLe32(b + 8, static_cast<uint32_t>(v));
  putLe32(b + 12, static_cast<uint32_t>(v >> 32));
  send(b, 16);
}

void msgHudSetPlayerBusy(char p, char flag) {
  // The other message senders here don't test netNetworkMode; busy marks are sent only in a
  // network game.
  if (!netNetworkMode) return;
  hostPrintf("MSG SEND:  Set player %d to busy=%d\n", p, flag);
  unsigned char b[3] = {kHudMsgBusy, static_cast<unsigned char>(p), static_cast<unsigned char>(flag)};
  send(b, 3);
}

void msgHudRecall(char p) {
  unsigned char b[2] = {kHudMsgRecall, static_cast<unsigned char>(p)};
  send(b, 2);
}

void msgHudSavePoint(GameObject* savepoint) {
  unsigned char b[8] = {kHudMsgSavePoint, 4, 4, 4};
  putLe32(b + 4, hudSavePointId(savepoint));
  send(b, 8);
}

int msgHudPlayerExit() {
  if (!netNetworkMode) return 0;
  // With nobody else to tell, nothing is sent and 1 is returned. Both 0 results differ in cause:
  // no network game, or the message went out.
  if (nmPlayers < 2) return 1;
  unsigned char b[2] = {kHudMsgPlayerExit, static_cast<unsigned char>(netGetLocalPlayerNm(0))};
  send(b, 2);
  return 0;
}

bool hudNetLevelWarp(const char* level) {
  const size_t n = level ? std::strlen(level) : 0;
  if (!level || n >= static_cast<size_t>(kHudWarpNameBytes)) return false;
  unsigned char b[kHudWarpNameBytes + 2] = {kHudMsgLevelWarp};
  // Copies n + 1 bytes to include the terminator that hudMsgValid looks for. The length test above
  // ensures that this and the opcode fit the buffer.
  std::memcpy(b + 1, level, n + 1);
  send(b, static_cast<int>(n) + 2);
  return true;
}

void hudNetWaitMsgStart() {
  if (netWaitMsgHandler < 0) hudInitNet();
  // A first byte of 0 marks the start and 1 marks ready, the latter followed by the local player's
  // number. netWaitCallBack reads neither.
  unsigned char b[1] = {0};
  netSendMessage(netWaitMsgHandler, b, 1);
}

void hudNetWaitMsgReady() {
  if (netWaitMsgHandler < 0) hudInitNet();
  unsigned char b[2] = {1, static_cast<unsigned char>(netGetLocalPlayerNm(0))};
  netSendMessage(netWaitMsgHandler, b, 2);
}

// ---- compass and bust ----------------------------------------------------------------------

void hudShowCompass(Point3 target, const unsigned short* text) {
  // A refused request leaves the previous target and title in place.
  if (!hudShowAllowed()) return;
  drawCompassOn = 5;
  drawCompassPoint = target;
  hudCopyText(drawCompassTitle, 32, text);
}

void hudShowBust(const char* texture, const unsigned short* text, int current, int maximum) {
  if (!hudShowAllowed()) return;
  drawBustOn = 5;
  std::snprintf(drawBustTexName, sizeof drawBustTexName, "%s", texture ? texture : "");
  hudCopyText(drawBustTitle, 32, text);
  drawBustCur = current;
  drawBustMax = maximum;
}

void hudDrawCompassModel(_modelHeader* model, _texture* texture, Point3 at, short yaw) {
  Matrix34 world;
  matMakeTransYaw(&world, at, yaw);
  // Drawn twice. The first pass ignores depth, so scenery close to the camera can't hide the
  // compass; the reset then restores depth reading for the second pass, which runs without
  // volumetric and local lights. The final resets keep these settings from reaching later models.
  modelSetNoZRead();
  modelDraw(model, texture, 5, at, &world, nullptr, ~0UL, nullptr, 0);
  modelResetOptionalParams();
  lightDisableVolumetricLighting();
  lightDisableLocalLights();
  modelDraw(model, texture, 5, at, &world, nullptr, ~0UL, nullptr, 0);
  modelResetOptionalParams();
  lightResetOptionalParams();
}

void drawCompass() {
  if (!drawCompassOn || localNmPlayersAlive <= 0 || validLocalPlayer < 0 || DLG_Active()) return;
  Player* body = playerGetObject(validLocalPlayer);
  if (!body) return;
  // The point sits just in front of the camera; back into the world with the
  // view's rotation.
  const Point3 v = {-0.113998f, 0.156996f, -5.754790f};
  const float(*m)[4] = worldViewMatrix.m;
  // Sums along the matrix rows, which applies the transpose and so undoes a pure rotation. The
  // camera's position is added separately below, so the matrix's translation isn't used.
  Point3 at = {v.x * m[0][0] + v.y * m[0][1] + v.z * m[0][2], v.x * m[1][0] + v.y * m[1][1] + v.z * m[1][2],
               v.x * m[2][0] + v.y * m[2][1] + v.z * m[2][2]};
  at.x += worldCameraPos.x;
  at.y += worldCameraPos.y;
  at.z += worldCameraPos.z;
  // The angle from the target to the body is turned by half a circle (32768 of 65536) to point at
  // the target. With the target straight along +x the angle is 32768, and the yaw comes out as 0.
  const short yaw = static_cast<short>(iatan2(body->pos.y - drawCompassPoint.y, body->pos.x - drawCompassPoint.x) - 32768);
  auto* model = static_cast<_modelHeader*>(lumpQueryResource("compass.lmp", "compass.vif"));
  auto* texture = static_cast<_texture*>(lumpQueryResource("compass.lmp", "compass.tex"));
  if (model) hudDrawCompassModel(model, texture, at, yaw);
  if (smallFont) {
    fontStart(smallFont, 5, 0x632F6159u, -1);
    fontPrintWrapCenteredu(65, 394, drawCompassTitle, 131, -100, 500, 18);
    fontEnd();
  }
}

void drawBust() {
  if (!drawBustOn) return;
  bustAlpha = std::clamp(bustAlpha + (hudBustCovered ? -0.1013394f : 0.1013394f), 0.0f, 1.0f);
  // Cleared after use, so whatever covers the bust must set it again each frame to keep it faded
  // out.
  hudBustCovered = 0;
  if (drawBustCur < 0) drawBustCur = 0;
  const int dx = nmPlayers == 3 ? 82 : 0;
  // Three-player games shift the bust 82 to the right, and four-player games move it down to 75.
  const int top = nmPlayers == 3 ? 22 : nmPlayers == 4 ? 75 : 23;
  const bool meter = drawBustMax != -1;
  const unsigned int titleAlpha = static_cast<unsigned int>(110.0f * bustAlpha);
  const unsigned int a = static_cast<unsigned int>(128.0f * bustAlpha);
  if (smallFont) {
    fontStart(smallFont, 6, titleAlpha << 24 | 0x395F6Bu, -1);
    if (meter)
      fontPrintu(295 + dx, top + 20, drawBustTitle, 1000000);
    else
      fontPrintu(291 + dx, top + 24, drawBustTitle, 1000000);
    fontEnd();
    if (!meter) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", drawBustCur);
      fontStart(smallFont, 6, a << 24 | 0x395F6Bu, -1);
      fontPrintCentered(310 + dx, top + 2, number, 1000000);
      fontEnd();
    }
  }
  auto bust = [](const char* name) { return static_cast<_texture*>(lumpQueryResource("bust.lmp", name)); };
  const unsigned int colour = a << 24 | 0x808080u;
  if (!meter) {
    textureDrawColor(bust("fieldnumber.tex"), 278 + dx, top + 1, 6, colour);
  } else {
    textureDrawColor(bust("fieldmeter.tex"), 279 + dx, top + 2, 6, colour);
    char name[32];
    // Picks one of ten bar textures and holds each for two frames: frame 7 gives 3, and the cycle
    // repeats after 20 frames.
    std::snprintf(name, sizeof name, "bar_yellow0%d.tex", (drawFrameNm / 2) % 10);
    if (_texture* fill = static_cast<_texture*>(lumpQueryResource("hud.lmp", name))) {
      // A maximum of 0 gives an empty bar, avoiding a division by zero.
      const float f = drawBustMax > 0 ? static_cast<float>(drawBustCur) / static_cast<float>(drawBustMax) : 0.0f;
      // For 3 of 4 and a 64-wide texture this is 48 - 2 = 46. An empty bar gives -2, which the max
      // below turns into 0 so that the right edge can't pass left of the start.
      const int w = static_cast<int>(std::lround(std::clamp(f, 0.0f, 1.0f) * fill->width)) - 2;
      textureDrawSuperColor(fill, 289 + dx, top + 8, 6, colour, 289 + dx, top + 8, 289 + dx + std::max(w, 0),
                            top + 8 + fill->height, 0, 0);
    }
  }
  _texture* frame = bust("frame.tex");
  if (_texture* portrait = bust(drawBustTexName)) {
    const int bottom = top + (frame ? frame->height : 0) - 3;
    textureDrawColor(portrait, 267 + dx - portrait->width / 2, bottom - portrait->height, 6, colour);
  }
  if (frame) textureDrawColor(frame, 267 + dx - frame->width / 2, top, 6, colour);
}

// ---- fade, letterbox, status-icon slots ----------------------------------------------------

int hudFadeScreen(int step) {
  // 0 is clear and 128 fully black, so a step of 8 darkens the screen in 16 calls and a negative
  // step brings it back. The returned level tells the caller when either end is reached.
  fadeDownVal = std::clamp(fadeDownVal + step, 0, 128);
  rectangleDraw(0, 0, 640, 448, 6, static_cast<unsigned int>(fadeDownVal) << 24);
  return fadeDownVal;
}

// Sets the level without drawing, so the change is seen at the next hudFadeScreen call.
void hudResetFadeScreen(int dark) { fadeDownVal = dark ? 128 : 0; }

void hudLetterBox() {
  rectangleDraw(0, 0, 640, 58, 7, 0x80000000u);
  // Both bars are 58 high on a 448-line screen; the lower one is extended by twice the screen
  // slide so that no gap opens under it.
  rectangleDraw(0, 390, 640, 448 + 2 * engineScreenSlide, 7, 0x80000000u);
}

int hudGetFadeIconPos(int p, int slot) {
  if (p < 0 || p > 3) return 0;
  int n = 0;
  for (int k = 0; k < 7; ++k) {
    if (k == slot || !fadeTimer[p][k]) continue;
    // Slots 4, 5 and 6 share a place with 1, 2 and 3, so a pair running together counts once. With
    // timers 1, 2 and 4 running, slot 0 gets 2 and slot 1 gets 1.
    if ((k == 4 && fadeTimer[p][1]) || (k == 5 && fadeTimer[p][2]) || (k == 6 && fadeTimer[p][3])) continue;
    ++n;
  }
  return n;
}

// ---- network camera hint and trouble -------------------------------------------------------

void doNetCamToggle() {
  if (!netNetworkMode || !gameCam) return;
  const int p = netGetLocalPlayerNm(0);
  // Only a dead local player gets the spectator camera, and only while someone is still alive to
  // watch.
  if (p < 0 || p > 3 || player[p].health != 0.0f || nmPlayersAlive <= 0) return;
  // Holds off while the death timer is between 1 and 199, so the view stays on the player's own
  // body for that time.
  if (playerGetObject(p) && gameDeathTimerSingle[p] > 0 && gameDeathTimerSingle[p] < 200) return;
  gameCam->ChangeNetCam(0);
  if (DLG_Active() || cutMode) return;
  if (netLocalPad[p].pressed & padAcceptButton) gameCam->ChangeNetCam(1);
  // The mask keeps the index within the four players even if the target number is out of range.
  const int t = gameCam->GetTargetNum() & 3;
  char name[40];
  std::snprintf(name, sizeof name, "%s", player[t].name);
  if (defaultFont) {
    fontStart(defaultFont, 6, playerGetMarkerColor(t, 128), -1);
    fontPrintCentered(320, 352, name, 1000000);
    fontEnd();
  }
  // With a single survivor there is nobody to switch to, so the button hint is left out.
  if (nmPlayersAlive >= 2 && defaultFont) {
    unsigned short text[128];
    usprintf(text, 128, textGetString("netCamToggle"), padAcceptButtonFontChar);
    fontStart(defaultFont, 6, 0x804D4D4Du, -1);
    fontPrintCenteredu(320, 372, text, 1000000);
    fontEnd();
  }
}

void hudNetTrouble() {
  if (!netNetworkMode || !netTrouble) return;
  // Bit 0x20 makes the sign blink, 32 frames off and 32 on.
  if (drawFrameNm & 0x20)
    if (auto* sign = static_cast<_texture*>(lumpQueryResource("hud.lmp", "noconnect.tex")))
      textureDrawColor(sign, 320 - sign->width / 2, 224 - sign->height / 2, 7, 0x80808080u);
  // netWarned keeps the help box from being opened again on each later frame.
  if (netTrouble >= 1001 && !netWarned) {
    netWarned = 1;
    hudAddHelpMessage(-1, textGetString("netDisconnectPALTitle"), textGetString("netDisconnectPAL"));
  }
  const bool hostGone = !netPlayerIsConnected(0);
  if (netKickedOut) forcedInfo("netMessageKickedOut");
  // Comes second on purpose of order: both calls write the same buffer, so the host message
  // replaces the kicked-out one when both hold.
  if (hostGone) forcedInfo("netMessageHostGone");
  // Ordinary trouble is given until 1501 before the game is left, but once the player is kicked
  // out or the host is gone, 501 is enough.
  if (netTrouble >= 1501 || (netTrouble >= 501 && (netKickedOut || hostGone))) {
    gameNetKick(0);
    gameBailFromGameLoop = 1;
  }
}
