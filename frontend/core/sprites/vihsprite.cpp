// The hierarchical sprite's structure: the node tree and its poses, detail
// levels, triggers, attachments, the centre transform, the once-per-time pose
// evaluation and the sprite interface over the attached sprites. The play
// list is in vihspriteanim.cpp.
#include "frontend/core/sprites/vihsprite.h"

#include <algorithm>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

namespace {

VIMatrix44 transformOf(const VIHSpriteFrame &f) {
  VIMatrix44 m;
  m.Transform(f.rotation, f.scale, f.translation);
  return m;
}

}  // namespace

// --- construction and tree ---

int VIHSprite::Clear() {
  // Empties the lists without giving back a single reference. What the sprite held must be
  // released beforehand, or never have been taken, as in the failed branch of Copy.
  nodes.Clear();
  blendMatrices.Clear();
  triggers.Clear();
  attachments.Clear();
  plays.Clear();
  playNodes.Clear();
  referenceMap = -1;
  animation = -1;
  baseScale = 1.0f;
  return 0;
}

int VIHSprite::AddRoot() {
  if (nodes.Size() > 0) return -1;
  if (nodes.Add() < 0) return -1;
  // nodes and blendMatrices grow together, since one index serves both in SetBlendMatrices. If the
  // second Add fails, the first is undone and the sprite stays without a root.
  if (blendMatrices.Add() < 0) {
    nodes.Clear();
    return -1;
  }
  return 0;
}

int VIHSprite::Add(int parent) {
  if (nodes.Size() == 0 || !isNode(parent)) return -1;
  // A skin limits the tree to kMaxSkinNodes. Attach refuses a skin on a larger tree, so the limit
  // holds whichever comes first, the nodes or the skin.
  if (nodes.Size() >= kMaxSkinNodes && HasSkin()) return -1;
  int n = nodes.Add();
  if (n < 0) return -1;
  if (blendMatrices.Add() < 0) return -1;
  nodes[n].parent = parent;
  // Appended at the end of the parent's children.
  int c = nodes[parent].firstChild;
  if (c == -1) {
    nodes[parent].firstChild = n;
  } else {
    while (nodes[c].nextSibling != -1) c = nodes[c].nextSibling;
    nodes[c].nextSibling = n;
  }
  return n;
}

int VIHSprite::First(int node) const {
  if (!isNode(node)) return -1;
  // Missing links are stored as -1 but answered as kEnd, because -1 is the answer to a bad node
  // number. Last, Next, Prev and Parent translate the same way.
  int c = nodes[node].firstChild;
  return c == -1 ? kEnd : c;
}

int VIHSprite::Last(int node) const {
  if (!isNode(node)) return -1;
  int c = nodes[node].firstChild;
  if (c == -1) return kEnd;
  while (nodes[c].nextSibling != -1) c = nodes[c].nextSibling;
  return c;
}

int VIHSprite::Next(int node) const {
  if (!isNode(node)) return -1;
  int s = nodes[node].nextSibling;
  return s == -1 ? kEnd : s;
}

int VIHSprite::Prev(int node) const {
  if (!isNode(node)) return -1;
  int p = nodes[node].parent;
  if (p == -1) return kEnd;
  // Siblings are linked forward only, so the predecessor is searched from the parent's first
  // child: among children 3, 5 and 8, Prev(8) walks from 3 to 5 and stops there, while Prev(3) is
  // kEnd.
  int c = nodes[p].firstChild;
  if (c == node) return kEnd;
  while (nodes[c].nextSibling != node) c = nodes[c].nextSibling;
  return c;
}

int VIHSprite::Parent(int node) const {
  if (!isNode(node)) return -1;
  int p = nodes[node].parent;
  return p == -1 ? kEnd : p;
}

int VIHSprite::IsLeaf(int node) const {
  if (!isNode(node)) return -1;
  return nodes[node].firstChild == -1 ? 1 : 0;
}

// --- poses ---

