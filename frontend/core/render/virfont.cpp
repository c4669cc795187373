/*
 * Builds a bitmap font in one memory block and copies its glyphs on demand into slots of a 256 x
 * 256 surface. Init measures the widths, creates surface and material, sizes the block and lays
 * out its records; the caller then fills the palette and, through BeginChar and EndChar, the glyph
 * pixels in ascending code order. Unlock sends the palette to the surface and empties the slot
 * cache. After that Cache finds characters by binary search and gives a glyph without a slot the
 * one at the head of the list. Glyph and slot records name each other, so both sides have to
 * change together.
 */
#include "frontend/core/render/virfont.h"

#include <algorithm>
#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/vidictionary.h"

namespace {
// Where a glyph record keeps its character code.
constexpr int kGlyphCodeAt = 6;
}  // namespace

VIRFont::VIRFont() { Clear(); }

VIRFont::~VIRFont() { Clear(); }

// Frees the data block alone. The surface and material ids are forgotten, not released, so
// ReleaseResources has to run before this while they are still held. The table pointers point into
// data and are cleared with it.
int VIRFont::Clear() {
  VIMemFree(data);
  data = nullptr;
  dataSize = 0;
  locked = 0;
  surface = material = -1;
  height = widest = 0;
  pixelStore = VIPixelStoreIndex8;
  paletteStore = VIPixelStoreRGBA32;
  written = count = slotCount = slotCapacity = paletteCount = 0;
  head = tail = -1;
  glyphTable = slotTable = palette = glyphPixels = nullptr;
  return 0;
}

// Glyph rows are packed without padding, so this is also the step between rows in the data block.
// An odd 4-bit row takes a whole last byte: 5 pixels need 3 bytes.
int VIRFont::RowBytes(int store, int w) {
  switch (store) {
    case VIPixelStoreIndex4: return (w + 1) / 2;
    case VIPixelStoreIndex8: return w;
    case VIPixelStoreRGBA32:
    case VIPixelStoreRGB32:
    case 6: return 4 * w;
    case VIPixelStoreRGB24: return 3 * w;
    case VIPixelStoreRGBA16: return 2 * w;
    default: return -1;
  }
}

// The record comes back as a decoded copy; a change to it counts only once putGlyph has written it
// back.
VIRFont::Glyph VIRFont::GlyphAt(int g) const {
  const unsigned char *p = glyphTable + kGlyphBytes * g;
  return {VILoadLE<uint32_t>(p), VILoadLE<uint16_t>(p + 4), VILoadLE<uint16_t>(p + kGlyphCodeAt),
          VILoadLE<uint16_t>(p + 8), p[10]};
}

void VIRFont::putGlyph(int g, const Glyph &v) {
  unsigned char *p = glyphTable + kGlyphBytes * g;
  VIStoreLE<uint32_t>(p, v.offset);
  VIStoreLE<uint16_t>(p + 4, v.rowBytes);
  VIStoreLE<uint16_t>(p + kGlyphCodeAt, v.code);
  VIStoreLE<uint16_t>(p + 8, v.slot);
  p[10] = v.width;
  p[11] = 0;
}

VIRFont::Slot VIRFont::SlotAt(int s) const {
  const unsigned char *p = slotTable + kSlotBytes * s;
  Slot v;
  v.offset = VILoadLE<uint32_t>(p);
  v.next = VILoadLE<int32_t>(p + 4);
  v.prev = VILoadLE<int32_t>(p + 8);
  v.glyph = VILoadLE<uint16_t>(p + 12);
  v.x = VILoadLE<int32_t>(p + 16);
  v.y = VILoadLE<int32_t>(p + 20);
  for (int i = 0; i < 8; ++i) v.uv[i] = VILoadLE<float>(p + 24 + 4 * i);
  return v;
}

