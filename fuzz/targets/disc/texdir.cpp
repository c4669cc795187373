// The page directory at the head of a level's texture file ("%s.tex"): one
// unread word, then {page, offset, size} triples ended by -1 or -2.
//
// Input: the file's first bytes (up to 20,480 are read). A streamed world of
// pages 5000-5199 reads them into its page table; the segment cache is then
// sized from it by the 3 x 3 rule (a cache larger than main memory is the
// allocator's stop, a refusal) and every segment's blocks are asked for.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/world/world_internal.h"
#include "tools/writers/level/world_writer.h"

namespace {

toolwriters::Bytes streamedWorld() {
  toolwriters::WorldWriter w;
  w.setPages(5000, 5199, true);
  return w.build();
}

}  // namespace

FUZZ_TARGET(texdir) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() > kPageDirectoryBytes) bytes.resize(kPageDirectoryBytes);
  static const toolwriters::Bytes resource = streamedWorld();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      auto* block = static_cast<_worldHeader*>(fuzzHeapCopy(resource, "world"));
      worldInitWorld(block, static_cast<int>(resource.size()));
      _worldHeader* w = worldOfResource(block);
      if (!w) fuzzFinding("the writer's world was refused");
      // The directory as the loader's buffer holds it: zeros after the file.
      std::vector<uint8_t> directory(kPageDirectoryBytes, 0);
      std::copy(bytes.begin(), bytes.end(), directory.begin());
      worldApplyPageDirectory(*worldViewOf(w), directory.data(), static_cast<int>(bytes.size()), "fuzz.tex");
      int blocks = 0;
      for (int row = 0; row < 100; ++row)
        for (int column = 0; column < 100; ++column) blocks += getSegmentBlocks(w, column, row);
      (void)blocks;
      worldAllocateSegments(w);
      worldFreeWorld(w);
    });
  });
  return 0;
}

FUZZ_SEEDS(texdir) {
  using namespace toolwriters;
  std::vector<LevelPage> pages;
  for (int n : {5050, 5051, 5150, 5199}) pages.push_back(LevelPage{n, Bytes(3000 + 200 * (n % 7), 0)});
  Bytes file = levelTextureFile(pages);
  file.resize(kPageDirectoryBytes);
  Bytes generated = file;
  // The same directory ended as a generated level's.
  setU32(generated, 4 + 12 * 4, 0xFFFFFFFEu);
  return {{"four-pages.dir", file}, {"generated.dir", generated}, {"empty.dir", Bytes(64, 0)}};
}
