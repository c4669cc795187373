/*
 * Turns line-based drawing scripts into 32-bit pictures and packs pictures into the forms the game
 * loads. drawSource strips comments, splits each line into words and applies it at once to one
 * TexturePixels, so statements take effect in line order and a size must precede drawing. Parsing
 * helpers throw on bad input, and drawSource adds the line number. pictureResource takes finished
 * pixels through field splitting, palettising and the texture writer, while screen16Bytes packs
 * them as 16-bit values. framePieces needs no script: it paints its tiles with the same rectangle
 * fill and sends them down the same resource path.
 */
#include "tools/writers/graphics/picture_writer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "tools/writers/graphics/font_writer.h"

namespace toolwriters {

namespace {

uint32_t colourOf(const std::string& word) {
  size_t used = 0;
  // Base 0 lets the prefix choose the radix: 0x10 is 16 and 010 is 8. Text that is no number makes
  // stoul throw a std::logic_error type, which drawSource catches.
  const unsigned long v = std::stoul(word, &used, 0);
  if (used != word.size() || v > 0xFFFFFFFFul) throw WriterError("bad colour '" + word + "'");
  return static_cast<uint32_t>(v);
}

int numberOf(const std::string& word) {
  size_t used = 0;
  const long v = std::stol(word, &used, 0);
  // Comparing used with the length rejects trailing junk such as "12px". The bound of 4096 keeps
  // sums like x + w in fillRect far from int overflow.
  if (used != word.size() || v < -4096 || v > 4096) throw WriterError("bad number '" + word + "'");
  return static_cast<int>(v);
}

bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

void fillRect(TexturePixels& p, int x, int y, int w, int h, uint32_t colour) {
  // Clipping sits in the loop bounds, so a rectangle may start off the picture, and a zero or
  // negative size draws nothing. Pixels are replaced, alpha included, not blended.
  for (int yy = std::max(y, 0); yy < std::min(y + h, p.height); ++yy)
    for (int xx = std::max(x, 0); xx < std::min(x + w, p.width); ++xx)
      p.colours[static_cast<size_t>(yy) * p.width + xx] = colour;
}

// A soft round blob in every cell x cell square: the colour at the middle,
// its alpha falling to nothing at the circle touching the cell's sides, so
// sprites cut from any cell show no square edge.
void fillBlobs(TexturePixels& p, int cell, uint32_t colour) {
  const uint32_t alpha = colour >> 24, rgb = colour & 0xFFFFFF;
  const float r = cell / 2.0f;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // The half texel measures from pixel centres, which keeps the blob symmetric in a cell of
      // even size.
      const float dx = (x % cell) + 0.5f - r, dy = (y % cell) + 0.5f - r;
      const float t = 1.0f - std::sqrt(dx * dx + dy * dy) / r;
      // The fall-off is squared. With cell 2 and alpha 128, each pixel lies 0.707 from the middle,
      // so t is 0.293 and a is 128 * 0.0858 + 0.5, cut to 11.
      const uint32_t a = t > 0.0f ? static_cast<uint32_t>(alpha * t * t + 0.5f) : 0;
      // A pixel with no alpha becomes plain 0, dropping its colour, so all clear pixels share one
      // palette entry later. Whatever was drawn before is overwritten.
      p.colours[static_cast<size_t>(y) * p.width + x] = a ? (a << 24) | rgb : 0;
    }
}

// The rest of the line after n words, with "\n" as a line break.
std::string restAfter(const std::string& line, int n) {
  std::istringstream in(line);
  std::string word;
  for (int i = 0; i < n; ++i) in >> word;
  std::string rest;
  std::getline(in, rest);
  const size_t start = rest.find_first_not_of(' ');
  rest = start == std::string::npos ? "" : rest.substr(start);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Only a backslash directly followed by n is an escape; other backslashes, one at the end
    // included, are kept as they are.
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += rest[i];
    }
  }
  return out;
}

}  // namespace

namespace {

TexturePixels drawSource(const std::string& source, bool anySize);

}  // namespace

TexturePixels pictureFromSource(const std::string& source) { return drawSource(source, false); }

TexturePixels screenFromSource(const std::string& source) { return drawSource(source, true); }

