// Surfaces, surface arrays and fonts of scene files, and the row conversions
// from the file's source depths into the stores the renderer reports.
#include <algorithm>
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"

namespace {

// The arguments go to memory in the order given, so each caller sets the channel order by how it
// passes them.
inline void put4(unsigned char *d, unsigned char a, unsigned char b, unsigned char c, unsigned char e) {
  d[0] = a;
  d[1] = b;
  d[2] = c;
  d[3] = e;
}

// 16-bit colour: 5 bits each of red, green and blue from bit 0, the alpha
// flag in bit 15.
inline uint16_t pack16(unsigned r, unsigned g, unsigned b, bool alpha) {
  // The low three bits of each channel are dropped. For example, red 255, green 128, blue 8 with
  // alpha gives 31, 16 and 1, packed as 0x861F. Inputs must not exceed 255, or a channel would
  // spill into the next field.
  return static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (alpha ? 0x8000u : 0u));
}

}  // namespace

// ---- row conversions ----

int VIESFParse::Convert4(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count) {
  switch (store) {
    case VIPixelStoreIndex4:
      // Two pixels share a byte and an odd count rounds up, so 5 pixels copy 3 bytes.
      std::memcpy(dst, src, static_cast<size_t>((count + 1) / 2));
      return 0;
    case VIPixelStoreIndex8:
      // The low half of a byte is the earlier pixel: 0x52 gives 2, then 5. Pixel 3 is read from
      // byte 1 with a shift of 4.
      for (int i = 0; i < count; ++i) dst[i] = (src[i >> 1] >> ((i & 1) * 4)) & 15;
      return 0;
    case VIPixelStoreBGRA32:
      for (int i = 0; i < count; ++i) {
        // Expanding to full colour reads colorTable, so readPalette must have run for this image
        // first.
        const VIColor32 &c = colorTable[(src[i >> 1] >> ((i & 1) * 4)) & 15];
        put4(dst + 4 * i, c.b, c.g, c.r, c.a);
      }
      return 0;
    default:
      return -1;
  }
}

int VIESFParse::Convert8(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count) {
  switch (store) {
    case VIPixelStoreIndex8:
      std::memcpy(dst, src, static_cast<size_t>(count));
      return 0;
    case VIPixelStoreBGRA32:
      for (int i = 0; i < count; ++i) {
        // A byte index cannot exceed 255, so it stays inside the 256 entries of the table. As with
        // Convert4, the palette has to be loaded beforehand.
        const VIColor32 &c = colorTable[src[i]];
        put4(dst + 4 * i, c.b, c.g, c.r, c.a);
      }
      return 0;
    default:
      return -1;
  }
}

int VIESFParse::Convert16(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count) {
  switch (store) {
    case VIPixelStoreRGBA32:
    case VIPixelStoreRGB32:
    case VIPixelStoreBGRA32:
      for (int i = 0; i < count; ++i) {
        unsigned v = VILoadLE<uint16_t>(src + 2 * i);
        // Five bits are scaled by 8, so a full channel comes out as 248, not 255.
        unsigned char r = static_cast<unsigned char>((v & 31) * 8);
        unsigned char g = static_cast<unsigned char>((v >> 5 & 31) * 8);
        unsigned char b = static_cast<unsigned char>((v >> 10 & 31) * 8);
        // The alpha flag becomes 128 or 0, and 128 is also the lowest value Convert32 turns back
        // into a set flag. A store without alpha gets 255. For example, 0x801F gives red 248,
        // green 0, blue 0 and alpha 128.
        unsigned char a = store == VIPixelStoreRGB32 ? 255 : static_cast<unsigned char>((v >> 15) * 128);
        if (store == VIPixelStoreBGRA32) {
          put4(dst + 4 * i, b, g, r, a);
        } else {
          put4(dst + 4 * i, r, g, b, a);
        }
      }
      return 0;
    case VIPixelStoreRGBA16:
      // The store has the same bit layout as the source, so the row is copied unchanged.
      std::memcpy(dst, src, static_cast<size_t>(count) * 2);
      return 0;
    default:
      return -1;
  }
}

int VIESFParse::Convert24(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count) {
  switch (store) {
    case VIPixelStoreRGBA32:
    case VIPixelStoreRGB32:
      // The source has no alpha, so each pixel is made opaque; the 16-bit case below sets the
      // alpha flag for the same reason.
      for (int i = 0; i < count; ++i) put4(dst + 4 * i, src[3 * i], src[3 * i + 1], src[3 * i + 2], 255);
      return 0;
    case VIPixelStoreRGB24:
      std::memcpy(dst, src, static_cast<size_t>(count) * 3);
      return 0;
    case VIPixelStoreRGBA16:
      for (int i = 0; i < count; ++i)
        VIStoreLE<uint16_t>(dst + 2 * i, pack16(src[3 * i], src[3 * i + 1], src[3 * i + 2], true));
      return 0;
    case VIPixelStoreBGRA32:
      for (int i = 0; i < count; ++i) put4(dst + 4 * i, src[3 * i + 2], src[3 * i + 1], src[3 * i], 255);
      return 0;
    default:
      return -1;
  }
}

