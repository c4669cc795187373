// Hierarchical animations and a hierarchical sprite's play list: the clocks
// of the plays, the keyframes they cross, and the node poses they write,
// later plays overriding or fading in over earlier ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/scene/viscene.h"

// --- frames ---

namespace {

// Half a unit is added away from zero and the cast then cuts towards zero, so 2.5 becomes 3 and
// -2.5 becomes -3.
int16_t quantise(float v) {
  float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
  // The limits are tested while the value is still a float, because converting a float outside the
  // integer's range is undefined.
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(r));
}

// The float nearest to 1/32767, and 1/512.
constexpr float kRotationUnit = 1.0f / 32767.0f;
constexpr float kLinearUnit = 1.0f / 512.0f;

}  // namespace

// A scale of 1.5 is stored as 768. Linear values have steps of 1/512 and reach just under 64, so a
// larger translation saturates at the limit instead of wrapping to the other sign.
void VIHSpriteFrame::Pack(VIHSpritePackFrame &out) const {
  for (int i = 0; i < 4; ++i) out.rotation[i] = quantise(rotation[i] * 32767.0f);
  out.scale = quantise(scale * 512.0f);
  for (int i = 0; i < 3; ++i) out.translation[i] = quantise(translation[i] * 512.0f);
}

// Each rotation component comes back with its own rounding error, and the quaternion is not
// renormalised here: 0.70710678 is packed as 23170 and returns as about 0.70711.
void VIHSpriteFrame::Unpack(const VIHSpritePackFrame &in) {
  rotation = VIQuat(static_cast<float>(in.rotation[0]) * kRotationUnit, static_cast<float>(in.rotation[1]) * kRotationUnit,
                    static_cast<float>(in.rotation[2]) * kRotationUnit, static_cast<float>(in.rotation[3]) * kRotationUnit);
  scale = static_cast<float>(in.scale) * kLinearUnit;
  translation = VIVect3(static_cast<float>(in.translation[0]) * kLinearUnit,
                        static_cast<float>(in.translation[1]) * kLinearUnit,
                        static_cast<float>(in.translation[2]) * kLinearUnit);
}

void VIHSpriteFrame::Interpolate(const VIHSpriteFrame &a, const VIHSpriteFrame &b, float t) {
  VIQuat q;
  q.Slerp(a.rotation, b.rotation, t);
  float s = a.scale + (b.scale - a.scale) * t;
  VIVect3 v(a.translation.x + (b.translation.x - a.translation.x) * t,
            a.translation.y + (b.translation.y - a.translation.y) * t,
            a.translation.z + (b.translation.z - a.translation.z) * t);
  // The members are written only after everything has been read from a and b, so either may be
  // this very frame. ProcessPlayList depends on that when it fades a node's current frame over
  // itself.
  rotation = q;
  scale = s;
  translation = v;
}

// --- animations ---

int VIHSpriteAnim::Clear() {
  VIMemFree(data);
  data = nullptr;
  format = VIHSpriteAnimFloat;
  nodeCount = framesPerNode = 0;
  playbackType = VIPlaybackLoop;
  dataSize = frameOffset = keyframeOffset = 0;
  // The tables are views into the block just freed, not allocations of their own, so they must go
  // with it.
  nodeTable = nullptr;
  frameArea = nullptr;
  packArea = nullptr;
  keyframeTable = nullptr;
  playRate = 10.0f;
  playSpeed = 1.0f;
  return 0;
}

// Works from the format and the three counts already stored in the members, and lays the block out
// as nodes, frames, keyframes. Two nodes of 10 packed frames with 3 keyframes take 16 + 320 + 24
// bytes: frames start at 16, keyframes at 336, and the size is 360.
int VIHSpriteAnim::CalcDataSize() {
  int64_t frameSize;
  if (format == VIHSpriteAnimFloat)
    frameSize = sizeof(VIHSpriteFrame);
  else if (format == VIHSpriteAnimPacked)
    frameSize = sizeof(VIHSpritePackFrame);
  else
    return -1;
  // The sums are made in 64 bits so that a size beyond 31 bits reaches the limit test below
  // instead of wrapping first.
  int64_t nodeBytes = static_cast<int64_t>(nodeCount) * sizeof(VIHSpriteAnimNode);
  int64_t frameBytes = static_cast<int64_t>(nodeCount) * framesPerNode * frameSize;
  int64_t keyBytes = static_cast<int64_t>(keyframeCount) * sizeof(VIHSpriteKeyframe);
  int64_t total = nodeBytes + frameBytes + keyBytes;
  if (total > INT32_MAX) return -1;
  frameOffset = static_cast<int32_t>(nodeBytes);
  keyframeOffset = static_cast<int32_t>(nodeBytes + frameBytes);
  dataSize = static_cast<int32_t>(total);
  return 0;
}

