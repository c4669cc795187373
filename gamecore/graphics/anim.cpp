/*
 * Plays and blends skeletal animations. An AnimationState is a stack of weighted components; each
 * component's key stream is decoded forwards into a FrameState, and the blended bones are packed
 * into an AnimResult that the DMA can read. Advancing moves times and weights, gathers root motion
 * and drops the old result; the next request for bone matrices evaluates a new one. Frame states
 * and results come from fixed pools kept in order of use, and owner and owned point at each other,
 * so each move, copy or release must mend both ends. animInit has to run before anything is
 * played.
 */
#include "gamecore/graphics/anim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "platform/log.h"
#include "platform/mainmem.h"

static_assert(std::endian::native == std::endian::little, "resources are read in place as little-endian");

float pitchTab[128];
float groupVolumeScale[300];

namespace {

// Later than any frame an ordinary animation reaches, so decodeAt sees a time before it and starts
// again from the initial pose.
constexpr int kFreshKeyFrame = 1000000;
// The emergency and identity results sit just past the pool and are never linked into its age
// list, so the search for a free result cannot hand them out.
constexpr int kEmergency = kAnimResults;
constexpr int kIdentity = kAnimResults + 1;
// Components with these flags carry a root position or yaw built up from frame to frame, which
// cannot be worked out again from the time alone.
constexpr uint16_t kRootFlags = kAnimRootMotion | kAnimRootYaw;
constexpr uint32_t kMscalIdentityBones = 30;
constexpr uint32_t kMscalLoadBones = 58;

// ---- the lump layer's hooks ----------------------------------------------------------

int anmInit(char* name, void* data, int size) {
  animInitAnimation(static_cast<AnimationHeader*>(data), size, name);
  return 0;
}
// Once the whole lump is in, the events resolve against its samples.
void anmLink(void*, char*, void* data, int) { animMapAnimationSounds(static_cast<AnimationHeader*>(data)); }
LumpTypeRegistration anmType("anm", anmInit, nullptr, anmLink);

// ---- pools -------------------------------------------------------------------------

FrameState frameStates[kAnimFrameStates];
// The two ends of the age list. A frame state is moved to the newest end when used, and the next
// one to be reused is looked for at the oldest.
FrameState* fsOldest;
FrameState* fsNewest;

AnimResult* results;  // kAnimResults + 2 in main memory, where DMA reads them
// The way back from each result to the state whose `result` points at it. Both must change
// together, or a state would go on reading a pose that now belongs to another.
AnimationState* resultOwner[kAnimResults + 2];
int resultOldest = -1;
int resultNewest = -1;

// A missing neighbour means this was an end of the list, so the list's own end pointer is changed
// instead.
void fsUnlink(FrameState* fs) {
  (fs->older ? fs->older->newer : fsOldest) = fs->newer;
  (fs->newer ? fs->newer->older : fsNewest) = fs->older;
  fs->older = fs->newer = nullptr;
}

void fsMakeNewest(FrameState* fs) {
  if (fs == fsNewest) return;
  fsUnlink(fs);
  fs->older = fsNewest;
  fs->newer = nullptr;
  if (fsNewest) fsNewest->newer = fs;
  fsNewest = fs;
  if (!fsOldest) fsOldest = fs;
}

// The same list as the frame states', but linked by index, with -1 for no neighbour.
void resultUnlink(int i) {
  AnimResult& r = results[i];
  if (r.older >= 0) {
    results[r.older].newer = r.newer;
  } else {
    resultOldest = r.newer;
  }
  if (r.newer >= 0) {
    results[r.newer].older = r.older;
  } else {
    resultNewest = r.older;
  }
  r.older = r.newer = -1;
}

void resultMakeNewest(int i) {
  // Keeps the emergency and identity results out of the list.
  if (i >= kAnimResults || i == resultNewest) return;
  resultUnlink(i);
  AnimResult& r = results[i];
  r.older = static_cast<int16_t>(resultNewest);
  r.newer = -1;
  if (resultNewest >= 0) results[resultNewest].newer = static_cast<int16_t>(i);
  resultNewest = i;
  if (resultOldest < 0) resultOldest = i;
}

// Only the link is cut. The packet keeps its contents, place and stamp, so one already handed to
// the DMA stays intact until evaluateAnimation finds it old enough to reuse.
void dropResult(AnimationState* s) {
  if (!s->result) return;
  resultOwner[s->result->index] = nullptr;
  s->result = nullptr;
}

// Cuts both old ties before making the new one: the result's previous owner loses it, and the
// state gives up the result it held. The emergency result passes from state to state this way.
void claimResult(AnimationState* s, AnimResult* r) {
  AnimationState* previous = resultOwner[r->index];
  if (previous && previous != s) previous->result = nullptr;
  if (s->result && s->result != r) resultOwner[s->result->index] = nullptr;
  resultOwner[r->index] = s;
  s->result = r;
  resultMakeNewest(r->index);
}

// The frame state stays where it is in the age list; getFreeFrameState resets it when it is next
// taken.
void releaseFrameState(animComponent* c) {
  if (!c->frameState) return;
  c->frameState->owner = nullptr;
  c->frameState = nullptr;
}

// ---- the resource -------------------------------------------------------------------

[[noreturn]] void badAnimation(const char* name, const char* why) {
  hostFatal("bad animation '%s': %s\n", name, why);
}

const uint8_t* resBytes(const AnimationHeader* a) { return reinterpret_cast<const uint8_t*>(a); }

// Works in 64 bits so that a huge offset from the resource cannot wrap round and pass. Offsets
// that point into the header fail as well.
bool inside(const AnimationHeader* a, uint64_t offset, uint64_t bytes) {
  return offset >= kAnimHeaderBytes && offset + bytes <= a->resourceSize;
}

// The key stream runs from its offset to the nearest table after it, or to
// the resource's end: a whole number of 16-bit words.
uint32_t streamEnd(const AnimationHeader* a) {
  uint32_t end = a->resourceSize;
  const uint32_t others[] = {a->bindOffsets, a->boneLevels, a->soundNames, a->soundEvents};
  // An absent table has offset 0, which is never past the key stream, so it drops out by itself.
  for (uint32_t o : others)
    if (o > a->keyStream && o < end) end = o;
  return end;
}

// A trailing odd byte is ignored: 7 bytes give 3 words, or 48 bits.
uint32_t streamBitsOf(const AnimationHeader* a) { return (streamEnd(a) - a->keyStream) / 2 * 16; }

// Fields of the key stream: most significant bit first across 16-bit words.
struct BitReader {
  const uint8_t* words;
  uint32_t bits;  // extent
  uint32_t pos;

