// The particle engine. A particle is recorded once, at its birth, as a
// 16-byte record in a pool of 4 KB blocks that are already laid out as
// vector-unit 1 uploads; its position, size and colour at any later tick are
// worked out when drawing from that record, its description and the particle
// frame number. The CPU only retires particles whose life is over, oldest
// first, one stream (type and life class) at a time.
//
// Particles go into the current particle system: the global one or one of 16
// extra systems with a matrix of their own, addressed by handles
// (sequence << 8) | index that go stale when the system is deleted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"

struct _texture;

// ---- descriptions ---------------------------------------------------------------------
struct ParticleDef {
  uint32_t stream = 0;       // type * 4 + life class
  int32_t descriptor = -1;   // descriptor slot while registered
  int32_t live = 0;          // live particles of this description
  void (*terminateCallBack)(void*) = nullptr;  // reserved: always null
  // The descriptor: the 64 bytes uploaded to the vector unit.
  int32_t uMin = 0;          // texels x 16; for streaks the gravity value
  int32_t vMin = 0;
  float gravity = 0;         // height gains gravity * age^2
  float sizeDelta = 0;       // per tick; for streaks the length in ticks
  int32_t uMax = 0;
  int32_t vMax = 0;
  uint32_t self = 0;         // main-memory address of the description (0 when it lives elsewhere)
  float size = 0;            // start size * 100
  float colour[4] = {0, 0, 0, 0};       // + 2^23 except for distortion
  float colourDelta[4] = {0, 0, 0, 0};  // per tick

  ParticleDef();
  ParticleDef(int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2, float size1, float size2,
              float gravity, int lifeClass, int type, int texture, void (*terminateCallBack)(void*));
  bool operator==(const ParticleDef& o) const;
  uint8_t* descriptorBytes() { return reinterpret_cast<uint8_t*>(&uMin); }
};
constexpr int kDescriptorBytes = 64;
static_assert(offsetof(ParticleDef, colourDelta) + 16 - offsetof(ParticleDef, uMin) == kDescriptorBytes,
              "the descriptor is 64 contiguous bytes");

enum : int { PARTICLE_ALPHA = 0, PARTICLE_ADDITIVE = 1, PARTICLE_STREAK = 2, PARTICLE_DISTORTION = 3 };
extern const int lifeTimes[4];  // ticks of the life classes
constexpr float kColourBias = 8388608.0f;  // 2^23

void setParticleDef(ParticleDef* def, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                    float size1, float size2, float gravity, int lifeClass, int type, int texture,
                    void (*terminateCallBack)(void*));
void P_UpdateParticleType(ParticleDef* def, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                          float size1, float size2, float gravity, int lifeClass, int type, int texture,
                          void (*terminateCallBack)(void*));

// ---- records, blocks, streams, systems -------------------------------------------------
// One particle as the vector unit reads it (two V4-16 rows).
struct P_Particle {
  int16_t x, y, z;        // birth position, world units
  int16_t birth;          // P_FrameNum at birth
  int16_t vx, vy, vz;     // velocity per tick * 4,096
  uint16_t descriptor;    // descriptor slot * 4; 0 in an empty slot
};
static_assert(sizeof(P_Particle) == 16, "a particle record is one quadword");

constexpr int kParticleBlocks = 128;
constexpr int kParticleBlockBytes = 4096;
constexpr int kParticleSlotsPerBlock = 256;
constexpr int kParticlesPerGroup = 30;
constexpr int kParticlesPerBlock = 240;
constexpr int kStreamFull = 257;  // write slot: the last block has no room left
constexpr int kParticleSystems = 16;
constexpr int kDescriptorSlots = 32;

struct ParticleStream {
  int32_t first = -1;  // first block, -1 none
  int32_t last = -1;   // last block
  int32_t read = 1;    // oldest live particle in the first block
  int32_t write = kStreamFull;  // next free slot in the last block
};
static_assert(sizeof(ParticleStream) == 16);

struct ParticleSystem {
  ParticleStream streams[16];
  Matrix34 matrix;
  int32_t handle = 0;  // 0: free
  int32_t idle = 0;
};

extern uint8_t* block;          // 128 blocks of 4 KB in main memory
extern int32_t blockList[kParticleBlocks];  // next block, -1 at the end
extern int32_t freeBlocks;      // first free block, -1 none
extern ParticleSystem globalSystem;
extern ParticleSystem PS[kParticleSystems];
extern ParticleSystem* currentPS;
extern int32_t psSequenceNm;
extern uint8_t* descList;       // 32 descriptors of 64 bytes in main memory
extern int8_t descListMark[kDescriptorSlots];  // -1 free, 1 used
extern ParticleDef invisible;
extern int32_t P_FrameNum;
extern uint8_t particlesPaused;
extern int32_t wigglyTab[64][2];
extern ResourceMap particletex, trailTexture, blanktex;

