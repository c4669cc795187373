// The sample disc's ghoul, as the game reads it: the body and animations the
// creature writer makes from data/creatures/underworld/ghoul.txt fill every
// row of the ghoul's resource map, and the poses come out as the source
// describes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(__FILE__).parent_path() / "../../../data";

class GhoulData : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    const fs::path path = kData / "creatures" / "underworld" / "ghoul.txt";
    const toolwriters::Bytes src = toolwriters::readHostFile(path.string());
    source = toolwriters::parseCreatureSource(std::string(src.begin(), src.end()));
    toolwriters::LumpWriter w;
    for (toolwriters::CreatureResource& r : toolwriters::creatureResources("ghoul", source)) w.add(r.name, r.bytes);
    // Models are read where the console's DMA reaches them: in main memory.
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "ghoul lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "ghoul.lmp", static_cast<int>(image.size()));
  }
  int bone(const char* name) const {
    for (size_t b = 0; b < source.bones.size(); ++b)
      if (source.bones[b].name == name) return static_cast<int>(b);
    ADD_FAILURE() << "no bone " << name;
    return 0;
  }
  toolwriters::CreatureSource source;
};

TEST_F(GhoulData, EveryRowOfTheMapLoads) {
  Ghoul* g = new Ghoul({0, 0, 0}, 0, 0, nullptr);
  for (int row = 1; ghoulResourceMap[row].name; ++row) {
    if (row == kGhoulTexture) continue;  // beside the body, from its picture
    EXPECT_NE(ghoulResourceMap[row].resource, nullptr) << ghoulResourceMap[row].name;
  }
  ASSERT_NE(g->getModel(), nullptr);
  // The body is about 34 high: the creature keeps the least height, 60.
  EXPECT_FLOAT_EQ(g->height, 60.0f);
  // The constructor's events in the hops and bites.
  auto* hop = static_cast<AnimationHeader*>(ghoulResourceMap[kGhoulHopFwd].resource);
  EXPECT_FLOAT_EQ(hop->markers[0].time, 0.1f);
  EXPECT_EQ(hop->markers[0].flags, 1);
  EXPECT_FLOAT_EQ(hop->markers[2].time, 0.425f);
  EXPECT_EQ(hop->markers[2].flags, 4);
  auto* bite = static_cast<AnimationHeader*>(ghoulResourceMap[kGhoulAttack1].resource);
  EXPECT_FLOAT_EQ(bite->markers[0].time, 0.2f);
  EXPECT_EQ(bite->markers[0].flags, 2);
  ASSERT_EQ(animSoundNameCount(bite), 1);
  EXPECT_STREQ(animSoundNameText(bite, 0), "ghoul_bite.vag");
}

TEST_F(GhoulData, PosesFollowTheSource) {
  auto* crawl = static_cast<AnimationHeader*>(lumpFindResource("ghoul.lmp", "crawl.anm"));
  ASSERT_NE(crawl, nullptr);
  EXPECT_EQ(crawl->length, 40);
  AnimationState4 s;
  animAdd(&s, crawl, 0);
  // Frame 0: the left arm reaches forward, turned 30 degrees about x at the
  // shoulder (9, -18, 22); its hand, bound at (10, -26, 2), swings with it.
  Matrix34 m;
  animGetBoneMatrix(&s, bone("hand_l"), &m);
  Point3 hand{10, -26, 2}, posed;
  matTransform(&posed, &m, &hand);
  const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
  EXPECT_NEAR(posed.x, 10.0f, 0.05f);
  EXPECT_NEAR(posed.y, -18.0 + (-8 * c + 20 * sn), 0.1);
  EXPECT_NEAR(posed.z, 22.0 + (-8 * sn - 20 * c), 0.1);
  // 25 fields later (30 of the animation's 60-a-second frames) the arm,
  // swinging back from -30 degrees at frame 20 toward 30 at frame 40, hangs
  // straight from the shoulder, while the hips (bound at (0, 10, 18)) have
  // turned -4 degrees about z and risen 2: the hand is its bind place
  // carried along with them.
  for (int f = 0; f < 25; ++f) animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  Point3 down;
  animGetBoneMatrix(&s, bone("hand_l"), &m);
  matTransform(&down, &m, &hand);
  const double a = -4.0 * M_PI / 180.0;
  EXPECT_NEAR(down.x, 10 * std::cos(a) + 36 * std::sin(a), 0.05);
  EXPECT_NEAR(down.y, 10 + 10 * std::sin(a) - 36 * std::cos(a), 0.05);
  EXPECT_NEAR(down.z, 4.0f, 0.05f);
}

}  // namespace
