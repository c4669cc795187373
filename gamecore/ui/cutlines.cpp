// Cut-scene lines: each line action starts the scene's next dialogue node,
// releasing the voice queued on hold and queuing the following one behind it,
// switching the speaker and its talk or line animation; line animations are
// read one line ahead into two alternating buffers. The draw task shows the
// last line's subtitle, scrolling a long one through a two-line window, and
// the act introduction's crawling text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene_internal.h"
#include "gamecore/ui/dialog.h"

using namespace cutscene;

namespace {

struct LineBuffer {
  void* data = nullptr;
  int state = 0;  // 0 free, 1 loaded or loading, 2 playing
};

DlgNodes dialogPacket;
// Line n uses anim[n & 1], so one line can play from its buffer while the following one loads into
// the other.
LineBuffer anim[2];
int bufferSize = 0;
// The line whose animation is read next; the lines below it are done with, either loaded or found
// to have none.
int animationLoadPos = 0;
bool animationLoading = false;
// Polled by cutLinesLoadAhead: cdLoadAsync is handed its address, and a line without a usable
// animation sets it by hand.
uint8_t animationLoaded = 0;
LipSync lipSync;

std::string voiceName(int node, const char* ext) {
  char name[40];
  std::snprintf(name, sizeof name, "%s.%s", dlgField(dialogPacket.at(node)->voice, kDlgKeyChars).c_str(), ext);
  return name;
}

void freeBuffers() {
  // A running load still writes into one of the buffers, so it has to end before the memory is
  // freed.
  if (animationLoading) cdWait();
  animationLoading = false;
  animationLoaded = 0;
  for (LineBuffer& b : anim) {
    memFree(b.data);
    b = LineBuffer{};
  }
  bufferSize = 0;
}

// The scene's nodes: "%s.dbin" of the scene's name without its extension in
// the current level's lump.
DlgNodes findCutDialog() {
  std::string base = cutSceneName;
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  char lump[96], file[96];
  std::snprintf(lump, sizeof lump, "%s.lmp", levelName.current);
  std::snprintf(file, sizeof file, "%s.dbin", base.c_str());
  void* image = lumpQuery(lump);
  const lumpEntry e = image ? lumpFind(image, file) : lumpEntry{};
  return dlgNodesOf(e.data, e.size, false);
}

void setSpeaker(Creature* c) {
  if (view.dialogActor) view.dialogActor->creatureFlags &= ~kCreatureWideActivation;
  view.dialogActor = c;
  if (c) c->creatureFlags |= kCreatureWideActivation;
}

}  // namespace

void cutLinesPrepare() {
  view.displayTextDisable = 2;
  view.displayDialogPos = 0;
  animationLoadPos = 0;
  dialogPacket = findCutDialog();
  view.nmDialogNodes = dialogPacket.count;
  dialogEntry* dlgDir = soundGetDialogDir();
  if (dialogPacket.count > 0 && dlgDir) {
    int largest = 0;
    for (int i = 0; i < dialogPacket.count; ++i) largest = std::max(largest, soundGetDialogSize(voiceName(i, "anm").c_str()));
    // Both buffers hold the scene's largest animation, rounded up to whole blocks of 2048: 5000
    // bytes give 7047 / 2048 = 3 blocks, or 6144 bytes.
    bufferSize = (largest + 2047) / 2048 * 2048;
    if (bufferSize > 0) {
      anim[0].data = memAlloc(bufferSize, "anim1");
      anim[1].data = memAlloc(bufferSize, "anim2");
    }
  }
  // cutNextLine queues only the voice after its own, so the first one is queued here.
  if (dialogPacket.count > 0 && dlgDir) soundStartDialogStream(2, voiceName(0, "vag").c_str(), 40);
  // The music piece named by the header.
  char music[kCutMusicChars + 1] = {};
  std::memcpy(music, cutCurrentScene + 116, kCutMusicChars);
  view.displayMusicPos = 0;
  if (music[0] && dlgDir)
    for (int i = 0; dialogEntry* e = soundFindDialog(i); ++i) {
      if (!e->name[0]) break;
      if (std::strncmp(e->name, music, sizeof e->name) == 0) {
        view.displayMusicPos = i;
        break;
      }
    }
}

