// The hierarchical sprite: its tree and numbers, bind and rest poses, the
// pose evaluated once per scene time at the first caller's detail level,
// detail levels, what reaches the attached sprites (skins and rigid parts),
// the skinning matrices, the centre transform, copies and references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"

namespace {

using toolwriters::FeSkeleton;
using toolwriters::frontEndChain;
using toolwriters::frontEndHumanoid;
using toolwriters::frontEndSwing;

constexpr int kEnd = VIHSprite::kEnd;

// Builds the matrix of one frame by itself, with no parent applied. Comparing it with a node
// matrix works for bind frames because they are given in the sprite's space, not relative to the
// parent.
VIMatrix44 transformOf(const VIHSpriteFrame &f) {
  VIMatrix44 m;
  m.Transform(f.rotation, f.scale, f.translation);
  return m;
}

VIMatrix44 translation(float x, float y, float z) {
  VIMatrix44 m;
  m.Identity();
  m[3] = VIVect4(x, y, z, 1);
  return m;
}

// A skeleton whose bind poses are turned and scaled, so that rest frames are
// more than differences of positions.
FeSkeleton turnedSkeleton() {
  // The rotations are unit quaternions with w last: (0, r, 0, r) is a quarter turn about y, and
  // 0.6 and 0.8 give 0.36 + 0.64 = 1. Scales of 2 and 0.5 make a parent's scale matter when a
  // child's rest frame is derived.
  FeSkeleton s = frontEndChain(3);
  const float r = std::sqrt(0.5f);
  s.nodes[0].rotation = VIQuat(0, r, 0, r);
  s.nodes[0].scale = 2.0f;
  s.nodes[1].rotation = VIQuat(r, 0, 0, r);
  s.nodes[1].translation = VIVect3(1, 2, 3);
  s.nodes[2].rotation = VIQuat(0, 0, 0.6f, 0.8f);
  s.nodes[2].scale = 0.5f;
  s.nodes[2].translation = VIVect3(-1, 4, 0);
  return s;
}

class HierSpriteTest : public HSpriteTest {
 protected:
  // The skinning matrices the chain since `from` uploads: their count for
  // each upload.
  std::vector<int> blendUploads(const VIDmaTag *from) const {
    // Steps through the chain tag by tag up to the write pointer. Tags of other kinds are passed
    // over singly; only a CNT tag carries its data right behind it.
    std::vector<int> out;
    for (const VIDmaTag *t = from; t < raster->dmaWrite; ++t) {
      uint32_t kind = static_cast<uint32_t>(t->tag >> 28) & 7;
      if (kind != DMA_TAG_CNT) continue;
      int qwc = static_cast<int>(t->tag & 0xFFFF);
      if (qwc > 0) {
        uint32_t unpack;
        // The unpack code is the last word of the first quadword after the tag. Its low ten bits
        // are the target address and bits 16 to 23 the number of rows, four to a matrix, so 12
        // rows count as 3 matrices.
        std::memcpy(&unpack, reinterpret_cast<const unsigned char *>(t + 1) + 12, 4);
        if ((unpack & 0xFF000000u) == 0x6C000000u && (unpack & 0x3FF) == VIRaster::ObjectBlendsBuffer)
          out.push_back(static_cast<int>(unpack >> 16 & 0xFF) / 4);
      }
      // Jumps over the inline data. Together with the loop's own step this lands on the next tag;
      // without it, data would be read as tags.
      t += qwc;
    }
    return out;
  }
};

}  // namespace

