/*
 * Finds room in a range of GS memory for a surface's palette and mip levels, sends them there
 * through the DMA chain and works out the texture registers that point at them. Cache drives this:
 * CalcCacheInfo sizes the request, FindLRU picks a free bucket, evicting if it must, Allocate
 * carves it, Download writes the upload and Set fills the pass. The bucket pool stays in address
 * order, which merging in Deallocate depends on. A free bucket's map key holds its size, so a
 * resized bucket must go back in under a new key. Init must run first to give the range.
 */
#include "frontend/core/render/vieesurfcache.h"

#include <algorithm>

#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/visurface.h"
#include "platform/dma.h"
#include "platform/gsregs.h"

// Counts from 0, while a fresh entry and a freshly initialised layer hold -1, which stands for no
// upload.
int32_t VIEESurfCache::Key = 0;

namespace {

constexpr uint32_t kVifNop = 0x00000000;
constexpr uint32_t kVifFlushA = 0x11000000;
// The low 16 bits take the number of quadwords that follow for the GIF.
constexpr uint32_t kVifDirect = 0x50000000;
constexpr uint64_t kUploadGifTag = 0x1000000000008003ull;  // NLOOP 3, EOP, PACKED, one register
constexpr uint64_t kFlushGifTag = 0x1000000000008001ull;   // NLOOP 1

int roundUp(int n, int unit) { return (n + unit - 1) / unit * unit; }

// GS storage format of a surface's pixels, -1 for a store the GS cannot take.
int textureFormat(int store) {
  switch (store) {
    case VIPixelStoreIndex4: return GS_PSMT4;
    case VIPixelStoreIndex8: return GS_PSMT8;
    case VIPixelStoreRGBA32: return GS_PSMCT32;
    case VIPixelStoreRGB32: return GS_PSMCT24;
    case VIPixelStoreRGBA16: return GS_PSMCT16;
    default: return -1;
  }
}

int paletteFormat(int store) {
  switch (store) {
    case VIPixelStoreRGBA32: return GS_PSMCT32;
    case VIPixelStoreRGB32: return GS_PSMCT24;
    case VIPixelStoreRGBA16: return GS_PSMCT16;
    default: return -1;
  }
}

bool indexed(int format) { return format == GS_PSMT8 || format == GS_PSMT4; }

// The buffer width of a texture x pixels wide in units of 64.
uint32_t tbw(int format, int x) { return static_cast<uint32_t>(std::max(x, indexed(format) ? 2 : 1)); }

// The GS bytes one level takes: the GS stores small textures in whole
// blocks of its page layout, hence the minimum widths and heights.
int levelBytes(int format, int w, int h) {
  // Example: a 256 by 32 PSMT8 level is wider than 128, so its height counts as 64 and it takes
  // 16384 bytes; at 64 by 32 the width counts as 128 but the height stays, giving 4096.
  int bytes = 0;
  switch (format) {
    case GS_PSMCT32:
    // The 24-bit format also counts four bytes a pixel, because the GS keeps it in 32-bit words.
    case GS_PSMCT24: bytes = std::max(w, 64) * (w > 64 ? std::max(h, 32) : h) * 4; break;
    case GS_PSMCT16: bytes = std::max(w, 64) * (w > 64 ? std::max(h, 64) : h) * 2; break;
    case GS_PSMT8: bytes = std::max(w, 128) * (w > 128 ? std::max(h, 64) : h); break;
    case GS_PSMT4: bytes = std::max(w, 128) * (w > 128 ? std::max(h, 128) : h) / 2; break;
    default: break;
  }
  // Base pointers are given to the GS in blocks, so the next level has to start on a block
  // boundary.
  return roundUp(bytes, VIEESurfCache::kBlockBytes);
}

// Moves the caller's write pointer on, so tags and data quadwords land back to back in the chain.
void putTag(VIDmaTag *&w, uint32_t id, int qwc, uint32_t address, uint32_t vif2, uint32_t vif3) {
  w->tag = hostDmaTag(id, static_cast<uint32_t>(qwc), address);
  w->upper = uint64_t{vif2} | uint64_t{vif3} << 32;
  ++w;
}

void putQword(VIDmaTag *&w, uint64_t lo, uint64_t hi) {
  w->tag = lo;
  w->upper = hi;
  ++w;
}

// One image transfer set-up: CNT of five quadwords (VIF codes, GIF tag and
// BITBLTBUF, TRXPOS, TRXREG), then a REF to the region, which starts with the
// surface's own TRXDIR and IMAGE packet.
void putTransfer(VIDmaTag *&w, uint32_t third, uint64_t bitbltbuf, uint64_t trxreg, const unsigned char *region,
                 int quadwords) {
  putTag(w, DMA_TAG_CNT, 5, 0, kVifNop, kVifNop);
  // DIRECT sits in the last word so that its data starts on the next quadword. Its count of 4
  // covers the GIF tag and the three registers; the tag's count of 5 adds this quadword.
  putQword(w, 0, uint64_t{third} | uint64_t{kVifDirect | 4} << 32);
  putQword(w, kUploadGifTag, kGsGifRegsAD);
  putQword(w, bitbltbuf, GS_BITBLTBUF);
  putQword(w, 0, GS_TRXPOS);
  putQword(w, trxreg, GS_TRXREG);
  // The chain holds just the region's address, so the surface's data must stay in place until the
  // DMA has read it.
  putTag(w, DMA_TAG_REF, quadwords, hostDmaAddress(region), kVifNop, kVifNop);
}

}  // namespace

