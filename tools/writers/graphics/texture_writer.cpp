// Texture writers: headers, GS upload packets, the Huffman-block and
// vector-quantised encoders and level texture pages.
#include "tools/writers/graphics/texture_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <queue>
#include <string>

#include "platform/gs.h"
#include "platform/gsregs.h"

namespace toolwriters {
namespace {

// Bits of the header's flags word. The Huffman and vector-quantised forms are combined with the
// 256-colour flag; direct colour textures store 0.
constexpr uint16_t kFlagVq = 0x1, kFlagPal256 = 0x4, kFlagHuffman = 0x100, kFlagPal16 = 0x2000;
// texturePage keeps the data of each texture inside one stretch of this many bytes.
constexpr uint32_t kPiece = 131072;
constexpr int kStripBlocks = 32;  // blocks across one rectangle

// Rounds up, so a side that is no power of two gets the next larger one: 640 gives 10, for 1024,
// and 1 gives 0.
int log2Up(int v) {
  int k = 0;
  while ((1 << k) < v) ++k;
  return k;
}

// Checks that the arrays agree with the size and kind, so the encoders can index them without
// testing again. A palette must have exactly 256 or 16 entries, even if fewer are used. The index
// test matters for the 16-colour kind, as a byte cannot exceed 255.
void checkPixels(const TexturePixels& p) {
  if (p.width < 1 || p.height < 1 || p.width > 1024 || p.height > 1024) throw WriterError("texture size out of range");
  size_t n = static_cast<size_t>(p.width) * p.height;
  if (p.kind == TexturePixels::Rgba32 || p.kind == TexturePixels::Rgba16) {
    if (p.colours.size() != n) throw WriterError("texture needs width x height colours");
  } else {
    size_t pal = p.kind == TexturePixels::Indexed8 ? 256 : 16;
    if (p.colours.size() != pal) throw WriterError("palette size does not match the texture kind");
    if (p.indices.size() != n) throw WriterError("texture needs width x height indices");
    for (uint8_t i : p.indices)
      if (i >= pal) throw WriterError("palette index out of range");
  }
}

uint64_t psmOf(TexturePixels::Kind k) {
  switch (k) {
    case TexturePixels::Indexed8: return GS_PSMT8;
    case TexturePixels::Indexed4: return GS_PSMT4;
    case TexturePixels::Rgba16: return GS_PSMCT16;
    default: return GS_PSMCT32;
  }
}

uint32_t bufferWidth(const TexturePixels& p) {
  uint32_t units = static_cast<uint32_t>((p.width + 63) / 64);
  if (p.kind == TexturePixels::Rgba32 || p.kind == TexturePixels::Rgba16) return std::max(1u, units);
  // Indexed pages are 128 texels wide: an even number of 64-texel units.
  return std::max(2u, (units + 1) & ~1u);
}

// Blocks a buffer of the format takes from a block-aligned base.
uint32_t footprint(uint64_t psm, uint32_t bw, int w, int h) {
  const int bits = hostGsBitsPerPixel(static_cast<int>(psm));
  // How many pixels one 256-byte block holds in each format, for example 512 at 4 bits.
  uint32_t perBlock = bits == 4 ? 512 : bits == 8 ? 256 : bits == 16 ? 128 : 64;
  uint32_t top = 0;
  // The GS scatters neighbouring pixels over its memory, so the last corner need not have the
  // highest address. Every pixel is tried; a highest element of 255 at 8 bits gives 255 / 256 + 1,
  // one block.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) top = std::max(top, hostGsPixelElement(static_cast<int>(psm), 0, bw, x, y));
  return top / perBlock + 1;
}

// Writes 16 bytes, low half first and each half little endian, whatever the byte order of the
// machine running the tool.
void qword(Bytes& out, uint64_t lo, uint64_t hi) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(lo >> (8 * i)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(hi >> (8 * i)));
}

// One host-to-local transfer: the A+D header, the IMAGE tag and the data.
void transfer(Bytes& out, uint32_t dbw, uint64_t psm, int w, int h, const Bytes& data, bool last) {
  // The tag announces four address-and-data pairs, so it must be followed by exactly the four
  // register writes below. Together with the IMAGE tag a transfer costs 6 quadwords on top of its
  // data.
  qword(out, gsGifTagLow(4, false, 1), kGsGifRegsAD);
  qword(out, gsBitbltbuf(0, 0, GS_PSMCT32, 0, dbw, psm), GS_BITBLTBUF);
  qword(out, 0, GS_TRXPOS);
  qword(out, gsTrxreg(static_cast<uint32_t>(w), static_cast<uint32_t>(h)), GS_TRXREG);
  // Writing TRXDIR starts the transfer, so the buffer, position and size registers have to be set
  // before it.
  qword(out, 0, GS_TRXDIR);
  uint32_t q = static_cast<uint32_t>((data.size() + 15) / 16);
  // The tag counts whole quadwords, so the size is rounded up and the data padded to match. Only
  // the last transfer of a packet carries the end mark.
  qword(out, gsGifTag(q, last, false, 0, GS_GIF_IMAGE, 0), 0);
  putBytes(out, data.data(), data.size());
  padTo(out, 16);
}

// The palette as the GS's 256-colour arrangement stores it: bits 3 and 4 of
// the index exchanged.
Bytes arrangedPalette(const std::vector<uint32_t>& colours) {
  Bytes out(1024, 0);
  for (uint32_t i = 0; i < 256 && i < colours.size(); ++i) {
    uint32_t r = i >> 4, u = i & 15;
    // Rows of 16 colours become pairs of 8-colour runs. Index 8 goes to 16, index 16 goes to 8,
    // and index 40 (r 2, u 8) goes to 32 + 16 = 48. Entries beyond the given colours stay 0.
    uint32_t pos = (u & 7) + 32 * (r >> 1) + 8 * (r & 1) + 16 * (u >> 3);
    for (int b = 0; b < 4; ++b) out[4 * pos + b] = static_cast<uint8_t>(colours[i] >> (8 * b));
  }
  return out;
}

// Builds the whole packet: one transfer for direct colour, or the palette followed by the image
// for indexed kinds. Its length is a whole number of quadwords. A 64 x 64 texture of 16 colours
// takes 6 + 4 for the palette and 6 + 128 for the image, 144 in all.
Bytes uploadData(const TexturePixels& p) {
  Bytes out;
  uint32_t bw = bufferWidth(p);
  if (p.kind == TexturePixels::Rgba32) {
    Bytes texels;
    for (uint32_t c : p.colours) putU32(texels, c);
    transfer(out, bw, GS_PSMCT32, p.width, p.height, texels, true);
    return out;
  }
  if (p.kind == TexturePixels::Rgba16) {
    Bytes texels;
    // Five bits per channel, and the top bit set for any alpha other than 0.
    for (uint32_t c : p.colours)
      putU16(texels, static_cast<uint16_t>((c & 0xFF) >> 3 | ((c >> 8) & 0xFF) >> 3 << 5 | ((c >> 16) & 0xFF) >> 3 << 10 |
                                           ((c >> 24) ? 0x8000 : 0)));
    transfer(out, bw, GS_PSMCT16, p.width, p.height, texels, true);
    return out;
  }
  if (p.kind == TexturePixels::Indexed8) {
    // The 256 colours travel as a 16 x 16 image of 32-bit pixels, already rearranged; false leaves
    // the packet open for the image transfer.
    transfer(out, 1, GS_PSMCT32, 16, 16, arrangedPalette(p.colours), false);
    transfer(out, bw, GS_PSMT8, p.width, p.height, Bytes(p.indices.begin(), p.indices.end()), true);
    return out;
  }
  Bytes pal;
  for (uint32_t c : p.colours) putU32(pal, c);
  // Sixteen colours fit one 8 x 2 image and keep their order, so arrangedPalette is not used here.
  transfer(out, 1, GS_PSMCT32, 8, 2, pal, false);
  Bytes texels;
  for (size_t i = 0; i < p.indices.size(); i += 2) {
    // The first texel goes in the low four bits: indices 3 and 10 make 0xA3. With an odd number of
    // texels the last high half is 0.
    uint8_t hi = i + 1 < p.indices.size() ? p.indices[i + 1] : 0;
    texels.push_back(static_cast<uint8_t>(p.indices[i] | hi << 4));
  }
  transfer(out, bw, GS_PSMT4, p.width, p.height, texels, true);
  return out;
}

// Appends exactly 64 bytes, and callers rely on that length when they place data behind it.
// uploadQwords is 0 for the encoded forms, which are not ready-made GS packets. dataOffset counts
// from the start of the container, a single resource or a page. Since it calls textureLayout, p
// must pass checkPixels.
void header(Bytes& out, const TexturePixels& p, uint16_t flags, uint16_t uploadQwords, uint32_t dataOffset) {
  TextureLayout l = textureLayout(p);
  putU16(out, static_cast<uint16_t>(p.width));
  putU16(out, static_cast<uint16_t>(p.height));
  putU16(out, l.blockCount);
  putU16(out, uploadQwords);
  putU16(out, flags);
  putU16(out, 0);  // marked when initialised
  putU32(out, l.tex0Word);
  putU32(out, dataOffset);
  putU32(out, 0);   // decoded chain
  putU16(out, 0);   // block in video memory
  putU16(out, 0);   // ring entry
  putU32(out, 0);   // drawFrame: 0 in the file
  for (int i = 0; i < 8; ++i) putU32(out, 0);
}

// ---- bits --------------------------------------------------------------------------

struct BitWriter {
  std::vector<uint8_t> bits;  // one per bit, in order
  // Appends the low n bits, highest first. With n 0 nothing is added, which vqData relies on when
  // a code table is empty.
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((value >> i) & 1));
  }
  void append(const BitWriter& o) { bits.insert(bits.end(), o.bits.begin(), o.bits.end()); }
  // Bytes, most significant bit first.
  Bytes bytes() const {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
  }
  // 16-bit little-endian words, most significant bit first, and one spare word.
  Bytes words16() const {
    // Twenty bits take two words plus the spare one, 6 bytes.
    Bytes out(((bits.size() + 15) / 16 + 1) * 2, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (!bits[i]) continue;
      // The first bit of the stream is bit 15 of word 0 and so lands in the second byte, because
      // the words are little endian.
      size_t word = i / 16, bit = 15 - i % 16;
      out[2 * word + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return out;
  }
};

// Code lengths from frequencies (0: no code), none longer than maxLength.
std::vector<uint8_t> codeLengths(std::vector<uint32_t> freq, int maxLength) {
  // Builds a Huffman tree and reads each symbol's depth from it. freq is taken by value because it
  // is flattened when the tree comes out too deep. maxLength must leave room for all used symbols:
  // 269 of them need at least 9 bits.
  std::vector<uint8_t> lengths(freq.size(), 0);
  for (;;) {
    std::vector<int> used;
    for (size_t i = 0; i < freq.size(); ++i)
      if (freq[i]) used.push_back(static_cast<int>(i));
    if (used.empty()) return lengths;
    // A tree of one leaf has depth 0, which would read as "no code", so a lone symbol is given one
    // bit.
    if (used.size() == 1) {
      lengths[static_cast<size_t>(used[0])] = 1;
      return lengths;
    }
    // Nodes: leaves first, then merges; ties broken by node order for determinism.
    struct Node {
      uint64_t weight;
      int index;
    };
    // priority_queue puts the largest element on top, so the comparison is reversed to bring out
    // the lightest node first.
    auto cmp = [](const Node& a, const Node& b) { return a.weight != b.weight ? a.weight > b.weight : a.index > b.index; };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
    // n leaves and their n - 1 merges fit in 2n slots. The root keeps -1, which ends the walk that
    // measures depth.
    std::vector<int> parent(used.size() * 2, -1);
    for (size_t i = 0; i < used.size(); ++i) q.push(Node{freq[static_cast<size_t>(used[i])], static_cast<int>(i)});
    int next = static_cast<int>(used.size());
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[static_cast<size_t>(a.index)] = next;
      parent[static_cast<size_t>(b.index)] = next;
      q.push(Node{a.weight + b.weight, next++});
    }
    int longest = 0;
    for (size_t i = 0; i < used.size(); ++i) {
      int depth = 0;
      for (int n = static_cast<int>(i); parent[static_cast<size_t>(n)] >= 0; n = parent[static_cast<size_t>(n)]) ++depth;
      lengths[static_cast<size_t>(used[i])] = static_cast<uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= maxLength) return lengths;
    // Too deep: flatten the frequencies and build again.
    for (uint32_t& f : freq)
      if (f) f = (f + 1) / 2;
  }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths, std::vector<int>& order) {
  // Fills order with the used symbols sorted by code length, and huffmanCodeFor needs that order
  // for its tables. For lengths 2, 1, 2 the order is 1, 0, 2 and the codes are 0 for symbol 1,
  // then binary 10 and 11 for symbols 0 and 2.
  order.clear();
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) order.push_back(static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[static_cast<size_t>(a)] < lengths[static_cast<size_t>(b)]; });
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  int len = order.empty() ? 0 : lengths[static_cast<size_t>(order[0])];
  for (int sym : order) {
    while (len < lengths[static_cast<size_t>(sym)]) {
      // Moving to a longer length appends a 0 bit to the next free code, so no shorter code is a
      // prefix of a longer one.
      code <<= 1;
      ++len;
    }
    codes[static_cast<size_t>(sym)] = code++;
  }
  return codes;
}

