/*
 * Describes skeletons and animations as plain data, then builds them into live sprites and scene
 * objects. Bind poses are held in model space; RestFrames turns them into parent-relative frames,
 * which frontEndSwing copies and rotates. Animations name their nodes by hashed name and not by
 * number, and buildRefMap gives the sprite the table from those hashes to node numbers. Parents
 * must therefore come before their children, and names must match between skeleton and animation.
 */
#include "tools/writers/frontend/fe_skeleton.h"

#include <cmath>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/scene/viscene.h"

namespace toolwriters {

const char *const kFeCharacterTriggers[12] = {
    "Primary Sound", "Primary Sound_BPU", "Primary Sound_BPL", "Secondary Sound", "Secondary Sound_BPU",
    "Secondary Sound_BPL", "Particle 1", "Particle 1_BPU", "Particle 1_BPL", "Particle 2",
    "Particle 2_BPU", "Particle 2_BPL"};

uint32_t FeSkeletonNode::RefID() const { return VIHashRefID(name.c_str()); }

std::vector<std::string> FeSkeleton::Names() const {
  std::vector<std::string> out;
  for (const FeSkeletonNode &n : nodes) out.push_back(n.name);
  return out;
}

// Returns the first match, so a duplicated name hides the later node.
int FeSkeleton::Find(const std::string &name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

std::vector<VIHSpriteFrame> FeSkeleton::RestFrames() const {
  std::vector<VIHSpriteFrame> rest(nodes.size());
  std::vector<VIMatrix44> inverseBind(nodes.size());
  // One forward pass is enough because a parent is listed before its children, so its inverse is
  // ready when a child needs it.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const FeSkeletonNode &n = nodes[i];
    VIMatrix44 b;
    b.Transform(n.rotation, n.scale, n.translation);
    inverseBind[i].Invert(b);
    if (n.parent < 0) {
      rest[i].rotation = n.rotation;
      rest[i].scale = n.scale;
      rest[i].translation = n.translation;
    } else {
      VIMatrix44 r;
      // Takes the parent's pose out of the child's. The chest at y = 1.4 under the pelvis at 0.95
      // rests at a translation of (0, 0.45, 0).
      r.Mul(b, inverseBind[static_cast<size_t>(n.parent)]);
      r.ConvertTo(rest[i].rotation, rest[i].scale, rest[i].translation);
    }
  }
  return rest;
}

namespace {

FeSkeletonNode node(const char *name, int parent, float x, float y, float z) {
  FeSkeletonNode n;
  n.name = name;
  n.parent = parent;
  n.translation = VIVect3(x, y, z);
  return n;
}

}  // namespace

FeSkeleton frontEndHumanoid() {
  FeSkeleton s;
  // The second argument is the parent's position in this list, so inserting a node shifts the
  // numbers of those after it. Coordinates are in model space, not offsets from the parent.
  s.nodes = {node("pelvis", -1, 0.0f, 0.95f, 0.0f),  node("chest", 0, 0.0f, 1.4f, 0.0f),
             node("head", 1, 0.0f, 1.7f, 0.0f),      node("crown", 2, 0.0f, 1.95f, 0.0f),
             node("l_arm", 1, 0.25f, 1.5f, 0.0f),    node("l_hand", 4, 0.6f, 1.0f, 0.0f),
             node("r_arm", 1, -0.25f, 1.5f, 0.0f),   node("r_hand", 6, -0.6f, 1.0f, 0.0f),
             node("l_leg", 0, 0.15f, 0.9f, 0.0f),    node("l_foot", 8, 0.15f, 0.05f, 0.0f),
             node("r_leg", 0, -0.15f, 0.9f, 0.0f),   node("r_foot", 10, -0.15f, 0.05f, 0.0f)};
  for (const char *t : kFeCharacterTriggers) s.triggers.push_back(t);
  // The order is the character's node id order, and head fills both 2 and 8. A name missing from
  // the list above would give -1 here without an error.
  s.nodeIds = {s.Find("pelvis"), s.Find("chest"),  s.Find("head"),   s.Find("crown"), s.Find("l_hand"),
               s.Find("l_foot"), s.Find("r_foot"), s.Find("r_hand"), s.Find("head")};
  s.attachSlots = {s.Find("r_hand"), s.Find("l_hand"), s.Find("chest")};
  return s;
}

FeSkeleton frontEndSplitHumanoid() {
  FeSkeleton s = frontEndHumanoid();
  s.skeletonType = 1;
  return s;
}

// With frontEndLegs this covers the humanoid's twelve nodes, none of them twice.
std::vector<std::string> frontEndUpperBody() { return {"chest", "head", "crown", "l_arm", "l_hand", "r_arm", "r_hand"}; }

std::vector<std::string> frontEndLegs() { return {"pelvis", "l_leg", "l_foot", "r_leg", "r_foot"}; }

FeSkeleton frontEndChain(int n) {
  FeSkeleton s;
  for (int i = 0; i < n; ++i) {
    FeSkeletonNode b;
    b.name = "bone" + std::to_string(i);
    // The first bone gets parent -1 and so becomes the root.
    b.parent = i - 1;
    b.translation = VIVect3(static_cast<float>(i), 0.0f, 0.0f);
    s.nodes.push_back(b);
  }
  // Zero-initialised entries would point at node 0, so -1 is written to mark them as unassigned.
  s.nodeIds.fill(-1);
  s.attachSlots.fill(-1);
  return s;
}

void FeAnimation::AddKeyframe(const std::string &trigger, float position) {
  VIHSpriteKeyframe k;
  k.trigger = static_cast<int32_t>(VIHashRefID(trigger.c_str()));
  k.position = position;
  keyframes.push_back(k);
}

// Reads framesPerNode, so that must be set first. With 8 frames, trigger 3 lands at 2.0 and
// trigger 11 at about 7.33, short of the cycle's end.
void FeAnimation::AddCharacterKeyframes() {
  for (int i = 0; i < 12; ++i)
    AddKeyframe(kFeCharacterTriggers[i], static_cast<float>(i) * static_cast<float>(framesPerNode) / 12.0f);
}

FeAnimation frontEndSwing(const FeSkeleton &skeleton, const std::vector<std::string> &names, int frames,
                          const VIVect3 &axis, float amplitude, VIHSpriteAnimFormat format) {
  FeAnimation a;
  a.format = format;
  a.framesPerNode = frames;
  const std::vector<VIHSpriteFrame> rest = skeleton.RestFrames();
  VIVect3 unit = axis;
  // The quaternion below has unit length only if the axis does.
  unit.Normalize();
  const float pi = 3.14159265358979f;
  for (const std::string &name : names) {
    int n = skeleton.Find(name);
    // Unknown names are skipped, so the result can hold fewer nodes than names.
    if (n < 0) continue;
    FeAnimationNode an;
    an.refId = skeleton.nodes[static_cast<size_t>(n)].RefID();
    for (int k = 0; k < frames; ++k) {
      // For 8 frames and amplitude 0.3 the angle is 0 at k = 0, 0.3 at k = 2 and -0.3 at k = 6.
      // Frame 8 would equal frame 0, so it is not stored and the loop has no repeated frame.
      float angle = amplitude * std::sin(2.0f * pi * static_cast<float>(k) / static_cast<float>(frames));
      float s = std::sin(angle * 0.5f);
      VIQuat turn(unit.x * s, unit.y * s, unit.z * s, std::cos(angle * 0.5f));
      VIHSpriteFrame f = rest[static_cast<size_t>(n)];
      // Only the rotation changes; scale and translation stay at the rest pose, so the bone keeps
      // its place relative to its parent.
      f.rotation.Mul(f.rotation, turn);
      an.frames.push_back(f);
    }
    a.nodes.push_back(an);
  }
  return a;
}

int buildRefMap(const FeSkeleton &skeleton, VIScene &scene) {
  int h = scene.CreateRefMap(1);
  if (h < 0) return -1;
  VIRefMap &map = *scene.RefMap(h);
  // The map is sized for the whole skeleton before the inserts.
  if (map.map.Init(static_cast<int>(skeleton.nodes.size())) < 0) return -1;
  for (size_t i = 0; i < skeleton.nodes.size(); ++i)
    if (map.map.Insert(static_cast<int32_t>(skeleton.nodes[i].RefID()), static_cast<int32_t>(i)) < 0) return -1;
  return h;
}

int buildSkeleton(const FeSkeleton &skeleton, VIHSprite &sprite, VIScene &scene) {
  // Parent numbers and the reference map both use positions in this list, so the sprite must start
  // without nodes and number them in the order they are added.
  for (const FeSkeletonNode &n : skeleton.nodes) {
    int number = n.parent < 0 ? sprite.AddRoot() : sprite.Add(n.parent);
    if (number < 0 || sprite.SetNodeBindPose(number, n.rotation, n.scale, n.translation) < 0 ||
        sprite.SetNodeFixScale(number, n.fixScale) < 0 || sprite.SetNodeDetailLimit(number, n.detailLimit) < 0)
      return -1;
  }
  if (sprite.SetDetailDistances(static_cast<int>(skeleton.detailDistances.size()), skeleton.detailDistances.data()) <
      0)
    return -1;
  // The trigger count is set before the ids are filled in by index.
  if (sprite.InitTriggers(static_cast<int>(skeleton.triggers.size())) < 0) return -1;
  for (size_t i = 0; i < skeleton.triggers.size(); ++i)
    sprite.SetTriggerID(static_cast<int>(i), static_cast<int>(VIHashRefID(skeleton.triggers[i].c_str())));
  int map = buildRefMap(skeleton, scene);
  if (map < 0) return -1;
  return sprite.SetRefMap(map);
}

int buildSkeleton(const FeSkeleton &skeleton, VICSprite &character, VIScene &scene) {
  // The cast picks the VIHSprite overload; without it this function would call itself endlessly.
  // The nodes must exist before the ids and slots below can refer to them.
  if (buildSkeleton(skeleton, static_cast<VIHSprite &>(character), scene) < 0) return -1;
  for (int id = 0; id < 9; ++id)
    if (character.SetNodeID(id, skeleton.nodeIds[static_cast<size_t>(id)]) < 0) return -1;
  for (int slot = 0; slot < 3; ++slot)
    if (character.SetAttachSlotNode(slot, skeleton.attachSlots[static_cast<size_t>(slot)]) < 0) return -1;
  return 0;
}

int buildAnimation(const FeAnimation &a, VIScene &scene, int permanent) {
  int h = scene.CreateAnimation(permanent);
  if (h < 0) return -1;
  VIHSpriteAnim &anim = *scene.Animation(h);
  // Sizes the animation from the description's counts, so it comes before any node, frame or
  // keyframe is stored.
  if (anim.Init(a.format, static_cast<int>(a.nodes.size()), a.framesPerNode, static_cast<int>(a.keyframes.size()),
                a.rate, a.speed, a.type) < 0)
    return -1;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const int n = static_cast<int>(i);
    anim.SetNodeRefID(n, static_cast<int>(a.nodes[i].refId));
    // Bounded by both counts: extra frames are ignored, and a node with too few leaves its
    // remaining frames unset here.
    for (int k = 0; k < a.framesPerNode && k < static_cast<int>(a.nodes[i].frames.size()); ++k) {
      const VIHSpriteFrame &f = a.nodes[i].frames[static_cast<size_t>(k)];
      // Descriptions hold float frames in either format; packing happens here, as each frame is
      // stored.
      if (a.format == VIHSpriteAnimPacked) {
        VIHSpritePackFrame packed;
        f.Pack(packed);
        if (anim.SetNodeFrame(n, k, packed) < 0) return -1;
      } else if (anim.SetNodeFrame(n, k, f) < 0) {
        return -1;
      }
    }
  }
  for (size_t k = 0; k < a.keyframes.size(); ++k)
    anim.SetKeyframe(static_cast<int>(k), a.keyframes[k].trigger, a.keyframes[k].position);
  return h;
}

}  // namespace toolwriters