VIEESurfCache::VIEESurfCache() = default;

int VIEESurfCache::Init(int start, int end) {
  rangeStart = start;
  rangeEnd = end;
  downloadsOff = 0;
  return Clear();
}

int VIEESurfCache::Clear() {
  freeMap.Clear();
  buckets.Clear();
  entries.Clear();
  lruHead = lruTail = -1;
  bytesInUse = 0;
  uploadCount = 0;
  capacity = 0;
  // The start rounds up and the end rounds down to whole pages: a range of 10000 to 50000 starts
  // at 16384 and has a capacity of four pages, 32768 bytes.
  int start = roundUp(rangeStart, kPageBytes);
  if (rangeEnd / kPageBytes < start / kPageBytes) return -1;
  capacity = (rangeEnd / kPageBytes - start / kPageBytes) * kPageBytes;
  if (buckets.Init(16) < 0 || entries.Init(16) < 0 || freeMap.Init(16) < 0) return -1;
  int b = buckets.Add(VIEEBucket{start, capacity, kWholePages, -1});
  if (b < 0) return -1;
  return AddToFreeMap(b) < 0 ? -1 : 0;
}

void VIEESurfCache::Release() {
  freeMap.Clear();
  buckets.Clear();
  entries.Clear();
  lruHead = lruTail = -1;
  bytesInUse = 0;
  capacity = 0;
}

// Counts the bits needed to hold n, one more than the exponent of a power of two: 64 gives 7, and
// Set subtracts 1 to get 6. Zero gives 0.
int VIEESurfCache::Log2(int n) {
  int bits = 0;
  while (n > 0) {
    ++bits;
    n >>= 1;
  }
  return bits;
}

int VIEESurfCache::EnableDownloads(int on) {
  // Kept inverted. While it is set, Cache still places surfaces and fills registers but emits no
  // upload.
  downloadsOff = !on;
  return 0;
}

int VIEESurfCache::AddToFreeMap(int bucket) {
  // A bucket may have one node at most; a second would leave a stale node behind once the first
  // was erased.
  if (buckets[bucket].freeNode != -1) return -1;
  int node = freeMap.Insert(FreeKey(buckets[bucket].kind, buckets[bucket].size), bucket);
  if (node <= 0) return -1;
  buckets[bucket].freeNode = node;
  return 0;
}

int VIEESurfCache::RemoveFromFreeMap(int bucket) {
  int node = buckets[bucket].freeNode;
  if (node == -1) return -1;
  freeMap.Erase(node);
  buckets[bucket].freeNode = -1;
  return 0;
}

int VIEESurfCache::MoveToLRUEnd(int entry) {
  // Unlinking first lets the same call serve a new entry and one already in the list, wherever it
  // stands.
  RemoveFromLRU(entry);
  VIEESurfCacheInfo &info = entries.Value(entry);
  info.lruPrev = lruTail;
  info.lruNext = -1;
  if (lruTail != -1) {
    entries.Value(lruTail).lruNext = entry;
  } else {
    lruHead = entry;
  }
  lruTail = entry;
  return 0;
}

