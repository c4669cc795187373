// HUD messages and modal prompts.
#include "gamecore/ui/hudmsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/playersel.h"

// Shows the HUD's text boxes and prompts and reads the pads that answer them. The info message and
// help boxes keep state between frames: a setter stores the text with a timer or flag, and a later
// draw or task call shows it until the timer runs out or a player confirms. The message box,
// question, slider and controller notice are immediate: the caller runs them once per frame and
// acts on the result, with the question's cursor and input delay kept here per player. Every box
// prints its text between fontStart and fontEnd and sends its frame afterwards.
unsigned short infoMessage[kInfoMessageChars];
// Frames left to show; zero or less means no message, so clearing the timer hides the text without
// touching the buffer.
int16_t infoMessageTimer = 0;
uint8_t infoMessageAlways = 0;
uint8_t helpMessageOn = 0;
int32_t controlPaused = 0;
uint8_t multiHelpMessageOn[4] = {};
// Screen half for each player's box, used as a multiple of 320 pixels: 0 is left, 1 is right.
int32_t multiSide[4] = {};
// Set once the accept button has been seen up since the box opened. A button still held from
// earlier play therefore can't confirm the box.
uint8_t multiRelease[4] = {};
int32_t yesNoPos[4] = {};
int32_t activeDelay[4] = {};
int32_t hudNoController = 0;
unsigned short hudHeaderUni[kHudMsgChars];
unsigned short hudFooterUni[kHudMsgChars];
HudBox hudLastBox = {};

namespace {

// The help boxes keep the caller's pointers, not copies, so the texts must stay valid until the
// box is closed.
unsigned short* helpTitle = nullptr;
unsigned short* helpBody = nullptr;
unsigned short* multiTitle[4] = {};
unsigned short* multiBody[4] = {};
// Alpha of the last drawn info message. It survives a change of text, so a message that replaces
// another goes on from the current brightness.
int infoAlpha = 0;

constexpr unsigned int kTitleColour = 0x8028444Eu;
constexpr unsigned int kBodyColour = 0x80464646u;

// The front end's own small font while the title runs.
Font* promptFont(Font* inGame) {
  if (frontEndRunning)
    if (auto* f = static_cast<Font*>(lumpQueryResource("frontend.lmp", "gamefontsmall.fnt"))) return f;
  return inGame;
}
char* frameLump() { return const_cast<char*>(frontEndRunning ? "frontend.lmp" : static_cast<const char*>(nullptr)); }

// A wrapped text's height without drawing it.
int wrappedHeight(unsigned short* text, int width, int lineHeight) {
  // The font must already be set with fontStart, since the wrap call takes none. A null text
  // counts as 0 high, which lets callers leave parts of a box out.
  return text ? fontPrintWrapCenteredu(320, 0, text, width, 0, 0, lineHeight) : 0;
}

bool playerIsLocal(int p) { return p == -1 || netPlayerIsLocal(p); }

// The buttons newly pressed on this console's controllers.
uint32_t localPressed() {
  uint32_t pressed = 0;
  for (int i = 0; i < 4; ++i) pressed |= netNetworkMode ? netLocalPad[i].pressed : pads[i].pressed;
  return pressed;
}

}  // namespace

