// The scene's articulated sprite and its animations.
//
// A hierarchical sprite is a tree of nodes (a skeleton) with no geometry of
// its own: it draws, collides with, picks and queries the sprites hung on it,
// rigid ones fixed to one node each and skins deformed by the whole skeleton.
// Node 0 is the root; a node is always added after its parent, so node
// numbers ascend from the root outwards. Each node has a bind pose (absolute,
// in model space), the rest pose derived from it (relative to the parent), a
// fixed per-axis scale and a detail limit: it is animated only while the
// sprite's detail level is below the limit.
//
// Poses come from keyframed animations (VIHSpriteAnim, owned and shared by
// the scene) through the sprite's play list: every play is one running
// instance of an animation with its own clock, playback type, speed and
// fade-in. An animation drives every sprite whose reference map knows its
// node reference ids. Keyframes of an animation trip the sprite's triggers
// as its clock crosses them.
//
// The whole pose is evaluated at most once per scene time, however many
// views, collisions and picks touch the sprite; the first caller's detail
// level decides. A centre transform (rotation, scale and translation about a
// centre point, blended over time) and a base scale apply to the whole
// sprite before the caller's matrix.
//
// Every number this sprite hands out (node, attachment, trigger, play) is
// checked where an operation takes it back: a number that names nothing is
// refused with -1, so that values read from files cannot index past the
// tables. The plain readers (Node, GetNodeMatrix, Trigger, Play, PlayNode)
// take numbers the caller already holds and are not checked.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/math/viquat.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"
#include "frontend/core/math/vivector.h"

// The quantised pose of one node: rotation x, y, z, w times 32767, then
// scale and translation x, y, z times 512, each rounded half away from zero
// and clamped to 16 bits.
struct VIHSpritePackFrame {
  int16_t rotation[4] = {0, 0, 0, 32767};
  int16_t scale = 512;
  int16_t translation[3] = {0, 0, 0};
};
static_assert(sizeof(VIHSpritePackFrame) == 16);

// The pose of one node: rotation, uniform scale, translation.
struct VIHSpriteFrame {
  VIQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  float scale = 1.0f;
  VIVect3 translation;

  void Pack(VIHSpritePackFrame &out) const;
  // The inverse of Pack, up to its rounding.
  void Unpack(const VIHSpritePackFrame &in);
  // Rotation by spherical interpolation, scale and translation linearly.
  void Interpolate(const VIHSpriteFrame &a, const VIHSpriteFrame &b, float t);
};
static_assert(sizeof(VIHSpriteFrame) == 32);

enum VIHSpriteAnimFormat : int32_t { VIHSpriteAnimFloat = 0, VIHSpriteAnimPacked = 1 };

// Any value other than 1, 2 and 3 loops.
enum VIPlaybackType : int32_t {
  VIPlaybackLoop = 0,
  VIPlaybackOnce = 1,     // to the last frame (or the first, backwards), then stopped
  VIPlaybackHold = 2,     // the clock stands still
  VIPlaybackStopped = 3,  // as hold; reported by IsPlaybackStopped
};

// One animated node of an animation: the reference id a sprite's reference
// map knows it by, and the index of its frame 0 in the frame area.
struct VIHSpriteAnimNode {
  int32_t refId = 0;
  int32_t firstFrame = 0;
};
static_assert(sizeof(VIHSpriteAnimNode) == 8);

// A position (in frames from frame 0) at which a trigger trips.
struct VIHSpriteKeyframe {
  float position = 0.0f;
  int32_t trigger = 0;
};
static_assert(sizeof(VIHSpriteKeyframe) == 8);

// One animation: per animated node a run of frames at a fixed rate, every
// node the same number of frames, plus keyframes. The node table, the frame
// area and the keyframe table share one block.
class VIHSpriteAnim : public VIResource {
 public:
  VIHSpriteAnim() { Clear(); }
  ~VIHSpriteAnim() { Clear(); }
  VIHSpriteAnim(const VIHSpriteAnim &) = delete;
  VIHSpriteAnim &operator=(const VIHSpriteAnim &) = delete;

  // Frees the block; play rate 10, play speed 1; the keyframe count stays.
  int Clear();
  // Made on a cleared animation. -1 for a format other than 0 and 1, a
  // negative count, no frames per node (a clock over no frames has no
  // position) or a block beyond 2 GB, and when the block cannot be had.
  int Init(VIHSpriteAnimFormat format, int nodes, int framesPerNode, int keyframes, float rate, float speed,
           VIPlaybackType type);
  // The block's size from the counts; -1 for an unknown format or a size
  // that does not fit 31 bits.
  int CalcDataSize();
  // A size of 0 allocates nothing and succeeds.
  int Allocate();

