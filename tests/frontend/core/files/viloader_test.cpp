// The streaming loader: alignment of read windows, the buffer limit, shared
// named requests, reading in queue order from the disc, parsing through the
// scene-file hooks, and releasing.
#include "frontend/core/files/viloader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vihash.h"
#include "platform/storage/disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;

alignas(16) unsigned char gLoaderSceneStorage[16];
// No VIScene is ever constructed here; the reference only has to be passed along. The hooks below
// leave it unnamed, and a hook that used its members would read raw storage.
VIScene& loaderScene() { return *reinterpret_cast<VIScene*>(gLoaderSceneStorage); }

// What the hooks saw.
struct LoaderSeen {
  std::vector<std::pair<uint32_t, int>> parsed;  // first value of each object, zone
  std::map<unsigned int, int> refs;              // scene references by name id
  std::vector<VIResourceElem> directory;
  int progress = 0;
  // Starts at -1 so that a 0 passed by the loader can be told from a hook that was never called.
  int perm = -1;
};
// The hooks capture nothing, so they report through this global. The fixture replaces it with a
// fresh one before each test.
LoaderSeen gLoaderSeen;
alignas(16) unsigned char gLoaderParserStorage[16];

// Reads just far enough to identify the object and leaves the filler alone. A failed read returns
// -1 before anything is recorded, so `parsed` lists only objects whose bytes arrived intact.
int readFirstValue(VIObjFile& file, int zone) {
  EXPECT_EQ(file.FileType(), 0xAB4Fu);
  unsigned short type, version;
  if (file.ReadBegin(type, version) != 0) return -1;
  unsigned int v;
  if (file.Read(v) != 0) return -1;
  gLoaderSeen.parsed.push_back({v, zone});
  return 0;
}

VISceneFileHooks testHooks() {
  VISceneFileHooks h;
  h.createParser = [] { return reinterpret_cast<VIESFParse*>(gLoaderParserStorage); };
  h.setPermResource = [](VIESFParse*, int perm) { gLoaderSeen.perm = perm; };
  // The two parse hooks differ in the zone they record: -1 here, the requested zone in the next
  // one. The results therefore also show which hook the loader chose.
  h.parse = [](VIESFParse*, VIObjFile& file, VIScene&) { return readFirstValue(file, -1); };
  h.parseZoneResource = [](VIESFParse*, VIObjFile& file, int zone, VIScene&) { return readFirstValue(file, zone); };
  // Stands in for reading a directory from the file: the entries come from what the test put into
  // gLoaderSeen.directory, so that must be filled before OpenResourceFile.
  h.parseResourceFile = [](const char*, int perm, VIScene&, VIResourceDir& dir) {
    EXPECT_EQ(perm, 1);
    if (dir.Init(static_cast<int>(gLoaderSeen.directory.size())) != 0) return -1;
    for (size_t i = 0; i < gLoaderSeen.directory.size(); ++i) dir[static_cast<int>(i)] = gLoaderSeen.directory[i];
    return 0;
  };
  // Sharing counts up and releasing counts down, so a resource whose references were all given
  // back ends at 0.
  h.shareResource = [](VIScene&, unsigned int id) {
    ++gLoaderSeen.refs[id];
    return 0;
  };
  h.releaseResource = [](VIScene&, unsigned int id) {
    --gLoaderSeen.refs[id];
    return 0;
  };
  return h;
}

// One object standing alone: type 1 holding the value and some filler.
Bytes object(uint32_t value, size_t filler) {
  toolwriters::ObjFileWriter w;
  w.begin(1, 0).u32(value);
  for (size_t i = 0; i < filler; ++i) w.u8(static_cast<uint8_t>(i));
  w.end();
  return w.objects();
}

class VILoaderTest : public testing::Test {
 protected:
  VILoaderTest() {
    gLoaderSeen = LoaderSeen();
    VISceneFileHooks hooks = testHooks();
    VISetSceneFileHooks(&hooks);
    // The resource file: objects at chosen offsets.
    Bytes file(40000, 0xCC);
    // The offsets differ in alignment on purpose of the checks: 20480 is exactly 10 sectors, 5000
    // and 9000 lie inside a sector, and 30001 is odd.
    place(file, 5000, object(11, 3000 - 16));
    place(file, 9000, object(22, 100));
    place(file, 20480, object(33, 5000));
    place(file, 30001, object(44, 10));
    toolwriters::DiscFolderWriter writer;
    writer.addFile("DATA/ZONE.RES", file);
    disc_ = std::make_unique<MountedDisc>(writer);
  }
  // The hooks are set for the whole program, so they are removed before another test can run into
  // them.
  ~VILoaderTest() override { VISetSceneFileHooks(nullptr); }