TEST_F(HierSpriteTest, TheTreeHandsOutNumbersAndRefusesWhatNamesNoNode) {
  int h = scene.CreateSprite(VISpriteHier, 1);
  VIHSprite &s = hs(h);
  EXPECT_EQ(s.Add(0), -1);  // no root yet
  EXPECT_EQ(s.Root(), kEnd);
  ASSERT_EQ(s.AddRoot(), 0);
  EXPECT_EQ(s.AddRoot(), -1);
  // 0 -> {1, 2, 4}, 2 -> {3}
  EXPECT_EQ(s.Add(0), 1);
  // Numbers follow the order of the Add calls, not the shape of the tree: node 3 is a child of 2,
  // so the sibling after 2 is 4.
  EXPECT_EQ(s.Add(0), 2);
  EXPECT_EQ(s.Add(2), 3);
  EXPECT_EQ(s.Add(0), 4);
  EXPECT_EQ(s.Add(5), -1);  // a parent that names no node
  EXPECT_EQ(s.Add(-1), -1);
  EXPECT_EQ(s.Size(), 5);
  struct Case {
    const char *what;
    // A member pointer lets one table drive all the tree queries, which share this signature.
    int (VIHSprite::*op)(int) const;
    int node;
    int want;
  };
  const Case cases[] = {
      {"first child", &VIHSprite::First, 0, 1},    {"last child", &VIHSprite::Last, 0, 4},
      {"no child", &VIHSprite::First, 1, kEnd},    {"next sibling", &VIHSprite::Next, 1, 2},
      {"last sibling", &VIHSprite::Next, 4, kEnd}, {"previous sibling", &VIHSprite::Prev, 4, 2},
      {"prev of a first child", &VIHSprite::Prev, 1, kEnd}, {"prev of the root", &VIHSprite::Prev, 0, kEnd},
      {"parent", &VIHSprite::Parent, 3, 2},        {"parent of the root", &VIHSprite::Parent, 0, kEnd},
      {"leaf", &VIHSprite::IsLeaf, 3, 1},          {"inner", &VIHSprite::IsLeaf, 2, 0},
      {"past the nodes", &VIHSprite::Parent, 5, -1}, {"negative", &VIHSprite::First, -1, -1},
  };
  for (const Case &c : cases) EXPECT_EQ((s.*c.op)(c.node), c.want) << c.what;

  // Every other number that names nothing is refused too.
  VIQuat q;
  float k;
  VIVect3 v;
  int index;
  // With five nodes, 5 is the first number past the end.
  EXPECT_EQ(s.SetNodeBindPose(5, VIQuat(0, 0, 0, 1), 1, VIVect3()), -1);
  EXPECT_EQ(s.GetNodeBindPose(-1, q, k, v), -1);
  EXPECT_EQ(s.SetNodeFixScale(9, VIVect3(1, 1, 1)), -1);
  EXPECT_EQ(s.Attach(probe("p"), 7, scene), -1);
  EXPECT_EQ(s.Attach(12345, 0, scene), -1);  // no such sprite
  EXPECT_EQ(s.Detach(3, scene), -1);
  EXPECT_EQ(s.GetAttachSprite(0), -1);
  ASSERT_EQ(s.InitTriggers(2), 0);
  EXPECT_EQ(s.SetTriggerID(2, 7), -1);
  EXPECT_EQ(s.HasTripped(2), -1);
  EXPECT_EQ(s.ResetTrigger(-1), -1);
  // The refused SetTriggerID above must have stored nothing, so no trigger carries the id 7.
  EXPECT_EQ(s.FindTrigger(7, index), 0);
  const float four[4] = {1, 2, 3, 4};
  // A sprite takes at most three distances, and the refusal does not stop a valid set from being
  // accepted next.
  EXPECT_EQ(s.SetDetailDistances(4, four), -1);
  EXPECT_EQ(s.SetDetailDistances(3, four), 0);
}

