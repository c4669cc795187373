// Character creation: the camera ring past the ten characters, the choice,
// look, ability and name screens for each player in turn, the NPCs' drawing
// hooks, and turning the packed records into players at the next level.
#include "gamecore/ui/playersel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "platform/log.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"

// Runs character creation as a state machine, one step per frame. playerSelectionSetup() reads the
// level, and playerSelectionStart() adds playerSelectionTask(), which moves the camera, advances
// the fades and calls the step for selectMode. A player passes through modes 1 to 4 (character,
// look, abilities, name), then 6 and 7 hand over to the next player or 5 ends in allDone(). The
// choices collect in playerSelectInfo, from which playerSelectionEnforce() later sets up the
// players. A row number means the same character in this table and in all arrays of kSelectRows
// entries, so their order must stay the same.
SelectTarget targets[kSelectRows] = {
    {"bm", "RaceBarbarian", "Warrior", "SexMale", 0, 0, 1, 1, "longaxe15"},
    {"bf", "RaceBarbarian", "Warrior", "SexFemale", 1, 0, 0, 0, "longaxe15"},
    {"wem", "RaceWoodElf", "Bard", "SexMale", 2, 3, 0, 0, "short_sword11"},
    {"wef", "RaceWoodElf", "Bard", "SexFemale", 3, 3, 0, 0, "short_sword11"},
    {"hem", "RaceHighElf", "Cleric", "SexMale", 4, 1, 0, 0, "mace15"},
    {"hef", "RaceHighElf", "Cleric", "SexFemale", 5, 1, 0, 0, "mace15"},
    {"osrm", "RaceOsrani", "Wizard", "SexMale", 6, 4, 1, 1, "quarter_staff13"},
    {"osrf", "RaceOsrani", "Wizard", "SexFemale", 7, 4, 1, 0, "quarter_staff13"},
    {"dem", "RaceDarkElf", "SKnight", "SexMale", 8, 2, 0, 1, "short_sword11"},
    {"def", "RaceDarkElf", "SKnight", "SexFemale", 9, 2, 0, 0, "short_sword11"},
};

// Starting abilities by characterClass, with columns in the order of statTable. Each row adds up
// to 115, so no class starts with more points than another, and abilityStep() does not let a value
// fall below its entry here.
const int32_t abilityTable[5][4] = {
    {35, 20, 25, 35}, {26, 36, 27, 26}, {28, 30, 27, 30}, {28, 25, 35, 27}, {23, 39, 25, 28},
};
const char* const statTable[4] = {"selectStatStrength", "selectStatIntel", "selectStatDexterity",
                                  "selectStatStamina"};

uint8_t playerSelectEnforce = 0;
// Players to create, counted from playerSelectStartPlayer; set-up raises anything below 1 to 1, as
// nameStep() compares with the count less one.
int32_t playerSelectCount = 0;
int32_t playerSelectStartPlayer = 0;
unsigned short playerSelectExitMessage[kPlayerSelectMessageChars] = {};
// Level requested after success; playerSelectPrevName is the one after a cancel. If the one needed
// is empty, allDone() leaves the game loop instead.
char playerSelectNextName[64] = {};
char playerSelectPrevName[64] = {};
uint8_t playerSelectSuccessful = 0;
playerEntry playerSelectInfo[4];

namespace playersel {
// The look now shown by each row. It is kept per row, so going on to another character and back
// does not lose it. A beard of -1 means none, and so does a hair style of -1 on rows whose
// hairOffset is 1.
int8_t skinSetting[kSelectRows], hairStyleSetting[kSelectRows], hairColorSetting[kSelectRows],
    beardSetting[kSelectRows];

// Null where the level has no such NPC, so test an entry before use.
NPC* targetObjs[kSelectRows];
short yaws[kSelectRows];
// hpos is where the camera stands for each row, and hvecs is the unit direction from there to the
// next row's place, which shapes the camera's curve.
Point3 hpos[kSelectRows], hvecs[kSelectRows];
Matrix33 lightMats[kSelectRows];
float lightInfo[kSelectRows][8];
int32_t src = 0, dst = 0;
// hermiteTime is the place on the way from src to dst, 0 to 1, and delta its step per frame. Both
// at 0 means that the camera rests, and the steps test exactly this before they take input or move
// on.
float hermiteTime = 0, delta = 0, hermDeltaScale = 1.0f;
Point3 hermP0, hermP1, hermM0, hermM1;
// Angles count 65536 to the turn, so 1812 is about 10 degrees.
short pitch1 = 1812, pitch2 = 1812;

// selectMode is the running step and newMode the one that takes over once the screen has faded
// out. charDelta holds a row change that waits for the camera to pass halfway.
int32_t selectMode = 0, newMode = 0, curPlayer = 0, charDelta = 0;
float bodyAlpha = 0, headerAlpha = 0, flareAlpha = 0, flareDelta = 0, lockAlpha = 0, otherHermiteTime = 1;
int32_t curSlider = 0, lastSlider = 0, maxSlider = 3, statAllocation = 0, curStat = 0, statAllocWarn = 0;
int32_t msgAlpha = 0, msgAlphaDelta = 0, requestToExit = 0, startExitFade = 0, firstTime = 0;
int32_t throbR = 0, throbG = 0, throbB = 0, throbA = 0;
// needEnforce is armed when the selection level is set up, dropped on a cancel and cleared once
// the records have been applied.
int32_t needEnforce = 0, playerSelRunning = 0;
char npcLumpName[16] = "select.lmp";
char playerSelectSoundLump[16] = "sel_en.lmp";
}  // namespace playersel
using namespace playersel;

