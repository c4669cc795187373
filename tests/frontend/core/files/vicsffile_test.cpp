// The compressed container: block split, unpacking into segments, the parse
// seam, packing, and containers whose header or records lie.
#include "frontend/core/files/vicsffile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/base/vimem.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/files/visceneparse.h"
#include "tests/support/host_capture.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;

// The parser and scene exist above the file layer; the tests only pass
// their references through to the hooks.
alignas(16) unsigned char gParserStorage[16];
alignas(16) unsigned char gSceneStorage[16];
VIESFParse& parser() { return *reinterpret_cast<VIESFParse*>(gParserStorage); }
VIScene& scene() { return *reinterpret_cast<VIScene*>(gSceneStorage); }

// What the test parser saw: the types of the top-level objects and the sum
// of the first value of each.
struct Seen {
  std::vector<int> types;
  long sum = 0;
  int result = 0;
};
Seen gSeen;

int recordingParse(VIESFParse* p, VIObjFile& file, VIScene& s) {
  EXPECT_EQ(p, &parser());
  EXPECT_EQ(&s, &scene());
  unsigned short type, version;
  while (file.ReadBegin(type, version) == 0) {
    gSeen.types.push_back(type);
    unsigned int v;
    if (file.Read(v) == 0) gSeen.sum += v;
    file.ReadEnd();
  }
  return gSeen.result;
}

class VICSFFileTest : public testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen();
    VISceneFileHooks hooks;
    hooks.parse = recordingParse;
    VISetSceneFileHooks(&hooks);
  }
  void TearDown() override {
    VISetSceneFileHooks(nullptr);
    VIMemFailAfter(0);
  }
};

// An object file of `bytes` bytes: objects of type 1..n, each a 32-bit value
// (its index) and filler, so that the contents are checkable anywhere.
Bytes objectFileOf(size_t bytes) {
  ObjFileWriter w(0xAB4F);
  uint32_t index = 0;
  while (w.offset() + 16 + 12 <= bytes) {
    size_t body = std::min<size_t>(1000, bytes - w.offset() - 12);
    if (bytes - w.offset() - 12 - body < 16 && bytes - w.offset() - 12 - body > 0) {
      body = bytes - w.offset() - 12;
    }
    w.begin(static_cast<uint16_t>(1 + index % 60000), 0).u32(index);
    for (size_t k = 4; k < body; ++k) w.u8(static_cast<uint8_t>(k * 7 + index));
    w.end();
    ++index;
  }
  Bytes out = w.finish();
  EXPECT_EQ(out.size(), bytes);
  return out;
}

int countCalls(void* user) {
  ++*static_cast<int*>(user);
  return 0;
}
void progress(void* user) { countCalls(user); }

TEST_F(VICSFFileTest, SplitsIntoQuarterMegabyteBlocksAndUnpacksIntoSegments) {
  Bytes file = objectFileOf(600000);
  Bytes csf = toolwriters::csfContainer(file);
  VICSFFile container;
  int calls = 0;
  container.SetProgressCallback(progress, &calls);
  VIFile in;
  ASSERT_EQ(in.Open(csf.data(), static_cast<long>(csf.size()), VIFile::ModeRead, static_cast<long>(csf.size())), 0);
  int count = 0;
  VIFile::MemSegm* segs = nullptr;
  ASSERT_EQ(container.Decompress(in, count, &segs), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(segs[0].size, 262144);
  EXPECT_EQ(segs[1].size, 262144);
  EXPECT_EQ(segs[2].size, 75712);
  Bytes joined;
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = static_cast<const unsigned char*>(segs[i].data);
    joined.insert(joined.end(), p, p + segs[i].size);
  }
  EXPECT_EQ(joined, file);
  VICSFFile::FreeSegments(count, segs);
  EXPECT_EQ(calls, 7);

  // Parsing runs one more step and hands the whole object file over.
  calls = 0;
  ASSERT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser(), scene()), 0);
  EXPECT_EQ(calls, 8);
  long expectedSum = 0;
  for (size_t i = 0; i < gSeen.types.size(); ++i) expectedSum += static_cast<long>(i);
  EXPECT_EQ(gSeen.sum, expectedSum);
  EXPECT_EQ(gSeen.types.size(), (600000u - 32u + 1011u) / 1012u);
}

