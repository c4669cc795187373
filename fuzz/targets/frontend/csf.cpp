// The front end's compressed containers ("CESF": a 40-byte header, then
// block records each with a zlib stream, together one object file).
//
// Input: one byte of options (bits 0-6: the container is read as a list of
// segments of that many bytes, 0 for one block; bit 7: the container starts
// after 8 bytes of something else in its file), then the container. It is
// unpacked into its blocks and the object file they hold is walked as the
// scene-file parser would read it (every object, every value).
#include <vector>

#include "frontend/core/files/vicsffile.h"
#include "frontend/core/files/viobjfile.h"
#include "fuzz/frontend_files.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/feobj_writer.h"

FUZZ_TARGET(csf) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  if (options & 128) bytes.insert(bytes.begin(), 8, 0x5A);
  fuzzMustNotStop([&] {
    VIFile file;
    std::vector<VIFile::MemSegm> segments;
    int opened;
    if (options & 127) {
      segments = fuzzSegments(bytes, options & 127);
      opened = file.Open(static_cast<int>(segments.size()), segments.data(), VIFile::ModeRead,
                         static_cast<long>(bytes.size()));
    } else {
      opened = file.Open(bytes.data(), static_cast<long>(bytes.size()), VIFile::ModeRead,
                         static_cast<long>(bytes.size()));
    }
    if (opened != 0) return;
    if ((options & 128) && file.Seek(8, VIFile::SeekBegin) != 0) return;
    VICSFFile csf;
    int count = 0;
    VIFile::MemSegm* blocks = nullptr;
    if (csf.Decompress(file, count, &blocks) != 0) return;
    long total = 0;
    for (int i = 0; i < count; ++i) total += blocks[i].size;
    VIObjFile object;
    if (object.Open(count, blocks, total, VIObjFile::FileModeRead) == 0) {
      fuzzWalkObjects(object, 0x00FF00FFu);
      object.Close();
    }
    VICSFFile::FreeSegments(count, blocks);
  });
  return 0;
}

FUZZ_SEEDS(csf) {
  using toolwriters::ObjFileWriter;
  ObjFileWriter w(1);
  for (int i = 0; i < 40; ++i) w.begin(static_cast<uint16_t>(i), 0).str("object").u32(static_cast<uint32_t>(i)).end();
  const std::vector<uint8_t> file = w.finish();
  FuzzInputWriter one, several, offset;
  one.u8(0).bytes(toolwriters::csfContainer(file));
  several.u8(37).bytes(toolwriters::csfContainer(file, 256));
  offset.u8(128).bytes(toolwriters::csfContainer(file, 1024));
  return {{"one-block.csf", one.out}, {"small-blocks.csf", several.out}, {"after-8.csf", offset.out}};
}