TEST_F(HierSpriteTest, SkinsHoldAtMostEightyNodes) {
  int h = hsprite(frontEndChain(80));
  int skin = probe("skin");
  ASSERT_GE(hs(h).AttachSkin(skin, scene), 0);
  // The limit is checked in both directions: adding a node to a sprite with a skin, and below,
  // attaching a skin to a sprite that already has 81 nodes.
  EXPECT_EQ(hs(h).Add(79), -1);  // an 81st node would go past the renderer's matrices
  int bare = hsprite(frontEndChain(81));
  EXPECT_EQ(hs(bare).AttachSkin(skin, scene), -1);
  // Node 80 exists in a chain of 81, numbered from 0, so the rigid attachment is valid.
  EXPECT_GE(hs(bare).Attach(skin, 80, scene), 0);  // rigid parts need no matrices

  // Nor can skinned geometry name a bone past them (255 marks none).
  int pb = raster->CreatePrimBuffer(1);
  ASSERT_EQ(raster->PrimBuffer(pb)->Init(*raster, PackVUNBW, 1, 1, 4), 0);
  struct Bones {
    VIVect4U8 bones;
    int result;
  };
  // Each of the four bone numbers is checked, not just the first: 80 fails in the first place and
  // 200 in the last.
  for (Bones b : {Bones{VIVect4U8(0, 79, 255, 255), 0}, Bones{VIVect4U8(80, 0, 0, 0), -1},
                  Bones{VIVect4U8(1, 2, 3, 200), -1}}) {
    EXPECT_EQ(raster->PrimBuffer(pb)->Bones(b.bones), b.result);
    // The refused sets have 0 and 2 in this place, so a 79 here shows that neither was stored.
    EXPECT_EQ(VIPrimBuffer::PrimBones.y, 79);  // a refused set leaves the last one
  }
}

TEST_F(HierSpriteTest, WithoutPlaysTheBindPoseShowsAndRestFramesRebuildIt) {
  const FeSkeleton skeleton = turnedSkeleton();
  VIHSprite &s = hs(hsprite(skeleton));
  VIHSpriteFrame odd;
  odd.translation = VIVect3(9, 9, 9);
  odd.scale = 3.0f;
  // Puts a wrong pose in every node beforehand. With no play to write frames, Process must show
  // the bind pose and not these leftovers.
  for (int n = 0; n < s.Size(); ++n) s.SetNodeCurrentFrame(n, odd);
  at(10);
  ASSERT_EQ(s.Process(-1, scene), 0);
  for (int n = 0; n < s.Size(); ++n)
    EXPECT_TRUE(sameRows(s.GetNodeMatrix(n), transformOf(s.Node(n).bindFrame), 1e-5f)) << n;
  // Rest frames walked down the tree give the bind pose back.
  for (int n = 0; n < s.Size(); ++n) s.SetNodeCurrentFrame(n, s.Node(n).restFrame);
  // Rest frames are relative to the parent, so multiplying them down the tree must arrive at the
  // bind frames, which are not.
  ASSERT_EQ(s.ProcessHierarchy(), 0);
  for (int n = 0; n < s.Size(); ++n)
    EXPECT_TRUE(sameRows(s.GetNodeMatrix(n), transformOf(s.Node(n).bindFrame), 1e-4f)) << n;
  // The upward walk gives the same on its path.
  for (int n = 0; n < s.Size(); ++n) s.SetNodeCurrentFrame(n, s.Node(n).restFrame);
  // Only node 1 and its ancestor 0 are walked here, so only node 1 is compared.
  ASSERT_EQ(s.ProcessUpHierarchy(1), 0);
  EXPECT_TRUE(sameRows(s.GetNodeMatrix(1), transformOf(s.Node(1).bindFrame), 1e-4f));
}

TEST_F(HierSpriteTest, FixedScalesStretchTheNodeAndItsChildren) {
  FeSkeleton skeleton = frontEndChain(2);
  // Different factors on x and z keep the axes apart: the child's offset of 1 on x becomes 2,
  // while the z axes of both nodes grow to length 3, the child's only by inheritance.
  skeleton.nodes[0].fixScale = VIVect3(2, 1, 3);
  VIHSprite &s = hs(hsprite(skeleton));
  for (int n = 0; n < 2; ++n) s.SetNodeCurrentFrame(n, s.Node(n).restFrame);
  ASSERT_EQ(s.ProcessHierarchy(), 0);
  // Node 1 sits one unit along x from node 0: stretched to 2 by its parent.
  EXPECT_FLOAT_EQ(s.GetNodeMatrix(1)[3].x, 2.0f);
  EXPECT_FLOAT_EQ(s.GetNodeMatrix(0)[2].z, 3.0f);
  EXPECT_FLOAT_EQ(s.GetNodeMatrix(1)[2].z, 3.0f);
}