// ---- Huffman blocks ----------------------------------------------------------------

struct HuffmanTexture {
  Bytes codeHeader;                 // palette, successors, symbols, offsets, limits
  std::vector<BitWriter> blocks;    // per block, row by row over the texture
  int blocksX = 0, blocksY = 0;
};

std::vector<uint8_t> blockTexels(const TexturePixels& p, int bx, int by) {
  // Texels beyond the right or bottom edge stay 0, so a block has 256 entries whatever the
  // texture's size.
  std::vector<uint8_t> out(256, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int tx = bx * 16 + x, ty = by * 16 + y;
      if (tx < p.width && ty < p.height) out[static_cast<size_t>(y * 16 + x)] = p.indices[static_cast<size_t>(ty * p.width + tx)];
    }
  return out;
}

// The symbol the encoder picks for texel i of a block.
int pickSymbol(const std::vector<uint8_t>& b, int i, uint8_t prev, const uint8_t successor[256][8]) {
  // Distances back in the block's linear order: left, above, above left, above right and two to
  // the left. At the start of a row, distance 1 reaches the end of the row before.
  const int back[5] = {1, 16, 17, 15, 2};
  // Symbols 256 to 260 repeat an earlier texel, 261 to 268 take a likely successor of the previous
  // one, and 0 to 255 are the value itself. The first match wins, so the order of the tests
  // settles which symbol stands for a texel that fits several.
  for (int k = 0; k < 5; ++k)
    if (i - back[k] >= 0 && b[static_cast<size_t>(i - back[k])] == b[static_cast<size_t>(i)]) return 256 + k;
  for (int k = 0; k < 8; ++k)
    if (successor[prev][k] == b[static_cast<size_t>(i)]) return 261 + k;
  return b[static_cast<size_t>(i)];
}

