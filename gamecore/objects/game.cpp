/*
 * Holds the per-level settings and runs the change from one level to the next. A load settles
 * whether the lumps in memory can be kept, clears the old level, brings in the shared and player
 * lumps, then reads the world, applies the level's table row and creates the entities. Later steps
 * lean on earlier ones: the row gives flags and difficulty before the entities are made, and the
 * world must be in place before routes, doors and segments are handled. The results sit in
 * globals, and the caller must have filled levelName before a load begins. Starting a new session
 * empties those names and the seed records, which makes the next load a full one.
 */
#include "gamecore/objects/game.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/animsound.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/textchat.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/wavemaker.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/statsview.h"
#include "gamecore/props/eyeball.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/props.h"
#include "gamecore/save/save.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/line.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

// ---- the level table ---------------------------------------------------------------------------

namespace {

// Every row dies, looks and weathers alike; they differ in these columns.
constexpr LevelTableRow row(const char* name, float difficulty, float shadow, int budget, int water, int ground,
                            uint32_t flags, int16_t effect, int16_t depth, int16_t environments,
                            float maxCam = 100000.0f) {
  // The braces fill LevelTableRow by position, so a field added to or moved in the struct has to
  // be matched here. The effect and depth columns become the first two audioEffect values and the
  // other two stay 0.
  return LevelTableRow{name,   difficulty, shadow, budget, -100000.0f, -100000.0f,      maxCam,
                       0,      water,      ground, 1.0f,   flags,      {effect, depth, 0, 0}, environments};
}

}  // namespace