  uint32_t word(uint32_t i) const {
    // Past the end it gives zero, so read can fetch the word after the last without leaving the
    // resource.
    if (uint64_t{i} * 16 >= bits) return 0;
    return words[2 * i] | uint32_t{words[2 * i + 1]} << 8;
  }
  bool has(uint32_t n) const { return uint64_t{pos} + n <= bits; }
  // Joins two words into a 32-bit window and shifts the wanted field to the top. At the worst
  // start, bit 15 of a word, 17 bits remain, enough for the widest field of 16. A width of 0 is
  // not allowed, as it would shift by 32. Callers check has() first.
  uint32_t read(int w) {
    uint32_t i = pos >> 4;
    uint32_t v = (word(i) << 16 | word(i + 1)) << (pos & 15);
    pos += static_cast<uint32_t>(w);
    return v >> (32 - w);
  }
  int32_t readSigned(int w) {
    // Two's complement in w bits: for w = 4 the field 1110 reads as 14 and becomes 14 - 16 = -2.
    uint32_t v = read(w);
    if (v & (1u << (w - 1))) return static_cast<int32_t>(v) - (1 << w);
    return static_cast<int32_t>(v);
  }
  // Stored as width minus one, so 4 bits cover widths of 1 to 16.
  int readWidth() { return static_cast<int>(read(4)) + 1; }
};

BitReader readerFor(const AnimationHeader* a, uint32_t bits, uint32_t pos) {
  return BitReader{resBytes(a) + a->keyStream, bits, pos};
}

// Reads (or, with no bones, skips) the initial pose; false when it does not
// fit in the stream.
bool readInitialPose(BitReader& r, int boneCount, FrameBone* bones, bool keepRootXY) {
  // Each bone stores a width, three translation fields, another width and four rotation fields.
  // The check before the translation also covers the second width.
  for (int b = 0; b < boneCount; ++b) {
    if (!r.has(4)) return false;
    int tw = r.readWidth();
    if (!r.has(3 * tw + 4)) return false;
    float t[3];
    for (float& v : t) v = static_cast<float>(r.readSigned(tw)) * (1.0f / 64.0f);
    int rw = r.readWidth();
    if (!r.has(4 * rw)) return false;
    float q[4];  // w, x, y, z as stored
    for (float& v : q) v = static_cast<float>(r.readSigned(rw)) * (1.0f / 4096.0f);
    // Without bones the fields are still read, so the position moves on and the length is still
    // tested; that is how the load check uses this.
    if (!bones) continue;
    FrameBone& fb = bones[b];
    for (int k = 0; k < 3; ++k)
      if (!(b == 0 && keepRootXY && k < 2)) fb.pos[k] = t[k];
    fb.rot[0] = q[1];
    fb.rot[1] = q[2];
    fb.rot[2] = q[3];
    fb.rot[3] = q[0];
    // The pose stands still until the first key gives a bone its velocity.
    std::fill(fb.vel, fb.vel + 3, 0.0f);
    std::fill(fb.rotVel, fb.rotVel + 4, 0.0f);
    fb.transKeyFrame = fb.rotKeyFrame = 0;
  }
  return true;
}

// The heading of the rotated x axis. Both arguments grow by the same factor with the quaternion's
// length, so it works on the unnormalised values that rotationAt returns.
short yawOfRotation(const float* q) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  return iatan2(2.0f * (x * y + z * w), x * x - y * y - z * z + w * w);
}

// A key gives a value and a velocity, and later frames follow a straight line from it. The result
// is not normalised; evaluateAnimation does that after blending.
void rotationAt(const FrameBone& b, float time, float* out) {
  float dt = time - static_cast<float>(b.rotKeyFrame);
  for (int k = 0; k < 4; ++k) out[k] = b.rot[k] + b.rotVel[k] * dt;
}

void translationAt(const FrameBone& b, float time, float* out) {
  float dt = time - static_cast<float>(b.transKeyFrame);
  for (int k = 0; k < 3; ++k) out[k] = b.pos[k] + b.vel[k] * dt;
}

void restart(animComponent* c, FrameState* fs) {
  const AnimationHeader* a = c->anim;
  fs->keyFrame = 0;
  fs->streamBits = streamBitsOf(a);
  BitReader r = readerFor(a, fs->streamBits, 0);
  readInitialPose(r, a->boneCount, fs->bones, (c->flags & kAnimRootMotion) != 0);
  fs->bitPos = r.pos;
  // The pose's own yaw is the starting point, so only turning away from it is reported as motion.
  fs->rootYaw = yawOfRotation(fs->bones[0].rot);
}

// Applies the keys whose frame is at most t. The stream's end, or a key cut
// off by it, means there are no further keys.
void applyKeys(animComponent* c, FrameState* fs, int t) {
  BitReader r = readerFor(c->anim, fs->streamBits, fs->bitPos);
  for (;;) {
    uint32_t keyStart = r.pos;
    // A key starts with 19 bits: 8 for the frames since the previous key, 1 for translation or
    // rotation, 6 for the bone and 4 for the width.
    if (!r.has(19)) break;
    int frame = fs->keyFrame + static_cast<int>(r.read(8));
    if (frame > t) {
      // The key lies in the future. Going back to its start lets the next call read it again
      // whole.
      r.pos = keyStart;
      break;
    }
    bool translation = r.read(1) != 0;
    int bone = static_cast<int>(r.read(6));
    int w = r.readWidth();
    int n = translation ? 3 : 4;
    if (!r.has(static_cast<uint32_t>(n * w))) {
      r.pos = keyStart;
      break;
    }
    // Six bits reach 63 at most, the last of the 64 bones allowed.
    FrameBone& b = fs->bones[bone];
    if (translation) {
      // The old velocity is run up to this key's frame before the new one replaces it, so the path
      // has no jump. With a velocity of 2, a last key at frame 10 and this one at 14, the position
      // first moves by 8.
      float since = static_cast<float>(frame - b.transKeyFrame);
      for (int k = 0; k < 3; ++k) {
        b.pos[k] += b.vel[k] * since;
        b.vel[k] = static_cast<float>(r.readSigned(w)) * (1.0f / 256.0f);
      }
      b.transKeyFrame = frame;
    } else {
      float since = static_cast<float>(frame - b.rotKeyFrame);
      for (int k = 0; k < 4; ++k) {
        b.rot[k] += b.rotVel[k] * since;
        b.rotVel[k] = static_cast<float>(r.readSigned(w)) * (1.0f / 131072.0f);
      }
      b.rotKeyFrame = frame;
    }
    fs->keyFrame = frame;
  }
  fs->bitPos = r.pos;
}

int truncFrame(float time) {
  // Written as a negation so that NaN ends up here too; converting NaN or a value outside int's
  // range would be undefined.
  if (!(time > -1.0e9f)) return -1000000000;
  if (time >= 1.0e9f) return 1000000000;
  return static_cast<int>(time);
}

// Brings the component's decoder to `time`, taking one from the pool if it has none. Keys are
// applied forwards only, so a time before the last applied key means starting over from the pose.
// With the last key at 20, going back from 30 to 25 needs no restart, since the same keys still
// hold.
FrameState* decodeAt(animComponent* c, float time) {
  if (!c->frameState) {
    FrameState* fs = getFreeFrameState();
    c->frameState = fs;
    fs->owner = c;
  }
  FrameState* fs = c->frameState;
  fsMakeNewest(fs);
  int t = truncFrame(time);
  if (t < fs->keyFrame) restart(c, fs);
  applyKeys(c, fs, t);
  return fs;
}

