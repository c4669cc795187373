// Writers of the game's textures: ".tex" resources of 32-bit, 8-bit and 4-bit
// (paletted) textures with their GS upload packets, Huffman-coded 8-bit
// textures, and level texture pages that hold textures in any of the forms,
// vector-quantised ones included.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct TexturePixels {
  // Rgba16 keeps 5 bits of each colour and alpha 0x80 or 0 (render targets).
  enum Kind { Rgba32, Indexed8, Indexed4, Rgba16 };
  Kind kind = Rgba32;
  int width = 0;
  int height = 0;
  // Rgba32, Rgba16: width x height colours; indexed: the palette (256 or 16 colours).
  // Colours are 0xAABBGGRR with the GS's alpha (0x80 is opaque).
  std::vector<uint32_t> colours;
  std::vector<uint8_t> indices;  // indexed: width x height palette indices, row by row
  bool useAlpha = true;          // TEX0 TCC
  int function = 0;              // TEX0 TFX: 0 modulate, 1 decal, 2 highlight, 3 highlight 2
  // Blocks its place in video memory keeps beyond its texels: a render target
  // drawn from the next page boundary (draw flag 0x10) needs 31 more.
  int reserveBlocks = 0;
};

// The 64-byte header's values that the writers compute, for checks.
struct TextureLayout {
  uint32_t tex0Word;  // TEX0 bits 14-45
  uint16_t blockCount;
  uint16_t uploadQwords;
};

// A ".tex" resource of an uncompressed texture: the header, then its upload
// (palette transfer first for indexed textures).
Bytes textureResource(const TexturePixels& pixels);
// A ".tex" resource of an 8-bit texture coded as Huffman blocks.
Bytes huffmanTextureResource(const TexturePixels& pixels);
// A blank square 16-bit render target of SIZE x SIZE (a power of two from 8
// to 1024), reserving the blocks that drawing from the next page boundary
// needs; shadows are drawn into the engine lump's one.
Bytes renderTargetResource(int size);

// A level texture page ("%s.tex" holds pages one after another).
struct PageTexture {
  enum Form { Plain, Huffman, VectorQuantised };
  TexturePixels pixels;
  Form form = Plain;
  // Vector-quantised only: an empty rectangle (x1 equal to x0) before the real ones.
  bool emptyRectangleFirst = false;
};
// What the vector-quantised encoder did, per texture of a page.
struct VqReport {
  int storedBlocks = 0;
  int references = 0;
  std::vector<int> referencedBitOffsets;  // bit offset (0-7) of each block referenced
  int vectors = 0;
  bool emptyIndexTable = false;
};
Bytes texturePage(const std::vector<PageTexture>& textures, std::vector<VqReport>* reports = nullptr);

// A 32-bit picture as a paletted texture of the same size: 4-bit when it has
// at most 16 colours, else 8-bit (the palette in order of first use, unused
// entries 0). Throws WriterError beyond 256 colours.
TexturePixels palettise(const TexturePixels& rgba);

// What the header of a texture of these pixels holds.
TextureLayout textureLayout(const TexturePixels& pixels);

// The Huffman-block encoding of one 16 x 16 block of texels in raster order
// (as the decoder reads it), with the texture's successor table and code; for
// tests that build streams by hand.
struct HuffmanCode {
  std::vector<uint16_t> symbols;  // in code order
  int32_t offset[18] = {};
  int32_t limit[18] = {};
  std::vector<uint8_t> lengths;  // per symbol value 0..268 (0: no code)
  std::vector<uint32_t> codes;   // per symbol value
};
// Lengths limited to maxLength from symbol frequencies (269 of them).
HuffmanCode huffmanCodeFor(const std::vector<uint32_t>& frequencies, int maxLength);

// A Huffman ".tex" resource from symbols chosen by hand: the successor table
// and each block's 256 symbols (blocks row by row). The texture's indices are
// not used; its size, palette and TEX0 settings are.
Bytes huffmanTextureFromSymbols(const TexturePixels& pixels, const std::vector<std::vector<uint8_t>>& successor,
                                const std::vector<std::vector<int>>& blockSymbols);

}  // namespace toolwriters