// Row order matters, because gameFindLevelRow takes the first row that fits: "islcaves" has to
// stay ahead of "islcaves_bromm", or a plain "islcaves" would get the longer name's settings. The
// row with the null name ends the searches and also serves as the settings of an unknown level, so
// it must stay last.
const LevelTableRow levelTable[kLevelTableRows] = {
    row("varnholt", 1, 2, 10240, 0, 4, 0x20000, 0, 0, 2),
    row("mossvale1", 2, 1, 5120, 40, 2, 0x1020000, 0, 0, 1),
    row("mossvale2", 4, 1, 4508, 40, 2, 0x1020000, 0, 0, 2),
    row("mossvale3", 6, 1, 4608, 40, 2, 0x1020000, 0, 0, 1),
    row("goblin1a_0", 2, 1, 7680, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1a_2", 2, 1, 7680, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1a_4", 3, 1, 7680, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1a_6", 3, 1, 7680, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1_f0", 3, 1, 7168, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1_f1", 3, 1, 7168, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin1_f2", 3, 1, 7168, 0, 0, 0x1020000, 5, 6745, 0),
    row("goblin2_0", 4, 1, 8704, 50, 0, 0x1020000, 5, 6745, 0),
    row("goblin2_2", 4, 1, 8704, 50, 0, 0x1020000, 5, 6745, 0),
    row("goblin2_4", 5, 1, 8704, 50, 0, 0x1020000, 5, 6745, 0),
    row("goblin2_6", 5, 1, 8704, 50, 0, 0x1020000, 5, 6745, 0),
    row("orccave1", 5, 1, 5120, 48, 0, 0x1020010, 5, 6745, 1),
    row("orccave2", 6, 1, 5120, 48, 0, 0x1020010, 5, 6745, 1),
    row("orccave3", 6, 1, 4096, 0, 0, 0x1020010, 5, 6745, 1),
    row("ruinint1", 7, 1, 5120, 8, 0, 0x1020000, 0, 0, 1),
    row("ruinint2", 7, 1, 5120, 8, 0, 0x1020000, 0, 0, 2),
    row("gnomehub", 7, 1, 10240, 100, 0, 0x1010000, 0, 0, 2, -60.0f),
    row("anthill1", 8, 1, 5120, 0, 2, 0x1010000, 0, 0, 0),
    row("anthill2", 8, 1, 6144, 0, 2, 0x1010000, 0, 0, 0),
    row("lava1", 8, 1, 2560, 78, 0, 0x1011000, 0, 0, 0),
    row("lava2", 9, 1, 4096, 78, 0, 0x1011000, 0, 0, 0),
    row("lava3", 0, 1, 10240, 78, 0, 0x1011800, 0, 0, 0),
    row("battle1", 9, 1, 6556, 0, 2, 0x1010000, 0, 0, 1),
    row("battle3", 9, 1, 5120, 0, 2, 0x1010000, 0, 0, 1),
    row("gothic1", 10, 1, 3884, 78, 0, 0x1010000, 5, 6745, 1),
    row("gothic2", 10, 1, 4752, 78, 0, 0x1010000, 5, 6745, 1),
    row("merivel", 10, 1, 6144, 78, 0, 0x1010000, 0, 0, 1),
    row("beachhub", 11, 2, 10240, 78, 2, 0x8000, 0, 0, 1),
    row("island2", 11, 2, 5632, 150, 2, 0x8000, 0, 0, 1),
    row("hollumn", 13, 2, 5120, 150, 2, 0x8000, 0, 0, 1),
    row("islcaves", 11, 2, 3584, 78, 0, 0x8000, 0, 0, 0),
    row("islcaves_bromm", 12, 2, 4096, 78, 0, 0x8000, 0, 0, 0),
    row("islcaves_hollumn", 12, 2, 4096, 78, 0, 0x8000, 0, 0, 0),
    row("islcaves_decave1", 12, 2, 3584, 78, 0, 0x8000, 0, 0, 0),
    row("islcaves_decave2", 12, 2, 3072, 78, 0, 0x8000, 0, 0, 0),
    row("oceanc2", 16, 2, 2560, 0, 0, 0x4008104, 6, 7500, 1),
    row("oceanc1", 16, 2, 2560, 0, 0, 0x4008104, 6, 7500, 1),
    row("ocefloor", 16, 2, 2560, 0, 0, 0x8104, 6, 7500, 2),
    row("des2", 12, 2, 4096, 78, 0, 0x8000, 0, 0, 1),
    row("des1", 13, 2, 3072, 78, 0, 0x8000, 0, 0, 1),
    row("grass", 12, 2, 4096, 30, 2, 0x8000, 0, 0, 0),
    row("desert", 13, 2, 4096, 0, 2, 0x8000, 0, 0, 1),
    row("bronzeht", 15, 2, 2560, 150, 3, 0x1008000, 0, 0, 1),
    row("frozesea", 15, 2, 4026, 150, 3, 0x1008000, 0, 0, 1),
    row("cloudt", 14, 2, 10240, 0, 0, 0x8000, 0, 0, 0),
    row("elfhub", 16, 2, 10240, 30, 0, 0x400, 0, 0, 1),
    row("elfhubn", 16, 2, 10240, 30, 0, 0x400, 0, 0, 1),
    row("arena1", 17, 2, 10240, 0, 0, 0x400, 0, 0, 0),
    row("garden", 17, 2, 7168, 30, 2, 0x400, 0, 0, 1),
    row("dravhune_katone", 18, 2, 5120, 40, 5, 0x20000400, 0, 0, 1),
    row("dravhune_kattwo", 18, 2, 5632, 40, 5, 0x20000400, 0, 0, 1),
    row("dravhune_katnn", 18, 2, 5632, 40, 5, 0x20000400, 0, 0, 1),
    row("dravhune_katne", 18, 2, 5120, 40, 5, 0x20000400, 0, 0, 1),
    row("airhub", 18, 2, 10240, 60, 2, 0x200, 0, 0, 1),
    row("hate1", 18, 2, 4500, 70, 2, 0x1200, 0, 0, 1),
    row("hate2", 18, 2, 5120, 70, 2, 0x1200, 0, 0, 1),
    row("hate3", 19, 2, 10240, 0, 2, 0x1200, 0, 0, 1),
    row("hate4", 20, 2, 10240, 70, 2, 0x1200, 0, 0, 1),
    row(nullptr, 1, 2, 10240, 48, 0, 0x20000, 0, 0, 0),
};

// Finds a level's row in three passes, from strict to loose, and does not return null. "goblin1a"
// with sub "4" matches "goblin1a_4" exactly; with an unlisted sub "9" it falls to the first row
// beginning with "goblin1a", which is "goblin1a_0". A null or empty sub leaves a trailing
// underscore, so "mossvale1" misses the first pass as "mossvale1_" and is found by the second.
const LevelTableRow* gameFindLevelRow(const char* base, const char* sub) {
  char full[200];
  std::snprintf(full, sizeof full, "%s_%s", base, sub ? sub : "");
  const size_t baseLength = std::strlen(base);
  const LevelTableRow* r;
  for (r = levelTable; r->name; ++r)
    if (std::strcmp(r->name, full) == 0) return r;
  for (r = levelTable; r->name; ++r)
    if (std::strncmp(r->name, base, baseLength) == 0) return r;
  // The test is turned round here: the row's name is looked for inside the base, so a longer name
  // such as "lava1x" still gets the row of "lava1".
  for (r = levelTable; r->name; ++r)
    if (std::strstr(base, r->name)) return r;
  // With no match r rests on the null-named row, so callers may read the settings without a null
  // test but must not use its name.
  return r;
}

