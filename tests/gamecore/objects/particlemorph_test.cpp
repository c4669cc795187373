// One creature turning into another, frame by frame: the stream, the
// sparkles, the glows, the target shown and the source hidden, the end, and
// a creature deleted in the middle.
#include <gtest/gtest.h>

#include <array>

#include "gamecore/graphics/particle.h"
#include "gamecore/objects/particlemorph.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"

namespace {

using creaturetests::Dummy;
using Glow = std::array<int16_t, 4>;

Glow glowOf(const Creature* c) { return {c->glowColour[0], c->glowColour[1], c->glowColour[2], c->glowColour[3]}; }
Glow flashOf(const Creature* c) { return {c->flashColour[0], c->flashColour[1], c->flashColour[2], c->flashColour[3]}; }

class ParticleMorphs : public creaturetests::Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    morpheffectParticle1.live = morpheffectParticle2.live = 0;
    P_Init();
    frameNm = 0;
    source = new Dummy({0, 0, 0});
    target = new Dummy({100, 40, 10});
    // The target waits hidden and off the grid, as a level keeps it.
    target->mode |= 0x08;
    objectRemoveFromGrid(target);
  }
  void TearDown() override {
    P_Clear();
    Creatures::TearDown();
  }
  // One run of the effect at frame e, on a fresh particle store.
  void runAt(ParticleMorphEffect* m, int e) {
    P_Clear();
    frameNm = e;
    m->msg_run();
  }
  Dummy* source = nullptr;
  Dummy* target = nullptr;
};

TEST_F(ParticleMorphs, FrameByFrame) {
  const int freeBefore = blockGetNmFree();
  auto* m = new ParticleMorphEffect(source, target);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags & 0x421Fu, 0x421Fu) << "invisible, untouchable and never saved";
  EXPECT_EQ(m->endFrame, 150);
  struct Case {
    int e;
    Glow sourceGlow;
    Glow targetGlow;
    bool targetShown;
    bool sourceHidden;
    int stream;
    int sparkles;
  } cases[] = {
      {0, {0, 0, 0, 0}, {0, 0, 0, 0}, false, false, 20, 0},
      {1, {4, 0, 0, 5}, {0, 0, 0, 0}, false, false, 20, 0},
      // 49 x 0.02 in single precision lies just below 0.98.
      {49, {215, 19, 0, 244}, {0, 0, 0, 0}, false, false, 20, 0},
      {50, {220, 20, 0, 250}, {220, 20, 0, 250}, true, false, 20, 40},
      {99, {220, 20, 0, 250}, {220, 20, 0, 250}, true, false, 20, 40},
      {100, {220, 20, 0, 250}, {219, 19, 0, 249}, true, true, 0, 0},
      {149, {220, 20, 0, 250}, {4, 0, 0, 4}, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    runAt(m, c.e);
    EXPECT_EQ(glowOf(source), c.sourceGlow) << c.e;
    EXPECT_EQ(flashOf(source), c.sourceGlow) << c.e;
    EXPECT_EQ(glowOf(target), c.targetGlow) << c.e;
    EXPECT_EQ(flashOf(target), c.targetGlow) << c.e;
    EXPECT_EQ(!(target->mode & 0x08), c.targetShown) << c.e;
    EXPECT_EQ(objectIsOffGrid(target) == 0, c.targetShown) << c.e;
    EXPECT_EQ((source->mode & 0x08) != 0, c.sourceHidden) << c.e;
    EXPECT_EQ(objectIsOffGrid(source) != 0, c.sourceHidden) << c.e;
    EXPECT_EQ(morpheffectParticle1.live, c.stream) << c.e;
    EXPECT_EQ(morpheffectParticle2.live, c.sparkles) << c.e;
    if (c.stream > 0) {
      // Without shadow points on their models the stream runs between the
      // two creatures' positions.
      const ParticleStream& s = currentPS->streams[morpheffectParticle1.stream & 15];
      const P_Particle* first = particleSlot(s.first, s.read);
      EXPECT_EQ(first->x, 0);
      EXPECT_GT(first->vx, 0) << "toward the target";
      EXPECT_NEAR(first->vy * 100.0 / first->vx, 40.0, 0.5);
      EXPECT_NEAR(first->vz * 100.0 / first->vx, 10.0, 0.5);
    }
  }
  EXPECT_EQ(blockGetNmFree(), freeBefore - 1);
  runAt(m, 150);
  EXPECT_EQ(blockGetNmFree(), freeBefore) << "gone at 150";
}

TEST_F(ParticleMorphs, ADeletedCreatureEndsIt) {
  for (bool deleteSource : {true, false}) {
    Dummy* from = new Dummy({0, 0, 0});
    Dummy* to = new Dummy({100, 40, 10});
    const int freeBefore = blockGetNmFree();
    auto* m = new ParticleMorphEffect(from, to);
    runAt(m, 10);
    Dummy* left = deleteSource ? to : from;
    for (int16_t& g : left->glowColour) g = 0;
    delete (deleteSource ? from : to);
    EXPECT_EQ(deleteSource ? m->source() : m->target(), nullptr);
    runAt(m, 11);
    EXPECT_EQ(blockGetNmFree(), freeBefore + 1) << "the effect and the deleted creature are gone";
    EXPECT_EQ(morpheffectParticle1.live, 0);
    EXPECT_EQ(glowOf(left), (Glow{0, 0, 0, 0})) << "nothing written after the end";
    delete left;
  }
}

}  // namespace
