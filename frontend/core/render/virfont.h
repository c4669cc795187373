// A bitmap font whose glyphs live in main memory and are drawn from one
// 256 x 256 surface cut into square cells, the slots, used as a least-
// recently-used cache: before a string is drawn its glyphs are copied into
// slots, and each glyph keeps its slot until the slot is taken for another.
//
// The data block holds the glyph table (12 bytes a glyph), the slot table (56
// bytes a slot), the glyph pixels and the palette; its records are read and
// written little-endian through the accessors below.
#pragma once

#include <cstdint>

#include "frontend/core/files/viresource.h"
#include "frontend/core/render/visurface.h"

class VIRaster;
class VIDictionary;

class VIRFont {
 public:
  static constexpr int kGlyphBytes = 12;
  static constexpr int kSlotBytes = 56;
  static constexpr int kSurfaceSize = 256;
  static constexpr uint16_t kNone = 0xFFFF;

  VIRFont();
  ~VIRFont();
  VIRFont(const VIRFont &) = delete;
  VIRFont &operator=(const VIRFont &) = delete;

  int Clear();
  int Init(VIRaster &raster, VIDictionary &dictionary, int count, unsigned char *widths, int height, VIBitDepth depth,
           int opaque);
  int Lock(VIRaster &raster);
  int Unlock(VIRaster &raster);
  int Palette(int &count, VIPixelStore &store, unsigned char **entries);
  int BeginChar(unsigned short code, int &rowBytes, unsigned char **pixels);
  int EndChar();
  int IsPalettized() const { return paletteCount > 0; }
  int PixelStore() const { return pixelStore; }
  int PalettePixelStore() const { return paletteStore; }
  // The glyph indices of up to max characters; the number handled, or -1.
  int Cache(VIRaster &raster, const char *text, int max, int *glyphs);
  int Cache(VIRaster &raster, const unsigned short *text, int max, int *glyphs);
  int GetWidth(char c);
  int GetWidth(unsigned short c);
  int GetStringWidth(const char *text, int spacing);
  int GetStringWidth(const unsigned short *text, int spacing);
  int ReleaseResources(VIRaster &raster, VIDictionary &dictionary);

  int CalcMaxWidth(int count, unsigned char *widths);
  int CreateResources(VIRaster &raster, VIDictionary &dictionary, int count, int height, VIBitDepth depth, int opaque);
  int CalcDataSize(unsigned char *widths);
  int Allocate();
  int InitSlots(VIRaster &raster);
  int InitChars(unsigned char *widths);
  int ResetCache(VIRaster &raster);
  int FindChar(unsigned short code);

  // Records of the data block.
  struct Glyph {
    uint32_t offset;
    uint16_t rowBytes;
    uint16_t code;
    uint16_t slot;
    uint8_t width;
  };
  struct Slot {
    uint32_t offset;
    int32_t next;
    int32_t prev;
    uint16_t glyph;
    int32_t x, y;
    float uv[8];  // upper left, upper right, lower right, lower left
  };
  Glyph GlyphAt(int g) const;
  Slot SlotAt(int s) const;
  // Bytes of a row of w pixels in a store; -1 for a store without a size.
  static int RowBytes(int store, int w);

  VIResource resource;
  int32_t locked = 0;
  int32_t surface = -1;
  int32_t material = -1;
  int32_t height = 0;
  int32_t widest = 0;
  int32_t pixelStore = VIPixelStoreIndex8;
  int32_t paletteStore = VIPixelStoreRGBA32;
  int32_t written = 0;
  int32_t count = 0;
  int32_t slotCount = 0;
  int32_t slotCapacity = 0;
  int32_t paletteCount = 0;
  int32_t head = -1;
  int32_t tail = -1;
  unsigned char *glyphTable = nullptr;
  unsigned char *slotTable = nullptr;
  unsigned char *palette = nullptr;
  unsigned char *glyphPixels = nullptr;
  int32_t dataSize = 0;
  unsigned char *data = nullptr;

 private:
  void putGlyph(int g, const Glyph &v);
  void putSlot(int s, const Slot &v);
  void moveToTail(int s);
  void freeSlotsInOrder();
  template <typename C>
  int cache(VIRaster &raster, const C *text, int max, int *glyphs);
  template <typename C>
  int stringWidth(const C *text, int spacing);
  int widthOf(unsigned short code);
};