void cutLinesLoadAhead() {
  // displayDialogPos is the line to start next: once its animation is in, this waits until that
  // line has begun.
  if (dialogPacket.count == 0 || !soundGetDialogDir() || animationLoadPos > view.displayDialogPos) return;
  if (animationLoaded) {
    animationLoaded = 0;
    animationLoading = false;
    ++animationLoadPos;
    return;
  }
  LineBuffer& b = anim[animationLoadPos & 1];
  // A state other than 0 means that the buffer still belongs to a line that is loading, waiting or
  // playing; cutNextLine frees it.
  if (!b.data || cdIsBusy() || animationLoadPos >= dialogPacket.count || b.state != 0) return;
  const std::string name = voiceName(animationLoadPos, "anm");
  dialogEntry* e = soundFindDialog(name.c_str());
  const int size = soundGetDialogSize(name.c_str());
  if (e && size > 0 && size <= bufferSize) {
    cdLoadAsync(soundGetDialogFilename(), b.data, &animationLoaded, size, e->start);
    animationLoading = true;
    b.state = 1;
  } else {
    // The line counts as loaded but its buffer stays at state 0, which makes cutNextLine use the
    // plain talk.
    animationLoaded = 1;
  }
}

void cutNextLine() {
  if (dialogPacket.count == 0) return;
  view.displayTextDisable = 0;
  if (!soundGetDialogDir()) {
    ++view.displayDialogPos;
    return;
  }
  const int pos = view.displayDialogPos;
  int voiceBytes = 68570;
  if (cutPlayMode && !cutSkipMode) {
    soundContinueStream(2);
    if (dialogPacket.at(pos)) voiceBytes = soundGetDialogSize(voiceName(pos, "vag").c_str());
    if (dialogPacket.at(pos + 1)) soundStartDialogStream(2, voiceName(pos + 1, "vag").c_str(), 40);
  }
  if (const DlgPacket* n = dialogPacket.at(pos)) {
    if (Creature* s = view.dialogActor) {
      const int talking = animFindComponentWithFlags(&s->anim, 0x20);
      if (talking >= 0) {
        animRemove(&s->anim, s->anim.slots[talking].anim, 0.0f);
        if (s->anim.count > 0) {
          animComponent& top = s->anim.slots[s->anim.count - 1];
          // The component left on top may still be fading in or have a negative time; it is raised
          // to a weight of at least 1 and a time of at least 0.
          top.inWeight = std::max(top.inWeight, 1.0f);
          top.time = std::max(top.time, 0.0f);
        }
      }
    }
    anim[(pos + 1) & 1].state = 0;
    const std::string speaker = dlgField(n->speaker, kDlgSpeakerChars);
    if (!speaker.empty()) {
      GameObject* o = objectFindObject(speaker.c_str());
      setSpeaker(o && (o->flags & kObjCreature) ? static_cast<Creature*>(o) : nullptr);
    }
    if (Creature* s = view.dialogActor) {
      AnimationHeader* idle = objectFindAnimation(s, "idle");
      LineBuffer& b = anim[pos & 1];
      // While the load is still running animationLoadPos equals pos, so a half-read animation is
      // not played.
      if (pos < animationLoadPos && b.state == 1 && b.data) {
        auto* line = static_cast<AnimationHeader*>(b.data);
        animInitAnimation(line, bufferSize, "line");
        b.state = 2;
        const int appended = dlgStartTalk(s, line, idle, voiceBytes, 0.0f);
        if (appended >= 0) {
          animComponent& c = s->anim.slots[appended];
          c.inWeight = 0.0f;
          c.inRate = 0.04f;
          c.time += 30.0f;
        }
        lipSync.correction = 0.0f;
      } else {
        dlgStartTalk(s, nullptr, idle, voiceBytes, 30.0f);
      }
    }
  }
  // Counts the line even if its node is missing, which keeps the position in step with the line
  // actions; the line on show is displayDialogPos - 1.
  ++view.displayDialogPos;
}