int VIHSpriteAnim::Allocate() {
  // Without nodes and keyframes there is nothing to store; data stays null and Init skips its
  // fill.
  if (dataSize == 0) return 0;
  data = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(dataSize)));
  return data ? 0 : -1;
}

int VIHSpriteAnim::Init(VIHSpriteAnimFormat f, int nodes, int frames, int keyframes, float rate, float speed,
                        VIPlaybackType t) {
  // The play clock counts modulo the frames per node: there must be some.
  if (nodes < 0 || frames <= 0 || keyframes < 0) return -1;
  // The members must be set before CalcDataSize, which takes no arguments and reads them.
  format = f;
  nodeCount = nodes;
  framesPerNode = frames;
  keyframeCount = keyframes;
  playRate = rate;
  playSpeed = speed;
  playbackType = t;
  if (CalcDataSize() < 0 || Allocate() < 0) return -1;
  if (data) std::memset(data, 0, static_cast<size_t>(dataSize));
  // One block is cut into the three tables at the offsets CalcDataSize left. Entry sizes are
  // multiples of 8, so every table starts suitably aligned for its floats and integers.
  nodeTable = reinterpret_cast<VIHSpriteAnimNode *>(data);
  frameArea = format == VIHSpriteAnimFloat ? reinterpret_cast<VIHSpriteFrame *>(data + frameOffset) : nullptr;
  packArea = format == VIHSpriteAnimPacked ? reinterpret_cast<VIHSpritePackFrame *>(data + frameOffset) : nullptr;
  keyframeTable = reinterpret_cast<VIHSpriteKeyframe *>(data + keyframeOffset);
  for (int i = 0; i < nodeCount; ++i) {
    nodeTable[i].refId = 0;
    // Frames are stored node after node: with 10 frames per node, frame 3 of node 2 has index 23.
    nodeTable[i].firstFrame = i * framesPerNode;
  }
  // Unwritten frames read as the identity pose.
  const VIHSpriteFrame identity;
  VIHSpritePackFrame packedIdentity;
  // The zero fill is not enough for frames, since it would leave rotation w and scale at 0. Only
  // the area of the chosen format is non-null, so one of the two assignments applies.
  for (int i = 0; i < nodeCount * framesPerNode; ++i) {
    if (frameArea) frameArea[i] = identity;
    if (packArea) packArea[i] = packedIdentity;
  }
  return 0;
}

// AddPlay resolves the reference id once, when a play is made, so a change here reaches only plays
// added later.
int VIHSpriteAnim::SetNodeRefID(int node, int id) {
  if (node < 0 || node >= nodeCount) return -1;
  nodeTable[node].refId = id;
  return 0;
}

// A result of 0 does not prove a bad node number, as 0 is also the id Init gives every node.
int VIHSpriteAnim::GetNodeRefID(int node) const {
  return node >= 0 && node < nodeCount ? nodeTable[node].refId : 0;
}

int VIHSpriteAnim::GetNodeFirstFrame(int node) const {
  return node >= 0 && node < nodeCount ? nodeTable[node].firstFrame : 0;
}

int VIHSpriteAnim::SetNodeFrame(int node, int frame, const VIHSpriteFrame &f) {
  // The format test comes first because the frame area of the other format is null.
  if (format != VIHSpriteAnimFloat || node < 0 || node >= nodeCount || frame < 0 || frame >= framesPerNode) return -1;
  frameArea[nodeTable[node].firstFrame + frame] = f;
  return 0;
}

int VIHSpriteAnim::SetNodeFrame(int node, int frame, const VIHSpritePackFrame &f) {
  if (format != VIHSpriteAnimPacked || node < 0 || node >= nodeCount || frame < 0 || frame >= framesPerNode)
    return -1;
  packArea[nodeTable[node].firstFrame + frame] = f;
  return 0;
}

