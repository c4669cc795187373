// Recordings of the GS's input: the state it starts from, then every packet,
// register write and memory write in the order they came, zlib-compressed.
//
// Layout (little-endian): the magic "GSREC\0\0\1", the raw stream's size
// (u32), then the compressed stream. The stream starts with the state
// (local memory, the general registers, both contexts, the vertex queue,
// colour and Q, the CLUT buffer and its bases, the three paths, the event
// registers, the GIF's MODE) and goes on with records, each a kind byte and
// its fields, up to an end record.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gs/gs_internal.h"
#include "platform/gs/record.h"
#include "platform/gs/span.h"
#include "platform/hostmem.h"

namespace gs {

namespace {

constexpr uint8_t kMagic[8] = {'G', 'S', 'R', 'E', 'C', 0, 0, 1};
// A recording's stream never needs more than local memory and a few frames
// of packets; anything claiming more is not one of ours.
constexpr uint32_t kMaxRawBytes = 64u << 20;

enum Kind : uint8_t {
  kEnd = 0,
  kFeed = 1,        // path u8, qwords u32, the quadwords
  kRegister = 2,    // address u8, value u64
  kMemory = 3,      // offset u32, bytes u32, the bytes
  kCsr = 4,         // value u64
  kImr = 5,         // value u64
  kResetPaths = 6,  // -
  kResetGraph = 7,  // interlaced u8, field mode u8
  kGifMode = 8,     // value u32
  kReset = 9,       // -
};

struct Writer {
  std::vector<uint8_t> out;
  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
};

struct Reader {
  const uint8_t* p;
  size_t size;
  size_t at = 0;
  bool ok = true;
  bool take(size_t n) {
    if (!ok || n > size - at) return ok = false;
    at += n;
    return true;
  }
  uint8_t u8() { return take(1) ? p[at - 1] : 0; }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[at - 4 + i]) << (8 * i);
    return v;
  }
  uint64_t u64() {
    if (!take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[at - 8 + i]) << (8 * i);
    return v;
  }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  const uint8_t* bytes(size_t n) { return take(n) ? p + at - n : nullptr; }
};

Writer gRecord;
// Where the last record, when it is a feed, keeps its count: quadwords fed
// one at a time on one path join it.
size_t gFeedCountAt = 0;
size_t gFeedEnd = 0;
int gFeedPath = -1;

void writeState(Writer& w) {
  const State& s = state();
  w.bytes(s.mem, kGsMemoryBytes);
  for (uint64_t r : s.reg) w.u64(r);
  for (const Context& c : s.ctx) {
    for (uint64_t v : {c.xyoffset, c.tex0, c.tex1, c.clamp, c.scissor, c.alpha, c.test, c.fba, c.frame, c.zbuf,
                       c.miptbp1, c.miptbp2}) {
      w.u64(v);
    }
  }
  for (const Vertex& v : s.queue) {
    w.u32(static_cast<uint32_t>(v.x));
    w.u32(static_cast<uint32_t>(v.y));
    w.u32(v.z);
    w.u32(v.f);
    w.u32(v.rgba);
    w.f32(v.q);
    w.f32(v.s);
    w.f32(v.t);
    w.u32(static_cast<uint32_t>(v.u));
    w.u32(static_cast<uint32_t>(v.v));
  }
  w.u32(static_cast<uint32_t>(s.queued));
  w.u32(static_cast<uint32_t>(s.stripCount));
  w.u32(s.rgba);
  w.f32(s.q);
  for (uint16_t c : s.clut) {
    w.u8(static_cast<uint8_t>(c));
    w.u8(static_cast<uint8_t>(c >> 8));
  }
  w.u32(s.cbp0);
  w.u32(s.cbp1);
  for (const Path& p : s.path) {
    w.u8(p.inPacket ? 1 : 0);
    w.u32(p.loopsLeft);
    w.u32(static_cast<uint32_t>(p.nreg));
    w.u32(static_cast<uint32_t>(p.regIndex));
    w.u32(static_cast<uint32_t>(p.mode));
    w.u64(p.regs);
    w.u8(p.eop ? 1 : 0);
  }
  w.u64(s.csr);
  w.u64(s.imr);
  w.u64(s.siglblid);
  w.u32(hostGsGifMode());
}