// Answers for the base level: the request is cut at its first underscore, so "goblin1a_4" is
// looked up as "goblin1a.lmp" and then "goblin1a.gob". The sub part is not checked.
bool gameLevelOnDisc(const char* request) {
  const char* split = std::strchr(request, '_');
  const size_t n = split ? static_cast<size_t>(split - request) : std::strlen(request);
  char lump[kLumpNameChars];
  // Four characters of extension and the NUL must fit after the name; the copies of 5 bytes below
  // bring that NUL with them. An empty base or one too long counts as not on disc.
  if (n == 0 || n + 4 >= sizeof lump) return false;
  std::memcpy(lump, request, n);
  // Its lump on its own, or loaded already, or packed in its level's glob.
  std::memcpy(lump + n, ".lmp", 5);
  if (lumpQuery(lump) || cdDirectoryLookup(lump, nullptr, nullptr, 0)) return true;
  std::memcpy(lump + n, ".gob", 5);
  return cdDirectoryLookup(lump, nullptr, nullptr, 0) != 0;
}

// The flag for 64 is tested first and wins when both are set; with neither the level is 128.
int gameSceneLightLevel(uint32_t flags) {
  if (flags & kLevelFlagSceneLight64) return 64;
  if (flags & kLevelFlagSceneLight32) return 32;
  return 128;
}

// The two harder settings squeeze the spread between levels and then lift it. A base of 10 gives
// 12 normally, 12 * 0.75 + 20 = 29 at difficulty 2 and 44 at difficulty 3. Any other difficulty
// value counts as normal.
float gameWorldDifficultyOf(float difficultyBase, int difficulty) {
  const float d = difficultyBase + 2.0f;
  if (difficulty == 2) return d * 0.75f + 20.0f;
  if (difficulty == 3) return d * 0.75f + 35.0f;
  return d;
}

// ---- state ---------------------------------------------------------------------------------------

int gameLevelLoading = 0;
// A flag and not a head count: gameLoadWorld sets it to 0 for "intro" and the "varsel" levels and
// to 1 for the rest.
int32_t gamePlayersPresent = 0;
float worldDifficulty = 1.0f;
uint32_t levelFlags = 0;
// In kilobytes. gameLoadWorld sets it from the level's row before the level's glob and lump are
// loaded.
int32_t megatile_ramkmax = 10240;
float gameDeathHeight = -100000.0f;
float gameMinCamHeight = -100000.0f;
float gameMaxCamHeight = 100000.0f;
int32_t groundType = 0;
float worldTileEntityLightScale = 1.0f;
Box worldBoundingBox = {{0, 0, 0}, {0, 0, 0}};
// Points at the loaded dome.lmp, or is null when the level has none. It is looked up again on each
// load, and a full gameClear nulls it along with dropping the lumps.
void* gameDomeLump = nullptr;
Matrix34 gameDomeMatrix = {};
uint8_t gameShowEnemiesInMap = 0;

int gamePause = 0;
uint8_t cheatMode = 0;
int8_t gotPlayerStartThisLevel = 0;
int32_t gameRecallInhibit = 0;
uint8_t gameHidePlayers = 0;
uint8_t gameNetReplicateQuestItems = 0;
float gamePlayerLightAttenuate = 1.0f;
int gameNoDraw = 0;
uint8_t gameOver = 0;
char startEntranceName[32] = {};

// The three tables below share one index, the model number from gamePlayerModel, so a model must
// keep the same place in each. The names in this one are also the names that loaded player lumps
// are queried by, whichever detail was read.
const char* const playerModelLump[kPlayerModels] = {"hrovik2.lmp",  "imsra2.lmp",   "elf_mwo2.lmp", "elf_fwo2.lmp",
                                                    "hem_high.lmp", "elf_fhi2.lmp", "osr_male.lmp", "osr_fem.lmp",
                                                    "elf_mdk.lmp",  "elf_fdk2.lmp"};
// Where an entry equals the normal name, the model has no separate low-detail file and
// loadPlayerLumps skips the rename.
const char* const playerModelLumpLow[kPlayerModels] = {"hrovik2l.lmp", "imsra2l.lmp",  "elf_mwo2.lmp", "elf_fwo2.lmp",
                                                       "hem_high.lmp", "elf_fhi2.lmp", "osr_male.lmp", "osr_fem.lmp",
                                                       "elf_mdkl.lmp", "elf_fdkl.lmp"};
const char* const playerModelPrefix[kPlayerModels] = {"bm", "bf", "wem", "wef", "hem", "hef", "osm", "osf", "dem", "def"};