int VIESFParse::Convert32(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count) {
  switch (store) {
    case VIPixelStoreRGBA32:
      std::memcpy(dst, src, static_cast<size_t>(count) * 4);
      return 0;
    case VIPixelStoreRGB32:
      // The source alpha is dropped and replaced with 255.
      for (int i = 0; i < count; ++i) put4(dst + 4 * i, src[4 * i], src[4 * i + 1], src[4 * i + 2], 255);
      return 0;
    case VIPixelStoreRGBA16:
      for (int i = 0; i < count; ++i)
        VIStoreLE<uint16_t>(dst + 2 * i, pack16(src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3] >= 128));
      return 0;
    case VIPixelStoreBGRA32:
      for (int i = 0; i < count; ++i) put4(dst + 4 * i, src[4 * i + 2], src[4 * i + 1], src[4 * i], src[4 * i + 3]);
      return 0;
    default:
      return -1;
  }
}

// Picks the conversion by source depth. An unknown depth, or a store the depth cannot be turned
// into, returns -1 with nothing written to dst.
int VIESFParse::convertRow(int depth, VIPixelStore store, unsigned char *src, unsigned char *dst, int count) {
  switch (depth) {
    case VIBitDepth4: return Convert4(store, src, dst, count);
    case VIBitDepth8: return Convert8(store, src, dst, count);
    case VIBitDepth16: return Convert16(store, src, dst, count);
    case VIBitDepth24: return Convert24(store, src, dst, count);
    case VIBitDepth32: return Convert32(store, src, dst, count);
    default: return -1;
  }
}

// Asking the conversion itself keeps this answer in step with the switches above when a store is
// added or removed.
bool VIESFParse::converts(int depth, VIPixelStore store) {
  // One pixel of zeros through the conversion, into room for any store.
  unsigned char pixel[4] = {}, out[4];
  return convertRow(depth, store, pixel, out, 1) == 0;
}

// Gives the least number of bytes a row of count pixels occupies, matching what the conversions
// read. At 4 bits an odd count rounds up, so 5 pixels need 3 bytes. Rows in the file may be
// longer.
long VIESFParse::SourceRowBytes(int depth, long count) {
  switch (depth) {
    case VIBitDepth4: return (count + 1) / 2;
    case VIBitDepth8: return count;
    case VIBitDepth16: return 2 * count;
    case VIBitDepth24: return 3 * count;
    case VIBitDepth32: return 4 * count;
    default: return -1;
  }
}

// Halves each side, rounding down but not below 1: 8 by 2 becomes 4 by 1, then 2 by 1, then 1 by
// 1.
void VIESFParse::NextMipSize(int &w, int &h) {
  w = std::max(1, w / 2);
  h = std::max(1, h / 2);
}

// ---- palettes ----

int VIESFParse::readPalette(VIESFBody &body, int &count) {
  int32_t n;
  unsigned char *entries;
  // The colour table holds 256 entries.
  if (!body.Get(n) || n < 0 || n > kColorTableSize || !body.Take(static_cast<size_t>(n) * 4, entries)) return -1;
  std::memcpy(colorTable, entries, static_cast<size_t>(n) * 4);
  count = n;
  return 0;
}

// ---- surfaces ----

