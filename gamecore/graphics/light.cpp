// Lights: the grid of point lights, the scene lights and the light blocks.
#include "gamecore/graphics/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/task.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"
#include "platform/vif.h"

Light* lightGrid[kLightGridCells][kLightGridCells];
// Lights whose position falls outside the grid are kept here so they can still be unlinked;
// searchCells walks only lightGrid and does not find them.
Light* offTheGrid = nullptr;
LightScene scene, savedScene;
int16_t charAmbient[4], charDirect[4], charDirect2[4];
Point3 charDirectDir, charDirectDir2;
float charScaleR = 1, charScaleG = 1, charScaleB = 1;
int ambientOnly = 0, disableVolumetricLighting = 0;
// Zero while world lights apply. lightPushSceneLights counts its nesting here and
// lightDisableLocalLights adds 10; a search accepts a light only when its mode equals this value.
int interfaceMode = 0;
float globalCharLightScale = 1.0f;
// Set by lightCharacterShadow and cleared by the next lightSetupForCharacter, which then reuses
// saveBestList instead of searching again.
int saveValid = 0;
Light* saveBestList[3];

namespace {

constexpr int kMaxSearch = 32;
// Selection keys above this are never taken: (2,097,152 << 7) | 31.
constexpr int32_t kKeyLimit = 0x1000001F;
constexpr uint32_t kVifUnpackLightDirs = 0x6C03C000;    // V4-32, 3 quadwords
constexpr uint32_t kVifUnpackCharColours = 0x6D058000;  // V4-16, 5 rows
constexpr uint32_t kVifUnpackWorldColours = 0x6D048000; // V4-16, 4 rows
constexpr uint32_t kVifUnpackWorldLights = 0x6C06C000;  // V4-32, 6 quadwords
constexpr int kEntryWorldPositions = kVu1EntryWorldLightPositions, kEntryWorldColours = kVu1EntryWorldLightColours;
constexpr int kEntryCharDirections = 16, kEntryCharColours = 36;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A float taken to an int the way the hardware truncates, held to the range
// where it can still be shifted left by 7 without leaving 32 bits.
int32_t shiftableTrunc(float v) {
  constexpr float kHi = 16777215.0f, kLo = -16777216.0f;
  if (!(v < kHi)) return 16777215;  // NaN counts as far
  if (v < kLo) return -16777216;
  return static_cast<int32_t>(v);
}

// The value sits above the low 7 bits and the index fills them, so equal values are ordered by
// search position and no two keys tie. Value 3 at index 2 gives 386. The index must stay below
// 128.
int32_t selectionKey(float value, int index) {
  return static_cast<int32_t>(static_cast<uint32_t>(shiftableTrunc(value)) << 7) | index;
}

// Cells are 256 units wide. Out-of-range and NaN inputs give -1 before the cast to int, which
// would be undefined for them.
int cellIndex(float v) {
  if (!(v > -1e9f && v < 1e9f)) return -1;
  const int i = (static_cast<int>(v) + kLightGridOrigin) >> 8;
  return i;
}
int clampCell(int c) { return std::clamp(c, 0, kLightGridCells - 1); }

Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero (a light at the point it lights has no direction).
Point3 normalise(Point3 v) {
  const float len = std::sqrt(dot(v, v));
  if (!(len > 0)) return {0, 0, 0};
  return {v.x / len, v.y / len, v.z / len};
}

Point3 toCamera(Point3 v) {
  Point3 out;
  matTransform34Vec(&out, &worldCameraMatrix, &v);
  out.z = -out.z;
  return out;
}

// link points at whichever pointer holds this light, the list head or the previous light's next,
// so removal needs neither the cell nor a walk. A null link means the light is in no list, and the
// call does nothing.
void unlink(Light* l) {
  if (!l->link) return;
  *l->link = l->next;
  // The successor is now held by a different pointer; without this its own later removal would
  // write through the departed light.
  if (l->next) l->next->link = l->link;
  l->next = nullptr;
  l->link = nullptr;
}

// Pushes at the head. The light must not be in a list already, which lightAdd ensures by unlinking
// first.
void linkInto(Light** head, Light* l) {
  l->next = *head;
  if (l->next) l->next->link = &l->next;
  *head = l;
  l->link = head;
}

// The `places` lights of smallest key, in order; the rest of best is null.
template <class KeyFn>
void selectBest(Light** found, int count, KeyFn key, Light** best, int places) {
  // Room for four keys, so places must not exceed 4.
  int32_t keys[4];
  for (int j = 0; j < places; ++j) {
    keys[j] = kKeyLimit;
    best[j] = nullptr;
  }
  for (int i = 0; i < count; ++i) {
    const int32_t k = key(found[i], i);
    for (int j = 0; j < places; ++j) {
      if (k < keys[j]) {
        // Shift the worse entries down one place to open slot j; the last one drops out.
        for (int m = places - 1; m > j; --m) {
          keys[m] = keys[m - 1];
          best[m] = best[m - 1];
        }
        keys[j] = k;
        best[j] = found[i];
        break;
      }
    }
  }
}

// The key is squared distance minus squared radius, so the light reaching deepest past the point
// wins, not simply the nearest. Radius 200 at distance 100 gives -30000 and beats radius 100 at
// distance 50, which gives -7500.
void findCharacterLights(Point3 p, Light** best, int places) {
  Light* found[kMaxSearch];
  const int n = findLightsAtPoint(p, found, kMaxSearch);
  selectBest(
      found, n,
      [&](Light* l, int i) {
        const Point3 v = sub(p, l->position);
        return selectionKey(dot(v, v) - l->radius * l->radius, i);
      },
      best, places);
}

void copy4(int16_t* to, const uint8_t* from) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}

