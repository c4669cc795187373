#include <gtest/gtest.h>

#include <string>

#include "tools/writers/graphics/model_writer.h"

namespace {


// Worked out by hand from the layout: header, one offset table, one chunk
// record, the trail points at unit 4, the shadow block at unit 6 (one group
// of one point), then the chunk's stream (one batch of three vertices).
TEST(ModelWriter, GoldenBytes) {
  using namespace toolwriters;
  ModelWriter w(1);
  ModelVertex a, b, c;
  b.p = {1, 0, 0};
  b.s = 1;
  c.p = {0, 1, 0};
  c.t = 1;
  c.bone = 2;
  w.setChunk(0, 0, {{a, b, c}});
  w.setTrailPoints({0, 0, 4.5f}, {0, 0, 38});
  w.setShadowPoints({ModelShadowPoint{{1, 2, 3}, 0x0A00, 1}});
  EXPECT_EQ(toolwriters::toHex(w.build()),
            "00000000000000000000000000000000000001ff000000004400000000000000"
            "8000000006000104900000001001000000000001010000000100000000000000"
            "0000000000000000000090400000000000000000000018420000000000000000"
            "020000000100000000000000000000000000000001000004010100010080016d"
            "100020003000040a0000001700000000010100010080016c0300000000000000"
            "00000000000000000180036c000000000000000000000000000000000000803f"
            "000000000000000000000000000000000000803f00000000000000400480036e"
            "00007f0000007f0000007f000780036d00000000000000000010000000000000"
            "00000010000000000000001700000000");
}

TEST(ModelWriter, RefusesWhatTheGameCannotRead) {
  using toolwriters::ModelWriter;
  using toolwriters::WriterError;
  EXPECT_THROW(ModelWriter(64), WriterError);
  ModelWriter lacking(2);
  lacking.setChunk(0, 0, {});
  EXPECT_THROW(lacking.build(), WriterError);  // chunk 1 has no data
  ModelWriter crowded(0);
  for (int i = 0; i < 300; ++i) crowded.addCollision({});
  crowded.setShadowPoints({toolwriters::ModelShadowPoint{}});
  EXPECT_THROW(crowded.build(), WriterError);  // the shadow block starts past 4,080 bytes
}

}  // namespace