namespace {

constexpr int kAmbientBufferBytes = 5120;
constexpr int kFullNameChars = 160;
constexpr uint32_t kClearColour = 0x80000000;
constexpr float kLevelFarClip = 1800.0f;
constexpr int kMusicTimerBase = 1500;
constexpr int kMusicTimerSpread = 1000;

// Static storage, so the pointer given to soundSetAmbientData stays valid after startAmbience
// returns. The next level's text overwrites it.
char ambientBuffer[kAmbientBufferBytes];

// The line is passed in so that the checks are reported against the caller's place and not this
// helper's.
void checkPools(int line) {
  _listCheckAllIntegrity("game", line);
  memCheckHeapReal("game", line);
  _engineCheckStack("game", line);
}

// "<name><extension>" when it fits a lump name; false (with a line) when not.
bool levelFile(char (&out)[kLumpNameChars], const char* name, const char* extension) {
  // snprintf returns the length the whole text would need, so a result equal to the buffer size or
  // more means the name was cut.
  const int n = std::snprintf(out, sizeof out, "%s%s", name, extension);
  if (n > 0 && n < static_cast<int>(sizeof out)) return true;
  hostPrintf("level '%s' has no %s file: the name is too long\n", name, extension);
  return false;
}

// A fixed-width name field of a card record equals s: the field need not end
// with a NUL.
bool fieldEquals(const char* field, size_t width, const char* s) {
  // Comparing lengths first keeps a mere prefix from matching: "goblin1" does not equal a field
  // holding "goblin1a". strnlen stops at the width, so a field filled to its last byte is read no
  // further.
  const size_t n = strnlen(field, width);
  return std::strlen(s) == n && std::memcmp(field, s, n) == 0;
}

// Whether a fixed-width name field holds the text.
bool fieldContains(const char* field, size_t width, const char* text) {
  const size_t n = strnlen(field, width), t = std::strlen(text);
  // Written as a sum because the lengths are unsigned: n - t would wrap to a huge number when the
  // text is longer than the field.
  for (size_t i = 0; i + t <= n; ++i)
    if (std::memcmp(field + i, text, t) == 0) return true;
  return false;
}

}  // namespace

// Decides whether the lumps in memory can serve the level about to load. The name must be that of
// the previous level, and the seed and rotation recorded for the current level and sub must equal
// the ones the megatiles now use. It has to run before gameClear, which acts on the answer.
bool gameLevelLumpsStay(const char* name) {
  if (std::strcmp(name, levelName.previous) != 0) return false;
  int i = 0;
  for (; i < kLevelSeedRecords; ++i) {
    const levelSeedRecord& r = levelSeeds[i];
    if (r.level[0] == 0) break;
    if (fieldEquals(r.level, sizeof r.level, levelName.current) && fieldEquals(r.sub, sizeof r.sub, levelName.sub))
      break;
  }
  // The search also stops at the first empty record, whose values are then compared below like
  // those of a match. Only a full table without a match ends here, and the lumps are kept.
  if (i == kLevelSeedRecords) return true;
  return static_cast<uint32_t>(levelSeeds[i].seed) == megatileSeed && levelSeeds[i].rotation == megatileRot;
}

namespace {

// Plays the first dialog entry whose name holds "enttag"; the directory ends at an entry with an
// empty name. With no directory or no such entry, the running stream is faded out instead.
void startLevelMusic() {
  const dialogEntry* dir = soundGetDialogDir();
  for (int i = 0; dir && dir[i].name[0]; ++i) {
    if (!fieldContains(dir[i].name, sizeof dir[i].name, "enttag")) continue;
    soundStartMusic(i, 2);
    // The remainder by 1000 is added to 1500, so a draw of 12345 sets the timer to 1845. The draw
    // advances eRandState, which gameTakeLevelLump has just set from syncRandState.
    gameSetMusicTimer(kMusicTimerBase + randNext(&eRandState) % kMusicTimerSpread);
    return;
  }
  soundFadeStream(0);
}

// The level's ambience text must fit the buffer with its end.
void startAmbience(void* lump, const char* name) {
  lumpEntry text = lumpFind(lump, "ambient.bin");
  if (!text) {
    // Handing over null here, and in the oversize case below, drops the ambience of the level
    // before.
    soundSetAmbientData(nullptr);
    return;
  }
  // Equality is refused too, since the NUL needs a byte: the longest text that fits is 5119 bytes.
  if (text.size >= kAmbientBufferBytes) {
    hostPrintf("ambient.bin of %s: %d bytes do not fit %d with the end: no ambience\n", name, text.size,
               kAmbientBufferBytes);
    soundSetAmbientData(nullptr);
    return;
  }
  std::memcpy(ambientBuffer, text.data, static_cast<size_t>(text.size));
  ambientBuffer[text.size] = 0;
  soundSetAmbientData(ambientBuffer);
}

}  // namespace