namespace {

// The task multiplies this by 1.2, which gives 0.0924 a frame, so a full fade takes 11 frames.
constexpr float kFadeStep = 0.077f;
constexpr float kSlowScale = 0.146002f;
// With moveCamera()'s factor of 1.2 a move advances 0.0648 a frame and takes 16 frames; under
// kSlowScale it advances about 0.0095 and takes about 106.
constexpr float kMoveDelta = 0.054f;
constexpr float kTwoPi = 6.2831855f;

// Light pitch and yaw in degrees, then the six colour values, per row.
const float kLightTable[kSelectRows][8] = {
    {345, 320, 61, 71, 44, 20, 20, 33}, {-508, 168, 74, 74, 72, 30, 30, 30}, {336, 9, 84, 99, 72, 21, 20, 23},
    {335, 5, 57, 69, 57, 30, 33, 33},   {342, 16, 63, 66, 66, 29, 30, 30},   {309, 14, 92, 95, 87, 31, 32, 31},
    {334, 319, 90, 90, 90, 28, 30, 32}, {315, -26, 89, 89, 89, 31, 30, 30},  {317, -36, 85, 85, 85, 35, 35, 35},
    {-27, -37, 91, 90, 90, 30, 31, 23},
};

// Correction to the camera for one row: angles in 65536ths of a turn, and an offset along the
// camera's own axes.
struct Tweak {
  short pitch, yaw;
  Point3 offset;
};
const Tweak kTweaks[kSelectRows] = {
    {991, -935, {-18, -6, 3}}, {668, -4068, {12, 2, 1}}, {1194, 0, {-21, -5, 11}}, {0, 0, {-21, 9, 8}},
    {570, 176, {-29, 3, 0}},   {0, 0, {-22, 5, 7}},      {0, 0, {-28, 4, -7}},     {0, 0, {-24, 4, -1}},
    {716, 281, {-27, 2, 0}},   {0, 0, {-24, 9, 2}},
};

// The spoken line of each row, in the language's voice lump.
const char* const kVoiceSample[kSelectRows] = {"sel_bm", "sel_bf", "sel_wem", "sel_wef", "sel_hem",
                                               "sel_hef", "sel_osrm", "sel_osrf", "sel_dem", "sel_def"};

constexpr uint32_t kFinalFlag = 0x10000000u;
constexpr int kGlyphLeft = 127, kGlyphRight = 128;

// The finished characters' NPCs and their tag lists, one per player.
char finalTagText[4][2][24];
// Each list points into finalTagText and ends with null. Both are static, so the pointers handed
// to an NPC stay valid for as long as it may read them.
char* finalTags[4][3];

bool inSelectLevel() { return std::strcmp(levelName.current, "varsel2") == 0; }

// The cast is unchecked: T must match the kind of resource that the name's ending stands for.
template <typename T>
T* fromSelectLump(const char* name) {
  return static_cast<T*>(lumpFindResource(npcLumpName, name));
}

// Formats that use fewer values ignore the rest. A name too long for the buffer gives null, so a
// shortened name never finds some other resource.
template <typename T>
T* fromSelectLumpf(const char* format, const char* a, int b = 0, int c = 0) {
  char name[64];
  const int n = std::snprintf(name, sizeof name, format, a, b, c);
  if (n < 0 || n >= static_cast<int>(sizeof name)) return nullptr;
  return fromSelectLump<T>(name);
}

// The row must be in range. Row 2 with "intro1" looks up "wem_intro1.anm".
AnimationHeader* npcAnim(int row, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%s.anm", targets[row].npcName, suffix);
  return fromSelectLump<AnimationHeader>(name);
}

// A row's move plays once and holds its last pose: the finish waits for that
// end (a looping move would never reach it) and the idle cycle queues the
// next stance from it.
void playRowAnim(int row, const char* suffix, float blend) {
  if (row < 0 || row >= kSelectRows || !targetObjs[row]) return;
  if (AnimationHeader* a = npcAnim(row, suffix))
    animAddTransitionTo(&targetObjs[row]->anim, a, blend, kAnimTransition | kAnimHold);
}

pad& input() { return pads[curPlayer >= 0 && curPlayer < 4 ? curPlayer : 0]; }
bool pressedAccept() { return (input().pressed & padAcceptButton) != 0; }
bool pressedBack() { return (input().pressed & padBackButton) != 0; }

// The record of the player now choosing. It follows curPlayer, so a reference taken before
// curPlayer changes still means the earlier player.
playerEntry& record() { return playerSelectInfo[curPlayer >= 0 && curPlayer < 4 ? curPlayer : 0]; }

int clampRow(int r) { return r < 0 ? 0 : r >= kSelectRows ? kSelectRows - 1 : r; }

// Alpha is cut to 0-255 so that it cannot spill into other bits, and its fraction is dropped: 99
// at half fade is 49, which gives 0x31316864 with the colour 0x316864.
unsigned int argb(float alpha, unsigned int rgb) {
  int a = static_cast<int>(alpha);
  if (a < 0) a = 0;
  if (a > 255) a = 255;
  return static_cast<unsigned int>(a) << 24 | (rgb & 0xFFFFFFu);
}

// Red goes in the lowest byte and blue in the third. The parts are not masked, so the task must
// keep each within 0-255.
unsigned int throbColour() {
  return static_cast<unsigned int>(throbA) << 24 | static_cast<unsigned int>(throbB) << 16 |
         static_cast<unsigned int>(throbG) << 8 | static_cast<unsigned int>(throbR);
}

// Only begins the fade-out. selectMode keeps its value until runFadeEnd() finds the screen dark,
// so the old page goes on drawing while it fades.
void fadeTo(int mode) {
  newMode = mode;
  flareDelta = -kFadeStep;
}

Point3 add(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 scaled(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// A zero vector stays zero instead of dividing by zero. This happens when a row without an NPC
// takes over its neighbour's place.
Point3 unit(Point3 a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0.0f ? scaled(a, 1.0f / l) : Point3{0, 0, 0};
}

// The camera-space offset of a tweak turned into world space: the rows of
// the camera matrix are its axes.
Point3 tweakInWorld(Point3 o) {
  const Matrix34& m = worldCameraMatrix;
  return {m.m[0][0] * o.x + m.m[1][0] * o.y + m.m[2][0] * o.z, m.m[0][1] * o.x + m.m[1][1] * o.y + m.m[2][1] * o.z,
          m.m[0][2] * o.x + m.m[1][2] * o.y + m.m[2][2] * o.z};
}

// A row's light direction: its basis turned by the row's light yaw (about
// the vertical) and pitch (about the x axis).
Point3 rowLightDirection(int r) {
  const float p = lightInfo[r][0] * kTwoPi / 360.0f, y = lightInfo[r][1] * kTwoPi / 360.0f;
  // With both angles at 0 this is (0, 1, 0), which picks the forward row of the basis.
  const Point3 local{std::sin(y) * std::cos(p), std::cos(y) * std::cos(p), -std::sin(p)};
  const Matrix33& b = lightMats[r];
  return {b.m[0][0] * local.x + b.m[1][0] * local.y + b.m[2][0] * local.z,
          b.m[0][1] * local.x + b.m[1][1] * local.y + b.m[2][1] * local.z,
          b.m[0][2] * local.x + b.m[1][2] * local.y + b.m[2][2] * local.z};
}

void buildLightBasis(int r, short yaw) {
  // Forward is the direction the camera looks at the NPC.
  const float a = static_cast<float>(yaw) * kTwoPi / 65536.0f;
  // The camera stands out from the NPC along its yaw, so its view runs the opposite way, hence the
  // minus signs.
  const Point3 forward{-std::cos(a), -std::sin(a), 0.0f};
  const Point3 up{0, 0, 1};
  const Point3 right{forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
                     forward.x * up.y - forward.y * up.x};
  lightMats[r] = Matrix33{{{right.x, right.y, right.z}, {forward.x, forward.y, forward.z}, {up.x, up.y, up.z}}};
}

}  // namespace

// ---- layout ----

int getSummaryWidth() { return language == 0 ? 269 : 334; }
int getSummaryGap() { return language == 0 ? 10 : 5; }
int getSummaryGapWrap() { return 41; }
// lookStep() draws the slider 10 in from each side of a box this wide: for language 0 the box is
// 208 wide and the slider 188.
int getSliderWidth() { return getSummaryWidth() - 61; }
int gridAdjust() { return language == 0 ? 0 : 29; }

int playerSelectionCurrentRow() { return clampRow(record().type); }

// The "name" tag goes before the object's own name; the finished characters are given that tag in
// set-up. The result is -1 for an NPC that is not one of the ten, and callers must test for it.
int playerSelectionRowOf(NPC* npc) {
  if (!npc) return -1;
  const char* name = objectFindTagString(npc->tags, "name", 0);
  if (!name) name = npc->name;
  for (int r = 0; r < kSelectRows; ++r)
    if (std::strcmp(name, targets[r].npcName) == 0) return r;
  return -1;
}

// ---- resources and looks ----

bool getVifAndTex(const char* npcName, const char* part, _modelHeader** model, _texture** texture) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%s.vif", npcName, part);
  *model = fromSelectLump<_modelHeader>(name);
  std::snprintf(name, sizeof name, "%s_%s.tex", npcName, part);
  *texture = fromSelectLump<_texture>(name);
  return *model != nullptr;
}

namespace {
// Probes styles of one part ("hair", "beard"): models and colour letters,
// never more than the tables hold. Returns the styles found; *colours the
// letters of the last one.
int probeStyles(const char* n, const char* part, _modelHeader** models, _texture* (*textures)[kSelectStyles],
                int* colours) {
  int styles = 0;
  *colours = 0;
  char format[32];
  // Styles must be numbered without a gap: with models 1, 2 and 4 present the search stops at 3
  // and finds two.
  for (int s = 1; s <= kSelectStyles; ++s) {
    // The doubled percent signs survive this first formatting, so "hair" gives "%s_hair%da.vif",
    // which then becomes "bm_hair1a.vif" for row 0 and style 1.
    std::snprintf(format, sizeof format, "%%s_%s%%da.vif", part);
    auto* model = fromSelectLumpf<_modelHeader>(format, n, s);
    if (!model) break;
    std::snprintf(format, sizeof format, "%%s_%s%%d%%c.tex", part);
    int letters = 0;
    for (int c = 0; c < kSelectStyles; ++c) {
      auto* t = fromSelectLumpf<_texture>(format, n, s, 'a' + c);
      if (!t) break;
      textures[s - 1][c] = t;
      ++letters;
    }
    // A style without a texture ends the search before its model is stored, so a counted style has
    // both a model and at least its first colour.
    if (letters == 0) break;
    models[s - 1] = model;
    *colours = letters;
    ++styles;
  }
  return styles;
}
}  // namespace

void getHairAndSkin(int r) {
  SelectTarget& t = targets[r];
  const char* n = t.npcName;
  // Cleared first because set-up can run again with another lump, and the probing writes only the
  // entries it finds.
  std::memset(t.hairModels, 0, sizeof t.hairModels);
  std::memset(t.beardModels, 0, sizeof t.beardModels);
  std::memset(t.hairTextures, 0, sizeof t.hairTextures);
  std::memset(t.beardTextures, 0, sizeof t.beardTextures);
  int skins = 0;
  while (skins < 255 && fromSelectLumpf<_texture>("%s_bodyv%d.tex", n, skins + 1)) ++skins;
  t.skinCount = static_cast<uint8_t>(skins);
  int colours = 0;
  const int hair = probeStyles(n, "hair", t.hairModels, t.hairTextures, &colours);
  t.hairColorCount = static_cast<uint8_t>(colours);
  // With hairOffset 1 the choice "no hair" counts as a style: three models give four choices.
  t.hairStyleCount = static_cast<uint8_t>(hair + (t.hairOffset == 1 ? 1 : 0));
  int beardColours = 0;
  // One more than the models found, for "no beard"; a row without beard models therefore has a
  // count of 1.
  t.beardCount = static_cast<uint8_t>(probeStyles(n, "beard", t.beardModels, t.beardTextures, &beardColours) + 1);
  const bool wizard = t.characterClass == 4;
  getVifAndTex(n, wizard ? "cloth1body11" : "lethbody11", &t.bodyModel, &t.bodyTexture);
  getVifAndTex(n, wizard ? "cloth1leggings11" : "lethleggings11", &t.leggingsModel, &t.leggingsTexture);
  getVifAndTex(n, wizard ? "cloth1boots11" : "lethboots11", &t.bootsModel, &t.bootsTexture);
  char name[64];
  std::snprintf(name, sizeof name, "%s.vif", t.weapon);
  t.weaponModel = fromSelectLump<_modelHeader>(name);
  std::snprintf(name, sizeof name, "%s.tex", t.weapon);
  t.weaponTexture = fromSelectLump<_texture>(name);
}

namespace {
// Moves the value by one and stops at the limits without wrapping; a step of 0 sets it to reset.
// Returns 1 only if the value changed, which decides whether the slider makes a sound.
int stepWithin(int8_t* v, int step, int low, int high, int reset) {
  const int before = *v;
  if (step == 0) {
    *v = static_cast<int8_t>(reset);
  } else if (step > 0) {
    if (*v < high) ++*v;
  } else if (*v > low) {
    --*v;
  }
  return *v != before ? 1 : 0;
}
}  // namespace

// A step of 0 still puts the model and texture on the NPC, which set-up relies on. The model is
// the same for each skin and only the texture differs: setting 2 loads "bodyv3". A resource that
// is not found leaves the NPC as it was.
int changeSkin(int r, int step) {
  const int changed = stepWithin(&skinSetting[r], step, 0, targets[r].skinCount - 1, 0);
  if (NPC* n = targetObjs[r]) {
    char name[kNpcFileChars];
    std::snprintf(name, sizeof name, "%s_bodyv1.vif", targets[r].npcName);
    if (auto* m = fromSelectLump<_modelHeader>(name)) n->model = m;
    std::snprintf(name, sizeof name, "%s_bodyv%d.tex", targets[r].npcName, skinSetting[r] + 1);
    if (auto* t = fromSelectLump<_texture>(name)) n->texture = t;
  }
  return changed;
}

// The setting is an index into hairModels, with -1 for no hair where hairOffset is 1. Three models
// give the range -1 to 2 with the offset and 0 to 2 without it.
int changeHairStyle(int r, int step) {
  const SelectTarget& t = targets[r];
  const int low = t.hairOffset == 1 ? -1 : 0;
  const int high = t.hairOffset == 1 ? t.hairStyleCount - 2 : t.hairStyleCount - 1;
  return stepWithin(&hairStyleSetting[r], step, low, high, 0);
}

int changeHairColor(int r, int step) {
  return stepWithin(&hairColorSetting[r], step, 0, targets[r].hairColorCount - 1, 0);
}

// Two beard models make a beardCount of 3 and a range of -1 to 1.
int changeBeard(int r, int step) { return stepWithin(&beardSetting[r], step, -1, targets[r].beardCount - 2, -1); }

// Shifts the setting so that it starts at 0, as the slider needs: with hairOffset 1, no hair (-1)
// becomes 0.
int getHairStyle(int r) { return hairStyleSetting[r] + targets[r].hairOffset; }

// ---- the camera ring ----

void getTweeks(int row, short* yaw, short* pitch, Point3* offset) {
  const Tweak& t = kTweaks[clampRow(row)];
  *yaw = t.yaw;
  *pitch = t.pitch;
  *offset = t.offset;
}

// Lays the curve between two rows, 61 above their places, but starts nothing: the camera moves
// only once the caller has set delta.
void initPosition(int from, int to) {
  from = clampRow(from);
  to = clampRow(to);
  hermP0 = add(hpos[from], Point3{0, 0, 61});
  hermP1 = add(hpos[to], Point3{0, 0, 61});
  hermM0 = scaled(hvecs[from], 15.0f);
  hermM1 = scaled(hvecs[to], 15.0f);
  pitch1 = pitch2 = 1812;
  src = from;
  dst = to;
}

void moveCamera() {
  float t = hermiteTime;
  // There is no way to travel between equal rows, so the move ends in this frame.
  if (delta > 0.0f && src == dst) t = 1.0f;
  if (delta < 0.0f && src == dst) t = 0.0f;
  short y0, p0, y1, p1;
  Point3 o0, o1;
  getTweeks(src, &y0, &p0, &o0);
  getTweeks(dst, &y1, &p1, &o1);
  Point3 a = add(hermP0, tweakInWorld(o0)), b = add(hermP1, tweakInWorld(o1));
  Point3 at;
  evalHermite3D(t, &a, &b, &hermM0, &hermM1, &at);
  const float e = evalHermite(t, 0.0f, 1.0f, 0.5f, 0.5f);
  const short yaw = lerpShortRot(static_cast<short>(yaws[src] + y0), static_cast<short>(yaws[dst] + y1), e, 0, 65536);
  const short pitch = lerpShortRot(static_cast<short>(pitch1 + p0), static_cast<short>(pitch2 + p1), e, 0, 65536);
  const Point3 d0 = rowLightDirection(src), d1 = rowLightDirection(dst);
  // Mixing two unit vectors gives a shorter one, so the result is brought back to length 1.
  const Point3 dir = unit(add(scaled(d0, 1.0f - e), scaled(d1, e)));
  int c[6];
  for (int i = 0; i < 6; ++i)
    c[i] = static_cast<int>(std::lround(lightInfo[src][2 + i] + (lightInfo[dst][2 + i] - lightInfo[src][2 + i]) * e));
  lightSetSceneLights(dir, c[0], c[1], c[2], 128, c[3], c[4], c[5], 0, 128);
  if (gameCam) {
    gameCam->SetYaw(yaw);
    gameCam->SetPitch(pitch);
    gameCam->BuildMatrix(at, nullptr);
  }
  hermiteTime = t + delta * hermDeltaScale * 1.2f;
  if (hermiteTime > 1.0f) {
    // Turns the ends round, so that the row just reached becomes src and a resting camera at time
    // 0 stays there.
    initPosition(dst, src);
    hermiteTime = delta = 0.0f;
  } else if (hermiteTime < 0.0f) {
    hermiteTime = delta = 0.0f;
  }
}

void npcLookAtCamera() {
  for (NPC* n : targetObjs)
    if (n) n->yaw = static_cast<short>(-16384 - iatan2(n->pos.x - worldCameraPos.x, n->pos.y - worldCameraPos.y));
}

// ---- state steps ----

void initLightInfo() { std::memcpy(lightInfo, kLightTable, sizeof lightInfo); }

// The current record's type must be set before this call, because it is the camera's goal.
void initPreSelect() {
  delta = kMoveDelta;
  flareAlpha = 0.0f;
  lockAlpha = 0.0f;
  selectMode = 0;
  initPosition(0, record().type);
}

// Sends the camera back to row 0 for the next player. lockAlpha keeps the panels faded out until
// initPreSelect() clears it.
void initPostSelect() {
  initPosition(record().type, 0);
  delta = kMoveDelta;
  selectMode = 7;
  lockAlpha = 1.0f;
}

// Forgets the NPC pointers along with the task, so none of them is used after its level has gone.
void playerSelectionReset() {
  engineRemoveTask(playerSelectionTask);
  std::memset(targetObjs, 0, sizeof targetObjs);
  playerSelRunning = 0;
  needEnforce = 0;
  selectMode = 0;
}

// Undoes what playerSelectionStart() set up (camera, scene lights, task), then asks for the next
// level. It runs inside the task, which tests playerSelRunning afterwards so as not to draw any
// more.
void allDone(int cancelled) {
  if (gameCam) {
    gameCam->Pop();
    gameCam->SetMode(1);
  }
  playerSelRunning = 0;
  engineDisable30fps = 0;
  engineRemoveTask(playerSelectionTask);
  lightPopSceneLights();
  engineSetDisplayDisable(10);
  engineSyncVBlank();
  const char* next;
  if (cancelled) {
    // The unfinished records must not be turned into players.
    needEnforce = 0;
    next = playerSelectPrevName;
  } else {
    // Set-up reads this flag: once it is 0, the next run places the finished characters instead of
    // preparing the ten for choosing.
    scriptSetGameState("needPlayers", 0);
    playerSelectSuccessful = 1;
    next = playerSelectNextName;
  }
  if (next[0]) {
    std::snprintf(levelName.request, sizeof levelName.request, "%s", next);
    levelName.entry = static_cast<int8_t>(255);
  } else {
    gameBailFromGameLoop = 1;
  }
}

// ---- set-up and start ----

void playerSelectionSetup() {
  if (playerSelectCount <= 0) playerSelectCount = 1;
  const bool town = std::strcmp(levelName.current, "varsel") == 0;
  std::snprintf(npcLumpName, sizeof npcLumpName, "%s", town ? "select2.lmp" : "select.lmp");
  const bool needPlayers = scriptGetGameState("needPlayers") != 0;
  for (int r = 0; r < kSelectRows; ++r) {
    GameObject* o = objectFindObject(targets[r].npcName);
    // Null both when the object is missing and when it is not an NPC.
    targetObjs[r] = dynamic_cast<NPC*>(o);
    if (!targetObjs[r]) {
      // A missing character leaves its place on the ring empty; the others
      // work. The gathering place has none of the ten: nothing to say there.
      if (needPlayers) hostPrintf("playerSelection: no NPC '%s' in the level; row %d left out\n", targets[r].npcName, r);
      // Takes the previous row's place, so the camera still has somewhere to stand; a missing
      // first row gets the origin.
      yaws[r] = -16384;
      hpos[r] = r > 0 ? hpos[r - 1] : Point3{0, 0, 0};
    } else {
      NPC* n = targetObjs[r];
      if (needPlayers) playRowAnim(r, "intro1", 0.0f);
      // Turns the camera to face the NPC from the point 90 units out along its yaw that is worked
      // out below.
      yaws[r] = static_cast<short>(-16384 - n->yaw);
      const float a = static_cast<float>(n->yaw) * kTwoPi / 65536.0f;
      hpos[r] = add(n->pos, Point3{90.0f * std::cos(a), 90.0f * std::sin(a), 0.0f});
      buildLightBasis(r, n->yaw);
    }
    // Needs this row's place, so the direction is stored one row late; the last row's, back to the
    // first, follows after the loop.
    if (r > 0) hvecs[r - 1] = unit(add(hpos[r], scaled(hpos[r - 1], -1.0f)));
    getHairAndSkin(r);
  }
  hvecs[kSelectRows - 1] = unit(add(hpos[0], scaled(hpos[kSelectRows - 1], -1.0f)));

  if (needPlayers) {
    for (int r = 0; r < kSelectRows; ++r) {
      // A step of 0 sets the starting look. It comes after getHairAndSkin(), which fills the
      // counts that give the ranges.
      changeHairStyle(r, 0);
      changeHairColor(r, 0);
      changeBeard(r, 0);
      changeSkin(r, 0);
    }
  } else {
    for (NPC* n : targetObjs)
      if (n) objectRemoveFromGrid(n);
    for (int p = 0; p < nmPlayers && p < 4; ++p) {
      const playerEntry& e = playerSelectInfo[p];
      const int row = e.type;
      if (row < 0 || row >= kSelectRows) {
        hostPrintf("playerSelection: player %d has row %d; not shown\n", p, row);
        continue;
      }
      char marker[16];
      // Markers count from 1: player 0 stands at "finalpos1".
      std::snprintf(marker, sizeof marker, "finalpos%d", p + 1);
      GameObject* at = objectFindObject(marker);
      if (!at) {
        hostPrintf("playerSelection: no marker '%s'; player %d not shown\n", marker, p);
        continue;
      }
      const char* n = targets[row].npcName;
      char model[kNpcFileChars], tex[kNpcFileChars], anim[kNpcFileChars];
      std::snprintf(model, sizeof model, "%s_bodyv1.vif", n);
      std::snprintf(tex, sizeof tex, "%s_bodyv%d.tex", n, e.skin + 1);
      std::snprintf(anim, sizeof anim, "%s_intro1.anm", n);
      std::snprintf(finalTagText[p][0], sizeof finalTagText[p][0], "name=%s", n);
      // This tag makes lookOf() read the player's record, so two players with the same character
      // can still look different.
      std::snprintf(finalTagText[p][1], sizeof finalTagText[p][1], "pnum=%d", p);
      finalTags[p][0] = finalTagText[p][0];
      finalTags[p][1] = finalTagText[p][1];
      finalTags[p][2] = nullptr;
      NPC* shown = new NPC(at->pos, at->yaw, npcLumpName, model, tex, anim, 0, 60.0f, finalTags[p]);
      shown->flags |= kFinalFlag;
      objectAddToRunList(shown);
    }
  }

  if (inSelectLevel()) {
    hermiteTime = headerAlpha = flareDelta = bodyAlpha = 0.0f;
    hermDeltaScale = 1.0f;
    needEnforce = playerSelectEnforce;
    curPlayer = playerSelectStartPlayer >= 0 && playerSelectStartPlayer < 4 ? playerSelectStartPlayer : 0;
    // Must come before initPreSelect(), which sends the camera to this row.
    record().type = 0;
    requestToExit = startExitFade = 0;
    playerSelectSuccessful = 0;
    initPreSelect();
    initNamePad();
    initLightInfo();
    engineDisable30fps = 1;
  }
}

void playerSelectionStart() {
  firstTime = 1;
  hudResetFadeScreen(1);
  hudFadeScreen(0);
  // The task does nothing unless the camera is in mode 0; allDone() sets mode 1 again.
  if (gameCam) gameCam->SetMode(0);
  // Saves the scene's lights for allDone() to restore; moveCamera() replaces these values on each
  // frame.
  lightPushSceneLights(Point3{0, 0, -1}, 128, 0, 0, 128, 0, 0, 0, 0, 128);
  lumpLoad("interfac.lmp");
  std::snprintf(playerSelectSoundLump, sizeof playerSelectSoundLump, "%s",
                language == 3 ? "sel_fr.lmp" : language == 4 ? "sel_ge.lmp" : "sel_en.lmp");
  lumpLoad(playerSelectSoundLump);
  engineAddTask(playerSelectionTask, 9, "playerSelection", TASK_FLAG_DRAW);
  playerSelRunning = 1;
}

int playerSelectionRunning() { return playerSelRunning; }

void playerSelectionEnforce() {
  if (!needEnforce) return;
  for (int p = 0; p < nmPlayers && p < 4; ++p) {
    const playerEntry& e = playerSelectInfo[p];
    if (e.type < 0 || e.type >= kSelectRows) {
      hostPrintf("playerSelectionEnforce: player %d has row %d; left as it was\n", p, e.type);
      continue;
    }
    const SelectTarget& t = targets[e.type];
    // Equal counts mean that no hair model was found for the row, so the stored style would point
    // at nothing and -1 is passed instead.
    playerInitFromEntry(p, e, t.hairStyleCount == t.hairOffset ? -1 : e.hair);
  }
  // Cleared even when a record was skipped, so the records are applied once and later calls do
  // nothing.
  needEnforce = 0;
}

// ---- the NPCs' hooks ----

int playerSelectionNPCVisible(NPC* npc) {
  // In these modes the camera travels back along the ring and may pass several rows, so none is
  // hidden.
  if (selectMode == 7 || selectMode == 8) return 1;
  const int row = playerSelectionRowOf(npc);
  if (row < 0) return 1;
  const int cur = playerSelectionCurrentRow();
  npc->creatureFlags &= ~kCreatureNoShadow;
  if ((row == 8 && cur < 8) || (row == 9 && src == 7 && dst == 8 && delta != 0.0f))
    npc->creatureFlags |= kCreatureNoShadow;
  // At rest only the chosen row and its neighbours are needed: with row 4 chosen, rows 3, 4 and 5
  // are drawn.
  return row >= cur - 1 && row <= cur + 1 ? 1 : 0;
}

namespace {
struct Look {
  int hair, colour, skin, beard;
};

Look lookOf(NPC* npc, int row) {
  const char* pnum = objectFindTagString(npc->tags, "pnum", 0);
  if (pnum) {
    const int p = objectFindTagInt(npc->tags, "pnum", 0);
    // A number outside the four records falls through to the row's current settings.
    if (p >= 0 && p < 4) {
      const playerEntry& e = playerSelectInfo[p];
      return {e.hair, e.hairColour, e.skin, e.beard};
    }
  }
  return {hairStyleSetting[row], hairColorSetting[row], skinSetting[row], beardSetting[row]};
}

// A style out of range means no part at all, while clampLetter() takes the nearest colour, because
// a part that is drawn needs some texture.
int clampStyle(int v) { return v < 0 || v >= kSelectStyles ? -1 : v; }
int clampLetter(int v) { return v < 0 ? 0 : v >= kSelectStyles ? kSelectStyles - 1 : v; }

// The attachments a row draws with a look, in drawing order; null where none.
int attachmentsOf(int row, const Look& look, _modelHeader** models, _texture** textures) {
  // Always fills six entries, the size of the callers' arrays, so a further attachment means
  // enlarging those too. The beard takes the hair's colour.
  const SelectTarget& t = targets[row];
  const int hair = clampStyle(look.hair), beard = clampStyle(look.beard), colour = clampLetter(look.colour);
  int n = 0;
  models[n] = t.weaponModel, textures[n++] = t.weaponTexture;
  models[n] = hair >= 0 ? t.hairModels[hair] : nullptr, textures[n++] = hair >= 0 ? t.hairTextures[hair][colour] : nullptr;
  models[n] = beard >= 0 ? t.beardModels[beard] : nullptr,
  textures[n++] = beard >= 0 ? t.beardTextures[beard][colour] : nullptr;
  models[n] = t.bodyModel, textures[n++] = t.bodyTexture;
  models[n] = t.bootsModel, textures[n++] = t.bootsTexture;
  models[n] = t.leggingsModel, textures[n++] = t.leggingsTexture;
  return n;
}
}  // namespace

void playerSelectionNPCDraw(NPC* npc, _modelHeader* model, _drawRecord* record) {
  const int row = playerSelectionRowOf(npc);
  if (row < 0 || !model || !record) return;
  _modelHeader* models[6];
  _texture* textures[6];
  const int n = attachmentsOf(row, lookOf(npc, row), models, textures);
  for (int i = 0; i < n; ++i)
    if (models[i]) modelDrawAttachment(models[i], textures[i], 0, model, record, static_cast<unsigned long>(-1), -1, 0);
}

// Starts with all 64 chunks on. The first eight bytes of each attachment are a mask of the body
// chunks it covers: masks 0x3 and 0x4 together switch off the lowest three. It must use the same
// look as playerSelectionNPCDraw(), or covered parts would show or bare ones go missing.
uint64_t playerSelectionGetNPCActiveChunks(NPC* npc) {
  uint64_t chunks = ~uint64_t{0};
  const int row = playerSelectionRowOf(npc);
  if (row < 0) return chunks;
  _modelHeader* models[6];
  _texture* textures[6];
  const int n = attachmentsOf(row, lookOf(npc, row), models, textures);
  for (int i = 0; i < n; ++i) {
    if (!models[i]) continue;
    uint64_t hides;
    std::memcpy(&hides, models[i], sizeof hides);
    chunks &= ~hides;
  }
  return chunks;
}

// ---- the prompt ----

const char* playerSelectionPromptKey(int mode, int row) {
  if (mode == 1) return row == 0 ? "SelectPromptNext" : row == kSelectRows - 1 ? "SelectPromptPrev" : "SelectPromptPrevNext";
  if (mode == 4 || mode == 6) return "SelectPromptName";
  return "SelectPrompt";
}

namespace {

void drawPrompt() {
  const int row = playerSelectionCurrentRow();
  const char* key = playerSelectionPromptKey(selectMode, row);
  unsigned short line[160];
  const int a = padAcceptButtonFontChar, b = padBackButtonFontChar;
  // The values must follow the order of the placeholders in the text chosen above: the first row
  // has no left glyph and the last row no right one.
  if (selectMode == 1 && row == 0)
    usprintf(line, 160, textGetString(key), a, b, kGlyphRight);
  else if (selectMode == 1 && row == kSelectRows - 1)
    usprintf(line, 160, textGetString(key), kGlyphLeft, a, b);
  else if (selectMode == 1)
    usprintf(line, 160, textGetString(key), kGlyphLeft, a, b, kGlyphRight);
  else if (selectMode == 4 || selectMode == 6)
    usprintf(line, 160, textGetString(key), b);
  else
    usprintf(line, 160, textGetString(key), a, b);
  const int w = smallFont ? fontStringSizeu(smallFont, line, 1000000) : 0;
  fontStart(smallFont, 6, argb(99.0f * flareAlpha, 0x316864), -1);
  fontPrintCenteredu(320, 410, line, 1000000);
  fontEnd();
  textureSmoothBorder(320 - (w + 40) / 2, 408, w + 40, 32, 6, argb(75.0f * flareAlpha, 0), 0, 0, 0);
}

int wrapped(int x, int y, unsigned short* text, unsigned int colour) {
  fontColor(colour, -1, 0);
  const int W = getSummaryWidth(), G = getSummaryGap();
  return fontPrintWrapu(x, y, text, W - G - getSummaryGapWrap(), -100, 600, 17);
}

// Each wrapped text returns its height, which pushes down everything below it. A race text 17 high
// puts the next heading at 76 and its text at 93.
void drawChoicePanel(int row) {
  const int G = getSummaryGap();
  const unsigned int head = argb(99.0f * bodyAlpha, 0x316864), body = argb(79.0f * bodyAlpha, 0x585E5D);
  const char* n = targets[row].npcName;
  char key[48];
  fontStart(smallFont, 6, head, -1);
  wrapped(41, 40, textGetString("selectClass"), head);
  const int Hr = wrapped(G + 41, 57, textGetString(targets[row].raceKey), body);
  wrapped(41, Hr + 59, textGetString("selectSex"), head);
  wrapped(G + 41, Hr + 76, textGetString(targets[row].sexKey), body);
  wrapped(41, Hr + 93, textGetString("selectDescription"), head);
  std::snprintf(key, sizeof key, "%s_description", n);
  const int Hd = wrapped(G + 41, Hr + 110, textGetString(key), body);
  wrapped(41, Hr + Hd + 112, textGetString("selectStrengths"), head);
  std::snprintf(key, sizeof key, "%s_strengths", n);
  const int Hs = wrapped(G + 41, Hr + Hd + 129, textGetString(key), body);
  wrapped(41, Hr + Hd + Hs + 131, textGetString("selectWeaknesses"), head);
  std::snprintf(key, sizeof key, "%s_weaknesses", n);
  wrapped(G + 41, Hr + Hd + Hs + 148, textGetString(key), body);
  fontEnd();
}

// The task moves flareAlpha and this handles both ends of a fade: when dark, the new mode takes
// over and the fade turns upward; when fully shown, it stops.
void runFadeEnd() {
  if (flareDelta > 0.0f && flareAlpha >= 1.0f) {
    flareDelta = 0.0f;
  } else if (flareDelta < 0.0f && flareAlpha <= 0.0f) {
    selectMode = newMode;
    flareDelta = kFadeStep;
  }
  // Kept equal so that the brightness does not jump when the task goes back to deriving flareAlpha
  // from bodyAlpha.
  bodyAlpha = flareAlpha;
}

// Mode 1: choose a character.
void chooseStep() {
  const int R = playerSelectionCurrentRow();
  if (requestToExit) {
    // Backing out as a later player offers a return to the player before; for the first one the
    // question is whether to leave the selection.
    if (curPlayer > playerSelectStartPlayer) {
      msgAlpha += msgAlphaDelta;
      if (msgAlpha > 126) msgAlpha = 126;
      unsigned short body[160];
      // curPlayer counts from 0, so it is also the previous player's number as shown: for index 1
      // the text names player 1.
      usprintf(body, 160, textGetString("selectPrevPlayer"), curPlayer);
      unsigned short footer[160];
      usprintf(footer, 160, textGetString("MemcardYesNo"), padAcceptButtonFontChar, padBackButtonFontChar);
      hudShowMsg(textGetString("selectPrevPlayerTitle"), body, footer, msgAlpha, 0, 0);
      // The box needs eight frames to reach 126. Buttons count only then, so the press that opened
      // it cannot answer it as well.
      if (msgAlpha == 126 && msgAlphaDelta > 0) {
        if (pressedAccept()) startExitFade = 1, msgAlphaDelta = -16;
        else if (pressedBack()) startExitFade = 2, msgAlphaDelta = -16;
      }
      if (msgAlpha <= 0 && msgAlphaDelta < 0) {
        msgAlpha = 0;
        requestToExit = 0;
        if (startExitFade == 1) {
          const int prev = playerSelectInfo[curPlayer - 1].type;
          // Must come before curPlayer is lowered, as R belongs to the player who is leaving.
          initPosition(R, prev);
          --curPlayer;
          delta = kMoveDelta;
          playRowAnim(clampRow(prev), "intro2", 0.2f);
          selectMode = 8;
        }
        startExitFade = 0;
      }
    } else {
      const int answer = hudRunYesNo(playerSelectExitMessage, 0, curPlayer, 0, 0);
      if (answer == 2) allDone(1);
      else if (answer == 1) requestToExit = 0;
    }
    return;
  }
  if (flareDelta != 0.0f) {
    // True only on the frame when the page has gone dark, as runFadeEnd() below turns flareDelta
    // positive; the greeting and the spoken line therefore start once.
    if (flareDelta < 0.0f && flareAlpha <= 0.0f) {
      resetName();
      playRowAnim(R, "intro2", 0.2f);
      char sample[32];
      std::snprintf(sample, sizeof sample, "%s.vag", kVoiceSample[R]);
      if (auto* v = static_cast<_vagHeader*>(lumpFindResource(playerSelectSoundLump, sample)))
        soundPlaySound(v, nullptr, 1.0f, 1.0f, 0.0f);
    }
    runFadeEnd();
    return;
  }
  if (hermiteTime == 0.0f && delta == 0.0f) {
    hermDeltaScale = 1.0f;
    const uint32_t held = input().held;
    // Reads the held buttons, so keeping a direction pressed walks on to the next character each
    // time the camera arrives.
    if ((held & (PAD_RIGHT | PAD_STICK_RIGHT)) && R < kSelectRows - 1) {
      delta = kMoveDelta;
      charDelta = 1;
      initPosition(R, R + 1);
      engineSetBlur(73);
    } else if ((held & (PAD_LEFT | PAD_STICK_LEFT)) && R > 0) {
      delta = kMoveDelta;
      charDelta = -1;
      initPosition(R, R - 1);
      engineSetBlur(73);
    } else if (pressedAccept()) {
      fadeTo(2);
      maxSlider = targets[R].beard + 3;
      otherHermiteTime = 1.0f;
      curSlider = lastSlider = 0;
      menuPlayFx("menu_main_accept.anm");
    } else if (pressedBack()) {
      requestToExit = 1;
      msgAlpha = 0;
      msgAlphaDelta = 16;
      menuPlayFx("menu_main_back.anm");
    }
  } else if (charDelta != 0 && hermiteTime > 0.5f) {
    record().type = static_cast<int8_t>(clampRow(record().type + charDelta));
    charDelta = 0;
  }
  if (bodyAlpha > 0.0f) drawChoicePanel(R);
}

// Mode 2: shape the look.
void lookStep() {
  const int R = playerSelectionCurrentRow();
  const SelectTarget& t = targets[R];
  const bool resting = otherHermiteTime >= 1.0f;
  if (flareDelta != 0.0f) {
    runFadeEnd();
  } else if (!resting) {
    // The marker box glides for 9 frames, during which no input is taken.
    otherHermiteTime += 0.12f;
    if (otherHermiteTime > 1.0f) otherHermiteTime = 1.0f;
  } else {
    lastSlider = curSlider;
    const uint32_t repeat = input().repeat;
    if (pressedAccept()) {
      playerEntry& e = record();
      e.hair = hairStyleSetting[R];
      e.hairColour = hairColorSetting[R];
      e.skin = skinSetting[R];
      e.beard = beardSetting[R];
      // Abilities and free points are reset together. Doing only one of them would let a player
      // who went back to the look page gain or lose points.
      for (int i = 0; i < 4; ++i) e.abilities[i] = static_cast<int8_t>(abilityTable[t.characterClass][i]);
      statAllocation = kSelectAbilityPoints;
      curStat = 0;
      statAllocWarn = 0;
      fadeTo(3);
    } else if (pressedBack()) {
      playRowAnim(R, "intro4", 0.3f);
      fadeTo(1);
    } else if ((repeat & (PAD_UP | PAD_STICK_UP)) && curSlider > 0) {
      --curSlider;
      otherHermiteTime = 0.0f;
      menuPlayFx("menu_main_accept.anm");
    } else if ((repeat & (PAD_DOWN | PAD_STICK_DOWN)) && curSlider < maxSlider - 1) {
      ++curSlider;
      otherHermiteTime = 0.0f;
      menuPlayFx("menu_main_accept.anm");
    }
  }
  const int W = getSummaryWidth(), G = getSummaryGap();
  unsigned short title[160];
  usprintf(title, 160, textGetString("selectCustomLookTitle"), padAcceptButtonFontChar);
  fontStart(smallFont, 6, argb(99.0f * flareAlpha, 0x316864), -1);
  fontPrintWrapu(41, 49, title, W - G - getSummaryGapWrap(), -100, 600, 17);
  const char* labels[4] = {"selectCustomLookSkin", "selectCustomLookHairStyle", "selectCustomLookHairColor",
                           "selectCustomLookBeard"};
  for (int i = 0; i < maxSlider && i < 4; ++i) fontPrintCenteredu(21 + W / 2, 104 + 52 * i, textGetString(labels[i]), 1000000);
  fontEnd();
  const float e = evalHermite(otherHermiteTime, 0.0f, 1.0f, 0.5f, 0.5f);
  // Glides from the old slider to the new: from 1 to 2 at the halfway point gives 104 + 52 x 1.5 =
  // 182.
  const int y = 104 + static_cast<int>(52.0f * (static_cast<float>(lastSlider) + static_cast<float>(curSlider - lastSlider) * e));
  boxDraw(G + 41, y, G + 41 + getSliderWidth(), y + 52, 6, (throbColour() & 0xFFFFFFu) | argb(128.0f * flareAlpha, 0), 0);
  // A single choice puts the slider at 0 and avoids a division by zero; the second of five skins
  // gives 0.25.
  auto ratio = [](int v, int count) { return count > 1 ? static_cast<float>(v) / static_cast<float>(count - 1) : 0.0f; };
  const float values[4] = {ratio(skinSetting[R], t.skinCount), ratio(getHairStyle(R), t.hairStyleCount),
                           ratio(hairColorSetting[R], t.hairColorCount), ratio(beardSetting[R] + 1, t.beardCount)};
  // Must stay in the order of the labels and values above, as one index serves all three.
  int (*const steppers[4])(int, int) = {changeSkin, changeHairStyle, changeHairColor, changeBeard};
  for (int i = 0; i < maxSlider && i < 4; ++i) {
    // Only the marked slider gets the player's pad, and not during a glide or a fade; the others
    // are passed -1.
    const bool reads = i == curSlider && otherHermiteTime >= 1.0f && flareDelta == 0.0f;
    int result = 0;
    hudRunSlider(G + 51, 130 + 52 * i, W - 81, 10, 6, argb(128.0f * flareAlpha, 0x202020), values[i], &result,
                 reads ? curPlayer : -1);
    if (reads && result != 0 && steppers[i](R, result)) menuPlayFx("menu_main_toggle.anm");
  }
}

// Mode 3: abilities.
void abilityStep() {
  const int R = playerSelectionCurrentRow();
  const int cls = targets[R].characterClass;
  playerEntry& e = record();
  if (flareDelta != 0.0f) {
    runFadeEnd();
  } else if (statAllocWarn) {
    msgAlpha += msgAlphaDelta;
    if (msgAlpha > 126) msgAlpha = 126;
    if (msgAlpha <= 0 && msgAlphaDelta < 0) {
      msgAlpha = 0;
      statAllocWarn = 0;
    } else {
      unsigned short footer[160];
      usprintf(footer, 160, textGetString("MemcardContinue"), padAcceptButtonFontChar);
      hudShowMsg(textGetString("selectSetStatsWarnTitle"), textGetString("selectSetStatsWarnBody"), footer, msgAlpha, 0,
                 0);
      if (msgAlpha == 126 && pressedAccept()) msgAlphaDelta = -16;
    }
  } else {
    const uint32_t repeat = input().repeat;
    if (pressedAccept()) {
      // The name page opens only when every point is spent; otherwise the warning box comes up.
      if (statAllocation == 0) {
        switchToNamePad();
        fadeTo(4);
      } else {
        statAllocWarn = 1;
        msgAlpha = 0;
        msgAlphaDelta = 16;
      }
    } else if (pressedBack()) {
      fadeTo(2);
    } else if ((repeat & (PAD_UP | PAD_STICK_UP)) && curStat > 0) {
      --curStat;
      menuPlayFx("menu_main_accept.anm");
    } else if ((repeat & (PAD_DOWN | PAD_STICK_DOWN)) && curStat < 3) {
      ++curStat;
      menuPlayFx("menu_main_accept.anm");
    } else if ((repeat & (PAD_RIGHT | PAD_STICK_RIGHT)) && statAllocation > 0 && e.abilities[curStat] < 100) {
      ++e.abilities[curStat];
      --statAllocation;
      menuPlayFx("menu_main_toggle.anm");
    } else if ((repeat & (PAD_LEFT | PAD_STICK_LEFT)) && e.abilities[curStat] > abilityTable[cls][curStat]) {
      --e.abilities[curStat];
      ++statAllocation;
      menuPlayFx("menu_main_toggle.anm");
    }
  }
  const int W = getSummaryWidth(), G = getSummaryGap();
  unsigned short line[160];
  usprintf(line, 160, textGetString("selectSetStats"), padAcceptButtonFontChar);
  fontStart(smallFont, 6, argb(99.0f * flareAlpha, 0x316864), -1);
  fontPrintWrapu(41, 49, line, W - G - getSummaryGapWrap(), -100, 600, 17);
  fontColor(argb(99.0f * flareAlpha, 0x325D18), -1, 0);
  fontPrintu(41, 83, textGetString("selectStatAllocate"), 1000000);
  usprintf(line, 160, "%d", statAllocation);
  fontPrintCenteredu(W - 19, 83, line, 1000000);
  for (int i = 0; i < 4; ++i) {
    const int y = 117 + 17 * i;
    fontColor(i == curStat ? throbColour() : argb(79.0f * flareAlpha, 0x585E5D), -1, 0);
    fontPrintu(41, y, textGetString(statTable[i]), 1000000);
    usprintf(line, 160, "%d", static_cast<int>(e.abilities[i]));
    fontPrintCenteredu(W - 39, y, line, 1000000);
    if (i == curStat) {
      usprintf(line, 160, "%c", kGlyphRight);
      fontPrintCenteredu(W - 19, y, line, 1000000);
      if (e.abilities[i] > abilityTable[cls][i]) {
        usprintf(line, 160, "%c", kGlyphLeft);
        fontPrintCenteredu(W - 57, y, line, 1000000);
      }
    }
  }
  static const char* const descriptions[4] = {"selectStatStrengthDesc", "selectStatIntelDesc",
                                              "selectStatDexterityDesc", "selectStatStaminaDesc"};
  fontColor(argb(79.0f * flareAlpha, 0x585E5D), -1, 0);
  fontPrintWrapu(41, 219, textGetString(descriptions[curStat & 3]), W - G - getSummaryGapWrap(), -100, 600, 17);
  fontEnd();
}

void nameStep() {
  const int R = playerSelectionCurrentRow();
  if (flareDelta != 0.0f) {
    runFadeEnd();
  } else {
    const int r = doNamePad();
    if (r == 1) {
      playRowAnim(R, "intro4", 0.3f);
      // The last player of this run: with start 1 and count 2, player 1 goes on to the hand-over
      // and player 2 to the finish.
      if (curPlayer - playerSelectStartPlayer == playerSelectCount - 1) {
        hudResetFadeScreen(0);
        selectMode = 5;
      } else {
        msgAlpha = 0;
        msgAlphaDelta = 16;
        fadeTo(6);
      }
    } else if (r == -1) {
      fadeTo(3);
    }
  }
  // The mode may have changed earlier in this frame, and the pad must then not be drawn again.
  if (selectMode == 4) drawNamePad();
}

void finishStep() {
  const int R = playerSelectionCurrentRow();
  NPC* n = targetObjs[R];
  // Lets the closing animation reach its held end before the screen fades; a row without an NPC or
  // an animation does not wait.
  if (n && n->anim.count > 0 && !(n->anim.flags & kAnimHeldEnd)) return;
  if (hudFadeScreen(4) >= 128) allDone(0);
}

void nextPlayerStep() {
  const int R = playerSelectionCurrentRow();
  if (flareDelta != 0.0f) {
    runFadeEnd();
    return;
  }
  NPC* n = targetObjs[R];
  if (n && (n->anim.flags & 0x10)) return;
  msgAlpha += 16;
  if (msgAlpha > 126) msgAlpha = 126;
  unsigned short body[160], footer[160];
  // Shown numbers count from 1: player index 0 gives "1" as the one who is done and "2" as the
  // next.
  usprintf(body, 160, textGetString("selectNextPlayer"), curPlayer + 1, curPlayer + 2);
  usprintf(footer, 160, textGetString("MemcardContinueBack"), padAcceptButtonFontChar, padBackButtonFontChar);
  hudShowMsg(textGetString("selectNextPlayerTitle"), body, footer, msgAlpha, 0, 0);
  if (msgAlpha < 126) return;
  if (pressedAccept()) {
    msgAlpha = 0;
    initPostSelect();
  } else if (pressedBack()) {
    msgAlpha = 0;
    playRowAnim(R, "intro2", 0.2f);
    otherHermiteTime = 1.0f;
    selectMode = 4;
    flareDelta = kFadeStep;
  }
}

}  // namespace

void playerSelectionTask() {
  // One full pulse over 64 frames, from 0 to 1: red runs from 109 to 155 and green from 110 to
  // 153.
  const float h = (std::sin(static_cast<float>(drawFrameNm & 63) * 0.015873f * kTwoPi) + 1.0f) / 2.0f;
  throbR = static_cast<int>(std::lround(46.0f * h)) + 109;
  throbG = static_cast<int>(std::lround(43.0f * h)) + 110;
  throbB = 104;
  throbA = static_cast<int>(95.0f * flareAlpha);
  if (gameLevelLoading || (gameCam && gameCam->GetMode() != 0)) return;

  for (int r = 0; r < kSelectRows; ++r) {
    NPC* n = targetObjs[r];
    // Only an NPC that has finished its animation and has no other queued gets a new stance.
    if (!n || !(n->anim.flags & kAnimHeldEnd) || n->anim.count >= 2) continue;
    // The finished character holds its flourish's last pose while the screen
    // fades: a new stance would hold the fade back until it ended too.
    if (selectMode == 5 && r == playerSelectionCurrentRow()) continue;
    if (AnimationHeader* a = npcAnim(r, (n->anim.flags & 0x8) ? "intro3" : "intro1"))
      animAddTransitionTo(&n->anim, a, 0.2f, kAnimTransition | kAnimHold);
  }
  moveCamera();
  npcLookAtCamera();

  if (firstTime) {
    // Holds the camera at the start of its way until the screen has faded in.
    hermiteTime = 0.0f;
    if (hudFadeScreen(-8) > 0) return;
    firstTime = 0;
  }

  if (flareDelta == 0.0f) {
    const bool rests = hermiteTime == 0.0f && delta == 0.0f;
    // Outside page fades the panels follow the camera: they come up while it rests and go down
    // while it travels or lockAlpha is set.
    if (rests && lockAlpha == 0.0f) {
      bodyAlpha += 0.1308f;
      if (bodyAlpha > 1.0f) bodyAlpha = 1.0f;
    } else {
      bodyAlpha -= 0.1571892f;
      if (bodyAlpha < 0.0f) bodyAlpha = 0.0f;
    }
    flareAlpha = bodyAlpha;
    headerAlpha += 0.1308f;
    if (headerAlpha > 1.0f) headerAlpha = 1.0f;
  } else {
    flareAlpha += 1.2f * flareDelta;
    if (flareAlpha < 0.0f) flareAlpha = 0.0f;
    if (flareAlpha > 1.0f) flareAlpha = 1.0f;
  }

  switch (selectMode) {
    case 0:
      selectMode = 1;
      hermDeltaScale = kSlowScale;
      break;
    case 1: chooseStep(); break;
    case 2: lookStep(); break;
    case 3: abilityStep(); break;
    case 4: nameStep(); break;
    case 5: finishStep(); break;
    case 6: nextPlayerStep(); break;
    case 7:
      hermDeltaScale = kSlowScale;
      if (delta == 0.0f && hermiteTime == 0.0f) {
        // The order matters: record() follows curPlayer, and initPreSelect() reads the type set
        // just before.
        ++curPlayer;
        record().type = 0;
        initPreSelect();
      }
      break;
    case 8:
      hermDeltaScale = kSlowScale;
      if (delta == 0.0f && hermiteTime == 0.0f) {
        // The camera has come back to the previous player's character, who goes on at the name
        // page with the earlier choices kept.
        switchToNamePad();
        selectMode = 4;
      }
      break;
    default: break;
  }
  // A step above may have ended the selection through allDone(), and nothing must be drawn after
  // that.
  if (!playerSelRunning) return;

  if (selectMode != 6 && selectMode != 7) {
    textureSmoothBorder(21, 29, getSummaryWidth(), 374, 6, argb(76.0f * bodyAlpha, 0), 0, 0, 0);
    if (flareAlpha > 0.0f) drawPrompt();
  }
}