// The code, the code header and the block streams of given symbols.
HuffmanTexture assembleHuffman(const TexturePixels& p, const std::vector<std::vector<uint8_t>>& successor,
                               const std::vector<std::vector<int>>& symbols) {
  // Uses only the size and palette of p, never its indices, so huffmanTextureFromSymbols can pass
  // a blank image. All blocks share one code, so frequencies are summed over the whole texture
  // before any block is written.
  HuffmanTexture h;
  h.blocksX = (p.width + 15) / 16;
  h.blocksY = (p.height + 15) / 16;
  if (symbols.size() != static_cast<size_t>(h.blocksX * h.blocksY)) throw WriterError("one symbol list per block");
  if (successor.size() != 256) throw WriterError("the successor table has 256 rows");
  std::vector<uint32_t> freq(269, 0);
  for (const auto& s : symbols) {
    if (s.size() != 256) throw WriterError("a block has 256 symbols");
    for (int sym : s) {
      if (sym < 0 || sym > 268) throw WriterError("symbol out of range");
      ++freq[static_cast<size_t>(sym)];
    }
  }
  HuffmanCode code = huffmanCodeFor(freq, 16);
  for (const auto& s : symbols) {
    BitWriter w;
    for (int sym : s) w.put(code.codes[static_cast<size_t>(sym)], code.lengths[static_cast<size_t>(sym)]);
    h.blocks.push_back(w);
  }
  Bytes& hdr = h.codeHeader;
  Bytes pal = arrangedPalette(p.colours);
  putBytes(hdr, pal.data(), pal.size());
  for (int v = 0; v < 256; ++v) {
    if (successor[static_cast<size_t>(v)].size() != 8) throw WriterError("eight successors per value");
    putBytes(hdr, successor[static_cast<size_t>(v)].data(), 8);
  }
  // The count includes the duplicate that huffmanCodeFor may add to make it even. With 100 symbols
  // the code header takes 1024 + 2048 + 4 + 200 + 144 = 3420 bytes.
  putU32(hdr, static_cast<uint32_t>(code.symbols.size()));
  for (uint16_t sv : code.symbols) putU16(hdr, sv);
  for (int l = 0; l < 18; ++l) putU32(hdr, static_cast<uint32_t>(code.offset[l]));
  for (int l = 0; l < 18; ++l) putU32(hdr, static_cast<uint32_t>(code.limit[l]));
  return h;
}

