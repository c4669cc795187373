// Shadows, halos and glow points of models.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/model_internal.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

// Builds a model's shadow in one packet: a silhouette is rendered into a small target, then drawn
// as a textured quad on the ground. It also draws halo passes and places glow points.
// modelDrawShadow finds the ground height, sets up the GS, and for each light that counts sends a
// leaning matrix, a clear, the model's shadow stream and the quad. The packet is written from
// glistp, which moves on once the packet is complete. Scale and brightness are globals read while
// the packet is built, so the setters must run before the draw call.
float modelShadowScale = 1.0f;
// The factor in use: a light's intensity times this gives the quad's grey. At 0.25 an intensity of
// 100 gives 25.
float shadowBrightness = 0.25f;
float globalShadowBrightness = 0.25f;
HaloDef defaultHalos[2] = {{10, 10, 68, 64, 970.0f}, {40, 40, 68, 72, 488.0f}};
HaloDef* halos = defaultHalos;
int nmHalos;
PlacedGlow placedGlows[kModelMaxGlows];
int nmPlacedGlows;

namespace {

constexpr float kThird = 0.3333333f;
// A float near 2^19 has steps of exactly 1/16, so adding this bias rounds a coordinate to the GS's
// 1/16 pixel grid.
constexpr float kShadowBias = 526336.0f;  // 2^19 for exact 1/16 steps, plus the target's centre 2048
constexpr int kShadowPacketBytes = 4096;

const uint8_t* bytes(const _modelHeader* m) { return reinterpret_cast<const uint8_t*>(m); }

// Read from the first quadword of a model's shadow block: the length of the stream behind that
// quadword, and the number of points.
struct ShadowBlock {
  uint32_t qwords;
  uint32_t points;
};

// A model without a shadow block gives zero counts, so the point getters take their out-of-range
// path and no offset is followed.
ShadowBlock shadowBlockOf(const _modelHeader* m) {
  ShadowBlock b{0, 0};
  if (m->shadowBlock) std::memcpy(&b, bytes(m) + m->shadowBlock * 16u, sizeof b);
  return b;
}

// Point i: {x, y, z in 1/16, radius | bone x 4}.
void shadowPoint(const _modelHeader* m, int i, Point3* p, int* value) {
  // Points are 8 bytes each, with 16 extra bytes after every 45. Point 44 lies at 32 + 352 = 384
  // from the block's start, point 45 at 32 + 360 + 16 = 408.
  int16_t v[4];
  std::memcpy(v, bytes(m) + m->shadowBlock * 16u + 32 + 8 * i + 16 * (i / 45), sizeof v);
  *p = Point3{v[0] / 16.0f, v[1] / 16.0f, v[2] / 16.0f};
  *value = v[3];
}

// Modes other than 0, or no world, put the ground at the model's own height, which also makes the
// shadow's sideways offset zero.
float groundUnder(Point3 pos, char mode) {
  float ground = pos.z;
  if (mode == 0 && world) {
    const float offsets[5][2] = {{0, 0}, {36, 36}, {-36, 36}, {36, -36}, {-36, -36}};
    float h[5];
    for (int i = 0; i < 5; ++i) h[i] = worldFindHeight(world, Point3{pos.x + offsets[i][0], pos.y + offsets[i][1], pos.z}, 5.0f);
    std::sort(h, h + 5);
    // The second lowest of five samples is taken, so a single deep one is ignored: heights 0, 0,
    // -500, 0, 0 sort to -500, 0, 0, 0, 0 and give 0. The ground is also kept from rising above
    // the model.
    ground = std::min(h[1], pos.z);
  }
  // On this level a drop of 190 or more counts as no ground, and the shadow stays at the model's
  // height.
  if (std::strcmp(levelName.current, "varnholt") == 0 && pos.z - ground >= 190.0f) ground = pos.z;
  return ground;
}

uint64_t stValue(float s, float t) {
  return uint64_t{std::bit_cast<uint32_t>(s)} | uint64_t{std::bit_cast<uint32_t>(t)} << 32;
}

// The quad laid on the ground; false when a corner falls outside the range
// the GS can address (the quad is then left out).
bool groundQuad(AdWrites& w, float cx, float cy, float ground, float size, uint32_t grey) {
  Matrix44 view = worldViewMatrix;
  matTrans(&view, cx, cy, 0.0f);
  const Point3 toCamera{worldCameraMatrix.m[0][2], worldCameraMatrix.m[1][2], worldCameraMatrix.m[2][2]};
  const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  const float st[4][2] = {{0.000001f, 0.000001f}, {0.000001f, 0.999999f}, {0.999999f, 0.000001f}, {0.999999f, 0.999999f}};
  uint64_t vertex[4][3];
  for (int i = 0; i < 4; ++i) {
    // The corner is shifted 12 units along the camera's z axis. Adding 12 back to the depth in q
    // cancels the shift for x and y, while z keeps the shifted depth, so the quad stays in place
    // on screen but differs from the ground in the depth test.
    Point3 local{corner[i][0] * size - 12.0f * toCamera.x, corner[i][1] * size - 12.0f * toCamera.y,
                 ground - 12.0f * toCamera.z};
    Point3 out;
    float depth = matTransform(&out, &view, &local);
    float q = 1.0f / (depth + 12.0f);
    float x = out.x * q * 16.0f + 32768.0f, y = out.y * q * 16.0f + 32768.0f;
    float z = out.z / depth * 16.0f;
    // The tests are written negated so that a NaN fails them too. They come before the casts,
    // since converting an out-of-range float to an integer is undefined.
    if (!(depth > 0.0f) || !(z >= 0.0f) || !(x >= 0.0f && x <= 65535.0f) || !(y >= 0.0f && y <= 65535.0f))
      return false;
    // S and T are multiplied by q because the GS divides them by Q at each pixel, which keeps the
    // texture in perspective.
    vertex[i][0] = stValue(st[i][0] * q, st[i][1] * q);
    vertex[i][1] = gsRgbaq(grey, q);
    // 4294967040 is the largest float below 2^32, so the cast to 32 bits cannot overflow.
    vertex[i][2] = gsXyz2(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(std::min(z, 4294967040.0f)));
  }
  // Nothing is added until all four corners have passed, so a rejected quad leaves no part of a
  // primitive in w.
  w.add(GS_PRIM, 0x54);
  for (const auto& v : vertex) {
    w.add(GS_ST, v[0]);
    w.add(GS_RGBAQ, v[1]);
    w.add(GS_XYZ2, v[2]);
  }
  return true;
}

// Sends the matrix that flattens the model into the target and starts the matching VU1 program.
// Row 2 is what a point's z multiplies, so adding a third of dx and dy there shifts a point
// sideways by a third of its height. The model's position is left out, which keeps the silhouette
// centred.
void silhouetteSetup(Packet* p, const Matrix34* world, float dx, float dy, bool skinned) {
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlushA, vifItop(vu1::kShadowArea));
  Matrix44 m{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m.m[r][k] = world->m[r][k];
  // The silhouette leans away from the light.
  m.m[2][0] += dx * kThird;
  m.m[2][1] += dy * kThird;
  // At scale 1 a point 42 units from the origin lands 63 pixels from the target's centre, just
  // inside its 64. The ground quad's half side is 42 times the same scale, so silhouette and quad
  // agree in size.
  matScale(&m, 1.5f / modelShadowScale);
  // Set after the scaling, which would otherwise change the bias and lose its exact 1/16 steps.
  m.m[3][0] = m.m[3][1] = kShadowBias;
  m.m[3][3] = 1.0f;
  // Five quadwords: four matrix rows and the GIF tag. The radius factor follows in an unpack of
  // its own at offset 5.
  packetWord(p, vifUnpack(0x6C, 5, vu1::kShadowArea, false, true));
  for (const auto& r : m.m)
    for (float v : r) packetFloat(p, v);
  packetDword(p, gsGifTag(0, true, true, 0x356, GS_GIF_PACKED, 4));
  packetDword(p, 0x5353);  // UV, XYZ2, UV, XYZ2
  packetWord(p, vifUnpack(0x60, 1, vu1::kShadowArea + 5, false, true));
  packetFloat(p, 0.008f / modelShadowScale);
  packetWord(p, vifMscal(skinned ? vu1::kEntryShadowSkinned : vu1::kEntryShadowRigid));
  packetWord(p, kVifFlushA);
  packetCloseTag(p, tag);
}

ResourceMap shadowTargetMap("engine.lmp", "bigblank.tex");

}  // namespace

