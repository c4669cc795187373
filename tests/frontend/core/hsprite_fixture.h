// Hierarchical and character sprites built through their API in a scene
// over a set-up renderer: skeletons and animations from the writers, probe
// sprites to hang on them, and characters completed the way the scene-file
// reader completes them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/vicsprite.h"
#include "frontend/core/vihsprite.h"
#include "frontend/core/vinamesprite.h"
#include "tests/frontend/core/scene_fixture.h"
#include "tests/frontend/core/sprite_doubles.h"
#include "tools/writers/fe_skeleton.h"

class HSpriteTest : public SceneSpriteTest {
 protected:
  void TearDown() override {
    // A label a test drew without finishing the frame must not reach the
    // next test's renderer.
    VINameSprite::NumNameDefers = 0;
    SceneSpriteTest::TearDown();
  }
  // A hierarchical sprite with the skeleton (and its reference map).
  int hsprite(const toolwriters::FeSkeleton &skeleton) {
    int h = scene.CreateSprite(VISpriteHier, 1);
    EXPECT_GE(h, 0);
    EXPECT_EQ(hs(h).Init(), 0);
    EXPECT_EQ(toolwriters::buildSkeleton(skeleton, hs(h), scene), 0);
    return h;
  }
  VIHSprite &hs(int h) { return *static_cast<VIHSprite *>(scene.Sprite(h)); }
  VICSprite &cs(int h) { return *static_cast<VICSprite *>(scene.Sprite(h)); }
  int anim(const toolwriters::FeAnimation &a) {
    int h = toolwriters::buildAnimation(a, scene);
    EXPECT_GE(h, 0);
    return h;
  }
  // A probe sprite of the scene, answering what the test sets.
  int probe(const std::string &name, ProbeSprite **out = nullptr) {
    auto *p = new ProbeSprite(calls, name);
    if (out) *out = p;
    return scene.AddSprite(p, 1);
  }
  void at(long t) { scene.SetTime(t); }

  // A character of the skeleton whose entries (animation number, animation
  // handle for part 0, for part 1, playback type) are given, completed as
  // the reader completes one.
  struct Entry {
    int id;
    int part0;
    int part1 = -1;
    int type = VIPlaybackLoop;
    float speed = 1.0f;
  };
  int character(const toolwriters::FeSkeleton &skeleton, std::initializer_list<Entry> entries, int race = 0,
                int skin = -1, int itemsAllowed = 1) {
    int h = scene.CreateSprite(VISpriteCharacter, 1);
    EXPECT_GE(h, 0);
    VICSprite &c = cs(h);
    EXPECT_EQ(c.Init(skeleton.skeletonType, race, 0, 1.0f, itemsAllowed), 0);
    EXPECT_EQ(toolwriters::buildSkeleton(skeleton, c, scene), 0);
    for (const Entry &e : entries) {
      VICSpriteAnimEntry entry;
      entry.animation[0] = e.part0;
      entry.animation[1] = e.part1;
      entry.playbackType = e.type;
      entry.playSpeed = e.speed;
      EXPECT_EQ(c.SetAnimEntry(e.id, entry), 0);
    }
    EXPECT_EQ(c.SetSkin(0, skin), 0);
    EXPECT_EQ(c.SetDefaultEntries(), 0);
    EXPECT_EQ(c.SetAnimPriorities(), 0);
    EXPECT_EQ(c.SetAnimSoundChannels(), 0);
    EXPECT_EQ(c.Share(scene, raster), 0);
    EXPECT_EQ(c.SetDefaults(scene), 0);
    return h;
  }

  // The scene time moves on and the character's plays with it.
  void tick(int h, long t) {
    at(t);
    EXPECT_EQ(cs(h).Process(-1, scene), 0);
  }

  std::vector<ProbeCall> calls;
};
