/*
 * Runs a conversation with a creature: text typed into a box, a recorded voice with a matching
 * line animation, and answers to choose from. DLG_StartDialog and the buttons read in runDialog
 * change little themselves; they send messages, and dialogMsgCallback applies them to the shared
 * state when they arrive, so DLG_InitNet must have registered it first. startPacket sets up one
 * node, runDialog then steps voice, scrolling and typing, and drawDialog paints the result. A null
 * curDlg means no conversation, and most handlers do nothing then. An ending runs through a fade,
 * an optional camera swoop back and an end message, and handleEnd undoes what handleStart set.
 */
#include "gamecore/ui/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/shop.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/uibytes.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "platform/log.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/recall.h"

// Zero lets the voice lead: runDialog ignores buttons while the voice is busy and scrolls on
// without a press, and drawDialog holds the answers back until the voice is over and leaves out
// the names.
int32_t DLG_ShowDialogText = 1;
// Not zero: the end is reached through a swoop-back message, with the end message sent when the
// camera has returned. Zero sends the end message directly.
int32_t DLG_SwoopMode = 0;
// Not zero makes runDialog finish the opening swoop within one step. DLG_StartDialog clears it, so
// it has to be set after that call.
int32_t DLG_StartWithSwoopDone = 0;
// Read by handleEnd and cleared by handleStart, so a request counts for the conversation in which
// it is made.
int32_t DLG_FireUpShopOnExit = 0;
// A level to request when the conversation ends; empty for none. handleStart clears it.
char DLG_NewWorld[64] = {};
int32_t subtitlesOn = 1;
unsigned short textBody[kDlgTextBodyChars] = {};
int32_t textBodyLen = 0;
_texture* boxTex = nullptr;
// The node being spoken. The message handlers test it, so an advance, cursor or end message
// arriving after the end has no effect.
const DlgPacket* curDlg = nullptr;

namespace {

// Colours without their top byte; the drawing code ORs the alpha in there, where 0x80 is the full
// value used.
constexpr unsigned kHighlight = 0x36775A, kGrey = 0x404040, kCursorGrey = 0x606060, kTextColour = 0x3A5262;
constexpr unsigned kNameColour = 0x806464, kBoxColour = 0x808080;

struct LineBuffer {
  void* data = nullptr;
  int state = 0;  // 1: an animation was read into it
  int size = 0;
  int voiceBytes = 0;
};

DialogView view;
DlgNodes dlgArrayPtr;
Creature* dialogCreature = nullptr;
AnimationHeader* dialogIdleAnimation = nullptr;
char dialogLump[32] = {};
// Claimed through DLG_SetMutex, and released when the conversation ends, when its nodes are
// missing or when the level is cleared.
int dialogMutex = 0;
int dialogMsgHandle = -1;
// Zero while a disc read is filling a line buffer. Until it is set again that buffer must be
// neither freed nor played.
uint8_t animLoadingComplete = 1;
int animLoadBuffer = 0, animUseBuffer = 0;
bool animStarted = false;
// The voice stream's queue count at the moment the stream was let go; a different count later is
// taken as the sign that the new voice has begun.
int lastNmQ = 0;
LineBuffer lineBuf[2];
LipSync lipSync;

void sendMessage(const uint8_t* bytes, int length) {
  netSendMessage(dialogMsgHandle, const_cast<uint8_t*>(bytes), length);
}
void sendOp(uint8_t op) { sendMessage(&op, 1); }

bool anyOwnerLocal(int p) { return p >= 0 && p < 4 && netPlayerIsLocal(p); }

void waitForLineRead() {
  while (!animLoadingComplete) cdProcess();
}

void freeBuffers() {
  // A pending read would go on writing into freed memory, so it is waited out first.
  waitForLineRead();
  for (LineBuffer& b : lineBuf) {
    memFree(b.data);
    b = LineBuffer{};
  }
}

// The largest line animation of the dlgArrayPtr' voices, whole sectors.
int largestLineAnimation() {
  int largest = 0;
  for (int i = 0; i < dlgArrayPtr.count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "%s.anm", dlgField(dlgArrayPtr.nodes[i].voice, kDlgKeyChars).c_str());
    largest = std::max(largest, soundGetDialogSize(name));
  }
  // Rounds up to whole 2048-byte sectors: 5000 becomes 6144, and 0 stays 0, in which case
  // handleStart allocates nothing. Taking the largest over all nodes lets the same two buffers
  // serve the whole conversation.
  return (largest + 2047) / 2048 * 2048;
}