_texture* modelShadowTarget() { return shadowTargetMap.as<_texture>(); }

void modelSetShadowScale(float scale) { modelShadowScale = scale; }
// Keeps the pointer, not a copy, so the array has to outlive its use as halos.
void modelSetHalo(HaloDef* defs, int count) {
  halos = defs;
  nmHalos = count;
}
// Resets the current brightness as well, so an earlier modelSetShadowBrightness is lost and has to
// be repeated after this call.
void modelSetGlobalShadowBrightness(float b) { shadowBrightness = globalShadowBrightness = b * 0.25f; }
void modelSetShadowBrightness(float f) { shadowBrightness = f * globalShadowBrightness; }

int modelGetNmShadowPoints(_modelHeader* m) { return static_cast<int>(shadowBlockOf(m).points); }

// For rigid models. An index out of range yields the model's origin with radius 0 instead of an
// error.
void modelGetShadowPos(_modelHeader* m, Matrix34* matrix, int i, Point3* position, float* radius) {
  if (i < 0 || i >= modelGetNmShadowPoints(m)) {
    *position = Point3{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    *radius = 0.0f;
    return;
  }
  Point3 p;
  int value;
  shadowPoint(m, i, &p, &value);
  matTransform(position, matrix, &p);
  *radius = static_cast<float>(value);
}

// For animated models: the point goes through its bone, then yaw, scale and position are applied
// by hand. With 16384 as a quarter turn, yaw 0 takes the offset (1, 0, 0) to (0, 1, 0).
void modelGetShadowPos(_modelHeader* m, AnimationState* anim, Point3 position, short yaw, int i, Point3* out,
                       float* radius, Matrix33* orientation, float scale) {
  if (i < 0 || i >= modelGetNmShadowPoints(m)) {
    *out = position;
    *radius = 0.0f;
    if (orientation) matIdent(orientation);
    return;
  }
  Point3 local;
  int value;
  shadowPoint(m, i, &local, &value);
  // The stored value is the bone index times 4, so 20 means bone 5.
  Matrix34 bone = modelBoneMatrix(anim, (value & 0xFF) / 4);
  Point3 p;
  matTransform(&p, &bone, &local);
  float c = icos(yaw - 16384), s = isin(yaw - 16384);
  *out = Point3{(-p.x * c + p.y * s) * scale + position.x, (-p.x * s - p.y * c) * scale + position.y,
                p.z * scale + position.z};
  *radius = static_cast<float>(value) * scale;
  // Callers that want only the place pass no orientation.
  if (!orientation) return;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) orientation->m[r][k] = bone.m[r][k];
  matPostRot(orientation, 2, static_cast<short>(yaw - 16384));
}