  // Copies without a bounds check, so offset plus object size must stay within the file. The
  // encoded size is kept under the offset because a Load has to name it exactly.
  void place(Bytes& file, size_t at, const Bytes& o) {
    std::copy(o.begin(), o.end(), file.begin() + static_cast<long>(at));
    sizes_[at] = static_cast<unsigned int>(o.size());
  }

  std::map<size_t, unsigned int> sizes_;
  std::unique_ptr<MountedDisc> disc_;
  LogCapture log_;
};

TEST_F(VILoaderTest, WindowsAlignToSectorsAndMustFitTheBuffer) {
  VILoader loader;
  ASSERT_EQ(loader.Init(10000, 2), 0);
  EXPECT_EQ(gLoaderSeen.perm, 0);
  // No file is open in this test: Load only queues and lays out the window. The start is rounded
  // down from 5000 to 4096, which leaves 904 bytes before the data, and 904 + 3000 = 3904 is
  // rounded up to two sectors, 4096.
  int t = loader.Load(0, 5000ul, 3000u, -1);
  ASSERT_GE(t, 0);
  const VILoaderTrans& tr = loader.Transaction(t);
  EXPECT_EQ(tr.fileOffset, 4096u);
  EXPECT_EQ(tr.readSize, 4096u);
  EXPECT_EQ(tr.dataOffset, 904u);
  EXPECT_EQ(tr.bufferOffset, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(loader.Buffer()) % 64, 0u);
  // After the first window's 4096 bytes, 5904 more reach exactly 10000. Rounded to sectors this
  // window would end at 10240, so the limit counts the bytes asked for and not the rounded size.
  // One byte more is refused.
  EXPECT_GE(loader.Load(1, 0ul, 5904u, -1), 0);
  EXPECT_EQ(loader.Load(1, 0ul, 5905u, -1), -1);
  EXPECT_EQ(loader.Load(2, 0ul, 10u, -1), -1);  // no such file slot
  EXPECT_EQ(loader.Load(-1, 0ul, 10u, -1), -1);
  // The refused requests left nothing in the queue.
  EXPECT_EQ(loader.NumTransactions(), 2);
}

TEST_F(VILoaderTest, NamedRequestsShareOneTransactionUntilBothRelease) {
  VILoader loader;
  ASSERT_EQ(loader.Init(20000, 1), 0);
  // An empty queue counts as complete, and processing it is no error.
  EXPECT_TRUE(loader.AllComplete());
  EXPECT_EQ(loader.Process(loaderScene()), 0);
  unsigned int id = VIHashResourceID("torch");
  int a = loader.Load(0, id, 9000ul, sizes_[9000]);
  int b = loader.Load(0, id, 1ul, 1u, 7);  // the second request's place is ignored
  EXPECT_EQ(a, b);
  EXPECT_EQ(loader.Transaction(a).refs, 2);
  // Release drops one request at a time, so the transaction survives the first call and goes with
  // the second. It was never read, which shows that releasing does not need a completed load.
  EXPECT_EQ(loader.Release(a, loaderScene()), 0);
  EXPECT_EQ(loader.NumTransactions(), 1);
  EXPECT_EQ(loader.Release(a, loaderScene()), 0);
  EXPECT_EQ(loader.NumTransactions(), 0);
  EXPECT_TRUE(loader.AllComplete());
}

TEST_F(VILoaderTest, ReadsInQueueOrderAndParsesEachObject) {
  hostDiscSetLatency(2);
  VILoader loader;
  ASSERT_EQ(loader.Init(16384, 1), 0);
  ASSERT_EQ(loader.Open(0, "data/zone.res"), 0);
  loader.SetProgressCallback([](void*) { ++gLoaderSeen.progress; }, nullptr);
  unsigned int lamp = VIHashResourceID("lamp");
  int t1 = loader.Load(0, 30001ul, sizes_[30001], 3);
  int t2 = loader.Load(0, lamp, 20480ul, sizes_[20480]);
  int t3 = loader.Load(0, 5000ul, sizes_[5000], -1);
  // Joins the lamp request already queued and keeps its place ahead of t3; the offset 0 and size 1
  // given here are not used.
  ASSERT_EQ(loader.Load(0, lamp, 0ul, 1u), t2);
  ASSERT_EQ(loader.CompleteAll(loaderScene()), 0);
  EXPECT_TRUE(loader.AllComplete());
  // The order is that of the requests, 30001, 20480, 5000, and not that of the offsets on the
  // disc. Four requests give three parsed objects, because the lamp is parsed once.
  EXPECT_EQ(gLoaderSeen.parsed, (std::vector<std::pair<uint32_t, int>>{{44, 3}, {33, -1}, {11, -1}}));
  EXPECT_GT(gLoaderSeen.progress, 3);  // steps wait for the disc in between
  EXPECT_TRUE(loader.IsComplete(t1) && loader.IsComplete(t2) && loader.IsComplete(t3));
  // Two requests for the lamp still hold only one reference in the scene.
  EXPECT_EQ(gLoaderSeen.refs[lamp], 1);
  // Every named, parsed transaction gives its scene reference back once its
  // last request is released.
  ASSERT_EQ(loader.ReleaseAllComplete(loaderScene()), 0);
  EXPECT_EQ(loader.NumTransactions(), 1);  // the lamp had two requests
  EXPECT_EQ(gLoaderSeen.refs[lamp], 1);
  ASSERT_EQ(loader.Release(t2, loaderScene()), 0);
  EXPECT_EQ(gLoaderSeen.refs[lamp], 0);
  EXPECT_EQ(loader.NumTransactions(), 0);
  // The latency belongs to the host disc and not to the loader, so it would carry over into later
  // tests.
  hostDiscSetLatency(0);
}