int VIESFParse::ParseSurfaceObj() {
  // With no renderer the record is left unread and this still counts as success, with 0 in place
  // of a handle.
  if (!raster) return leave(0);
  progress();
  VIESFBody body;
  if (loadBody(body) < 0) return -1;
  uint32_t hash;
  if (!body.Get(hash)) return -1;
  int handle;
  int found = lookUp(hash, VIResourceSurface, handle);
  if (found < 0) return -1;
  // A surface that is already loaded is reused and its pixels are not read again.
  if (found > 0) return leave(handle);

  int32_t width, height, depth, levels;
  if (!body.Get(width) || !body.Get(height) || !body.Get(depth) || !body.Get(levels)) return -1;
  // Zero levels are allowed, in which case both level loops below do nothing.
  if (depth < VIBitDepth4 || depth > VIBitDepth32 || width < 1 || height < 1 || levels < 0) return -1;
  const bool indexed = depth == VIBitDepth4 || depth == VIBitDepth8;
  // Everything the record declares is checked before the surface exists.
  VIESFBody check = body;
  if (indexed) {
    int32_t n;
    if (!check.Get(n) || n < 0 || n > kColorTableSize || !check.Skip(static_cast<size_t>(n) * 4)) return -1;
  }
  // Marks the start of the first level, past any palette, so the loading pass can return to it.
  const VIESFBody pixelsAt = check;
  for (int level = 0, w = width, h = height; level < levels; ++level, NextMipSize(w, h)) {
    int32_t rowBytes = 0;
    // Rows may be padded but not short: a 24-bit level 5 pixels wide needs 15 bytes, so 16 passes
    // and 14 fails. The upper limit also bounds the product taken below.
    if (!check.Get(rowBytes) || rowBytes < 0 || rowBytes > kSurfaceRowBytes || rowBytes < SourceRowBytes(depth, w))
      return -1;
    if (!check.Skip(static_cast<size_t>(rowBytes) * static_cast<size_t>(h))) return -1;
  }

  handle = raster->CreateSurface(perm);
  if (handle < 0) return -1;
  VISurface &s = *raster->Surface(handle);
  if (reg(s.resource, hash, VIResourceSurface, handle) < 0) return -1;
  if (s.Init(*raster, width, height, static_cast<VIBitDepth>(depth), levels) < 0) return -1;

  if (indexed) {
    int n;
    // The table is filled even when the surface has no palette of its own, because expanding
    // indices to full colour reads it.
    if (readPalette(body, n) < 0) return -1;
    if (s.paletteCount > 0) {
      int entries;
      VIPixelStore store;
      unsigned char *to;
      if (s.LockPalette(entries, store, &to) < 0) return -1;
      // Copies no more than both sides hold: 256 colours in the file and 16 entries in the surface
      // convert 16. The result is tested after the unlock, so a failed conversion does not leave
      // the palette locked.
      int converted = Convert32(store, reinterpret_cast<unsigned char *>(colorTable), to, std::min(n, entries));
      if (s.UnlockPalette() < 0 || converted < 0) return -1;
    }
  }
  body = pixelsAt;
  int w = width, h = height;
  // The surface may have fewer levels than the file declares; the remaining ones are then left
  // unread.
  for (int level = 0; level < levels && level < s.levelCount; ++level, NextMipSize(w, h)) {
    int stride;
    VIPixelStore store;
    unsigned char *to;
    if (s.LockMipLevel(level, stride, store, &to) < 0) return -1;
    int32_t rowBytes = 0;
    // The results of Get and Take go untested in this loop because the checking pass has already
    // walked the same bytes.
    body.Get(rowBytes);
    // A store the depth has no conversion to fails before a pixel is written.
    int ok = converts(depth, store) ? 0 : -1;
    // The destination moves on by its stride and the source by the declared row length, so padding
    // on either side is stepped over.
    for (int row = 0; row < h && ok == 0; ++row, to += stride) {
      unsigned char *from = nullptr;
      body.Take(static_cast<size_t>(rowBytes), from);
      ok = convertRow(depth, store, from, to, w);
    }
    // The level is unlocked first and the conversion result tested after, so an error does not
    // leave it locked.
    if (s.UnlockMipLevel(level) < 0 || ok < 0) return -1;
  }
  return leave(handle);
}

int VIESFParse::ParseSurface() {
  unsigned short version;
  if (enter(0x1000, version) < 0) return -1;
  return ParseSurfaceObj();
}

