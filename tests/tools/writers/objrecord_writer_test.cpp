// Golden bytes of the object-record writer, written out by hand from the
// block layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/writers/level/objrecord_writer.h"

using namespace toolwriters;

namespace {

TEST(ObjectBlockWriter, GoldenEntityList) {
  ObjectEntity chest{"Chest", 1.0f, 2.0f, -1.0f, 0x4000, {"name=a", "gold=5"}, {}};
  ObjectEntity marker{"", 0.0f, 0.0f, 0.0f, -2, {"name=a"}, {}};
  Bytes out = buildObjectBlock({chest, marker});
  ASSERT_EQ(out.size(), 92u);
  EXPECT_EQ(toHex(out, 0, 8), "0200" "0000" "44000000");  // 2 records, no save data, pool at 68
  EXPECT_EQ(toHex(out, 8, 32),
            "01000000" "2000" "0040"                 // class at pool+1, 32 bytes, yaw 0x4000
            "0000803f" "00000040" "000080bf"         // 1.0, 2.0, -1.0
            "08000000" "10000000" "00000000");       // tags at pool+8 and pool+16, end
  EXPECT_EQ(toHex(out, 40, 28),
            "ffffffff" "1c00" "feff"                 // no class, 28 bytes, yaw -2
            "00000000" "00000000" "00000000" "08000000" "00000000");
  EXPECT_EQ(toHex(out, 68),
            "05" "436865737400"                      // Chest
            "06" "6e616d653d6100"                    // name=a, stored once
            "06" "676f6c643d3500"                    // gold=5
            "00");                                   // padding to a multiple of 4
}

TEST(ObjectBlockWriter, GoldenSaveDataStartsAtTheNext8AlignedOffset) {
  ObjectEntity e{"Jar", 0, 0, 0, 0, {"a=1", "b=2"}, {1, 2, 3, 4, 5}};
  Bytes out = buildObjectBlock({e}, true);
  EXPECT_EQ(toHex(out, 0, 8), "0100" "0100" "30000000");
  // Tags end at 8 + 32; the save data starts at 40 and its 5 bytes are padded
  // to 8, so the record is 40 bytes long.
  EXPECT_EQ(toHex(out, 12, 2), "2800");
  EXPECT_EQ(toHex(out, 36, 12), "00000000" "0102030405000000");
  EXPECT_EQ(toHex(out, 48), "03" "4a617200" "03" "613d3100" "03" "623d3200" "00");
}

ObjectEntity named(const std::string& className) {
  ObjectEntity e;
  e.className = className;
  return e;
}

TEST(ObjectBlockWriter, RefusesWhatTheGameCannotRead) {
  EXPECT_THROW(buildObjectBlock({named(std::string(128, 'c'))}), WriterError);
  EXPECT_NO_THROW(buildObjectBlock({named(std::string(127, 'c'))}));
  EXPECT_THROW(buildObjectBlock({ObjectEntity{"A", 0, 0, 0, 0, {std::string("x\0y", 3)}, {}}}), WriterError);
  ObjectEntity big{"Big", 0, 0, 0, 0, {}, Bytes(33000, 1)};
  EXPECT_THROW(buildObjectBlock({big}, true), WriterError);
}

// A level's entity list from its text: the same bytes as the golden list
// above; comments and blank lines are passed over; a line that is not an
// entity is refused with its number.
TEST(ObjectBlockWriter, EntitySources) {
  const std::vector<ObjectEntity> parsed = parseEntitySource(
      "# a chest and a marker\n"
      "Chest 1 2 -1 16384 name=a gold=5\n"
      "\n"
      "Marker 0 0 0 -2 name=a  # trailing words are tags\n");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].className, "Marker");
  // A missile trap's first tag is its kind and period.
  const std::vector<ObjectEntity> trap = parseEntitySource("MissileTrap 0 0 40 16384 1,25 name=arrowTrap\n");
  ASSERT_EQ(trap.size(), 1u);
  EXPECT_EQ(trap[0].tags, (std::vector<std::string>{"1,25", "name=arrowTrap"}));
  std::vector<ObjectEntity> entities = parsed;
  entities[1].className.clear();  // as the golden list's second record
  EXPECT_EQ(toHex(buildObjectBlock(entities)),
            "0200" "0000" "44000000"
            "01000000" "2000" "0040" "0000803f" "00000040" "000080bf" "08000000" "10000000" "00000000"
            "ffffffff" "1c00" "feff" "00000000" "00000000" "00000000" "08000000" "00000000"
            "05" "436865737400" "06" "6e616d653d6100" "06" "676f6c643d3500" "00");
  struct Bad {
    const char* text;
    const char* says;
  } bad[] = {{"Chest 1 2\n", "entity line 1"},
             {"\nChest 1 2 3 70000\n", "entity line 2"},
             {"Chest 1 2 3 0 gold\n", "tag 'gold' has no '='"},
             // Numbers need no value only as the first tag.
             {"MissileTrap 1 2 3 0 name=t 1,25\n", "tag '1,25' has no '='"}};
  for (const Bad& b : bad) {
    try {
      parseEntitySource(b.text);
      ADD_FAILURE() << b.text;
    } catch (const WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
