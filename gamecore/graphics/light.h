// Lights: the scene's primary and secondary directional lights with the
// ambient colours, the local point lights kept in a 90 x 90 grid over the
// level, and the small light blocks appended to model packets that the
// vector-unit-1 program lights vertices from.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Packet;
struct PolysetHeader;

// A point light, owned by the object that shines it; linked into the grid
// while active.
struct Light {
  Light* next = nullptr;    // next light of the same cell or list
  Light** link = nullptr;   // what points at this light; null while not linked
  int8_t mode = 0;          // used only while interfaceMode equals it
  int8_t floor = 0;         // non-zero: also lights floor sprites
  int16_t colour[4] = {};   // character colour R, G, B (fourth unused)
  uint16_t worldColour[4] = {};
  float radius = 0;         // reach for characters and the grid search
  float falloff = 0;        // intensity = clamp((radius^2 - d^2) * falloff, 0, 1)
  float worldRadius = 0;    // reach for world geometry; 0: lights no world
  float worldFalloff = 0;
  float worldKind = 0;      // below 1.0 and from 1.0 fill opposite ends of the world block
  Point3 position = {0, 0, 0};

  Light() = default;
  // The copy of an object's light: every field, but links of its own; when
  // the source shines (either link word set) the copy joins the grid too,
  // so that both shine, and a copy of a dark light stays dark.
  Light(const Light& source);
  Light& operator=(const Light&) = default;
  ~Light();
};

constexpr int kLightGridCells = 90;
constexpr int kLightGridOrigin = 11520;  // the grid spans -11,520 ... 11,520
constexpr int kLightSearchMargin = 300;
extern Light* lightGrid[kLightGridCells][kLightGridCells];  // [cy][cx]
extern Light* offTheGrid;

struct LightScene {
  Point3 direction;        // world-space direction of the primary light
  Point3 primaryCamera;    // in camera space, z negated
  Point3 secondaryCamera;
  uint8_t primaryColour[4], ambientColour[4];          // in use for characters
  uint8_t basePrimaryColour[4], baseAmbientColour[4];  // as set
  int32_t worldAmbient;
};
extern LightScene scene, savedScene;

// Per-draw parameters (reset to the scene after each draw).
extern int16_t charAmbient[4], charDirect[4], charDirect2[4];
extern Point3 charDirectDir, charDirectDir2;
extern float charScaleR, charScaleG, charScaleB;
extern int ambientOnly, disableVolumetricLighting;
extern int interfaceMode;
extern float globalCharLightScale;
extern int saveValid;
extern Light* saveBestList[3];

// The shadow caster's view of the lights.
struct LightResult {
  struct {
    int8_t dx, dy;
    uint8_t intensity;
  } light[3];
  int8_t sunDx, sunDy;
  uint8_t sunIntensity;
};
static_assert(sizeof(LightResult) == 12, "three lights and the sun, three bytes each");

// Sizes of the blocks appended to packets.
constexpr int kCharacterLightBlockBytes = 104;
constexpr int kWorldLightBlockBytes = 144;
// Vector-unit-1 data memory quadwords written at frame start.
constexpr uint32_t kVu1WorldAmbientQword = 0x3FC;
constexpr uint32_t kVu1CharAmbientQword = 0x3FD;
constexpr uint32_t kVu1CameraHeightQword = 0x3FA;  // its w
// Where the world light entries keep the block for the world's polygon
// programs: 4 colour rows as floats (R, G, B, A per slot), then the six rows
// of kind, x, y, z, squared reach and falloff, one float per slot each.
constexpr uint32_t kVu1WorldLightColours = 0x3E0;
constexpr uint32_t kVu1WorldLightValues = 0x3E4;
// The vector-unit-1 entries of the world light block.
constexpr int kVu1EntryWorldLightPositions = 4;
constexpr int kVu1EntryWorldLightColours = 14;

// ---- grid -----------------------------------------------------------------------
void lightAdd(Light* light);
void lightActivate(Light* light);
void lightDeactivate(Light* light);
void lightUpdatePosition(Light* light);
// Gives a light the same reach on characters and world, with the falloff
// 1 / radius^2, and registers it where it stands. A radius of 0 or below
// switches the light off (it is taken out of the grid) until a later call
// gives it a reach again: a shrinking light never gets an infinite falloff.
void lightSetRadius(Light* light, float radius);
// The list a position belongs to (a cell, or offTheGrid).
Light** lightCellOf(Point3 position);
// Lights of the cells covering p +- 300 whose box of half-size radius holds p
// and whose mode is interfaceMode: at most max - 1, then a null. Returns the count.
int findLightsAtPoint(Point3 p, Light** out, int max);
int findLightsInBox_forWorld(Box box, Light** out, int max);

// ---- scene -----------------------------------------------------------------------
// Also binds the world light entries of vector unit 1.
void lightInit();
void transformSceneLightTask();
void lightSetSceneLights(Point3 direction, int r1, int g1, int b1, int a1, int r2, int g2, int b2,
                         int a2, int worldAmbient);
void lightPushSceneLights(Point3 direction, int r1, int g1, int b1, int a1, int r2, int g2, int b2,
                          int a2, int worldAmbient);
void lightPopSceneLights();
void lightClear();
void lightGlobalCharLightScale(float scale);
void lightSetCharLightBoost(float boost);
void lightVU0StoppedProcessing();
void lightResetOptionalParams();
void lightSetColorScale(float r, float g, float b);
void lightSetAmbientColor(short* colour);
void lightSetAmbientOffset(short* offset);
void lightSetAmbientOnly();
void lightSetPrimaryDirectional(Point3 direction, short* colour);
void lightSetSecondaryDirectional(Point3 direction, short* colour);
void lightDisableLocalLights();
void lightDisableVolumetricLighting();
void lightGetAmbient(short* out);

// ---- light blocks ------------------------------------------------------------------
void lightSetupForCharacter(Packet* p, Point3 position);
void lightSetupAmbientOnly(Packet* p);
void lightSetupNonDirectionalDirectional(Packet* p);
void lightSetupAmbientAndDirOnly(Packet* p, Point3 position, float scale);
int lightSetupForWorld(Packet* p, PolysetHeader* polyset);
void lightSetupAmbientWorld(Packet* p, int level);
void lightCharacterShadow(Point3 position, LightResult* out);
unsigned int lightFloorSprite(Point3 position);