// Expects the array object to be open already, as ParseSimpleSpriteObj leaves it;
// ParseSurfaceArray opens it first.
int VIESFParse::ParseSurfaceArrayObj() {
  if (!raster) return leave(0);
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseSurface() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseSurfaceArray() {
  unsigned short version;
  if (enter(0x1001, version) < 0) return -1;
  return ParseSurfaceArrayObj();
}

// Like ParseSurfaceArray, but keeps the handles in file order. A surface that occurs twice yields
// the same handle twice.
int VIESFParse::ParseSurfaces(VIArray<int> &handles) {
  unsigned short version;
  if (enter(0x1001, version) < 0) return -1;
  if (handles.Init(file->NumSubObjects()) < 0) return -1;
  for (int i = 0; i < handles.Size(); ++i) {
    handles[i] = ParseSurface();
    if (handles[i] < 0) return -1;
  }
  return leave(0);
}

// ---- fonts ----

int VIESFParse::ParseFontObj() {
  // A font is drawn through the renderer: without one it is skipped.
  if (!raster) return leave(0);
  // A font record holds three objects in a row: the header, one width byte for each glyph, and
  // then the palette and glyph rows.
  unsigned short type, version;
  VIESFBody body;
  uint32_t hash;
  // Headers before version 1 have no such field and count as opaque.
  int32_t count, height, depth, opaque = 1;
  if (file->ReadBegin(type, version) < 0 || loadBody(body) < 0) return -1;
  if (!body.Get(hash) || !body.Get(count) || !body.Get(height) || !body.Get(depth)) return -1;
  if (version >= 1 && !body.Get(opaque)) return -1;
  if (file->ReadEnd() < 0) return -1;
  int handle;
  int found = lookUp(hash, VIResourceFont, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);
  if (count < 0 || depth < VIBitDepth4 || depth > VIBitDepth32 || height < 1 || height > VIRFont::kSurfaceSize ||
      !dictionary)
    return -1;

  // An empty font still asks for one byte, so a null result can only mean that the allocation
  // failed.
  unsigned char *widths = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(count > 0 ? count : 1)));
  if (!widths) return -1;
  int result = -1;
  // The loop runs once. Each break leads to the single VIMemFree below, with result still -1
  // unless the end was reached.
  do {
    unsigned char *from = nullptr;
    if (file->ReadBegin(type, version) < 0 || loadBody(body) < 0 || !body.Take(static_cast<size_t>(count), from))
      break;
    // The widths are copied out because body is loaded again with the glyph object, and they are
    // needed until the last glyph.
    std::memcpy(widths, from, static_cast<size_t>(count));
    if (file->ReadEnd() < 0 || file->ReadBegin(type, version) < 0 || loadBody(body) < 0) break;

    // The glyphs' rows are checked before the font exists.
    const bool indexed = depth == VIBitDepth4 || depth == VIBitDepth8;
    VIESFBody check = body;
    int32_t paletteCount = 0;
    if (indexed && (!check.Get(paletteCount) || paletteCount < 0 || paletteCount > kColorTableSize ||
                    !check.Skip(static_cast<size_t>(paletteCount) * 4)))
      break;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      uint16_t code = 0;
      int32_t rowBytes = 0;
      // The minimum row length depends on each glyph's own width, and a glyph of width 0 may have
      // empty rows. The && order makes sure that rowBytes is tested only after it has been read.
      ok = check.Get(code) && check.Get(rowBytes) && rowBytes >= 0 && rowBytes <= kFontRowBytes &&
           rowBytes >= SourceRowBytes(depth, widths[i]) &&
           check.Skip(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    }
    if (!ok) break;

    handle = raster->CreateFont(perm);
    if (handle < 0) break;
    VIRFont &font = *raster->Font(handle);
    if (font.Init(*raster, *dictionary, count, widths, height, static_cast<VIBitDepth>(depth), opaque) < 0) break;
    if (reg(font.resource, hash, VIResourceFont, handle) < 0 || font.Lock(*raster) < 0) break;
    if (indexed) {
      int n;
      // Cannot fail here, as the same count and bytes passed the check above. It also moves body
      // on to the first glyph, which is needed even when the font has no palette.
      readPalette(body, n);
      if (font.IsPalettized()) {
        int entries;
        VIPixelStore store;
        unsigned char *to;
        if (font.Palette(entries, store, &to) < 0 ||
            Convert32(store, reinterpret_cast<unsigned char *>(colorTable), to, std::min(n, entries)) < 0)
          break;
      }
    }
    VIPixelStore store = static_cast<VIPixelStore>(font.PixelStore());
    // Settled once for all glyphs, which is why the result of convertRow is not tested in the loop
    // below.
    if (!converts(depth, store)) break;
    for (int i = 0; i < count && ok; ++i) {
      progress();
      uint16_t code = 0;
      int32_t rowBytes = 0;
      // Code and row length were already verified for each glyph, so these reads go untested.
      body.Get(code);
      body.Get(rowBytes);
      int stride;
      unsigned char *to;
      if (font.BeginChar(code, stride, &to) < 0) {
        ok = false;
        break;
      }
      // All glyphs share the font's height, while the number of pixels per row comes from the
      // glyph's own width.
      for (int row = 0; row < height; ++row, to += stride) {
        body.Take(static_cast<size_t>(rowBytes), from);
        convertRow(depth, store, from, to, widths[i]);
      }
      font.EndChar();
    }
    // The glyph object is closed here, so that leave below closes the font record itself.
    if (!ok || file->ReadEnd() < 0 || font.Unlock(*raster) < 0) break;
    result = 0;
  } while (false);
  VIMemFree(widths);
  if (result < 0) return -1;
  return leave(0);
}