  // Node, frame and keyframe numbers outside the counts given to Init are
  // refused with -1 (a getter of a node gives 0 then).
  int SetNodeRefID(int node, int id);
  int GetNodeRefID(int node) const;
  int GetNodeFirstFrame(int node) const;
  // -1 unless the animation is of that frame's format.
  int SetNodeFrame(int node, int frame, const VIHSpriteFrame &f);
  int SetNodeFrame(int node, int frame, const VIHSpritePackFrame &f);
  // Either format, unpacked.
  int GetNodeFrame(int node, int frame, VIHSpriteFrame &out) const;
  int SetKeyframe(int index, int trigger, float position);
  const VIHSpriteKeyframe &GetKeyframe(int index) const { return keyframeTable[index]; }

  // A frame of the frame area by its index (a node's first frame plus the
  // frame), unpacked; the play list's unchecked read.
  void ReadFrame(int index, VIHSpriteFrame &out) const {
    if (format == VIHSpriteAnimFloat)
      out = frameArea[index];
    else
      out.Unpack(packArea[index]);
  }

  VIHSpriteAnimFormat GetFormat() const { return format; }
  int GetNumNodes() const { return nodeCount; }
  int GetNumFramesPerNode() const { return framesPerNode; }
  int GetNumKeyframes() const { return keyframeCount; }
  float GetPlayRate() const { return playRate; }
  int SetPlayRate(float rate) {
    playRate = rate;
    return 0;
  }
  float GetPlaySpeed() const { return playSpeed; }
  int SetPlaySpeed(float speed) {
    playSpeed = speed;
    return 0;
  }
  VIPlaybackType GetPlayMode() const { return playbackType; }
  int SetPlaybackType(VIPlaybackType type) {
    playbackType = type;
    return 0;
  }
  int GetDataSize() const { return dataSize; }

 private:
  VIHSpriteAnimFormat format = VIHSpriteAnimFloat;
  int32_t nodeCount = 0;
  int32_t framesPerNode = 0;
  int32_t keyframeCount = 0;
  float playRate = 10.0f;
  float playSpeed = 1.0f;
  VIPlaybackType playbackType = VIPlaybackLoop;
  VIHSpriteAnimNode *nodeTable = nullptr;
  VIHSpriteFrame *frameArea = nullptr;      // format 0
  VIHSpritePackFrame *packArea = nullptr;   // format 1
  VIHSpriteKeyframe *keyframeTable = nullptr;
  int32_t dataSize = 0;
  int32_t frameOffset = 0;
  int32_t keyframeOffset = 0;
  unsigned char *data = nullptr;
};

// One running instance of an animation on a sprite.
struct VIHSpritePlay {
  int32_t animation = -1;  // the play holds one reference on it
  VIPlaybackType type = VIPlaybackLoop;
  int32_t blending = 0;  // 1 while fading in over the pose beneath
  int64_t startTime = 0;
  int64_t blendDuration = 0;
  float blendWeight = 0.0f;
  float playRate = 10.0f;  // frames per second
  float playSpeed = 1.0f;  // negative plays backwards
  int32_t frame = 0;
  int32_t nextFrame = 0;
  float carriedTime = 0.0f;  // milliseconds since the play reached its frame
  float fraction = 0.0f;     // between frame and next frame
  int64_t lastUpdate = 0;
  float framesPerMs = 0.0f;
  float msPerFrame = 0.0f;
  int32_t nodeCount = 0;
  int32_t firstNode = -1;  // play-node handles; a play's nodes follow each other in the pool
  int32_t lastNode = -1;
};

// One sprite node a play drives.
struct VIHSpritePlayNode {
  int32_t state = 0;  // 0 live, 1 freeze asked, 2 frozen
  int32_t node = -1;
  int32_t firstFrame = 0;
  VIHSpriteFrame frozenFrame;
};

struct VIHSpriteNode {
  int32_t parent = -1;
  int32_t firstChild = -1;
  int32_t nextSibling = -1;
  int32_t detailLimit = 0;
  VIHSpriteFrame currentFrame;  // parent-relative, written by the play list
  VIMatrix44 nodeMatrix;        // model space, after the last update
  VIVect3 fixScale;
  VIHSpriteFrame bindFrame;     // model space
  VIMatrix44 inverseBind;
  VIHSpriteFrame restFrame;     // the bind pose relative to the parent
};

struct VIHSpriteAttachment {
  int32_t sprite = -1;  // one shared reference held
  int32_t node = -1;    // -1: a skin over the whole skeleton
};

struct VIHSpriteTrigger {
  int32_t id = 0;
  int32_t tripped = 0;
  int64_t tripTime = 0;
};

