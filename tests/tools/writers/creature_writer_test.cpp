// Creature sources: a body and its animations from text, written as a model
// and animations, with golden bytes; the game's reading of them is tested
// beside the creatures (tests/gamecore/creatures1).
#include "tools/writers/sample/creature_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <zlib.h>

#include "gamecore/graphics/model.h"
#include "tools/writers/bytes.h"

namespace {

using toolwriters::toHex;

const char* const kSmall =
    "# two bones, two chunks\n"
    "bone hips - 0 0 10\n"
    "bone head hips 0 -4 20\n"
    "box 0 hips 0 0 10 2 2 2\n"
    "box 1 head 0 -4 20 1 1 1\n"
    "hidden 1\n"
    "group 1 -\n"
    "shadow hips 0 0 10 2560\n"
    "attach head 0 -5 20\n"
    "anim nod 12\n"
    "  key 0 head 0 0 0\n"
    "  key 6 head 90 0 0\n"
    "  key 12 hips 0 0 0 0 -6 0   # root motion: 6 units forward\n"
    "  sound 6 knock.vag 10\n"
    "  marker 1 0.1 2\n"
    "end\n";

TEST(CreatureWriter, SourcesParse) {
  const toolwriters::CreatureSource s = toolwriters::parseCreatureSource(kSmall);
  ASSERT_EQ(s.bones.size(), 2u);
  EXPECT_EQ(s.bones[1].parent, 0);
  EXPECT_EQ(s.bones[1].level, 1);
  EXPECT_EQ(s.hidden, 2u);
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(s.groups[0].first, 2u);
  ASSERT_EQ(s.animations.size(), 1u);
  EXPECT_EQ(s.animations[0].keys.size(), 3u);
  EXPECT_EQ(s.animations[0].keys[2].offset[1], -6.0);
  const auto all = toolwriters::creatureResources("thing", s);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "thing.vif");
  EXPECT_EQ(all[1].name, "nod.anm");
  EXPECT_EQ(toolwriters::creatureResources("-", s).size(), 1u) << "animations alone";
  // The small creature of the tests and fuzz seeds.
  const toolwriters::CreatureSource small = toolwriters::parseCreatureSource(toolwriters::smallCreatureSource());
  EXPECT_EQ(small.bones.size(), 4u);
  EXPECT_EQ(toolwriters::creatureResources("small", small).size(), 2u);
}

// Golden: written from the first run and checked against the layouts of
// model_writer.h and anim_writer.h (the head's 90-degree nod is 2,896 / 4,096
// in x and w at frame 6: 0.7071; the root's move is -6 x 64 in y at frame 12).
TEST(CreatureWriter, GoldenBytes) {
  const toolwriters::CreatureSource s = toolwriters::parseCreatureSource(kSmall);
  const toolwriters::Bytes anim = toolwriters::creatureAnimation(s, 0);
  EXPECT_EQ(toHex(anim), 
            "020000000c0000005000000076000000860000000000000000000000cdcccc3d020000000000000000000000000000000000"
            "000088000000a4000000000200000000000000000000000000000000000001a014a0a00600000000000000500ae050030000"
            "000000000000c5f3007000008133010300000000000080fd00000000000100fb00000001980000000000000000000000000000"
            "006b6e6f636b2e7661670000000600000000000000000000000a000000000000000000000000000000ffffff7f0000000000"
            "00000000000000000000000000000000000000");
  const toolwriters::Bytes model = toolwriters::creatureModel(s);
  EXPECT_EQ(model.size(), 2320u);
  EXPECT_EQ(toHex(model, 0, 128),
            "00000000000000000200000000000000020002ff000000004400000000000000800506000a000100d0000000f004000010090000"
            "fefe0802020c00000c00fffb1301fd1501000c00000000000000000002000000000000000000000000000000010000000000803f"
            "0000000000000000000000000000803f0000000000000000");
  EXPECT_EQ(crc32(0, model.data(), static_cast<uInt>(model.size())), 2076450765u);
}

TEST(CreatureWriter, FaultsNameTheirLine) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"bone a - 0 0 0\nwing a 1 2 3\n", "line 2: unknown statement 'wing'"},
      {"bone a - 0 0 0\nbox 0 b 0 0 0 1 1 1\n", "line 2: no bone 'b'"},
      {"bone a - 0 0 0\nbone b a 0 0 0\nbone c - 0 0 0\nbone d b 0 0 0\n", "line 4: bone 'd' does not follow"},
      {"bone a - 0 0 0\nanim x 10\nkey 0 a 0 0 0\n", "animation 'x' has no 'end'"},
      {"bone a - 0 0 0\nanim x 10\nkey 3 a 0 0 0\nkey 3 a 1 0 0\nend\n", "line 4: two keys of one bone"},
      {"bone a - 0 0 0\nanim x 10\nkey 11 a 0 0 0\nend\n", "line 3: key frame 11 outside"},
      {"bone a - 0 0 0\nbox 64 a 0 0 0 1 1 1\n", "line 2: chunk 64 is outside"},
      {"bone a - 0 0 zero\n", "line 1: 'zero' is not a number"},
      {"bone a - 0 0 0\nanim x 10\nmarker 4 0.1 1\nend\n", "line 3: an animation has four markers"},
      {"# nothing\n", "a creature has bones"},
      {"bone a - 0 0 0\nhold 128\n", "line 2: a held model's point is 0 to 127"},
  };
  for (const Case& c : cases) {
    try {
      toolwriters::parseCreatureSource(c.source);
      ADD_FAILURE() << "accepted: " << c.source;
    } catch (const toolwriters::WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A chunk number skipped by every box leaves a chunk without a mesh.
  const auto gap = toolwriters::parseCreatureSource("bone a - 0 0 0\nbox 1 a 0 0 0 1 1 1\n");
  EXPECT_THROW(toolwriters::creatureModel(gap), toolwriters::WriterError);
}

// A held model names the holder's attachment point it is drawn at; others
// name none.
TEST(CreatureWriter, AHeldModelNamesItsPoint) {
  for (int held : {-1, 0, 1}) {
    std::string source = "bone a - 0 0 0\nbox 0 a 0 0 0 1 1 1\n";
    if (held >= 0) source += "hold " + std::to_string(held) + "\n";
    const toolwriters::Bytes model = toolwriters::creatureModel(toolwriters::parseCreatureSource(source));
    ASSERT_GT(model.size(), offsetof(_modelHeader, attachPoint));
    EXPECT_EQ(static_cast<int8_t>(model[offsetof(_modelHeader, attachPoint)]), held);
  }
}

}  // namespace
