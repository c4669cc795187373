// Group and level-of-detail sprites: which member or level each request
// reaches, under which matrix, the colour buffers passed over, copies and
// references, and the refused member and level numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/sprites/vigroupsprite.h"
#include "tests/frontend/core/fixtures/scene_fixture.h"
#include "tests/frontend/core/fixtures/sprite_doubles.h"

namespace {

// Fixture for groups and level-of-detail sprites built from probes. The probes log into the one
// calls list, so a test can read which members were reached and in what order, and clears the list
// when it wants to index only the newest calls.
class GroupTest : public SceneSpriteTest {
 protected:
  // Hands a new probe to the scene and returns its number. The type is set after construction so
  // that a probe can pass for a skin, and a non-zero instType marks it as a member that must be
  // copied per instance.
  int probe(const std::string &name, int instType = 0, VISpriteType t = VISpriteSimple) {
    auto *p = new ProbeSprite(calls, name, instType);
    p->type = t;
    return scene.AddSprite(p, 1);
  }
  // The casts here and below are unchecked: the number has to name a sprite of exactly that kind.
  ProbeSprite &probeAt(int h) { return *static_cast<ProbeSprite *>(scene.Sprite(h)); }
  VIGroupSprite &group(int h) { return *static_cast<VIGroupSprite *>(scene.Sprite(h)); }
  VILODSprite &lod(int h) { return *static_cast<VILODSprite *>(scene.Sprite(h)); }
  // A level-of-detail sprite with the probes as levels at the distances.
  int levels(std::initializer_list<std::pair<float, int>> l) {
    int h = scene.CreateSprite(VISpriteLOD, 1);
    EXPECT_EQ(lod(h).SetNumLevels(static_cast<int>(l.size())), 0);
    int i = 0;
    for (auto [d, s] : l) {
      EXPECT_EQ(lod(h).SetLevelDistance(i, d), 0);
      // The index moves on only here, so the distance and the sprite of one pair land in the same
      // slot.
      EXPECT_EQ(lod(h).SetLevelSprite(i++, s, scene), 0);
    }
    return h;
  }
  // Row 3 of a matrix is its translation, so this puts the sprite z units along the view axis,
  // which is the distance the level choice measures.
  void modelViewAt(float z) {
    VIMatrix44 m = identityMatrix();
    m[3] = VIVect4(0, 0, z, 1);
    raster->SetModelView(m);
  }
  std::vector<ProbeCall> calls;
};

// Turned about all three axes, so a wrong order of rotation or multiplication changes the matrices
// compared below.
const VIVect3 kAngles(0.3f, -0.2f, 0.1f);

}  // namespace