// Fields fill the first 24 bytes and the eight floats the other 32, which makes kSlotBytes. Bytes
// 14 and 15 are padding that keeps x at a multiple of four.
void VIRFont::putSlot(int s, const Slot &v) {
  unsigned char *p = slotTable + kSlotBytes * s;
  VIStoreLE<uint32_t>(p, v.offset);
  VIStoreLE<int32_t>(p + 4, v.next);
  VIStoreLE<int32_t>(p + 8, v.prev);
  VIStoreLE<uint16_t>(p + 12, v.glyph);
  VIStoreLE<uint16_t>(p + 14, 0);
  VIStoreLE<int32_t>(p + 16, v.x);
  VIStoreLE<int32_t>(p + 20, v.y);
  for (int i = 0; i < 8; ++i) VIStoreLE<float>(p + 24 + 4 * i, v.uv[i]);
}

// Has to run before CreateResources and InitSlots, which both size the cells from widest.
int VIRFont::CalcMaxWidth(int n, unsigned char *widths) {
  widest = 0;
  for (int i = 0; i < n; ++i) widest = std::max(widest, static_cast<int32_t>(widths[i]));
  return widest;
}

int VIRFont::CreateResources(VIRaster &raster, VIDictionary &dictionary, int, int h, VIBitDepth depth, int opaque) {
  surface = raster.CreateSurface(0);
  if (surface < 0) return -1;
  raster.ShareSurface(surface);
  // A height of 0 would make every glyph a cell of nothing.
  if (h < 1) return -1;
  // An upper bound, needed to size the slot table before the cells are laid out. With h 20 and
  // widest 24 it is 12 * 10 = 120, while InitSlots, cutting 24 x 24 cells, finds room for 100.
  slotCapacity = (kSurfaceSize / h) * (kSurfaceSize / std::max(h, static_cast<int>(widest)));
  if (slotCapacity < 1) return -1;
  VISurface &s = *raster.Surface(surface);
  if (s.Init(raster, kSurfaceSize, kSurfaceSize, depth, 1) < 0) return -1;
  pixelStore = s.pixelStore;
  // The font takes its stores from what the surface chose, not from depth, so glyph rows can be
  // copied to it without conversion.
  if (s.paletteCount > 0) {
    paletteStore = s.paletteStore;
    if (pixelStore == VIPixelStoreIndex4) {
      paletteCount = 16;
    } else if (pixelStore == VIPixelStoreIndex8) {
      paletteCount = 256;
    } else {
      return -1;
    }
  } else {
    paletteCount = 0;
  }
  material = raster.CreateMaterial(0);
  if (material < 0) return -1;
  raster.ShareMaterial(material);
  VIMaterial &m = *raster.Material(material);
  m.Init(1);
  m.SetLayerTexture(0, surface, raster, dictionary);
  m.SetLayerWrapMode(0, VIMaterialWrapClampUV);
  m.SetLayerBlendMode(0, opaque ? VIAlphaBlendOpaque : VIAlphaBlendAlpha);
  m.SetLayerColor(0, VIColor32(255, 255, 255, 255));
  m.SetDither(0);
  return 0;
}

// Adds up the block in the order Allocate divides it: glyph table, slot table, pixels, palette. It
// uses slotCapacity, not slotCount, which is not known yet.
int VIRFont::CalcDataSize(unsigned char *widths) {
  int size = kGlyphBytes * count + kSlotBytes * slotCapacity;
  for (int i = 0; i < count; ++i) {
    int row = RowBytes(pixelStore, widths[i]);
    if (row < 0) return -1;
    size += height * row;
  }
  // Palette entries are counted and copied as 4 bytes each, so no other palette store is accepted.
  if (paletteCount > 0 && paletteStore != VIPixelStoreRGBA32) return -1;
  size += 4 * paletteCount;
  dataSize = size;
  return 0;
}

int VIRFont::Allocate() {
  VIMemFree(data);
  data = nullptr;
  if (dataSize > 0) {
    data = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(dataSize)));
    if (data == nullptr) return -1;
    std::memset(data, 0, static_cast<size_t>(dataSize));
  }
  // The tables follow one another from the front, but the palette is measured back from the end,
  // because the glyph pixels between them vary in size. Any change here has to match CalcDataSize.
  glyphTable = data;
  slotTable = data ? data + kGlyphBytes * count : nullptr;
  glyphPixels = data ? slotTable + kSlotBytes * slotCapacity : nullptr;
  palette = data ? data + dataSize - 4 * paletteCount : nullptr;
  return 0;
}