TEST_F(HierSpriteTest, DetailLevelsFollowTheDistanceAndGateTheNodes) {
  VIHSprite &s = hs(hsprite(frontEndChain(2)));
  struct Level {
    float distance;
    int level;
  };
  const float distances[2] = {10, 20};
  ASSERT_EQ(s.SetDetailDistances(2, distances), 0);
  // The level is the index of the last distance reached, and a distance counts once it is met: 9.9
  // gives -1, which is full detail, 10 gives 0 and 25 gives 1.
  for (Level c : {Level{9.9f, -1}, Level{10, 0}, Level{19.9f, 0}, Level{25, 1}}) {
    EXPECT_EQ(s.CalcLODLevelIndex(translation(0, 0, c.distance)), c.level) << c.distance;
    VIPickSegment seg;
    // The segment lies off along x with z no more than 1, so the level must come from its distance
    // to the sprite and not from its depth.
    seg.Init(VIVect3(c.distance, 0, 0), VIVect3(c.distance, 0, 1));
    raster->SetModelView(identityMatrix());
    EXPECT_EQ(s.CalcLODLevelIndex(seg, *raster), c.level) << c.distance;
  }
  ASSERT_EQ(s.SetDetailDistances(0, nullptr), 0);
  // Without distances there is only full detail, however far away the sprite is.
  EXPECT_EQ(s.CalcLODLevelIndex(translation(0, 0, 1000)), -1);

  // A node of limit 0 animates only at full detail; one of limit 1 up to
  // level 0.
  FeSkeleton chain = frontEndChain(2);
  chain.nodes[1].detailLimit = 1;
  VIHSprite &g = hs(hsprite(chain));
  int a = anim(frontEndSwing(chain, {"bone0", "bone1"}, 4, VIVect3(0, 0, 1), 1.0f));
  at(0);
  ASSERT_GE(g.AddPlay(a, scene), 0);
  struct Gate {
    int level;
    bool animated0, animated1;
  };
  long t = 0;
  // A node animates while the level is below its limit. Limit 0 passes -1 only; limit 1 passes -1
  // and 0 and stops at 1.
  for (Gate c : {Gate{-1, true, true}, Gate{0, false, true}, Gate{1, false, false}}) {
    // Each case needs a new scene time, because the play list runs once per time and would
    // otherwise leave the previous pose in place.
    at(t += 100);  // frame 1: turned
    g.SetPlayFrame(g.FirstPlay(), 1.0f, scene);
    ASSERT_EQ(g.ProcessPlayList(c.level, scene), 0);
    // A node shut out by its limit is put back to its rest frame, so differing from the rest frame
    // means it was animated.
    EXPECT_NE(g.Node(0).currentFrame.rotation == g.Node(0).restFrame.rotation, c.animated0) << c.level;
    EXPECT_NE(g.Node(1).currentFrame.rotation == g.Node(1).restFrame.rotation, c.animated1) << c.level;
  }
}

TEST_F(HierSpriteTest, TwoRastersInOneSceneTimeEvaluateThePoseOnceAtTheFirstLevel) {
  FeSkeleton chain = frontEndChain(2);
  VIHSprite &s = hs(hsprite(chain));
  const float distances[1] = {10};
  s.SetDetailDistances(1, distances);  // node limits 0: animated only nearer than 10
  int a = anim(frontEndSwing(chain, {"bone0"}, 4, VIVect3(0, 0, 1), 1.0f));
  at(0);
  ASSERT_GE(s.AddPlay(a, scene), 0);
  struct Case {
    long time;
    float firstDistance, secondDistance;
    bool animated;
  };
  // At 200 the first raster is 50 away, which is level 0 and no animation; the second, at 5, finds
  // the pose already made for that time and may not redo it. At 300 the pose is animated again, so
  // the choice lasts for one scene time only.
  for (Case c : {Case{100, 5, 50, true}, Case{200, 50, 5, false}, Case{300, 5, 5, true}}) {
    at(c.time);
    for (float d : {c.firstDistance, c.secondDistance}) {
      raster->SetModelView(translation(0, 0, d));
      ASSERT_EQ(s.Raster(camera, scene, *raster, 1), 0);
    }
    EXPECT_NE(s.Node(0).currentFrame.rotation == s.Node(0).restFrame.rotation, c.animated) << c.time;
  }
}