// ---- components -----------------------------------------------------------------------

float rate(float t) { return t < 0.02f ? 1.0f : 1.0f / (t * 50.0f); }

// The weight in use is the lower of a rising and a falling ramp. Either may lie above 1 or below
// 0, so users clamp the result.
float effWeight(const animComponent& c) { return std::min(c.inWeight, c.outWeight); }

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Moves a component to a lower free slot, taking its frame state along.
void moveComponent(AnimationState* s, int from, int to) {
  if (from == to) return;
  animComponent& dst = s->slots[to];
  // Whatever the target held is released first. Then the frame state's owner is pointed at the new
  // slot and the old slot forgets it; otherwise one frame state would have two holders.
  releaseFrameState(&dst);
  dst = s->slots[from];
  if (dst.frameState) dst.frameState->owner = &dst;
  s->slots[from].frameState = nullptr;
}

void removeAt(AnimationState* s, int i) {
  releaseFrameState(&s->slots[i]);
  // Shifting in ascending order keeps the stacking order, which decides what covers what.
  for (int k = i + 1; k < s->count; ++k) moveComponent(s, k, k - 1);
  --s->count;
}

// Drops the non-permanent components below i; returns i's new index.
int dropBelow(AnimationState* s, int i) {
  // With a permanent P, an ordinary A and a transition T at index 2, P stays at 0, A is released,
  // T moves to 1, the count becomes 2 and 1 is returned.
  int j = 0;
  for (int k = 0; k < i; ++k) {
    if (s->slots[k].flags & kAnimPermanent) {
      moveComponent(s, k, j++);
    } else {
      releaseFrameState(&s->slots[k]);
    }
  }
  int top = j;
  for (int k = i; k < s->count; ++k) moveComponent(s, k, j++);
  s->count = static_cast<int8_t>(j);
  return top;
}

animComponent* newComponent(AnimationState* s, AnimationHeader* anim, int flags, bool replaceTop) {
  if (!anim) return nullptr;
  int i;
  if (s->count < s->capacity) {
    i = s->count++;
  } else if (replaceTop && s->count > 0) {
    i = s->count - 1;
  } else {
    return nullptr;
  }
  animComponent* c = &s->slots[i];
  // A slot above the count can still hold a frame state, which would stay tied to it if the slot
  // were simply cleared.
  releaseFrameState(c);
  *c = animComponent{};
  c->anim = anim;
  c->flags = static_cast<uint16_t>(flags);
  // Added at once so that a test of the state's flags is right before the next advance, which
  // gathers them anew.
  s->flags = static_cast<uint16_t>(s->flags | flags);
  return c;
}

animComponent* top(AnimationState* s) { return s->count > 0 ? &s->slots[s->count - 1] : nullptr; }

float lengthOf(const animComponent* c) { return static_cast<float>(c->anim->length); }

// Makes the root's current x and y the origin of its stored position;
// returns what it took out.
Point2 takeRootPosition(animComponent* c) {
  // Moves the stored origin so that the root reads zero at the current time; the next call
  // therefore returns only the movement since this one. If x reads 6 now, 6 is returned, and five
  // frames later at a velocity of 0.5 it reads 2.5.
  FrameBone& b = decodeAt(c, c->time)->bones[0];
  float now[3];
  translationAt(b, c->time, now);
  b.pos[0] -= now[0];
  b.pos[1] -= now[1];
  return Point2{now[0], now[1]};
}

// After a time jump the current root position becomes the origin again, so
// that the jump reports no motion.
void rebaseRoot(animComponent* c) {
  if (c->flags & kAnimRootMotion) takeRootPosition(c);
}

// ---- evaluation helpers -------------------------------------------------------------

int16_t packFixed(float v) {
  // Values out of range stick at the limits instead of wrapping, and NaN becomes 0, since
  // converting either directly would be undefined. At a scale of 4096 the range is about -8 to 8,
  // at 64 it is -512 to just under 512.
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);
}

void writeHeader(AnimResult* r, int boneCount) {
  r->vifNop = kVifNop;
  // One unit of four 16-bit values for the bone count and its zeros, then three for each bone: 64
  // bones make 193.
  r->vifUnpack = vifUnpack(0x6D, 3 * static_cast<uint32_t>(boneCount) + 1, 0);
  r->boneCount = static_cast<int16_t>(boneCount);
  r->zero[0] = r->zero[1] = r->zero[2] = 0;
}

// Stores the matrix turned on its side: entry k holds component k of the three axes, with
// component k of the translation in fourth place. animGetBoneMatrix undoes the same layout.
void packSlot(AnimResult* r, int bone, const Matrix34& m) {
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) r->slots[bone][k][i] = packFixed(m.m[i][k] * 4096.0f);
    r->slots[bone][k][3] = packFixed(m.m[3][k] * 64.0f);
  }
}

// Filled for the largest bone count so that it can stand in for any skeleton.
void fillIdentity(AnimResult* r) {
  writeHeader(r, kAnimMaxBones);
  Matrix34 id;
  matIdent(&id);
  for (int b = 0; b < kAnimMaxBones; ++b) packSlot(r, b, id);
}

}  // namespace

// ---- the resource ----------------------------------------------------------------------