inline P_Particle* particleSlot(int blockIndex, int slot) {
  return reinterpret_cast<P_Particle*>(block + blockIndex * kParticleBlockBytes + slot * 16);
}
// The slot after `slot` in stream order (header and trailer slots skipped).
inline int particleNextSlot(int slot) {
  ++slot;
  return (slot & 31) == 31 ? slot + 2 : slot;
}
// Particles of a stream in order, oldest first.
template <class F>
void forEachParticle(const ParticleStream& s, F&& f) {
  for (int b = s.first; b >= 0; b = blockList[b]) {
    int from = b == s.first ? s.read : 1;
    int to = b == s.last ? s.write : kStreamFull;
    for (int slot = from; slot < to; slot = particleNextSlot(slot)) f(b, slot, particleSlot(b, slot));
    if (b == s.last) break;
  }
}

// ---- interfaces ----------------------------------------------------------------------
void P_AddParticle(ParticleDef* def, Point3* position, Point3* velocity, float age);
// Particles refused since start-up because no descriptor slot or block was
// free (a measure for the benchmarks; nothing reads it in play).
extern int64_t P_ParticlesDropped;
int P_CreateParticleSystem();
void P_OpenParticleSystem(int handle);
void P_CloseParticleSystem(int handle);
void P_SetParticleSystemMatrix(int handle, Matrix34* matrix);
void P_DeleteParticleSystem(int handle);
void P_Push();
void P_Pop();
void P_Clear();
void initParticleSystems();
void P_Init();
void P_Update();
bool updatePS(ParticleSystem* system);
// The frame number went back to 0: every birth tick moves back by 32,768.
void frameNumWrapped();
void frameNumWrappedPS(ParticleSystem* system);
void P_GetTerminatePosition(P_Particle* particle, Point3* position);
bool checkCanAllocDescriptor();
// Live particles of a description in the store as it is now: a description
// left over from before a fresh start counts none until it emits again.
int P_LiveParticles(const ParticleDef* def);
void allocDescriptor(ParticleDef* def);
// The system of a valid handle, else null.
ParticleSystem* particleSystemOf(int handle);

// ---- emitters ------------------------------------------------------------------------
// An emitter as level data and tag-driven objects store it.
struct ParticleEmitterData {
  uint8_t colour[8];        // start R, G, B, A, end R, G, B, A
  uint16_t startSize;
  uint16_t endSize;
  int16_t gravity;
  uint8_t lifeClass;
  uint8_t type;
  uint8_t texture;
  int8_t rate;              // > 0 per call; < 0 one on frames that are multiples of -rate
  int16_t offset[3];
  int16_t velocity[3];
  int16_t yaw;
  int16_t pitch;
  uint16_t boxSize[3];
  int16_t speedVariation;
  int16_t cone;
  int32_t onTime;
  int32_t offTime;
  uint8_t orientation;
  uint8_t unused53[3];
  int32_t nextSwitch;       // run-time state
  int8_t on;                // run-time state
  uint8_t unused61[11];

  // Only the description's arguments (bytes 0-16) are compared.
  bool operator==(const ParticleEmitterData& o) const;
  void makeDef(ParticleDef* def) const;
};
static_assert(sizeof(ParticleEmitterData) == 72, "an emitter record is 72 bytes");
static_assert(offsetof(ParticleEmitterData, onTime) == 44 && offsetof(ParticleEmitterData, nextSwitch) == 56 &&
              offsetof(ParticleEmitterData, on) == 60 && offsetof(ParticleEmitterData, orientation) == 52);

void drawParticleEmitter(Point3 position, ParticleDef* def, ParticleEmitterData* emitter, int frame, short yaw,
                         bool flipX, bool flipY, bool swapXY);

// ---- drawing ---------------------------------------------------------------------------
constexpr int kMaxFaceSprites = 1024;
constexpr int kMaxLines = 128;
struct FaceSprite {
  Point3 position;
  float radius;
  float pull;
  uint8_t r, g, b, a;
  _texture* texture;
  int16_t rotation;
  int16_t flags;  // bit 0 rotated, bit 1 additive, bit 2 drawn before the particle systems
};
struct ParticleLine {
  Point3 start, end;
  uint8_t c1[4], c2[4];
  float pull;
};
extern FaceSprite singleBuffer[kMaxFaceSprites];
extern int nmSingle;
// Face sprites refused since start-up because the buffer was full.
extern int64_t P_FaceSpritesDropped;
extern ParticleLine lineBuffer[kMaxLines];
extern int nmLines;

void P_FaceSprite(Point3 position, float pull, float radius, int r, int g, int b, int a, _texture* texture,
                  short rotation, int flags);
void P_Line(Point3 start, Point3 end, uint8_t r1, uint8_t g1, uint8_t b1, uint8_t a1, uint8_t r2, uint8_t g2,
            uint8_t b2, uint8_t a2, float pull);
void drawParticlesTask();
void P_DrawParticles(Matrix34* camera);
void drawSingleParticles(int pass);
void drawLines();
void drawPS(Packet& packet, ParticleSystem* system);
void drawDistortionParticles();
// Free room of the frame's packet buffer in doublewords.
int particlePacketSpace();
// Binds the particle microprogram's entries (20, 23, 24, 34, 74) on vector unit 1.
void particleInstallMicroprograms();
