#include <gtest/gtest.h>

#include <string>

#include "tools/writers/graphics/anim_writer.h"

namespace {


// Worked out by hand from the layout: header, seven stream words (initial
// pose with widths 2 and 14, then one translation key of width 3 at frame 5),
// bind offsets, levels, the sound-name table with its name, two events.
TEST(AnimWriter, GoldenBytes) {
  toolwriters::AnimWriter w(1, 30);
  w.setBone(0, 0, 64, -64, 0);
  toolwriters::AnimPose p;
  p.t = {1, -1, 0};
  w.setPose(0, p);
  w.addKey(toolwriters::AnimKey{5, true, 0, {3, 0, -2, 0}});
  w.setMarker(1, 0.25f, 0x10);
  EXPECT_EQ(w.addSoundName("a"), 0);
  w.addSoundEvent(toolwriters::AnimSoundEvent{7, 0, 2, 1, 0, -1, 0, 0});
  w.setBoneMask(0x8000000000000001ull);
  EXPECT_EQ(toolwriters::toHex(w.build()),
            "010000001e000000500000005e0000006600000000000000000000000000803e"
            "1000000000000000000000000000000000000000680000007c00000000020000"
            "0000000000000000010000000000008035170000000000001600310100804000"
            "c0ff000000000000780000000000000000000000000000006100000007000000"
            "0000000002000100ff000000000000000000000000000000ffffff7f00000000"
            "0000000000000000000000000000000000000000");
}

TEST(AnimWriter, RefusesWhatTheGameCannotRead) {
  using toolwriters::WriterError;
  EXPECT_THROW(toolwriters::AnimWriter(65, 10), WriterError);
  EXPECT_THROW(toolwriters::AnimWriter(0, 10), WriterError);
  toolwriters::AnimWriter w(2, 10);
  w.setBone(1, 2);
  EXPECT_THROW(w.build(), WriterError);  // a level two below nothing
  w.setBone(1, 1);
  w.addKey(toolwriters::AnimKey{0, true, 1, {40000, 0, 0, 0}});
  EXPECT_THROW(w.build(), WriterError);  // more than 16 bits
}

}  // namespace