_drawRecord* modelDrawShadow(_modelHeader* m, int list, Matrix34* w, AnimationState* anim, char mode) {
  // Without its render target (a disc whose engine lump lacks it) there is
  // nowhere to draw the silhouette.
  if (!m || m->shadowBlock == 0 || !modelShadowTarget()) return nullptr;
  // A scale of 0 (or less) has no silhouette to draw: its matrix and radius
  // factor would divide by it.
  if (!(modelShadowScale > 0.0f)) return nullptr;
  const float size = modelShadowScale * 42.0f;
  const Point3 pos{w->m[3][0], w->m[3][1], w->m[3][2]};
  // Mode -1 skips this view test and goes straight to the room check.
  if (mode != -1) {
    const float* v = &worldViewMatrix.m[0][0];
    float d = (pos.x - worldCameraPos.x) * v[2] + (pos.y - worldCameraPos.y) * v[6] + (pos.z - worldCameraPos.z) * v[10];
    if (d > -3000.0f) return nullptr;
  }
  // The room is checked once, before the first write. Nothing below checks again, so whatever is
  // added to the packet must still fit in kShadowPacketBytes.
  if (glistp + kShadowPacketBytes > gstart + kPacketBufferBytes) return nullptr;
  const float ground = groundUnder(pos, mode);

  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  AdWrites head;
  head.add(GS_TEXFLUSH, 0);
  head.add(GS_TEX0_1, 0);
  head.add(GS_FRAME_2, 0x2020000);
  head.add(GS_TEST_2, 0x31001);
  // An offset of 1984 puts coordinate 2048 at pixel 64, the middle of the 128 x 128 area that the
  // scissor allows. Coordinates are in 1/16 pixel.
  head.add(GS_XYOFFSET_2, gsXyoffset(1984 * 16, 1984 * 16));
  head.add(GS_SCISSOR_2, gsScissor(0, 127, 0, 127));
  head.add(GS_DIMX, 0x1212303012123030ull);
  head.add(GS_TEX0_2, (engineShadowTexAddress / 256) | 0x2000000154004000ull);
  head.add(GS_TEX1_2, 1);
  head.add(GS_ALPHA_2, 0x8000000068ull);
  head.add(GS_TEST_1, 0x51001);
  head.add(GS_ALPHA_1, 0x80000000A1ull);
  head.emit(&p, kVifFlush);
  if (anim) {
    animLoadBoneMatricies(&p, anim);
  } else {
    packetCall(&p, vifMscal(vu1::kEntryRigid));
  }

  LightResult lr;
  lightCharacterShadow(pos, &lr);
  struct Caster {
    float dx, dy;
    int intensity;
  } casters[4] = {{lr.light[0].dx / 128.0f, lr.light[0].dy / 128.0f, static_cast<int8_t>(lr.light[0].intensity)},
                  {lr.light[1].dx / 128.0f, lr.light[1].dy / 128.0f, static_cast<int8_t>(lr.light[1].intensity)},
                  {lr.light[2].dx / 128.0f, lr.light[2].dy / 128.0f, static_cast<int8_t>(lr.light[2].intensity)},
                  {lr.sunDx / 128.0f, lr.sunDy / 128.0f, static_cast<int8_t>(lr.sunIntensity)}};
  // Starting at 1 means that when no light has a positive intensity, none equals the strongest and
  // no shadow is drawn.
  int strongest = 1;
  for (const Caster& c : casters) strongest = std::max(strongest, c.intensity);

  const ShadowBlock block = shadowBlockOf(m);
  // Skips the block's first quadword, which holds the counts.
  const uint32_t streamAddress = packetAddress(m) + m->shadowBlock * 16u + 16;
  for (const Caster& c : casters) {
    // Mode 0 draws a shadow for each light of intensity 1 or more; other modes draw the strongest,
    // ties included. Intensities 40, 0, 25, 40 give three shadows in mode 0 and two otherwise.
    if (mode == 0 ? c.intensity < 1 : c.intensity != strongest) continue;
    const float dx = -c.dx, dy = -c.dy;
    silhouetteSetup(&p, w, dx, dy, anim != nullptr);
    AdWrites clear;
    clear.add(GS_RGBAQ, 0x80000000);
    clear.add(GS_PRIM, 0x206);
    // Two rectangles, each 64 x 128, clear the whole target. This is repeated for each light
    // because the silhouettes share it.
    clear.add(GS_XYZ2, gsXyz2(1984 * 16, 1984 * 16, 0));
    clear.add(GS_XYZ2, gsXyz2(2048 * 16, 2112 * 16, 0));
    clear.add(GS_XYZ2, gsXyz2(2048 * 16, 1984 * 16, 0));
    clear.add(GS_XYZ2, gsXyz2(2112 * 16, 2112 * 16, 0));
    clear.add(GS_RGBAQ, 0x80808080);
    clear.emit(&p, kVifNop);
    // The DMA reads the stream in place from the model, so the model must stay in memory until the
    // packet has been sent.
    if (block.qwords) packetTag(&p, dmaTag(DMA_TAG_REF, block.qwords, streamAddress));

    // The same third as in the silhouette's lean: with a drop of 30 and dx of -0.5 the quad's
    // centre moves by -5.
    const float lean = (pos.z - ground) * kThird;
    const uint32_t v = static_cast<uint32_t>(std::clamp(static_cast<int>(c.intensity * shadowBrightness), 0, 255));
    AdWrites quad;
    // The silhouette was drawn just now, so the GS's texture cache has to be flushed before the
    // quad samples it.
    quad.add(GS_TEXFLUSH, 0);
    quad.add(GS_RGBAQ, v | v << 8 | v << 16 | 0x80u << 24);
    // A quad outside the GS's coordinate range is left out rather than sent
    // as primitives at wrapped coordinates.
    if (groundQuad(quad, pos.x + dx * lean, pos.y + dy * lean, ground, size, v | v << 8 | v << 16 | 0x80u << 24))
      quad.emit(&p, kVifNop);
  }

  // GS registers keep their values after the packet, so later drawing depends on these being put
  // back.
  AdWrites restore;
  restore.add(GS_FRAME_2, (engineDrawBufferStartAddress / 8192) | 0x2100000ull);
  restore.add(GS_TEST_2, 0x50013);
  restore.add(GS_TEX0_2, (engineEnvTexAddress / 256) | 0x20000001DC008000ull);
  restore.add(GS_DIMX, 0x3131757531317575ull);
  restore.add(GS_TEX1_2, 0x61);
  restore.add(GS_XYOFFSET_2, gsXyoffset(0x6000, static_cast<uint32_t>(engineYOffset)));
  restore.add(GS_SCISSOR_2, modelInterfaceScissor());
  restore.emit(&p, kVifNop);
  *p.lastTag = dmaSetId(*p.lastTag, DMA_TAG_RET);
  // Commits the packet. The early returns leave glistp as it was.
  glistp = p.write;
  return drawAddToList(start, list, modelShadowTarget(), nullptr, 0x10);
}