// The union of the world objects' boxes.
void gameMeasureWorld() { worldBoundingBox = worldObjectsBox(world); }

namespace {

// Reads levelFlags for the light level, so it must come after gameLoadWorld has copied the flags
// from the level's row.
void setSceneLights() {
  const LightStartValues& l = lightStart;
  lightSetSceneLights(l.direction, l.directional[0], l.directional[1], l.directional[2], 0, l.ambient[0],
                      l.ambient[1], l.ambient[2], 0, gameSceneLightLevel(levelFlags));
}

// A head part: the model and the texture must both load from the lump.
bool loadHeadPart(const char* lump, const char* model, const char* texture) {
  return lumpPartialLoad(lump, model) && lumpPartialLoad(lump, texture);
}

// A head part's two names; false when they do not make names a lump holds.
bool headPartNames(char (&model)[48], char (&texture)[48], const char* prefix, const char* part, int style,
                   char letter) {
  // The letter is 'a' plus the stored hair colour, so this catches a colour outside 0 to 25 before
  // it becomes part of a file name.
  if (letter < 'a' || letter > 'z') return false;
  // Styles count from 0 and files from 1, and the model's name always ends in "a" while the
  // texture carries the colour. Prefix "bm", hair style 0 and colour 2 give "bm_hair1a.vif" and
  // "bm_hair1c.tex".
  const int m = std::snprintf(model, sizeof model, "%s_%s%da.vif", prefix, part, style + 1);
  const int t = std::snprintf(texture, sizeof texture, "%s_%s%d%c.tex", prefix, part, style + 1, letter);
  return m > 0 && m < static_cast<int>(sizeof model) && t > 0 && t < static_cast<int>(sizeof texture);
}

void loadHeadParts(int p, int model, const char* lump) {
  int8_t* looks = playerLooks(player[p]);
  const char* prefix = playerModelPrefix[model];
  // One letter serves both parts: the beard takes the hair's colour.
  const char letter = static_cast<char>('a' + looks[kLookHairColor]);
  char vif[48], tex[48];
  const struct {
    int look;
    const char* part;
  } parts[] = {{kLookHairStyle, "hair"}, {kLookBeardStyle, "beard"}};
  for (const auto& part : parts) {
    const int style = looks[part.look];
    if (style < 0) continue;
    if (!headPartNames(vif, tex, prefix, part.part, style, letter) || !loadHeadPart(lump, vif, tex)) {
      hostPrintf("player %d has no %s %d: none worn\n", p, part.part, style);
      // Setting the style to -1 marks the part as not worn, the same value that makes the loop
      // skip a part at its start.
      looks[part.look] = -1;
    }
  }
  // The body variants share one model and differ in texture: variant 2 uses "bodyv1.vif" with
  // "bodyv3.tex". Unlike the head parts, a failed load here changes nothing in the player's looks.
  std::snprintf(vif, sizeof vif, "%s_bodyv1.vif", prefix);
  std::snprintf(tex, sizeof tex, "%s_bodyv%d.tex", prefix, looks[kLookBodyVariant] + 1);
  lumpPartialLoad(lump, vif);
  lumpPartialLoad(lump, tex);
}

}  // namespace

// Use this instead of reading characterType where a model table is indexed: it returns a number
// within the tables. The player's record is not corrected, so a bad value is reported again at
// each call.
int gamePlayerModel(int p) {
  const int m = player[p].characterType;
  if (m >= 0 && m < kPlayerModels) return m;
  hostPrintf("player %d has model %d: model 0 used\n", p, m);
  return 0;
}

// ---- the session ------------------------------------------------------------------------------

void gameBoot() {
  // One camera for the whole run, built at the first boot.
  static Camera camera;
  gameCam = &camera;
  gameInitSkillRamps();
  gameNetReplicateQuestItems = 0;
}

void gameInitSkillRamps() {
  // Starts at skill 1 and stops at the first null entry, so skills placed after a gap in the table
  // would get no ramps.
  for (int i = 1; i < kSkillCount && skills[i]; ++i) skills[i]->initRamps();
}

void gameInit() {
  engineAddTask(gameCameraTask, 11, "camera", 0);
  engineAddTask(gameDrawWorld, 30, "drawWorld", TASK_FLAG_DRAW);
  gameApplyGameConfig();
  gameInitGlobalSounds();
  helpMessageInit();
  // Runs after the configuration is applied, so a value that both set ends as the reset leaves it.
  gameResetGameState();
  animSetSpecialSoundHandler(specialSoundHandler);
  worldSetLightHaloTexture(haloTexture1);
  // The particle store starts afresh with the game: the first surf of this
  // start registers its descriptions again.
  waveFirstTime = 1;
}