// Strips the animation slots down to one. If that one is the idle it is left running, so it does
// not restart; otherwise it is removed too and the idle is added.
void creatureBackToIdle() {
  if (!dialogCreature || !dialogIdleAnimation) return;
  AnimationState* s = &dialogCreature->anim;
  while (s->count >= 2) animRemove(s, s->slots[0].anim, 0.0f);
  if (s->count == 1 && s->slots[0].anim == dialogIdleAnimation) return;
  while (s->count > 0) animRemove(s, s->slots[0].anim, 0.0f);
  animAdd(s, dialogIdleAnimation, 1);
}

// Measures the box text with the medium font in the given list: its height.
int measureText(int list) {
  if (!mediumFont) return 0;
  fontStart(mediumFont, list, 0x80000000u | kTextColour, -1);
  const int h = fontPrintWrapu(56, 0, textBody, 524, 0, 0, 18);
  fontEnd();
  return h;
}

// Queues the voice and starts reading its animation, both without waiting. runDialog holds the
// voice until the two are ready, so that they start together. An earlier read is waited out first
// because there is one completion flag for both buffers.
void playSoundForDlg(const DlgPacket* node) {
  waitForLineRead();
  const std::string voice = dlgField(node->voice, kDlgKeyChars);
  char name[40];
  std::snprintf(name, sizeof name, "%s.vag", voice.c_str());
  LineBuffer& load = lineBuf[animLoadBuffer];
  load.voiceBytes = soundGetDialogSize(name);
  if (load.voiceBytes > 0) soundStartDialogStream(2, name, 42);
  view.waitForSound = true;
  std::snprintf(name, sizeof name, "%s.anm", voice.c_str());
  dialogEntry* e = soundFindDialog(name);
  const int size = soundGetDialogSize(name);
  // An animation that is missing or too large for the buffer is not read. State 0 then makes
  // initAnimation pass no line animation, and the voice plays all the same.
  if (e && size > 0 && load.data && size <= load.size) {
    animLoadingComplete = 0;
    cdLoadAsync(soundGetDialogFilename(), load.data, &animLoadingComplete, size, e->start);
    load.state = 1;
  } else {
    animLoadingComplete = 1;
    load.state = 0;
  }
  // The buffers take turns: after filling 0 the player uses 0 and the next line goes into 1. A new
  // line is thus never read over the one used last.
  animUseBuffer = animLoadBuffer;
  animLoadBuffer ^= 1;
  animStarted = false;
}

void startPacket(int index) {
  curDlg = dlgArrayPtr.at(index);
  if (!curDlg) return;
  view.dlgPos = index;
  // Stays -1 until runDialog next takes over dlgPos, so DLG_WaitingAt does not report a node that
  // has not run yet.
  view.realDlgPos = -1;
  view.cursorTween = 1.0f;
  view.letterAtATime = true;
  view.textBodyChars = 0;
  view.textPageDone = view.showMore = view.showOptions = false;
  view.optionIndex = view.nextIndex = 0;
  view.scrollY = view.scrollTarget = 0;
  view.waitForSound = false;
  soundResetStream(1);
  creatureBackToIdle();

  resetTextBody();
  // Two spaces indent the text, and '^' in the string stands for a line break. The copy stops
  // after kDlgLineChars characters; an unknown key leaves just the indent.
  textBody[0] = textBody[1] = ' ';
  int n = 2;
  if (unsigned short* line = textGetString(dlgField(curDlg->text, kDlgKeyChars).c_str()))
    for (; *line && n < 2 + kDlgLineChars; ++line) textBody[n++] = *line == '^' ? '\n' : *line;
  textBody[n] = 0;
  textBodyLen = n;

  playSoundForDlg(curDlg);

  // Only options whose condition holds are shown, and optTbl maps a shown row to its index in the
  // node. If options 0 and 2 of three hold, optTbl begins 0, 2 and optionCount is 2, so row 1
  // means option 2.
  view.optionCount = 0;
  const int declared = dlgOptionCount(curDlg);
  for (int k = 0; k < declared && view.optionCount < kDlgShownOptions; ++k)
    if (dlgConditionHolds(curDlg->options[k].condition, kDlgConditionChars)) view.optTbl[view.optionCount++] = k;

  const int h = measureText(1);
  if (view.optionCount == 0) {
    view.scrollEnd = std::max(0, h - 90);
  } else {
    // Rows are 18 apart and the last lies at 398: three answers stand at 362, 380 and 398. They
    // also lengthen the scroll, as the window shows 90: text 126 high scrolls 36 without answers
    // and 90 with three.
    for (int i = 0; i < view.optionCount; ++i) view.optionLinePos[i] = 416 - (view.optionCount - i) * 18;
    view.scrollEnd = std::max(0, h + 18 * view.optionCount - 90);
  }
}