void animInitAnimation(AnimationHeader* a, int size, const char* name) {
  // The checks in this function are made once at load time and do not return on failure, so that
  // decoding and evaluation can later follow the offsets without testing them again.
  if (!a || size < kAnimHeaderBytes) badAnimation(name, "shorter than its header");
  if (reinterpret_cast<uintptr_t>(a) & 7) badAnimation(name, "not aligned");
  // Must be set before the first use of inside(), which measures against it.
  a->resourceSize = static_cast<uint32_t>(size);
  if (a->boneCount < 1 || a->boneCount > kAnimMaxBones) badAnimation(name, "bone count outside 1 to 64");
  if (a->length < 0) badAnimation(name, "negative length");
  uint32_t n = static_cast<uint32_t>(a->boneCount);
  if ((a->keyStream & 1) || !inside(a, a->keyStream, 2)) badAnimation(name, "key stream outside the resource");
  if ((a->bindOffsets & 1) || !inside(a, a->bindOffsets, 8 * n))
    badAnimation(name, "bind offsets outside the resource");
  if (!inside(a, a->boneLevels, n)) badAnimation(name, "bone levels outside the resource");
  const int8_t* levels = reinterpret_cast<const int8_t*>(resBytes(a) + a->boneLevels);
  for (uint32_t b = 0; b < n; ++b) {
    // The root is at level 0 and each bone is at most one level below the one before it: 0, 1, 2,
    // 1 passes and 0, 2 does not. evaluateAnimation relies on this to find a parent's matrix
    // already in its stack.
    int limit = b == 0 ? 0 : levels[b - 1] + 1;
    if (levels[b] < 0 || levels[b] > limit) badAnimation(name, "bone levels break the hierarchy");
  }
  BitReader r = readerFor(a, streamBitsOf(a), 0);
  // A dry run with no bones, so that restart can ignore the result later.
  if (!readInitialPose(r, a->boneCount, nullptr, false)) badAnimation(name, "key stream ends inside the initial pose");
  if (a->soundNames) {
    if ((a->soundNames & 3) || !inside(a, a->soundNames, 8)) badAnimation(name, "sound names outside the resource");
    // The table ends at an entry whose text offset is 0. Each step tests its bounds first, so a
    // table without that entry stops at the resource's end. The text's closing zero must lie
    // inside the resource as well.
    for (uint32_t at = a->soundNames;; at += 8) {
      if (!inside(a, at, 8)) badAnimation(name, "sound-name table runs past the end");
      uint32_t text;
      std::memcpy(&text, resBytes(a) + at, 4);
      if (text == 0) break;
      if (text >= static_cast<uint32_t>(size) ||
          !std::memchr(resBytes(a) + text, 0, static_cast<uint32_t>(size) - text))
        badAnimation(name, "sound name outside the resource");
    }
  }
  if (a->soundEvents) {
    if ((a->soundEvents & 3) || !inside(a, a->soundEvents, sizeof(animSound)))
      badAnimation(name, "sound events outside the resource");
    // Ends at an event whose frame is kAnimSoundListEnd; the animation's length plays no part in
    // it.
    for (uint32_t at = a->soundEvents;; at += sizeof(animSound)) {
      if (!inside(a, at, sizeof(animSound))) badAnimation(name, "sound-event list runs past the end");
      int32_t frame;
      std::memcpy(&frame, resBytes(a) + at, 4);
      if (frame == kAnimSoundListEnd) break;
    }
  }
}

int animBoneLevel(const AnimationHeader* a, int bone) {
  if (bone < 0 || bone >= a->boneCount || !inside(a, a->boneLevels + static_cast<uint32_t>(bone), 1)) return 0;
  return static_cast<int8_t>(resBytes(a)[a->boneLevels + bone]);
}

Point3 animBindOffset(const AnimationHeader* a, int bone) {
  uint32_t at = a->bindOffsets + 8 * static_cast<uint32_t>(bone);
  // A bone outside the skeleton gets a zero offset. `at` may have wrapped for a negative bone, but
  // it is not used before this test.
  if (bone < 0 || bone >= a->boneCount || !inside(a, at, 8)) return Point3{0, 0, 0};
  int16_t v[3];
  std::memcpy(v, resBytes(a) + at, 6);
  // Stored in 64ths of a unit.
  return Point3{v[0] / 64.0f, v[1] / 64.0f, v[2] / 64.0f};
}

int animSoundNameCount(const AnimationHeader* a) {
  if (!a->soundNames) return 0;
  int n = 0;
  for (uint32_t at = a->soundNames; inside(a, at, 8); at += 8, ++n) {
    uint32_t text;
    std::memcpy(&text, resBytes(a) + at, 4);
    if (text == 0) break;
  }
  return n;
}

animSoundName* animSoundNameEntry(AnimationHeader* a, int index) {
  if (index < 0 || index >= animSoundNameCount(a)) return nullptr;
  return reinterpret_cast<animSoundName*>(reinterpret_cast<uint8_t*>(a) + a->soundNames + 8 * index);
}

const char* animSoundNameText(const AnimationHeader* a, int index) {
  // The const is cast away only to share the lookup; nothing is written through it.
  animSoundName* e = animSoundNameEntry(const_cast<AnimationHeader*>(a), index);
  return e ? reinterpret_cast<const char*>(resBytes(a) + e->name) : nullptr;
}

animSound* animSoundEventList(AnimationHeader* a) {
  if (!a->soundEvents) return nullptr;
  return reinterpret_cast<animSound*>(reinterpret_cast<uint8_t*>(a) + a->soundEvents);
}

int animSoundEventCount(const AnimationHeader* a) {
  if (!a->soundEvents) return 0;
  int n = 0;
  for (uint32_t at = a->soundEvents; inside(a, at, sizeof(animSound)); at += sizeof(animSound), ++n) {
    int32_t frame;
    std::memcpy(&frame, resBytes(a) + at, 4);
    if (frame == kAnimSoundListEnd) break;
  }
  return n;
}

// ---- states ------------------------------------------------------------------------------

AnimationState::AnimationState(animComponent* storage, int cap) : capacity(static_cast<int8_t>(cap)), slots(storage) {}

// The copy uses its own built-in storage instead of sharing the other's slots.
AnimationState::AnimationState(const AnimationState& other) : slots(one) { copyFrom(other); }

void AnimationState::copyFrom(const AnimationState& other) {
  result = nullptr;
  // When the other holds more than fits, the components from the bottom up are kept and the upper
  // ones dropped. The slots here must not hold frame states on entry, because their pointers are
  // overwritten without release.
  count = static_cast<int8_t>(std::min<int>(other.count, capacity));
  flags = other.flags;
  for (int i = 0; i < count; ++i) {
    const animComponent& src = other.slots[i];
    animComponent& dst = slots[i];
    dst = src;
    dst.frameState = nullptr;
    // An ordinary component can be decoded again from its time, so it starts without a frame
    // state. One that carries root motion or yaw has history there and needs a real copy.
    if (!(src.flags & kRootFlags) || !src.frameState) continue;
    // Keep the source's decoder aside first: taking a frame state may take
    // the source's own when every one belongs to a root component.
    static FrameState saved;
    saved = *src.frameState;
    FrameState* fs = getFreeFrameState();
    // The assignment below overwrites the whole frame state, list links and owner included. The
    // links of the new one are set aside and put back, or the age list would follow the source's
    // neighbours.
    FrameState* older = fs->older;
    FrameState* newer = fs->newer;
    *fs = saved;
    fs->older = older;
    fs->newer = newer;
    fs->owner = &dst;
    dst.frameState = fs;
  }
}

void AnimationState::releaseAll() {
  dropResult(this);
  // Goes over the capacity, not the count, because animInitState empties the stack without
  // releasing what its slots hold.
  for (int i = 0; i < capacity; ++i) releaseFrameState(&slots[i]);
}

AnimationState::~AnimationState() { releaseAll(); }

// ---- set-up --------------------------------------------------------------------------------