// Colour arguments keep only their low 8 bits, so 256 becomes 0. The base copies stay unscaled;
// lightVU0StoppedProcessing derives the working colours from them.
void setScene(Point3 direction, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
              int worldAmbient) {
  scene.direction = normalise(direction);
  const uint8_t primary[4] = {static_cast<uint8_t>(r1), static_cast<uint8_t>(g1), static_cast<uint8_t>(b1),
                              static_cast<uint8_t>(a1)};
  const uint8_t ambient[4] = {static_cast<uint8_t>(r2), static_cast<uint8_t>(g2), static_cast<uint8_t>(b2),
                              static_cast<uint8_t>(a2)};
  std::memcpy(scene.primaryColour, primary, 4);
  std::memcpy(scene.basePrimaryColour, primary, 4);
  std::memcpy(scene.ambientColour, ambient, 4);
  std::memcpy(scene.baseAmbientColour, ambient, 4);
  scene.worldAmbient = worldAmbient;
  transformSceneLightTask();
  lightResetOptionalParams();
}

// ---- block writing ------------------------------------------------------------------

void putRow16(Packet* p, const int16_t* c) {
  // Going through unsigned halves keeps a negative component from sign-extending over its
  // neighbour in the packed word.
  uint16_t u[4];
  std::memcpy(u, c, 8);
  packetWord(p, u[0] | static_cast<uint32_t>(u[1]) << 16);
  packetWord(p, u[2] | static_cast<uint32_t>(u[3]) << 16);
}

struct CharLights {
  Point3 dir[4];       // local 0, local 1, secondary, primary
  int16_t colour[5][4];  // the same, then ambient
};

// Directions go out transposed: the four x values, then the four y, then the four z. Each unpack
// is followed by the call that starts the program for it, so the two halves must keep this order.
// The block is 26 words.
void writeCharacterBlock(Packet* p, const CharLights& c) {
  packetWord(p, kVifUnpackLightDirs);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 4; ++l) {
      const Point3& d = c.dir[l];
      packetFloat(p, k == 0 ? d.x : (k == 1 ? d.y : d.z));
    }
  packetWord(p, vifMscal(kEntryCharDirections));
  packetWord(p, kVifUnpackCharColours);
  for (const auto& row : c.colour) putRow16(p, row);
  packetWord(p, vifMscal(kEntryCharColours));
}