void fadeOut() {
  // Later calls are ignored, or pressing again during the fade would start it over.
  if (view.flaredOut) return;
  coreInterfaceFadeUp(0);
  view.flaredOut = true;
}

// With a valid talker this picks the matching object nearest to that player, comparing squared
// distances; otherwise it takes whatever the plain lookup finds.
Creature* findDialogCreature(const char* name, int talker) {
  GameObject* found = nullptr;
  Player* p = talker >= 0 && talker < 4 ? playerGetObject(talker) : nullptr;
  if (p) {
    GameObject* list[100];
    objectFindObject(name, list, 100);
    float best = 0.0f;
    for (int i = 0; list[i]; ++i) {
      const float dx = list[i]->pos.x - p->pos.x, dy = list[i]->pos.y - p->pos.y, dz = list[i]->pos.z - p->pos.z;
      const float d = dx * dx + dy * dy + dz * dz;
      if (!found || d < best) found = list[i], best = d;
    }
  } else {
    found = objectFindObject(name);
  }
  // The cast below depends on this test: the name may belong to an object that is no creature.
  // Players are turned away as well.
  if (!found || !(found->flags & kObjCreature) || (found->flags & kObjPlayer)) return nullptr;
  return static_cast<Creature*>(found);
}

// Sets up the conversation on the console that receives the message. Everything is checked before
// the view, camera or creatures are touched, so a refused message leaves them as they were.
void handleStart(const uint8_t* m, int length) {
  if (recallOn) return;
  if (length < 2) return;
  const int n = m[1];
  // The name is padded so that the fields after it begin on a multiple of four. A name of 5 puts
  // them at (2+5+3)/4*4 = 8, and the message needs 32 bytes. dlgBuildStartMessage uses the same
  // sum; the two must change together.
  const int addressAt = (2 + n + 3) / 4 * 4;
  if (addressAt + 24 > length) {
    hostPrintf("dialogue start message of %d bytes is short for its name of %d\n", length, n);
    return;
  }
  gameNetKick(0);
  char name[kDlgNameChars + 1];
  // The length byte can say up to 255, so the name is cut to what the buffer holds.
  const int kept = std::min(n, kDlgNameChars);
  std::memcpy(name, m + 2, static_cast<size_t>(kept));
  name[kept] = 0;
  const uint8_t* f = m + addressAt + 4;  // the sender's node address is not used
  const int talker = f[0], swoopMode = f[1], sideCheck = f[2];
  Point3 camPos{uiGetF32(f + 4), uiGetF32(f + 8), uiGetF32(f + 12)};
  const short camYaw = static_cast<short>(f[16] | f[17] << 8), camPitch = static_cast<short>(f[18] | f[19] << 8);

  // Every console resolves the dlgArrayPtr in its own copy of the level lump.
  char lumpName[96], fileName[160];
  std::snprintf(lumpName, sizeof lumpName, "%s.lmp", levelName.current);
  std::snprintf(fileName, sizeof fileName, "%s.dbin", name);
  void* image = lumpQuery(lumpName);
  const lumpEntry e = image ? lumpFind(image, fileName) : lumpEntry{};
  dlgArrayPtr = dlgNodesOf(e.data, e.size, true);
  if (dlgArrayPtr.count == 0) {
    hostPrintf("dialogue %s has no nodes\n", name);
    // The claim is given back, or no later conversation could obtain it.
    dialogMutex = 0;
    return;
  }
  if (gameCam) {
    gameCam->Push();
    gameCam->SetYaw(camYaw);
    gameCam->SetPitch(camPitch);
    gameCam->BuildMatrix(camPos, nullptr);
  }
  const int startNode = dlgStartNode(dlgArrayPtr);
  if (Creature* c = findDialogCreature(name, talker)) {
    // The comparison is for exactly NPC, so a class derived from it takes the other branch and
    // uses the name of its first resource entry, or an empty one.
    const char* lump = typeid(*c) == typeid(NPC) ? static_cast<NPC*>(c)->lumpName
                                                  : (c->resMap ? c->resMap[0].name : "");
    // setExtraParams keeps the present creature while a conversation is running, so it is cleared
    // first to let the new one in.
    dialogCreature = nullptr;
    setExtraParams(c, lump);
  } else {
    dialogCreature = nullptr;
  }
  dialogIdleAnimation = nullptr;
  view.nameChars = 0;
  view.dlgName[0] = 0;
  if (dialogCreature) {
    dialogIdleAnimation = objectFindAnimation(dialogCreature, "dialogidle");
    if (!dialogIdleAnimation) dialogIdleAnimation = objectFindAnimation(dialogCreature, "idle");
    if (char* key = dialogCreature->findTagString("showName", 0))
      if (unsigned short* shown = textGetString(key)) {
        int i = 0;
        for (; shown[i] && i < 127; ++i) view.dlgName[i] = shown[i];
        view.dlgName[i] = 0;
        view.nameChars = i;
      }
  }
  // Undone by wakeMonsters in handleEnd.
  creature::sleepMonsters();
  resetTextBody();
  view.flaredIn = view.flaredOut = view.sentEndMsg = false;
  DLG_FireUpShopOnExit = 0;
  DLG_NewWorld[0] = 0;
  hudNoDraw = 1;
  DLG_SwoopMode = swoopMode;
  view.letterAtATime = true;
  activePlayer = talker;

  // The buffers of an earlier conversation go before the pointers are overwritten, and the new
  // ones must exist before startPacket reads into them.
  freeBuffers();
  const int bufferSize = largestLineAnimation();
  if (bufferSize > 0)
    for (int i = 0; i < 2; ++i) {
      lineBuf[i].data = memAlloc(bufferSize, i == 0 ? "anim1" : "anim2");
      lineBuf[i].size = bufferSize;
    }
  startPacket(startNode);

  // Consoles that do not own the talking player cut to the scene with a switch effect, and
  // handleEnd plays it again for them on the way back.
  view.sceneTransitionOK = !netPlayerIsLocal(activePlayer);
  if (view.sceneTransitionOK) coreStartSwitchScene(20);
  view.swooping = 0;
  if (DLG_SwoopMode != 0 && dialogCreature && gameCam) {
    gameCam->StartDialogSwoop(dialogCreature, sideCheck);
    view.swooping = 1;
  }
}