void animInit() {
  // Rebuilds both pools from nothing and tells no owner, so no animation may be playing when this
  // runs.
  fsOldest = fsNewest = nullptr;
  for (FrameState& fs : frameStates) {
    std::memset(static_cast<void*>(&fs), 0, sizeof fs);
    fs.keyFrame = kFreshKeyFrame;
    fs.older = fsNewest;
    if (fsNewest) fsNewest->newer = &fs;
    fsNewest = &fs;
    if (!fsOldest) fsOldest = &fs;
  }
  // Static data in main memory, where the DMA reads the bone packets.
  if (!results)
    results = static_cast<AnimResult*>(hostMainMemStatic(sizeof(AnimResult) * (kAnimResults + 2), 16));
  std::memset(static_cast<void*>(results), 0, sizeof(AnimResult) * (kAnimResults + 2));
  resultOldest = resultNewest = -1;
  for (int i = 0; i < kAnimResults + 2; ++i) {
    results[i].index = static_cast<int16_t>(i);
    results[i].older = results[i].newer = -1;
    // Never sent: free to take at once.
    results[i].stamp = -1000000;
    resultOwner[i] = nullptr;
  }
  for (int i = 0; i < kAnimResults; ++i) {
    results[i].older = static_cast<int16_t>(i - 1);
    results[i].newer = static_cast<int16_t>(i + 1 < kAnimResults ? i + 1 : -1);
  }
  resultOldest = 0;
  resultNewest = kAnimResults - 1;
  // Its contents are fixed from here on; it is what gets read when a state has no result.
  fillIdentity(&results[kIdentity]);
  // Semitone steps round entry 64, which is 1: entry 76 gives 2 and entry 52 gives 0.5.
  for (int i = 0; i < 128; ++i) pitchTab[i] = static_cast<float>(std::exp2((i - 64) / 12.0));
  // The scales stay at zero until animFrame first sets them.
  std::fill(groupVolumeScale, groupVolumeScale + 300, 0.0f);
}

void animFrame() {
  // The table is set anew on every sixteenth drawn frame only.
  if (drawFrameNm % 16 != 0) return;
  const float justBelowOne = std::nextafter(1.0f, 0.0f);
  // Comes first because it covers all groups; the lines below then lower single ones.
  std::fill(groupVolumeScale, groupVolumeScale + 300, justBelowOne);
  // Given as bits because a decimal literal may round differently: 0.85f is 0x3F59999A and 0.8f is
  // 0x3F4CCCCD, each one step above the value used here.
  const float f085 = std::bit_cast<float>(0x3F599999u);
  const float f09 = std::bit_cast<float>(0x3F666666u);
  const float f08 = std::bit_cast<float>(0x3F4CCCCCu);
  const float f065 = std::bit_cast<float>(0x3F266666u);
  groupVolumeScale[5] = f085;
  groupVolumeScale[10] = f09;
  groupVolumeScale[12] = f08;
  groupVolumeScale[14] = f09;
  groupVolumeScale[18] = f085;
  groupVolumeScale[21] = f09;
  for (int g = 31; g <= 34; ++g) groupVolumeScale[g] = f09;
  groupVolumeScale[40] = f085;
  groupVolumeScale[43] = f09;
  groupVolumeScale[72] = f065;
}

AnimResult* animResultPool() { return results; }
AnimResult* animEmergencyResult() { return &results[kEmergency]; }
AnimResult* animIdentityResult() { return &results[kIdentity]; }
FrameState* animFrameStatePool() { return frameStates; }
FrameState* animOldestFrameState() { return fsOldest; }
AnimResult* animOldestResult() { return resultOldest >= 0 ? &results[resultOldest] : nullptr; }

FrameState* getFreeFrameState() {
  // Takes the oldest frame state that has no owner or whose owner carries no root state; those
  // passed over move to the newest end. The loop runs at most once round the pool, so if every one
  // carries root state, the oldest is taken all the same.
  FrameState* fs = fsOldest;
  for (int n = 0; n < kAnimFrameStates; ++n) {
    fs = fsOldest;
    if (!fs->owner || !(fs->owner->flags & kRootFlags)) break;
    // Accumulated root state must survive: pass it over.
    fsMakeNewest(fs);
    fs = fsOldest;
  }
  // The former owner finds no frame state at its next decode and asks for another.
  if (fs->owner) fs->owner->frameState = nullptr;
  fs->owner = nullptr;
  fs->keyFrame = kFreshKeyFrame;
  // restart leaves the root's x and y alone for root motion, so the previous user's values have to
  // be cleared here.
  fs->bones[0].pos[0] = fs->bones[0].pos[1] = 0.0f;
  fsMakeNewest(fs);
  return fs;
}

void updateAnimation(animComponent* c) { decodeAt(c, c->time); }

// ---- adding and changing --------------------------------------------------------------------

// An empty state has no component whose flags it could report.
void animInitState(AnimationState* s) {
  // The slots keep their frame states until newComponent reuses them or releaseAll runs.
  s->count = 0;
  s->flags = 0;
}

void animAdd(AnimationState* s, AnimationHeader* anim, int flags) {
  animComponent* c = newComponent(s, anim, flags, false);
  if (!c) return;
  c->inWeight = c->outWeight = 1.0f;
}

void animAddTransitionTo(AnimationState* s, AnimationHeader* anim, float blendTime, int flags) {
  animComponent* c = newComponent(s, anim, flags, true);
  if (!c) return;
  // A bottom component has nothing to blend from, so it reaches full weight on its first tick.
  if (c == &s->slots[0]) blendTime = 0.0f;
  c->inWeight = 0.0f;
  // Weight per tick, with 50 ticks to the second: a blend time of 0.1 s gives 0.2, full weight
  // after five ticks.
  c->inRate = rate(blendTime);
  c->outWeight = 1.0f;
}

void animAddOneShot(AnimationState* s, AnimationHeader* anim, float blendIn, float blendOut, int flags) {
  animComponent* c = newComponent(s, anim, flags, true);
  if (!c) return;
  float out = rate(blendOut);
  c->inRate = rate(blendIn);
  c->outRate = -out;
  // The falling ramp starts high enough to reach zero just as the animation ends. For a length of
  // 60 and a blend-out of 0.1 s the rate is 0.2 and the play time 50 ticks, so it starts at 10,
  // passes 1 after 45 ticks and reaches 0 after 50.
  c->outWeight = static_cast<float>(anim->length) * (1.0f / 60.0f) * 50.0f * out;
}

void animAddHairy(AnimationState* s, AnimationHeader* anim, float, float inWeight, float inRate, float outWeight,
                  float outRate, int flags) {
  animComponent* c = newComponent(s, anim, flags, false);
  if (!c) return;
  c->inWeight = inWeight;
  c->inRate = inRate;
  c->outWeight = outWeight;
  c->outRate = outRate;
}

void animAddToEnd(AnimationState* s, AnimationHeader* anim, int flags) {
  // With nothing playing there is nothing to wait for: it starts at once.
  float start = 0.0f;
  // A negative start time serves as the delay: with the top at 40 of 100 the new component starts
  // at -60 and is passed over until it reaches 0. This has to be read before newComponent makes
  // the new one the top.
  if (animComponent* t = top(s)) start = t->time - lengthOf(t);
  animComponent* c = newComponent(s, anim, flags, false);
  if (!c) return;
  c->time = start;
  c->inWeight = c->outWeight = 1.0f;
}