HuffmanTexture encodeHuffman(const TexturePixels& p) {
  if (p.kind != TexturePixels::Indexed8) throw WriterError("Huffman textures are 8-bit");
  const int blocksX = (p.width + 15) / 16, blocksY = (p.height + 15) / 16;
  std::vector<std::vector<uint8_t>> blocks;
  for (int by = 0; by < blocksY; ++by)
    for (int bx = 0; bx < blocksX; ++bx) blocks.push_back(blockTexels(p, bx, by));
  // Successors: for each value the eight that most often follow it.
  std::vector<std::vector<uint32_t>> follow(256, std::vector<uint32_t>(256, 0));
  for (const auto& b : blocks) {
    // The previous value starts at 0 in each block here and in the symbol loop below. Both must
    // agree, or the table would be tuned to other pairs than those being coded.
    uint8_t prev = 0;
    for (uint8_t v : b) {
      ++follow[prev][v];
      prev = v;
    }
  }
  uint8_t successor[256][8];
  for (int v = 0; v < 256; ++v) {
    std::vector<int> order(256);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort leaves ties in value order, so the output is repeatable; a value that
    // nothing follows gets successors 0 to 7.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return follow[static_cast<size_t>(v)][static_cast<size_t>(a)] > follow[static_cast<size_t>(v)][static_cast<size_t>(b)]; });
    for (int k = 0; k < 8; ++k) successor[v][k] = static_cast<uint8_t>(order[static_cast<size_t>(k)]);
  }
  std::vector<std::vector<int>> symbols;
  for (const auto& b : blocks) {
    std::vector<int> s;
    uint8_t prev = 0;
    for (int i = 0; i < 256; ++i) {
      int sym = pickSymbol(b, i, prev, successor);
      s.push_back(sym);
      // The context is the texel's value, not the symbol that was chosen for it.
      prev = b[static_cast<size_t>(i)];
    }
    symbols.push_back(s);
  }
  std::vector<std::vector<uint8_t>> succ(256, std::vector<uint8_t>(8));
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k) succ[static_cast<size_t>(v)][static_cast<size_t>(k)] = successor[v][k];
  return assembleHuffman(p, succ, symbols);
}

// The Huffman texture's data at container offset `base`: the code header's
// offset, the rectangles (strips of at most 32 blocks) with their block
// offsets, the code header and the block streams.
Bytes huffmanData(const HuffmanTexture& h, uint32_t base) {
  struct Rect {
    int x0, y0, x1, y1;
  };
  std::vector<Rect> rects;
  // Corners are inclusive block numbers. A texture 1024 wide has 64 blocks across and gives strips
  // 0 to 31 and 32 to 63.
  for (int x = 0; x < h.blocksX; x += kStripBlocks) rects.push_back(Rect{x, 0, std::min(h.blocksX, x + kStripBlocks) - 1, h.blocksY - 1});
  size_t listBytes = 4;
  // The list must be measured before it is written, as it holds offsets to what lies behind it. A
  // 64 x 64 texture has one rectangle of 16 blocks: 4 + 68 + 4 = 76 bytes, so with base 64 the
  // code header starts at 140.
  for (const Rect& r : rects) listBytes += 4 + 4 * static_cast<size_t>((r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1));
  listBytes += 4;
  uint32_t headerAt = base + static_cast<uint32_t>((listBytes + 3) & ~size_t{3});
  uint32_t streamAt = headerAt + static_cast<uint32_t>(h.codeHeader.size());
  std::vector<uint32_t> blockAt;
  Bytes streams;
  for (const BitWriter& b : h.blocks) {
    // Offsets include base, so the data is only valid at the place it was built for.
    blockAt.push_back(streamAt + static_cast<uint32_t>(streams.size()));
    Bytes w = b.words16();
    putBytes(streams, w.data(), w.size());
  }
  Bytes out;
  putU32(out, headerAt);
  for (const Rect& r : rects) {
    for (int v : {r.x0, r.y0, r.x1, r.y1}) out.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    // Streams lie in rows over the whole texture, while each rectangle lists only its own columns,
    // hence the lookup by y * blocksX + x.
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) putU32(out, blockAt[static_cast<size_t>(y * h.blocksX + x)]);
  }
  // A rectangle whose first column is -1 ends the list.
  for (int v : {-1, 0, 0, 0}) out.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
  padTo(out, 4);
  putBytes(out, h.codeHeader.data(), h.codeHeader.size());
  putBytes(out, streams.data(), streams.size());
  return out;
}