// Every slot free, listed in order: slot 0 is reused first.
void VIRFont::freeSlotsInOrder() {
  for (int i = 0; i < slotCount; ++i) {
    Slot v = SlotAt(i);
    v.glyph = kNone;
    v.prev = i - 1;
    v.next = i + 1 < slotCount ? i + 1 : -1;
    putSlot(i, v);
  }
  head = slotCount > 0 ? 0 : -1;
  tail = slotCount - 1;
}

// Locks the surface just to learn its pitch and store, and cuts it into cells from left to right,
// then downwards. Each slot's offset counts from the start of the level's pixels, so it stays
// valid for later locks.
int VIRFont::InitSlots(VIRaster &raster) {
  VISurface &s = *raster.Surface(surface);
  int pitch;
  VIPixelStore store;
  unsigned char *pixels;
  if (s.LockMipLevel(0, pitch, store, &pixels) < 0) return -1;
  int cell = std::max(height, widest);
  // Two 4-bit pixels share a byte, so an even cell makes every slot start on a whole byte: a cell
  // of 17 becomes 18, or 9 bytes.
  if (store == VIPixelStoreIndex4) cell = (cell + 1) & ~1;
  int cellBytes = RowBytes(store, cell);
  int rows = s.height / cell;
  int columns = s.width / cell;
  slotCount = std::min(rows * columns, static_cast<int>(slotCapacity));
  for (int i = 0; i < slotCount; ++i) {
    Slot v{};
    v.x = (i % columns) * cell;
    v.y = (i / columns) * cell;
    v.offset = static_cast<uint32_t>(v.y * pitch + (i % columns) * cellBytes);
    putSlot(i, v);
  }
  freeSlotsInOrder();
  return s.UnlockMipLevel(0);
}

// Gives each glyph its pixel area, one after another, with offsets counted from data rather than
// from glyphPixels. Codes stay 0 until BeginChar sets them.
int VIRFont::InitChars(unsigned char *widths) {
  uint32_t offset = static_cast<uint32_t>(glyphPixels - data);
  for (int i = 0; i < count; ++i) {
    int row = RowBytes(pixelStore, widths[i]);
    if (row < 0) return -1;
    putGlyph(i, Glyph{offset, static_cast<uint16_t>(row), 0, kNone, widths[i]});
    offset += static_cast<uint32_t>(height * row);
  }
  return 0;
}

// The order matters: the widths decide the slot capacity, the surface decides the pixel store, and
// both decide the block size. On failure, a surface or material already made stays in its member
// for ReleaseResources.
int VIRFont::Init(VIRaster &raster, VIDictionary &dictionary, int n, unsigned char *widths, int h, VIBitDepth depth,
                  int opaque) {
  height = h;
  count = n;
  CalcMaxWidth(n, widths);
  if (CreateResources(raster, dictionary, n, h, depth, opaque) < 0) return -1;
  if (CalcDataSize(widths) < 0) return -1;
  if (Allocate() < 0) return -1;
  if (InitSlots(raster) < 0) return -1;
  return InitChars(widths);
}

// Does not touch written, so glyphs added under a later lock follow those already there.
int VIRFont::Lock(VIRaster &) {
  if (locked) return -1;
  locked = 1;
  return 0;
}

// Ends an editing session. Resetting the cache makes changed glyph pixels reach the surface, since
// the next use of each glyph copies it again.
int VIRFont::Unlock(VIRaster &raster) {
  if (!locked) return -1;
  locked = 0;
  return ResetCache(raster);
}

// Hands out the font's own copy of the palette; entries written here reach the surface when
// ResetCache runs.
int VIRFont::Palette(int &n, VIPixelStore &store, unsigned char **entries) {
  if (paletteCount == 0) return -1;
  n = paletteCount;
  store = static_cast<VIPixelStore>(paletteStore);
  *entries = palette;
  return 0;
}