void animRemove(AnimationState* s, AnimationHeader* anim, float blendTime) {
  for (int i = 0; i < s->count;) {
    animComponent& c = s->slots[i];
    if (c.anim != anim) {
      ++i;
      continue;
    }
    if (blendTime == 0.0f) {
      // The pose changes at once, so the result goes too. The index stays put, because the next
      // component has moved into this slot.
      animResetFramestates(s);
      removeAt(s, i);
      continue;
    }
    // A ramp may stand well above 1, as a one-shot's does at its start. Without the cap the fade
    // would first have to work off the surplus before anything showed.
    c.inWeight = std::min(c.inWeight, 1.0f);
    c.inRate = -rate(blendTime);
    c.outWeight = std::min(c.outWeight, 1.0f);
    c.outRate = 0.0f;
    // Without these flags the component can be removed at its own end or by a finished transition
    // above it.
    c.flags &= static_cast<uint16_t>(~(kAnimPermanent | kAnimHold));
    ++i;
  }
}

void animRemoveNonpermanentAnimations(AnimationState* s) {
  int j = 0;
  for (int k = 0; k < s->count; ++k) {
    if (s->slots[k].flags & kAnimPermanent) {
      moveComponent(s, k, j++);
    } else {
      releaseFrameState(&s->slots[k]);
    }
  }
  s->count = static_cast<int8_t>(j);
}

animComponent* animGetAnimComponent(AnimationState* s, AnimationHeader* anim) {
  if (!s) return nullptr;
  // If the animation is in the stack more than once, the lowest one is found.
  for (int i = 0; i < s->count; ++i)
    if (s->slots[i].anim == anim) return &s->slots[i];
  return nullptr;
}

animComponent* animInc(AnimationState* s, AnimationHeader* anim, float t) {
  animComponent* c = animGetAnimComponent(s, anim);
  if (!c) return nullptr;
  // Starts from the weight now in use, so reversing a half-finished fade causes no jump.
  c->inWeight = std::max(effWeight(*c), 0.0f);
  c->inRate = rate(t);
  c->outWeight = 1.0f;
  return c;
}

animComponent* animDec(AnimationState* s, AnimationHeader* anim, float t) {
  animComponent* c = animGetAnimComponent(s, anim);
  if (!c) return nullptr;
  c->inWeight = std::min({c->inWeight, c->outWeight, 1.0f});
  c->outWeight = 0.0f;
  c->inRate = -rate(t);
  return c;
}

animComponent* animSetBlend(AnimationState* s, AnimationHeader* anim, float w) {
  animComponent* c = animGetAnimComponent(s, anim);
  if (!c) return nullptr;
  c->inWeight = w;
  // With both rates at zero the weight stays where it was put until something else changes it.
  c->inRate = 0.0f;
  c->outWeight = 1.0f;
  c->outRate = 0.0f;
  return c;
}

int animFindComponentWithFlags(AnimationState* s, int mask) {
  for (int i = 0; i < s->count; ++i)
    if (s->slots[i].flags & mask) return i;
  return kAnimNoComponent;
}

void animSetToEnd(AnimationState* s) {
  animComponent* t = top(s);
  if (!t) return;
  // The result shows the pose at the old time, so it must go whenever a time is set by hand.
  dropResult(s);
  t->time = lengthOf(t);
  rebaseRoot(t);
}

void animSetToEndFullyBlended(AnimationState* s) {
  animComponent* t = top(s);
  if (!t) return;
  dropResult(s);
  t->time = lengthOf(t);
  t->inWeight = t->outWeight = 1.0f;
}

void animMatchTime(AnimationState* s) {
  if (s->count < 2) return;
  dropResult(s);
  animComponent* t = top(s);
  float below = s->slots[s->count - 2].time;
  // Takes over the phase of the component below, so that one gait can follow another in step. If
  // the top is too short for that, it starts at 0: 45 below against a length of 40 gives 0.
  t->time = below < lengthOf(t) ? below : 0.0f;
  rebaseRoot(t);
}

void animGlobalSync(AnimationState* s) {
  dropResult(s);
  for (int i = 0; i < s->count; ++i) {
    animComponent* c = &s->slots[i];
    float len = lengthOf(c);
    // The factor is 1.2 animation frames a tick, the same as normal playing, so what is put in
    // step here stays in step. At frame 100 and length 50 the time is 120 mod 50 = 20. The test
    // for zero length avoids fmod's NaN.
    c->time = len > 0.0f ? std::fmod(static_cast<float>(frameNm) * 0.02f * 60.0f, len) : 0.0f;
    rebaseRoot(c);
  }
}

void animRandomizeTime(AnimationState* s) {
  animComponent* t = top(s);
  if (!t) return;
  dropResult(s);
  // A draw is taken as a fraction of 65536, which spreads the start over the whole length.
  t->time = static_cast<float>(randNext(&eRandState)) / 65536.0f * lengthOf(t);
  rebaseRoot(t);
}

void animResetFramestates(AnimationState* s) {
  dropResult(s);
  // Root components lose the position and yaw they had built up as well.
  for (int i = 0; i < s->count; ++i) releaseFrameState(&s->slots[i]);
}

// ---- advance ------------------------------------------------------------------------------