int VIHSprite::SetNodeBindPose(int node, const VIQuat &rotation, float scale, const VIVect3 &translation) {
  if (!isNode(node)) return -1;
  VIHSpriteNode &n = nodes[node];
  n.bindFrame.rotation = rotation;
  n.bindFrame.scale = scale;
  n.bindFrame.translation = translation;
  VIMatrix44 b = transformOf(n.bindFrame);
  n.inverseBind.Invert(b);
  if (n.parent == -1) {
    n.restFrame = n.bindFrame;
  } else {
    VIMatrix44 r;
    // The rest frame is the bind pose relative to the parent: with no rotation and scale 1, a
    // parent bound at x = 10 and a child at x = 14 give a rest translation of 4. The parent's
    // inverseBind is read as it stands, so bind poses must be set from the root down; changing a
    // parent later does not update its children.
    r.Mul(b, nodes[n.parent].inverseBind);
    r.ConvertTo(n.restFrame.rotation, n.restFrame.scale, n.restFrame.translation);
  }
  return 0;
}

int VIHSprite::GetNodeBindPose(int node, VIQuat &rotation, float &scale, VIVect3 &translation) const {
  if (!isNode(node)) return -1;
  const VIHSpriteFrame &f = nodes[node].bindFrame;
  rotation = f.rotation;
  scale = f.scale;
  translation = f.translation;
  return 0;
}

int VIHSprite::SetNodeFixScale(int node, const VIVect3 &scale) {
  if (!isNode(node)) return -1;
  nodes[node].fixScale = scale;
  return 0;
}

int VIHSprite::GetNodeFixScale(int node, VIVect3 &scale) const {
  if (!isNode(node)) return -1;
  scale = nodes[node].fixScale;
  return 0;
}

int VIHSprite::SetNodeDetailLimit(int node, int limit) {
  if (!isNode(node)) return -1;
  nodes[node].detailLimit = limit;
  return 0;
}

int VIHSprite::SetNodeCurrentFrame(int node, const VIHSpriteFrame &frame) {
  if (!isNode(node)) return -1;
  nodes[node].currentFrame = frame;
  return 0;
}

int VIHSprite::SetBindPose() {
  // Bind frames are already in the sprite's space, so no parent matrix is multiplied in; fixScale
  // and currentFrame play no part.
  for (int i = 0; i < nodes.Size(); ++i) nodes[i].nodeMatrix.Transform(nodes[i].bindFrame.rotation,
                                                                        nodes[i].bindFrame.scale,
                                                                        nodes[i].bindFrame.translation);
  return 0;
}

// --- detail levels ---

int VIHSprite::SetDetailDistances(int count, const float *distances) {
  if (count < 0 || count > kMaxDetailDistances) return -1;
  // The distances are copied, so the caller's array need not outlive the call. With a count of 0
  // each lookup gives -1.
  detailCount = count;
  for (int i = 0; i < count; ++i) detailDistances[i] = distances[i];
  return 0;
}

int VIHSprite::levelOf(float d2) const {
  int level = -1;
  // There is no early exit: the last distance reached wins, so the distances must rise. With 10
  // and 30, a squared distance of 400 gives level 0, 900 gives 1 because the bound is inclusive,
  // and 50 gives -1, nearer than the first.
  for (int i = 0; i < detailCount; ++i)
    if (d2 >= detailDistances[i] * detailDistances[i]) level = i;
  return level;
}

int VIHSprite::CalcLODLevelIndex(const VIMatrix44 &m) const {
  const VIVect4 &t = m[3];
  return levelOf(t.x * t.x + t.y * t.y + t.z * t.z);
}

int VIHSprite::CalcLODLevelIndex(VIPickSegment &segment, VIRaster &raster) const {
  const VIVect4 &t = raster.GetModelView()[3];
  float dx = t.x - segment.start.x, dy = t.y - segment.start.y, dz = t.z - segment.start.z;
  return levelOf(dx * dx + dy * dy + dz * dz);
}

