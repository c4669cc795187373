// Models: ".vif" resources of ready-made VIF code per chunk and level of
// detail, drawn by one DMA packet each (GS settings, view matrix, lights,
// bones, a call of the renderer and one "ref" tag per run of visible chunks
// sent straight from the resource), queued on a draw list with the model's
// texture. Attachments follow their parent's packet and reuse its state in
// vector unit 1. Characters also cast soft shadows and may carry halos and
// glow points.
//
// A model stays in its lump and is read in place: modelInitModel checks its
// tables against the resource's size when the lump loads (a resource that
// fails is refused) and records the size in the header's spare word; chunk
// offsets stay offsets from the resource's start, resolved against its
// main-memory address when a packet is built.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"

struct Packet;

// Little-endian; "unit" offsets count 16 bytes from the resource's start.
struct _modelHeader {
  uint8_t unused0[8];
  uint64_t hiddenMask;     // default hidden chunks
  uint16_t flags;          // kModelFlag*
  int8_t chunkCount;       // negative: no chunks
  int8_t attachPoint;      // default point on a parent, -1 none
  uint32_t resourceSize;   // the file leaves this word unread; set at load
  uint64_t alpha;          // ALPHA_1 when not faded
  uint8_t fixAlpha;        // FIX of the second blend setting
  uint8_t groupTable;      // unit offsets
  uint8_t attachTable;
  uint8_t glowTable;
  uint8_t shadowBlock;
  uint8_t collisionTable;  // 0: none
  int8_t lodCount;
  uint8_t trailPoints;     // 0: none
};
static_assert(sizeof(_modelHeader) == 40);

enum : uint16_t {
  kModelFlagGroups = 0x2,
  kModelFlagAlpha2 = 0x10,
  kModelFlagHalo = 0x20,
  kModelFlagGlow = 0x40,
};

struct ModelChunkRecord {
  int8_t min[3];
  int8_t max[3];
  int8_t primaryBone;
  uint8_t unused;
  int16_t triangles;
};
static_assert(sizeof(ModelChunkRecord) == 10);

struct ModelAttachmentEntry {
  int32_t bone;
  float m[4][3];  // axis rows x, y, z, then the position row
};
static_assert(sizeof(ModelAttachmentEntry) == 52);

struct HaloDef {
  uint8_t r, g, b, a;
  float size;
};
static_assert(sizeof(HaloDef) == 8);

// ---- the resource -------------------------------------------------------------------
// Checks and records; the lump layer runs it for every "vif" resource.
void modelInitModel(void* resource, int size, const char* name = "vif");

// ---- one-shot draw options -------------------------------------------------------------
enum : int {
  kModelOptionNoZWrite = 0x1,
  kModelOptionPosDither = 0x2,
  kModelOptionScissor = 0x4,
  kModelOptionNoFBWrite = 0x8,
  kModelOptionWireframe = 0x10,
  kModelOptionNoZRead = 0x20,
  kModelOptionRelight = 0x40,
  kModelOptionFlip = 0x80,
};
extern int modelOption;
extern char modelDrawFade;
extern int modelClippingOn;
extern float modelShadowScale;
extern float shadowBrightness;
extern float globalShadowBrightness;
extern HaloDef defaultHalos[2];
extern HaloDef* halos;
extern int nmHalos;

void modelSetFade(char fade);
void modelSetShadowScale(float scale);
void modelSetHalo(HaloDef* defs, int count);
void modelSetNoZWrite();
void modelSetPosDither();
void modelSetScissor(int x0, int y0, int x1, int y1);
void modelSetNoFBWrite();
void modelSetWireframe();
void modelSetNoZRead();
void modelSetRelightAttachment(Point3 position);
void modelSetAttachmentFlip();
void modelSetGlobalShadowBrightness(float b);
void modelSetShadowBrightness(float f);
void modelResetOptionalParams();

// ---- drawing ---------------------------------------------------------------------------
_drawRecord* modelDraw(_modelHeader* m, _texture* tex, int list, Point3 position, Matrix34* world,
                       AnimationState* anim, unsigned long chunkMask, _drawRecord* after, int lod);
