// The particle engine's CPU side: descriptions, the block pool that doubles as
// the vector-unit upload, emitting, retiring, particle systems and emitters.
#include "gamecore/graphics/particle.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/object.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"

const int lifeTimes[4] = {9, 25, 50, 75};

uint8_t* block = nullptr;
int32_t blockList[kParticleBlocks];
int32_t freeBlocks = -1;
ParticleSystem globalSystem;
ParticleSystem PS[kParticleSystems];
ParticleSystem* currentPS = &globalSystem;
int32_t psSequenceNm = 1;
uint8_t* descList = nullptr;
int8_t descListMark[kDescriptorSlots];
int32_t P_FrameNum = 0;
uint8_t particlesPaused = 0;
int32_t wigglyTab[64][2];
ResourceMap particletex("engine.lmp", "particletex.tex");
ResourceMap trailTexture("engine.lmp", "trail.tex");
ResourceMap blanktex("engine.lmp", "blank.tex");

namespace {

// The description behind each registered descriptor slot (the descriptor's
// own back reference is only 32 bits wide).
ParticleDef* descOwner[kDescriptorSlots];

void particleAssert(bool ok, const char* what, int line) {
  if (!ok) hostAssertFailed(what, "particle", static_cast<unsigned>(line), "", 0);
}

// Truncation toward zero into 16 bits; values beyond the range wrap.
int16_t trunc16(float v) {
  if (!(std::fabs(v) < 2.0e9f)) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

void ensureMemory() {
  if (!block) block = static_cast<uint8_t*>(hostMainMemStatic(kParticleBlocks * kParticleBlockBytes, 128));
  if (!descList) descList = static_cast<uint8_t*>(hostMainMemStatic(kDescriptorSlots * kDescriptorBytes, 16));
}

void emptyStream(ParticleStream* s) { *s = ParticleStream{}; }

void freeBlock(int b) {
  blockList[b] = freeBlocks;
  freeBlocks = b;
}

// Whether the description holds the slot its descriptor names in the table
// as it is now. A fresh start of the particle store (the host may start the
// game more than once in one process) forgets every slot, but the
// descriptions, kept in static storage, still name theirs and count their
// old particles: such a description registers again on its next particle,
// and an update never writes into a slot another description has taken.
bool holdsItsSlot(const ParticleDef* def) {
  return def->descriptor >= 0 && def->descriptor < kDescriptorSlots && descOwner[def->descriptor] == def;
}
void forgetStaleSlot(ParticleDef* def) {
  if (def->descriptor < 0 || holdsItsSlot(def)) return;
  def->descriptor = -1;
  def->live = 0;
}

void releaseDescriptor(int slot) {
  ParticleDef* def = descOwner[slot];
  if (def) def->descriptor = -1;
  descOwner[slot] = nullptr;
  descListMark[slot] = -1;
}

// One particle leaves its description: the description gives its slot back
// with its last particle.
void dropParticle(P_Particle* p) {
  int slot = p->descriptor / 4;
  if (slot > 0 && slot < kDescriptorSlots && descOwner[slot]) {
    ParticleDef* def = descOwner[slot];
    if (def->terminateCallBack) def->terminateCallBack(p);
    if (--def->live <= 0) {
      def->live = 0;
      releaseDescriptor(slot);
    }
  }
  p->descriptor = 0;
}

// Returns every block of the system's streams to the free list, dropping the
// particles still in them from their descriptions' live counts.
void emptySystem(ParticleSystem* sys, bool dropLive) {
  for (ParticleStream& s : sys->streams) {
    if (dropLive) forEachParticle(s, [](int, int, P_Particle* p) { dropParticle(p); });
    for (int b = s.first; b >= 0;) {
      int next = b == s.last ? -1 : blockList[b];
      freeBlock(b);
      b = next;
    }
    emptyStream(&s);
  }
}

void formatBlocks() {
  for (int b = 0; b < kParticleBlocks; ++b) {
    for (int g = 0; g < 8; ++g) {
      uint32_t* header = reinterpret_cast<uint32_t*>(particleSlot(b, g * 32));
      uint32_t at = (g & 1) ? 0x080 : 0x240;
      header[0] = header[1] = 0;
      header[2] = vifItop(at);
      header[3] = vifUnpack(0x6D, 60, at, false);
      uint32_t* trailer = reinterpret_cast<uint32_t*>(particleSlot(b, g * 32 + 31));
      trailer[0] = vifMscal(24);
      trailer[1] = trailer[2] = trailer[3] = kVifNop;
      for (int i = 1; i <= 30; ++i) particleSlot(b, g * 32 + i)->descriptor = 0;
    }
  }
}

void rebuildFreeList() {
  for (int b = 0; b < kParticleBlocks; ++b) blockList[b] = b + 1 < kParticleBlocks ? b + 1 : -1;
  freeBlocks = 0;
}

}  // namespace

void frameNumWrappedPS(ParticleSystem* sys) {
  for (ParticleStream& s : sys->streams)
    forEachParticle(s, [](int, int, P_Particle* p) { p->birth = static_cast<int16_t>(p->birth - 32768); });
}

void frameNumWrapped() {
  frameNumWrappedPS(&globalSystem);
  for (ParticleSystem& sys : PS) frameNumWrappedPS(&sys);
}

// ---- descriptions -----------------------------------------------------------------------------
ParticleDef::ParticleDef() {
  setParticleDef(this, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f, 0.0f, 3, 1, 1, nullptr);
}

ParticleDef::ParticleDef(int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2, float size1,
                         float size2, float gravityIn, int lifeClass, int type, int texture,
                         void (*callback)(void*)) {
  setParticleDef(this, r1, g1, b1, a1, r2, g2, b2, a2, size1, size2, gravityIn, lifeClass, type, texture,
                 callback);
}

bool ParticleDef::operator==(const ParticleDef& o) const {
  return stream == o.stream && descriptor == o.descriptor && live == o.live &&
         terminateCallBack == o.terminateCallBack &&
         std::memcmp(&uMin, &o.uMin, kDescriptorBytes) == 0;
}

void setParticleDef(ParticleDef* def, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                    float size1, float size2, float gravityIn, int lifeClass, int type, int texture,
                    void (*callback)(void*)) {
  particleAssert(!callback, "!terminateCallBackIn", 502);
  if (lifeClass < 0) lifeClass = 0;
  if (lifeClass > 3) lifeClass = 3;
  if (type < 0) type = 0;
  if (type > 3) type = 3;
  float life = static_cast<float>(lifeTimes[lifeClass]);
  def->terminateCallBack = nullptr;
  def->stream = static_cast<uint32_t>(type * 4 + lifeClass);
  def->gravity = gravityIn * 1.44f / 256.0f;
  def->size = size1 * 100.0f;
  float bias = type == PARTICLE_DISTORTION ? 0.0f : kColourBias;
  const int from[4] = {r1, g1, b1, a1}, to[4] = {r2, g2, b2, a2};
  for (int i = 0; i < 4; ++i) {
    def->colour[i] = static_cast<float>(from[i]) + bias;
    def->colourDelta[i] = static_cast<float>(to[i] - from[i]) / life;
  }
  if (type == PARTICLE_STREAK) {
    std::memcpy(&def->uMin, &def->gravity, 4);
    def->sizeDelta = size1;
  } else {
    def->sizeDelta = (size2 - size1) * 100.0f / life;
    int column = texture & 15, row = (texture >> 4) & 15;
    def->uMin = (column * 32 + 1) * 16;
    def->vMin = (row * 32 + 1) * 16;
    def->uMax = (column * 32 + 31) * 16;
    def->vMax = (row * 32 + 31) * 16;
  }
  def->self = hostInMainMemory(def, sizeof *def) ? hostMainMemAddress(def) : 0;
}

void P_UpdateParticleType(ParticleDef* def, int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2,
                          float size1, float size2, float gravityIn, int lifeClass, int type, int texture,
                          void (*callback)(void*)) {
  forgetStaleSlot(def);
  ParticleDef before = *def;
  setParticleDef(def, r1, g1, b1, a1, r2, g2, b2, a2, size1, size2, gravityIn, lifeClass, type, texture,
                 callback);
  if (def->descriptor >= 0 && !(before == *def) && descList)
    std::memcpy(descList + def->descriptor * kDescriptorBytes, def->descriptorBytes(), kDescriptorBytes);
}

bool checkCanAllocDescriptor() {
  for (int i = 0; i < kDescriptorSlots; ++i)
    if (descListMark[i] != 1) return true;
  return false;
}

void allocDescriptor(ParticleDef* def) {
  ensureMemory();
  for (int i = 0; i < kDescriptorSlots; ++i) {
    if (descListMark[i] == 1) continue;
    descListMark[i] = 1;
    descOwner[i] = def;
    def->descriptor = i;
    std::memcpy(descList + i * kDescriptorBytes, def->descriptorBytes(), kDescriptorBytes);
    return;
  }
}

int P_LiveParticles(const ParticleDef* def) { return holdsItsSlot(def) ? def->live : 0; }

// ---- emitting and retiring ---------------------------------------------------------------------
int64_t P_ParticlesDropped = 0;

void P_AddParticle(ParticleDef* def, Point3* position, Point3* velocity, float age) {
  if (!block) return;
  forgetStaleSlot(def);
  ParticleStream* s = &currentPS->streams[def->stream & 15];
  if (def->live <= 0 && !checkCanAllocDescriptor()) {
    ++P_ParticlesDropped;
    return;
  }
  if (s->write >= kStreamFull) {
    if (freeBlocks < 0) {
      ++P_ParticlesDropped;
      return;
    }
    int b = freeBlocks;
    freeBlocks = blockList[b];
    blockList[b] = -1;
    if (s->last >= 0) {
      blockList[s->last] = b;
    } else {
      s->first = b;
      s->read = 1;
    }
    s->last = b;
    s->write = 1;
  }
  if (def->live <= 0) {
    def->live = 0;
    allocDescriptor(def);
  }
  P_Particle* p = particleSlot(s->last, s->write);
  s->write = particleNextSlot(s->write);
  ++def->live;

  Point3 v{velocity->x * 1.2f, velocity->y * 1.2f, velocity->z * 1.2f};
  if (age > 0.0f) {
    int n = static_cast<int>(age * 50.0f);
    float fn = static_cast<float>(n);
    float vz = v.z - 32.0f * fn * def->gravity;
    p->birth = static_cast<int16_t>(P_FrameNum - n);
    p->vx = trunc16(v.x * 256.0f);
    p->vy = trunc16(v.y * 256.0f);
    p->vz = trunc16(vz * 256.0f);
    p->x = trunc16(position->x - v.x * fn / 16.0f);
    p->y = trunc16(position->y - v.y * fn / 16.0f);
    p->z = trunc16(position->z - vz * fn / 16.0f - def->gravity * fn * fn);
  } else {
    p->birth = static_cast<int16_t>(P_FrameNum);
    p->x = trunc16(position->x);
    p->y = trunc16(position->y);
    p->z = trunc16(position->z);
    p->vx = trunc16(v.x * 256.0f);
    p->vy = trunc16(v.y * 256.0f);
    p->vz = trunc16(v.z * 256.0f);
  }
  p->descriptor = static_cast<uint16_t>(def->descriptor * 4);
}

bool updatePS(ParticleSystem* sys) {
  bool retired = false;
  for (int st = 0; st < 16; ++st) {
    ParticleStream& s = sys->streams[st];
    int life = lifeTimes[st & 3];
    while (s.first >= 0) {
      if (s.first == s.last && s.read >= s.write) {
        freeBlock(s.first);
        emptyStream(&s);
        break;
      }
      if (s.read >= kStreamFull) {  // past the end of a block that is not the last
        int next = blockList[s.first];
        freeBlock(s.first);
        s.first = next;
        s.read = 1;
        continue;
      }
      P_Particle* p = particleSlot(s.first, s.read);
      if (!(p->birth + life < P_FrameNum)) break;
      dropParticle(p);
      s.read = particleNextSlot(s.read);
      retired = true;
    }
  }
  return retired;
}

// ---- systems ------------------------------------------------------------------------------------
ParticleSystem* particleSystemOf(int handle) {
  int index = handle & 0xFF;
  if (handle == 0 || index >= kParticleSystems || PS[index].handle != handle) return nullptr;
  return &PS[index];
}

int P_CreateParticleSystem() {
  for (int i = 0; i < kParticleSystems; ++i) {
    if (PS[i].handle != 0) continue;
    PS[i].handle = psSequenceNm << 8 | i;
    ++psSequenceNm;
    matIdent(&PS[i].matrix);
    PS[i].idle = 0;
    return PS[i].handle;
  }
  return 0;
}

void P_OpenParticleSystem(int handle) {
  if (ParticleSystem* sys = particleSystemOf(handle)) currentPS = sys;
}

void P_CloseParticleSystem(int handle) {
  if (particleSystemOf(handle)) currentPS = &globalSystem;
}

void P_SetParticleSystemMatrix(int handle, Matrix34* matrix) {
  if (ParticleSystem* sys = particleSystemOf(handle)) sys->matrix = *matrix;
}

void P_DeleteParticleSystem(int handle) {
  ParticleSystem* sys = particleSystemOf(handle);
  if (!sys) return;
  // The dropped particles leave their descriptions too, so that their
  // descriptor slots come free with them rather than at the next clear.
  emptySystem(sys, true);
  sys->handle = 0;
  if (currentPS == sys) currentPS = &globalSystem;
}

void P_Push() {}
void P_Pop() {}

void initParticleSystems() {
  for (ParticleSystem& sys : PS) sys.handle = 0;
  psSequenceNm = 1;
}

void P_Clear() {
  for (int i = 1; i < kDescriptorSlots; ++i) {
    if (descOwner[i]) descOwner[i]->live = 0;
    releaseDescriptor(i);
  }
  nmSingle = 0;
  nmLines = 0;
  emptySystem(&globalSystem, false);
  for (ParticleSystem& sys : PS) emptySystem(&sys, false);
  rebuildFreeList();
  currentPS = &globalSystem;
  initTrails();
  initParticleSystems();
}

void P_Init() {
  ensureMemory();
  for (int i = 0; i < 64; ++i) {
    wigglyTab[i][0] = static_cast<int32_t>(isin(i * 1024) * 5.0f);
    wigglyTab[i][1] = static_cast<int32_t>(icos(i * 1024) * 5.0f);
  }
  P_FrameNum = 0;
  nmSingle = 0;
  nmLines = 0;
  for (int i = 0; i < kDescriptorSlots; ++i) {
    descListMark[i] = -1;
    descOwner[i] = nullptr;
  }
  std::memset(descList, 0, kDescriptorSlots * kDescriptorBytes);
  invisible = ParticleDef(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 2, 0, 0, nullptr);
  std::memset(invisible.descriptorBytes(), 0, kDescriptorBytes);
  invisible.stream = 2;
  allocDescriptor(&invisible);
  invisible.live = 1;  // held for good
  formatBlocks();
  globalSystem = ParticleSystem{};
  for (ParticleSystem& sys : PS) sys = ParticleSystem{};
  P_Clear();
  initTrails();
  initParticleSystems();
  particleInstallMicroprograms();
  engineAddTask(P_Update, 15, "updateParticles", 2);
  engineAddTask(drawParticlesTask, 65, "drawParticles", 1);
}

ParticleDef invisible;

void P_Update() {
  if (particlesPaused || objectDrawEnable == 0 || gameIsPaused()) return;
  if (P_FrameNum + 1 == 32768) {
    P_FrameNum = 0;
    frameNumWrapped();
  } else {
    ++P_FrameNum;
  }
  updateTrails();
  updatePS(&globalSystem);
  if (cutMode) return;
  for (ParticleSystem& sys : PS) {
    if (sys.handle == 0) continue;
    if (updatePS(&sys)) {
      sys.idle = 0;
    } else if (sys.idle >= 26) {
      P_DeleteParticleSystem(sys.handle);
    } else {
      ++sys.idle;
    }
  }
}

void P_GetTerminatePosition(P_Particle*, Point3*) {}

// ---- emitters -------------------------------------------------------------------------------------
bool ParticleEmitterData::operator==(const ParticleEmitterData& o) const {
  return std::memcmp(colour, o.colour, 8) == 0 && startSize == o.startSize && endSize == o.endSize &&
         gravity == o.gravity && lifeClass == o.lifeClass && type == o.type && texture == o.texture;
}

void ParticleEmitterData::makeDef(ParticleDef* def) const {
  setParticleDef(def, colour[0], colour[1], colour[2], colour[3], colour[4], colour[5], colour[6], colour[7],
                 startSize, endSize, gravity, lifeClass, type, texture, nullptr);
}

namespace {
float nextRandom() { return static_cast<float>(randNext(&eRandState)) / 65536.0f; }
void flip(Point3* p, bool flipX, bool flipY, bool swapXY) {
  if (flipX) p->x = -p->x;
  if (flipY) p->y = -p->y;
  if (swapXY) {
    float t = p->x;
    p->x = p->y;
    p->y = t;
  }
}
}  // namespace

void drawParticleEmitter(Point3 position, ParticleDef* def, ParticleEmitterData* e, int frame, short yaw,
                         bool flipX, bool flipY, bool swapXY) {
  int count = 0;
  if (e->rate > 0) {
    count = e->rate;
  } else if (e->rate < 0) {
    if (frame % -e->rate != 0) return;
    count = 1;
  }
  if (e->nextSwitch < frame) {
    if (e->onTime == 0) {
      e->on = 1;
    } else {
      float d = static_cast<float>(e->on ? e->offTime : e->onTime);
      e->nextSwitch = static_cast<int32_t>(static_cast<float>(frame) + d + (nextRandom() - 0.5f) * d);
      e->on = e->on ? 0 : 1;
    }
  }
  if (!e->on || count == 0) return;
  for (int i = 0; i < count; ++i) {
    float r1 = nextRandom(), r2 = nextRandom(), r3 = nextRandom();
    Point3 o{(r1 - 0.5f) * e->boxSize[0], (r2 - 0.5f) * e->boxSize[1], (r3 - 0.5f) * e->boxSize[2]};
    Matrix33 m;
    matIdent(&m);
    matRot(&m, 2, static_cast<short>(yaw + e->yaw));
    matRot(&m, 1, e->pitch);
    matTransform(&o, &m, &o);
    float c = icos(yaw), s = isin(yaw);
    o.x += e->offset[0] * c + e->offset[1] * s;
    o.y += e->offset[1] * c - e->offset[0] * s;
    o.z += e->offset[2];
    flip(&o, flipX, flipY, swapXY);
    Point3 p{position.x + o.x, position.y + o.y, position.z + o.z};

    Point3 v{static_cast<float>(e->velocity[0]), static_cast<float>(e->velocity[1]),
             static_cast<float>(e->velocity[2])};
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float vary = (nextRandom() - 0.5f) * e->speedVariation;
    if (len > 0.0f) {
      v.x += v.x / len * vary;
      v.y += v.y / len * vary;
      v.z += v.z / len * vary;
    }
    Matrix33 n;
    matIdent(&n);
    matRot(&n, 2, static_cast<short>(randNext(&eRandState)));
    matRot(&n, 1, static_cast<short>(static_cast<int>(nextRandom() * e->cone)));
    matTransform(&v, &n, &v);
    if (e->orientation & 1) {
      Matrix33 q;
      matIdent(&q);
      matRot(&q, 1, 16384);
      matTransform(&v, &q, &v);
    } else if (e->orientation & 2) {
      Matrix33 q;
      matIdent(&q);
      matRot(&q, 2, e->yaw);
      matRot(&q, 1, e->pitch);
      matTransform(&v, &q, &v);
    } else {
      matTransform(&v, &m, &v);
      flip(&v, flipX, flipY, swapXY);
    }
    P_AddParticle(def, &p, &v, 0.0f);
  }
}