int VIHSpriteAnim::GetNodeFrame(int node, int frame, VIHSpriteFrame &out) const {
  if ((format != VIHSpriteAnimFloat && format != VIHSpriteAnimPacked) || node < 0 || node >= nodeCount ||
      frame < 0 || frame >= framesPerNode)
    return -1;
  ReadFrame(nodeTable[node].firstFrame + frame, out);
  return 0;
}

// Keyframes need no order, since the clock scans the whole table on each step. The trigger is an
// id, looked up on each sprite with FindTrigger, not an index into its triggers.
int VIHSpriteAnim::SetKeyframe(int index, int trigger, float position) {
  if (index < 0 || index >= keyframeCount) return -1;
  keyframeTable[index].trigger = trigger;
  keyframeTable[index].position = position;
  return 0;
}

// --- the play list ---

int VIHSprite::AddPlay(int a, VIPlaybackType type, float speed, VIScene &scene) {
  if (!scene.IsAnimation(a)) return -1;
  const VIHSpriteAnim &anim = *scene.Animation(a);
  // An animation whose Init was refused (or never made) has no frames to
  // count its clock over.
  if (anim.GetNumFramesPerNode() < 1) return -1;
  // A missing or unknown map does not refuse the play: its clock still runs and its keyframes
  // still trip.
  const VIRefMap *map = referenceMap != -1 && scene.IsRefMap(referenceMap) ? scene.RefMap(referenceMap) : nullptr;
  int h = plays.Add(VIHSpritePlay());
  if (h < 0) return -1;
  // From here on the play owns a reference on the animation, which ErasePlay gives back. If none
  // can be had, only the pool slot has to be undone.
  if (scene.ShareAnimation(a) < 0) {
    plays.Erase(h);
    return -1;
  }
  long now = scene.GetTime();
  VIHSpritePlay &p = plays[h];
  p.animation = a;
  p.type = type;
  p.blending = 0;
  p.startTime = now;
  p.blendDuration = 0;
  p.blendWeight = 0.0f;
  p.playRate = anim.GetPlayRate();
  p.playSpeed = speed;
  p.frame = p.nextFrame = 0;
  p.carriedTime = p.fraction = 0.0f;
  p.lastUpdate = now;
  p.nodeCount = 0;
  p.firstNode = p.lastNode = -1;
  // Without a reference map the play drives no node. Animation nodes the map
  // does not know, or that it maps outside this skeleton, are skipped: one
  // animation can drive skeletons that have only some of its nodes.
  for (int i = 0; map && i < anim.GetNumNodes(); ++i) {
    int k = map->map.Find(anim.GetNodeRefID(i));
    if (k == map->map.End()) continue;
    int node = map->map.Value(k);
    if (!isNode(node)) continue;
    VIHSpritePlayNode pn;
    pn.node = node;
    pn.firstFrame = anim.GetNodeFirstFrame(i);
    int n = playNodes.Add(pn);
    if (n < 0) {
      // ErasePlay undoes the half-built play: the play nodes added so far, the animation reference
      // and the slot.
      ErasePlay(h, scene);
      return -1;
    }
    VIHSpritePlay &q = plays[h];
    // Walks over a play take nodeCount steps of Next from firstNode, so the nodes of one play must
    // stay adjacent in the pool's order.
    if (q.firstNode == -1) q.firstNode = n;
    q.lastNode = n;
    ++q.nodeCount;
  }
  // Until this runs both clock factors are 0 and the play would stand still.
  PrecalcPlayback(h);
  return h;
}

int VIHSprite::AddPlay(int a, VIScene &scene) {
  if (!scene.IsAnimation(a)) return -1;
  const VIHSpriteAnim &anim = *scene.Animation(a);
  return AddPlay(a, anim.GetPlayMode(), anim.GetPlaySpeed(), scene);
}

int VIHSprite::AddPlay(int a, VIPlaybackType type, VIScene &scene) {
  if (!scene.IsAnimation(a)) return -1;
  return AddPlay(a, type, scene.Animation(a)->GetPlaySpeed(), scene);
}