Bytes screen16Bytes(const TexturePixels& picture) {
  Bytes out;
  out.reserve(picture.colours.size() * 2);
  for (uint32_t c : picture.colours) {
    // Each channel keeps its top five bits. 0x80FF8040 gives r 8, g 16, b 31 and a 1, so v is
    // 0xFE08 and the bytes are 08 FE.
    const uint32_t r = (c & 0xFF) >> 3, g = (c >> 8 & 0xFF) >> 3, b = (c >> 16 & 0xFF) >> 3;
    const uint32_t a = (c >> 24) >= 0x40 ? 1 : 0;
    const uint16_t v = static_cast<uint16_t>(r | g << 5 | b << 10 | a << 15);
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

namespace {

TexturePixels drawSource(const std::string& source, bool anySize) {
  TexturePixels p;
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      // The comment is cut before restAfter sees the line, so the words of a text statement cannot
      // contain '#'.
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.empty()) continue;
      auto need = [&](size_t n) {
        if (w.size() < n) throw WriterError("'" + w[0] + "' needs " + std::to_string(n - 1) + " words");
      };
      if (w[0] == "size") {
        need(3);
        p.width = numberOf(w[1]);
        p.height = numberOf(w[2]);
        if (anySize ? (p.width < 1 || p.height < 2)
                    : (!powerOfTwo(p.width) || !powerOfTwo(p.height) || p.height < 2))
          throw WriterError("picture sizes are powers of two up to 1024");
        // numberOf lets values up to 4096 through, so the upper limit needs its own test. A later
        // size statement starts again with a cleared picture.
        if (p.width > 1024 || p.height > 1024) throw WriterError("picture sizes are powers of two up to 1024");
        p.colours.assign(static_cast<size_t>(p.width) * p.height, 0);
        continue;
      }
      // An accepted size has a width of at least 1, so width 0 can stand for "no size yet".
      if (p.width == 0) throw WriterError("'size' comes first");
      if (w[0] == "fill") {
        need(2);
        fillRect(p, 0, 0, p.width, p.height, colourOf(w[1]));
      } else if (w[0] == "rect" || w[0] == "outline") {
        need(6);
        const int x = numberOf(w[1]), y = numberOf(w[2]), rw = numberOf(w[3]), rh = numberOf(w[4]);
        const uint32_t c = colourOf(w[5]);
        if (w[0] == "rect") {
          fillRect(p, x, y, rw, rh, c);
        } else {
          // The corners are painted twice, which does no harm because fillRect stores the colour
          // instead of blending it.
          fillRect(p, x, y, rw, 1, c);
          fillRect(p, x, y + rh - 1, rw, 1, c);
          fillRect(p, x, y, 1, rh, c);
          fillRect(p, x + rw - 1, y, 1, rh, c);
        }
      } else if (w[0] == "blobs") {
        need(3);
        const int cell = numberOf(w[1]);
        if (!powerOfTwo(cell) || cell < 2 || cell > p.width || cell > p.height)
          throw WriterError("blob cells are powers of two that fit the picture");
        fillBlobs(p, cell, colourOf(w[2]));
      } else if (w[0] == "text") {
        need(7);
        // The count of 6 skips the statement name and its five arguments; need(7) has already made
        // sure that at least one word of text follows.
        drawBitmapText(p, numberOf(w[1]), numberOf(w[2]), restAfter(line, 6), colourOf(w[5]), numberOf(w[3]),
                       numberOf(w[4]));
      } else if (w[0] == "centre") {
        need(6);
        const int sx = numberOf(w[2]);
        const std::string text = restAfter(line, 5);
        drawBitmapText(p, (p.width - bitmapTextWidth(text, sx)) / 2, numberOf(w[1]), text, colourOf(w[4]), sx,
                       numberOf(w[3]));
      } else {
        throw WriterError("unknown statement '" + w[0] + "'");
      }
    }
  } catch (const WriterError& e) {
    throw WriterError("picture line " + std::to_string(lineNo) + ": " + e.what());
  } catch (const std::logic_error&) {
    // stoul and stol report failure with std::invalid_argument or std::out_of_range, both kinds of
    // std::logic_error, so they get the same line prefix here.
    throw WriterError("picture line " + std::to_string(lineNo) + ": bad number");
  }
  if (p.width == 0) throw WriterError("a picture needs a size");
  return p;
}

}  // namespace

Bytes pictureResource(const TexturePixels& picture) { return textureResource(palettise(fieldSplit(picture))); }

std::vector<FramePiece> framePieces(const std::string& prefix, int size) {
  if (size < 2 || size > 64 || !powerOfTwo(size)) throw WriterError("frame pieces are 2 to 64 pixels, powers of two");
  constexpr int kCentreSize = 64;
  constexpr uint32_t kEdge = 0x80D0C0A0, kShade = 0x80584838, kFill = 0x60302018;
  // The order must match names below, since the loop counter serves both as a Part and as the
  // index of the name.
  enum Part { TopLeft, TopRight, BotLeft, BotRight, Left, Right, Bot, Top, Centre };
  const char* const names[9] = {"topleft", "topright", "botleft", "botright", "left", "right", "bot", "top", "center"};
  std::vector<FramePiece> out;
  for (int part = 0; part < 9; ++part) {
    TexturePixels p;
    // The centre is tiled over the whole inside: a larger piece takes fewer sprites.
    p.width = p.height = part == Centre ? kCentreSize : size;
    p.colours.assign(static_cast<size_t>(p.width) * p.height, kFill);
    const bool top = part == TopLeft || part == TopRight || part == Top;
    const bool bottom = part == BotLeft || part == BotRight || part == Bot;
    const bool left = part == TopLeft || part == BotLeft || part == Left;
    const bool right = part == TopRight || part == BotRight || part == Right;
    // Two-pixel edge: light outside, dark inside.
    if (top) {
      fillRect(p, 0, 0, size, 2, kEdge);
      fillRect(p, 0, 2, size, 2, kShade);
    }
    if (bottom) {
      fillRect(p, 0, size - 2, size, 2, kEdge);
      fillRect(p, 0, size - 4, size, 2, kShade);
    }
    if (left) {
      fillRect(p, 0, 0, 2, size, kEdge);
      // In a corner the shade skips the two outer rows, or it would paint over the light edge
      // there. For a top left piece of size 16 it covers rows 2 to 15.
      fillRect(p, 2, top ? 2 : 0, 2, size - (top ? 2 : 0) - (bottom ? 2 : 0), kShade);
    }
    if (right) {
      fillRect(p, size - 2, 0, 2, size, kEdge);
      fillRect(p, size - 4, top ? 2 : 0, 2, size - (top ? 2 : 0) - (bottom ? 2 : 0), kShade);
    }
    out.push_back(FramePiece{prefix + names[part] + ".tex", textureResource(palettise(fieldSplit(p)))});
  }
  return out;
}

}  // namespace toolwriters