TEST_F(VILoaderTest, DirectoryFormsFindResourcesById) {
  unsigned int a = 10, b = 20, c = 0xF0000000u;
  // Entries hold offset, size and id, and must rise by id. As a signed number 0xF0000000 would be
  // negative and belong before 10, so a signed comparison would reject this order or miss the
  // entry.
  gLoaderSeen.directory = {{9000, sizes_[9000], a}, {20480, sizes_[20480], b}, {5000, sizes_[5000], c}};
  VILoader loader;
  ASSERT_EQ(loader.Init(16384, 1), 0);
  ASSERT_EQ(loader.OpenResourceFile(0, "data/zone.res", loaderScene()), 0);
  EXPECT_TRUE(loader.IsResourceAvailable(0, a));
  EXPECT_TRUE(loader.IsResourceAvailable(0, c));  // ids compare unsigned
  // 15 falls between two existing ids, so the search must end without settling for a neighbour.
  EXPECT_FALSE(loader.IsResourceAvailable(0, 15));
  EXPECT_EQ(loader.Load(0, 15u), -1);
  // Offset and size come from the directory. Asking for c before a shows that the queue, not the
  // directory, sets the order of parsing.
  ASSERT_GE(loader.Load(0, c), 0);
  ASSERT_GE(loader.Load(0, a), 0);
  ASSERT_EQ(loader.CompleteAll(loaderScene()), 0);
  EXPECT_EQ(gLoaderSeen.parsed, (std::vector<std::pair<uint32_t, int>>{{11, -1}, {22, -1}}));
  // A directory out of order cannot be searched.
  gLoaderSeen.directory = {{9000, 10, b}, {20480, 10, a}};
  EXPECT_EQ(loader.OpenResourceFile(0, "data/zone.res", loaderScene()), -1);
  // The id is in the rejected list and was also in the directory opened before on this slot; after
  // the failure neither may answer.
  EXPECT_FALSE(loader.IsResourceAvailable(0, a));
}

TEST_F(VILoaderTest, FailuresStopTheLoaderWithoutSpinning) {
  VILoader loader;
  ASSERT_EQ(loader.Init(16384, 2), 0);
  ASSERT_EQ(loader.Open(0, "data/zone.res"), 0);
  // A request on a slot whose file never opened.
  ASSERT_GE(loader.Load(1, 0ul, 100u, -1), 0);
  // The slot is valid, so the request was queued and the fault appears only now. CompleteAll must
  // pass the error on, since waiting for this request would never end.
  EXPECT_EQ(loader.CompleteAll(loaderScene()), -1);
  // A window past the end of the file is not read.
  ASSERT_EQ(loader.Init(16384, 1), 0);
  ASSERT_EQ(loader.Open(0, "data/zone.res"), 0);
  // The window starts at 38912, and 88 + 3000 bytes round up to 4096, so it ends at 43008. The
  // 40000-byte file fills 20 sectors, which end at 40960.
  ASSERT_GE(loader.Load(0, 39000ul, 3000u, -1), 0);
  EXPECT_EQ(loader.CompleteAll(loaderScene()), -1);
  // Without a scene-file parser nothing is reported as loaded.
  VISetSceneFileHooks(nullptr);
  ASSERT_EQ(loader.Init(16384, 1), 0);
  ASSERT_EQ(loader.Open(0, "data/zone.res"), 0);
  int t = loader.Load(0, 9000ul, sizes_[9000], -1);
  // Drops the messages from opening and from the earlier failures, so that the comparison below
  // sees only the parse attempt.
  log_.clear();
  EXPECT_EQ(loader.CompleteAll(loaderScene()), -1);
  // The bytes can be read from the disc here, but a transaction counts as complete only after its
  // object was parsed.
  EXPECT_FALSE(loader.IsComplete(t));
  EXPECT_EQ(log_.text(), "VIESFParse: no scene-file parser for Parse\n");
  EXPECT_EQ(loader.Process(loaderScene()), -1);  // the head stays where it failed
}

}  // namespace
