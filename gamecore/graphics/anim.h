// Skeletal animation: ".anm" resources played through animation states, small
// stacks of blended components. Owners advance a state once per logic tick
// (time, weights, ends and loops, markers, sound events, root motion) and the
// draw code evaluates it into a packet of 64 bone matrices for vector unit 1.
//
// An ".anm" resource stays in its lump and is read in place. Its offsets stay
// offsets: animInitAnimation checks every table against the resource's size
// when the lump loads (a resource that fails is refused) and records that
// size in the header's spare word, so that every later read goes through an
// accessor bounded by it. The bit-packed key stream has no end marker; it runs
// to the next table that follows it (or the resource's end), and reaching that
// end means no further keys.
//
// Time counts frames of 1/60 second; one logic tick (dt 1.0) is 1.2 frames.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Packet;

// ---- the resource ----------------------------------------------------------------
constexpr int kAnimMaxBones = 64;
constexpr int kAnimHeaderBytes = 80;

struct AnimMarker {
  float time;  // seconds
  uint8_t flags;
  uint8_t pad[3];
};
static_assert(sizeof(AnimMarker) == 8);

// Little-endian, offsets from the start of the resource.
struct AnimationHeader {
  int32_t boneCount;
  int32_t length;       // frames
  uint32_t keyStream;   // 16-bit words
  uint32_t bindOffsets; // boneCount x {s16 x, y, z, unused}, 1/64 units
  uint32_t boneLevels;  // boneCount x s8
  AnimMarker markers[4];
  uint32_t soundNames;  // 0: none
  uint32_t soundEvents; // 0: none
  uint8_t soundGroup;
  uint8_t version;
  uint16_t unused62;
  int32_t sequenceLength;  // frames, written when the lump loads
  uint32_t resourceSize;   // the file leaves this word unread; set at load
  uint64_t boneMask;       // bit b: bone b is not driven by this animation
};
static_assert(sizeof(AnimationHeader) == kAnimHeaderBytes);

// One entry of the sound-name table (a zero name offset ends it).
struct animSoundName {
  uint32_t name;    // offset of a zero-terminated name
  uint32_t sample;  // reference to the registered sample, filled when the lump loads
};
static_assert(sizeof(animSoundName) == 8);

// One sound event; a frame of kAnimSoundListEnd ends the list.
struct animSound {
  int32_t frame;
  int16_t sound;
  int16_t unused6;
  int8_t randomGroup;
  int8_t unused9;
  int8_t pitch;
  int8_t pitchVariation;
  int8_t volume;
  int8_t volumeVariation;
  int8_t delayVariation;
  uint8_t unused15[13];
};
static_assert(sizeof(animSound) == 28);
constexpr int32_t kAnimSoundListEnd = 0x7FFFFFFF;

// Run when the resource's lump loads: checks every count, offset, table and
// the bone hierarchy against the resource's size bytes and records that size;
// a resource that fails is refused with a fatal line naming `name`.
void animInitAnimation(AnimationHeader* anim, int size, const char* name = "anm");

// Bounded reads of a checked resource.
int animBoneLevel(const AnimationHeader* anim, int bone);
Point3 animBindOffset(const AnimationHeader* anim, int bone);
int animSoundNameCount(const AnimationHeader* anim);
const char* animSoundNameText(const AnimationHeader* anim, int index);
animSoundName* animSoundNameEntry(AnimationHeader* anim, int index);
// The first event record, or null when the resource has no event list.
animSound* animSoundEventList(AnimationHeader* anim);
int animSoundEventCount(const AnimationHeader* anim);

// ---- playing state ---------------------------------------------------------------
enum : uint16_t {
  kAnimLoop = 0x0001,
  kAnimTransition = 0x0002,
  kAnimHold = 0x0004,
  kAnimFixedStep = 0x0040,
  kAnimHeldEnd = 0x0080,  // state flag: a holding component reached its end
  kAnimEase = 0x0100,
  kAnimKeepAtZero = 0x0200,
  kAnimTopEnded = 0x0400,  // state flag: the top component did
  kAnimRootMotion = 0x0800,
  kAnimPermanent = 0x1000,
  kAnimFrozen = 0x2000,
  kAnimRootYaw = 0x4000,
};
constexpr int kAnimNoComponent = -1000000000;

struct FrameState;
struct AnimResult;

struct animComponent {
  AnimationHeader* anim;
  FrameState* frameState;
  float inWeight;
  float inRate;
  float outWeight;
  float outRate;
  float time;  // frames; negative: not started yet
  uint16_t flags;
  int16_t soundIndex;
};

// One component slot; AnimationState4 and AnimationState8 have four and eight.
// Components run from index 0 (bottom) to count - 1 (top).
struct AnimationState {
  AnimResult* result = nullptr;
  int8_t count = 0;
  int8_t capacity = 1;
  uint16_t flags = 0;
  animComponent* slots;  // this state's own storage
  animComponent one[1] = {};

  AnimationState() : slots(one) {}
  // A copy has no result; its root-motion and root-yaw components take a
  // duplicate of the source's decoder state, the others none.
  AnimationState(const AnimationState& other);
  AnimationState& operator=(const AnimationState&) = delete;
  ~AnimationState();

 protected:
  AnimationState(animComponent* storage, int capacity);
  void copyFrom(const AnimationState& other);
  // Gives up the result and every slot's frame state.
  void releaseAll();
};