// --- triggers ---

int VIHSprite::InitTriggers(int count) { return triggers.Init(count); }

int VIHSprite::SetTriggerID(int index, int id) {
  if (index < 0 || index >= triggers.Size()) return -1;
  triggers[index].id = id;
  return 0;
}

int VIHSprite::FindTrigger(int id, int &index) const {
  // With duplicate ids the lowest index wins; index is left untouched when the answer is 0.
  for (int i = 0; i < triggers.Size(); ++i)
    if (triggers[i].id == id) {
      index = i;
      return 1;
    }
  return 0;
}

int VIHSprite::HasTripped(int index) const {
  if (index < 0 || index >= triggers.Size()) return -1;
  return triggers[index].tripped;
}

int VIHSprite::ResetTrigger(int index) {
  if (index < 0 || index >= triggers.Size()) return -1;
  triggers[index].tripped = 0;
  return 0;
}

// --- attachments ---

int VIHSprite::Attach(int sprite, int node, VIScene &scene) {
  if (node != -1 && !isNode(node)) return -1;
  if (!scene.IsSprite(sprite)) return -1;
  if (node == -1 && nodes.Size() > kMaxSkinNodes) return -1;
  // The reference is taken before the entry exists and given back if the list cannot grow, so an
  // attachment in the list stands for one held reference.
  if (scene.ShareSprite(sprite) < 0) return -1;
  VIHSpriteAttachment a;
  a.sprite = sprite;
  a.node = node;
  int h = attachments.Add(a);
  if (h < 0) {
    scene.ReleaseSprite(sprite);
    return -1;
  }
  return h;
}

int VIHSprite::AttachSkin(int sprite, VIScene &scene) { return Attach(sprite, -1, scene); }

int VIHSprite::Detach(int attachment, VIScene &scene) {
  if (!isAttachment(attachment)) return -1;
  // If the scene refuses the release, the entry stays in the list.
  if (scene.ReleaseSprite(attachments[attachment].sprite) < 0) return -1;
  attachments.Erase(attachment);
  return 0;
}

int VIHSprite::GetFirstAttach() const {
  int h = attachments.Begin();
  return h == attachments.End() ? -1 : h;
}

int VIHSprite::GetLastAttach() const { return attachments.Prev(attachments.End()); }

int VIHSprite::GetNextAttach(int attachment) const {
  if (!isAttachment(attachment)) return -1;
  int h = attachments.Next(attachment);
  return h == attachments.End() ? -1 : h;
}

int VIHSprite::GetPrevAttach(int attachment) const {
  if (!isAttachment(attachment)) return -1;
  return attachments.Prev(attachment);
}

int VIHSprite::GetAttachSprite(int attachment) const {
  return isAttachment(attachment) ? attachments[attachment].sprite : -1;
}

int VIHSprite::GetAttachNode(int attachment) const {
  return isAttachment(attachment) ? attachments[attachment].node : -1;
}

int VIHSprite::HasSkin() const {
  for (int h = attachments.Begin(); h != attachments.End(); h = attachments.Next(h))
    if (attachments[h].node == -1) return 1;
  return 0;
}

// --- centre transform ---

namespace {

bool blendRunning(int32_t duration, int64_t start, long now) {
  // The last moment still counts as running: a blend of 500 ms runs at 500 elapsed and is over at
  // 501, matching the test in IsCenterTransformBlendComplete. A duration of 0 means no blend.
  return duration != 0 && now - start <= duration;
}

void frameFromAngles(VIHSpriteFrame &f, const VIVect3 &angles, float scale, const VIVect3 &translation) {
  f.rotation.ConvertFrom(angles);
  f.scale = scale;
  f.translation = translation;
}

}  // namespace