// ---- vector quantisation -------------------------------------------------------------

// A table of the vector-quantised format for values 0..count-1 whose code
// lengths do not decrease with the value; empty when only value 0 occurs.
struct VqCode {
  Bytes table;
  std::vector<uint32_t> codes;
  std::vector<uint8_t> lengths;
};

// freq must not rise with the value. Lengths are handed out in ascending order, so with unsorted
// frequencies the common values could get the long codes.
VqCode vqCode(const std::vector<uint32_t>& freq) {
  VqCode c;
  int used = 0;
  for (size_t i = 0; i < freq.size(); ++i)
    if (freq[i]) used = static_cast<int>(i) + 1;
  c.codes.assign(freq.size(), 0);
  c.lengths.assign(freq.size(), 0);
  // With only value 0 in use there is nothing to tell apart: the table is a single 0 word, the
  // lengths stay 0 and each value takes no bits.
  if (used <= 1) {
    putU32(c.table, 0);
    return c;
  }
  std::vector<uint32_t> f(freq.begin(), freq.begin() + used);
  for (uint32_t& v : f) v = std::max(v, 1u);  // every value up to the last used gets a code
  std::vector<uint8_t> lengths = codeLengths(f, 24);
  // Values come in order of falling frequency, so lengths sorted rise with the value.
  std::vector<uint8_t> sorted(lengths);
  std::sort(sorted.begin(), sorted.end());
  int l0 = sorted.front(), lmax = sorted.back();
  putU32(c.table, static_cast<uint32_t>(l0));
  uint32_t code = 0;
  int value = 0;
  // Each length gets a pair: its first code shifted to the top of 32 bits, and the first value it
  // stands for. For lengths 1, 2, 2 the pairs are 0 with value 0 and 0x80000000 with value 1.
  for (int l = l0; l <= lmax; ++l) {
    int firstValue = value;
    uint32_t first = code;
    while (value < used && sorted[static_cast<size_t>(value)] == l) {
      c.codes[static_cast<size_t>(value)] = code++;
      c.lengths[static_cast<size_t>(value)] = static_cast<uint8_t>(l);
      ++value;
    }
    putU32(c.table, first << (32 - l));
    putU32(c.table, static_cast<uint32_t>(firstValue));
    code <<= 1;
  }
  // A closing pair ends the table after the longest length.
  putU32(c.table, 0);
  putU32(c.table, 0xFFFFFFFFu);
  return c;
}

// Bits for numbers from 0 to count inclusive, since an end coordinate can equal the count: 4
// blocks need 3 bits.
int coordinateBits(int count) {
  int k = 1;
  while ((1 << k) <= count) ++k;
  return k;
}