// A null light leaves a zero direction and black colour, so unused places need no special case.
// The direction runs from the lit point towards the light.
void localLight(const Light* l, Point3 p, Point3* dir, int16_t* colour) {
  *dir = {0, 0, 0};
  std::memset(colour, 0, 8);
  if (!l) return;
  const Point3 v = sub(l->position, p);
  // With the falloff lightSetRadius stores, this is 1 - d²/r²: radius 200 at distance 100 gives
  // 30000 / 40000 = 0.75. Lights that passed the cube test but lie beyond the radius clamp to 0.
  const float i = clamp01((l->radius * l->radius - dot(v, v)) * l->falloff);
  colour[0] = static_cast<int16_t>(l->colour[0] * i * charScaleR);
  colour[1] = static_cast<int16_t>(l->colour[1] * i * charScaleG);
  colour[2] = static_cast<int16_t>(l->colour[2] * i * charScaleB);
  *dir = toCamera(normalise(v));
}

void scaled(int16_t* out, const int16_t* in, float m) {
  for (int c = 0; c < 3; ++c) out[c] = static_cast<int16_t>(in[c] * m);
  out[3] = in[3];
}

bool lightMapApplies() { return world && interfaceMode == 0 && !disableVolumetricLighting; }

// One light as the world block carries it: position and reach in quarter units, and the falloff
// negated by lightSetupForWorld.
struct WorldSlot {
  uint16_t colour[4];
  float kind, x, y, z, radius2, falloff;
};

// Written by field rather than by light, so each quadword holds one value for all four slots. The
// colours and their program call come first, then the six rows of values and theirs.
void writeWorldBlock(Packet* p, const WorldSlot* s) {
  packetWord(p, kVifUnpackWorldColours);
  for (int i = 0; i < 4; ++i) {
    int16_t row[4];
    std::memcpy(row, s[i].colour, 8);
    putRow16(p, row);
  }
  packetWord(p, vifMscal(kEntryWorldColours));
  packetWord(p, kVifUnpackWorldLights);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].kind);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].x);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].y);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].z);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].radius2);
  for (int i = 0; i < 4; ++i) packetFloat(p, s[i].falloff);
  packetWord(p, vifMscal(kEntryWorldPositions));
}

WorldSlot emptySlot() { return WorldSlot{{0, 0, 0, 0}, 1.0f, 0, 0, 0, 0, 0}; }

void putFloat(uint8_t* at, float v) { std::memcpy(at, &v, 4); }

// Entry 14: the four colour rows (V4-16, sign-extended) just unpacked at the
// buffer top, kept as floats.
void worldLightColours(HostVuRun& r) {
  for (uint32_t i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) r.floats(kVu1WorldLightColours + i)[k] = static_cast<float>(r.ints(r.top + i)[k]);
}

// Entry 4: the six rows of positions and reaches, kept as they came.
void worldLightPositions(HostVuRun& r) {
  for (uint32_t i = 0; i < 6; ++i) std::memcpy(r.floats(kVu1WorldLightValues + i), r.floats(r.top + i), 16);
}

}  // namespace

// ---- grid ----------------------------------------------------------------------------

Light::Light(const Light& source)
    : mode(source.mode),
      floor(source.floor),
      radius(source.radius),
      falloff(source.falloff),
      worldRadius(source.worldRadius),
      worldFalloff(source.worldFalloff),
      worldKind(source.worldKind),
      position(source.position) {
  // The list pointers are not copied, since two lights sharing one link would corrupt the list. A
  // copy of a linked light is instead added to the grid in its own right.
  for (int i = 0; i < 4; ++i) {
    colour[i] = source.colour[i];
    worldColour[i] = source.worldColour[i];
  }
  if (source.next || source.link) lightAdd(this);
}

// Without this the cell's list would keep a pointer to a destroyed light.
Light::~Light() { unlink(this); }

// Rows are y and columns are x. The returned head belongs to the grid or to offTheGrid and is
// never null.
Light** lightCellOf(Point3 position) {
  const int cx = cellIndex(position.x), cy = cellIndex(position.y);
  if (cx < 0 || cy < 0 || cx >= kLightGridCells || cy >= kLightGridCells) return &offTheGrid;
  return &lightGrid[cy][cx];
}

