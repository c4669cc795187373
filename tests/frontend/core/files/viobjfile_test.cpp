// The object file: header, nesting, typed values, strings, skipping, the
// writer's sizes, copying, and its defence against sizes that lie.
#include "frontend/core/files/viobjfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;

// Opens the bytes for reading; the vector must outlive the file.
int openRead(VIObjFile& f, Bytes& bytes) {
  // The second argument is the size of the memory block and the third is how many of its bytes
  // already hold file content. For reading they are equal; the create and append tests below pass
  // different values.
  return f.Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                VIObjFile::FileModeRead);
}

// Builds one object exactly as it lies in a file: a 12-byte header (16-bit type, 16-bit version
// fixed at 0, 32-bit body size, 32-bit sub-object count). The body size is stored as given and
// never checked against what the caller appends, which is what lets the tests forge sizes that
// lie.
Bytes rawObject(uint16_t type, uint32_t body, uint32_t subs) {
  Bytes b;
  toolwriters::putU16(b, type);
  toolwriters::putU16(b, 0);
  toolwriters::putU32(b, body);
  toolwriters::putU32(b, subs);
  return b;
}

// Puts a 32-byte file header before the objects. The count is written as given, not derived from
// them. The value 32 at byte 16 is the offset of the first object, directly behind the header.
Bytes withHeader(const Bytes& objects, uint32_t count) {
  Bytes b;
  toolwriters::putBytes(b, "FJBO", 4);
  toolwriters::putU32(b, count);
  toolwriters::putU32(b, 0);
  toolwriters::putU32(b, 0);
  toolwriters::putU32(b, 32);
  toolwriters::putU32(b, 0);
  for (int i = 0; i < 8; ++i) b.push_back(0xFF);
  toolwriters::putBytes(b, objects.data(), objects.size());
  return b;
}

TEST(VIObjFileTest, HeaderDecidesWhetherTheFileOpens) {
  VIObjFile f;
  // One byte short of the 32-byte header. This gives -1, while a full-length header with the wrong
  // magic gives -2, so callers can tell the two apart.
  Bytes shortFile(31, 0);
  EXPECT_EQ(openRead(f, shortFile), -1);
  Bytes wrongMagic = ObjFileWriter().finish();
  wrongMagic[0] = 'X';
  EXPECT_EQ(openRead(f, wrongMagic), -2);
  EXPECT_FALSE(f.IsOpen());

  Bytes empty = ObjFileWriter(0xAB4F).finish();
  // With no objects a file is the bare header, and it still opens. With no object open,
  // NumSubObjects answers -1 rather than 0, and a second Close is an error.
  ASSERT_EQ(empty.size(), 32u);
  ASSERT_EQ(openRead(f, empty), 0);
  EXPECT_EQ(f.NumObjects(), 0u);
  EXPECT_EQ(f.FileType(), 0xAB4Fu);
  EXPECT_EQ(f.NumSubObjects(), -1);
  unsigned short type, version;
  EXPECT_EQ(f.ReadBegin(type, version), -1);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Close(), -1);
}

// Ten is the limit on objects open at once. Sizes are correct at every level, so only the depth
// can cause the last failure.
TEST(VIObjFileTest, TenLevelsNestAndTheEleventhFails) {
  // Eleven nested objects, each holding the next, built by hand because the
  // writer refuses them.
  Bytes inner = rawObject(11, 4, 0);
  toolwriters::putU32(inner, 42);
  // Works from the inside out, because each header must state the full size of what it wraps. The
  // innermost object is 12 + 4 = 16 bytes, so level 10 has a body of 16, level 9 of 28, and level
  // 1 of 124.
  for (int level = 10; level >= 1; --level) {
    Bytes outer = rawObject(static_cast<uint16_t>(level), static_cast<uint32_t>(inner.size()), 1);
    toolwriters::putBytes(outer, inner.data(), inner.size());
    inner = outer;
  }
  Bytes file = withHeader(inner, 1);
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  for (int level = 1; level <= 10; ++level) {
    ASSERT_EQ(f.ReadBegin(type, version), 0) << level;
    EXPECT_EQ(type, level);
  }
  // Depth is the zero-based index of the innermost open object, so ten open objects give 9. The
  // refused eleventh ReadBegin must leave it unchanged.
  EXPECT_EQ(f.Depth(), 9);
  EXPECT_EQ(f.ReadBegin(type, version), -1);
  EXPECT_EQ(f.Depth(), 9);
}