int VIHSprite::SetCenterTransform(VIVect3 &centre, const VIVect3 &angles, float scale, const VIVect3 &translation,
                                  VIScene &scene) {
  // While a blend runs the call changes nothing yet still answers 0, so 0 does not mean the values
  // were taken. StopCenterTransformBlend lifts the block.
  if (blendRunning(blendDuration, blendStart, scene.GetTime())) return 0;
  centerTo = centre;
  frameFromAngles(frameTo, angles, scale, translation);
  return 0;
}

int VIHSprite::BlendToCenterTransform(VIVect3 &centre, const VIVect3 &angles, float scale,
                                      const VIVect3 &translation, int milliseconds, VIScene &scene) {
  if (blendRunning(blendDuration, blendStart, scene.GetTime())) return 0;
  // The start is the previous target, which is also where the sprite stands, since no blend is
  // running at this point. With 0 milliseconds the new target applies at once.
  centerFrom = centerTo;
  frameFrom = frameTo;
  centerTo = centre;
  frameFromAngles(frameTo, angles, scale, translation);
  blendDuration = milliseconds;
  blendStart = scene.GetTime();
  return 0;
}

int VIHSprite::StopCenterTransformBlend(VIScene &scene) {
  VIVect3 c;
  VIHSpriteFrame f;
  // Must come before blendDuration is cleared: afterwards the interpolation would return the
  // target, and the sprite would jump there instead of staying where the blend had brought it.
  InterpTransAboutCenter(scene, c, f);
  centerTo = c;
  frameTo = f;
  blendDuration = 0;
  return 0;
}

int VIHSprite::IsCenterTransformBlendComplete(VIScene &scene) const {
  return blendDuration == 0 || scene.GetTime() - blendStart > blendDuration ? 1 : 0;
}

int VIHSprite::InterpTransAboutCenter(VIScene &scene, VIVect3 &centre, VIHSpriteFrame &frame) {
  int64_t elapsed = scene.GetTime() - blendStart;
  if (blendDuration != 0 && elapsed <= blendDuration) {
    // With a duration of 500 and 125 elapsed t is 0.25, so a centre moving from x = 0 to x = 8 is
    // at 2. The clamp holds t at 0 if the scene time lies before the start.
    float t = static_cast<float>(static_cast<int32_t>(elapsed)) / static_cast<float>(blendDuration);
    t = std::clamp(t, 0.0f, 1.0f);
    centre = VIVect3(centerFrom.x + (centerTo.x - centerFrom.x) * t, centerFrom.y + (centerTo.y - centerFrom.y) * t,
                     centerFrom.z + (centerTo.z - centerFrom.z) * t);
    frame.Interpolate(frameFrom, frameTo, t);
  } else {
    centre = centerTo;
    frame = frameTo;
    blendDuration = 0;
  }
  return 0;
}

int VIHSprite::UpdateCenterTransform(VIScene &scene) {
  VIVect3 c;
  VIHSpriteFrame f;
  if (InterpTransAboutCenter(scene, c, f) < 0) return -1;
  // The order matters: base scale, centre to the origin, transform, centre back. With base scale
  // 2, centre 4, frame scale 3, translation 1 and no rotation, a point at x = 3 goes to 6, 2, 7
  // and finally 11. The centre is thus measured after the base scale.
  VIMatrix44 s, toCentre, t, back, a, b;
  s.Scale(baseScale);
  toCentre.Translate(VIVect3(-c.x, -c.y, -c.z));
  t.Transform(f.rotation, f.scale, f.translation);
  back.Translate(c);
  a.Mul(s, toCentre);
  b.Mul(a, t);
  centerMatrix.Mul(b, back);
  centerTime = scene.GetTime();
  return 0;
}

int VIHSprite::CalcTransAboutCenter(const VIMatrix44 &m, VIScene &scene, VIMatrix44 &out) {
  // The matrix is kept for one scene time. A centre changed after the first call shows at the next
  // time, unless UpdateCenterTransform is called directly.
  if (centerTime != scene.GetTime()) UpdateCenterTransform(scene);
  out.Mul(centerMatrix, m);
  return 0;
}