int VIHSprite::AddInterpolatedPlay(int a, VIPlaybackType type, float speed, int milliseconds, VIScene &scene) {
  int h = AddPlay(a, type, speed, scene);
  if (h < 0) return -1;
  // The fade counts from the startTime that AddPlay has just set. With a duration of zero or less,
  // the first clock update ends it and the play shows at full strength.
  plays[h].blending = 1;
  plays[h].blendDuration = milliseconds;
  return h;
}

int VIHSprite::AddPlayWithSync(int a, int syncPlay, VIScene &scene) {
  if (!plays.IsUsed(syncPlay)) return -1;
  int h = AddPlay(a, plays[syncPlay].type, plays[syncPlay].playSpeed, scene);
  if (h < 0 || SyncTiming(h, syncPlay, scene) < 0) return -1;
  return h;
}

int VIHSprite::AddInterpolatedPlayWithSync(int a, int syncPlay, int milliseconds, VIScene &scene) {
  if (!plays.IsUsed(syncPlay)) return -1;
  int h = AddPlay(a, plays[syncPlay].type, plays[syncPlay].playSpeed, scene);
  if (h < 0) return -1;
  plays[h].blending = 1;
  plays[h].blendDuration = milliseconds;
  // Only the clock position is taken over; startTime is not, so the fade still begins now even if
  // the other play has run for long.
  if (SyncTiming(h, syncPlay, scene) < 0) return -1;
  return h;
}

int VIHSprite::ErasePlay(int play, VIScene &scene) {
  if (!plays.IsUsed(play)) return -1;
  VIHSpritePlay &p = plays[play];
  int n = p.firstNode;
  for (int i = 0; i < p.nodeCount; ++i) {
    // The successor is read before the erase, while the node is still in the pool's order.
    int next = playNodes.Next(n);
    playNodes.Erase(n);
    n = next;
  }
  // A play whose animation cannot be let go stays, driving nothing.
  p.nodeCount = 0;
  p.firstNode = p.lastNode = -1;
  if (scene.ReleaseAnimation(p.animation) < 0) return -1;
  plays.Erase(play);
  return 0;
}

int VIHSprite::EraseAllPlay(VIScene &scene) {
  for (int h = plays.Begin(); h != plays.End();) {
    // The next handle is taken first because ErasePlay may remove this one. A play that cannot be
    // erased is stepped over, and the result is still 0.
    int next = plays.Next(h);
    ErasePlay(h, scene);
    h = next;
  }
  return 0;
}

int VIHSprite::StopPlayback(int play, VIScene &scene) {
  // The clock is brought up to now first, so the play stops where it really is and the keyframes
  // passed since the last update still trip.
  if (ProcessPlayTiming(play, scene) < 0) return -1;
  plays[play].type = VIPlaybackStopped;
  plays[play].blending = 0;
  return 0;
}

int VIHSprite::StopPlaybackAtCycle(int play, VIScene &scene) {
  if (ProcessPlayTiming(play, scene) < 0) return -1;
  // The play runs on to the last frame, or the first when going backwards, where ProcessPlayTiming
  // turns it into a stopped one.
  plays[play].type = VIPlaybackOnce;
  plays[play].blending = 0;
  return 0;
}

int VIHSprite::StopAllPlayback(VIScene &scene) {
  for (int h = plays.Begin(); h != plays.End(); h = plays.Next(h))
    if (ProcessPlayTiming(h, scene) == 0) {
      plays[h].type = VIPlaybackStopped;
      plays[h].blending = 0;
    }
  return 0;
}

// The nodes are marked first and captured by ProcessPlayList. If the list was already evaluated
// for this scene time, the capture waits for the next evaluation; the play is stopped by then, so
// its frame has not moved on.
int VIHSprite::FreezePlayback(int play, VIScene &scene) {
  if (!plays.IsUsed(play)) return -1;
  int n = plays[play].firstNode;
  for (int i = 0; i < plays[play].nodeCount; ++i, n = playNodes.Next(n)) playNodes[n].state = 1;
  if (ProcessPlayList(-1, scene) < 0) return -1;
  plays[play].type = VIPlaybackStopped;
  plays[play].blending = 0;
  return 0;
}