TEST(VIObjFileTest, ValuesComeOnlyFromLeavesAndOnlyWhatTheBodyHolds) {
  ObjFileWriter w;
  w.begin(1, 0).begin(2, 0).u8(1).u8(2).u8(3).end().end();
  Bytes file = w.finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  int i;
  EXPECT_EQ(f.Read(i), -1);  // an object of sub-objects holds no values
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  EXPECT_EQ(f.ObjectSize(), 3u);
  // A refused read must not move the position. The int needs 4 bytes and fails, yet the short that
  // follows still gets the first two bytes, 1 and 2, which make 0x0201 in little-endian order.
  EXPECT_EQ(f.Read(i), -1);  // 3 bytes left
  short s;
  EXPECT_EQ(f.Read(s), 0);
  EXPECT_EQ(s, 0x0201);
  unsigned char c;
  EXPECT_EQ(f.Read(c), 0);
  EXPECT_EQ(f.Read(c), -1);
}

// The values are written and read in the same order, since the body stores no type tags: each Read
// overload takes as many bytes as its own type has. The long overloads match the writer's 64-bit
// values, so this relies on long being 8 bytes.
TEST(VIObjFileTest, EveryValueTypeRoundTripsThroughTheWriterFormat) {
  ObjFileWriter w;
  w.begin(7, 3)
      .i8(-2)
      .i8(-3)
      .u8(250)
      .i16(-1234)
      .u16(54321)
      .i32(-123456789)
      .u32(3000000000u)
      .i64(-1234567890123LL)
      .u64(0xF000000000000001ull)
      .f32(1.5f)
      .f64(-2.25)
      .raw("xyz", 3)
      .end();
  Bytes file = w.finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  unsigned long offset;
  unsigned int size;
  ASSERT_EQ(f.ReadBegin(type, version, offset, size), 0);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(offset, 32u);
  // The reported size includes the object's own 12-byte header, unlike ObjectSize, which counts
  // the body alone. Here that is 12 + 46 = 58.
  EXPECT_EQ(size, 12u + 1 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 3);
  char c;
  signed char sc;
  unsigned char uc;
  short s;
  unsigned short us;
  int i;
  unsigned int ui;
  long l;
  unsigned long ul;
  float fl;
  double d;
  unsigned char raw[3];
  ASSERT_EQ(f.Read(c) | f.Read(sc) | f.Read(uc) | f.Read(s) | f.Read(us) | f.Read(i) | f.Read(ui) |
                f.Read(l) | f.Read(ul) | f.Read(fl) | f.Read(d) | f.Read(raw, 3),
            0);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(sc, -3);
  EXPECT_EQ(uc, 250);
  EXPECT_EQ(s, -1234);
  EXPECT_EQ(us, 54321);
  EXPECT_EQ(i, -123456789);
  EXPECT_EQ(ui, 3000000000u);
  EXPECT_EQ(l, -1234567890123L);
  EXPECT_EQ(ul, 0xF000000000000001ul);
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);
  EXPECT_EQ(f.ReadEnd(), 0);
  EXPECT_EQ(f.ReadEnd(), -1);
}

TEST(VIObjFileTest, ReadEndSkipsTheUnreadRestOfAnObject) {
  ObjFileWriter w;
  w.begin(1, 0);
  for (int k = 0; k < 5; ++k) w.u32(static_cast<uint32_t>(k));
  w.end();
  w.begin(2, 0).u32(99).end();
  Bytes file = w.finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  int v;
  ASSERT_EQ(f.Read(v), 0);
  EXPECT_EQ(f.ReadEnd(), 0);
  // Only 4 of the 20 body bytes were read, leaving the position at 48. ReadEnd moves it to 64, the
  // end of object 1, and without that jump the next ReadBegin would take leftover values for a
  // header.
  EXPECT_EQ(f.Tell(), 32 + 12 + 20);
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  EXPECT_EQ(type, 2);
  ASSERT_EQ(f.Read(v), 0);
  EXPECT_EQ(v, 99);
}