// Unlinking first makes this usable both to add a light and to move one to the cell of its present
// position.
void lightAdd(Light* light) {
  unlink(light);
  linkInto(lightCellOf(light->position), light);
}
void lightActivate(Light* light) { lightAdd(light); }
void lightDeactivate(Light* light) { unlink(light); }
// Needed after position changes, or searches keep looking for the light in its old cell. A
// deactivated light stays out of the grid.
void lightUpdatePosition(Light* light) {
  if (light->link) lightAdd(light);
}
// Sets both the character and the world reach. Zero, negative or NaN removes the light from the
// grid; a positive radius links it, even if it had been deactivated.
void lightSetRadius(Light* light, float radius) {
  if (!(radius > 0.0f)) {
    light->radius = light->worldRadius = 0.0f;
    light->falloff = light->worldFalloff = 0.0f;
    lightDeactivate(light);
    return;
  }
  light->radius = light->worldRadius = radius;
  light->falloff = light->worldFalloff = 1.0f / (radius * radius);
  lightAdd(light);
}

namespace {
// Returns at most max - 1 lights, because the last place is kept for the terminating null; a
// buffer of 32 yields up to 31. With max of 0 or less nothing is written.
template <class Accept>
int searchCells(float x0, float y0, float x1, float y1, Light** out, int max, Accept accept) {
  int n = 0;
  if (max <= 0) return 0;
  // A light is stored only in the cell of its centre, so the range is widened by the margin to
  // reach lights centred outside the box that still touch it.
  const int cx0 = clampCell(cellIndex(x0 - kLightSearchMargin)), cx1 = clampCell(cellIndex(x1 + kLightSearchMargin));
  const int cy0 = clampCell(cellIndex(y0 - kLightSearchMargin)), cy1 = clampCell(cellIndex(y1 + kLightSearchMargin));
  for (int cy = cy0; cy <= cy1; ++cy)
    for (int cx = cx0; cx <= cx1; ++cx)
      for (Light* l = lightGrid[cy][cx]; l; l = l->next) {
        if (n >= max - 1) goto done;
        if (l->mode == interfaceMode && accept(l)) out[n++] = l;
      }
done:
  out[n] = nullptr;
  return n;
}
}  // namespace

// This tests a cube around each light, not a sphere, so lights near its corners are returned
// although the point is past their radius.
int findLightsAtPoint(Point3 p, Light** out, int max) {
  return searchCells(p.x, p.y, p.x, p.y, out, max, [&](Light* l) {
    return std::fabs(p.x - l->position.x) <= l->radius && std::fabs(p.y - l->position.y) <= l->radius &&
           std::fabs(p.z - l->position.z) <= l->radius;
  });
}

int findLightsInBox_forWorld(Box box, Light** out, int max) {
  return searchCells(box.min.x, box.min.y, box.max.x, box.max.y, out, max, [&](Light* l) {
    const float r = l->worldRadius;
    if (r == 0) return false;
    const Point3& c = l->position;
    return c.x + r >= box.min.x && c.x - r <= box.max.x && c.y + r >= box.min.y && c.y - r <= box.max.y &&
           c.z + r >= box.min.z && c.z - r <= box.max.z;
  });
}

// ---- scene -----------------------------------------------------------------------------

