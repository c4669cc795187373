// The font writer and the project's bitmap typeface.
#include "tools/writers/graphics/font_writer.h"

#include <algorithm>
#include <map>

namespace toolwriters {

namespace {

constexpr int kDesignWidth = 5;
constexpr int kDesignRows = 9;  // 7 above the baseline, 2 descender rows
constexpr int kSpaceWidth = 3;
constexpr int kAtlasWidth = 256;
constexpr uint32_t kClear = 0x00000000, kInk = 0x80FFFFFF;

// Rows of '.' and 'X' separated by '|', from the top of the cell.
struct Design {
  int code;
  const char* rows;
  uint32_t colour = kInk;
};

const Design kDesigns[] = {
    {'!', "..X..|..X..|..X..|..X..|..X..|.....|..X.."},
    {'"', ".X.X.|.X.X.|.X.X."},
    {'#', ".X.X.|.X.X.|XXXXX|.X.X.|XXXXX|.X.X.|.X.X."},
    {'$', "..X..|.XXXX|X.X..|.XXX.|..X.X|XXXX.|..X.."},
    {'%', "XX...|XX..X|...X.|..X..|.X...|X..XX|...XX"},
    {'&', ".XX..|X..X.|X.X..|.X...|X.X.X|X..X.|.XX.X"},
    {'\'', "..X..|..X..|.X..."},
    {'(', "...X.|..X..|.X...|.X...|.X...|..X..|...X."},
    {')', ".X...|..X..|...X.|...X.|...X.|..X..|.X..."},
    {'*', ".....|..X..|X.X.X|.XXX.|X.X.X|..X..|....."},
    {'+', ".....|..X..|..X..|XXXXX|..X..|..X..|....."},
    {',', ".....|.....|.....|.....|.....|..X..|..X..|.X..."},
    {'-', ".....|.....|.....|.XXX.|.....|.....|....."},
    {'.', ".....|.....|.....|.....|.....|.....|..X.."},
    {'/', ".....|....X|...X.|..X..|.X...|X....|....."},
    {'0', ".XXX.|X...X|X..XX|X.X.X|XX..X|X...X|.XXX."},
    {'1', "..X..|.XX..|..X..|..X..|..X..|..X..|.XXX."},
    {'2', ".XXX.|X...X|....X|...X.|..X..|.X...|XXXXX"},
    {'3', "XXXXX|...X.|..X..|...X.|....X|X...X|.XXX."},
    {'4', "...X.|..XX.|.X.X.|X..X.|XXXXX|...X.|...X."},
    {'5', "XXXXX|X....|XXXX.|....X|....X|X...X|.XXX."},
    {'6', "..XX.|.X...|X....|XXXX.|X...X|X...X|.XXX."},
    {'7', "XXXXX|....X|...X.|..X..|.X...|.X...|.X..."},
    {'8', ".XXX.|X...X|X...X|.XXX.|X...X|X...X|.XXX."},
    {'9', ".XXX.|X...X|X...X|.XXXX|....X|...X.|.XX.."},
    {':', ".....|.....|..X..|.....|.....|..X..|....."},
    {';', ".....|.....|..X..|.....|.....|..X..|..X..|.X..."},
    {'<', "...X.|..X..|.X...|X....|.X...|..X..|...X."},
    {'=', ".....|.....|XXXXX|.....|XXXXX|.....|....."},
    {'>', ".X...|..X..|...X.|....X|...X.|..X..|.X..."},
    {'?', ".XXX.|X...X|....X|...X.|..X..|.....|..X.."},
    {'@', ".XXX.|X...X|....X|.XX.X|X.X.X|X.X.X|.XXX."},
    {'A', ".XXX.|X...X|X...X|XXXXX|X...X|X...X|X...X"},
    {'B', "XXXX.|X...X|X...X|XXXX.|X...X|X...X|XXXX."},
    {'C', ".XXX.|X...X|X....|X....|X....|X...X|.XXX."},
    {'D', "XXX..|X..X.|X...X|X...X|X...X|X..X.|XXX.."},
    {'E', "XXXXX|X....|X....|XXXX.|X....|X....|XXXXX"},
    {'F', "XXXXX|X....|X....|XXXX.|X....|X....|X...."},
    {'G', ".XXX.|X...X|X....|X.XXX|X...X|X...X|.XXXX"},
    {'H', "X...X|X...X|X...X|XXXXX|X...X|X...X|X...X"},
    {'I', ".XXX.|..X..|..X..|..X..|..X..|..X..|.XXX."},
    {'J', "..XXX|...X.|...X.|...X.|...X.|X..X.|.XX.."},
    {'K', "X...X|X..X.|X.X..|XX...|X.X..|X..X.|X...X"},
    {'L', "X....|X....|X....|X....|X....|X....|XXXXX"},
    {'M', "X...X|XX.XX|X.X.X|X.X.X|X...X|X...X|X...X"},
    {'N', "X...X|X...X|XX..X|X.X.X|X..XX|X...X|X...X"},
    {'O', ".XXX.|X...X|X...X|X...X|X...X|X...X|.XXX."},
    {'P', "XXXX.|X...X|X...X|XXXX.|X....|X....|X...."},
    {'Q', ".XXX.|X...X|X...X|X...X|X.X.X|X..X.|.XX.X"},
    {'R', "XXXX.|X...X|X...X|XXXX.|X.X..|X..X.|X...X"},
    {'S', ".XXXX|X....|X....|.XXX.|....X|....X|XXXX."},
    {'T', "XXXXX|..X..|..X..|..X..|..X..|..X..|..X.."},
    {'U', "X...X|X...X|X...X|X...X|X...X|X...X|.XXX."},
    {'V', "X...X|X...X|X...X|X...X|X...X|.X.X.|..X.."},
    {'W', "X...X|X...X|X...X|X.X.X|X.X.X|X.X.X|.X.X."},
    {'X', "X...X|X...X|.X.X.|..X..|.X.X.|X...X|X...X"},
    {'Y', "X...X|X...X|X...X|.X.X.|..X..|..X..|..X.."},
    {'Z', "XXXXX|....X|...X.|..X..|.X...|X....|XXXXX"},
    {'[', ".XXX.|.X...|.X...|.X...|.X...|.X...|.XXX."},
    {'\\', ".....|X....|.X...|..X..|...X.|....X|....."},
    {']', ".XXX.|...X.|...X.|...X.|...X.|...X.|.XXX."},
    {'^', "..X..|.X.X.|X...X"},
    {'_', ".....|.....|.....|.....|.....|.....|.....|XXXXX"},
    {'`', ".X...|..X.."},
    {'a', ".....|.....|.XXX.|....X|.XXXX|X...X|.XXXX"},
    {'b', "X....|X....|X.XX.|XX..X|X...X|X...X|XXXX."},
    {'c', ".....|.....|.XXX.|X....|X....|X...X|.XXX."},
    {'d', "....X|....X|.XX.X|X..XX|X...X|X...X|.XXXX"},
    {'e', ".....|.....|.XXX.|X...X|XXXXX|X....|.XXX."},
    {'f', "..XX.|.X..X|.X...|XXX..|.X...|.X...|.X..."},
    {'g', ".....|.....|.XXXX|X...X|X...X|X...X|.XXXX|....X|.XXX."},
    {'h', "X....|X....|X.XX.|XX..X|X...X|X...X|X...X"},
    {'i', "..X..|.....|.XX..|..X..|..X..|..X..|.XXX."},
    {'j', "...X.|.....|..XX.|...X.|...X.|...X.|...X.|X..X.|.XX.."},
    {'k', "X....|X....|X..X.|X.X..|XX...|X.X..|X..X."},
    {'l', ".XX..|..X..|..X..|..X..|..X..|..X..|.XXX."},
    {'m', ".....|.....|XX.X.|X.X.X|X.X.X|X...X|X...X"},
    {'n', ".....|.....|X.XX.|XX..X|X...X|X...X|X...X"},
    {'o', ".....|.....|.XXX.|X...X|X...X|X...X|.XXX."},
    {'p', ".....|.....|XXXX.|X...X|X...X|X...X|XXXX.|X....|X...."},
    {'q', ".....|.....|.XXXX|X...X|X...X|X...X|.XXXX|....X|....X"},
    {'r', ".....|.....|X.XX.|XX..X|X....|X....|X...."},
    {'s', ".....|.....|.XXXX|X....|.XXX.|....X|XXXX."},
    {'t', ".X...|.X...|XXX..|.X...|.X...|.X..X|..XX."},
    {'u', ".....|.....|X...X|X...X|X...X|X..XX|.XX.X"},
    {'v', ".....|.....|X...X|X...X|X...X|.X.X.|..X.."},
    {'w', ".....|.....|X...X|X...X|X.X.X|X.X.X|.X.X."},
    {'x', ".....|.....|X...X|.X.X.|..X..|.X.X.|X...X"},
    {'y', ".....|.....|X...X|X...X|X...X|X...X|.XXXX|....X|.XXX."},
    {'z', ".....|.....|XXXXX|...X.|..X..|.X...|XXXXX"},
    // Icons (glyphs 91-104): pad buttons, directions, shoulder buttons and symbols.
    {0x100, ".....|.XXX.|X...X|X...X|X...X|.XXX.", 0x803838F0},
    {0x101, ".....|X...X|.X.X.|..X..|.X.X.|X...X", 0x80F0A040},
    {0x102, ".....|XXXXX|X...X|X...X|X...X|XXXXX", 0x80E070E0},
    {0x103, ".....|..X..|.X.X.|.X.X.|X...X|XXXXX", 0x8040E040},
    {0x104, ".....|..X..|.XXX.|X.X.X|..X..|..X.."},
    {0x105, ".....|..X..|..X..|X.X.X|.XXX.|..X.."},
    {0x106, ".....|..X..|.X...|XXXXX|.X...|..X.."},
    {0x107, ".....|..X..|...X.|XXXXX|...X.|..X.."},
    {0x108, ".....|X....|X....|X....|X....|XXX.."},
    {0x109, ".....|XXX..|X..X.|XXX..|X.X..|X..X."},
    {0x10A, ".....|..X..|XXXXX|.XXX.|.X.X.|X...X", 0x8040E0F0},
    {0x10B, ".....|.X.X.|XXXXX|XXXXX|.XXX.|..X..", 0x803838F0},
    {0x10C, ".....|.XXX.|XX.XX|XX.XX|XX.XX|.XXX.", 0x8040D0F0},
    {0x10D, ".....|.XXX.|X.X.X|XXXXX|.XXX.|.X.X."},
    // The button pictures the game's texts name by code (123-134): circle,
    // triangle, square, cross, the four directions, L1, L2, R1, R2.
    {123, ".....|.XXX.|X...X|X...X|X...X|.XXX.", 0x803838F0},
    {124, ".....|..X..|.X.X.|.X.X.|X...X|XXXXX", 0x8040E040},
    {125, ".....|XXXXX|X...X|X...X|X...X|XXXXX", 0x80E070E0},
    {126, ".....|X...X|.X.X.|..X..|.X.X.|X...X", 0x80F0A040},
    {127, ".....|..X..|.X...|XXXXX|.X...|..X.."},
    {128, ".....|..X..|...X.|XXXXX|...X.|..X.."},
    {129, ".....|..X..|.XXX.|X.X.X|..X..|..X.."},
    {130, ".....|..X..|..X..|X.X.X|.XXX.|..X.."},
    {131, ".....|X..X.|X.XX.|X..X.|X..X.|XXXX."},
    {132, ".....|X.XX.|X...X|X..X.|X.X..|XXXXX"},
    {133, ".....|XXX..|X..XX|XXX.X|X.X.X|X..XX"},
    {134, ".....|XXX.X|X..XX|XXX.X|X.X.X|X..XX"},
    // The memory-card symbol the card screens' texts name (137).
    {137, ".....|XXXX.|X..XX|X.X.X|X...X|X.X.X|XXXXX", 0x80D0D0D0},
};

const Design* designOf(int code) {
  for (const Design& d : kDesigns)
    if (d.code == code) return &d;
  return nullptr;
}

// The design's bits, [row][column].
struct Cell {
  bool on[kDesignRows][kDesignWidth] = {};
  int minCol = kDesignWidth, maxCol = -1;
};

Cell cellOf(const Design& d) {
  Cell c;
  int row = 0, col = 0;
  for (const char* s = d.rows; *s; ++s) {
    if (*s == '|') {
      ++row;
      col = 0;
      continue;
    }
    if (row >= kDesignRows || col >= kDesignWidth) throw WriterError("glyph design too large");
    if (*s == 'X') {
      c.on[row][col] = true;
      c.minCol = std::min(c.minCol, col);
      c.maxCol = std::max(c.maxCol, col);
    }
    ++col;
  }
  return c;
}

// The unaccented letter of a Latin-1 character, or 0.
int baseLetter(int c) {
  static const char* const upper = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPs";  // 192-223
  static const char* const lower = "aaaaaaaceeeeiiiidnooooo/ouuuuypy";  // 224-255
  if (c >= 192 && c < 224) return upper[c - 192];
  if (c >= 224) return lower[c - 224];
  if (c == 161) return '!';
  if (c == 191) return '?';
  return 0;
}

void putPixel(TexturePixels& p, int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  p.colours[static_cast<size_t>(y) * p.width + x] = colour;
}

int16_t s16(int v) {
  if (v < -32768 || v > 32767) throw WriterError("font value out of range");
  return static_cast<int16_t>(v);
}

}  // namespace

Bytes fontResource(const FontDescription& font) {
  const size_t glyphs = font.glyphs.size();
  if (glyphs == 0 || glyphs > 32767) throw WriterError("a font needs 1 to 32,767 glyphs");
  for (int16_t m : font.charMap)
    if (m >= static_cast<int>(glyphs)) throw WriterError("character map names a missing glyph");
  for (const FontGlyph& g : font.glyphs)
    if (g.kern >= static_cast<int>(font.kerning.size())) throw WriterError("kerning index out of range");
  Bytes texture = textureResource(font.texture);
  Bytes out;
  putU16(out, static_cast<uint16_t>(glyphs));
  for (int i = 0; i < 6; ++i) putU8(out, 0);
  const size_t glyphAt = 532;
  const size_t kernAt = glyphAt + 16 * glyphs;
  size_t textureAt = kernAt + 6 * font.kerning.size();
  textureAt = (textureAt + 127) / 128 * 128;
  putU32(out, static_cast<uint32_t>(glyphAt));
  putU32(out, static_cast<uint32_t>(kernAt));
  putU32(out, static_cast<uint32_t>(textureAt));
  for (int16_t m : font.charMap) putU16(out, static_cast<uint16_t>(m));
  for (const FontGlyph& g : font.glyphs) {
    putU16(out, g.code);
    for (int16_t v : {g.left, g.right, g.top, g.bottom, g.voffset, g.advance, g.kern})
      putU16(out, static_cast<uint16_t>(v));
  }
  for (const FontKern& k : font.kerning) {
    putU16(out, k.previous);
    putU16(out, k.glyph);
    putU16(out, static_cast<uint16_t>(k.adjust));
  }
  padTo(out, 128);
  out.insert(out.end(), texture.begin(), texture.end());
  return out;
}

FontDescription bitmapFont(int sx, int sy) {
  if (sx < 1 || sy < 1 || sx > 8 || sy > 8) throw WriterError("font scale out of range");
  FontDescription f;
  f.charMap.fill(-1);
  // Glyph order: the space, then the designs as listed.
  std::vector<const Design*> order;
  order.push_back(nullptr);
  for (const Design& d : kDesigns) order.push_back(&d);

  const int cellW = kDesignWidth * sx + 2;
  const int cellH = (kDesignRows * sy + 3) / 2 * 2;  // even, so both fields start on the cell
  const int perRow = kAtlasWidth / cellW;
  const int rows = (static_cast<int>(order.size()) + perRow - 1) / perRow;
  int height = 2;
  while (height < rows * cellH) height *= 2;
  TexturePixels atlas;
  atlas.width = kAtlasWidth;
  atlas.height = height;
  atlas.colours.assign(static_cast<size_t>(atlas.width) * height, kClear);

  std::map<int, int> glyphOfCode;
  for (size_t i = 0; i < order.size(); ++i) {
    const int cx = static_cast<int>(i % perRow) * cellW + 1;
    const int cy = static_cast<int>(i / perRow) * cellH;
    FontGlyph g;
    g.top = s16(cy);
    g.bottom = s16(cy + kDesignRows * sy);
    if (!order[i]) {
      g.code = ' ';
      g.left = g.right = s16(cx);
      g.advance = s16(kSpaceWidth * sx + 1);
      f.glyphs.push_back(g);
      continue;
    }
    const Design& d = *order[i];
    const Cell c = cellOf(d);
    for (int r = 0; r < kDesignRows; ++r)
      for (int col = 0; col < kDesignWidth; ++col)
        if (c.on[r][col])
          for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x) putPixel(atlas, cx + col * sx + x, cy + r * sy + y, d.colour);
    const int used = c.maxCol - c.minCol + 1;
    g.code = static_cast<uint16_t>(d.code);
    g.left = s16(cx + c.minCol * sx);
    g.right = s16(cx + (c.maxCol + 1) * sx);
    g.advance = s16((used + 1) * sx + 1);
    glyphOfCode[d.code] = static_cast<int>(f.glyphs.size());
    f.glyphs.push_back(g);
  }
  f.charMap[' '] = 0;
  f.charMap[160] = 0;
  for (const auto& [code, glyph] : glyphOfCode)
    if (code < 256) f.charMap[code] = static_cast<int16_t>(glyph);
  for (int c = 160; c < 256; ++c)
    if (int b = baseLetter(c); b && glyphOfCode.count(b)) f.charMap[c] = static_cast<int16_t>(glyphOfCode[b]);