struct AnimationState4 : AnimationState {
  animComponent four[4] = {};
  AnimationState4() : AnimationState(four, 4) {}
  AnimationState4(const AnimationState4& other) : AnimationState(four, 4) { copyFrom(other); }
  ~AnimationState4() { releaseAll(); }
};

struct AnimationState8 : AnimationState {
  animComponent eight[8] = {};
  AnimationState8() : AnimationState(eight, 8) {}
  AnimationState8(const AnimationState8& other) : AnimationState(eight, 8) { copyFrom(other); }
  ~AnimationState8() { releaseAll(); }
};

// ---- decoder state and results ----------------------------------------------------
struct FrameBone {
  int32_t transKeyFrame;
  int32_t rotKeyFrame;
  float pos[3];
  float vel[3];
  float rot[4];     // x, y, z, w
  float rotVel[4];  // x, y, z, w
};

struct FrameState {
  uint32_t bitPos;     // next key's first bit
  uint32_t streamBits; // the stream's extent in bits
  int32_t keyFrame;    // frame of the last key applied
  FrameState* older;
  FrameState* newer;
  animComponent* owner;
  int16_t rootYaw;
  FrameBone bones[kAnimMaxBones];
};

constexpr int kAnimFrameStates = 150;
constexpr int kAnimResults = 100;
constexpr int kAnimResultBytes = 1568;
constexpr int kAnimResultPacketBytes = 16 + 24 * kAnimMaxBones;

// A ready-to-send vector-unit packet: a VIF no-op, UNPACK V4-16 of
// 3 x bones + 1 rows to the buffer base, the bone count row, then 64 slots of
// three rows {R[k][0], R[k][1], R[k][2] in 1/4096, T[k] in 1/64}. DMA reads it
// in place, so it lives in main memory and keeps this layout.
struct AnimResult {
  uint32_t vifNop;
  uint32_t vifUnpack;
  int16_t boneCount;
  int16_t zero[3];
  int16_t slots[kAnimMaxBones][3][4];
  // Bookkeeping behind the packet (never sent).
  int16_t index;  // in the pool; the emergency and identity results follow the 100
  int16_t older;  // recently-used links by index, -1 at the ends
  int16_t newer;
  int16_t unused;
  int32_t stamp;  // drawFrameNm when last put into a draw packet
  uint8_t pad[kAnimResultBytes - kAnimResultPacketBytes - 12];
};
static_assert(sizeof(AnimResult) == kAnimResultBytes);
static_assert(kAnimResultPacketBytes == 1552);

extern float pitchTab[128];
extern float groupVolumeScale[300];

// ---- set-up --------------------------------------------------------------------------
void animInit();
void animFrame();

// ---- adding and changing components ----------------------------------------------
void animInitState(AnimationState* s);
void animAdd(AnimationState* s, AnimationHeader* anim, int flags);
void animAddTransitionTo(AnimationState* s, AnimationHeader* anim, float blendTime, int flags);
void animAddOneShot(AnimationState* s, AnimationHeader* anim, float blendIn, float blendOut, int flags);
void animAddHairy(AnimationState* s, AnimationHeader* anim, float unused, float inWeight, float inRate,
                  float outWeight, float outRate, int flags);
void animAddToEnd(AnimationState* s, AnimationHeader* anim, int flags);
void animRemove(AnimationState* s, AnimationHeader* anim, float blendTime);
void animRemoveNonpermanentAnimations(AnimationState* s);
animComponent* animInc(AnimationState* s, AnimationHeader* anim, float t);
animComponent* animDec(AnimationState* s, AnimationHeader* anim, float t);
animComponent* animSetBlend(AnimationState* s, AnimationHeader* anim, float w);
animComponent* animGetAnimComponent(AnimationState* s, AnimationHeader* anim);
int animFindComponentWithFlags(AnimationState* s, int mask);
void animSetToEnd(AnimationState* s);
void animSetToEndFullyBlended(AnimationState* s);
void animMatchTime(AnimationState* s);
void animGlobalSync(AnimationState* s);
void animRandomizeTime(AnimationState* s);
void animResetFramestates(AnimationState* s);

// ---- advance and evaluation ---------------------------------------------------------
int animAdvanceAnimationTime(AnimationState* s, float dt, Point3* soundPosition, Point2* rootMotion,
                             short* rootYaw);
int animAdvanceAnimation(AnimationState* s, Point3* soundPosition, Point2* rootMotion, short* rootYaw);
void evaluateAnimation(AnimationState* s, bool mayFail);
void animLoadBoneMatricies(Packet* p, AnimationState* s);
void animLoadIdentityMatricies(Packet* p);
void animGetBoneMatrix(AnimationState* s, int bone, Matrix34* out);
short extractRotation(Quat* q);

// Decodes a component up to its current time (keys with frame <= time).
void updateAnimation(animComponent* c);
FrameState* getFreeFrameState();

// The pools, for tests and reports.
AnimResult* animResultPool();            // kAnimResults + 2 (emergency, identity)
AnimResult* animEmergencyResult();
AnimResult* animIdentityResult();
FrameState* animFrameStatePool();        // kAnimFrameStates
// The least recently used frame state / result (the start of each list).
FrameState* animOldestFrameState();
AnimResult* animOldestResult();

// ---- sound events (the event player supplies these) ------------------------------
// Resolves the resource's sound names and prepares its events after the lump
// has loaded.
void animMapAnimationSounds(AnimationHeader* anim);
// Plays the top component's events due between oldTime and newTime (frames).
void animPlaySoundEvents(animComponent* top, float oldTime, float newTime, Point3* position);