// The vector-quantised data of an 8-bit texture placed at page offset `base`.
Bytes vqData(const TexturePixels& p, uint32_t base, bool emptyRectangleFirst, VqReport* report) {
  if (p.kind != TexturePixels::Indexed8) throw WriterError("vector-quantised textures are 8-bit");
  const int blocksX = (p.width + 15) / 16, blocksY = (p.height + 15) / 16;
  auto texel = [&](int x, int y) -> uint8_t {
    // Outside the texture the value is 0, which completes the cells at the edge when a side is
    // odd.
    return (x < p.width && y < p.height) ? p.indices[static_cast<size_t>(y * p.width + x)] : 0;
  };
  // Every 2 x 2 cell inside the texture, as a vector.
  std::map<uint32_t, uint32_t> cellUse;  // vector -> uses
  auto cellAt = [&](int cx, int cy) {
    // Packed from the low byte up: top left, top right, bottom left, bottom right. The codebook
    // below writes the four values in the same order.
    return uint32_t{texel(cx, cy)} | uint32_t{texel(cx + 1, cy)} << 8 | uint32_t{texel(cx, cy + 1)} << 16 |
           uint32_t{texel(cx + 1, cy + 1)} << 24;
  };
  for (int y = 0; y < p.height; y += 2)
    for (int x = 0; x < p.width; x += 2) ++cellUse[cellAt(x, y)];
  // The number of vectors is stored in 16 bits further down.
  if (cellUse.size() > 65535) throw WriterError("too many distinct 2 x 2 cells for one codebook");
  // Vectors numbered by use, most used first.
  std::vector<std::pair<uint32_t, uint32_t>> vectors(cellUse.begin(), cellUse.end());
  // Falling use is the order vqCode needs. The map delivers the vectors sorted, so ties come out
  // the same on each run.
  std::stable_sort(vectors.begin(), vectors.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::map<uint32_t, uint32_t> vectorIndex;
  for (size_t i = 0; i < vectors.size(); ++i) vectorIndex[vectors[i].first] = static_cast<uint32_t>(i);
  // Palette numbered by use in the codebook, most used first.
  std::vector<uint32_t> valueUse(256, 0);
  for (const auto& v : vectors)
    for (int k = 0; k < 4; ++k) ++valueUse[(v.first >> (8 * k)) & 0xFF];
  std::vector<int> byUse(256);
  std::iota(byUse.begin(), byUse.end(), 0);
  std::stable_sort(byUse.begin(), byUse.end(), [&](int a, int b) { return valueUse[static_cast<size_t>(a)] > valueUse[static_cast<size_t>(b)]; });
  std::vector<uint8_t> newIndex(256);
  // byUse goes from new number to old, newIndex from old to new. The palette is written through
  // byUse and the codebook through newIndex, so both must come from the same sort.
  for (int r = 0; r < 256; ++r) newIndex[static_cast<size_t>(byUse[static_cast<size_t>(r)])] = static_cast<uint8_t>(r);

  std::vector<uint32_t> t1Freq(256, 0);
  for (const auto& v : vectors)
    for (int k = 0; k < 4; ++k) ++t1Freq[newIndex[(v.first >> (8 * k)) & 0xFF]];
  VqCode t1 = vqCode(t1Freq);
  std::vector<uint32_t> t2Freq(vectors.size(), 0);
  for (size_t i = 0; i < vectors.size(); ++i) t2Freq[i] = vectors[i].second;
  VqCode t2 = vqCode(t2Freq);

  BitWriter book;
  for (const auto& v : vectors)
    for (int k = 0; k < 4; ++k) {
      uint32_t value = newIndex[(v.first >> (8 * k)) & 0xFF];
      book.put(t1.codes[value], t1.lengths[value]);
    }

  // The image stream; blocks already stored are referenced by where they lie.
  const int bxBits = coordinateBits(blocksX), byBits = coordinateBits(blocksY);
  BitWriter image;
  std::map<std::vector<uint8_t>, uint32_t> stored;  // block bits -> bit position in the page
  // The position of the stream's first bit counted from the page start; the 4 bytes skipped hold
  // the codebook offset.
  const uint64_t streamBit = (uint64_t{base} + 4) * 8;
  VqReport rep;
  rep.vectors = static_cast<int>(vectors.size());
  rep.emptyIndexTable = t2.table.size() == 4;
  // A rectangle from column 0 to column 0 covers no blocks, as the end coordinates in this format
  // are exclusive.
  if (emptyRectangleFirst) {
    image.put(0, bxBits);
    image.put(0, byBits);
    image.put(0, bxBits);
    image.put(static_cast<uint32_t>(blocksY), byBits);
  }
  for (int x = 0; x < blocksX; x += kStripBlocks) {
    int x1 = std::min(blocksX, x + kStripBlocks);
    image.put(static_cast<uint32_t>(x), bxBits);
    image.put(0, byBits);
    image.put(static_cast<uint32_t>(x1), bxBits);
    image.put(static_cast<uint32_t>(blocksY), byBits);
    for (int by = 0; by < blocksY; ++by) {
      for (int bx = x; bx < x1; ++bx) {
        BitWriter cells;
        for (int cy = 0; cy < 8; ++cy)
          for (int cx = 0; cx < 8; ++cx) {
            int tx = bx * 16 + cx * 2, ty = by * 16 + cy * 2;
            // Cells wholly outside the texture write nothing, so blocks at the edge can hold fewer
            // than 64 codes.
            if (tx >= p.width || ty >= p.height) continue;
            uint32_t v = vectorIndex[cellAt(tx, ty)];
            cells.put(t2.codes[v], t2.lengths[v]);
          }
        auto it = stored.find(cells.bits);
        if (it != stored.end()) {
          image.put(1, 1);
          // After a 1 bit comes the bit position of the earlier block, 25 bits in all.
          image.put(it->second, 24);
          ++rep.references;
          rep.referencedBitOffsets.push_back(static_cast<int>(it->second & 7));
        } else {
          uint64_t at = streamBit + image.bits.size();
          // Only positions that fit the 24-bit reference are remembered: 2^21 bytes are 2^24 bits.
          // The position is taken before the 0 flag is written, so a reference points at that flag
          // and not at the first code.
          if ((at >> 3) < (1u << 21)) stored[cells.bits] = static_cast<uint32_t>(at);
          image.put(0, 1);
          image.append(cells);
          ++rep.storedBlocks;
        }
      }
    }
  }
  image.put(1, bxBits);  // x1 < x0 ends the stream
  image.put(0, byBits);
  image.put(0, bxBits);
  image.put(0, byBits);

  Bytes imageBytes = image.bytes();
  Bytes out;
  // The rounding here has to match the padTo below, which works because base is a multiple of 4.
  // Ten image bytes put the codebook at base + 4 + 12.
  uint32_t codebookAt = base + 4 + static_cast<uint32_t>((imageBytes.size() + 3) & ~size_t{3});
  putU32(out, codebookAt);
  putBytes(out, imageBytes.data(), imageBytes.size());
  padTo(out, 4);
  putU16(out, 256);
  putU16(out, static_cast<uint16_t>(vectors.size()));
  // The colours follow the new numbering by use and are not rearranged for the GS, unlike in the
  // Huffman header.
  for (int r = 0; r < 256; ++r) putU32(out, p.colours[static_cast<size_t>(byUse[static_cast<size_t>(r)])]);
  putBytes(out, t1.table.data(), t1.table.size());
  putBytes(out, t2.table.data(), t2.table.size());
  Bytes bookBytes = book.bytes();
  putBytes(out, bookBytes.data(), bookBytes.size());
  padTo(out, 16);
  if (report) *report = rep;
  return out;
}

}  // namespace