TEST(VIObjFileTest, StringsAreCutToTheBufferAndConsumedWhole) {
  ObjFileWriter w;
  w.begin(1, 0).str("abcdefghijkl").str("xy").str("rest").u8(9).end();
  Bytes file = w.finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  char buffer[8];
  std::memset(buffer, 'Z', sizeof buffer);
  ASSERT_EQ(f.ReadString(buffer, 8), 0);
  // Room for 8 means 7 characters and the terminator. The other 5 characters are skipped as well,
  // otherwise the next ReadString would start in the middle of this string.
  EXPECT_STREQ(buffer, "abcdefg");
  ASSERT_EQ(f.ReadString(buffer, 8), 0);
  EXPECT_STREQ(buffer, "xy");
  // A zero-sized buffer takes nothing but the string is still consumed.
  ASSERT_EQ(f.ReadString(buffer, 0), 0);
  EXPECT_STREQ(buffer, "xy");
  unsigned char last;
  ASSERT_EQ(f.Read(last), 0);
  EXPECT_EQ(last, 9);
  // A length that runs past the body fails after the length was taken.
  unsigned short length;
  // The strings and the last byte used all 14 + 4 + 6 + 1 = 25 bytes of the body, so not even a
  // 2-byte length is left to read.
  EXPECT_EQ(f.ReadStringLength(length), -1);
}

// Each case lies in one size or count while the file header stays valid. Open therefore succeeds,
// and it falls to ReadBegin to refuse the object.
TEST(VIObjFileTest, SizesThatDoNotFitTheirContainerAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    Bytes o = rawObject(1, 100, 0);  // body beyond the end of the file
    toolwriters::putU32(o, 1);
    cases.push_back({"top-level body past the end", withHeader(o, 1)});
  }
  {
    Bytes child = rawObject(2, 8, 0);  // child claims 8 bytes, parent holds 4 of them
    toolwriters::putU32(child, 1);
    // The parent's body is 16 bytes, the child's header plus 4. A child body of 8 would end at 20,
    // past the parent but still inside the padded file, so a check against the file's end alone
    // would let it through.
    Bytes parent = rawObject(1, static_cast<uint32_t>(child.size()), 1);
    toolwriters::putBytes(parent, child.data(), child.size());
    toolwriters::putU32(parent, 0);  // padding so the file is long enough
    toolwriters::putU32(parent, 0);
    cases.push_back({"child larger than its parent", withHeader(parent, 1)});
  }
  {
    // Each sub-object needs at least its 12-byte header, so two need 24 bytes even when both are
    // empty.
    Bytes o = rawObject(1, 12, 2);  // two sub-objects cannot fit in 12 bytes
    toolwriters::putBytes(o, rawObject(2, 0, 0).data(), 12);
    cases.push_back({"more sub-objects than the body holds", withHeader(o, 1)});
  }
  for (Case& c : cases) {
    VIObjFile f;
    ASSERT_EQ(openRead(f, c.file), 0) << c.what;
    unsigned short type, version;
    // A lie in the outer object shows at the first call and one in a child only at the second, so
    // a failure of either counts.
    bool refused = f.ReadBegin(type, version) != 0 || f.ReadBegin(type, version) != 0;
    EXPECT_TRUE(refused) << c.what;
  }
  // A first-object offset outside the file makes no object file.
  Bytes badFirst = withHeader(Bytes(), 0);
  // Changes the low byte of the first-object offset from 32 to 200, in a file that is only 32
  // bytes long.
  badFirst[16] = 200;
  VIObjFile f;
  EXPECT_EQ(openRead(f, badFirst), -1);
}