namespace {

// At least 1 for any play, since AddPlay refuses animations without frames; callers use it as a
// divisor.
int framesOf(VIScene &scene, const VIHSpritePlay &p) { return scene.Animation(p.animation)->GetNumFramesPerNode(); }

}  // namespace

int VIHSprite::SetPlayFrame(int play, float x, VIScene &scene) {
  if (!plays.IsUsed(play)) return -1;
  VIHSpritePlay &p = plays[play];
  const int f = framesOf(scene, p);
  // The whole part picks the frame and the rest becomes carried time: at 100 ms per frame, 4.25
  // gives frame 4 and 25 ms. Keyframes jumped over do not trip, because the next update starts
  // from the new position.
  p.frame = static_cast<int32_t>(x);
  p.carriedTime = (x - static_cast<float>(p.frame)) * p.msPerFrame;
  if (p.type == VIPlaybackOnce) {
    // A position before the first frame holds on the first.
    p.frame = std::min(std::max(p.frame, 0), f - 1);
    p.nextFrame = p.frame + 1;
    if (p.nextFrame > f - 1) {
      p.nextFrame = p.frame;
      p.carriedTime = 0.0f;
    }
  } else {
    p.frame %= f;
    // The remainder keeps the sign of the dividend, so negatives are shifted up: of 10 frames, -3
    // becomes 7.
    if (p.frame < 0) p.frame += f;
    p.nextFrame = p.frame + 1 > f - 1 ? 0 : p.frame + 1;
  }
  p.fraction = p.carriedTime * p.framesPerMs;
  p.lastUpdate = scene.GetTime();
  return 0;
}

int VIHSprite::IsPlaybackStopped(int play) const {
  if (!plays.IsUsed(play)) return -1;
  return plays[play].type == VIPlaybackStopped ? 1 : 0;
}

int VIHSprite::IsBlendComplete(int play, VIScene &scene) const {
  if (!plays.IsUsed(play)) return -1;
  // Judged from the start time alone, not from the blending flag. A play without a fade has
  // duration 0 and counts as complete once the scene time has moved past its start.
  return scene.GetTime() - plays[play].startTime > plays[play].blendDuration ? 1 : 0;
}

int VIHSprite::GetPlayAnimation(int play) const { return plays.IsUsed(play) ? plays[play].animation : -1; }

int VIHSprite::SetPlaySpeed(int play, float speed) {
  if (!plays.IsUsed(play)) return -1;
  // The clock is not advanced here, so the time since the last update is counted at the new speed.
  plays[play].playSpeed = speed;
  return PrecalcPlayback(play);
}

int VIHSprite::SetPlayRate(int play, float rate) {
  if (!plays.IsUsed(play)) return -1;
  plays[play].playRate = rate;
  return PrecalcPlayback(play);
}

// An unknown play reads as 0, which is also a legal speed, that of a clock standing still.
float VIHSprite::GetPlaySpeed(int play) const { return plays.IsUsed(play) ? plays[play].playSpeed : 0.0f; }

float VIHSprite::GetPlayRate(int play) const { return plays.IsUsed(play) ? plays[play].playRate : 0.0f; }

int VIHSprite::SyncTiming(int play, int syncPlay, VIScene &scene) {
  if (!plays.IsUsed(play) || !plays.IsUsed(syncPlay)) return -1;
  VIHSpritePlay &p = plays[play];
  const VIHSpritePlay &s = plays[syncPlay];
  // The frame numbers are copied as they are, so they must be valid in both animations.
  if (framesOf(scene, p) != framesOf(scene, s)) return -1;
  p.frame = s.frame;
  p.nextFrame = s.nextFrame;
  p.carriedTime = s.carriedTime;
  p.fraction = s.fraction;
  // With the same last update, both plays see the same elapsed time at their next step.
  p.lastUpdate = s.lastUpdate;
  p.framesPerMs = s.framesPerMs;
  return 0;
}

