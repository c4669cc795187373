// The object file, the container and the WAD archive opened by name from the
// disc.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/core/files/vicsffile.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/files/viwadfile.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/frontend/archive_writer.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;

// The parse hook takes no user pointer, so the count is kept here; ContainersParseByName zeroes it
// before parsing.
int gParsedObjects = 0;
// Steps over the objects without reading their contents, until ReadBegin returns nonzero. It
// touches neither the parser nor the scene it is handed, so a caller may pass bare storage for
// both.
int countObjects(VIESFParse*, VIObjFile& file, VIScene&) {
  unsigned short type, version;
  while (file.ReadBegin(type, version) == 0) {
    ++gParsedObjects;
    file.ReadEnd();
  }
  return 0;
}

// The constructor puts one two-object file on the disc both plain and compressed, next to a small
// archive, and keeps the plain bytes in object_ for comparison. The disc is mounted last, once the
// writer holds its files; declared after writer_, disc_ is also destroyed before it.
class VIDiscFilesTest : public testing::Test {
 protected:
  VIDiscFilesTest() {
    toolwriters::ObjFileWriter w(0xAB4F);
    w.begin(1, 0).u32(7).end().begin(2, 0).str("two").end();
    object_ = w.finish();
    writer_.addFile("DATA2/UI.CSF", toolwriters::csfContainer(object_));
    writer_.addFile("DATA2/SCENE.OBJ", object_);
    writer_.addFile("DATA/PACK.WAD", toolwriters::wadArchive({{"Hosts.txt", {'h', 'i'}}}));
    disc_ = std::make_unique<MountedDisc>(writer_);
  }
  Bytes object_;
  toolwriters::DiscFolderWriter writer_;
  std::unique_ptr<MountedDisc> disc_;
  LogCapture log_;
};

TEST_F(VIDiscFilesTest, ObjectFilesOpenAndAppendByName) {
  VIObjFile f;
  ASSERT_EQ(f.Open("data2/scene.obj", VIObjFile::FileModeRead), 0);
  EXPECT_EQ(f.NumObjects(), 2u);
  EXPECT_EQ(f.FileType(), 0xAB4Fu);
  // A name that is not on the disc gives -1, while a file that is there but has the wrong format
  // gives -2.
  EXPECT_EQ(f.Open("data2/missing.obj", VIObjFile::FileModeRead), -1);
  EXPECT_EQ(f.Open("data2/ui.csf", VIObjFile::FileModeRead), -2);  // not an object file

  std::vector<unsigned char> block(256);
  VIObjFile out;
  ASSERT_EQ(out.Open(block.data(), 256, 0, VIObjFile::FileModeCreate), 0);
  out.FileType(0xAB4F);  // the type is the writer's, not the appended file's
  ASSERT_EQ(out.Append("data2/scene.obj"), 0);
  EXPECT_EQ(out.Append("data2/ui.csf"), -1);
  // Taken while the file is still open, this says how many of the 256 bytes were written. The
  // match with object_ below also shows that the failed Append left nothing behind.
  long length = out.Tell();
  ASSERT_EQ(out.Close(), 0);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + length), object_);
}

TEST_F(VIDiscFilesTest, ContainersParseByName) {
  alignas(16) unsigned char parser[16], scene[16];
  VISceneFileHooks hooks;
  hooks.parse = countObjects;
  VISetSceneFileHooks(&hooks);
  gParsedObjects = 0;
  VICSFFile container;
  log_.clear();
  ASSERT_EQ(container.Parse("data2\\ui.csf", *reinterpret_cast<VIESFParse*>(parser),
                            *reinterpret_cast<VIScene*>(scene)),
            0);
  EXPECT_EQ(gParsedObjects, 2);
  EXPECT_TRUE(log_.contains("Decompressing data2\\ui.csf\n"));
  EXPECT_EQ(container.Parse("data2\\scene.obj", *reinterpret_cast<VIESFParse*>(parser),
                            *reinterpret_cast<VIScene*>(scene)),
            -1);
  VISetSceneFileHooks(nullptr);
  // The disc takes no writes, so packing onto it fails.
  EXPECT_EQ(container.Compress("data2/scene.obj", "data2/ui.csf"), -1);
}

TEST_F(VIDiscFilesTest, WadArchivesOpenByName) {
  VIWadFile wad;
  ASSERT_EQ(wad.Init("data/pack.wad"), 0);
  char out[2];
  // The archive was written with the name Hosts.txt, so this needs a lookup that ignores case. The
  // result is the number of bytes loaded.
  EXPECT_EQ(wad.Load("HOSTS.TXT", out, 2), 2);
  EXPECT_EQ(out[1], 'i');
  EXPECT_EQ(wad.Init("data2/scene.obj"), -1);
  EXPECT_EQ(wad.Init("data/none.wad"), -1);
}

}  // namespace