// One button does three things by turn: while letters are still coming it shows the whole page, at
// the answers it takes the chosen one, and at a "more" prompt it scrolls on.
void handleAdvance() {
  if (!curDlg) return;
  if (view.letterAtATime && !view.textPageDone) {
    view.letterAtATime = false;
    view.textPageDone = true;
    return;
  }
  // While the cursor is still gliding, optionIndex holds the old row, so a choice waits until it
  // has arrived.
  if (view.showOptions && view.cursorTween >= 1.0f) {
    soundResetStream(2);
    if (view.optionCount > 0) {
      const DlgOption* o = &curDlg->options[view.optTbl[std::clamp(view.optionIndex, 0, view.optionCount - 1)]];
      dlgRunAction(o->action, kDlgConditionChars);
      // The action may have ended or changed the dialogue.
      if (!curDlg || view.optionCount <= 0) return;
      const int next = dlgOptionNext(o);
      // Without a valid next node, as with a node without shown answers, control falls through to
      // the fade that ends the conversation.
      if (next != -1) {
        if (dlgArrayPtr.at(next)) {
          resetTextBody();
          startPacket(next);
          return;
        }
        hostPrintf("dialogue answer leads to node %d of %d: the dialogue ends\n", next, dlgArrayPtr.count);
      }
    }
    fadeOut();
    return;
  }
  if (view.showMore && view.scrollY == view.scrollTarget) {
    view.showMore = false;
    // If the typing was cut short the new page appears whole; if not, typing goes on from the
    // letters already out.
    view.textPageDone = !view.letterAtATime;
    // Moves on four lines of 18, but not past the end: from 72 with an end of 100 it goes to 100.
    view.scrollTarget = std::min(view.scrollY + 72, view.scrollEnd);
  }
}

// The cursor stops at the first and last answer and does not wrap. In a network game the row
// changes at once; otherwise nextIndex is the goal and runDialog moves optionIndex there when the
// glide is over.
void handleCursor(int step) {
  if (!curDlg || view.optionCount <= 1 || view.showMore || !view.showOptions) return;
  const int to = view.optionIndex + step;
  if (to < 0 || to >= view.optionCount) return;
  view.nextIndex = to;
  if (netNetworkMode) {
    view.optionIndex = to;
    view.cursorTween = 1.0f;
  } else {
    view.cursorTween = 0.0f;
  }
}