TEST(VIObjFileTest, WriterSizesObjectsAndForbidsValuesBesideSubObjects) {
  unsigned char block[256] = {};
  VIObjFile f;
  ASSERT_EQ(f.Open(block, sizeof block, 0, VIObjFile::FileModeCreate), 0);
  // Creating reserves the 32 header bytes at once, so the first object starts behind them.
  EXPECT_EQ(f.Tell(), 32);
  ASSERT_EQ(f.WriteBegin(1, 0), 0);
  ASSERT_EQ(f.Write(5), 0);
  // An object holds either values or sub-objects. The refused call leaves the open object intact,
  // which then ends at 12 + 4 = 16 bytes.
  EXPECT_EQ(f.WriteBegin(2, 0), -1);  // the object already holds a value
  unsigned int size;
  ASSERT_EQ(f.WriteEnd(size), 0);
  EXPECT_EQ(size, 16u);

  ASSERT_EQ(f.WriteBegin(1, 0), 0);
  ASSERT_EQ(f.WriteBegin(2, 0), 0);
  ASSERT_EQ(f.Write(7), 0);
  ASSERT_EQ(f.WriteString("abc"), 0);
  EXPECT_EQ(f.ObjectSize(), 4u + 5u);  // a three-character string adds 5 bytes
  ASSERT_EQ(f.WriteEnd(size), 0);
  EXPECT_EQ(size, 21u);
  EXPECT_EQ(f.Write(1), -1);  // after a sub-object only sub-objects follow
  // For a parent, the body counts its children with their headers: the child's 12 + 9 = 21 bytes.
  // Ending the parent adds its own header and gives 33.
  EXPECT_EQ(f.ObjectSize(), 21u);
  EXPECT_EQ(f.NumSubObjects(), 1);
  ASSERT_EQ(f.WriteEnd(size), 0);
  EXPECT_EQ(size, 33u);
  // Only top-level objects count here; the nested one does not.
  EXPECT_EQ(f.NumObjects(), 2u);
  long length = f.Tell();
  ASSERT_EQ(f.Close(), 0);

  // The same structure from the fixture writer is the same bytes.
  ObjFileWriter w;
  w.begin(1, 0).i32(5).end();
  w.begin(1, 0).begin(2, 0).i32(7).str("abc").end().end();
  Bytes expected = w.finish();
  ASSERT_EQ(static_cast<long>(expected.size()), length);
  // Compared after Close, because closing rewrites the header. The length is 32 + 16 + 33 = 81
  // bytes.
  EXPECT_EQ(Bytes(block, block + length), expected);

  // A block too small for the header cannot be created.
  unsigned char tiny[31];
  EXPECT_EQ(f.Open(tiny, sizeof tiny, 0, VIObjFile::FileModeCreate), -1);
}

TEST(VIObjFileTest, ReadingAndWritingExcludeEachOther) {
  Bytes file = ObjFileWriter().begin(1, 0).u8(1).end().finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  EXPECT_EQ(f.WriteBegin(1, 0), -1);
  unsigned char block[256] = {};
  VIObjFile g;
  ASSERT_EQ(g.Open(block, 256, 0, VIObjFile::FileModeCreate), 0);
  unsigned short type, version;
  EXPECT_EQ(g.ReadBegin(type, version), -1);
  // The writer has the same limit of ten open objects as the reader.
  for (int depth = 0; depth < 10; ++depth) ASSERT_EQ(g.WriteBegin(1, 0), 0);
  EXPECT_EQ(g.WriteBegin(1, 0), -1);
  // Closing ends every open object and rewrites the header.
  ASSERT_EQ(g.Close(), 0);
  VIObjFile h;
  // Ten empty nested headers take 120 bytes behind the file header. The outermost body is the nine
  // headers inside it, 108 bytes, which shows that Close filled in the sizes of objects never
  // ended by hand.
  ASSERT_EQ(h.Open(block, 256, 32 + 120, VIObjFile::FileModeRead), 0);
  EXPECT_EQ(h.NumObjects(), 1u);
  ASSERT_EQ(h.ReadBegin(type, version), 0);
  EXPECT_EQ(h.ObjectSize(), 108u);
  EXPECT_EQ(h.NumSubObjects(), 1);
}

TEST(VIObjFileTest, DirectoryAndSeekingReadBegin) {
  ObjFileWriter w(3);
  w.begin(1, 0).u32(11).end();
  // Taken before the object is begun, so it is the file offset of its header. The directory stores
  // it as an ordinary 64-bit value.
  uint64_t second = w.offset();
  w.begin(2, 0).u32(22).end();
  w.beginDirectory(9, 1).u64(second).end();
  Bytes file = w.finish();
  VIObjFile f;
  ASSERT_EQ(openRead(f, file), 0);
  unsigned short type, version;
  ASSERT_EQ(f.ReadDirBegin(type, version), 0);
  EXPECT_EQ(type, 9);
  unsigned long at;
  ASSERT_EQ(f.Read(at), 0);
  ASSERT_EQ(f.ReadBegin(at, type, version), 0);  // forgets the open directory
  EXPECT_EQ(type, 2);
  // Depth 0 shows that the object replaced the directory as the outermost one instead of being
  // nested in it.
  EXPECT_EQ(f.Depth(), 0);
  EXPECT_EQ(f.ReadBegin(static_cast<unsigned long>(file.size() + 1), type, version), -1);

  Bytes noDir = ObjFileWriter().begin(1, 0).end().finish();
  VIObjFile g;
  ASSERT_EQ(openRead(g, noDir), 0);
  EXPECT_EQ(g.ReadDirBegin(type, version), -1);
}

