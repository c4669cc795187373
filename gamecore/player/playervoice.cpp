// The player's spoken lines: one of ten voice events picks a numbered line
// of the character type's voice (or, on arriving in a level, that level's
// remark) and streams it from the global dialogue table on the speech
// stream. Lines are cosmetic: their draws come from the cosmetic random
// state, so consoles of a network game may say different things.
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/player/player.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/ui/cutscene.h"

namespace {

constexpr int kVoiceStream = 2;
// Speech, queued behind what the stream already holds.
constexpr int kVoiceFlags = kStreamSpeech | kStreamChain;
// The stream reports a line under way.
constexpr int kLinePlaying = 0x20;

const char* const kVoicePrefix[10] = {"bwm", "bwf", "erm", "erf", "ecm", "ecf", "owm", "owf", "esm", "esf"};

struct LevelRemark {
  bool whole;  // the level's name is this; otherwise it only holds it
  const char* name;
  int first;
  int count;
};
// Searched in order: the first row that fits speaks.
const LevelRemark kLevelRemarks[] = {
    {true, "varnholt", 45, 3},  {true, "mossvale1", 48, 1}, {true, "mossvale2", 49, 2},
    {true, "mossvale3", 51, 3}, {false, "goblin", 112, 3},  {true, "orccave1", 54, 1},
    {true, "orccave2", 55, 1},  {true, "orccave3", 56, 1},  {false, "ruinint", 57, 3},
    {true, "gnomehub", 61, 3},  {false, "anthill", 64, 3},  {false, "lava", 67, 3},
    {false, "battle", 70, 3},   {false, "gothic", 73, 3},   {true, "beachhub", 79, 3},
    {true, "des1", 85, 3},      {true, "des2", 85, 3},      {false, "grass", 88, 3},
    {false, "cloud", 91, 3},    {false, "oce", 97, 3},      {true, "desert", 100, 3},
    {true, "bronzeht", 103, 3}, {false, "island2", 106, 3}, {false, "hollumn", 106, 3},
    {false, "islcave", 106, 3}, {true, "frozesea", 109, 3}, {true, "arena1", 118, 3},
    {false, "garden", 124, 3},  {true, "airhub", 127, 3},   {true, "hate1", 130, 1},
    {true, "hate2", 131, 1},    {true, "hate3", 132, 1},    {true, "hate4", 133, 3},
};

// The first line and the count of lines of an event (count 0: silent).
struct EventLines {
  int first;
  int count;
};
constexpr EventLines kEventLines[10] = {{1, 1},  {11, 3}, {0, 0},  {14, 1}, {18, 1},
                                        {19, 1}, {0, 0},  {43, 1}, {41, 2}, {35, 2}};

int drawLine(int first, int count) {
  return count > 1 ? first + static_cast<int>(randNext(&eRandState) % static_cast<uint32_t>(count)) : first;
}

}  // namespace

void (*playerVoiceWatch)(int n, int event) = nullptr;

int playerLevelRemarkLine(const char* level) {
  if (!level) return 0;
  for (const LevelRemark& r : kLevelRemarks)
    if (r.whole ? std::strcmp(level, r.name) == 0 : std::strstr(level, r.name) != nullptr)
      return drawLine(r.first, r.count);
  return 0;
}

bool playerVoiceLine(int n, int event, char* name, int size) {
  if (n < 0 || n > 3 || event < 0 || event > 9 || !name || size < 12) return false;
  if (!netPlayerIsLocal(n) || cutMode != 0 || (netNetworkMode == 0 && interfaceOn)) return false;
  const playerStruct& rec = player[n];
  if ((soundReallyAllFlags(kVoiceStream) & kLinePlaying) || rec.health <= 0.0f) return false;
  const int type = rec.characterType;
  if (type < 0 || type > 9) return false;
  if (event == 2) {
    const int line = playerLevelRemarkLine(levelName.current);
    if (line == 0) return false;
    std::snprintf(name, static_cast<size_t>(size), "%s%03d.vag", kVoicePrefix[type], line);
    return true;
  }
  const EventLines& e = kEventLines[event];
  if (e.count == 0) return false;
  std::snprintf(name, static_cast<size_t>(size), "%s%03d", kVoicePrefix[type], drawLine(e.first, e.count));
  return true;
}

void playerPlaySound(int n, int event) {
  if (playerVoiceWatch) playerVoiceWatch(n, event);
  char name[32];
  if (!playerVoiceLine(n, event, name, sizeof name)) return;
  // The lines live in the global dialogue lump the start-up loads; without
  // it (a bare test world) there is nothing to say.
  if (!lumpQuery(globalDialogDir.lumpName)) return;
  // A level's remark is one whole name; the other lines are found by their
  // number, so that a line may come in several takes.
  if (event == 2)
    soundStartGlobalDialogStream(kVoiceStream, name, kVoiceFlags);
  else
    soundStartGlobalDialogStreamRandom(kVoiceStream, name, kVoiceFlags);
}