TEST_F(VICSFFileTest, CompressRoundTripsAtOneByteAndJustOverABlock) {
  for (size_t n : {size_t(1), size_t(262144), size_t(262145)}) {
    Bytes source(n);
    for (size_t i = 0; i < n; ++i) source[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
    VIFile src;
    ASSERT_EQ(src.Open(source.data(), static_cast<long>(n), VIFile::ModeRead, static_cast<long>(n)), 0);
    std::vector<unsigned char> out(n + 1024);
    VIFile dst;
    ASSERT_EQ(dst.Open(out.data(), static_cast<long>(out.size()), VIFile::ModeWrite | VIFile::ModeTruncate, 0), 0);
    VICSFFile container;
    ASSERT_EQ(container.Compress(src, dst), 0) << n;
    Bytes packed(out.begin(), out.begin() + dst.Size());
    // The engine and the fixture writer pack alike.
    EXPECT_EQ(packed, toolwriters::csfContainer(source)) << n;

    VIFile in;
    ASSERT_EQ(in.Open(packed.data(), static_cast<long>(packed.size()), VIFile::ModeRead, static_cast<long>(packed.size())), 0);
    int count = 0;
    VIFile::MemSegm* segs = nullptr;
    ASSERT_EQ(container.Decompress(in, count, &segs), 0);
    EXPECT_EQ(count, n > 262144 ? 2 : 1);
    EXPECT_EQ(segs[count - 1].size, n > 262144 ? 1 : static_cast<long>(n));
    Bytes joined;
    for (int i = 0; i < count; ++i) {
      const unsigned char* p = static_cast<const unsigned char*>(segs[i].data);
      joined.insert(joined.end(), p, p + segs[i].size);
    }
    EXPECT_EQ(joined, source);
    VICSFFile::FreeSegments(count, segs);
  }
}

TEST_F(VICSFFileTest, AnEmptyContainerIsNoObjectFile) {
  Bytes csf = toolwriters::csfContainer(Bytes());
  ASSERT_EQ(csf.size(), 40u);
  VICSFFile container;
  VIFile in;
  ASSERT_EQ(in.Open(csf.data(), 40, VIFile::ModeRead, 40), 0);
  int count = -1;
  VIFile::MemSegm* segs = nullptr;
  ASSERT_EQ(container.Decompress(in, count, &segs), 0);
  EXPECT_EQ(count, 0);
  VICSFFile::FreeSegments(count, segs);
  EXPECT_EQ(container.Parse(csf.data(), 40, parser(), scene()), -1);
  EXPECT_TRUE(gSeen.types.empty());
  // Without blocks the stated largest block still sizes the staging buffer:
  // one larger than the file could hold fails the container (instead of
  // asking for 4 GB and then reading as empty).
  Bytes claims = csf;
  claims.push_back(0);
  toolwriters::setU32(claims, 32, 0xFFFFFF00);
  VIFile lying;
  ASSERT_EQ(lying.Open(claims.data(), 41, VIFile::ModeRead, 41), 0);
  EXPECT_EQ(container.Decompress(lying, count, &segs), -1);
}

TEST_F(VICSFFileTest, HeadersAndRecordsThatLieFailTheContainer) {
  Bytes file = objectFileOf(300000);
  Bytes good = toolwriters::csfContainer(file);
  uint32_t c0 = toolwriters::getU32(good, 40);
  size_t second = 48 + c0;  // the second block's record
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"magic of an uncompressed object file", 0, 0x4F424A46},
      {"more blocks than the file can hold", 4, 100000},
      {"compressed total disagrees", 8, 5},
      {"uncompressed total disagrees", 16, 300001},
      {"first block before the header's end", 24, 8},
      {"largest block stated too small", 32, c0 - 1},
      {"largest block beyond zlib's bound", 32, 0x7FFFFFFF},
      {"record unpacks to fewer bytes than stated", second + 4, 300000 - 262144 - 1},
      {"record unpacks to more bytes than stated", second + 4, 300000 - 262144 + 1},
      {"block over 256 KB", 44, 262145},
      {"empty compressed block", 40, 0},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    toolwriters::setU32(bad, c.at, c.value);
    VIFile in;
    ASSERT_EQ(in.Open(bad.data(), static_cast<long>(bad.size()), VIFile::ModeRead, static_cast<long>(bad.size())), 0);
    VICSFFile container;
    int count = -1;
    VIFile::MemSegm* segs = reinterpret_cast<VIFile::MemSegm*>(1);
    EXPECT_EQ(container.Decompress(in, count, &segs), -1) << c.what;
    EXPECT_EQ(segs, nullptr) << c.what;
    EXPECT_EQ(count, 0) << c.what;
  }
  // A damaged stream and a file cut short fail too.
  Bytes corrupt = good;
  corrupt[60] ^= 0xFF;
  Bytes cut(good.begin(), good.end() - 10);
  for (Bytes* bad : {&corrupt, &cut}) {
    VICSFFile container;
    EXPECT_EQ(container.Parse(bad->data(), static_cast<long>(bad->size()), parser(), scene()), -1);
  }
  EXPECT_TRUE(gSeen.types.empty());
}

TEST_F(VICSFFileTest, FailuresOfTheParserOrOfStorageFailTheContainer) {
  Bytes csf = toolwriters::csfContainer(objectFileOf(4000));
  VICSFFile container;
  gSeen.result = -3;
  EXPECT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser(), scene()), -1);
  gSeen.result = 0;
  // Each of the allocations (segment table, staging buffer, block, the object
  // file's segment table) failing in turn.
  for (int n = 1; n <= 4; ++n) {
    VIMemFailAfter(n);
    EXPECT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser(), scene()), -1) << n;
  }
  VIMemFailAfter(0);
  EXPECT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser(), scene()), 0);
}

TEST_F(VICSFFileTest, WithoutAParserTheContainerSaysSoAndFails) {
  VISetSceneFileHooks(nullptr);
  Bytes csf = toolwriters::csfContainer(objectFileOf(2000));
  VICSFFile container;
  LogCapture log;
  EXPECT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser(), scene()), -1);
  EXPECT_EQ(log.text(),
            "Decompressing memory file (" + std::to_string(csf.size()) +
                " bytes)\nVIESFParse: no scene-file parser for Parse\n");
}

}  // namespace