_drawRecord* modelDrawMatrix(_modelHeader* m, _texture* tex, int list, Point3 position, Matrix44* matrix,
                             float brightness, AnimationState* anim, unsigned long chunkMask, _drawRecord* after);
_drawRecord* modelDrawNoCamera(_modelHeader* m, _texture* tex, int list, Point3 position, Matrix34* world,
                               AnimationState* anim);
_drawRecord* modelDrawEffect(_modelHeader* m, _texture* tex, int list, Matrix34* world, float depthBias,
                             AnimationState* anim, unsigned long chunkMask);
_drawRecord* modelDrawAttachment(_modelHeader* attachment, _texture* tex, int list, _modelHeader* parent,
                                 _drawRecord* after, unsigned long chunkMask, int point, int lod);

// Packet builders, also used by code that assembles its own packets.
void modelSetupCharacter(Packet* p, Matrix44* view, Point3* lightPosition, _modelHeader* m, char fade);
void modelSetupCharacterWorld(Packet* p, Matrix44* view, _modelHeader* m);
void modelSetupAttachment(Packet* p, _modelHeader* attachment, _modelHeader* parent, int point);
void modelDrawCharacter(Packet* p, _modelHeader* m, long chunkMask, int lod);

// ---- queries ---------------------------------------------------------------------------
uint64_t modelGetActiveChunks(_modelHeader* m, int groups);
bool modelGetChangePresence(_modelHeader* m, int group);
void modelGetBoundingBox(_modelHeader* m, long chunkMask, int* minX, int* minY, int* minZ, int* maxX, int* maxY,
                         int* maxZ);
int modelGetNmTri(_modelHeader* m, long chunkMask);
int modelGetPrimaryBone(_modelHeader* m, int chunk);
void* modelGetCollision(_modelHeader* m, int index);
void modelGetAttachmentMatrix(_modelHeader* m, AnimationState* anim, int point, Matrix34* out, float scale);
void modelGetAttachmentPos(_modelHeader* m, AnimationState* anim, int point, Point3* pos, Point3* dir);
void modelGetCharAttachmentMatrix(_modelHeader* m, Point3 position, short yaw, AnimationState* anim, int point,
                                  Matrix34* out, float scale);
void modelGetCharAttachmentPos(_modelHeader* m, Point3 position, short yaw, AnimationState* anim, int point,
                               Point3* pos, Point3* dir, float scale);
bool modelGetWeaponTrailPos(_modelHeader* m, Point3* hilt, Point3* tip);

// The chunk offsets of a level of detail (clamped), N + 1 entries, and the
// main-memory address they are relative to.
const uint32_t* modelChunkOffsets(const _modelHeader* m, int lod);
// An attachment entry of the model's table, or null when it has none there.
const ModelAttachmentEntry* modelAttachmentEntry(const _modelHeader* m, int point);

// ---- shadows, halos and glows ------------------------------------------------------------
_drawRecord* modelDrawShadow(_modelHeader* m, int list, Matrix34* world, AnimationState* anim, char mode);
int modelGetNmShadowPoints(_modelHeader* m);
void modelGetShadowPos(_modelHeader* m, Matrix34* matrix, int i, Point3* position, float* radius);
void modelGetShadowPos(_modelHeader* m, AnimationState* anim, Point3 position, short yaw, int i, Point3* out,
                       float* radius, Matrix33* orientation, float scale);
void modelDrawHalo(Packet* p, _modelHeader* m, char additive, HaloDef* defs, int count);
void modelProcessGlows(_modelHeader* m, AnimationState* anim, Matrix34* world);

// Glow points placed by the last modelProcessGlows: world positions and
// facing directions of the glows that face the camera.
constexpr int kModelMaxGlows = 32;
struct PlacedGlow {
  Point3 position;
  Point3 direction;
};
extern PlacedGlow placedGlows[kModelMaxGlows];
extern int nmPlacedGlows;

// The render target shadows are drawn into ("bigblank.tex" of "engine.lmp").
_texture* modelShadowTarget();