int VIEESurfCache::RemoveFromLRU(int entry) {
  VIEESurfCacheInfo &info = entries.Value(entry);
  // The head also has no predecessor, so lruPrev alone cannot tell it from an unlinked entry.
  // Without the second test, removing an unlinked entry would reset the head and tail.
  if (info.lruPrev == -1 && lruHead != entry) return 0;  // not in the list
  if (info.lruPrev != -1) {
    entries.Value(info.lruPrev).lruNext = info.lruNext;
  } else {
    lruHead = info.lruNext;
  }
  if (info.lruNext != -1) {
    entries.Value(info.lruNext).lruPrev = info.lruPrev;
  } else {
    lruTail = info.lruPrev;
  }
  info.lruNext = info.lruPrev = -1;
  return 0;
}

// Works out sizes and formats without taking memory. The level addresses are offsets from 0 until
// Cache adds the bucket's address.
int VIEESurfCache::CalcCacheInfo(VISurface &surface, VIEESurfCacheInfo &info) {
  info = VIEESurfCacheInfo();
  if (surface.paletteCount > 0) {
    int format = paletteFormat(surface.paletteStore);
    if (format < 0) return -1;
    int entryBytes = format == GS_PSMCT16 ? 2 : 4;
    info.palette.kind = format;
    info.palette.size = roundUp(surface.paletteCount * entryBytes, kBlockBytes);
  }
  int format = textureFormat(surface.pixelStore);
  if (format < 0) return -1;
  info.texture.kind = format;
  int w = surface.width;
  int h = surface.height;
  int offset = 0;
  // Levels stop once either side falls below 16: a 64 by 64 surface keeps at most three, 64, 32
  // and 16 wide.
  for (int i = 0; i < surface.levelCount && i < VIEESurfCacheInfo::kMaxLevels && w >= 16 && h >= 16; ++i) {
    info.levelAddress[i] = offset;
    offset += levelBytes(format, w, h);
    ++info.levelCount;
    w /= 2;
    h /= 2;
  }
  // For those three levels in PSMT8 the offsets add up to 8192 + 4096 + 2048 = 14336, which
  // becomes two pages, 16384 bytes.
  info.texture.size = roundUp(offset, kPageBytes);
  return 0;
}

int VIEESurfCache::FindFree(VIEESurfAlloc &alloc) {
  // The lower bound is the smallest bucket of this kind that is big enough. When there is none it
  // may land on a larger kind, hence the check of the key's top byte.
  int node = freeMap.LowerBound(FreeKey(alloc.kind, alloc.size));
  if (node != freeMap.End() && static_cast<int>(freeMap.Key(node) >> 24) == alloc.kind) {
    alloc.bucket = freeMap.Value(node);
    return 1;
  }
  // kWholePages is 255, the highest value the top byte can hold, so whatever lies at or after this
  // key is a run of whole pages and needs no check of its kind.
  node = freeMap.LowerBound(FreeKey(kWholePages, alloc.size));
  if (node == freeMap.End()) return 0;
  alloc.bucket = freeMap.Value(node);
  return 1;
}

int VIEESurfCache::evictHead(VIRaster &raster) {
  int entry = lruHead;
  VIEESurfCacheInfo info = entries.Value(entry);
  if (info.palette.size != 0 && Deallocate(info.palette) < 0) return -1;
  if (Deallocate(info.texture) < 0) return -1;
  RemoveFromLRU(entry);
  // The entry's key is the surface's handle. Resetting cacheEntry makes the next Cache call place
  // the surface again instead of using an erased entry.
  VISurface *surface = raster.Surface(entries.Key(entry));
  if (surface != nullptr) surface->cacheEntry = -1;
  entries.Erase(entry);
  return 0;
}

int VIEESurfCache::FindLRU(VIEESurfAlloc &alloc, VIRaster &raster) {
  // One eviction may not be enough, so this repeats until a bucket fits or the list is empty.
  // Entries cached with keepOut are not in the list and so are never evicted here.
  while (!FindFree(alloc)) {
    if (lruHead == -1 || evictHead(raster) < 0) return -1;
  }
  return 1;
}

int VIEESurfCache::placeFreeAfter(int after, int address, int size, int kind) {
  // Inserting before the successor of `after` keeps the pool in address order, provided the new
  // bucket's address lies between the two.
  int h = buckets.Insert(VIEEBucket{address, size, kind, -1}, buckets.Next(after));
  if (h < 0) return -1;
  return AddToFreeMap(h);
}