// --- pose evaluation ---

int VIHSprite::ProcessHierarchy() {
  if (nodes.Size() == 0) return 0;
  VIMatrix44 identity;
  identity.Identity();
  return ProcessHierarchy(0, identity);
}

namespace {

void localMatrix(const VIHSpriteNode &n, VIMatrix44 &l) {
  const VIHSpriteFrame &f = n.currentFrame;
  // fixScale works per axis on top of the frame's uniform scale: 1, 2, 1 with a frame scale of 3
  // gives 3, 6, 3. It goes into nodeMatrix and so reaches the children too.
  VIVect3 s(n.fixScale.x * f.scale, n.fixScale.y * f.scale, n.fixScale.z * f.scale);
  l.Transform(f.rotation, s, f.translation);
}

}  // namespace

int VIHSprite::ProcessHierarchy(int node, const VIMatrix44 &parent) {
  if (!isNode(node)) return -1;
  VIHSpriteNode &n = nodes[node];
  VIMatrix44 l;
  localMatrix(n, l);
  n.nodeMatrix.Mul(l, parent);
  for (int c = n.firstChild; c != -1; c = nodes[c].nextSibling)
    if (ProcessHierarchy(c, nodes[node].nodeMatrix) < 0) return -1;
  return 0;
}

int VIHSprite::ProcessUpHierarchy(int node) {
  if (!isNode(node)) return -1;
  VIHSpriteNode &n = nodes[node];
  VIMatrix44 l;
  localMatrix(n, l);
  if (n.parent == -1) {
    n.nodeMatrix = l;
    return 0;
  }
  // Climbs to the root first and multiplies on the way back. Only the nodes on this path get new
  // matrices; siblings keep those of an earlier evaluation.
  if (ProcessUpHierarchy(n.parent) < 0) return -1;
  n.nodeMatrix.Mul(l, nodes[n.parent].nodeMatrix);
  return 0;
}

int VIHSprite::processWhole(int level, VIScene &scene) {
  // Without plays the bind pose is used and currentFrame is not read, so a frame given to
  // SetNodeCurrentFrame does not show through Process.
  if (plays.Size() > 0) {
    if (ProcessPlayList(level, scene) < 0) return -1;
    return ProcessHierarchy();
  }
  return SetBindPose();
}

int VIHSprite::Process(int level, VIScene &scene) {
  // The first successful call at a given time fixes the pose: if Collide has already processed
  // with level -1, a later Raster at the same time reuses that pose whatever its own level. After
  // a failure processTime is unchanged, so the next call tries again.
  if (processTime == scene.GetTime()) return 0;
  if (processWhole(level, scene) < 0) return -1;
  processTime = scene.GetTime();
  return 0;
}

int VIHSprite::CalcNodeTransform(int node, const VIMatrix44 &world, VIScene &scene, VIMatrix44 &out) {
  if (!isNode(node)) return -1;
  VIMatrix44 m;
  CalcTransAboutCenter(world, scene, m);
  if (processTime != scene.GetTime()) {
    // Only this node's path; the process time stays, so the next Process
    // still evaluates the whole tree.
    if (plays.Size() > 0) {
      if (ProcessPlayList(CalcLODLevelIndex(world), scene) < 0 || ProcessUpHierarchy(node) < 0) return -1;
    } else {
      SetBindPose();
    }
  }
  out.Mul(nodes[node].nodeMatrix, m);
  return 0;
}

int VIHSprite::SetBlendMatrices(VIRaster &raster) {
  if (!HasSkin()) return 0;
  // inverseBind takes a point from the bind pose into the node's space and nodeMatrix takes it on
  // to the current pose. In the bind pose the two cancel out and the skin is undeformed.
  for (int i = 0; i < nodes.Size(); ++i) blendMatrices[i].Mul(nodes[i].inverseBind, nodes[i].nodeMatrix);
  // A skin can be attached to a sprite without nodes, and then there is no element 0 to point at.
  if (nodes.Size() > 0) raster.SetObjectBlends(nodes.Size(), &blendMatrices[0]);
  return 0;
}