class VIHSprite : public VISprite {
 public:
  static constexpr int kEnd = 0x7FFFFFFF;
  static constexpr int kMaxDetailDistances = 3;
  // The renderer takes at most this many skinning matrices.
  static constexpr int kMaxSkinNodes = 80;

  VIHSprite() { type = VISpriteHier; }
  ~VIHSprite() override { Clear(); }

  // --- construction and tree ---
  int Init() { return Clear(); }
  // Empties every container; reference map and animation -1, base scale 1.
  // Releases nothing and leaves the scene times as they are.
  int Clear();
  // Node 0; -1 when the tree has nodes.
  int AddRoot();
  // A node appended to the parent's children; its number, or -1 when there
  // is no root, the parent names no node, or a skinned sprite would exceed
  // the renderer's 80 matrices.
  int Add(int parent);
  int Size() const { return nodes.Size(); }
  int End() const { return kEnd; }
  int Root() const { return nodes.Size() > 0 ? 0 : kEnd; }
  // Neighbours in the tree, End when there is none; -1 for a number that
  // names no node.
  int First(int node) const;
  int Last(int node) const;
  int Next(int node) const;
  int Prev(int node) const;
  int Parent(int node) const;
  int IsLeaf(int node) const;

  // --- poses ---
  // Stores the bind frame and derives the inverse bind matrix and the rest
  // frame; a parent's bind pose must be set first.
  int SetNodeBindPose(int node, const VIQuat &rotation, float scale, const VIVect3 &translation);
  int GetNodeBindPose(int node, VIQuat &rotation, float &scale, VIVect3 &translation) const;
  int SetNodeFixScale(int node, const VIVect3 &scale);
  int GetNodeFixScale(int node, VIVect3 &scale) const;
  int SetNodeDetailLimit(int node, int limit);
  // The frame a node shows until the play list writes it.
  int SetNodeCurrentFrame(int node, const VIHSpriteFrame &frame);
  const VIHSpriteNode &Node(int node) const { return nodes[node]; }
  const VIMatrix44 &GetNodeMatrix(int node) const { return nodes[node].nodeMatrix; }
  // Every node matrix becomes the transform of its bind frame.
  int SetBindPose();

  // --- detail levels ---
  // At most three ascending distances at which levels 0, 1 and 2 begin.
  int SetDetailDistances(int count, const float *distances);
  int GetDetailCount() const { return detailCount; }
  // -1 (full detail) nearer than the first distance or without distances,
  // else the last level whose distance is reached.
  int CalcLODLevelIndex(const VIMatrix44 &m) const;
  int CalcLODLevelIndex(VIPickSegment &segment, VIRaster &raster) const;

  // --- triggers ---
  // Sized once, ids set one by one; the other fields start at zero.
  int InitTriggers(int count);
  int SetTriggerID(int index, int id);
  int NumTriggers() const { return triggers.Size(); }
  const VIHSpriteTrigger &Trigger(int index) const { return triggers[index]; }
  // 1 with the index of the first trigger of that id, 0 when none.
  int FindTrigger(int id, int &index) const;
  int HasTripped(int index) const;
  int ResetTrigger(int index);

  // --- attachments ---
  int Attach(int sprite, int node, VIScene &scene);
  // -1 when the skeleton has more nodes than the renderer takes matrices.
  int AttachSkin(int sprite, VIScene &scene);
  int Detach(int attachment, VIScene &scene);
  int GetNumAttach() const { return attachments.Size(); }
  int GetFirstAttach() const;
  int GetLastAttach() const;
  int GetNextAttach(int attachment) const;
  int GetPrevAttach(int attachment) const;
  int GetAttachSprite(int attachment) const;
  int GetAttachNode(int attachment) const;

  // --- references the reader hands over (each holds one reference) ---
  int SetRefMap(int refMap) {
    referenceMap = refMap;
    return 0;
  }
  int GetRefMap() const { return referenceMap; }
  int SetSpriteAnimation(int h) {
    animation = h;
    return 0;
  }
  int GetSpriteAnimation() const { return animation; }
  int SetBaseScale(float s) {
    baseScale = s;
    return 0;
  }
  float GetBaseScale() const { return baseScale; }

  // --- centre transform ---
  // Both are ignored while a blend runs.
  int SetCenterTransform(VIVect3 &centre, const VIVect3 &angles, float scale, const VIVect3 &translation,
                         VIScene &scene);
  int BlendToCenterTransform(VIVect3 &centre, const VIVect3 &angles, float scale, const VIVect3 &translation,
                             int milliseconds, VIScene &scene);
  int StopCenterTransformBlend(VIScene &scene);
  int IsCenterTransformBlending(VIScene &scene) const { return blendDuration != 0 ? 1 : 0; }
  int IsCenterTransformBlendComplete(VIScene &scene) const;
  int InterpTransAboutCenter(VIScene &scene, VIVect3 &centre, VIHSpriteFrame &frame);
  int UpdateCenterTransform(VIScene &scene);
  int CalcTransAboutCenter(const VIMatrix44 &m, VIScene &scene, VIMatrix44 &out);
  const VIMatrix44 &GetCenterMatrix() const { return centerMatrix; }