// Takes the bucket FindFree chose and trims it to the request. For 1024 bytes from three free
// pages at 16384, the two pages from 24576 go back as whole pages, the 7168 bytes from 17408 stay
// free for this format, and the bucket keeps 1024.
int VIEESurfCache::Allocate(VIEESurfAlloc &alloc) {
  int b = alloc.bucket;
  if (RemoveFromFreeMap(b) < 0) return -1;
  int address = buckets[b].address;
  int size = buckets[b].size;
  if (buckets[b].kind == kWholePages && size - alloc.size >= kPageBytes) {
    // The whole pages beyond the request stay free and untied.
    int a = roundUp(address + alloc.size, kPageBytes);
    if (placeFreeAfter(b, a, size - (a - address), kWholePages) < 0) return -1;
    size = a - address;
  }
  // This piece goes in directly after b and so ahead of the whole pages inserted above, which
  // matches their addresses.
  if (alloc.size < size) {
    // The rest of the last page now holds this format only.
    if (placeFreeAfter(b, address + alloc.size, size - alloc.size, alloc.kind) < 0) return -1;
  }
  buckets[b].size = alloc.size;
  buckets[b].kind = alloc.kind;
  bytesInUse += alloc.size;
  return 0;
}

// The free bucket `absorbed` (taken out of the free map here) joins `into`.
int VIEESurfCache::mergeInto(int into, int absorbed) {
  // Just the size of `into` grows, so `absorbed` must be the bucket directly after it in memory.
  if (RemoveFromFreeMap(absorbed) < 0) return -1;
  buckets[into].size += buckets[absorbed].size;
  buckets.Erase(absorbed);
  return 0;
}

// Joins the bucket with free neighbours of its format, then turns the whole pages it covers back
// into untied ones and leaves part pages at either end tied. `b` may come to mean another bucket
// on the way, so alloc.bucket must not be used afterwards.
int VIEESurfCache::Deallocate(VIEESurfAlloc &alloc) {
  int b = alloc.bucket;
  auto mergeNeighbours = [&]() {
    int prev = buckets.Prev(b);
    if (prev != -1 && buckets[prev].freeNode != -1 && buckets[prev].kind == buckets[b].kind) {
      // The earlier bucket survives because its address is the start of the joined run. It leaves
      // the free map since its key still holds the old size; the final AddToFreeMap files it
      // again.
      buckets[prev].size += buckets[b].size;
      buckets.Erase(b);
      b = prev;
      if (RemoveFromFreeMap(b) < 0) return -1;
    }
    int next = buckets.Next(b);
    if (next != buckets.End() && buckets[next].freeNode != -1 && buckets[next].kind == buckets[b].kind) {
      if (mergeInto(b, next) < 0) return -1;
    }
    return 0;
  };
  if (mergeNeighbours() < 0) return -1;
  int kind = buckets[b].kind;
  int start = buckets[b].address;
  int end = start + buckets[b].size;
  // Example: freeing 16384 bytes at 24576 next to a free part page at 17408 of the same format
  // gives one run from 17408 to 40960. It is cut at 24576 into a part page of 7168 bytes and two
  // pages that can become untied.
  if (start % kPageBytes != 0) {
    int a = roundUp(start, kPageBytes);
    if (end > a) {
      // The head stays a part page of this format; from the boundary on is
      // a bucket of its own.
      buckets[b].size = a - start;
      if (AddToFreeMap(b) < 0) return -1;
      int h = buckets.Insert(VIEEBucket{a, end - a, kind, -1}, buckets.Next(b));
      if (h < 0) return -1;
      b = h;
      start = a;
    }
  }
  int size = buckets[b].size;
  if (start % kPageBytes == 0 && size >= kPageBytes) {
    int whole = size / kPageBytes * kPageBytes;
    // A run of 10240 bytes gives one whole page and leaves a tail of 2048 tied to the format.
    if (size > whole) {
      if (placeFreeAfter(b, start + whole, size - whole, kind) < 0) return -1;
      buckets[b].size = whole;
    }
    buckets[b].kind = kWholePages;
    // The kind has just changed, so neighbouring runs of whole pages that did not match in the
    // first pass can join now.
    if (mergeNeighbours() < 0) return -1;
  }
  if (AddToFreeMap(b) < 0) return -1;
  // The bucket may have grown by merging, so the count goes down by what was allocated.
  bytesInUse -= alloc.size;
  return 0;
}