int animAdvanceAnimationTime(AnimationState* s, float dt, Point3* soundPosition, Point2* rootMotion, short* rootYaw) {
  if (rootMotion) *rootMotion = Point2{0.0f, 0.0f};
  if (rootYaw) *rootYaw = 0;
  dropResult(s);
  uint8_t markers = 0;
  uint16_t ended = 0;
  float remaining = 1.0f;

  // From the top down, since upper layers take their share of the weight first. Removing a
  // component then only shifts those already dealt with.
  for (int i = s->count - 1; i >= 0; --i) {
    animComponent* c = &s->slots[i];
    const AnimationHeader* a = c->anim;
    float old = c->time;
    // The window is half open, so a marker on the border between two ticks fires only once. A
    // marker at 0.31 s is frame 18.6 and fires on the tick that goes from 18 to 19.2.
    for (const AnimMarker& m : a->markers)
      if (old / 60.0f <= m.time && m.time < (old + dt * 1.2f) / 60.0f) markers |= m.flags;
    // Animations run at 60 frames a second and the game at 50 ticks, hence 1.2 a tick. A
    // fixed-step component ignores dt here and in its weights.
    if (!(c->flags & kAnimFrozen)) c->time += (c->flags & kAnimFixedStep) ? 1.2f : dt * 1.2f;
    // Still waiting its turn after animAddToEnd; its weights wait too.
    if (c->time < 0.0f) continue;
    bool isTop = i == s->count - 1;
    if (isTop && soundPosition && a->soundEvents) animPlaySoundEvents(c, old, c->time, soundPosition);

    float w = clamp01(std::min(effWeight(*c), remaining));
    // Only a layer that drives every bone takes weight from those below. One with masked bones
    // leaves the full share to them.
    if (a->boneMask == 0) remaining = std::max(remaining - std::max(effWeight(*c), 0.0f), 0.0f);

    float len = lengthOf(c);
    if (c->time >= len) {
      if (c->flags & kAnimLoop) {
        if (c->flags & kAnimRootMotion) {
          // The way from the last tick to the loop's end is collected before the time wraps, and
          // the pass further down adds what follows the wrap. Going from 59.4 to 60.6 at a length
          // of 60 counts 0.6 frames here and 0.6 there.
          FrameBone& b = decodeAt(c, len)->bones[0];
          float at[3];
          translationAt(b, len, at);
          if (rootMotion) {
            rootMotion->x += at[0] * w;
            rootMotion->y += at[1] * w;
          }
          b.pos[0] = b.pos[1] = 0.0f;
        }
        if (c->flags & kAnimRootYaw) {
          // Likewise for the turn up to the end. The restart after the wrap sets the yaw back to
          // the pose's own, so the jump to the start is not reported as a turn.
          FrameState* fs = decodeAt(c, len);
          float q[4];
          rotationAt(fs->bones[0], len, q);
          short y = yawOfRotation(q);
          if (rootYaw) *rootYaw = static_cast<short>(*rootYaw + static_cast<short>(y - fs->rootYaw));
          fs->rootYaw = y;
        }
        if (len <= 0.0f) {
          c->time = 0.0f;
        } else {
          for (int n = 0; c->time >= len && n < 8; ++n) c->time -= len;
          // Eight steps cover ordinary overshoot; fmod finishes off a very large dt.
          if (c->time >= len) c->time = std::fmod(c->time, len);
        }
        // The time went back: the next decode starts again from the pose.
        if (c->frameState) c->frameState->keyFrame = kFreshKeyFrame;
      } else if (c->flags & kAnimHold) {
        c->time = len;
        // Holding the last frame is the only way the ended flags get set. They go out with the
        // state's flags and last until the next advance.
        ended |= kAnimHeldEnd;
        if (isTop) ended |= kAnimTopEnded;
      } else {
        // With neither loop nor hold the component falls to the removal test below in this same
        // tick, unless kAnimKeepAtZero spares it.
        c->outWeight = 0.0f;
        c->outRate = 0.0f;
      }
    }

    float step = (c->flags & kAnimFixedStep) ? 1.0f : dt;
    c->inWeight += c->inRate * step;
    c->outWeight += c->outRate * step;
    if (c->outWeight <= 0.0f && !(c->flags & kAnimKeepAtZero)) {
      removeAt(s, i);
      continue;
    }
    if ((c->flags & kAnimTransition) && effWeight(*c) >= 1.0f && i > 0) {
      // At full weight nothing beneath shows any more. The loop must stop here because the lower
      // slots have been moved or released.
      dropBelow(s, i);
      break;
    }
  }

  uint16_t all = 0;
  for (int i = 0; i < s->count; ++i) all |= s->slots[i].flags;

  // A second pass, because only now is it settled which components remain and with what weight.
  if (all & kAnimRootMotion) {
    remaining = 1.0f;
    for (int i = s->count - 1; i >= 0; --i) {
      animComponent* c = &s->slots[i];
      float w = clamp01(std::min(effWeight(*c), remaining));
      if (c->anim->boneMask == 0) remaining = std::max(remaining - std::max(effWeight(*c), 0.0f), 0.0f);
      if (!(c->flags & kAnimRootMotion)) continue;
      Point2 at = takeRootPosition(c);
      short yaw = c->frameState->rootYaw;
      float x = at.x, y = at.y;
      if (yaw != 0) {
        float co = icos(yaw), si = isin(yaw);
        // Turns the step back by the root's last yaw, giving it relative to where the body faces.
        // With a yaw of 16384, a quarter turn, a step of (0, 5) becomes (5, 0).
        x = at.x * co + at.y * si;
        y = at.y * co - at.x * si;
      }
      if (rootMotion) {
        rootMotion->x += x * w;
        rootMotion->y += y * w;
      }
    }
  }

  if (all & kAnimRootYaw) {
    for (int i = 0; i < s->count; ++i) {
      animComponent* c = &s->slots[i];
      if (!(c->flags & kAnimRootYaw)) continue;
      FrameState* fs = decodeAt(c, c->time);
      float q[4];
      rotationAt(fs->bones[0], c->time, q);
      short y = yawOfRotation(q);
      // The cast makes the difference wrap the short way: from 32700 to -32700 is a turn of 136,
      // not -65400.
      if (rootYaw) *rootYaw = static_cast<short>(*rootYaw + static_cast<short>(y - fs->rootYaw));
      fs->rootYaw = y;
    }
  }

  s->flags = static_cast<uint16_t>(all | ended);
  return static_cast<int8_t>(markers);
}

int animAdvanceAnimation(AnimationState* s, Point3* soundPosition, Point2* rootMotion, short* rootYaw) {
  return animAdvanceAnimationTime(s, 1.0f, soundPosition, rootMotion, rootYaw);
}

// ---- evaluation -----------------------------------------------------------------------------

short extractRotation(Quat* q) {
  // Takes the turn about the vertical out of the rotation and returns it. The turn is already
  // reported to the caller as root yaw, so leaving it in the pose would turn the body twice.
  short yaw = iatan2(2.0f * (q->x * q->y + q->z * q->w), q->x * q->x - q->y * q->y - q->z * q->z + q->w * q->w);
  Quat undo;
  makeQuaternion(&undo, static_cast<short>(-yaw), 0.0f, 0.0f, 1.0f);
  quatMul(q, q, &undo);
  return yaw;
}