TEST_F(GroupTest, LevelsByDistanceAndTheColourBuffersPassedOver) {
  int near = probe("near"), mid = probe("mid"), far = probe("far", 0, VISpriteSkin);
  probeAt(far).takesColour = true;
  int h = levels({{10, near}, {30, mid}, {60, far}});
  struct Case {
    float distance;
    const char *drawn;  // null: nothing
  };
  // A level's distance is the far end of its range and still belongs to it: 10 draws near, 10.5 is
  // past 10 but within 30 and draws mid, 45 falls in the range up to 60, and 70 is past the last
  // level, so nothing is drawn and the result is still 0.
  const Case cases[] = {{5, "near"}, {10, "near"}, {10.5f, "mid"}, {45, "far"}, {70, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.distance);
    calls.clear();
    modelViewAt(c.distance);
    EXPECT_EQ(lod(h).Raster(camera, scene, *raster, 1), 0);
    if (c.drawn) {
      EXPECT_EQ(probesCalled(calls, "raster"), std::vector<std::string>{c.drawn});
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
  // At 45 the two simple levels passed over take their buffers first.
  scene.SetCurrentStaticLighting(lighting({11, 12, 13}));
  modelViewAt(45);
  lod(h).Raster(camera, scene, *raster, 1);
  // Buffers go out in level order: near uses up 11 and mid 12 although neither is drawn, which
  // leaves 13 for far. If the skipped levels took none, far would be given 11, a buffer meant for
  // another mesh.
  EXPECT_EQ(probeAt(far).colourSeen, 13);
  scene.SetCurrentStaticLighting(-1);
}

TEST_F(GroupTest, AHiddenLevelSpritePicksAndCollisionAsksTheFinestLevel) {
  int near = probe("near"), far = probe("far");
  int h = levels({{10, near}, {60, far}});
  probeAt(far).pickResult = 1;
  lod(h).SetVisible(0);
  // 40 is past near's 10 and within far's 60, so a choice by view distance must give far.
  modelViewAt(40);
  EXPECT_EQ(lod(h).Raster(camera, scene, *raster, 1), 0);
  VIPickSegment seg;
  seg.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 100));
  VISceneFilter filter;
  // Pick is given the raster and can measure the distance through its model view. The collision
  // and intersection calls below get no raster, and they ask level 0 whatever the view.
  EXPECT_EQ(lod(h).Pick(seg, filter, scene, *raster), 1);
  VICollRay ray;
  ray.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 100));
  lod(h).Collide(ray, filter, scene, collide);
  VICollSphere sphere;
  sphere.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 100), 1.0f);
  lod(h).Collide(sphere, filter, scene, collide);
  VIQueryTriList list;
  lod(h).QueryIntersection(VIBBox(), list, identityMatrix(), scene);
  EXPECT_EQ(probesCalled(calls, "pick"), std::vector<std::string>{"far"});
  EXPECT_EQ(probesCalled(calls, "ray"), std::vector<std::string>{"near"});
  EXPECT_EQ(probesCalled(calls, "collide"), std::vector<std::string>{"near"});
  EXPECT_EQ(probesCalled(calls, "intersect"), std::vector<std::string>{"near"});

  // Without levels nothing is hit or added; numbers beyond the five fixed
  // slots are refused.
  int empty = scene.CreateSprite(VISpriteLOD, 1);
  calls.clear();
  EXPECT_EQ(lod(empty).Collide(ray, filter, scene, collide), 0);
  EXPECT_EQ(lod(empty).QueryIntersection(VIBBox(), list, identityMatrix(), scene), 0);
  EXPECT_TRUE(calls.empty());
  // A count may reach five but a slot number only four, so 6 and 5 are the first values refused
  // for each.
  EXPECT_EQ(lod(empty).SetNumLevels(6), -1);
  // The sprite itself exists, so only the slot number can cause the refusal.
  EXPECT_EQ(lod(empty).SetLevelSprite(5, near, scene), -1);
  EXPECT_EQ(lod(empty).SetLevelSprite(-1, near, scene), -1);
  EXPECT_EQ(lod(empty).GetLevelSprite(5), -1);
  EXPECT_EQ(lod(empty).SetLevelDistance(5, 1.0f), -1);
}

TEST_F(GroupTest, SetLevelSpriteReleasesOnlyAFilledSlot) {
  int first = probe("first"), second = probe("second");
  int h = scene.CreateSprite(VISpriteLOD, 1);
  EXPECT_EQ(lod(h).SetLevelSprite(0, first, scene), 0);  // empty: only shared
  // One reference from creation and one from the slot.
  EXPECT_EQ(scene.Sprite(first)->refCount, 2);
  EXPECT_TRUE(calls.empty());
  scene.ShareSprite(second);
  scene.ReleaseSprite(first);  // the slot's reference is now the last one
  // Replacing the sprite drops the slot's reference to first, which falls from 1 to 0 and logs its
  // release. Second goes from 2 to 3: creation, the explicit share and the slot.
  EXPECT_EQ(lod(h).SetLevelSprite(0, second, scene), 0);
  EXPECT_EQ(probesCalled(calls, "release"), std::vector<std::string>{"first"});
  EXPECT_EQ(lod(h).GetLevelSprite(0), second);
  EXPECT_EQ(scene.Sprite(second)->refCount, 3);
}