void lightInit() {
  // A restart detaches the lights still linked from before it: their owners
  // may be destroyed later, and must not then write into the fresh grid.
  auto detach = [](Light*& head) {
    Light* l = head;
    for (int n = 0; l && n < 4096; ++n) {
      // Read next before clearing it, or the rest of the list would be lost.
      Light* next = l->next;
      l->next = nullptr;
      l->link = nullptr;
      l = next;
    }
    head = nullptr;
  };
  for (auto& row : lightGrid)
    for (Light*& head : row) detach(head);
  detach(offTheGrid);
  interfaceMode = 0;
  globalCharLightScale = 1.0f;
  saveValid = 0;
  scene = LightScene{};
  scene.direction = normalise({-1, -1, 1});
  const uint8_t primary[4] = {64, 70, 80, 0}, ambient[4] = {32, 32, 32, 0};
  std::memcpy(scene.primaryColour, primary, 4);
  std::memcpy(scene.basePrimaryColour, primary, 4);
  std::memcpy(scene.ambientColour, ambient, 4);
  std::memcpy(scene.baseAmbientColour, ambient, 4);
  scene.worldAmbient = 128;
  savedScene = scene;
  transformSceneLightTask();
  lightResetOptionalParams();
  // The direct call above fills the camera-space directions at once; the task renews them as the
  // camera matrix changes.
  engineAddTask(transformSceneLightTask, 12, "transformSceneLight", 0);
  // These entry numbers must match the calls writeWorldBlock puts in the packet.
  hostVuSetProgram(HostVif::Vif1, kEntryWorldColours, worldLightColours);
  hostVuSetProgram(HostVif::Vif1, kEntryWorldPositions, worldLightPositions);
}

// The secondary light comes from the opposite side at half the height: (0.6, 0, 0.8) becomes
// (-0.6, 0, 0.4), then is normalised to about (-0.83, 0, 0.55). Running this also replaces
// directions set by lightSetPrimaryDirectional and lightSetSecondaryDirectional.
void transformSceneLightTask() {
  const Point3 d = scene.direction;
  scene.primaryCamera = toCamera(d);
  scene.secondaryCamera = toCamera(normalise({-d.x, -d.y, d.z * 0.5f}));
  charDirectDir = scene.primaryCamera;
  charDirectDir2 = scene.secondaryCamera;
}

void lightSetSceneLights(Point3 direction, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                         int worldAmbient) {
  setScene(direction, r1, g1, b1, a1, r2, g2, b2, a2, worldAmbient);
}

void lightPushSceneLights(Point3 direction, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                          int worldAmbient) {
  // A nested push only raises the count and ignores its arguments, so savedScene keeps the scene
  // from before the first push.
  if (interfaceMode > 0) {
    ++interfaceMode;
    return;
  }
  interfaceMode = 1;
  savedScene = scene;
  setScene(direction, r1, g1, b1, a1, r2, g2, b2, a2, worldAmbient);
}

void lightPopSceneLights() {
  if (interfaceMode <= 0) return;
  --interfaceMode;
  scene = savedScene;
  transformSceneLightTask();
}

void lightClear() {
  interfaceMode = 0;
  globalCharLightScale = 1.0f;
}

void lightGlobalCharLightScale(float scale) { globalCharLightScale = scale; }
void lightSetCharLightBoost(float) {}

void lightVU0StoppedProcessing() {
  // This first reset takes off the 10 that lightDisableLocalLights may have added, so the
  // interfaceMode test below sees the real mode and not a disabled-lights state.
  lightResetOptionalParams();
  uint8_t* vu1 = hostVuData(HostVif::Vif1);
  // Adding 2^23 leaves a small integer in the low mantissa bits: 128 becomes the bit pattern
  // 0x4B000080.
  constexpr float kBias = 8388608.0f;  // 2^23: the program's integer bias
  uint8_t* ambient = vu1 + 16 * kVu1WorldAmbientQword;
  const float wa = static_cast<float>(scene.worldAmbient) + kBias;
  putFloat(ambient + 0, wa);
  putFloat(ambient + 4, wa);
  putFloat(ambient + 8, wa);
  putFloat(ambient + 12, kBias + 128.0f);
  uint8_t* charBase = vu1 + 16 * kVu1CharAmbientQword;
  for (int i = 0; i < 4; ++i) putFloat(charBase + 4 * i, kBias);
  // Quarter units, the same scale lightSetupForWorld uses for light positions.
  putFloat(vu1 + 16 * kVu1CameraHeightQword + 12, worldCameraPos.z * 0.25f);
  // The scale applies to world scenes only. Working colours are always computed from the base
  // ones, so repeated calls do not compound: base 64 at scale 1.5 gives 96 each time.
  const float k = interfaceMode ? 1.0f : globalCharLightScale;
  for (int c = 0; c < 4; ++c) {
    scene.primaryColour[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(scene.basePrimaryColour[c] * k), 0, 255));
    scene.ambientColour[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(scene.baseAmbientColour[c] * k), 0, 255));
  }
  // The second reset copies the colours just rescaled into the character rows; the first one
  // copied the old values.
  lightResetOptionalParams();
}

