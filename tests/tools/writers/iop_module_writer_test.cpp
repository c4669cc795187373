// Golden bytes of the module images, written out by hand from their format.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/disc_fixture.h"
#include "tools/writers/iop_module_writer.h"
#include "tools/writers/manifest.h"

using namespace toolwriters;

namespace {


TEST(IopModuleWriter, GoldenImageAndRefusals) {
  EXPECT_EQ(toolwriters::toHex(iopModuleImage("pad_2", 0x5000)), "48495258" "00500000" "05" "7061645f32");
  for (const std::string& bad : {std::string(), std::string(32, 'a'), std::string("Pad"), std::string("a.b")})
    EXPECT_THROW(iopModuleImage(bad, 16), WriterError) << bad;
  EXPECT_THROW(iopModuleImage("pad", 0), WriterError);
  EXPECT_THROW(iopModuleImage("pad", 0x200001), WriterError);
}

TEST(Manifest, Modules) {
  TempFolder tmp;
  std::ofstream(tmp.sub("disc.manifest")) << "module QV/0MOD/PADMAN.IRX padman 4096\n";
  buildDiscFolder(tmp.sub("disc.manifest"), tmp.sub("out"));
  EXPECT_EQ(readHostFile(tmp.sub("out/QV/0MOD/PADMAN.IRX")), iopModuleImage("padman", 4096));
  std::ofstream(tmp.sub("bad.manifest")) << "module QV/0MOD/X.IRX Bad 4096\n";
  EXPECT_THROW(buildDiscFolder(tmp.sub("bad.manifest"), tmp.sub("out2")), WriterError);
}

}  // namespace