// Opens the next unwritten glyph, whose width was fixed by its position in Init's widths. Codes
// have to come in ascending order, because FindChar searches by halves. The glyph is not findable
// until EndChar counts it.
int VIRFont::BeginChar(unsigned short code, int &rowBytes, unsigned char **pixels) {
  if (written >= count) return -1;  // every glyph is written
  Glyph g = GlyphAt(written);
  g.code = code;
  putGlyph(written, g);
  rowBytes = g.rowBytes;
  *pixels = data + g.offset;
  return 0;
}

int VIRFont::EndChar() {
  ++written;
  return 0;
}

// Copies the palette to the surface and breaks every link between glyphs and slots. Clearing one
// side alone would let a glyph claim a slot that now holds another's pixels.
int VIRFont::ResetCache(VIRaster &raster) {
  VISurface &s = *raster.Surface(surface);
  int n;
  VIPixelStore store;
  unsigned char *entries;
  if (s.LockPalette(n, store, &entries) < 0) return -1;
  // Without a palette both counts are 0 and entries is null, so the copy is skipped.
  int copy = std::min(static_cast<int>(paletteCount), n);
  if (copy > 0) std::memcpy(entries, palette, static_cast<size_t>(4 * copy));
  if (s.UnlockPalette() < 0) return -1;
  freeSlotsInOrder();
  for (int g = 0; g < written; ++g) {
    Glyph v = GlyphAt(g);
    v.slot = kNone;
    putGlyph(g, v);
  }
  return 0;
}