  const char* const pairs[] = {"AV", "VA", "To", "LT", "Yo"};
  std::vector<FontKern> kerns;
  for (const char* p : pairs)
    kerns.push_back(FontKern{static_cast<uint16_t>(glyphOfCode.at(p[0])), static_cast<uint16_t>(glyphOfCode.at(p[1])),
                             s16(-2 * sx)});
  std::stable_sort(kerns.begin(), kerns.end(), [](const FontKern& a, const FontKern& b) { return a.glyph < b.glyph; });
  for (size_t i = 0; i < kerns.size(); ++i) {
    FontGlyph& g = f.glyphs[kerns[i].glyph];
    if (g.kern < 0) g.kern = static_cast<int16_t>(i);
  }
  f.kerning = kerns;
  f.texture = palettise(fieldSplit(atlas));
  return f;
}

int bitmapTextWidth(const std::string& text, int sx) {
  int widest = 0, x = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      x = 0;
      continue;
    }
    const Design* d = ch == ' ' ? nullptr : designOf(ch);
    if (ch != ' ' && !d) d = designOf('?');
    if (!d) {
      x += kSpaceWidth * sx;
    } else {
      const Cell c = cellOf(*d);
      x += (c.maxCol - c.minCol + 2) * sx;
    }
    widest = std::max(widest, x);
  }
  return widest;
}