void cutLipSync() {
  if (view.dialogActor) lipSync.run(&view.dialogActor->anim, soundGetStreamAmountPlayed(2));
}

void cutLinesForget() {
  // Drops the pointers without freeing them, so it must not run while a scene owns buffers.
  for (LineBuffer& b : anim) b = LineBuffer{};
  bufferSize = 0;
  animationLoading = false;
  animationLoaded = 0;
  dialogPacket = DlgNodes{};
}

void cutLinesEnd(bool stop) {
  freeBuffers();
  // With stop the speaker's flag is cleared too; otherwise the pointer is dropped and the creature
  // is left untouched.
  if (stop) setSpeaker(nullptr);
  view.dialogActor = nullptr;
  dialogPacket = DlgNodes{};
  lipSync = LipSync{};
}

void cutDrawSubtitles() {
  view.subtitleY = 0;
  const int last = view.displayDialogPos - 1;
  const DlgPacket* n = dialogPacket.at(last);
  if (!n || !smallFont) return;
  unsigned short* text = textGetString(dlgField(n->text, kDlgKeyChars).c_str());
  const bool actIntro = std::strcmp(levelName.current, "actintro") == 0;
  if (actIntro) {
    if (view.displayFrame <= 1 || view.musicSize <= 40000) return;
    fontStart(smallFont, 5, 0x805A6E83u, -1);
    const int h = fontPrintWrapCenteredu(320, 473 - view.displayFrame / 2, text, 620, -100, -100, 33);
    // The text climbs faster the taller it is and the shorter the music: h = 400 and a musicSize
    // of 1368000 give 684000 / 1368000 = 0.5 a frame, so frame 200 draws at 428 - 100 = 328.
    const float rate = (855.0f * h + 342000.0f) / static_cast<float>(view.musicSize);
    view.subtitleY = 428 - static_cast<int>(view.displayFrame * rate);
    fontPrintWrapCenteredu(320, view.subtitleY, text, 620, -100, 580, 33);
    fontEnd();
    view.displayTextDisable = 1;
    return;
  }
  if (!subtitlesOn || view.displayTextDisable != 0) return;
  fontStart(smallFont, 7, 0x805A5A5Au, -1);
  const int h = fontPrintWrapCenteredu(320, 390, text, 620, -100, -90, 18);
  if (h - 11 < 43) {
    view.subtitleY = 388;
    fontPrintWrapCenteredu(320, 388, text, 620, -100, 580, 18);
  } else {
    // Finds the line's span on cutRunFrame's clock: start is the last line action at or before t,
    // end the first one after it, or the last action's time if no line follows.
    const float t = static_cast<float>(view.displayFrame) * 0.02f;
    float start = 0.0f, end = -1.0f, lastTime = 0.0f;
    for (int i = 0; i < view.nmActions; ++i) {
      const CutAction a = action(i);
      lastTime = a.time;
      if (a.actor != kCutSceneActor || a.kind != 0) continue;
      if (a.time <= t) start = a.time;
      if (end < 0.0f && a.time >= t + 0.001f) end = a.time;
    }
    if (end < 0.0f) end = lastTime;
    const float span = end - start;
    // The move takes the half second in the middle of the span: 4.5 seconds give a pause of 2 on
    // each side. With h = 90 the text travels 79 - 43 = 36, so 2.25 seconds in it is 18 up, at
    // 370.
    const float pause = (span - 0.5f) * 0.5f;
    int offset = 0;
    if (t - start >= pause) {
      const float moving = span - 2.0f * pause;
      const float f = moving > 0.0f ? std::clamp((t - start - pause) / moving, 0.0f, 1.0f) : 1.0f;
      offset = static_cast<int>(f * static_cast<float>((h - 11) - 43));
    }
    view.subtitleY = 388 - offset;
    fontScissor(0, 372, 640, 423);
    fontPrintWrapCenteredu(320, view.subtitleY, text, 620, 372, 433, 18);
    fontScissor(0, 0, 640, 448);
  }
  fontEnd();
}