void handleEnd() {
  if (!curDlg) return;
  freeBuffers();
  hudNoDraw = 0;
  // Cleared ahead of the post action below, so a script run there finds no conversation active and
  // the claim free.
  curDlg = nullptr;
  view.dlgPos = view.realDlgPos = -1;
  dialogMutex = 0;
  if (gameCam) gameCam->SetMode(1);
  soundResetStream(2);
  view.waitForSound = false;
  creatureBackToIdle();
  dialogCreature = nullptr;
  creature::wakeMonsters();
  worldSetFarClip(1800.0f);
  if (DLG_NewWorld[0]) {
    // Puts in the level request that was left in DLG_NewWorld during the conversation.
    std::snprintf(levelName.request, sizeof levelName.request, "%s", DLG_NewWorld);
    levelName.entry = -1;
  }
  scriptActivatePostAction();
  if (DLG_FireUpShopOnExit) {
    if (!netNetworkMode) {
      shopStart(activePlayer, 0, 1);
    } else {
      gameNetKick(0);
      // In a network game the shop opens for the first player belonging to this console, who need
      // not be the talker.
      for (int p = 0; p < nmPlayers && p < 4; ++p)
        if (netPlayerIsLocal(p)) {
          shopStart(p, 0, 1);
          break;
        }
    }
  }
  if (view.sceneTransitionOK) coreStartSwitchScene(20);
}

// The talk animation of the line starting: its line animation when one was
// read, else "talk" with the idle after the voice.
void initAnimation() {
  // Works on the buffer playSoundForDlg filled last, and runs after its read is complete.
  LineBuffer& use = lineBuf[animUseBuffer];
  AnimationHeader* line = nullptr;
  if (use.state == 1 && use.data) {
    line = static_cast<AnimationHeader*>(use.data);
    animInitAnimation(line, use.size, "line");
  }
  dlgStartTalk(dialogCreature, line, dialogIdleAnimation, use.voiceBytes, 0.0f);
}

void runAnimation() {
  // Driven by how much of the voice has been played, not by elapsed frames, which keeps the mouth
  // with the sound.
  if (dialogCreature) lipSync.run(&dialogCreature->anim, soundGetStreamAmountPlayed(2));
}

uint32_t localButtons() {
  if (engineTaskActive("pauseMenu")) return 0;
  if (!netNetworkMode) {
    const int p = activePlayer >= 0 && activePlayer < 4 ? activePlayer : 0;
    const uint32_t pressed = pads[p].pressed;
    Player* o = playerGetObject(p);
    // When the active player is gone or has flag 0x8, control passes to the partner, 0 with 1 or 2
    // with 3. The buttons were read before, so the partner's count from the next step.
    if (!o || (o->flags & 0x8)) activePlayer = p ^ 1;
    return pressed;
  }
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const int p = playersAlive[i];
    if (p >= 0 && p < 4 && netPlayerIsLocal(p)) return netLocalPad[p].pressed;
  }
  return 0;
}

}  // namespace

const DialogView& dialogView() { return view; }

// Lays the box text out as the draw task does, with nothing shown.
void dlgTypewriterStep() {
  if (!mediumFont) {
    // With no font nothing can be typed, so the page counts as finished and the conversation can
    // still be advanced.
    view.textPageDone = view.textPageDone || view.letterAtATime;
    return;
  }
  fontStart(mediumFont, 6, 0x80000000u | kTextColour, -1);
  // The empty clip rectangle hides the output; the layout is run for the print position it leaves
  // behind.
  fontScissor(0, 0, 0, 0);
  if (view.letterAtATime) fontRestrict(view.textBodyChars);
  fontPrintWrapu(56, lineToY(1) - view.scrollY, textBody, 524, 299, DLG_ShowDialogText ? 400 : 295, 18);
  fontRestrict(kFontNoRestriction);
  fontScissor(0, 0, 640, 448);
  fontEnd();
  if (view.letterAtATime && !view.textPageDone) {
    // If printing stopped before reaching the letter limit, a higher limit would show nothing
    // more, and the page is done. Otherwise one more letter is let out per step.
    if (fontLastPrintedPosition < view.textBodyChars)
      view.textPageDone = true;
    else
      ++view.textBodyChars;
  }
}

void dlgRestartTypewriter() {
  view.letterAtATime = true;
  view.textPageDone = false;
  view.textBodyChars = 0;
  view.scrollY = 0;
}