// Reads the state into *s (its mem left alone; the memory image's place is
// returned) and the GIF's MODE.
const uint8_t* readState(Reader& r, State* s, uint32_t* gifMode) {
  const uint8_t* memory = r.bytes(kGsMemoryBytes);
  for (uint64_t& v : s->reg) v = r.u64();
  for (Context& c : s->ctx) {
    for (uint64_t* v : {&c.xyoffset, &c.tex0, &c.tex1, &c.clamp, &c.scissor, &c.alpha, &c.test, &c.fba, &c.frame,
                        &c.zbuf, &c.miptbp1, &c.miptbp2}) {
      *v = r.u64();
    }
  }
  for (Vertex& v : s->queue) {
    v.x = static_cast<int32_t>(r.u32());
    v.y = static_cast<int32_t>(r.u32());
    v.z = r.u32();
    v.f = r.u32();
    v.rgba = r.u32();
    v.q = r.f32();
    v.s = r.f32();
    v.t = r.f32();
    v.u = static_cast<int32_t>(r.u32());
    v.v = static_cast<int32_t>(r.u32());
  }
  const uint32_t queued = r.u32(), strip = r.u32();
  if (queued > 3) r.ok = false;
  s->queued = static_cast<int>(queued);
  s->stripCount = static_cast<int>(strip & 0x7FFFFFFF);
  s->rgba = r.u32();
  s->q = r.f32();
  for (uint16_t& c : s->clut) {
    const uint8_t lo = r.u8();
    c = static_cast<uint16_t>(lo | r.u8() << 8);
  }
  s->cbp0 = r.u32();
  s->cbp1 = r.u32();
  for (Path& p : s->path) {
    p.inPacket = r.u8() != 0;
    p.loopsLeft = r.u32();
    const uint32_t nreg = r.u32(), index = r.u32(), mode = r.u32();
    if (nreg > 16 || index > 16 || mode > 3) r.ok = false;
    p.nreg = static_cast<int>(nreg);
    p.regIndex = static_cast<int>(index);
    p.mode = static_cast<int>(mode);
    p.regs = r.u64();
    p.eop = r.u8() != 0;
    // Image data needs a transfer in progress, which a recording never starts in.
    if (p.inPacket && p.mode == 2) r.ok = false;
  }
  s->csr = r.u64();
  s->imr = r.u64();
  s->siglblid = r.u64();
  *gifMode = r.u32();
  return r.ok ? memory : nullptr;
}

// Checks one record and, when apply is set, plays it; false for a malformed
// one. The end record returns false with *end set.
bool record(Reader& r, bool apply, bool* end) {
  const uint8_t kind = r.u8();
  if (!r.ok) return false;
  switch (kind) {
    case kEnd: *end = true; return false;
    case kFeed: {
      const uint8_t path = r.u8();
      const uint32_t qwords = r.u32();
      const uint8_t* data = r.bytes(static_cast<size_t>(qwords) * 16);
      if (!r.ok || path > 2) return false;
      if (apply) hostGsFeed(static_cast<HostGifPath>(path), data, qwords);
      return true;
    }
    case kRegister: {
      const uint8_t address = r.u8();
      const uint64_t value = r.u64();
      if (r.ok && apply) hostGsWriteRegister(address, value);
      return r.ok;
    }
    case kMemory: {
      const uint32_t offset = r.u32(), count = r.u32();
      const uint8_t* data = r.bytes(count);
      if (!r.ok || offset > kGsMemoryBytes || count > kGsMemoryBytes - offset) return false;
      if (apply) hostGsWriteMemory(offset, data, count);
      return true;
    }
    case kCsr:
    case kImr: {
      const uint64_t value = r.u64();
      if (r.ok && apply) (kind == kCsr ? hostGsCsrWrite : hostGsImrWrite)(value);
      return r.ok;
    }
    case kResetPaths:
      if (apply) hostGsResetPaths();
      return true;
    case kReset:
      if (apply) hostGsReset();
      return true;
    case kResetGraph: {
      const uint8_t interlaced = r.u8(), field = r.u8();
      if (r.ok && apply) hostGsResetGraph(interlaced != 0, field != 0);
      return r.ok;
    }
    case kGifMode: {
      const uint32_t value = r.u32();
      if (r.ok && apply) hostGsWriteGifMode(value);
      return r.ok;
    }
    default: return false;
  }
}

}  // namespace

bool gRecording = false;

void recordFeed(int path, const void* qwords, size_t count) {
  std::vector<uint8_t>& out = gRecord.out;
  if (path == gFeedPath && out.size() == gFeedEnd) {
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i) total |= static_cast<uint32_t>(out[gFeedCountAt + i]) << (8 * i);
    total += static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) out[gFeedCountAt + i] = static_cast<uint8_t>(total >> (8 * i));
  } else {
    gRecord.u8(kFeed);
    gRecord.u8(static_cast<uint8_t>(path));
    gFeedCountAt = out.size();
    gRecord.u32(static_cast<uint32_t>(count));
    gFeedPath = path;
  }
  gRecord.bytes(qwords, count * 16);
  gFeedEnd = out.size();
}
void recordRegister(int address, uint64_t value) {
  gRecord.u8(kRegister);
  gRecord.u8(static_cast<uint8_t>(address));
  gRecord.u64(value);
}
void recordMemory(uint32_t offset, const void* bytes, size_t count) {
  gRecord.u8(kMemory);
  gRecord.u32(offset);
  gRecord.u32(static_cast<uint32_t>(count));
  gRecord.bytes(bytes, count);
}
void recordCsr(uint64_t value) {
  gRecord.u8(kCsr);
  gRecord.u64(value);
}
void recordImr(uint64_t value) {
  gRecord.u8(kImr);
  gRecord.u64(value);
}
void recordReset() { gRecord.u8(kReset); }
void recordResetPaths() { gRecord.u8(kResetPaths); }
void recordResetGraph(bool interlaced, bool fieldMode) {
  gRecord.u8(kResetGraph);
  gRecord.u8(interlaced ? 1 : 0);
  gRecord.u8(fieldMode ? 1 : 0);
}
void recordGifMode(uint32_t value) {
  gRecord.u8(kGifMode);
  gRecord.u32(value);
}

}  // namespace gs