// Draws the model again for each halo with that halo's size and colour, then sends a 0 in place of
// the leading 1 and puts back the registers changed at the start.
void modelDrawHalo(Packet* p, _modelHeader* m, char additive, HaloDef* defs, int count) {
  AdWrites on;
  // With 0 here the GS takes primitive attributes from PRMODE instead of PRIM, so one write
  // governs what the model's own packets draw.
  on.add(GS_PRMODECONT, 0);
  on.add(GS_PRMODE, 0x48);
  on.add(GS_ALPHA_1, additive ? 0x48 : 0x44);
  on.add(GS_TEST_1, 0x71001);
  on.emit(p, kVifNop);
  for (int i = 0; i < count; ++i) {
    uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlushA, vifUnpack(0x60, 2, 0, true, true));
    packetWord(p, 1);
    packetFloat(p, defs[i].size);
    packetWord(p, vifUnpack(0x6E, 1, 2, true, true));
    packetWord(p, uint32_t{defs[i].r} | uint32_t{defs[i].g} << 8 | uint32_t{defs[i].b} << 16 | uint32_t{defs[i].a} << 24);
    packetWord(p, vifMscal(vu1::kEntryHalo));
    packetCloseTag(p, tag);
    modelDrawCharacter(p, m, -1, 0);
  }
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlushA, vifUnpack(0x60, 1, 0, true, true));
  packetWord(p, 0);
  packetWord(p, vifMscal(vu1::kEntryHalo));
  packetCloseTag(p, tag);
  AdWrites off;
  off.add(GS_PRMODECONT, 1);
  off.add(GS_ALPHA_1, m->alpha);
  off.add(GS_TEST_1, 0x507F5);
  off.emit(p, kVifNop);
}