// Returns the message length, or 0 with nothing written when the name or the message is too long.
// A name of 5 gives one 0xFF padding byte, four zero address bytes at 8, the fields from 12, and
// 32 bytes in all. Numbers go low byte first, as handleStart reads them.
int dlgBuildStartMessage(uint8_t* out, int room, const char* name, int talkingPlayer, int swoopMode, int sideCheck,
                         Point3 cameraPos, short yaw, short pitch) {
  const int n = static_cast<int>(std::strlen(name));
  if (n > kDlgNameChars) return 0;
  const int addressAt = (2 + n + 3) / 4 * 4;
  const int length = addressAt + 24;
  if (length > room || length > kNetMaxMessageBytes) return 0;
  out[0] = kDlgMsgStart;
  out[1] = static_cast<uint8_t>(n);
  std::memcpy(out + 2, name, static_cast<size_t>(n));
  std::memset(out + 2 + n, 0xFF, static_cast<size_t>(addressAt - 2 - n));
  netPutLE32(out + addressAt, 0);
  uint8_t* f = out + addressAt + 4;
  f[0] = static_cast<uint8_t>(talkingPlayer);
  f[1] = static_cast<uint8_t>(swoopMode);
  f[2] = static_cast<uint8_t>(sideCheck);
  f[3] = 0;
  uiPutF32(f + 4, cameraPos.x);
  uiPutF32(f + 8, cameraPos.y);
  uiPutF32(f + 12, cameraPos.z);
  f[16] = static_cast<uint8_t>(yaw);
  f[17] = static_cast<uint8_t>(static_cast<uint16_t>(yaw) >> 8);
  f[18] = static_cast<uint8_t>(pitch);
  f[19] = static_cast<uint8_t>(static_cast<uint16_t>(pitch) >> 8);
  return length;
}

void dialogMsgCallback(unsigned char* data, int length) {
  if (!data || length < 1) return;
  switch (data[0]) {
    case kDlgMsgStart: handleStart(data, length); break;
    case kDlgMsgAdvance: handleAdvance(); break;
    case kDlgMsgCursor:
      // The step is a signed byte, so the 0xFF sent for "up" arrives as -1.
      if (length >= 2) handleCursor(static_cast<int8_t>(data[1]));
      break;
    case kDlgMsgEnd: handleEnd(); break;
    case kDlgMsgSwoopBack:
      if (curDlg) view.swooping = -1;
      break;
    default: break;
  }
}

void DLG_Init() {
  // Start-up lays the heap out afresh: buffers of an earlier run are gone
  // with it, not to be freed.
  for (LineBuffer& b : lineBuf) b = LineBuffer{};
  animLoadingComplete = 1;
  boxTex = static_cast<_texture*>(lumpFindResource("dlgbox.lmp", "box.tex"));
  engineAddTask(runDialog, 110, "Dialog Demon Run", 0);
  engineAddTask(drawDialog, 110, "Dialog Demon Draw", 1);
  curDlg = nullptr;
}

void DLG_InitNet() { dialogMsgHandle = netRegisterMessageHandler(dialogMsgCallback); }

// Sends the start message and returns; curDlg is still null until the message is handled. The
// console that owns activePlayer does the sending, and a request during a running conversation is
// dropped.
void DLG_StartDialog(const char* name, const DlgPacket*, int swoopMode, int swoopSideCheck) {
  if (gameCam) gameCam->Update();
  DLG_StartWithSwoopDone = 0;
  if (!name || curDlg || !anyOwnerLocal(activePlayer)) return;
  uint8_t m[kNetMaxMessageBytes];
  const short yaw = gameCam ? gameCam->GetYaw() : 0, pitch = gameCam ? gameCam->GetPitch() : 0;
  const int length = dlgBuildStartMessage(m, sizeof m, name, activePlayer, swoopMode, swoopSideCheck, worldCameraPos,
                                          yaw, pitch);
  if (length == 0) {
    hostPrintf("dialogue name %s is too long\n", name);
    return;
  }
  sendMessage(m, length);
}

void DLG_Clear() {
  // A level cleared in the middle of a talk gets its HUD and camera back.
  if (curDlg) {
    hudNoDraw = 0;
    if (gameCam) gameCam->SetMode(1);
  }
  // Comes before the reset below, because it waits for a pending read that still reports through
  // animLoadingComplete.
  freeBuffers();
  dialogCreature = nullptr;
  dialogLump[0] = 0;
  curDlg = nullptr;
  dlgArrayPtr = DlgNodes{};
  view = DialogView{};
  dialogMutex = 0;
  activePlayer = 0;
  DLG_SwoopMode = 0;
  animLoadingComplete = 1;
  lipSync = LipSync{};
}

int DLG_Active() { return curDlg != nullptr; }
Creature* DLG_GetDialogCreature() { return curDlg ? dialogCreature : nullptr; }
short DLG_GetPlayerYaw(Point3 from) {
  if (!dialogCreature) return 0;
  return static_cast<short>(iatan2(dialogCreature->pos.y - from.y, dialogCreature->pos.x - from.x));
}
// Returns 0 when the claim succeeds and -1 when another holder has it.
int DLG_SetMutex() {
  if (dialogMutex) return -1;
  dialogMutex = 1;
  return 0;
}
int DLG_CheckMutex() { return dialogMutex; }
void DLG_ForceMutexRelease() { dialogMutex = 0; }
// optionsShowing is set by drawDialog and cleared at the start of each runDialog, so this is true
// between drawing the answers and the next step.
bool DLG_WaitingAt(int node) { return view.optionsShowing && view.realDlgPos == node; }