  // --- pose evaluation ---
  // Every node matrix brought up to date for the scene time, once.
  int Process(int level, VIScene &scene);
  int ProcessHierarchy();
  int ProcessHierarchy(int node, const VIMatrix44 &parent);
  int ProcessUpHierarchy(int node);
  // One node's world matrix, evaluating only its path from the root.
  int CalcNodeTransform(int node, const VIMatrix44 &world, VIScene &scene, VIMatrix44 &out);
  // The skinning matrices to the renderer, only when a skin hangs here.
  int SetBlendMatrices(VIRaster &raster);
  int HasSkin() const;

  // --- play list ---
  int AddPlay(int animation, VIPlaybackType type, float speed, VIScene &scene);
  int AddPlay(int animation, VIScene &scene);
  int AddPlay(int animation, VIPlaybackType type, VIScene &scene);
  int AddInterpolatedPlay(int animation, VIPlaybackType type, float speed, int milliseconds, VIScene &scene);
  int AddPlayWithSync(int animation, int syncPlay, VIScene &scene);
  int AddInterpolatedPlayWithSync(int animation, int syncPlay, int milliseconds, VIScene &scene);
  int ErasePlay(int play, VIScene &scene);
  int EraseAllPlay(VIScene &scene);
  int StopPlayback(int play, VIScene &scene);
  int StopPlaybackAtCycle(int play, VIScene &scene);
  int StopAllPlayback(VIScene &scene);
  int FreezePlayback(int play, VIScene &scene);
  int SetPlayFrame(int play, float frame, VIScene &scene);
  int IsPlaybackStopped(int play) const;
  int IsBlendComplete(int play, VIScene &scene) const;
  int GetPlayAnimation(int play) const;
  int SetPlaySpeed(int play, float speed);
  int SetPlayRate(int play, float rate);
  float GetPlaySpeed(int play) const;
  float GetPlayRate(int play) const;
  int SyncTiming(int play, int syncPlay, VIScene &scene);
  int PrecalcPlayback(int play);
  int ProcessPlayTiming(int play, VIScene &scene);
  int ProcessPlayList(int level, VIScene &scene);
  int NumPlays() const { return plays.Size(); }
  // Plays in list order: the first, the one after, End past the last.
  int FirstPlay() const { return plays.Begin(); }
  int NextPlay(int play) const { return plays.Next(play); }
  bool IsPlay(int play) const { return plays.IsUsed(play); }
  const VIHSpritePlay &Play(int play) const { return plays[play]; }
  const VIHSpritePlayNode &PlayNode(int h) const { return playNodes[h]; }
  int NextPlayNode(int h) const { return playNodes.Next(h); }

  // --- the sprite interface ---
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int QueryEmitters(VIScene &scene, const VIMatrix44 &m, VIEmitterQuery &query) override;
  int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &m, VIScene &scene) override;
  // A copy that shares the attached sprite objects themselves.
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

 protected:
  bool isNode(int node) const { return node >= 0 && node < nodes.Size(); }
  bool isAttachment(int h) const { return attachments.IsUsed(h); }
  // Containers and base fields of this sprite into another, no reference
  // taken; -1 when storage fails.
  int copyInto(VIHSprite &to) const;
  // One reference more on every attached sprite and every play's animation.
  int shareContents(VIScene &scene);
  int levelOf(float distanceSquared) const;
  int processWhole(int level, VIScene &scene);

  VIVector<VIHSpriteNode> nodes;
  VIVector<VIMatrix44> blendMatrices;
  VIArray<VIHSpriteTrigger> triggers;
  VIPool<VIHSpriteAttachment> attachments;
  VIPool<VIHSpritePlay> plays;
  VIPool<VIHSpritePlayNode> playNodes;
  int32_t detailCount = 0;
  float detailDistances[kMaxDetailDistances] = {0.0f, 0.0f, 0.0f};
  int64_t playListTime = -1;
  int64_t centerTime = -1;
  int64_t processTime = -1;
  float baseScale = 1.0f;
  VIVect3 centerFrom;
  VIVect3 centerTo;
  VIHSpriteFrame frameFrom;
  VIHSpriteFrame frameTo;
  int32_t blendDuration = 0;
  int64_t blendStart = 0;
  VIMatrix44 centerMatrix;
  int32_t referenceMap = -1;
  int32_t animation = -1;
};