TEST(VIObjFileTest, OpenObjectReadsOneObjectWithoutAFileHeader) {
  // These are the object's bytes alone, without the 32-byte file header, so the file counts as
  // holding exactly one object and is read-only.
  Bytes object = ObjFileWriter().begin(5, 1).u32(77).u16(3).end().objects();
  ASSERT_EQ(object.size(), 12u + 6u);
  VIObjFile f;
  ASSERT_EQ(f.OpenObject(object.data(), static_cast<unsigned int>(object.size())), 0);
  EXPECT_EQ(f.NumObjects(), 1u);
  unsigned short type, version;
  ASSERT_EQ(f.ReadBegin(type, version), 0);
  EXPECT_EQ(type, 5);
  unsigned int v;
  ASSERT_EQ(f.Read(v), 0);
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(f.WriteBegin(1, 0), -1);
}

TEST(VIObjFileTest, CopyAndAppendCarryWholeObjects) {
  ObjFileWriter w;
  w.begin(1, 0).begin(2, 0).str("deep").end().begin(3, 0).u32(3).end().end();
  w.begin(4, 0).u64(4).end();
  Bytes source = w.finish();
  VIObjFile src;
  ASSERT_EQ(openRead(src, source), 0);

  std::vector<unsigned char> block(512);
  VIObjFile dst;
  ASSERT_EQ(dst.Open(block.data(), 512, 0, VIObjFile::FileModeCreate), 0);
  ASSERT_EQ(dst.WriteBegin(8, 0), 0);
  unsigned short type, version;
  ASSERT_EQ(src.ReadBegin(type, version), 0);  // inside object 1: copy its children
  unsigned long offset;
  unsigned int size;
  // Copy takes the next object at the source's read position, here a child of object 1, and adds
  // it to the object open in the destination. The reported size covers the header and the string:
  // 12 + 2 + 4 = 18.
  ASSERT_EQ(dst.Copy(src, offset, size), 0);
  EXPECT_EQ(offset, 32u + 12u);
  EXPECT_EQ(size, 12u + 6u);
  ASSERT_EQ(dst.Copy(src, offset, size), 0);
  EXPECT_EQ(dst.Copy(src, offset, size), -1);  // object 1 has nothing left
  EXPECT_EQ(dst.NumSubObjects(), 2);
  ASSERT_EQ(dst.WriteEnd(), 0);
  ASSERT_EQ(src.ReadEnd(), 0);
  // Append copies both top-level objects of the source.
  ASSERT_EQ(dst.Append(src), 0);
  long length = dst.Tell();
  ASSERT_EQ(dst.Close(), 0);

  ObjFileWriter expect;
  expect.begin(8, 0).begin(2, 0).str("deep").end().begin(3, 0).u32(3).end().end();
  expect.begin(1, 0).begin(2, 0).str("deep").end().begin(3, 0).u32(3).end().end();
  expect.begin(4, 0).u64(4).end();
  EXPECT_EQ(Bytes(block.begin(), block.begin() + length), expect.finish());
}

TEST(VIObjFileTest, AppendModeAddsToAnExistingFile) {
  Bytes first = ObjFileWriter(6).begin(1, 0).u8(1).end().finish();
  std::vector<unsigned char> block(first.begin(), first.end());
  // The block needs spare room behind the 45 bytes of content, since the file grows in place in
  // the memory it was given.
  block.resize(128);
  VIObjFile f;
  ASSERT_EQ(f.Open(block.data(), 128, static_cast<long>(first.size()), VIObjFile::FileModeAppend), 0);
  EXPECT_EQ(f.Tell(), static_cast<long>(first.size()));
  ASSERT_EQ(f.WriteBegin(2, 0), 0);
  // The cast selects the one-byte overload; a plain 2 is an int and would write 4 bytes.
  ASSERT_EQ(f.Write(static_cast<unsigned char>(2)), 0);
  ASSERT_EQ(f.WriteEnd(), 0);
  long length = f.Tell();
  ASSERT_EQ(f.Close(), 0);
  Bytes expected = ObjFileWriter(6).begin(1, 0).u8(1).end().begin(2, 0).u8(2).end().finish();
  // Matching a file written in one go shows that the object count was updated and the file type 6
  // kept.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + length), expected);
}

}  // namespace
