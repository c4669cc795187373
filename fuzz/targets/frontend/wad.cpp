// WAD archives ("WADF": a 12-byte header, 16-byte entries of name hash,
// offset, size; the data from byte 256).
//
// Input: the archive. It is opened from memory; every name the seeds use,
// and names hashing to whatever the fuzzer makes, are looked up, sized and
// loaded into buffers too small, just right and larger.
#include <string>
#include <vector>

#include "frontend/core/files/viwadfile.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/archive_writer.h"

namespace {

const char* const kNames[] = {"data/ui/page.xml", "a", "B", "textures.txt", "big.bin", "", "empty"};

}  // namespace

FUZZ_TARGET(wad) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzMustNotStop([&] {
    VIWadFile wad;
    if (wad.Init(bytes.data(), static_cast<int>(bytes.size())) != 0) return;
    for (const char* name : kNames) {
      const int n = wad.GetSize(name);
      if (n < 0) continue;
      std::vector<uint8_t> small(n > 0 ? static_cast<size_t>(n - 1) : 1);
      wad.Load(name, small.data(), static_cast<int>(n > 0 ? n - 1 : 0));
      std::vector<uint8_t> exact(static_cast<size_t>(n) + 1);
      wad.Load(name, exact.data(), n);
      std::vector<uint8_t> large(static_cast<size_t>(n) + 64);
      wad.Load(name, large.data(), n + 64);
    }
    wad.Free();
  });
  return 0;
}

FUZZ_SEEDS(wad) {
  using toolwriters::NamedFile;
  auto b = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<NamedFile> files = {{"data/ui/page.xml", b("<page><button id=\"1\"/></page>")},
                                  {"a", b("A")},
                                  {"textures.txt", b("ui_frame\t1\r\nui_bar\t2\r\n")},
                                  {"big.bin", std::vector<uint8_t>(300, 0x42)}};
  std::vector<NamedFile> many;
  for (int i = 0; i < 20; ++i) many.push_back({"file" + std::to_string(i), b(std::string(i + 1, 'x'))});
  many.push_back({"B", b("last")});
  return {{"four.wad", toolwriters::wadArchive(files)}, {"long-table.wad", toolwriters::wadArchive(many, 2)}};
}