// Searches the written glyphs alone; with none written, high starts at -1 and the result is -1.
// For codes 65, 66, 70, a search for 70 tries index 1, then finds index 2.
int VIRFont::FindChar(unsigned short code) {
  int low = 0, high = written - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    // The code alone: decoding the whole record at every step was most of
    // the cost of measuring a text.
    uint16_t c = VILoadLE<uint16_t>(glyphTable + kGlyphBytes * middle + kGlyphCodeAt);
    if (c == code) return middle;
    if (c < code) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// Marks a slot as the most recently used, which leaves the least recently used one at head. In the
// list 0, 1, 2, moving 0 gives 1, 2, 0.
void VIRFont::moveToTail(int s) {
  Slot v = SlotAt(s);
  if (tail == s) return;
  if (v.prev != -1) {
    Slot p = SlotAt(v.prev);
    p.next = v.next;
    putSlot(v.prev, p);
  } else {
    head = v.next;
  }
  if (v.next != -1) {
    Slot n = SlotAt(v.next);
    n.prev = v.prev;
    putSlot(v.next, n);
  }
  v.prev = tail;
  v.next = -1;
  putSlot(s, v);
  // The tail is read only now because it may be the neighbour rewritten above; an earlier copy
  // would put back its old prev.
  if (tail != -1) {
    Slot t = SlotAt(tail);
    t.next = s;
    putSlot(tail, t);
  }
  tail = s;
  if (head == -1) head = s;
}

// Makes sure each character's glyph is in a slot and stores its index in glyphs, which needs room
// for max entries. Null or empty text gives 0.
template <typename C>
int VIRFont::cache(VIRaster &raster, const C *text, int max, int *glyphs) {
  if (text == nullptr || text[0] == 0 || max < 1) return 0;
  VISurface &s = *raster.Surface(surface);
  float invW = 1.0f / static_cast<float>(s.width);
  float invH = 1.0f / static_cast<float>(s.height);
  bool lockedHere = false;
  int pitch = 0;
  VIPixelStore store;
  unsigned char *pixels = nullptr;
  int n = 0;
  int result = 0;
  for (; n < max && text[n] != 0; ++n) {
    int g = FindChar(static_cast<unsigned short>(text[n]));
    // A character the font lacks is shown as '?'; if that is missing too, the call fails.
    if (g < 0) g = FindChar('?');
    if (g < 0 || head < 0) {
      result = -1;
      break;
    }
    Glyph glyph = GlyphAt(g);
    if (glyph.slot == kNone) {
      int slot = head;
      Slot v = SlotAt(slot);
      // The slot still belongs to another glyph. That glyph has to lose its slot number, or its
      // next use would show the new pixels.
      if (v.glyph != kNone) {
        Glyph old = GlyphAt(v.glyph);
        old.slot = kNone;
        putGlyph(v.glyph, old);
      }
      glyph.slot = static_cast<uint16_t>(slot);
      putGlyph(g, glyph);
      v.glyph = static_cast<uint16_t>(g);
      // The texture rectangle covers the glyph's own width, not the whole cell. For x 24 and width
      // 10, x0 is 24 / 256 and x1 is 34 / 256.
      float x0 = static_cast<float>(v.x) * invW, x1 = static_cast<float>(v.x + glyph.width) * invW;
      float y0 = static_cast<float>(v.y) * invH, y1 = static_cast<float>(v.y + height) * invH;
      const float uv[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
      std::copy(uv, uv + 8, v.uv);
      putSlot(slot, v);
      // The surface is locked at the first miss and kept locked for the rest of the text, so a
      // text already cached never locks it or marks it dirty.
      if (!lockedHere) {
        if (s.LockMipLevel(0, pitch, store, &pixels) < 0) {
          result = -1;
          break;
        }
        lockedHere = true;
      }
      for (int row = 0; row < height; ++row) {
        std::memcpy(pixels + v.offset + row * pitch, data + glyph.offset + row * glyph.rowBytes, glyph.rowBytes);
      }
    }
    // Hits move as well as misses, so a glyph used earlier in this text is the last to be evicted.
    moveToTail(glyph.slot);
    glyphs[n] = g;
  }
  if (lockedHere && s.UnlockMipLevel(0) < 0) result = -1;
  if (result < 0) return -1;
  // Up to slotCount characters cannot push each other out. Beyond that an early glyph may have
  // lost its slot, so the text is refused; repeated characters count each time.
  return n > slotCount ? -1 : n;
}

// Bytes are read as unsigned, so byte 0xE9 looks up code 0x00E9.
int VIRFont::Cache(VIRaster &raster, const char *text, int max, int *glyphs) {
  return cache(raster, reinterpret_cast<const unsigned char *>(text), max, glyphs);
}

int VIRFont::Cache(VIRaster &raster, const unsigned short *text, int max, int *glyphs) {
  return cache(raster, text, max, glyphs);
}

// Falls back to '?' as cache does, so the measured width matches the glyph drawn.
int VIRFont::widthOf(unsigned short code) {
  int g = FindChar(code);
  if (g < 0) g = FindChar('?');
  return g < 0 ? -1 : GlyphAt(g).width;
}

int VIRFont::GetWidth(char c) {
  // The character widens as a signed byte: 128 to 255 become 0xFF80 to 0xFFFF.
  return widthOf(static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(c))));
}

int VIRFont::GetWidth(unsigned short c) { return widthOf(c); }

// Spacing is added after the last character too: widths 10 and 12 with spacing 1 give 24. Null or
// empty text gives 0.
template <typename C>
int VIRFont::stringWidth(const C *text, int spacing) {
  int sum = 0;
  for (int i = 0; text != nullptr && text[i] != 0; ++i) {
    int w = widthOf(static_cast<unsigned short>(text[i]));
    if (w < 0) return -1;
    sum += w + spacing;
  }
  return sum;
}

int VIRFont::GetStringWidth(const char *text, int spacing) {
  return stringWidth(reinterpret_cast<const unsigned char *>(text), spacing);
}

int VIRFont::GetStringWidth(const unsigned short *text, int spacing) { return stringWidth(text, spacing); }

// Tries both releases even if the first fails, and forgets the ids either way, so a second call
// does nothing.
int VIRFont::ReleaseResources(VIRaster &raster, VIDictionary &dictionary) {
  int result = 0;
  if (material != -1 && raster.ReleaseMaterial(material, dictionary) < 0) result = -1;
  if (surface != -1 && raster.ReleaseSurface(surface, dictionary) < 0) result = -1;
  material = surface = -1;
  return result;
}