TEST_F(GroupTest, AGroupRayStopsAtTheFirstMemberHit) {
  int a = probe("a"), b = probe("b"), c = probe("c");
  int h = scene.CreateSprite(VISpriteGroup, 1);
  ASSERT_EQ(group(h).SetNumMembers(3), 0);
  const VIVect3 at[3] = {VIVect3(1, 0, 0), VIVect3(0, 2, 0), VIVect3(0, 0, 3)};
  int members[3] = {a, b, c};
  // Each member sits on a different axis, so a matrix taken from the wrong member cannot compare
  // equal.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(group(h).SetMember(i, members[i], kAngles, 0.5f, at[i], scene), 0);
  probeAt(b).collideResult = 1;
  VIMatrix44 world = identityMatrix();
  world[3] = VIVect4(10, 0, 0, 1);
  collide.SetWorld(world);
  VICollRay ray;
  ray.Init(VIVect3(0, 0, 0), VIVect3(20, 0, 0));
  VISceneFilter filter;
  EXPECT_EQ(group(h).Collide(ray, filter, scene, collide), 1);
  ASSERT_EQ(probesCalled(calls, "ray"), (std::vector<std::string>{"a", "b"}));
  // Each member under its own matrix in front of the group's.
  VIMatrix44 local, want;
  ASSERT_EQ(group(h).CalcMemberTransform(1, local), 0);
  // Points are row vectors, so the left factor applies first: member space to group space, then to
  // the world. The world only moves by (10, 0, 0), so it adds 10 to the x of the member's
  // translation row.
  want.Mul(local, world);
  EXPECT_TRUE(sameRows(calls[1].matrix, want));
  VIMatrix44 expected;
  expected.Transform(kAngles, 0.5f, at[1]);
  EXPECT_TRUE(sameRows(local, expected));

  // Drawing reaches every member; one with deferred parts makes the group's
  // answer 1.
  calls.clear();
  probeAt(c).rasterResult = 1;
  // The same matrix now serves as model view, so the product of local and world is again what a
  // member should be drawn under.
  raster->SetModelView(world);
  EXPECT_EQ(group(h).Raster(camera, scene, *raster, 1), 1);
  EXPECT_EQ(probesCalled(calls, "raster"), (std::vector<std::string>{"a", "b", "c"}));
  group(h).CalcMemberTransform(2, local);
  want.Mul(local, world);
  EXPECT_TRUE(sameRows(calls[2].matrix, want));

  EXPECT_EQ(group(h).SetNumMembers(6), -1);
  EXPECT_EQ(group(h).SetMember(5, a, kAngles, 1.0f, at[0], scene), -1);
  EXPECT_EQ(group(h).GetMemberSprite(-1), -1);
  EXPECT_EQ(group(h).CalcMemberTransform(5, local), -1);
}

// A group needs copying per instance as soon as one member does. Its copy then shares the plain
// members and owns new copies of the others.
TEST_F(GroupTest, AMemberOfItsOwnMakesTheGroupCopiedPerInstance) {
  int p = probe("p"), ch = probe("ch", 1), q = probe("q");
  int h = scene.CreateSprite(VISpriteGroup, 1);
  group(h).SetNumMembers(3);
  int members[3] = {p, ch, q};
  for (int i = 0; i < 3; ++i) group(h).SetMember(i, members[i], kAngles, 1.0f, VIVect3(i, 0, 0), scene);
  EXPECT_EQ(group(h).GetInstType(scene), 1);
  int plain = scene.CreateSprite(VISpriteGroup, 1);
  group(plain).SetNumMembers(1);
  group(plain).SetMember(0, p, kAngles, 1.0f, VIVect3(), scene);
  EXPECT_EQ(group(plain).GetInstType(scene), 0);

  // Counts are read here rather than assumed, because p is held by its creator and by both groups,
  // 3 in all, while ch has 2.
  int pRefs = scene.Sprite(p)->refCount, chRefs = scene.Sprite(ch)->refCount;
  int copy = group(h).Copy(scene, raster, nullptr, collide, 0);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(probesCalled(calls, "copy"), std::vector<std::string>{"ch"});
  VIGroupSprite &made = group(copy);
  EXPECT_EQ(made.GetNumMembers(), 3);
  EXPECT_EQ(made.GetMemberSprite(0), p);
  EXPECT_EQ(made.GetMemberSprite(2), q);
  int own = made.GetMemberSprite(1);
  EXPECT_NE(own, ch);
  EXPECT_EQ(probeAt(own).probe, "ch'");
  EXPECT_EQ(scene.Sprite(p)->refCount, pRefs + 1);
  EXPECT_EQ(scene.Sprite(ch)->refCount, chRefs);
  // The copied group is the only holder of its own member, so releasing the group lets that member
  // go too.
  EXPECT_EQ(scene.Sprite(own)->refCount, 1);
  EXPECT_EQ(made.members[2].position, VIVect3(2, 0, 0));

  // An actor placed with the group gets a copy of its own.
  int actor = scene.CreateActor(VIVect3(0, 0, 20), VIVect3(), 1.0f, h);
  EXPECT_NE(scene.GetActorSprite(actor), h);

  // A member copy that fails fails the group's copy and leaves nothing.
  probeAt(ch).copyFails = true;
  int sprites = scene.NumSprites();
  pRefs = scene.Sprite(p)->refCount;
  // p comes before ch in the group, so any reference already taken on it must be given back when
  // ch fails, and the half-made group must leave the scene.
  EXPECT_EQ(group(h).Copy(scene, raster, nullptr, collide, 0), -1);
  EXPECT_EQ(scene.NumSprites(), sprites);
  EXPECT_EQ(scene.Sprite(p)->refCount, pRefs);
}