// Builds the code and the per-length tables for reading it back. Adding offset[l] to a code of
// length l gives its place in symbols. For lengths 2, 1, 2 the symbols are 1, 0, 2 and offset[2]
// is 1 - 2 = -1, so code 3 leads to place 2, symbol 2. Tables are filled for lengths 1 to 16, so
// maxLength must not exceed 16.
HuffmanCode huffmanCodeFor(const std::vector<uint32_t>& frequencies, int maxLength) {
  HuffmanCode c;
  c.lengths = codeLengths(frequencies, maxLength);
  std::vector<int> order;
  c.codes = canonicalCodes(c.lengths, order);
  for (int sym : order) c.symbols.push_back(static_cast<uint16_t>(sym));
  for (int l = 0; l < 18; ++l) {
    // Entries 0 and 17 have no codes and keep these values.
    c.limit[l] = -1;
    c.offset[l] = 0;
  }
  // Per length: the index of its first symbol less its first code, and its largest code.
  for (int l = 1; l <= 16; ++l) {
    int first = -1, count = 0;
    uint32_t firstCode = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      int sym = order[i];
      if (c.lengths[static_cast<size_t>(sym)] != l) continue;
      if (first < 0) {
        first = static_cast<int>(i);
        firstCode = c.codes[static_cast<size_t>(sym)];
      }
      ++count;
    }
    if (count) {
      c.offset[l] = first - static_cast<int32_t>(firstCode);
      c.limit[l] = static_cast<int32_t>(firstCode) + count - 1;
    } else {
      // No code of this length: its limit lies below every prefix of the longer codes.
      uint32_t next = 0;
      // order is sorted by length, so the first longer symbol has the smallest longer code. With
      // lengths 1, 3, 3, 3, 3 that code is binary 100; its two-bit prefix is 2, so limit[2] is 1
      // and the prefix 10 reads as unfinished.
      for (int sym : order)
        if (c.lengths[static_cast<size_t>(sym)] > l) {
          next = c.codes[static_cast<size_t>(sym)] >> (c.lengths[static_cast<size_t>(sym)] - l);
          break;
        }
      c.limit[l] = static_cast<int32_t>(next) - 1;
    }
  }
  // This comes after the limits are worked out, so no code leads to the repeated entry.
  if (c.symbols.size() & 1) c.symbols.push_back(c.symbols.back());  // the tables stay 4-byte aligned
  return c;
}

TextureLayout textureLayout(const TexturePixels& p) {
  checkPixels(p);
  uint32_t bw = bufferWidth(p);
  uint64_t psm = psmOf(p.kind);
  uint64_t tex0 = gsTex0(0, bw, psm, static_cast<uint32_t>(log2Up(p.width)), static_cast<uint32_t>(log2Up(p.height)),
                         p.useAlpha ? 1 : 0, static_cast<uint32_t>(p.function), 0);
  TextureLayout l;
  // The shift drops the 14-bit base address, which is 0 here. Buffer width, pixel format, size
  // exponents and texture function remain.
  l.tex0Word = static_cast<uint32_t>(tex0 >> 14);
  const bool direct = p.kind == TexturePixels::Rgba32 || p.kind == TexturePixels::Rgba16;
  // Indexed kinds take 4 more blocks for the palette, the 1024 bytes of a 256-colour one;
  // 16-colour textures reserve the same. A negative reserve counts as 0.
  uint32_t blocks = footprint(psm, bw, p.width, p.height) + (direct ? 0 : 4) + static_cast<uint32_t>(std::max(p.reserveBlocks, 0));
  if (blocks > 0xFFFF) throw WriterError("texture too large");
  l.blockCount = static_cast<uint16_t>(blocks);
  l.uploadQwords = static_cast<uint16_t>(uploadData(p).size() / 16);
  return l;
}

Bytes textureResource(const TexturePixels& p) {
  checkPixels(p);
  Bytes data = uploadData(p);
  // The header stores the length in 16 bits. A 512 x 512 texture of 32-bit colours already has
  // 65536 quadwords of pixels and is refused.
  if (data.size() / 16 > 0xFFFF) throw WriterError("texture upload too large");
  uint16_t flags = p.kind == TexturePixels::Indexed8 ? kFlagPal256 : (p.kind == TexturePixels::Indexed4 ? kFlagPal16 : 0);
  Bytes out;
  header(out, p, flags, static_cast<uint16_t>(data.size() / 16), 64);
  putBytes(out, data.data(), data.size());
  return out;
}

Bytes renderTargetResource(int size) {
  if (size < 8 || size > 1024 || (size & (size - 1)) != 0)
    throw WriterError("a render target's size must be a power of two from 8 to 1024");
  TexturePixels target;
  target.kind = TexturePixels::Rgba16;
  target.width = target.height = size;
  target.colours.assign(static_cast<size_t>(size) * size, 0);
  // With 31 spare blocks any start can be moved up to a multiple of 32, the step in which the GS
  // places frame buffers, and the pixels still fit.
  target.reserveBlocks = 31;
  return textureResource(target);
}