// --- the sprite interface ---

namespace {

// Every attachment in insertion order, skins too, with the renderer's model
// view at its place: the node's matrix in front of m, or m for a skin. 1 when
// any visit answered non-zero.
template <class Visit>
int eachInView(const VIHSprite &s, const VIMatrix44 &m, VIRaster &raster, Visit visit) {
  VIMatrix44 mv;
  int result = 0;
  for (int h = s.GetFirstAttach(); h != -1; h = s.GetNextAttach(h)) {
    int node = s.GetAttachNode(h);
    if (node == -1) {
      raster.SetModelView(m);
    } else {
      mv.Mul(s.GetNodeMatrix(node), m);
      raster.SetModelView(mv);
    }
    if (visit(s.GetAttachSprite(h)) != 0) result = 1;
  }
  return result;
}

// The attachments on nodes (skins never collide nor answer queries), each
// with its node's matrix in front of m. A negative visit ends the walk with
// -1; otherwise 1 when any visit answered non-zero.
template <class Visit>
int eachOnNode(const VIHSprite &s, const VIMatrix44 &m, Visit visit) {
  VIMatrix44 w;
  int result = 0;
  for (int h = s.GetFirstAttach(); h != -1; h = s.GetNextAttach(h)) {
    int node = s.GetAttachNode(h);
    if (node == -1) continue;
    w.Mul(s.GetNodeMatrix(node), m);
    int r = visit(s.GetAttachSprite(h), w);
    if (r < 0) return -1;
    if (r != 0) result = 1;
  }
  return result;
}

}  // namespace

int VIHSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  // The order is fixed: the level and m are taken from the model view before eachInView overwrites
  // it, and the blend matrices need the node matrices that Process leaves.
  if (Process(CalcLODLevelIndex(raster.GetModelView()), scene) < 0) return -1;
  VIMatrix44 m;
  CalcTransAboutCenter(raster.GetModelView(), scene, m);
  if (SetBlendMatrices(raster) < 0) return -1;
  return eachInView(*this, m, raster, [&](int sprite) { return scene.RasterSprite(camera, sprite, pass); });
}

int VIHSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  if (Process(CalcLODLevelIndex(segment, raster), scene) < 0) return -1;
  VIMatrix44 m;
  CalcTransAboutCenter(raster.GetModelView(), scene, m);
  // Skins are asked here as well, unlike in Collide, so the blend matrices are set as for drawing.
  if (SetBlendMatrices(raster) < 0) return -1;
  return eachInView(*this, m, raster,
                    [&](int sprite) { return scene.Sprite(sprite)->Pick(segment, filter, scene, raster); });
}

namespace {

// A hit of any attachment is a hit; the later ones are still asked.
template <class Shape>
int collideOnNodes(VIHSprite &s, Shape &shape, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  VIMatrix44 m;
  s.CalcTransAboutCenter(collide.GetWorld(), scene, m);
  return eachOnNode(s, m, [&](int sprite, const VIMatrix44 &w) {
    collide.SetWorld(w);
    // Any non-zero answer becomes 1, so eachOnNode sees no negative and goes on to the remaining
    // attachments.
    return scene.Sprite(sprite)->Collide(shape, filter, scene, collide) != 0 ? 1 : 0;
  });
}

}  // namespace

int VIHSprite::Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  // Level -1 is also what levelOf gives nearer than the first distance. The pose therefore does
  // not depend on the camera, unless an earlier call at this time has already fixed it.
  if (Process(-1, scene) < 0) return -1;
  return collideOnNodes(*this, sphere, filter, scene, collide);
}

int VIHSprite::Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  if (Process(-1, scene) < 0) return -1;
  return collideOnNodes(*this, ray, filter, scene, collide);
}