void lightResetOptionalParams() {
  copy4(charAmbient, scene.ambientColour);
  copy4(charDirect, scene.primaryColour);
  // The secondary light is tinted from the unscaled ambient colour at four fifths strength,
  // truncated: 32 gives 25.
  for (int c = 0; c < 3; ++c) charDirect2[c] = static_cast<int16_t>(scene.baseAmbientColour[c] * 0.8f);
  charDirect2[3] = scene.primaryColour[3];
  charScaleR = charScaleG = charScaleB = 1.0f;
  if (interfaceMode >= 10) interfaceMode -= 10;
  charDirectDir = scene.primaryCamera;
  charDirectDir2 = scene.secondaryCamera;
  ambientOnly = 0;
  disableVolumetricLighting = 0;
}

// Scales the three rows as they stand and keeps the factors for localLight. A colour set after
// this call is stored unscaled, so set colours first.
void lightSetColorScale(float r, float g, float b) {
  for (int16_t* c : {charAmbient, charDirect, charDirect2}) {
    c[0] = static_cast<int16_t>(c[0] * r);
    c[1] = static_cast<int16_t>(c[1] * g);
    c[2] = static_cast<int16_t>(c[2] * b);
  }
  charScaleR = r;
  charScaleG = g;
  charScaleB = b;
}

void lightSetAmbientColor(short* colour) {
  for (int i = 0; i < 4; ++i) charAmbient[i] = colour[i];
}

// Starts from the base ambient, so offsets replace one another and do not add up. Results stop at
// 0: base 32 with offset -40 gives 0. There is no upper limit here.
void lightSetAmbientOffset(short* offset) {
  for (int i = 0; i < 4; ++i) charAmbient[i] = static_cast<int16_t>(std::max(0, scene.baseAmbientColour[i] + offset[i]));
}

// Blacks out both directional rows until the next reset. Point lights are chosen separately and
// still contribute.
void lightSetAmbientOnly() {
  std::memset(charDirect, 0, sizeof charDirect);
  std::memset(charDirect2, 0, sizeof charDirect2);
  ambientOnly = 1;
}

// The direction is transformed with the camera matrix of this moment and is not normalised, so its
// length carries into the light block.
void lightSetPrimaryDirectional(Point3 direction, short* colour) {
  for (int i = 0; i < 4; ++i) charDirect[i] = colour[i];
  charDirectDir = toCamera(direction);
}

void lightSetSecondaryDirectional(Point3 direction, short* colour) {
  for (int i = 0; i < 4; ++i) charDirect2[i] = colour[i];
  charDirectDir2 = toCamera(direction);
}

// Moves interfaceMode off the modes of lights numbered below 10, so searches reject them, and also
// turns off the light map in lightSetupForCharacter. lightResetOptionalParams takes the 10 off
// again.
void lightDisableLocalLights() { interfaceMode += 10; }
void lightDisableVolumetricLighting() { disableVolumetricLighting = 1; }

void lightGetAmbient(short* out) {
  for (int i = 0; i < 4; ++i) out[i] = scene.baseAmbientColour[i];
}

// ---- light blocks ---------------------------------------------------------------------