TEST_F(HierSpriteTest, SkinsGetTheSkinningMatricesAndFollowTheWholeSkeleton) {
  FeSkeleton chain = frontEndChain(3);
  int h = hsprite(chain);
  VIHSprite &s = hs(h);
  ProbeSprite *rigidProbe;
  s.Attach(probe("rigid", &rigidProbe), 2, scene);
  int a = anim(frontEndSwing(chain, {"bone0", "bone1"}, 4, VIVect3(0, 0, 1), 0.5f));
  at(0);
  s.AddPlay(a, scene);
  at(100);
  const VIMatrix44 view = translation(0, 0, 20);
  raster->SetModelView(view);
  // Marks where this draw begins in the chain, so that earlier uploads are not counted.
  VIDmaTag *from = raster->dmaWrite;
  s.Raster(camera, scene, *raster, 1);
  EXPECT_TRUE(blendUploads(from).empty());  // no skin, no matrices

  ProbeSprite *skinProbe;
  s.AttachSkin(probe("skin", &skinProbe), scene);
  at(200);
  raster->SetModelView(view);
  from = raster->dmaWrite;
  calls.clear();
  s.Raster(camera, scene, *raster, 1);
  EXPECT_EQ(blendUploads(from), std::vector<int>{3});
  // The chain has to be sent before the vector unit's memory holds the matrices read below.
  send();
  const float *vu = reinterpret_cast<const float *>(hostVuData(HostVif::Vif1));
  for (int n = 0; n < 3; ++n) {
    VIMatrix44 want;
    // The inverse bind matrix takes a skin vertex from the sprite's space into the node's, and the
    // node matrix carries it back out in the current pose.
    want.Mul(s.Node(n).inverseBind, s.GetNodeMatrix(n));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(vu[4 * (VIRaster::ObjectBlendsBuffer + 4 * n + r) + c], want[r][c]) << n << r << c;
  }
  // The rigid part is drawn at its node, the skin with the sprite's own
  // matrix (the centre matrix is the identity here).
  ASSERT_EQ(calls.size(), 2u);
  VIMatrix44 atNode;
  // The rigid part's geometry is in node space, so the node matrix comes before the view. Its node
  // has no track in the animation, yet it moves with its animated parents.
  atNode.Mul(s.GetNodeMatrix(2), view);
  EXPECT_TRUE(sameRows(calls[0].matrix, atNode));
  EXPECT_TRUE(sameRows(calls[1].matrix, view));
}

TEST_F(HierSpriteTest, CollisionsAndEmitterQueriesSkipTheSkinPicksAndDrawsDoNot) {
  int h = hsprite(frontEndChain(2));
  VIHSprite &s = hs(h);
  ProbeSprite *rigid, *skin;
  s.Attach(probe("rigid", &rigid), 1, scene);
  s.AttachSkin(probe("skin", &skin), scene);
  // Only the rigid probe is set to answer 1, so a result of 1 below comes from it and has to
  // survive the skin being asked after it.
  rigid->collideResult = rigid->pickResult = 1;
  VISceneFilter filter;
  VICollSphere sphere;
  sphere.Init(VIVect3(0, 0, 0), VIVect3(1, 0, 0), 0.5f);
  VICollRay ray;
  ray.Init(VIVect3(0, 0, 0), VIVect3(1, 0, 0));
  VIPickSegment seg;
  seg.Init(VIVect3(0, 0, 0), VIVect3(1, 0, 0));
  VIEmitterQuery query;
  query.Init(4, VISpriteSound);
  VIQueryTriList list;
  list.Init(4, VIBBox(), VIVect3(0, 1, 0), 80.0f);
  collide.SetWorld(identityMatrix());
  raster->SetModelView(identityMatrix());
  struct Case {
    const char *what;
    int result;
    std::vector<std::string> probes;
  };
  // The calls run while the table is being filled, in the order written. Each logs under its own
  // name, so one list can be checked for all of them afterwards.
  const Case cases[] = {
      {"raster", s.Raster(camera, scene, *raster, 1), {"rigid", "skin"}},
      {"collide", s.Collide(sphere, filter, scene, collide), {"rigid"}},
      {"ray", s.Collide(ray, filter, scene, collide), {"rigid"}},
      {"pick", s.Pick(seg, filter, scene, *raster), {"rigid", "skin"}},
      {"emitters", s.QueryEmitters(scene, identityMatrix(), query), {"rigid"}},
      {"intersect", s.QueryIntersection(VIBBox(), list, identityMatrix(), scene), {"rigid"}},
  };
  for (const Case &c : cases) EXPECT_EQ(probesCalled(calls, c.what), c.probes) << c.what;
  EXPECT_EQ(cases[1].result, 1);  // a hit of any attachment is a hit
  EXPECT_EQ(cases[3].result, 1);
  // The emitter query is told which attached sprite answers.
  EXPECT_EQ(query.sprite, s.GetAttachSprite(s.GetFirstAttach()));
}