Bytes huffmanTextureFromSymbols(const TexturePixels& p, const std::vector<std::vector<uint8_t>>& successor,
                                const std::vector<std::vector<int>>& blockSymbols) {
  if (p.width < 1 || p.height < 1 || p.width > 1024 || p.height > 1024) throw WriterError("texture size out of range");
  if (p.kind != TexturePixels::Indexed8 || p.colours.size() != 256) throw WriterError("Huffman textures are 8-bit with 256 colours");
  TexturePixels shape = p;
  // header runs checkPixels through textureLayout, which wants one index per texel. Zeros satisfy
  // it, as the real content comes from the symbols.
  shape.indices.assign(static_cast<size_t>(p.width) * p.height, 0);
  HuffmanTexture h = assembleHuffman(shape, successor, blockSymbols);
  Bytes out;
  header(out, shape, kFlagHuffman | kFlagPal256, 0, 64);
  // The base must equal the header's 64 bytes, because the offsets inside the data count from the
  // start of the resource.
  Bytes data = huffmanData(h, 64);
  putBytes(out, data.data(), data.size());
  return out;
}

Bytes huffmanTextureResource(const TexturePixels& p) {
  checkPixels(p);
  HuffmanTexture h = encodeHuffman(p);
  Bytes out;
  header(out, p, kFlagHuffman | kFlagPal256, 0, 64);
  // Offsets count from the start of the resource, so the base is the length of the header just
  // written.
  Bytes data = huffmanData(h, 64);
  putBytes(out, data.data(), data.size());
  return out;
}

Bytes texturePage(const std::vector<PageTexture>& textures, std::vector<VqReport>* reports) {
  Bytes out;
  if (reports) reports->assign(textures.size(), VqReport());
  putU32(out, static_cast<uint32_t>(textures.size()));
  // Room for a 64-byte page header, which holds the count and zeros, and one 64-byte header per
  // texture. These are filled in later, once each offset is final.
  out.resize(64 + 64 * textures.size(), 0);
  for (size_t i = 0; i < textures.size(); ++i) {
    const PageTexture& t = textures[i];
    checkPixels(t.pixels);
    padTo(out, 16);
    uint32_t at = static_cast<uint32_t>(out.size());
    // Takes the offset because the Huffman and vector-quantised forms store page offsets within
    // their data; a plain upload ignores it.
    auto build = [&](uint32_t base) -> Bytes {
      switch (t.form) {
        case PageTexture::Huffman: return huffmanData(encodeHuffman(t.pixels), base);
        case PageTexture::VectorQuantised:
          return vqData(t.pixels, base, t.emptyRectangleFirst, reports ? &(*reports)[i] : nullptr);
        default: return uploadData(t.pixels);
      }
    };
    Bytes data = build(at);
    // Without this test, moving the data to the next piece could not keep it within one.
    if (data.size() > kPiece) throw WriterError("a texture's data does not fit one 128 KB piece");
    // Compares the pieces of the first and last byte. At 130000 with 2000 bytes the last is
    // 131999, in piece 1, so the data moves to 131072.
    if (at / kPiece != (at + data.size() - 1) / kPiece) {
      // The data may not straddle two pieces: start it at the next one.
      at = (at / kPiece + 1) * kPiece;
      out.resize(at, 0);
      // The first build holds offsets for the old place, so it is made again. A report is
      // overwritten rather than added to, so it describes the final build.
      data = build(at);
    }
    uint16_t flags;
    uint16_t qwords = 0;
    switch (t.form) {
      case PageTexture::Huffman: flags = kFlagHuffman | kFlagPal256; break;
      case PageTexture::VectorQuantised: flags = kFlagVq | kFlagPal256; break;
      default:
        flags = t.pixels.kind == TexturePixels::Indexed8 ? kFlagPal256
                : (t.pixels.kind == TexturePixels::Indexed4 ? kFlagPal16 : 0);
        // The length is filled in for plain uploads alone; the encoded forms leave it 0.
        qwords = static_cast<uint16_t>(data.size() / 16);
        break;
    }
    Bytes h;
    header(h, t.pixels, flags, qwords, at);
    std::memcpy(out.data() + 64 + 64 * i, h.data(), 64);
    putBytes(out, data.data(), data.size());
  }
  padTo(out, 16);
  return out;
}

// Textures that are not 32-bit colour come back unchanged. Otherwise colours get numbers in the
// order they first appear, and size and drawing settings are carried over by the copy.
TexturePixels palettise(const TexturePixels& rgba) {
  if (rgba.kind != TexturePixels::Rgba32) return rgba;
  TexturePixels out = rgba;
  out.colours.clear();
  out.indices.clear();
  std::map<uint32_t, uint8_t> index;
  std::vector<uint32_t> palette;
  for (uint32_t c : rgba.colours) {
    auto it = index.find(c);
    if (it == index.end()) {
      // The test comes before the number is made, as a 257th colour would not fit an 8-bit index.
      if (palette.size() == 256) throw WriterError("more than 256 colours to palettise");
      it = index.emplace(c, static_cast<uint8_t>(palette.size())).first;
      palette.push_back(c);
    }
    out.indices.push_back(it->second);
  }
  out.kind = palette.size() <= 16 ? TexturePixels::Indexed4 : TexturePixels::Indexed8;
  // Unused entries become 0, since checkPixels accepts only full palettes: 5 colours give a
  // 16-entry palette, 17 give one of 256.
  palette.resize(out.kind == TexturePixels::Indexed4 ? 16 : 256, 0);
  out.colours = palette;
  return out;
}

}  // namespace toolwriters