void setExtraParams(Creature* creature, const char* lumpName) {
  if (curDlg && dialogCreature) return;
  dialogCreature = creature;
  std::snprintf(dialogLump, sizeof dialogLump, "%s", lumpName ? lumpName : "");
}

void resetTextBody() {
  std::memset(textBody, 0, sizeof textBody);
  textBodyLen = 0;
}

// One step of the conversation. A camera swoop in either direction takes the whole step, so voice,
// typing and buttons wait until the camera has arrived.
void runDialog() {
  view.optionsShowing = false;
  if (view.swooping == 1) {
    float progress = 0.0f;
    for (;;) {
      const int done = gameCam ? gameCam->AdvanceDialogSwoop(45, &progress) : 1;
      // In this one level a speaker whose shown name begins with T keeps the far clip distance,
      // which is otherwise drawn in during the last quarter of the swoop.
      const bool towerSpeaker = std::strcmp(levelName.current, "varnholt") == 0 && view.nameChars > 0 &&
                                (view.dlgName[0] == 'T' || view.dlgName[0] == 't');
      if (progress > 0.75f && !towerSpeaker) worldSetFarClip(720.0f);
      if (done) {
        view.swooping = 0;
        break;
      }
      // Normally the swoop moves one step per call; with the flag set the loop runs it to its end.
      if (!DLG_StartWithSwoopDone) break;
    }
    return;
  }
  if (view.swooping == -1) {
    // The camera stays with the speaker as long as a shop is open.
    if (shopRunning) return;
    float progress = 1.0f;
    const int done = gameCam ? gameCam->AdvanceDialogSwoop(-45, &progress) : 1;
    if (progress > 0.25f) worldSetFarClip(1800.0f);
    if (done) {
      view.swooping = 0;
      sendOp(kDlgMsgEnd);
    }
    return;
  }
  if (!curDlg) return;
  soundSetMusicDuckAmount(0.3f);
  view.realDlgPos = view.dlgPos;
  const uint32_t pressed = localButtons();

  // The voice is released once its preload and the animation read are both finished. The queue
  // count is noted just before, for the test below.
  if (view.waitForSound && soundGetStreamPreloadDone(2) && animLoadingComplete) {
    view.waitForSound = false;
    lastNmQ = soundGetNmQueued(2);
    soundContinueStream(2);
  }
  // The animation begins when the new voice is heard, not when it is released, or the lips would
  // run ahead of it.
  if (animLoadingComplete && !animStarted && !view.waitForSound && soundGetNmQueued(2) != lastNmQ &&
      soundGetStreamAmountPlayed(2) > 0) {
    initAnimation();
    lipSync.correction = 0.0f;
    animStarted = true;
  }
  if (animStarted) runAnimation();

  bool inputDone = false;
  if (view.flaredOut && coreInterfaceFadeUpVal[0] >= 1.0f) {
    // Steps go on until the end message takes effect, and the flag keeps them from sending it
    // again.
    if (!view.sentEndMsg) {
      view.sentEndMsg = true;
      sendOp(DLG_SwoopMode ? kDlgMsgSwoopBack : kDlgMsgEnd);
    }
    inputDone = true;
  }
  const bool voiceBusy = view.waitForSound || soundGetStreamPlayStatus(2) != 0;
  if (!inputDone && !(DLG_ShowDialogText == 0 && voiceBusy)) {
    if (view.cursorTween >= 1.0f) {
      if (pressed & (PAD_UP | PAD_STICK_UP)) {
        const uint8_t m[2] = {kDlgMsgCursor, 0xFF};
        sendMessage(m, 2);
      } else if (pressed & (PAD_DOWN | PAD_STICK_DOWN)) {
        const uint8_t m[2] = {kDlgMsgCursor, 1};
        sendMessage(m, 2);
      }
    }
    if (curDlg && (pressed & padAcceptButton)) sendOp(kDlgMsgAdvance);
  }
  if (!curDlg) return;

  // At rest with the page scrolled in: at the end of the text the answers come up, otherwise a
  // "more" prompt. In voice-led mode the text scrolls on by itself instead.
  if (view.scrollY >= view.scrollTarget && !view.showMore && !view.showOptions) {
    if (view.scrollY == view.scrollEnd)
      view.showOptions = true;
    else if (DLG_ShowDialogText == 0)
      view.scrollTarget = std::min(view.scrollY + 72, view.scrollEnd);
    else
      view.showMore = true;
  }
  // Five units a step, ending exactly on the target: 72 takes 15 steps, the last one moving 2.
  if (view.scrollY < view.scrollTarget) view.scrollY = std::min(view.scrollY + 5, view.scrollTarget);

  dlgTypewriterStep();

  if (view.cursorTween < 1.0f) {
    // The glide takes seven steps, as 7 * 0.144 is 1.008. The new row becomes the chosen one at
    // its end, which is what handleAdvance waits for.
    view.cursorTween += 0.144f;
    if (view.cursorTween >= 1.0f) {
      view.cursorTween = 1.0f;
      view.optionIndex = view.nextIndex;
    }
  }
}