int VIHSprite::QueryEmitters(VIScene &scene, const VIMatrix44 &m, VIEmitterQuery &query) {
  if (Process(CalcLODLevelIndex(m), scene) < 0) return -1;
  VIMatrix44 c;
  CalcTransAboutCenter(m, scene, c);
  return eachOnNode(*this, c, [&](int sprite, const VIMatrix44 &w) {
           query.sprite = sprite;
           return scene.Sprite(sprite)->QueryEmitters(scene, w, query) < 0 ? -1 : 0;
         }) < 0
             ? -1
             : 0;
}

int VIHSprite::QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &m, VIScene &scene) {
  if (Process(-1, scene) < 0) return -1;
  VIMatrix44 c;
  CalcTransAboutCenter(m, scene, c);
  return eachOnNode(*this, c, [&](int sprite, const VIMatrix44 &w) {
           return scene.Sprite(sprite)->QueryIntersection(box, list, w, scene) < 0 ? -1 : 0;
         }) < 0
             ? -1
             : 0;
}

int VIHSprite::copyInto(VIHSprite &to) const {
  // Only data is copied and no reference is taken; shareContents does that once all six lists are
  // in place. The processing times and the blend's start and duration are not passed on.
  if (to.nodes.Init(nodes) < 0 || to.blendMatrices.Init(blendMatrices) < 0 || to.triggers.Init(triggers) < 0 ||
      to.attachments.Init(attachments) < 0 || to.plays.Init(plays) < 0 || to.playNodes.Init(playNodes) < 0)
    return -1;
  to.CopyBase(*this);
  to.type = type;
  to.detailCount = detailCount;
  for (int i = 0; i < kMaxDetailDistances; ++i) to.detailDistances[i] = detailDistances[i];
  to.baseScale = baseScale;
  to.centerFrom = centerFrom;
  to.centerTo = centerTo;
  to.frameFrom = frameFrom;
  to.frameTo = frameTo;
  to.referenceMap = referenceMap;
  to.animation = animation;
  return 0;
}

int VIHSprite::shareContents(VIScene &scene) {
  // Runs on the source, whose lists match the copy's. References go by entry: a sprite attached to
  // two nodes is shared twice, which the two releases in Release balance.
  for (int h = attachments.Begin(); h != attachments.End(); h = attachments.Next(h))
    if (scene.ShareSprite(attachments[h].sprite) < 0) return -1;
  for (int h = plays.Begin(); h != plays.End(); h = plays.Next(h))
    if (scene.ShareAnimation(plays[h].animation) < 0) return -1;
  return 0;
}

int VIHSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h = scene.CreateSprite(type, permanent);
  if (h < 0) return -1;
  auto *copy = static_cast<VIHSprite *>(scene.Sprite(h));
  if (copyInto(*copy) < 0) {
    // It holds nothing yet: leaving the scene releases nothing.
    copy->Clear();
    return AbandonCopy(scene, h);
  }
  if (shareContents(scene) < 0) return -1;
  if (animation != -1 && scene.ShareAnimation(animation) < 0) return -1;
  if (referenceMap != -1 && scene.ShareRefMap(referenceMap) < 0) return -1;
  return h;
}

int VIHSprite::Release(VIScene &scene, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  // Removal from the dictionary comes first, so a failure there leaves all references held. The
  // rest mirrors the shares taken in shareContents and Copy.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  for (int h = attachments.Begin(); h != attachments.End(); h = attachments.Next(h))
    if (scene.ReleaseSprite(attachments[h].sprite) < 0) return -1;
  for (int h = plays.Begin(); h != plays.End(); h = plays.Next(h))
    if (scene.ReleaseAnimation(plays[h].animation) < 0) return -1;
  if (animation != -1 && scene.ReleaseAnimation(animation) < 0) return -1;
  // A sprite built without a reference map holds none.
  if (referenceMap != -1 && scene.ReleaseRefMap(referenceMap) < 0) return -1;
  return 0;
}