void hudCopyText(unsigned short* to, int capacity, const unsigned short* from) {
  int i = 0;
  // Stops one unit short of capacity to leave room for the terminator: a capacity of 100 keeps at
  // most 99 units. A null source gives an empty text, but capacity must be at least 1 because the
  // terminator is written regardless.
  for (; from && from[i] && i < capacity - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

// ---- the info message ----------------------------------------------------------------------

void hudSetInfoMessage(unsigned short* text, int frames, int player, char always) {
  // Player -1 addresses everyone; any other number is shown just on the console that player is
  // local to.
  if (player != -1 && !netPlayerIsLocal(player)) return;
  if (!always && interfaceOn) return;
  hudCopyText(infoMessage, kInfoMessageChars, text);
  // The timer is 16 bits wide, so a larger count is held at 32767 instead of wrapping to a
  // negative value that would hide the message.
  infoMessageTimer = static_cast<int16_t>(std::clamp(frames, -32768, 32767));
  infoMessageAlways = always ? 1 : 0;
}

void hudClearInfoMessage() { infoMessageTimer = 0; }
bool hudInfoMessageShowing() { return infoMessageTimer > 0; }
void hudInfoMessageTick() {
  if (infoMessageTimer > 0) --infoMessageTimer;
}

void helpfulMessagesDraw() {
  if (infoMessageTimer <= 0 || (hudNoDraw && !infoMessageAlways)) return;
  // Fades in by 4 a frame up to 128 and out over the last 31 frames: a timer of 31 gives 124, a
  // timer of 1 gives 4. A message set for fewer than 32 frames has no fade-in and starts at four
  // times its timer.
  infoAlpha = infoMessageTimer < 32 ? 4 * infoMessageTimer : std::min(infoAlpha + 4, 128);
  const int layer = infoMessageAlways ? 7 : 6;
  fontStart(defaultFont, layer, static_cast<unsigned int>(infoAlpha) << 24 | 0x1E6464u, -1);
  fontPrintCenteredu(320, 78, infoMessage, 1000000);
  fontEnd();
  // The border is at least 340 wide and stays centred on 320: a short text gives w = 300, so it
  // runs from 150 to 490.
  const int w = std::max(fontStringSizeu(defaultFont, infoMessage, 1000000), 300);
  textureSmoothBorder(300 - w / 2, 76, w + 40, 32, layer, static_cast<unsigned int>(infoAlpha / 2) << 24, 0, 0, 0);
}

// ---- help boxes ------------------------------------------------------------------------------

void hudAddHelpMessage(int player, unsigned short* t, unsigned short* b) {
  if (!playerIsLocal(player)) return;
  if (netNetworkMode) {
    // In a network game the box belongs to the first living local player, who is marked busy on
    // the consoles. With none alive the message is dropped before anything is stored.
    int local = -1;
    for (int i = 0; i < nmPlayersAlive && local < 0; ++i)
      if (netPlayerIsLocal(playersAlive[i])) local = playersAlive[i];
    if (local < 0) return;
    msgHudSetPlayerBusy(static_cast<char>(local), 1);
  }
  if (auto* anim = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", "butn_message.anm"))) {
    const int id = soundPlaySequence(anim, static_cast<GameObject*>(nullptr), 1.0f);
    if (id >= 0) soundMakeSequenceUnpausable(id);
  }
  coreInterfaceFlare(0);
  helpMessageOn = 1;
  helpTitle = t;
  helpBody = b;
  controlPaused = kHelpMessagePauseFrames;
}

void multiHudAddHelpMessage(int player, unsigned short* t, unsigned short* b, int side) {
  // Unlike the shared box, -1 is refused here, because the number indexes the per-player arrays.
  if (player < 0 || player > 3 || !netPlayerIsLocal(player)) return;
  coreInterfaceFlare(player);
  multiHelpMessageOn[player] = 1;
  multiSide[player] = side;
  multiTitle[player] = t;
  multiBody[player] = b;
  // Makes helpMessageFrame wait for the accept button to come up before a press counts.
  multiRelease[player] = 0;
}

const unsigned short* multiHudHelpMessageBody(int player) {
  return player >= 0 && player < 4 && multiHelpMessageOn[player] ? multiBody[player] : nullptr;
}

void helpMessageInit() { engineAddTask(helpMessageFrame, 50, "HelpMessage", 1); }

void helpMessageFrame() {
  // Runs down even with no box open, so the 50 frames set on closing also expire here.
  if (controlPaused > 0) --controlPaused;
  unsigned short accept[2] = {static_cast<unsigned short>(padAcceptButtonFontChar), 0};
  // The shared box takes precedence: while it is on, the per-player boxes are neither drawn nor
  // answered, and they come back once it closes.
  if (!helpMessageOn) {
    for (int p = 0; p < 4; ++p) {
      if (!multiHelpMessageOn[p]) continue;
      const int X = 320 * multiSide[p];
      const float b = coreInterfaceBrightness[p];
      fontStart(mediumFont, 6, colorScale(kTitleColour, b), -1);
      if (multiTitle[p]) fontPrintCenteredu(X + 160, 100, multiTitle[p], 1000000);
      fontColor(colorScale(kBodyColour, b), -1, 0);
      const int H = multiBody[p] ? fontPrintWrapu(X + 36, 130, multiBody[p], 256, 0, 512, 21) : 0;
      fontPrintu(X + 135, H + 135, accept, 1);
      fontPrintu(X + 160, H + 135, textGetString("Affirmation"), 1000000);
      fontEnd();
      textureDrawBorder(X + 26, 94, 268, H + 76, 6, colorScale(0x80808080u, b), nullptr, 0, 0);
      rectangleDraw(X + 34, 102, X + 302, H + 178, 6, 0x3F000000u);
      const pad& in = pads[p];
      // Release is tested before the press, so a button held since the box opened has to go up and
      // down again to confirm.
      if (!(in.held & padAcceptButton)) multiRelease[p] = 1;
      if (multiRelease[p] && (in.pressed & padAcceptButton)) {
        gameControlPaused = 50;
        multiHelpMessageOn[p] = 0;
        scriptActivatePostAction();
      }
    }
    return;
  }
  if (!netNetworkMode) {
    // Set again on every frame the box is up. A network game is not paused, since the other
    // consoles play on.
    particlesPaused = 1;
    gamePause = 1;
  }
  // Only the drawing is skipped when the draw list is nearly full; the input below still runs, so
  // the box can be confirmed.
  if (glistRoom() >= kDraw2DMinimumRoom) {
    const float b = coreInterfaceBrightness[0];
    fontStart(mediumFont, 6, colorScale(kTitleColour, b), -1);
    if (helpTitle) fontPrintCenteredu(324, 100, helpTitle, 1000000);
    fontColor(colorScale(kBodyColour, b), -1, 0);
    const int H = helpBody ? fontPrintWrapCenteredu(320, 130, helpBody, 404, 0, 512, 21) : 0;
    // The accept prompt stays invisible until 12 frames of the input delay remain, then fades in
    // as input opens: controlPaused 13 gives 0, 5 gives 78 and 0 gives 128.
    const int alpha = std::clamp(128 - 10 * controlPaused, 0, 128);
    fontColor(colorScale(static_cast<unsigned int>(alpha) << 24 | (kBodyColour & 0xFFFFFFu), b), -1, 0);
    unsigned short* yes = textGetString("Affirmation");
    const int w = fontStringSizeu(mediumFont, yes, 1000000);
    fontPrintCenteredu(324, H + 139, yes, 1000000);
    fontPrintu(324 - w / 2 - 25, H + 139, accept, 1);
    fontEnd();
    textureDrawBorder(116, 94, 416, H + 76, 6, colorScale(0x80808080u, b), nullptr, 0, 0);
    rectangleDraw(124, 102, 540, H + 185, 6, 0x3F000000u);
  }
  if (controlPaused != 0) return;
  bool accepted = false;
  for (int p = 0; p < nmPlayers && p < 4; ++p) accepted |= (netLocalPad[p].pressed & padAcceptButton) != 0;
  if (!accepted) return;
  helpMessageOn = 0;
  gameControlPaused = 50;
  controlPaused = 50;
  particlesPaused = 0;
  if (!netNetworkMode) scriptActivatePostAction();
  // An open interface screen may need the pause itself, so gamePause is left set in that case.
  if (!interfaceOn) gamePause = 0;
  if (netNetworkMode)
    for (int i = 0; i < localNmPlayersAlive; ++i) msgHudSetPlayerBusy(static_cast<char>(localPlayersAlive[i]), 0);
}

// ---- the message box ---------------------------------------------------------------------------

void hudShowMsg(unsigned short* t, unsigned short* b, unsigned short* footer, int alpha, int width, int bodyHeight) {
  const int W = width ? width : 520;
  const unsigned int A = static_cast<unsigned int>(alpha) << 24;
  fontStart(promptFont(smallFont), 6, A | 0x1E6464u, -1);
  // A given bodyHeight leaves the title's height out of the sum and centres the body around 212;
  // with 0 the box grows to fit the measured texts.
  const int Ht = t && bodyHeight == 0 ? wrappedHeight(t, W - 50, 17) : 0;
  const int Hb = b ? wrappedHeight(b, W - 50, 17) : 0;
  const int C = Ht + (bodyHeight ? bodyHeight : Hb);
  // With a 17-high title, a 34-high body and no footer, C is 51 and K is 119. The title then
  // starts at 166, the body at 200, and the frame's top edge is at 161.
  const int K = C + (footer ? 85 : 68);
  const int y0 = 225 - K / 2;
  if (t) fontPrintWrapCenteredu(320, y0, t, W - 50, -100, 580, 17);
  if (b) {
    fontColor(A | 0x323C3Cu, -1, 0);
    fontPrintWrapCenteredu(320, bodyHeight ? 212 - Hb / 2 : y0 + Ht + 17, b, W - 50, -100, 580, 17);
  }
  if (footer) {
    fontColor(A | 0x3C4646u, -1, 0);
    fontPrintWrapCenteredu(320, K / 2 + 187, footer, W - 50, -100, 580, 17);
  }
  fontEnd();
  hudLastBox = HudBox{320 - W / 2, 220 - K / 2, W, K};
  textureDrawBorder(hudLastBox.x, hudLastBox.y, W, K, 6, A | 0x808080u, const_cast<char*>("frontend.lmp"), 0, 0);
}

// ---- the yes/no question -----------------------------------------------------------------------

int hudRunYesNo(unsigned short* question, int extra, int player, int dx, int dy) {
  // Player -1 shares the cursor, delay and brightness of player 0; only its input differs, being
  // gathered from all local controllers below.
  const int p = std::clamp(player, 0, 3);
  const float b = coreInterfaceBrightness[p];
  // The cursor is read before input is handled, so a move made in this call shows its highlight on
  // the next one.
  const int c = yesNoPos[p];
  fontStart(promptFont(mediumFont), 7, colorScale(0x801E6464u, b), -1);
  const int H = (question ? fontPrintWrapCenteredu(dx + 320, dy + 150, question, extra + 400, -100, 580, 21) : 0) + 48;
  const int line = dy + 150 + H - 32;
  fontColor(colorScale(0x801E6464u, c == 1 ? b * 1.4f : b), -1, 0);
  fontPrintCenteredu(dx + 255, line, textGetString("yes"), 1000000);
  fontColor(colorScale(0x801E6464u, c == 0 ? b * 1.4f : b), -1, 0);
  fontPrintCenteredu(dx + 377, line, textGetString("no"), 1000000);
  fontEnd();
  auto* button = static_cast<_texture*>(lumpQueryResource(frontEndRunning ? "frontend.lmp" : "hud.lmp", "button.tex"));
  if (button) {
    textureDrawColor(button, dx + 215, line - 5, 7, c == 1 ? 0x80C8C8C8u : 0x80808080u);
    textureDrawColor(button, dx + 337, line - 5, 7, c == 0 ? 0x80C8C8C8u : 0x80808080u);
  }
  // Widened by 8 on each side of the text and kept centred on 320 + dx: an extra of 0 gives 112 to
  // 528.
  textureDrawBorder(dx - (extra + 400) / 2 + 312, dy + 142, extra + 416, H + 16, 7, colorScale(0x80808080u, b),
                    frameLump(), 0, 0);

  if (activeDelay[p] > 0) {
    --activeDelay[p];
    return 0;
  }
  const uint32_t pressed = player == -1 ? localPressed() : pads[p].pressed;
  // The cursor does not wrap: right works only from yes and left only from no, so the browse sound
  // plays just on a real move.
  if ((pressed & (PAD_RIGHT | PAD_STICK_RIGHT)) && yesNoPos[p] == 1) {
    yesNoPos[p] = 0;
    menuPlayFx("game_butn_browse.anm");
  } else if ((pressed & (PAD_LEFT | PAD_STICK_LEFT)) && yesNoPos[p] == 0) {
    yesNoPos[p] = 1;
    menuPlayFx("game_butn_browse.anm");
  }
  if (pressed & (padAcceptButton | PAD_SQUARE)) {
    // A move in the same frame has already been applied, so the answer uses the new position. The
    // cursor then returns to no and input is ignored for 3 calls, which keeps one press from
    // answering a following question.
    const int answer = yesNoPos[p] + 1;
    yesNoPos[p] = 0;
    activeDelay[p] = 3;
    coreInterfaceFlare(p);
    return answer;
  }
  return 0;
}

// ---- the slider ------------------------------------------------------------------------------

int hudRunSlider(int x, int y, int width, int height, int layer, unsigned int colour, float value, int* result,
                 int player) {
  const int M = y + height / 2;
  // Value is expected in 0 to 1 and isn't clamped. With width 220 and value 0.5, K is 100 and the
  // handle spans x + 106 to x + 114, around the middle.
  const int K = static_cast<int>(static_cast<float>(width - 20) * value);
  rectangleDraw(x + 6 + K, M - 12, x + 14 + K, M + 12, layer, 0x80606060u);
  rectangleDraw(x + 7 + K, M - 11, x + 15 + K, M + 13, layer, 0x40000000u);
  rectangleDraw(x + 10, M - 1, x + width - 10, M + 1, layer, colour & 0xFF000000u);
  rectangleDraw(x, y, x + width, y + height, layer, colour);
  int out = 0;
  if (player >= 0 && player < 4) {
    const uint32_t repeat = pads[player].repeat;
    if (repeat & (PAD_LEFT | PAD_STICK_LEFT)) out = -1;
    // Right wins when both directions repeat together. The slider doesn't change the value itself;
    // the caller applies the returned step.
    if (repeat & (PAD_RIGHT | PAD_STICK_RIGHT)) out = 1;
  }
  if (result) *result = out;
  return out;
}

// ---- the missing-controller notice -------------------------------------------------------------

int hudRunNoControllers(int count, int english) {
  // Reports the game as held without drawing the notice and leaves hudNoController as it was.
  if (powerOffMode) return 1;
  if (std::strcmp(levelName.current, "varsel2") == 0) count = playerSelectCount;
  int missing = -1;
  if (netNetworkMode) {
    if (pads[0].connected == 0) missing = 0;
  } else {
    // There is no break, so with several controllers out the highest port is named. The network
    // case above checks port 0 alone and ignores count.
    for (int i = 0; i < count && i < 4; ++i)
      if (pads[i].connected == 0) missing = i;
  }
  if (missing < 0) {
    hudNoController = 0;
    return 0;
  }
  unsigned short text[256];
  // One byte longer than the label and zeroed, so the text ends even if the label fills its whole
  // field.
  char name[sizeof pads[0].label + 1] = {};
  std::memcpy(name, pads[missing].label, sizeof pads[missing].label);
  const int width = english ? 310 : 400;
  if (english)
    usprintf(text, 256, "The controller in port %s is not connected. Please insert an analog controller to continue.",
             static_cast<const char*>(name));
  else
    usprintf(text, 256, textGetString("controllerOutMsg"), static_cast<const char*>(name));
  fontStart(promptFont(mediumFont), 7, 0x801E6464u, -1);
  const int H = fontPrintWrapCenteredu(320, 200, text, width, -100, 580, 21);
  fontEnd();
  textureDrawBorder(112, 192, 416, H + 21, 7, 0x80808080u, frameLump(), 0, 0);
  hudNoController = 1;
  return 1;
}

int hudSmoothInset(int i, int h) {
  const float half = static_cast<float>(h / 2);
  float t = half > 0.0f ? (static_cast<float>(i) - half) / half : 0.0f;
  t = std::clamp(t, -1.0f, 1.0f);
  // Flat in the middle and steep at the ends. For h = 40, row 0 gives t = -1 and an inset of 12,
  // row 10 gives 1 and row 20 gives 0. Heights below 2 get no inset.
  return static_cast<int>(12.349854f * std::pow(std::fabs(t), 3.3588588f));
}

void hudSmoothRectangle(int x0, int y0, int x1, int y1, int layer, unsigned int colour) {
  const int h = y1 - y0;
  // Sends one rectangle per row, so the cost grows with the height; a height of zero or less draws
  // nothing.
  for (int i = 0; i < h; ++i) {
    const int inset = hudSmoothInset(i, h);
    rectangleDraw(x0 + inset, y0 + i, x1 - inset, y0 + i + 1, layer, colour);
  }
}

// Drops the open help boxes and resets the questions without the confirm path: no script action
// runs, and the pause flags and the info message stay as they are.
void hudKick() {
  for (int p = 0; p < 4; ++p) {
    multiHelpMessageOn[p] = 0;
    multiRelease[p] = 1;
    yesNoPos[p] = 0;
    activeDelay[p] = 3;
  }
  helpMessageOn = 0;
}