int VIHSprite::PrecalcPlayback(int play) {
  if (!plays.IsUsed(play)) return -1;
  VIHSpritePlay &p = plays[play];
  // Speed 0 is set apart because the reciprocal below would divide by zero; ProcessPlayTiming
  // takes a zero factor as a sign not to step.
  if (p.playSpeed == 0.0f) {
    p.framesPerMs = 0.0f;
    p.msPerFrame = 0.0f;
    return 0;
  }
  // 0.0009999999, one float below a thousandth.
  p.framesPerMs = p.playRate * std::fabs(p.playSpeed) * 0.0009999999f;
  // Both factors ignore direction, which is read from the sign of the speed. Rate 10 at speed -2
  // gives about 0.02 frames per ms and 50 ms per frame.
  p.msPerFrame = 1.0f / p.framesPerMs;
  return 0;
}

int VIHSprite::ProcessPlayTiming(int play, VIScene &scene) {
  if (!plays.IsUsed(play)) return -1;
  VIHSpritePlay &p = plays[play];
  const long now = scene.GetTime();
  if (p.type == VIPlaybackHold || p.type == VIPlaybackStopped) {
    // Time spent holding is written off, so a play set moving again does not leap ahead by it.
    p.lastUpdate = now;
    return 0;
  }
  const VIHSpriteAnim &anim = *scene.Animation(p.animation);
  const int f = anim.GetNumFramesPerNode();
  const int32_t dt = static_cast<int32_t>(now - p.lastUpdate);
  const bool forward = p.playSpeed > 0.0f;
  // The position before the step, in frames. The fraction points in the direction of travel: going
  // backwards, frame 5 with fraction 0.25 is position 4.75.
  const float p0 = forward ? static_cast<float>(p.frame) + p.fraction : static_cast<float>(p.frame) - p.fraction;
  if (p.framesPerMs != 0.0f) {
    // Whole frames are taken out and the remainder is kept, so uneven updates lose no time. At 100
    // ms per frame, 30 ms carried plus 250 ms elapsed gives 2 frames and leaves 80 ms, a fraction
    // of 0.8.
    p.carriedTime += static_cast<float>(dt);
    int32_t n = static_cast<int32_t>(p.carriedTime * p.framesPerMs);
    p.carriedTime -= static_cast<float>(n) * p.msPerFrame;
    if (forward) {
      p.frame += n;
      // A clock set back gives a negative step: the frame stays one of the
      // animation's own either way.
      if (p.type == VIPlaybackOnce) {
        p.frame = std::max(std::min(p.frame, f - 1), 0);
        p.nextFrame = p.frame + 1;
        if (p.nextFrame > f - 1) {
          // At the end the next frame is the frame itself, so interpolation reads a valid frame
          // and the pose rests exactly on the last one.
          p.nextFrame = p.frame;
          p.carriedTime = 0.0f;
          p.type = VIPlaybackStopped;
        }
      } else {
        p.frame %= f;
        if (p.frame < 0) p.frame += f;
        p.nextFrame = p.frame + 1 > f - 1 ? 0 : p.frame + 1;
      }
    } else {
      p.frame -= n;
      if (p.type == VIPlaybackOnce) {
        p.frame = std::max(std::min(p.frame, f - 1), 0);
        p.nextFrame = p.frame - 1;
        if (p.nextFrame < 0) {
          p.nextFrame = p.frame;
          p.carriedTime = 0.0f;
          p.type = VIPlaybackStopped;
        }
      } else {
        // The mirror of the forward loop: of 10 frames, frame 1 less 3 is -2, which becomes 8, and
        // the frame after 0 is 9.
        p.frame %= f;
        if (p.frame < 0) p.frame += f;
        p.nextFrame = p.frame - 1 < 0 ? f - 1 : p.frame - 1;
      }
    }
    p.fraction = p.carriedTime * p.framesPerMs;

    if (anim.GetNumKeyframes() > 0) {
      const float ff = static_cast<float>(f);
      float p1 = forward ? static_cast<float>(p.frame) + p.fraction : static_cast<float>(p.frame) - p.fraction;
      // A looping clock that wrapped during this update is carried on past
      // the cycle's end, so that keyframes early in the cycle are crossed
      // too.
      if (forward && p1 < p0) p1 += ff;
      if (!forward && p1 > p0) p1 -= ff;
      // The frame was already reduced to one cycle, so the span tested is shorter than a cycle
      // however long the update was.
      if (forward && p1 > ff) p1 = std::fmod(p1, ff) + ff;
      if (!forward && p1 < -ff) p1 = std::fmod(p1, ff) - ff;
      for (int k = 0; k < anim.GetNumKeyframes(); ++k) {
        const VIHSpriteKeyframe &key = anim.GetKeyframe(k);
        int t;
        // Animations are shared, so a keyframe may name a trigger this sprite does not have.
        if (!FindTrigger(key.trigger, t)) continue;
        const float q = key.position;
        float overshoot;
        if (forward) {
          // The span excludes its start and includes its end, so a keyframe exactly on an update
          // trips once, not again in the next. With 10 frames, a step from 8.5 to 1.2 ends at
          // 11.2; a keyframe at 1 is found as 11, with overshoot 0.2.
          if (p0 < q && q <= p1)
            overshoot = p1 - q;
          else if (p0 < q + ff && q + ff <= p1)
            overshoot = p1 - (q + ff);
          else
            continue;
        } else {
          // Backwards, the end is again the included side. A step from 1.5 to 8.7 of 10 frames
          // ends at -1.3; a keyframe at 9 is found as -1, with overshoot 0.3.
          if (p1 <= q && q < p0)
            overshoot = q - p1;
          else if (p1 <= q - ff && q - ff < p0)
            overshoot = (q - ff) - p1;
          else
            continue;
        }
        triggers[t].tripped = 1;
        // The time recorded is that of the crossing, not of the update: an overshoot of 0.2 frames
        // at 100 ms per frame lies 20 ms back. If several keyframes crossed share a trigger, the
        // last in the table sets the time.
        triggers[t].tripTime = now - static_cast<int64_t>(static_cast<int32_t>(overshoot * p.msPerFrame));
      }
    }
  }

  if (p.blending == 0) {
    p.blendWeight = 0.0f;
  } else {
    // The weight rises linearly with scene time, whatever the play's speed: 50 ms into a 200 ms
    // fade it is 0.25.
    int64_t elapsed = now - p.startTime;
    // A fade of no length is over at once (its weight would be 0 / 0).
    if (elapsed > p.blendDuration || p.blendDuration <= 0)
      p.blending = 0;
    else
      p.blendWeight = static_cast<float>(static_cast<int32_t>(elapsed)) /
                      static_cast<float>(static_cast<int32_t>(p.blendDuration));
  }
  p.lastUpdate = now;
  return 0;
}

