// The world resource: its checks and view, the page directory, the segment
// cache, freeing, and the resets between games and levels.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/world_internal.h"
#include "platform/hostmem.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"

// Checks a loaded world resource, keeps a view of it, and takes it through its life from loading
// to freeing. worldInitWorld builds a candidate view, stores it in one of four slots once all
// checks pass, and then prepares the page table, run-time words, texture pages and doors inside
// the resource. The other functions find that view by the header's address and do nothing, or
// answer an empty value, for a world that has none. worldAllocateSegments needs an initialised
// world with its page sizes known. worldFreeWorld gives back what was allocated and empties the
// slot, while worldReset puts the level back to its start without loading it again.
_worldHeader* world = nullptr;
uint32_t collisionFrame = 0;
int16_t texmap[kTexmapEntries];
// First and last segment the page map covers, both included; texmap[0] belongs to texmapstart. An
// end below the start, as here, means an empty map, for which blocksOfSegment answers 0.
int texmapstart = 0;
int texmapend = -1;

namespace {

constexpr int kViews = 4;
// A slot is free while its header is null.
WorldView views[kViews];
// The view found last, tried first by worldViewOf. It has to be dropped whenever its slot is
// emptied.
WorldView* lastView = nullptr;

constexpr uint16_t kTreeMarker = 0x4567;
constexpr int kDirectoryEndAuthored = -1, kDirectoryEndGenerated = -2;
constexpr int kGeneratedBudgetKB = 15360;
constexpr int kMaxSegmentBlocks = 256;  // 32 MB, all of main memory
constexpr int kMaxBatchVertices = 42;
constexpr size_t kObjectBytes = sizeof(PolysetHeader);

alignas(64) uint8_t directory[kPageDirectoryBytes];

// The checks of one resource: each refusal names what failed.
class Checker {
 public:
  Checker(uint8_t* base, uint32_t size) : base_(base), size_(size) {}
  const char* failure = nullptr;

  // Keeps the first reason given and answers false, so that a check can end with one return
  // statement.
  bool fail(const char* why) {
    if (!failure) failure = why;
    return false;
  }
  // [offset, offset + bytes) lies inside the resource, past its header, and
  // offset is aligned.
  bool fits(uint64_t offset, uint64_t bytes, uint32_t align = 1) const {
    // The size test subtracts instead of adding, so a huge length cannot wrap past it: in a
    // resource of 1000 bytes, offset 990 leaves room for 10. Aligning the offset is enough because
    // buildView first requires a base on 16 bytes.
    return offset >= sizeof(_worldHeader) && offset % align == 0 && offset <= size_ && bytes <= size_ - offset;
  }
  // Does no checking of its own; the offset must have passed fits before the result is read.
  template <class T>
  T* at(uint32_t offset) const {
    return reinterpret_cast<T*>(base_ + offset);
  }