void gameResetGameState() {
  startEntranceName[0] = 0;
  engineCurrentLevelName[0] = 0;
  levelName.current[0] = 0;
  // With the previous name empty, gameLevelLumpsStay refuses to keep lumps for any named level, so
  // the first load of a session is full.
  levelName.previous[0] = 0;
  objectDrawEnable = 1;
  floorDrawEnable = 1;
  gamePlayerLightAttenuate = 1.0f;
  gameAutoMapMode = 2;
  gameRecallInhibit = 0;
  cheatMode = 0;
  gameNoDraw = 0;
  hudNoDraw = 0;
  gameOver = 0;
  MC_NewGame(0);
  textInit();
  // Zeroed records count as empty, because gameLevelLumpsStay ends its search at a record whose
  // level name starts with 0.
  std::memset(levelSeeds, 0, sizeof levelSeeds);
  commInit();
  removeAllQuestsFromLog();
  playerGlobalInit();
  scriptSuperClear();
  scriptClearAllGameState();
  // Must follow scriptClearAllGameState, which would otherwise wipe it.
  scriptSetGameState("needPlayers", 1);
}

void gameInitPostFrontend() {
  // The icon slots filled below keep the pointers found in this lump, so they need filling again
  // whenever it is loaded afresh. gameLoadWorld does so when it finds hud.lmp gone.
  void* icons = lumpLoad("icons.lmp");
  static const struct {
    int slot;
    const char* name;
  } kIcons[] = {{30, "noarrows.tex"},    {31, "nohealth.tex"},    {32, "nomana.tex"}, {33, "nocamera.tex"},
                {36, "countarrows.tex"}, {34, "counthealth.tex"}, {35, "countmana.tex"},
                {37, "icslam.tex"},      {28, "icfroststorm.tex"}, {25, "icroot.tex"}};
  for (const auto& icon : kIcons) globalIcons[icon.slot] = static_cast<_texture*>(lumpFind(icons, icon.name).data);
  HUDInit();
}

void gameInitGlobalSounds() { lumpLoad("globsnd.lmp"); }

// The caller's buffer must hold kFullNameChars bytes, as that size is used without being passed
// in. Level "goblin1a" with sub "4" gives "goblin1a_4"; without a sub the base name stands alone.
void gameGetFullLevelName(char* out) {
  if (levelName.sub[0])
    std::snprintf(out, kFullNameChars, "%s_%s", levelName.current, levelName.sub);
  else
    std::snprintf(out, kFullNameChars, "%s", levelName.current);
}

float gameDifficultyScale() { return worldDifficulty; }
float gameTreasureRamp() { return worldDifficulty * 0.4f; }
// Difficulty counts twice, since worldDifficulty already includes it. A level of base 10 gives 12
// * 3 = 36 normally, 29 * 4 = 116 at difficulty 2 and 44 * 5 = 220 at difficulty 3.
float gameItemTreasureRamp() {
  if (gameDifficulty == 2) return worldDifficulty * 4.0f;
  if (gameDifficulty == 3) return worldDifficulty * 5.0f;
  return worldDifficulty * 3.0f;
}

// ---- players -----------------------------------------------------------------------------------

int loadPlayerLumps() {
  // Returns 0 when the player lumps in memory still suit the players and 1 after reloading them.
  // Each loaded model adds 1 and each player wearing it takes 1 away, so zeros throughout mean
  // loaded and worn models pair off. Two players sharing a model leave 1 - 2 = -1, which forces a
  // reload.
  int count[kPlayerModels];
  for (int m = 0; m < kPlayerModels; ++m) count[m] = lumpQuery(playerModelLump[m]) ? 1 : 0;
  const int players = nmPlayers < 0 ? 0 : nmPlayers > 4 ? 4 : nmPlayers;
  for (int p = 0; p < players; ++p) --count[gamePlayerModel(p)];
  bool same = true;
  for (int c : count) same = same && c == 0;
  // Matching models are not enough: the armor caches must agree as well, and async mode 7 reloads
  // regardless.
  if (same && playerCheckArmorCacheRaces() && MC_GetAsyncMode() != 7) return 0;

  lumpClear(kPlayerLumpLock);
  playerDeallocateArmorCaches();
  playerInitArmorCache();
  if (players == 0) {
    lumpLock(kPlayerLumpLock);
    return 1;
  }
  // The two limits differ: bodies drop to low detail from three players on, while the head parts
  // come from the second file already at two.
  const bool small = players >= 3 || coreForceSmallCharacters;
  const char* heads = players >= 2 || coreForceSmallCharacters ? "select2.lmp" : "select.lmp";
  for (int p = 0; p < players; ++p) {
    const int m = gamePlayerModel(p);
    // The low-detail lump goes under the normal name, so that the body is
    // found alike either way; a model worn twice is loaded once.
    if (!lumpQuery(playerModelLump[m])) {
      const char* file = small ? playerModelLumpLow[m] : playerModelLump[m];
      lumpLoad(file);
      if (std::strcmp(file, playerModelLump[m]) != 0) lumpRename(file, playerModelLump[m]);
    }
    loadHeadParts(p, m, heads);
    playerAllocateArmorCache(p, m);
  }
  lumpLock(kPlayerLumpLock);
  return 1;
}