int VIEESurfCache::Decache(VISurface &surface) {
  int entry = surface.cacheEntry;
  if (entry < 0) return 0;
  VIEESurfCacheInfo info = entries.Value(entry);
  // Unlike evictHead, a failure here does not stop the work: the entry and the surface's link to
  // it go in either case, and the failure is just reported.
  int result = 0;
  if (info.palette.size != 0 && Deallocate(info.palette) < 0) result = -1;
  if (Deallocate(info.texture) < 0) result = -1;
  RemoveFromLRU(entry);
  entries.Erase(entry);
  surface.cacheEntry = -1;
  return result;
}

int VIEESurfCache::Set(VISurface &surface, VIEESurfCacheInfo &info, VIMaterialPass &pass) {
  int format = info.texture.kind;
  int w = surface.width;
  int h = surface.height;
  auto block = [&](int level) { return static_cast<uint32_t>(info.levelAddress[level] / kBlockBytes); };
  // Addresses go in as blocks and sides as exponents: a width of 256 gives Log2 9, less 1 is 8.
  uint64_t tex0 = gsTex0(block(0), tbw(format, w / 64), static_cast<uint64_t>(format),
                         static_cast<uint32_t>(Log2(w) - 1), static_cast<uint32_t>(Log2(h) - 1), 1,
                         (pass.flags & VIMaterialPass::kModulate) ? 0 : 1, 0);
  if (info.palette.size != 0) {
    tex0 |= gsTex0Clut(static_cast<uint32_t>(info.paletteAddress / kBlockBytes),
                       static_cast<uint64_t>(info.palette.kind), 0, 0, 1);
  }
  // A bias of 0.5 gives -63.5, cut to -63. Sign extension below keeps it negative in a field wider
  // than the byte.
  int k = static_cast<int>(pass.lodBias * -127.0f);
  uint64_t tex1 = uint64_t(static_cast<uint32_t>(info.levelCount - 1) & 7) << 2 |
                  uint64_t((pass.flags & VIMaterialPass::kNearest) ? 0 : 1) << 5 | uint64_t{5} << 6 |
                  static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(k & 0xFF))) << 32;
  // Packs three levels into a register at 20 bits each, 14 for the block address and 6 for the
  // buffer width. Levels past levelCount have address 0; the top level set in tex1 keeps the GS
  // from reading them.
  auto mip = [&](int first, int widthShift) {
    uint64_t v = 0;
    for (int i = 0; i < 3; ++i) {
      v |= uint64_t(block(first + i) & 0x3FFF) << (20 * i);
      v |= uint64_t(tbw(format, w >> (widthShift + i)) & 0x3F) << (20 * i + 14);
    }
    return v;
  };
  pass.regs[0][0] = tex0;
  pass.regs[0][1] = GS_TEX0_1;
  pass.regs[1][0] = tex1;
  pass.regs[1][1] = GS_TEX1_1;
  pass.regs[2][0] = mip(1, 7);   // widths / 128, / 256, / 512
  pass.regs[2][1] = GS_MIPTBP1_1;
  pass.regs[3][0] = mip(4, 10);  // widths / 1024, / 2048, / 4096
  pass.regs[3][1] = GS_MIPTBP2_1;
  return 0;
}