int VIHSprite::ProcessPlayList(int level, VIScene &scene) {
  const long now = scene.GetTime();
  // A second call at the same scene time changes nothing, even with another detail level.
  if (now == playListTime) return 0;
  playListTime = now;
  VIHSpriteFrame a, b, c;
  // List order is layering order. A fading play blends over what earlier plays wrote to the node
  // or, if none did, over the pose left from the last evaluation.
  for (int h = plays.Begin(); h != plays.End(); h = plays.Next(h)) {
    if (ProcessPlayTiming(h, scene) < 0) return -1;
    const VIHSpritePlay &p = plays[h];
    const VIHSpriteAnim &anim = *scene.Animation(p.animation);
    const int i = p.frame, j = p.nextFrame;
    const float t = p.fraction, w = p.blendWeight;
    int pn = p.firstNode;
    for (int k = 0; k < p.nodeCount; ++k, pn = playNodes.Next(pn)) {
      VIHSpritePlayNode &node = playNodes[pn];
      VIHSpriteNode &target = nodes[node.node];
      // With limit 2 a node is animated at levels -1, 0 and 1 and shows its rest pose from 2 on.
      // The clock has already run, so triggers trip at any level.
      if (level >= target.detailLimit) {
        target.currentFrame = target.restFrame;
        continue;
      }
      if (node.state == 2) {
        c = node.frozenFrame;
      } else {
        // ReadFrame checks nothing; it relies on the clock keeping both frame numbers within the
        // animation.
        anim.ReadFrame(node.firstFrame + i, a);
        anim.ReadFrame(node.firstFrame + j, b);
        if (node.state == 1) {
          // The capture happens once and takes the whole frame without the fraction; later passes
          // use it instead of reading the animation.
          node.state = 2;
          node.frozenFrame = a;
        }
        c.Interpolate(a, b, t);
      }
      if (p.blending)
        target.currentFrame.Interpolate(target.currentFrame, c, w);
      else
        target.currentFrame = c;
    }
  }
  return 0;
}
