// The front end's object files ("FJBO": a 32-byte header, then nested
// objects of typed values).
//
// Input: one byte of options (bits 0-3: the file is read as a list of
// segments of that many times 13 bytes, 0 for one block; bit 4: the bytes
// are one object standing alone, without a file header), one byte choosing
// which values are read as strings, then the file. Every object is walked,
// its values read, the directory followed; then every top-level object is
// copied into a file being written.
#include <vector>

#include "frontend/core/files/viobjfile.h"
#include "fuzz/frontend_files.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/feobj_writer.h"

FUZZ_TARGET(feobj) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  const uint32_t pattern = in.u8() * 0x01010101u;
  std::vector<uint8_t> bytes = in.rest();
  fuzzMustNotStop([&] {
    VIObjFile file;
    int opened;
    std::vector<VIFile::MemSegm> segments;
    if (options & 16) {
      opened = file.OpenObject(bytes.data(), static_cast<unsigned int>(bytes.size()));
    } else if (options & 15) {
      segments = fuzzSegments(bytes, (options & 15) * 13);
      opened = file.Open(static_cast<int>(segments.size()), segments.data(), static_cast<long>(bytes.size()),
                         VIObjFile::FileModeRead);
    } else {
      opened = file.Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                         VIObjFile::FileModeRead);
    }
    if (opened != 0) return;
    fuzzWalkObjects(file, pattern);
    file.Close();
    VIObjFile again;
    if (again.Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                   VIObjFile::FileModeRead) != 0) {
      return;
    }
    std::vector<unsigned char> out(bytes.size() * 2 + 256);
    VIObjFile copy;
    if (copy.Open(out.data(), static_cast<long>(out.size()), 0, VIObjFile::FileModeCreate) == 0) {
      copy.Append(again);
      copy.Close();
    }
  });
  return 0;
}

FUZZ_SEEDS(feobj) {
  using toolwriters::ObjFileWriter;
  ObjFileWriter w(3);
  w.begin(1, 0).u32(11).str("name").f32(1.5f).end();
  const uint64_t second = w.offset();
  w.begin(2, 1).begin(3, 0).str("deep").u16(7).end().begin(4, 0).f64(2.25).i8(-3).end().end();
  w.beginDirectory(9, 1).u64(second).end();
  const std::vector<uint8_t> file = w.finish();
  FuzzInputWriter block, pieces, alone;
  block.u8(0).u8(0x11).bytes(file);
  pieces.u8(3).u8(0x00).bytes(file);
  alone.u8(16).u8(0x01).bytes(ObjFileWriter().begin(5, 1).u32(77).str("x").end().objects());
  return {{"directory.obj", block.out}, {"segments.obj", pieces.out}, {"alone.obj", alone.out}};
}