void evaluateAnimation(AnimationState* s, bool mayFail) {
  AnimResult* r = nullptr;
  for (int i = resultOldest; i >= 0 && i != resultNewest; i = results[i].newer) {
    // A result sent in the last three drawn frames may still be in use by the DMA: at frame 100
    // only stamps of 96 or less will do. The newest is not considered.
    if (results[i].stamp < drawFrameNm - 3) {
      r = &results[i];
      break;
    }
  }
  if (!r) {
    // A drawing caller can do without and gets no result. A caller that needs a matrix at once
    // gets the emergency result, good until the next state claims it.
    if (mayFail) return;
    r = &results[kEmergency];
  }

  // The bits of bones nobody has supplied yet. A mask bit marks a bone its layer leaves alone, so
  // masks 0xF0 and 0x0F together leave none open. Layers below that point cannot show, so the
  // blend starts there.
  uint64_t covered = ~uint64_t{0};
  int base = -1;
  for (int i = s->count - 1; i >= 0; --i) {
    const animComponent& c = s->slots[i];
    if (effWeight(c) >= 1.0f && c.time >= 0.0f) {
      covered &= c.anim->boneMask;
      if (covered == 0) {
        base = i;
        break;
      }
    }
  }
  // No set of full-weight layers covers the whole body; the state is left without a result and
  // callers use the identity.
  if (base < 0) return;
  claimResult(s, r);

  animComponent* bc = &s->slots[base];
  const int n = bc->anim->boneCount;
  Quat rot[kAnimMaxBones];
  Point3 pos[kAnimMaxBones];
  {
    FrameState* fs = decodeAt(bc, bc->time);
    for (int b = 0; b < n; ++b) {
      float q[4], t[3];
      rotationAt(fs->bones[b], bc->time, q);
      translationAt(fs->bones[b], bc->time, t);
      rot[b] = Quat{q[0], q[1], q[2], q[3]};
      if (b == 0 && (bc->flags & kAnimRootYaw)) extractRotation(&rot[b]);
      // This movement has gone out as root motion, so the pose must stay on the spot.
      if (b == 0 && (bc->flags & kAnimRootMotion)) t[0] = t[1] = 0.0f;
      pos[b] = Point3{t[0], t[1], t[2]};
    }
  }
  const AnimationHeader* skeleton = bc->anim;

  for (int i = base + 1; i < s->count; ++i) {
    animComponent* c = &s->slots[i];
    if (c->time < 0.0f) continue;
    float w = clamp01(effWeight(*c));
    // Smooths the start and end of the blend: a weight of 0.25 becomes about 0.156, while 0, 0.5
    // and 1 stay.
    if (c->flags & kAnimEase) w = w * w * (3.0f - 2.0f * w);
    if (w < 0.001f) continue;
    FrameState* fs = decodeAt(c, c->time);
    // The topmost layer that counts supplies the hierarchy and bind offsets for the whole pose.
    skeleton = c->anim;
    const uint64_t mask = c->anim->boneMask;
    const int m = std::min(n, static_cast<int>(c->anim->boneCount));
    for (int b = 0; b < m; ++b) {
      if (mask & (uint64_t{1} << b)) continue;
      float qa[4], t[3];
      rotationAt(fs->bones[b], c->time, qa);
      translationAt(fs->bones[b], c->time, t);
      Quat q{qa[0], qa[1], qa[2], qa[3]};
      if (b == 0 && (c->flags & kAnimRootYaw)) extractRotation(&q);
      Quat& p = rot[b];
      float sum = 0.0f, diff = 0.0f;
      const float pv[4] = {p.x, p.y, p.z, p.w}, qv[4] = {q.x, q.y, q.z, q.w};
      for (int k = 0; k < 4; ++k) {
        sum += (pv[k] + qv[k]) * (pv[k] + qv[k]);
        diff += (pv[k] - qv[k]) * (pv[k] - qv[k]);
      }
      // A quaternion and its negative are the same rotation. Taking the one nearer to the pose so
      // far keeps the blend from going the long way round.
      if (sum < diff) q = Quat{-q.x, -q.y, -q.z, -q.w};
      p = Quat{p.x * (1.0f - w) + q.x * w, p.y * (1.0f - w) + q.y * w, p.z * (1.0f - w) + q.z * w,
               p.w * (1.0f - w) + q.w * w};
      Point3& o = pos[b];
      bool rootXY = b == 0 && (c->flags & kAnimRootMotion);
      // The share of a root-motion layer counts as zero, yet the pose below is still scaled down
      // by it.
      o.x = o.x * (1.0f - w) + (rootXY ? 0.0f : t[0] * w);
      o.y = o.y * (1.0f - w) + (rootXY ? 0.0f : t[1] * w);
      o.z = o.z * (1.0f - w) + t[2] * w;
    }
  }

  writeHeader(r, n);
  // stack[level + 1] holds the last bone seen at a level, and stack[level] is therefore the
  // current bone's parent. Entry 0 is the identity above the root.
  Matrix34 stack[kAnimMaxBones + 1];
  matIdent(&stack[0]);
  for (int b = 0; b < n; ++b) {
    Quat q = rot[b];
    float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Opposite rotations can blend to nothing, and that cannot be normalised.
    if (len2 > 0.0f) {
      quatNormalize(&q);
    } else {
      q = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    }
    int level = animBoneLevel(skeleton, b);
    Matrix34 local;
    quatToMat(&local, &q);
    local.m[3][0] = pos[b].x;
    local.m[3][1] = pos[b].y;
    local.m[3][2] = pos[b].z;
    Matrix34& model = stack[level + 1];
    matMul(&model, &local, &stack[level]);
    Point3 bind = animBindOffset(skeleton, b);
    Matrix34 slot = model;
    Point3 t;
    // The rotation goes out as it is, but the translation is replaced by the bind offset carried
    // through the bone's matrix.
    matTransform(&t, &model, &bind);
    slot.m[3][0] = t.x;
    slot.m[3][1] = t.y;
    slot.m[3][2] = t.z;
    packSlot(r, b, slot);
  }
  // With an odd bone count the transfer is rounded up into the next slot, so that slot is cleared.
  if (n < kAnimMaxBones) std::memset(r->slots[n], 0, sizeof r->slots[n]);
}

void animLoadBoneMatricies(Packet* p, AnimationState* s) {
  // The emergency result may be overwritten by the next state before the DMA gets to read it, so
  // it must not be sent.
  if (s->result == &results[kEmergency]) dropResult(s);
  if (!s->result) evaluateAnimation(s, true);
  AnimResult* r = s->result;
  if (r) {
    // Protects the result from reuse for the next drawn frames.
    r->stamp = drawFrameNm;
    resultMakeNewest(r->index);
  } else {
    r = &results[kIdentity];
  }
  // 16 bytes of codes and header plus 24 a bone, rounded up to whole quadwords: one bone is 40
  // bytes and gives 3.
  uint32_t qwc = (24 * static_cast<uint32_t>(r->boneCount) + 31) / 16;
  // The packet only refers to the result, so its memory must stay unchanged until the transfer is
  // done.
  packetTag(p, dmaTag(DMA_TAG_REF, qwc, packetAddress(r)));
  packetCall(p, vifMscal(kMscalLoadBones));
}

void animLoadIdentityMatricies(Packet* p) { packetCall(p, vifMscal(kMscalIdentityBones)); }

void animGetBoneMatrix(AnimationState* s, int bone, Matrix34* out) {
  // Must not fail, since the caller wants the matrix now. The result is not stamped, because it is
  // read here and not sent.
  if (!s->result) evaluateAnimation(s, false);
  const AnimResult* r = s->result ? s->result : &results[kIdentity];
  int n = r->boneCount;
  // A bone outside the skeleton gives the nearest valid bone's matrix.
  bone = std::clamp(bone, 0, std::max(n - 1, 0));
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out->m[i][k] = r->slots[bone][k][i] / 4096.0f;
  // The values come back from fixed point, so they are exact only to 1/4096 in rotation and 1/64
  // in position.
  for (int k = 0; k < 3; ++k) out->m[3][k] = r->slots[bone][k][3] / 64.0f;
}