// ---- loading and clearing --------------------------------------------------------------------------

void gameTakeLevelLump(void* lump, const char* name) {
  lumpEntry w = lumpFindByType(lump, "world", 0);
  // A world the loader refused is no world.
  world = worldOfResource(w.data);
  hostPrint("level lump in\n");

  // Has to precede the music, whose timer draws from eRandState.
  eRandState = syncRandState;
  // During a recall neither the start nor the fade in startLevelMusic runs, so the stream is left
  // as it is. The ambience is set either way.
  if (!playerRecalled && !recallEnter) startLevelMusic();
  startAmbience(lump, name);
}

// Loads the level called name; levelName must already hold the current, previous and sub names,
// which are read here and in the helpers. A full load drops the level's lumps and reads its glob
// again, while the other kind reuses what is in memory. Both rebuild the world and the entities.
void gameLoadWorld(char* name) {
  gameLevelLoading = 1;
  memCheckHeapReal("game", __LINE__);
  int full = gameLevelLumpsStay(name) ? 0 : 1;
  if (MC_GetAsyncMode() == 7) full = 1;

  gameClear(full);
  hostPrint("qa\n");

  if (std::strstr(name, "varsel") || std::strcmp(name, "intro") == 0) {
    gamePlayersPresent = 0;
    lumpClear(kGameLumpLock);
    playerDeallocateArmorCaches();
  } else {
    // hud.lmp stands for the whole group of shared lumps: if it is present, the others loaded with
    // it are taken to be there too.
    if (!lumpQuery("hud.lmp")) {
      lumpClear(kGameLumpLock - 1);
      gameInitPostFrontend();
      for (const char* lump : {"fx.lmp", "hud.lmp", "mapicons.lmp", "icons.lmp", "equipmnt.lmp"}) lumpLoad(lump);
      lumpLock(kGameLumpLock);
    }
    // The items' proxy models and the bows' shot, from the equipment lump.
    item::init();
    // New player lumps turn this into a full load even if the level could have stayed, so a
    // second, full clear follows before the level is read.
    if (loadPlayerLumps() == 1) {
      full = 1;
      gameClear(1);
    }
    gamePlayersPresent = 1;
  }
  if (std::strcmp(name, "varsel2") == 0) {
    lumpLoad("hud.lmp");
    HUDInit();
  }

  coreStartLoadingScreen();
  enginePushBorderColor(0xFF0000);
  // Needs no null test, because an unknown name yields the table's last row.
  const LevelTableRow* r = gameFindLevelRow(name, levelName.sub);
  megatile_ramkmax = r->megatileBudgetKB;
  char file[kLumpNameChars];
  // A level without a glob of its own (the menus' level) loads none.
  if (full && levelFile(file, name, ".gob") && cdCheckForFileInCurrentLayer(file)) lumpLoadGlob(file);

  enginePopBorderColor();
  enginePushBorderColor(0xFFAAAA);
  gameTakeLevelLump(levelFile(file, name, ".lmp") ? lumpLoad(file) : nullptr, name);
  // Only on a full load, as that is when gameClear has given the patches up; otherwise the earlier
  // allocation is still in use.
  if (full && !std::strstr(name, "varsel")) worldAllocateWaterPatches(r->waterPatches);
  groundType = r->groundType;
  levelFlags = r->levelFlags;
  // Set before MC_LoadLevelEntities, so that gameDifficultyScale and the treasure ramps give this
  // level's values while its entities are made.
  worldDifficulty = gameWorldDifficultyOf(r->difficultyBase, gameDifficulty);
  worldTileEntityLightScale = r->tileEntityLightScale;
  gameDomeLump = lumpQuery("dome.lmp");
  lumpEntry water = lumpFindByType(lumpLoad("waterenv.lmp"), "tex", 0);
  worldSetWaterProperties(static_cast<_texture*>(water.data));
  modelSetGlobalShadowBrightness(r->shadowBrightness);
  gameDeathHeight = r->deathHeight;
  gameMinCamHeight = r->minCamHeight;
  gameMaxCamHeight = r->maxCamHeight;
  // Without a free block the level has no weather.
  if (r->weatherKind) new Weather(r->weatherKind);
  // The second value of the row is passed twice, for two neighbouring arguments: a row with effect
  // 5 and depth 6745 sends 5, 6745, 6745, 0, 0.
  soundSetAudioEffect(r->audioEffect[0], r->audioEffect[1], r->audioEffect[1], r->audioEffect[2], r->audioEffect[3]);
  numEnvironments = r->environments;
  std::memset(worldActivityLevel, 0, sizeof worldActivityLevel);
  lastMusicState = -1;
  // A time far in the past, so that the last music change does not count as recent when the level
  // starts.
  timeLastTransition = -9999999;
  startScorePos = currScorePos = 0;
  currActivityScore = 0.0f;
  if (!std::strstr(name, "varsel")) gameAutoMapInit();
  gameMeasureWorld();
  routeClear();
  hostPrint("world in\n");

  enginePopBorderColor();
  enginePushBorderColor(0xAAAAFF);
  char fullName[kFullNameChars];
  gameGetFullLevelName(fullName);
  _listCheckAllIntegrity("game", __LINE__);
  MC_LoadLevelEntities(name, fullName);
  _listCheckAllIntegrity("game", __LINE__);
  hostPrint("entities in\n");
  // Comes after the entities are in, while routeClear ran before them: the old routes are gone by
  // the time the entities load, and the lattice is built with them present.
  routeMakeLattice();
  if (std::strstr(name, "skirmish")) skirmishInit();
  // Has to wait for the entities, since a door can be judged untaken only once they have all had
  // their chance to take one. A level without a world skips this and the segments below.
  if (world) worldDeactivateUntakenDoors(world);
  gameLineFuse();
  soundFrame();
  soundFrame();
  scriptActivatePostAction();
  // Stays 1 through the entity load and the scripts' post action, so code called from there can
  // tell that the level is still loading.
  gameLevelLoading = 0;
  if (world) worldAllocateSegments(world);
  setSceneLights();
  enginePopBorderColor();
  MC_ResetAutoCheckPointSave(name);
}

