// The dialogue and cut-scene sources: what they say becomes the records the
// writers take, and what they cannot say is refused with its line.
#include "tools/writers/level/dialog_writer.h"

#include <gtest/gtest.h>

namespace {

using namespace toolwriters;

TEST(DialogSource, NodesAndOptionsAsWritten) {
  const std::vector<DialogNodeSource> nodes = parseDialogSource(
      "# a comment\nnode\n  condition first\n  text hi\n  voice v1\n  speaker Miller\n"
      "  option yes - act 1\n  option no cond - -1\nnode\n  text bye\n");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].condition, "first");
  EXPECT_EQ(nodes[0].speaker, "Miller");
  ASSERT_EQ(nodes[0].options.size(), 2u);
  EXPECT_EQ(nodes[0].options[0].condition, "");
  EXPECT_EQ(nodes[0].options[0].action, "act");
  EXPECT_EQ(nodes[0].options[1].next, -1);
  EXPECT_EQ(nodes[1].text, "bye");
  for (const char* bad : {"text x\n", "node\n  option a b c\n", "node\n  colour red\n", "node\n  text a b\n"})
    EXPECT_THROW(parseDialogSource(bad), WriterError) << bad;
}

TEST(CutSceneSource, HeaderActorsAndActionsAsWritten) {
  const CutSceneSource s = parseCutSceneSource(
      "flags 0x6\nlight 7\nmusic mx\nactor Cat 1 2 3 100 4 1\naction 0 camera 1 -8192 0 0\n"
      "action 0.5 scene 0 0 0 0\naction 1 0 10 5 6 7\n");
  EXPECT_EQ(s.flags, 6u);
  EXPECT_EQ(s.light, 7);
  EXPECT_EQ(s.music, "mx");
  ASSERT_EQ(s.actors.size(), 1u);
  EXPECT_EQ(s.actors[0].yaw, 100);
  EXPECT_EQ(s.actors[0].create, 1);
  ASSERT_EQ(s.actions.size(), 3u);
  EXPECT_EQ(s.actions[0].actor, -100);
  EXPECT_EQ(s.actions[1].actor, -99);
  EXPECT_EQ(s.actions[2].p[2], 7);
  EXPECT_EQ(cutSceneResource(s).size(), 164u + (3 + 6) * 20 + 44) << "room for both camera flags";
  EXPECT_THROW(parseCutSceneSource("action 0 camera 1\n"), WriterError);
  EXPECT_THROW(parseCutSceneSource("actor Cat x 0 0 0 0 0\n"), WriterError);
  CutSceneSource unsorted;
  unsorted.actions = {CutActionSource{2.0f}, CutActionSource{1.0f}};
  EXPECT_THROW(cutSceneResource(unsorted), WriterError);
  CutSceneSource longMusic;
  longMusic.music = std::string(48, 'm');
  EXPECT_THROW(cutSceneResource(longMusic), WriterError);
}

}  // namespace