void lightSetupForCharacter(Packet* p, Point3 position) {
  Light* best[2];
  // The saved choice is used once and position is not compared, so lightCharacterShadow must have
  // run for this same character, and its lights must still exist.
  if (saveValid) {
    saveValid = 0;
    best[0] = saveBestList[0];
    best[1] = saveBestList[1];
  } else {
    findCharacterLights(position, best, 2);
  }
  CharLights c{};
  localLight(best[0], position, &c.dir[0], c.colour[0]);
  localLight(best[1], position, &c.dir[1], c.colour[1]);
  c.dir[2] = charDirectDir2;
  std::memcpy(c.colour[2], charDirect2, 8);
  // The light map dims only the primary light; the secondary, ambient and point lights keep their
  // strength.
  const float m = lightMapApplies() ? worldQueryLightMap(world, position) : 1.0f;
  c.dir[3] = charDirectDir;
  scaled(c.colour[3], charDirect, m);
  std::memcpy(c.colour[4], charAmbient, 8);
  writeCharacterBlock(p, c);
}

void lightSetupAmbientOnly(Packet* p) {
  CharLights c{};
  std::memcpy(c.colour[4], charAmbient, 8);
  writeCharacterBlock(p, c);
}

// Sends the primary colour in the ambient row with no directions, so it lights every side equally.
void lightSetupNonDirectionalDirectional(Packet* p) {
  CharLights c{};
  std::memcpy(c.colour[4], charDirect, 8);
  writeCharacterBlock(p, c);
}

// Takes the direction from the scene, not from charDirectDir, while the colour does follow
// lightSetPrimaryDirectional. Point lights are left out.
void lightSetupAmbientAndDirOnly(Packet* p, Point3 position, float scale) {
  CharLights c{};
  c.dir[2] = charDirectDir2;
  std::memcpy(c.colour[2], charDirect2, 8);
  const float map = world ? worldQueryLightMap(world, position) : 1.0f;
  c.dir[3] = scene.primaryCamera;
  scaled(c.colour[3], charDirect, map * scale);
  std::memcpy(c.colour[4], charAmbient, 8);
  writeCharacterBlock(p, c);
}

int lightSetupForWorld(Packet* p, PolysetHeader* polyset) {
  Light* found[kMaxSearch];
  const int n = findLightsInBox_forWorld(polyset->box, found, kMaxSearch);
  const Box& b = polyset->box;
  const Point3 centre = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
  Light* best[4];
  // Nearest to the box centre wins. The key limit leaves out lights more than about 1448 units
  // from it, even if their reach touches the box.
  selectBest(
      found, n,
      [&](Light* l, int i) {
        const Point3 v = sub(l->position, centre);
        return selectionKey(dot(v, v), i);
      },
      best, 4);
  WorldSlot slots[4] = {emptySlot(), emptySlot(), emptySlot(), emptySlot()};
  int low = 0, high = 3, used = 0;
  for (Light* l : best) {
    if (!l) continue;
    // Kinds below 1 fill slots from 0 upwards and the others from 3 downwards; kinds 0, 1, 0 take
    // slots 0, 3, 1. With at most four lights the two ends cannot meet.
    const int s = l->worldKind < 1.0f ? low++ : high--;
    float x = l->position.x, y = l->position.y;
    // Turns the light into the polyset's own axes. The swap must precede the sign changes: with
    // bits 18 and 16 set, (10, 20) becomes (20, 10) and then (-20, 10).
    if (polyset->flags & 1) {
      const uint32_t o = polyset->orientation;
      if (o & (1u << 18)) std::swap(x, y);
      if (o & (1u << 16)) x = -x;
      if (o & (1u << 17)) y = -y;
    } else {
      // Sine and cosine are fixed point with 32767 as 1. This is the inverse of the yaw: at a
      // quarter turn, (100, 0) becomes (0, -100).
      const float c = polyset->yawCos / 32767.0f, sn = polyset->yawSin / 32767.0f;
      const float tx = c * x + sn * y, ty = c * y - sn * x;
      x = tx;
      y = ty;
    }
    WorldSlot& w = slots[s];
    std::memcpy(w.colour, l->worldColour, 8);
    w.kind = l->worldKind;
    w.x = x * 0.25f;
    w.y = y * 0.25f;
    w.z = l->position.z * 0.25f;
    const float r = l->worldRadius * 0.25f;
    w.radius2 = r * r;
    // Quartering lengths divides squared distances by 16, so the falloff grows by 16 to match.
    // Radius 400 gives radius2 10000 and falloff -1/10000.
    w.falloff = -l->worldFalloff * 16.0f;
    ++used;
  }
  writeWorldBlock(p, slots);
  return used ? 1 : 0;
}