bool hostGsRecordStart() {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  if (gs::state().transferActive) return false;
  gs::requirePicture("a recording");
  gs::gRecord = gs::Writer();
  gs::gFeedPath = -1;
  gs::writeState(gs::gRecord);
  gs::gRecording = true;
  return true;
}

bool hostGsRecording() {
  HostAllocScope hostAllocScope;
  return gs::gRecording;
}

std::vector<uint8_t> hostGsRecordStop() {
  HostAllocScope hostAllocScope;
  if (!gs::gRecording) return {};
  gs::gRecording = false;
  gs::gRecord.u8(gs::kEnd);
  std::vector<uint8_t> raw;
  raw.swap(gs::gRecord.out);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(sizeof gs::kMagic + 4 + packedSize);
  std::memcpy(out.data(), gs::kMagic, sizeof gs::kMagic);
  const uint32_t rawSize = static_cast<uint32_t>(raw.size());
  for (int i = 0; i < 4; ++i) out[sizeof gs::kMagic + i] = static_cast<uint8_t>(rawSize >> (8 * i));
  if (compress2(out.data() + sizeof gs::kMagic + 4, &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    return {};
  }
  out.resize(sizeof gs::kMagic + 4 + packedSize);
  return out;
}

bool hostGsReplay(const uint8_t* recording, size_t size) {
  HostAllocScope hostAllocScope;
  if (size < sizeof gs::kMagic + 4 || std::memcmp(recording, gs::kMagic, sizeof gs::kMagic) != 0) return false;
  uint32_t rawSize = 0;
  for (int i = 0; i < 4; ++i) rawSize |= static_cast<uint32_t>(recording[sizeof gs::kMagic + i]) << (8 * i);
  if (rawSize > gs::kMaxRawBytes) return false;
  // A recording holds the whole local memory: the buffer it unpacks into is
  // kept from one replay to the next (the benchmarks replay a frame over and
  // over), not allocated and cleared anew each time.
  // The same recording replayed again is not unpacked again: a game's frames
  // follow one another with only the game's own work between them, and
  // unpacking megabytes in between would leave the band threads idle (and
  // their cores given to other work) before every frame.
  static std::vector<uint8_t> raw, packed;
  if (packed.size() != size || std::memcmp(packed.data(), recording, size) != 0) {
    packed.clear();
    raw.resize(rawSize);
    uLongf got = rawSize;
    if (uncompress(raw.data(), &got, recording + sizeof gs::kMagic + 4,
                   static_cast<uLong>(size - sizeof gs::kMagic - 4)) != Z_OK ||
        got != rawSize) {
      std::vector<uint8_t>().swap(raw);  // the size it claimed need not be kept
      return false;
    }
    packed.assign(recording, recording + size);
  }
  // Every record is checked before anything changes.
  gs::Reader r{raw.data(), raw.size()};
  gs::State loaded;
  uint32_t gifMode = 0;
  const uint8_t* memory = gs::readState(r, &loaded, &gifMode);
  if (!memory) return false;
  const size_t recordsAt = r.at;
  bool end = false;
  while (gs::record(r, false, &end)) {
  }
  if (!end || r.at != r.size) return false;

  gs::syncPixels();
  gs::transferStop();
  gs::State& s = gs::state();
  loaded.mem = s.mem;
  s = loaded;
  // Only the pages that differ are noted written, so that a replay over its
  // own starting state (a benchmark's) keeps the decoded textures the game's
  // next frame would keep.
  constexpr uint32_t kPage = 8192;
  for (uint32_t at = 0; at < kGsMemoryBytes; at += kPage) {
    if (std::memcmp(s.mem + at, memory + at, kPage) == 0) continue;
    std::memcpy(s.mem + at, memory + at, kPage);
    gs::spanNoteWrittenBytes(at, kPage);
  }
  ++gs::gDrawStateGen;
  gs::spanNoteClut();
  if (gs::settings().picture) gs::settings().pixelsStale = false;
  hostGsWriteGifMode(gifMode);
  r.at = recordsAt;
  while (gs::record(r, true, &end)) {
  }
  gs::syncPixels();
  return true;
}
