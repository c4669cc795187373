// Flat-file bundles: records {name length, path, data length, data}, the
// lengths 32-bit big-endian, unpacked into a tree of folders and files.
//
// Input: the bundle. It is unpacked, then every path the seeds use (and
// their folders, in other cases, with and without a leading "/") is looked
// up and the files found are read.
#include <string>
#include <vector>

#include "frontend/core/files/viflatfile.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/archive_writer.h"

namespace {

const char* const kPaths[] = {"data/ui/page.xml", "/DATA/UI/PAGE.XML", "data/ui", "data", "readme",
                              "a/b/c/d/e",        "a/b",               "",        "/",    "data//ui/page.xml"};

}  // namespace

FUZZ_TARGET(flat) {
  fuzzMustNotStop([&] {
    VIFlatFileStructure bundle;
    bundle.ParseFileStructureData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    unsigned sum = 0;
    for (const char* path : kPaths) {
      VIFlatFile* f = bundle.FindFile(path);
      if (!f) continue;
      const char* bytes = f->GetFileData();
      for (int i = 0; bytes && i < f->GetFileLength(); ++i) sum += static_cast<unsigned char>(bytes[i]);
      if (f->GetFileName()) sum += static_cast<unsigned char>(f->GetFileName()[0]);
    }
    (void)sum;
  });
  return 0;
}

FUZZ_SEEDS(flat) {
  using toolwriters::NamedFile;
  auto b = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {{"tree.flat", toolwriters::flatBundle({{"data/ui/page.xml", b("<page/>")},
                                                 {"readme", b("hello")},
                                                 {"a/b/c/d/e", b("deep")},
                                                 {"data/ui/page.xml", b("second copy")}})},
          {"one.flat", toolwriters::flatBundle({{"/leading/slash.txt", b("x")}})}};
}
