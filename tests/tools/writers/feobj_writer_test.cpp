// Golden bytes of the object-file and container writers, written out by hand
// from the formats, so that the writers and the readers cannot agree on a
// shared mistake.
#include "tools/writers/frontend/feobj_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolwriters::Bytes;


TEST(FeObjWriterTest, ObjectFileGolden) {
  toolwriters::ObjFileWriter w(0xAB4F);
  w.begin(1, 2).u32(0x11223344).str("abc").end();
  w.begin(3, 0).begin(4, 1).i16(-2).end().end();
  EXPECT_EQ(toolwriters::toHex(w.finish()),
            "464a424f"            // "FJBO"
            "02000000"            // two top-level objects
            "4fab0000"            // file type
            "00000000"            // unused
            "2000000000000000"    // first object at 32
            "ffffffffffffffff"    // no directory
            "0100" "0200" "09000000" "00000000" "44332211" "0300616263"
            "0300" "0000" "0e000000" "01000000"
            "0400" "0100" "02000000" "00000000" "feff");
}

TEST(FeObjWriterTest, RefusesWhatTheFormatCannotHold) {
  toolwriters::ObjFileWriter w;
  EXPECT_THROW(w.u8(1), toolwriters::WriterError);
  w.begin(1, 0).u8(1);
  EXPECT_THROW(w.begin(2, 0), toolwriters::WriterError);
  EXPECT_THROW(w.finish(), toolwriters::WriterError);
  w.end();
  w.begin(1, 0).begin(2, 0).end();
  EXPECT_THROW(w.u8(1), toolwriters::WriterError);
}

TEST(FeObjWriterTest, ContainerGolden) {
  Bytes abc = {'a', 'b', 'c'};
  EXPECT_EQ(toolwriters::toHex(toolwriters::csfContainer(abc)),
            "43455346"          // "CESF"
            "01000000"          // one block
            "0b00000000000000"  // 11 compressed bytes in all
            "0300000000000000"  // 3 bytes unpacked
            "2800000000000000"  // first block record at 40
            "0b000000"          // largest block
            "00000000"
            "0b000000" "03000000" "78da4b4c4a0600024d0127");
}

}  // namespace