void modelProcessGlows(_modelHeader* m, AnimationState* anim, Matrix34* w) {
  // Cleared before the early return, so a model without glows leaves an empty list and not the
  // previous model's.
  nmPlacedGlows = 0;
  if (!(m->flags & kModelFlagGlow) || m->glowTable == 0) return;
  const Point3 view{worldCameraMatrix.m[0][2], worldCameraMatrix.m[1][2], worldCameraMatrix.m[2][2]};
  // Entries are 16 bytes. A first byte of 0xFF ends the table, and the resource size and the
  // list's capacity bound it as well.
  for (uint32_t at = m->glowTable * 16u; at + 16 <= m->resourceSize && nmPlacedGlows < kModelMaxGlows; at += 16) {
    const uint8_t* e = bytes(m) + at;
    if (e[0] == 0xFF) break;
    int16_t p[3];
    std::memcpy(p, e + 2, sizeof p);
    Point3 local{p[0] / 16.0f, p[1] / 16.0f, p[2] / 16.0f};
    Point3 facing{static_cast<int8_t>(e[8]) / 128.0f, static_cast<int8_t>(e[9]) / 128.0f, static_cast<int8_t>(e[10]) / 128.0f};
    Matrix34 bone = modelBoneMatrix(anim, static_cast<int8_t>(e[15]));
    Matrix34 placed;
    // Bone first, then the model's world matrix, so the local point follows the animation before
    // it is placed in the world.
    matMul(&placed, &bone, w);
    Point3 pos, dir;
    matTransform(&pos, &placed, &local);
    matTransform34Vec(&dir, &placed, &facing);
    // A negative product with the camera's z axis means the glow faces the other way, and it is
    // left out.
    if (dir.x * view.x + dir.y * view.y + dir.z * view.z < 0.0f) continue;
    placedGlows[nmPlacedGlows++] = PlacedGlow{pos, dir};
  }
}