// Writes from *dma on and leaves it just past the last quadword, so the caller's chain carries on
// from there. The caller must have left enough room.
int VIEESurfCache::ConstructDMAPacket(VISurface &surface, VIEESurfCacheInfo &info, VIDmaTag **dma) {
  VIDmaTag *w = *dma;
  bool palette = info.palette.size != 0;
  int format = info.texture.kind;
  if (palette) {
    uint64_t bitblt = gsBitbltbuf(0, 0, 0, static_cast<uint32_t>(info.paletteAddress / kBlockBytes), 1,
                                  static_cast<uint64_t>(info.palette.kind));
    // The rectangle holds 16 entries for a 4-bit texture and 256 for an 8-bit one.
    uint64_t trxreg = format == GS_PSMT4 ? gsTrxreg(8, 2) : gsTrxreg(16, 16);
    putTransfer(w, kVifFlushA, bitblt, trxreg, surface.paletteHeader, surface.paletteQuadwords);
  }
  int lw = surface.width;
  int lh = surface.height;
  for (int i = 0; i < info.levelCount; ++i) {
    // Must agree with the width Set puts into tex0 and the mip registers, or the texels would be
    // read back from the wrong places.
    uint32_t dbw = indexed(format) ? static_cast<uint32_t>(std::max(lw / 64, 2))
                                   : static_cast<uint32_t>(std::max(lw / 64, 1));
    uint64_t bitblt = gsBitbltbuf(0, 0, 0, static_cast<uint32_t>(info.levelAddress[i] / kBlockBytes), dbw,
                                  static_cast<uint64_t>(format));
    // FLUSHA waits until earlier drawing is done, so memory still in use is not overwritten. With
    // a palette, the transfer above has already waited.
    putTransfer(w, palette ? kVifNop : kVifFlushA, bitblt,
                gsTrxreg(static_cast<uint32_t>(lw), static_cast<uint32_t>(lh)), surface.levels[i].header,
                surface.levels[i].quadwords);
    lw /= 2;
    lh /= 2;
  }
  // The GS may still hold texels from what was at these addresses before, so TEXFLUSH has to
  // follow the last transfer.
  putTag(w, DMA_TAG_CNT, 3, 0, kVifNop, kVifNop);
  putQword(w, 0, uint64_t{kVifNop} | uint64_t{kVifDirect | 2} << 32);
  putQword(w, kFlushGifTag, kGsGifRegsAD);
  putQword(w, 1, GS_TEXFLUSH);
  *dma = w;
  return 0;
}

int VIEESurfCache::Download(VISurface &surface, VIEESurfCacheInfo &info, VIDmaTag **dma) {
  ConstructDMAPacket(surface, info, dma);
  // A new key shows passes holding an older one that their registers are out of date.
  info.key = Key++;
  ++uploadCount;
  return 0;
}

int VIEESurfCache::Cache(VISurface &surface, VIMaterial &material, VIMaterialPass &pass, VIRaster &raster,
                         VIDmaTag **dma, int keepOut) {
  // Changed pixels go through the full path below, which places and uploads the surface afresh.
  if (surface.dirty) Decache(surface);
  if (surface.cacheEntry >= 0) {
    int entry = surface.cacheEntry;
    if (keepOut) {
      RemoveFromLRU(entry);
    } else {
      MoveToLRUEnd(entry);
    }
    VIEESurfCacheInfo &info = entries.Value(entry);
    // The same key means the surface has not been uploaded again since this pass's registers were
    // computed. A pending rebuild recomputes them anyway, because a setter may have changed the
    // filter, modulation or LOD bias they depend on.
    if (!material.rebuild && pass.uploadKey == info.key) return 0;
    Set(surface, info, pass);
    material.rebuild = 1;
    pass.uploadKey = info.key;
    return 0;
  }
  // Entries are found again by handle when evicted: a surface outside the
  // renderer's table cannot be placed.
  if (surface.handle < 0) return -1;
  if (entries.Find(surface.handle) != entries.End()) return -1;  // bookkeeping out of step
  VIEESurfCacheInfo info;
  if (CalcCacheInfo(surface, info) < 0) return -1;
  if (info.palette.size != 0) {
    if (FindLRU(info.palette, raster) < 0) return -1;
    info.paletteAddress = buckets[info.palette.bucket].address;
    if (Allocate(info.palette) < 0) return -1;
  }
  // The palette just placed belongs to no entry yet, so evictions made for the texture cannot take
  // it back.
  if (FindLRU(info.texture, raster) < 0) {
    // The palette's memory goes back rather than staying taken by nothing.
    if (info.palette.size != 0) Deallocate(info.palette);
    return -1;
  }
  int base = buckets[info.texture.bucket].address;
  for (int i = 0; i < info.levelCount; ++i) info.levelAddress[i] += base;
  if (Allocate(info.texture) < 0) return -1;
  int entry = entries.Insert(surface.handle, info);
  if (entry <= 0) {
    if (info.palette.size != 0) Deallocate(info.palette);
    Deallocate(info.texture);
    return -1;
  }
  surface.cacheEntry = entry;
  if (!keepOut) MoveToLRUEnd(entry);
  // The key has to go into the stored entry, not the local copy, because later calls compare
  // against the stored one.
  VIEESurfCacheInfo &placed = entries.Value(entry);
  if (!downloadsOff) Download(surface, placed, dma);
  material.rebuild = 1;
  pass.uploadKey = placed.key;
  Set(surface, placed, pass);
  surface.dirty = 0;
  return 1;
}
