// Skeletons and animations of the front end's hierarchical and character
// sprites, as plain descriptions that tests build through the sprites' API
// and that scene-file records can be written from.
//
// The humanoid stands about 2 units tall on the origin, facing -z, every
// bind pose unrotated. Its nine named places (the character's node ids) are:
// 0 pelvis, 1 chest, 2 head, 3 above the head (the name label), 4 left hand,
// 5 left foot, 6 right foot, 7 right hand, 8 head (the helm). Its attach
// slots carry the right hand (0), the left hand (1) and the chest (2). The
// split humanoid is the same body with a split skeleton: the upper body
// (chest, arms, head) and the legs (pelvis, legs) are animated apart.
//
// Node reference ids are the VIHashRefID of the node names; trigger ids the
// VIHashRefID of the trigger names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/core/sprites/vihsprite.h"

class VICSprite;
class VIScene;

namespace toolwriters {

struct FeSkeletonNode {
  std::string name;
  int parent = -1;  // a node listed earlier; -1 for the root (the first)
  VIQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};  // bind pose, model space
  float scale = 1.0f;
  VIVect3 translation;
  int detailLimit = 0;
  VIVect3 fixScale{1.0f, 1.0f, 1.0f};

  uint32_t RefID() const;
};

struct FeSkeleton {
  std::vector<FeSkeletonNode> nodes;
  std::vector<float> detailDistances;  // at most three, ascending
  std::vector<std::string> triggers;   // trigger names, in trigger order
  int skeletonType = 0;                // a character's: 1 split
  std::array<int, 9> nodeIds{};        // a character's named places: node numbers, -1 none
  std::array<int, 3> attachSlots{};    // a character's attach slots: node numbers, -1 none

  // Every node's name, in node order.
  std::vector<std::string> Names() const;
  // The number of the node of that name, -1 when there is none.
  int Find(const std::string &name) const;
  // Each node's bind pose relative to its parent: what an animation frame
  // that leaves the node where it is holds.
  std::vector<VIHSpriteFrame> RestFrames() const;
};

// The twelve trigger names a character reacts to: primary and secondary
// sounds and two particle triggers, each plain, for the upper body (_BPU)
// and for the legs (_BPL).
extern const char *const kFeCharacterTriggers[12];

FeSkeleton frontEndHumanoid();
FeSkeleton frontEndSplitHumanoid();
// The upper body's nodes and the legs' nodes of the (split) humanoid.
std::vector<std::string> frontEndUpperBody();
std::vector<std::string> frontEndLegs();
// A chain of n nodes along +x, one unit apart from the origin, named
// "bone0", "bone1", ...
FeSkeleton frontEndChain(int n);

struct FeAnimationNode {
  uint32_t refId = 0;
  std::vector<VIHSpriteFrame> frames;  // frames per node of them
};

struct FeAnimation {
  VIHSpriteAnimFormat format = VIHSpriteAnimFloat;
  int framesPerNode = 1;
  float rate = 10.0f;
  float speed = 1.0f;
  VIPlaybackType type = VIPlaybackLoop;
  std::vector<FeAnimationNode> nodes;
  std::vector<VIHSpriteKeyframe> keyframes;

  // A keyframe on the trigger of that name.
  void AddKeyframe(const std::string &trigger, float position);
  // Keyframes on the twelve character triggers in their order, spread
  // evenly over the cycle: trigger i at i x frames / 12.
  void AddCharacterKeyframes();
};

// Frame k of each named node turns it from its rest pose about the axis by
// amplitude x sin(2 pi k / frames) radians (a swing that loops smoothly); a
// hold (amplitude 0) keeps the rest pose.
FeAnimation frontEndSwing(const FeSkeleton &skeleton, const std::vector<std::string> &names, int frames,
                          const VIVect3 &axis, float amplitude, VIHSpriteAnimFormat format = VIHSpriteAnimFloat);

// The reference map of the skeleton in the scene: node ids to node numbers.
// Its handle (the creator's reference held), or -1.
int buildRefMap(const FeSkeleton &skeleton, VIScene &scene);
// The nodes with their bind poses, fixed scales and detail limits, the
// detail distances, the triggers and a new reference map (the sprite holds
// its reference) into an initialised sprite; 0 or -1.
int buildSkeleton(const FeSkeleton &skeleton, VIHSprite &sprite, VIScene &scene);
// The same, then the character's named places and attach-slot nodes.
int buildSkeleton(const FeSkeleton &skeleton, VICSprite &character, VIScene &scene);
// A new animation in the scene (one reference held by the creator when
// permanent), or -1.
int buildAnimation(const FeAnimation &animation, VIScene &scene, int permanent = 1);

}  // namespace toolwriters