TEST_F(HierSpriteTest, ACentreTransformWaitsForTheBlendAndScalesAboutItsCentre) {
  VIHSprite &s = hs(hsprite(frontEndChain(1)));
  s.SetBaseScale(2.0f);
  VIVect3 centre(1, 0, 0);
  at(1000);
  // The translation grows from 0 to 10 on y over 100 ms starting at 1000, so half of it, 5, is
  // reached at 1050.
  ASSERT_EQ(s.BlendToCenterTransform(centre, VIVect3(0, 0, 0), 1.0f, VIVect3(0, 10, 0), 100, scene), 0);
  EXPECT_EQ(s.IsCenterTransformBlending(scene), 1);
  VIVect3 other(5, 5, 5);
  struct Step {
    long time;
    bool setAgain;    // SetCenterTransform to (0, 0, 30)
    float wantY;      // of the origin
    float wantZ;
  };
  // The origin is scaled by 2 (stays), then moved by the blended translation.
  const Step steps[] = {{1050, true, 5, 0}, {1100, false, 10, 0}, {1101, true, 0, 30}};
  for (Step st : steps) {
    at(st.time);
    if (st.setAgain) s.SetCenterTransform(other, VIVect3(), 1.0f, VIVect3(0, 0, 30), scene);
    VIMatrix44 m;
    s.CalcTransAboutCenter(identityMatrix(), scene, m);
    EXPECT_NEAR(m[3].y, st.wantY, 1e-4f) << st.time;
    EXPECT_NEAR(m[3].z, st.wantZ, 1e-4f) << st.time;
  }
  EXPECT_EQ(s.IsCenterTransformBlendComplete(scene), 1);

  // About the centre: a half turn about y through (1, 0, 0) takes the
  // scaled point (2, 0, 0) to (0, 0, 0); the base scale comes first.
  VIVect3 c(2, 0, 0);
  s.SetCenterTransform(c, VIVect3(3.14159265f, 0, 0), 1.0f, VIVect3(), scene);
  at(2000);
  VIMatrix44 m;
  s.CalcTransAboutCenter(identityMatrix(), scene, m);
  VIVect3 p;
  // The base scale takes (1, 0, 0) to (2, 0, 0), which is the centre and stays put under the turn.
  // The origin is unchanged by the scale and is turned about x = 2 to x = 4. Turning before
  // scaling would give 6 for the first point.
  m.Mul(VIVect3(1, 0, 0), p);
  EXPECT_NEAR(p.x, 2.0f, 1e-4f);
  m.Mul(VIVect3(0, 0, 0), p);
  EXPECT_NEAR(p.x, 4.0f, 1e-4f);
}