void drawDialog() {
  if (!curDlg || view.swooping) return;
  if (!view.flaredIn) {
    coreInterfaceFadeUp(0);
    view.flaredIn = true;
  }
  const float fade = coreInterfaceFadeUpVal[0];
  // The fade counts from 0 to 1 both ways, so it is turned round when closing. The result is an
  // alpha up to 128 in the top byte: half way gives 64, or 0x40000000.
  const unsigned a = static_cast<unsigned>(static_cast<int>((view.flaredOut ? 1.0f - fade : fade) * 128.0f)) << 24;
  if (mediumFont) {
    fontStart(mediumFont, 6, a | kTextColour, -1);
    // Layout and limit must match those of dlgTypewriterStep, which decides when this page is
    // done.
    if (view.letterAtATime) fontRestrict(view.textBodyChars);
    fontScissor(0, lineToY(1) + 6, 640, lineToY(6) + 4);
    fontPrintWrapu(56, lineToY(1) - view.scrollY, textBody, 524, 299, DLG_ShowDialogText ? 400 : 295, 18);
    fontRestrict(kFontNoRestriction);
    fontScissor(0, 0, 640, 448);
    const bool voiceDone = DLG_ShowDialogText || (!view.waitForSound && soundGetStreamPlayStatus(2) == 0);
    if (view.textPageDone && view.showOptions && voiceDone) {
      if (view.optionCount == 0) {
        fontColor(a | kHighlight, -1, 0);
        fontPrintu(86, lineToY(6), textGetString("Affirmation"), -1);
      } else {
        for (int i = 0; i < view.optionCount; ++i) {
          fontColor(a | (i == view.optionIndex ? kHighlight : kGrey), -1, 0);
          fontPrintWrapu(86, view.optionLinePos[i], textGetString(dlgField(curDlg->options[view.optTbl[i]].text,
                                                                           kDlgKeyChars).c_str()),
                         524, 0, 448, 18);
        }
      }
      int y = 398;
      if (dlgOptionCount(curDlg) > 0 && view.optionCount > 0) {
        const float w = evalHermite(view.cursorTween, 0.0f, 1.0f, -1.0f, -1.0f);
        const int from = view.optionLinePos[std::clamp(view.optionIndex, 0, view.optionCount - 1)];
        const int to = view.optionLinePos[std::clamp(view.nextIndex, 0, view.optionCount - 1)];
        // Places the cursor between the old and the new row by the eased weight; without answers
        // it stays at 398, the height of a last row.
        y = static_cast<int>(static_cast<float>(from) + static_cast<float>(to - from) * w);
      }
      view.cursorY = y;
      fontColor(a | kCursorGrey, -1, 0);
      fontPrintf(56, y, "%c", padAcceptButtonFontChar);
      view.optionsShowing = true;
    }
    if (view.textPageDone && view.showMore) {
      fontColor(a | kCursorGrey, -1, 0);
      fontPrintf(51, 402, "%c", padAcceptButtonFontChar);
      fontColor(a | kHighlight, -1, 0);
      fontPrintu(81, 402, textGetString("dialogMore"), -1);
    }
    fontEnd();
  }
  if (boxTex) textureDrawColor(boxTex, 35, 280, 5, a | kBoxColour);
  if (DLG_ShowDialogText && mediumFont) {
    // Takes the name away quickly during the closing fade, at least one letter per draw: 10
    // letters go to 4, 2, 1 and 0.
    if (view.flaredOut) view.nameChars = std::max(0, view.nameChars - std::max(1, static_cast<int>(0.6f * view.nameChars)));
    fontStart(mediumFont, 6, a | kNameColour, -1);
    fontPrintCenteredu(174, 285, view.dlgName, view.nameChars);
    // When the talker plays on another console, the player's name is shown so that onlookers know
    // who is speaking.
    if (!netPlayerIsLocal(activePlayer) && activePlayer >= 0 && activePlayer < 4)
    {
      char talker[40];
      std::snprintf(talker, sizeof talker, "(%.31s)", player[activePlayer].name);
      fontPrintCentered(176, 256, talker, -1);
    }
    fontEnd();
  }
}