// Imitates even light with one slot whose squared reach of 1e21 dwarfs real distances. Only the
// low 16 bits of level are kept.
void lightSetupAmbientWorld(Packet* p, int level) {
  WorldSlot slots[4] = {emptySlot(), emptySlot(), emptySlot(), emptySlot()};
  const uint16_t l = static_cast<uint16_t>(level);
  slots[0] = WorldSlot{{l, l, l, 0}, 1.0f, 0, 0, 0, 1e21f, -1.0f};
  writeWorldBlock(p, slots);
}

// Picks three lights for the shadow and leaves them for lightSetupForCharacter, which uses the
// first two.
void lightCharacterShadow(Point3 position, LightResult* out) {
  findCharacterLights(position, saveBestList, 3);
  saveValid = 1;
  for (int i = 0; i < 3; ++i) {
    const Light* l = saveBestList[i];
    auto& r = out->light[i];
    r = {0, 0, 0};
    if (!l) continue;
    float dx = l->position.x - position.x, dy = l->position.y - position.y;
    // Offsets are doubled up to 63.5 units and held at length 127 beyond, so the two cases meet
    // without a jump: (30, 40) gives (60, 80), while (300, 400) gives (76, 101).
    const float h = std::sqrt(dx * dx + dy * dy);
    // Straight above (or at) the point there is no horizontal direction to scale.
    if (h < 63.5f) {
      dx *= 2;
      dy *= 2;
    } else {
      dx = dx * 127.0f / h;
      dy = dy * 127.0f / h;
    }
    r.dx = static_cast<int8_t>(std::clamp(dx, -127.0f, 127.0f));
    r.dy = static_cast<int8_t>(std::clamp(dy, -127.0f, 127.0f));
    const Point3 v = sub(l->position, position);
    const float d = std::sqrt(dot(v, v));
    // This fades linearly with distance, unlike localLight: radius 200 at distance 100 gives 0.5
    // and an intensity of 63.
    const float k = l->radius > 0 ? clamp01((l->radius - d) / l->radius) : 0.0f;
    r.intensity = static_cast<uint8_t>(k * 126.0f);
  }
  // setScene and lightInit normalise the direction, so each component times 127 fits a signed
  // byte.
  out->sunDx = static_cast<int8_t>(scene.direction.x * 127.0f);
  out->sunDy = static_cast<int8_t>(scene.direction.y * 127.0f);
  out->sunIntensity = 24;
}

unsigned int lightFloorSprite(Point3 position) {
  Light* found[kMaxSearch];
  const int n = findLightsAtPoint(position, found, kMaxSearch);
  float sum[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const Light* l = found[i];
    if (!l->floor) continue;
    const Point3 v = sub(l->position, position);
    const float len = std::sqrt(dot(v, v));
    // A light exactly at the point has no direction to shine from.
    if (!(len > 0)) continue;
    // v.z / len is the cosine against an upward-facing floor, so lights below the point clamp to
    // 0. Radius 200 with the light 60 across and 80 up gives 0.75 * 0.8 = 0.6.
    const float k = clamp01((l->radius * l->radius - dot(v, v)) * l->falloff * (v.z / len));
    for (int c = 0; c < 3; ++c) sum[c] += l->colour[c] * k;
  }
  const float map = world ? worldQueryLightMap(world, position) : 1.0f;
  // A scene light pointing below the horizon would otherwise subtract from the sum.
  const float sun = std::max(0.0f, scene.direction.z * map);
  unsigned int colour = 0;
  for (int c = 0; c < 3; ++c) {
    const float v = sum[c] + scene.basePrimaryColour[c] * sun + scene.baseAmbientColour[c];
    // The first colour component lands in the lowest byte and the top byte stays 0. Clamping keeps
    // a bright sum from spilling into the next component.
    colour |= static_cast<unsigned int>(std::clamp(static_cast<int>(v), 0, 255)) << (8 * c);
  }
  return colour;
}