TEST_F(HierSpriteTest, NodeTransformsEvaluateOnlyThePathAndLeaveTheWholePoseToProcess) {
  FeSkeleton chain = frontEndChain(3);
  int h = hsprite(chain);
  VIHSprite &s = hs(h);
  int a = anim(frontEndSwing(chain, {"bone0", "bone1", "bone2"}, 4, VIVect3(0, 0, 1), 0.5f));
  at(0);
  s.AddPlay(a, scene);
  at(100);
  const VIMatrix44 world = translation(3, 0, 0);
  VIMatrix44 out;
  ASSERT_EQ(s.CalcNodeTransform(1, world, scene, out), 0);
  VIMatrix44 want;
  want.Mul(s.GetNodeMatrix(1), world);
  EXPECT_TRUE(sameRows(out, want));
  // Kept by value, since the next call rewrites the node matrices. Process runs at the same scene
  // time, so working out a single path must not mark the whole pose as done for that time.
  VIMatrix44 tip = s.GetNodeMatrix(2);  // not on the path: untouched
  ASSERT_EQ(s.Process(-1, scene), 0);
  EXPECT_FALSE(sameRows(s.GetNodeMatrix(2), tip));
  // Three nodes are numbered 0 to 2.
  EXPECT_EQ(s.CalcNodeTransform(3, world, scene, out), -1);
}

TEST_F(HierSpriteTest, CopiesShareWhatTheyNameAndReleasesLetItAllGo) {
  FeSkeleton chain = frontEndChain(2);
  int h = hsprite(chain);
  VIHSprite &s = hs(h);
  int part = probe("part");
  int a = anim(frontEndSwing(chain, {"bone0"}, 4, VIVect3(0, 0, 1), 0.5f));
  s.Attach(part, 1, scene);
  // Setting the sprite's animation adds no reference by itself, so the test adds the one the
  // sprite will give up when it is released.
  s.SetSpriteAnimation(a);
  scene.ShareAnimation(a);
  at(0);
  s.AddPlay(a, scene);
  const int map = s.GetRefMap();
  auto refs = [&] {
    return std::vector<int>{scene.Sprite(part)->refCount, scene.Animation(a)->refCount, scene.RefMap(map)->refCount};
  };
  // The part is held by its creator and the attachment; the animation by its creator, the sprite
  // and the play; the map by the sprite alone.
  EXPECT_EQ(refs(), (std::vector<int>{2, 3, 1}));
  int copy = s.Copy(scene, raster, nullptr, collide, 1);
  ASSERT_GE(copy, 0);
  // The copy adds one reference to the part, two to the animation, for the sprite's own and the
  // play's, and one to the map.
  EXPECT_EQ(refs(), (std::vector<int>{3, 5, 2}));
  EXPECT_EQ(hs(copy).Size(), 2);
  EXPECT_EQ(hs(copy).GetAttachSprite(hs(copy).GetFirstAttach()), part);
  EXPECT_EQ(hs(copy).NumPlays(), 1);
  ASSERT_EQ(scene.ReleaseSprite(copy), 0);
  EXPECT_EQ(refs(), (std::vector<int>{2, 3, 1}));
  ASSERT_EQ(scene.ReleaseSprite(h), 0);
  // What remains is the reference each object got when it was created, which the test still holds.
  EXPECT_EQ(scene.Sprite(part)->refCount, 1);
  EXPECT_EQ(scene.Animation(a)->refCount, 1);
  EXPECT_EQ(scene.NumRefMaps(), 0);  // the sprite held the map's only reference
}

TEST_F(HierSpriteTest, ASpriteWithoutAReferenceMapPlaysNothingAndReleasesNone) {
  int h = scene.CreateSprite(VISpriteHier, 1);
  VIHSprite &s = hs(h);
  s.Init();
  s.AddRoot();
  FeSkeleton chain = frontEndChain(1);
  int a = anim(frontEndSwing(chain, {"bone0"}, 4, VIVect3(0, 0, 1), 0.5f));
  int play = s.AddPlay(a, scene);
  ASSERT_GE(play, 0);
  // Animation nodes are matched to sprite nodes through the reference map. Without one nothing
  // matches, so the play is accepted but drives no node.
  EXPECT_EQ(s.Play(play).nodeCount, 0);
  EXPECT_EQ(scene.ReleaseSprite(h), 0);
  // Releasing the sprite also ends its play, which gives back the animation reference it took.
  EXPECT_EQ(scene.Animation(a)->refCount, 1);
}