 private:
  uint8_t* base_;
  uint32_t size_;
};

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The geometry of a plain object: the code may hold only the batches the
// world programs read (UNPACK rows of the three formats, MSCNT, NOP), every
// UNPACK's data inside the code, batch heads of at most 42 vertices.
bool checkGeometry(Checker& c, uint32_t at) {
  if (!c.fits(at, sizeof(WorldGeometryHead), 16)) return c.fail("an object's geometry lies outside the resource");
  const auto* head = c.at<WorldGeometryHead>(at);
  if (!c.fits(at + uint64_t{16}, uint64_t{head->qwords} * 16))
    return c.fail("an object's geometry runs past the end");
  const uint8_t* code = c.at<uint8_t>(at + 16);
  const uint64_t words = uint64_t{head->qwords} * 4;
  uint64_t w = 0;
  // w counts 32-bit words. Each code word is followed by its data, so a wrong length would make
  // the walk read data as codes.
  while (w < words) {
    const uint32_t v = rd32(code + 4 * w);
    const uint32_t cmd = (v >> 24) & 0x7F;
    ++w;
    if (cmd == 0x00 || cmd == 0x17) continue;  // NOP, MSCNT
    if (cmd != 0x6C && cmd != 0x6D && cmd != 0x6E) return c.fail("an object's geometry holds an unknown code");
    // A row count of 0 stands for 256. The data is rounded up to whole words: three rows of 8
    // bytes are 24 bytes, or 6 words.
    const uint32_t num = (v >> 16) & 0xFF;
    const uint32_t bytesPer = cmd == 0x6C ? 16 : cmd == 0x6D ? 8 : 4;
    const uint64_t dataWords = (uint64_t{num == 0 ? 256u : num} * bytesPer + 3) / 4;
    // This also guards the read of the batch head below, which takes the first data word.
    if (w + dataWords > words) return c.fail("an object's geometry runs past its code");
    // A batch head: one V4-32 row {n, ...} to the buffer's first row.
    if (cmd == 0x6C && num == 1 && (v & 0x3FF) == 0) {
      const int32_t n = static_cast<int32_t>(rd32(code + 4 * w));
      if (n < 0 || n > kMaxBatchVertices || n % 3 != 0) return c.fail("an object's geometry has a bad batch");
    }
    w += dataWords;
  }
  return true;
}

// True when the text ends inside its field, so later code may print it as a plain string without
// running on.
bool nameWithin(const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

// Walks the tree as the drawing does, every node pushed: nodes inside the
// resource, axes 0-2, skips forward, leaf indices below the object count,
// never more than 16 pending entries, and a bounded number of visits.
bool checkTree(Checker& c, const uint8_t* base, uint32_t size, uint32_t treeAt, int objectCount, uint64_t* treeEnd) {
  const auto* first = reinterpret_cast<const uint16_t*>(base + treeAt);
  const auto* end = reinterpret_cast<const uint16_t*>(base + (size & ~1u));
  const uint16_t* stack[kTreeStackEntries];
  int pending = 0;
  stack[pending++] = first;
  uint64_t visits = 0;
  // Children lie after their parents, so the walk cannot circle, but parents that share children
  // can multiply the visits. A tree without sharing has at most one node per 2-byte value and
  // stays below this limit.
  const uint64_t maxVisits = size / 2 + 64;
  while (pending > 0) {
    const uint16_t* node = stack[--pending];
    if (++visits > maxVisits) return c.fail("the visibility tree visits its nodes too often");
    // Tested when a node is taken off the stack, before its first value is read; the children are
    // pushed without a look at where they lie.
    if (node < first || node >= end) return c.fail("a tree node lies outside the resource");
    if (node[0] & 0x8000) {
      if (end - node < kTreeInnerValues) return c.fail("a tree node runs past the end");
      if ((node[0] & 0xFFF) > 2) return c.fail("a tree node splits on no axis");
      if (static_cast<int16_t>(node[9]) < 1) return c.fail("a tree node's second child lies before it");
      // Other walks use a stack of the same size and push without testing, worldFindWaterPatches
      // among them, and they rely on this refusal.
      if (pending + 2 > kTreeStackEntries) return c.fail("the visibility tree is deeper than 16 pending entries");
      stack[pending++] = node + kTreeInnerValues;
      stack[pending++] = treeSecondChild(node);
      *treeEnd = std::max<uint64_t>(*treeEnd, static_cast<uint64_t>(node + kTreeInnerValues - first) * 2 + treeAt);
    } else {
      const int n = node[0];
      if (end - node < 1 + n) return c.fail("a tree leaf runs past the end");
      *treeEnd = std::max<uint64_t>(*treeEnd, static_cast<uint64_t>(node + 1 + n - first) * 2 + treeAt);
      for (int i = 1; i <= n; ++i)
        if (node[i] >= objectCount) return c.fail("a tree leaf names an object that does not exist");
    }
  }
  return true;
}

// Every list of the grid: inside the cell-list area, part indices that exist,
// ended by -1. A few recent lists are remembered, as neighbouring cells share.
bool checkGrid(Checker& c, WorldView& v, uint32_t size, uint64_t* listsStart, uint64_t* listsEnd) {
  const uint64_t cells = uint64_t(v.gridWidth) * uint64_t(v.gridHeight);
  uint32_t checked[8] = {};
  int nChecked = 0, next = 0;
  // Limits the entries read over all cells together. Many cells with long, overlapping lists could
  // otherwise keep the check busy far beyond the resource's size.
  uint64_t budget = uint64_t{size} * 16 + 1000000;
  const uint32_t area = static_cast<uint32_t>(v.cellArea - v.base);
  for (uint64_t i = 0; i < cells; ++i) {
    const uint32_t entry = v.grid[i];
    bool seen = false;
    for (int k = 0; k < nChecked && !seen; ++k) seen = checked[k] == entry;
    if (seen) continue;
    // Summed in 64 bits, so a large entry cannot wrap round to an offset that looks valid.
    uint64_t at = uint64_t{area} + entry;
    *listsStart = std::min(*listsStart, at);
    for (;;) {
      if (!c.fits(at, 2, 2)) return c.fail("a grid cell's list lies outside the resource");
      const int16_t part = *c.at<int16_t>(static_cast<uint32_t>(at));
      if (part == -1) {
        *listsEnd = std::max(*listsEnd, at + 2);
        break;
      }
      if (part < 0 || part >= v.partCount) return c.fail("a grid cell lists a part that does not exist");
      if (budget-- == 0) return c.fail("the grid's lists are too long");
      at += 2;
    }
    // Only a list that passed to its end is remembered. The eight places are used in a ring, the
    // oldest being overwritten first.
    checked[next] = entry;
    next = (next + 1) % 8;
    if (nChecked < 8) ++nChecked;
  }
  return true;
}

// What the game writes into the resource while it runs (objects, parts,
// doors, the page table, the paths grid, the data of water, placed models,
// emitters and lights, and door parts' heightfields at load) must lie apart
// from every other block, or a write would change what was checked (a part's
// stamp landing on a heightfield's width, a patch pointer on a door's object
// count). Blocks only read may share bytes.
struct Span {
  // Half open: end is the first byte after the block, so blocks that merely touch do not overlap.
  uint64_t start, end;
  bool written;
};

// Runs last in buildView, because it follows part numbers and data offsets that the earlier checks
// have proved to exist.
bool checkDisjoint(Checker& c, const WorldView& v, const _worldHeader* h, uint64_t listsStart, uint64_t listsEnd,
                   uint64_t treeStart, uint64_t treeEnd) {
  HostAllocScope hostAlloc;  // scratch of the check, not the game's heap
  std::vector<Span> spans;
  auto add = [&](uint64_t start, uint64_t bytes, bool written) {
    if (bytes > 0) spans.push_back(Span{start, start + bytes, written});
  };
  add(h->objects, uint64_t(v.objectCount) * kObjectBytes, true);
  add(h->parts, uint64_t(v.partCount) * sizeof(collisionPart), true);
  add(h->doors, uint64_t(v.doorCount) * sizeof(WorldDoor), true);
  if (v.pageTable) add(h->pageTable, uint64_t(int64_t{v.lastPage} - v.firstPage + 1) * sizeof(WorldPageEntry), true);
  if (v.paths) add(h->paths, uint64_t(h->pathsWidth) * uint64_t(h->pathsHeight) * 4, true);
  if (v.grid) add(h->grid, uint64_t(v.gridWidth) * uint64_t(v.gridHeight) * 4, false);
  if (listsEnd > listsStart) add(listsStart, listsEnd - listsStart, false);
  if (treeEnd > treeStart) add(treeStart, treeEnd - treeStart, false);
  std::vector<bool> doorPart(static_cast<size_t>(v.partCount), false);
  // Shutting a door at load rewrites its part's samples, so these heightfields count as written.
  // Other heightfields are only read, and parts may share one.
  for (int i = 0; i < v.doorCount; ++i) doorPart[static_cast<size_t>(v.doors[i].part)] = true;
  for (int i = 0; i < v.partCount; ++i) {
    const auto* hf = c.at<WorldHeightfield>(v.parts[i].heightfield);
    add(v.parts[i].heightfield, sizeof(WorldHeightfield) + uint64_t(hf->width) * uint64_t(hf->height) * 2,
        doorPart[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < v.objectCount; ++i) {
    const PolysetHeader& o = v.objects[i];
    const uint32_t f = o.flags;
    if (f & kPolysetWater) add(o.data, sizeof(WaterPolysetData), true);
    else if (f & kPolysetPlacedModel) add(o.data, sizeof(PlacedModelData), true);
    else if (f & kPolysetEmitter) add(o.data, 72, true);
    else if (f & kPolysetLight) add(o.data, sizeof(DynamicLightData), true);
    else add(o.data, sizeof(WorldGeometryHead) + uint64_t{c.at<WorldGeometryHead>(o.data)->qwords} * 16, false);
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  uint64_t endAll = 0, endWritten = 0;
  // One pass in order of start. A block is refused if it begins before the end of a written one,
  // or if it is written and begins before the end of any. After read blocks 0-32 and 16-48, a
  // written block may start at 48 but not at 40. Blocks with equal starts fail in either order if
  // one is written.
  for (const Span& sp : spans) {
    if (sp.start < endWritten || (sp.written && sp.start < endAll))
      return c.fail("a block the game writes lies over another block");
    endAll = std::max(endAll, sp.end);
    if (sp.written) endWritten = std::max(endWritten, sp.end);
  }
  return true;
}

// The checks and the view; false (with c.failure) when the resource is refused.
bool buildView(Checker& c, WorldView& v, _worldHeader* h, uint32_t size) {
  uint8_t* base = reinterpret_cast<uint8_t*>(h);
  v = WorldView{};
  v.header = h;
  v.base = base;
  v.size = size;
  uint64_t listsStart = UINT64_MAX, listsEnd = 0, treeStart = 0, treeEnd = 0;
  if (reinterpret_cast<uintptr_t>(h) % 16 != 0) return c.fail("it is not on a 16-byte boundary");
  if (!hostInMainMemory(h, size)) return c.fail("it lies outside main memory");

  // Objects.
  if (h->objectCount < 0 || (h->objectCount > 0 && !c.fits(h->objects, uint64_t(h->objectCount) * kObjectBytes, 4)))
    return c.fail("its objects lie outside it");
  v.objects = c.at<PolysetHeader>(h->objects);
  v.objectCount = h->objectCount;

  // Parts and their heightfields.
  if (h->parts) {
    // The grid's lists name parts by signed 16-bit numbers with -1 as the end, hence the limit of
    // 32767.
    if (h->partCount < 0 || h->partCount > 32767 ||
        !c.fits(h->parts, uint64_t(h->partCount) * sizeof(collisionPart), 4))
      return c.fail("its collision parts lie outside it");
    v.parts = c.at<collisionPart>(h->parts);
    v.partCount = h->partCount;
    for (int i = 0; i < v.partCount; ++i) {
      const collisionPart& p = v.parts[i];
      if (!c.fits(p.heightfield, sizeof(WorldHeightfield), 4)) return c.fail("a heightfield lies outside it");
      const auto* hf = c.at<WorldHeightfield>(p.heightfield);
      // With both sides at most 65535 the sample count times two stays far inside 64 bits in the
      // test below.
      if (hf->width < 0 || hf->height < 0 || hf->width > 65535 || hf->height > 65535)
        return c.fail("a heightfield has a negative or huge size");
      // Far beyond any world: cell arithmetic stays inside an int.
      if (hf->firstColumn < -(1 << 24) || hf->firstColumn > (1 << 24) || hf->firstRow < -(1 << 24) ||
          hf->firstRow > (1 << 24))
        return c.fail("a heightfield starts too far away");
      if (!c.fits(p.heightfield + uint64_t{sizeof(WorldHeightfield)}, uint64_t(hf->width) * uint64_t(hf->height) * 2))
        return c.fail("a heightfield's samples run past the end");
    }
  }

  // The collision grid.
  if (h->grid) {
    if (h->gridWidth < 0 || h->gridHeight < 0 || !c.fits(h->grid, uint64_t(h->gridWidth) * uint64_t(h->gridHeight) * 4, 4))
      return c.fail("its collision grid lies outside it");
    if (h->cellList > size) return c.fail("its cell-list area lies outside it");
    v.grid = c.at<uint32_t>(h->grid);
    v.gridColumn = h->gridColumn;
    v.gridRow = h->gridRow;
    v.gridWidth = h->gridWidth;
    v.gridHeight = h->gridHeight;
    v.cellArea = base + h->cellList;
    if (!checkGrid(c, v, size, &listsStart, &listsEnd)) return false;
  }

  // The paths grid and the unread block.
  if (h->paths) {
    if (h->pathsWidth < 0 || h->pathsHeight < 0 ||
        !c.fits(h->paths, uint64_t(h->pathsWidth) * uint64_t(h->pathsHeight) * 4, 4))
      return c.fail("its paths grid lies outside it");
    v.paths = c.at<uint32_t>(h->paths);
  }
  if (h->relocated && !c.fits(h->relocated, 0)) return c.fail("word 19 points outside it");

  // Doors.
  v.generated = h->layoutRoot != 0;
  if (h->layoutRoot && !c.fits(h->layoutRoot, 0)) return c.fail("its layout root lies outside it");
  if (h->doors && !v.generated) {
    if (h->doorCount < 0 || !c.fits(h->doors, uint64_t(h->doorCount) * sizeof(WorldDoor), 4))
      return c.fail("its doors lie outside it");
    v.doors = c.at<WorldDoor>(h->doors);
    v.doorCount = h->doorCount;
    for (int i = 0; i < v.doorCount; ++i) {
      const WorldDoor& d = v.doors[i];
      if (d.part < 0 || d.part >= v.partCount) return c.fail("a door's part does not exist");
      if (d.firstObject < 0 || d.objectCount < 0 || int64_t{d.firstObject} + d.objectCount > v.objectCount)
        return c.fail("a door's objects do not exist");
    }
  }

  // The page table and the page map's range.
  v.firstPage = h->firstPage;
  v.lastPage = h->lastPage;
  // The range includes both ends, so a last page one below the first is valid and means no pages.
  // The difference is taken in 64 bits because the two values may lie far apart.
  if (int64_t{h->lastPage} - h->firstPage + 1 < 0 || int64_t{h->lastPage} - h->firstPage + 1 > 65536)
    return c.fail("its page range is reversed or huge");
  const uint64_t pages = uint64_t(int64_t{h->lastPage} - h->firstPage + 1);
  if (pages > 0) {
    if (!c.fits(h->pageTable, pages * sizeof(WorldPageEntry), 4)) return c.fail("its page table lies outside it");
    v.pageTable = c.at<WorldPageEntry>(h->pageTable);
  }
  if (!v.generated) {
    // Must work out the same range as worldInitWorld, which fills texmap without a test of its
    // own. A range of 0-3199 just fits.
    int start = static_cast<int16_t>(h->firstPage & 0xFFFF), end = static_cast<int16_t>(h->lastPage & 0xFFFF);
    if (h->flags & 1) {
      start /= 4;
      end /= 4;
    }
    if (end - start + 1 > kTexmapEntries) return c.fail("its page range does not fit the page map's 3,200 entries");
  }
  // Tested even without a grid, because worldInitWorld answers this value as the number of bytes a
  // generated world keeps.
  if (h->cellList > size) return c.fail("word 30 lies outside it");
  if (h->automap && !c.fits(h->automap, sizeof(_texture), 16)) return c.fail("its automap texture lies outside it");
  if (h->automapImage && !c.fits(h->automapImage, 0)) return c.fail("its automap image lies outside it");

  // Each object's data, by every kind its flags name.
  for (int i = 0; i < v.objectCount; ++i) {
    const PolysetHeader& o = v.objects[i];
    const uint32_t f = o.flags;
    const bool special = f & (kPolysetWater | kPolysetPlacedModel | kPolysetEmitter | kPolysetLight);
    // An object may carry several kinds at once; its data must then be large enough for the
    // largest of them. One with none of the four kinds holds geometry instead.
    uint32_t need = 0;
    if (f & kPolysetWater) need = sizeof(WaterPolysetData);
    if ((f & kPolysetPlacedModel) && need < sizeof(PlacedModelData)) need = sizeof(PlacedModelData);
    if ((f & kPolysetEmitter) && need < 72) need = 72;
    if ((f & kPolysetLight) && need < sizeof(DynamicLightData)) need = sizeof(DynamicLightData);
    if (special && !c.fits(o.data, need, 4)) return c.fail("an object's data lies outside it");
    if (!special && !checkGeometry(c, o.data)) return false;
    if (f & kPolysetPlacedModel) {
      const auto* d = c.at<PlacedModelData>(o.data);
      if (!nameWithin(d->lump, sizeof d->lump) || !nameWithin(d->model, sizeof d->model))
        return c.fail("a placed model's name is not ended within 80 bytes");
    }
    if (f & kPolysetWater) {
      const auto* d = c.at<WaterPolysetData>(o.data);
      // A neighbour is -1 or the index of another water object. The simulation reads and writes
      // across these links, so one that led to a different kind of data must not pass.
      for (int16_t n : d->neighbour)
        if (n != -1 && (n < 0 || n >= v.objectCount || !(v.objects[n].flags & kPolysetWater)))
          return c.fail("a water object's neighbour is no water object");
    }
  }

  // The visibility tree.
  if (h->visibility) {
    if (!c.fits(h->visibility, 2, 2)) return c.fail("its visibility tree lies outside it");
    uint32_t at = h->visibility;
    // The marker value is optional; when it is there the tree starts one value later.
    if (*c.at<uint16_t>(at) == kTreeMarker) at += 2;
    treeStart = at;
    treeEnd = at;
    if (!checkTree(c, base, size, at, v.objectCount, &treeEnd)) return false;
    v.tree = c.at<uint16_t>(at);
  }
  v.streamed = h->streamed;
  // Zero in the header selects the default. The range test that follows is written as a negation
  // so that a value that is not a number is refused too.
  v.segmentSize = h->segmentSize == 0.0f ? kDefaultSegmentSize : h->segmentSize;
  // The streaming divides positions by it into 100 segments a side.
  if (!(v.segmentSize >= 1.0f && v.segmentSize <= 1.0e6f)) return c.fail("its texture segment size is out of range");
  return checkDisjoint(c, v, h, listsStart, listsEnd, treeStart, treeEnd);
}

WorldView* freeView() {
  for (WorldView& v : views)
    if (!v.header) return &v;
  return nullptr;
}

// Reads the page directory of the level's texture file into the page table.
void readPageDirectory(WorldView& v) {
  // Leaving early, here or when the file is missing, keeps the page table as the resource brought
  // it.
  if (engineCurrentLevelName[0] == 0) return;  // no level, no texture file
  char name[96];
  std::snprintf(name, sizeof name, "%s.tex", engineCurrentLevelName);
  int fileSize = 0;
  if (!cdDirectoryLookup(name, nullptr, &fileSize, 0) || fileSize <= 0) return;
  // A longer file is cut to the directory's size, since the buffer holds no more.
  const int bytes = fileSize < kPageDirectoryBytes ? fileSize : kPageDirectoryBytes;
  cdLoad(name, directory, bytes, 0);
  worldApplyPageDirectory(v, directory, bytes, name);
}

// Copies both descriptions out first, because the bytes inside the resource need not be aligned
// for the structure.
bool sameDescription(const uint8_t* a, const uint8_t* b) {
  ParticleEmitterData x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

// Gives the object the number of an emitter type in its run-time word. Objects with equal
// descriptions share one type, so the table fills with distinct descriptions and not with
// emitters.
void registerEmitter(WorldView& v, PolysetHeader& o) {
  if (nmEmitterTypes >= kEmitterTypes) return;  // the run-time word stays as it is
  const uint8_t* d = objectDataOf<uint8_t>(v, &o);
  for (int t = 0; t < nmEmitterTypes; ++t) {
    if (sameDescription(ParticleEmitterArray[t].description, d)) {
      o.runtime = static_cast<uint32_t>(t);
      return;
    }
  }
  EmitterType& t = ParticleEmitterArray[nmEmitterTypes];
  uint16_t u8a, u10;
  int16_t s12;
  std::memcpy(&u8a, d + 8, 2);
  std::memcpy(&u10, d + 10, 2);
  std::memcpy(&s12, d + 12, 2);
  P_UpdateParticleType(&t.def, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], static_cast<float>(u8a),
                       static_cast<float>(u10), static_cast<float>(s12), d[14], d[15], d[16], nullptr);
  // The raw description is kept beside the built type, as later emitters are compared with it.
  std::memcpy(t.description, d, sizeof t.description);
  o.runtime = static_cast<uint32_t>(nmEmitterTypes++);
}

// Follows a segment number through the page map to its page's size and rounds up to blocks of 128
// KB. A page of 200,000 bytes gives (200,000 + 131,071) >> 17 = 2. A segment or page out of range
// counts as 0.
int blocksOfSegment(const WorldView& v, int n) {
  if (n < texmapstart || n > texmapend || n - texmapstart >= kTexmapEntries) return 0;
  const int p = texmap[n - texmapstart];
  if (p < v.firstPage || p > v.lastPage || !v.pageTable) return 0;
  return static_cast<int>((uint64_t{v.pageTable[p - v.firstPage].size} + 131071) >> 17);
}

// Answers how many bytes lie beyond the part the world keeps: a size of 1000 with 600 kept gives
// 400. A refused world and an authored one both give 0.
int worldInitResource(char*, void* data, int size) {
  const int keep = worldInitWorld(static_cast<_worldHeader*>(data), size);
  return keep > 0 && keep <= size ? size - keep : 0;
}
void worldReleaseResource(char*, void* data) { worldFreeWorld(static_cast<_worldHeader*>(data)); }
LumpTypeRegistration worldType("world", worldInitResource, worldReleaseResource);

}  // namespace

void worldApplyPageDirectory(WorldView& v, const uint8_t* bytes, int size, const char* name) {
  // The walk never reads past the directory's 20,480 bytes, nor past what
  // the file held.
  auto word = [&](int i) {
    int32_t w = 0;
    if (4 * i + 4 <= size && 4 * i + 4 <= kPageDirectoryBytes) std::memcpy(&w, bytes + 4 * i, 4);
    return w;
  };
  if (word(1) == 0) return;  // an empty directory
  // Clears the table first, so pages the directory does not mention do not keep the resource's own
  // entries. Without pages the range is empty and the missing table is not touched.
  for (int p = v.firstPage; p <= v.lastPage; ++p) v.pageTable[p - v.firstPage] = WorldPageEntry{0, 64};
  constexpr int kTriples = (kPageDirectoryBytes - 4) / 12;
  // After one leading word come triples of a page number and two values: triple 0 is words 1-3,
  // triple 1 is words 4-6. A page number of -1 or -2 ends the list early.
  for (int t = 0; t < kTriples; ++t) {
    const int page = word(1 + 3 * t);
    if (page == kDirectoryEndAuthored) return;
    if (page == kDirectoryEndGenerated) {
      megatile_ramkmax = kGeneratedBudgetKB;
      return;
    }
    // The table has entries for the level's own range alone, so writing this one would land
    // outside it.
    if (page < v.firstPage || page > v.lastPage) {
      hostPrintf("%s: page %d lies outside the level's pages %d-%d\n", name, page, v.firstPage, v.lastPage);
      continue;
    }
    v.pageTable[page - v.firstPage] =
        WorldPageEntry{static_cast<uint32_t>(word(2 + 3 * t)), static_cast<uint32_t>(word(3 + 3 * t))};
  }
}

WorldView* worldViewOf(const _worldHeader* w) {
  // Needed before the search: free slots have a null header, so a null argument would match one of
  // them.
  if (!w) return nullptr;
  if (lastView && lastView->header == w) return lastView;
  for (WorldView& v : views) {
    if (v.header == w) {
      lastView = &v;
      return &v;
    }
  }
  return nullptr;
}

_worldHeader* worldOfResource(void* data) {
  WorldView* v = worldViewOf(static_cast<_worldHeader*>(data));
  return v ? v->header : nullptr;
}

// Answers the bytes a generated world must keep, otherwise 0. Since 0 also means refusal, callers
// that need to know whether the world was accepted have to look for its view.
int worldInitWorld(_worldHeader* h, int size) {
  if (!h) return 0;
  WorldView* v = worldViewOf(h);
  // Freeing comes before the search for a slot, so that loading over a world works even when all
  // four are taken.
  if (v) worldFreeWorld(h);  // a resource loaded again starts afresh
  v = freeView();
  if (!v) {
    hostPrintf("world refused: %d worlds are loaded already\n", kViews);
    return 0;
  }
  if (size < static_cast<int>(sizeof(_worldHeader))) {
    hostPrintf("world refused: %d bytes hold no header\n", size);
    return 0;
  }
  Checker c(reinterpret_cast<uint8_t*>(h), static_cast<uint32_t>(size));
  // The checks fill a local view, so a refused resource never occupies a slot or becomes visible
  // to worldViewOf.
  WorldView candidate;
  if (!buildView(c, candidate, h, static_cast<uint32_t>(size))) {
    hostPrintf("world refused: %s\n", c.failure);
    return 0;
  }
  *v = candidate;
  lastView = v;

  readPageDirectory(*v);
  // The emitter types start again with each world loaded; the loop below numbers them from 0.
  nmEmitterTypes = 0;
  worldLightsOff();
  for (int i = 0; i < v->objectCount; ++i) {
    PolysetHeader& o = v->objects[i];
    if (o.flags & kPolysetWater) {
      // Whatever number was stored in the resource would otherwise be taken for a patch of the
      // pool.
      objectDataOf<WaterPolysetData>(*v, &o)->patch = 0;
    } else if (o.flags & kPolysetEmitter) {
      registerEmitter(*v, o);
    } else if (o.flags & kPolysetLight) {
      o.runtime = 0;
    }
    // Not part of the chain above, so a placed model that also carries one of the other kinds
    // still has its pointers and resolved flags cleared.
    if (o.flags & kPolysetPlacedModel) {
      PlacedModelData* d = objectDataOf<PlacedModelData>(*v, &o);
      d->model3d = d->texture = d->animation = 0;
      d->flags &= ~(kPlacedResolved | kPlacedNameCut);
    }
  }
  if (h->automap) {
    v->automap = reinterpret_cast<_texture*>(v->base + h->automap);
    textureInitTexture(v->automap, v->size - h->automap);
  }
  if (v->generated) {
    // Both steps need the view in place. When either fails, worldFreeWorld also gives back the
    // generator's output block and empties the slot.
    if (megatileInit(h->layoutRoot, h) != 0) {
      // A malformed root: the level has no world rather than a search that cannot end.
      worldFreeWorld(h);
      return 0;
    }
    _engineCheckStack("world", __LINE__);
    if (megatileGenerate(h) != 0) {
      worldFreeWorld(h);
      hostFatal("megatile: level %s_%s found no layout in %d attempts (seed %08x)\n", levelName.current,
                levelName.sub, megatileAttempts, static_cast<unsigned>(megatileSeed));
    }
    _engineCheckStack("world", __LINE__);
  } else {
    // In an authored level segment n simply uses page n, with both ends divided by four when flag
    // bit 0 is set. Pages 400-799 then become segments 100-199, and texmap[0] holds 100.
    texmapstart = static_cast<int16_t>(h->firstPage & 0xFFFF);
    texmapend = static_cast<int16_t>(h->lastPage & 0xFFFF);
    if (h->flags & 1) {
      texmapstart /= 4;
      texmapend /= 4;
    }
    for (int i = 0; i <= texmapend - texmapstart; ++i) texmap[i] = static_cast<int16_t>(texmapstart + i);
  }
  // Doors: a closed door is a 2000-unit wall over its blocking cells (a
  // door part copied twice shares its field; the change is the same).
  for (int i = 0; i < v->doorCount; ++i) {
    WorldHeightfield* hf = heightfieldOf(*v, &v->parts[v->doors[i].part]);
    uint16_t* s = samplesOf(hf);
    const int64_t n = int64_t{hf->width} * hf->height;
    for (int64_t k = 0; k < n; ++k)
      if (s[k] & 1) s[k] = static_cast<uint16_t>(kSampleWall + (s[k] & 0xF));
    hf->highest = 2000;
  }
  map::earlyInit(h);
  return v->generated ? static_cast<int>(h->cellList) : 0;
}

// Loads the lumps of placed models and the pages that stay resident, then sets aside memory for
// streamed segments. A missing lump is logged and its model passed over.
void worldAllocateSegments(_worldHeader* w) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  for (int i = 0; i < v->objectCount; ++i) {
    const PolysetHeader& o = v->objects[i];
    if (!(o.flags & kPolysetPlacedModel)) continue;
    const PlacedModelData* d = objectDataOf<PlacedModelData>(*v, &o);
    char name[96];
    const int n = std::snprintf(name, sizeof name, "%s.lmp", d->lump);
    if (n <= 0 || n >= kLumpNameChars || !cdDirectoryLookup(name, nullptr, nullptr, 0)) {
      hostPrintf("placed model '%s': no lump '%s' on the disc\n", d->model, name);
      continue;
    }
    lumpLoad(name);
  }
  texLoadAlwaysLoadedPages();
  // An existing cache is kept, so a second call does not allocate another.
  if (v->streamed == 0 || v->segmentCache) return;
  int best = 0;
  // The cache must hold any 3 x 3 group of segments, so the largest such sum sets its size.
  // Centres run from 1 to 98 to keep their neighbours within the 100 x 100 layout: row 5, column 7
  // is segment 507 and its group spans 406 to 608.
  for (int r = 1; r <= 98; ++r) {
    for (int col = 1; col <= 98; ++col) {
      int sum = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) sum += blocksOfSegment(*v, (r + dr) * 100 + col + dc);
      if (sum > best) best = sum;
    }
  }
  // More than main memory holds (page sizes are the level's own numbers):
  // the allocator's stop, without an overflowing size.
  if (best > kMaxSegmentBlocks)
    hostFatal("world: a segment cache of %d blocks of 128 KB does not fit in memory\n", best);
  // Set after the limit test, which keeps the multiplication below within an int.
  v->segmentBlocks = best;
  if (best > 0) v->segmentCache = static_cast<uint8_t*>(memAlloc(best * kSegmentBlockBytes, "segment cache"));
}

// column has to stay within 0-99, as 100 in row 0 would mean column 0 of row 1.
int getSegmentBlocks(_worldHeader* w, int column, int row) {
  const WorldView* v = worldViewOf(w);
  return v ? blocksOfSegment(*v, row * 100 + column) : 0;
}

// Does nothing for a world without a view, so a second call after the first has no effect. The
// resource must still be in memory, because its objects and water data are read and written here.
void worldFreeWorld(_worldHeader* w) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  for (int i = 0; i < v->objectCount; ++i) {
    const PolysetHeader& o = v->objects[i];
    // Leaves objects whose textures lie in a texture page. Those of a page that is not loaded at
    // the moment are passed over.
    if (o.page <= 0 || (o.flags & (kPolysetWater | kPolysetPlacedModel | kPolysetEmitter | kPolysetLight))) continue;
    const int slot = texturePageTable[o.page];
    if (slot == 255 || slot >= kTexturePageSlots || !texturePageLoc[slot]) continue;
    const uint32_t off = o.textureOffset;
    // Texture entries are 64 bytes apart and start 64 bytes into the page: offset 192 is entry 2.
    // An offset between entries or past the page's count does not name a texture.
    if (off < 64 || (off - 64) % 64 != 0 || static_cast<int>((off - 64) / 64) >= texturePageCount(slot)) continue;
    textureFreeTexture(reinterpret_cast<_texture*>(texturePageLoc[slot] + off));
  }
  // Must come before the view is emptied, since the surfaces and their patch numbers are found
  // through it.
  worldReleaseWaterPatches(*v);
  if (v->automap) textureFreeTexture(v->automap);
  if (v->segmentCache) memFree(v->segmentCache);
  v->segmentCache = nullptr;
  v->segmentBlocks = 0;
  // These two blocks are global, so freeing an authored world must leave them to the generated
  // one.
  if (v->generated) {  // the output block belongs to the generated world alone
    if (mt_dyndat) memFree(mt_dyndat);
    if (mt_throwaway) memFree(mt_throwaway);
    mt_dyndat = mt_throwaway = nullptr;
  }
  texClearAlwaysLoadedPages();
  if (lastView == v) lastView = nullptr;
  *v = WorldView{};
}

// Drops the pointers without freeing anything. Called while the heap stays in use, it would leak
// the segment caches, water pool and generator blocks, so it belongs where that memory is given up
// as a whole.
void worldForgetAll() {
  for (WorldView& v : views) v = WorldView{};
  lastView = nullptr;
  waterPatch = nullptr;
  waterTexture = nullptr;
  nmWaterPatches = 0;
  waterList = waterListBack = nullptr;
  mt_dyndat = mt_throwaway = nullptr;
}

// Waiting route requests are dropped without an answer, and route service is switched on again for
// the next level.
void worldClear() {
  routeQueueClear();
  worldWaterRainTimer = 0;
  worldPlotRouteSetEnable(1);
  worldFreeAnimations();
  worldLightsOff();
}

// The resource stays loaded; the changes made during play are undone in place. The last two calls
// run even when the world has no view.
void worldReset(_worldHeader* w) {
  WorldView* v = worldViewOf(w);
  if (v) {
    if (v->paths) {
      const int64_t n = int64_t{v->header->pathsWidth} * v->header->pathsHeight;
      // Keeps the walk directions in bits 0-7 and wipes the count of objects standing on the cell:
      // 0x000300FF becomes 0xFF.
      for (int64_t i = 0; i < n; ++i) v->paths[i] &= 0xFF;
    }
    worldReleaseWaterPatches(*v);
    for (int i = 0; i < v->objectCount; ++i)
      if (v->objects[i].flags & kPolysetPlacedModel) v->objects[i].runtime = 0;
    for (int i = 0; i < v->doorCount; ++i) {
      WorldDoor& d = v->doors[i];
      d.flags &= ~1u;
      // Each of the door's objects goes back to the pivot and the resting turn, and the door's
      // part is enabled again below, so sight and collision agree on a shut door.
      for (int k = 0; k < d.objectCount; ++k) {
        PolysetHeader& o = v->objects[d.firstObject + k];
        for (int a = 0; a < 3; ++a) o.translation[a] = d.pivot[a];
        o.yawCos = d.restCosine;
        o.yawSin = d.restSine;
      }
      v->parts[d.part].flags &= ~kPartDisabled;
    }
  }
  worldFreeAnimations();
  worldWaterDefaults();
}

void worldInit() {
  farClip = 1800.0f;
  worldSetFrustum(50.0f, 1.33f, 80.0f, 1.0f);
}

// Two zeros answer for an unknown world or a page outside its range, so callers need not test the
// range first.
WorldPageEntry worldPageEntry(const _worldHeader* w, int page) {
  const WorldView* v = worldViewOf(w);
  if (!v || !v->pageTable || page < v->firstPage || page > v->lastPage) return {0, 0};
  return v->pageTable[page - v->firstPage];
}

// Stays 0 until worldAllocateSegments has really obtained a cache.
int worldSegmentBlocks(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v && v->segmentCache ? v->segmentBlocks : 0;
}

uint8_t* worldSegmentMemory(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v ? v->segmentCache : nullptr;
}

float worldSegmentSize(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v ? v->segmentSize : kDefaultSegmentSize;
}

PolysetHeader* worldObjects(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v ? v->objects : nullptr;
}

int worldObjectCount(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v ? v->objectCount : 0;
}

// The answer is an offset into the resource, not an address, and is 0 for an authored world.
uint32_t worldLayoutRoot(const _worldHeader* w) {
  const WorldView* v = worldViewOf(w);
  return v && v->generated ? v->header->layoutRoot : 0;
}

// Starts with an inside-out box, which the first object's box replaces. With no world or no
// objects it comes back inside out, its minimum above its maximum, and callers have to expect
// that.
Box worldObjectsBox(const _worldHeader* w) {
  Box b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  const WorldView* v = worldViewOf(w);
  if (!v) return b;
  for (int i = 0; i < v->objectCount; ++i) boxAdd(&b, &v->objects[i].box);
  return b;
}