int drawBitmapText(TexturePixels& picture, int x, int y, const std::string& text, uint32_t colour, int sx, int sy) {
  if (picture.kind != TexturePixels::Rgba32) throw WriterError("text is drawn into 32-bit pictures");
  int penX = x, widest = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      penX = x;
      y += (kDesignRows + 1) * sy;
      continue;
    }
    const Design* d = ch == ' ' ? nullptr : designOf(ch);
    if (ch != ' ' && !d) d = designOf('?');
    if (!d) {
      penX += kSpaceWidth * sx;
      continue;
    }
    const Cell c = cellOf(*d);
    for (int r = 0; r < kDesignRows; ++r)
      for (int col = c.minCol; col <= c.maxCol; ++col)
        if (c.on[r][col])
          for (int yy = 0; yy < sy; ++yy)
            for (int xx = 0; xx < sx; ++xx)
              putPixel(picture, penX + (col - c.minCol) * sx + xx, y + r * sy + yy, colour);
    penX += (c.maxCol - c.minCol + 2) * sx;
    widest = std::max(widest, penX - x);
  }
  return widest;
}

std::vector<TypefaceGlyph> typefaceGlyphs(int sx, int sy) {
  if (sx < 1 || sy < 1 || sx > 8 || sy > 8) throw WriterError("font scale out of range");
  std::vector<TypefaceGlyph> out;
  auto add = [&](uint16_t code, const Design* d) {
    TypefaceGlyph g;
    g.code = code;
    g.height = kDesignRows * sy;
    if (!d) {
      g.width = kSpaceWidth * sx - 1;
      g.pixels.assign(static_cast<size_t>(g.width) * g.height, kClear);
      out.push_back(std::move(g));
      return;
    }
    const Cell c = cellOf(*d);
    g.width = (c.maxCol - c.minCol + 2) * sx - 1;
    g.pixels.assign(static_cast<size_t>(g.width) * g.height, kClear);
    for (int r = 0; r < kDesignRows; ++r)
      for (int col = c.minCol; col <= c.maxCol; ++col)
        if (c.on[r][col])
          for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
              g.pixels[static_cast<size_t>(r * sy + y) * g.width + (col - c.minCol) * sx + x] = d->colour;
    out.push_back(std::move(g));
  };
  add(' ', nullptr);
  for (const Design& d : kDesigns) add(static_cast<uint16_t>(d.code), &d);
  add(160, nullptr);
  for (int code = 161; code < 256; ++code)
    if (int b = baseLetter(code); b && designOf(b)) add(static_cast<uint16_t>(code), designOf(b));
  return out;
}

TexturePixels fieldSplit(const TexturePixels& picture) {
  if (picture.height % 2) throw WriterError("a field-split picture needs an even height");
  if (picture.kind != TexturePixels::Rgba32) throw WriterError("only 32-bit pictures are field-split");
  TexturePixels out = picture;
  const int half = picture.height / 2;
  for (int y = 0; y < picture.height; ++y) {
    const int to = (y % 2 == 0) ? y / 2 : half + y / 2;
    std::copy_n(picture.colours.begin() + static_cast<ptrdiff_t>(y) * picture.width, picture.width,
                out.colours.begin() + static_cast<ptrdiff_t>(to) * picture.width);
  }
  return out;
}

}  // namespace toolwriters