// Takes the level down and resets the per-level state. With full set it also gives up the water
// patches and the lumps at level 0; without it those stay for the next load. It can run twice
// within one gameLoadWorld, so it has to work on a level already cleared.
void gameClear(int full) {
  hostPrint("gameclear\n");
  checkPools(__LINE__);
  hudFinishGold();
  hudClearInfoMessage();
  shopActiveFrame = -10000;
  cutClear();
  gameRecallInhibit = 0;
  bossMeterCurrent = bossMeterMax = bossMeterAlpha = 0;
  gameCameraShake = 0.0f;
  gameShowEnemiesInMap = 0;
  coreClearColor = kClearColour;
  gameResetDeathTimers();
  gameHidePlayers = 0;
  worldSetFarClip(kLevelFarClip);
  recallOn = 0;
  helpMessageOn = 0;
  localNmPlayersAlive = lastNmLocalPlayersAlive = 0;
  for (uint8_t& on : multiHelpMessageOn) on = 0;
  floorClear();
  cdClear();
  P_Clear();
  objectClear();
  drawListClear();
  P_Clear();
  // Must happen while world still points at the old level, so it precedes both the dropping of the
  // lumps and the nulling of the pointer further down.
  if (world) worldReset(world);
  worldClear();
  lightClear();
  textureClear();
  fxClear();
  gameLineClear();
  if (full) {
    worldAllocateWaterPatches(0);
    lumpClear(0);
    // The dome was one of the loaded lumps, so the pointer must not outlive them; gameLoadWorld
    // looks it up anew.
    gameDomeLump = nullptr;
  }
  inventoryReset();
  scriptClear();
  DLG_Clear();
  jumpGateClear();
  padClear();
  particlesPaused = 0;
  gamePause = 0;
  playerClearSpellEffect();
  world = nullptr;
  _listCheckAllIntegrity("game", __LINE__);
  _engineCheckStack("game", __LINE__);
  // The players' objects live in the pools, which start afresh.
  blockAllocInit();
  // Covers the four player slots whatever the number of players, so no slot keeps a pointer into
  // the pools that were just restarted.
  for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
}
