/*
 * Paints stand-out test art for the window toolkit from the rectangles in UITextures, builds a
 * font of solid boxes, and reads text tables keyed by row number. A sheet's pieces are gathered,
 * the sheet is sized by their furthest edges, and the pieces are painted in an order that decides
 * which shows where they overlap. Colours and mark sizes depend only on a piece's id and size, so
 * expected texels can be worked out without the picture. A sheet without pieces and bad table
 * input throw WriterError.
 */
#include "tools/writers/frontend/ui_art.h"

#include <algorithm>

#include "frontend/ui/viui.h"
#include "frontend/ui/viuitables.h"
#include "tools/writers/level/uni_writer.h"

namespace toolwriters {

namespace {

uint32_t rgb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r);
}

// The pieces the toolkit draws itself (the on-screen keyboard's caps and
// icons among them) and the ones pages name: painted over the rest where
// they overlap.
bool toolkitPiece(int id) {
  // Both ends of a range count, so a single id is written as a pair of equal numbers.
  static const int kRanges[][2] = {{4, 4},     {25, 26},   {32, 37},   {42, 42},   {44, 52},   {61, 61},
                                   {65, 72},   {77, 91},   {101, 108}, {111, 113}, {128, 128}, {141, 141},
                                   {143, 148}, {150, 150}, {156, 156}, {161, 167}, {173, 196}, {204, 204},
                                   {212, 219}, {226, 242}};
  for (const auto& r : kRanges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

// A sheet's side: a power of two, at most the main sheet's 512 (the table
// has pieces that reach a pixel or two beyond it; they are cut there).
constexpr int kMaxSheetSide = 512;

int sheetSide(int n) {
  // Doubles from 16 until it holds n or reaches the limit: 17 gives 32, 300 gives 512, and 514
  // gives 512 too.
  int p = 16;
  while (p < n && p < kMaxSheetSide) p <<= 1;
  return p;
}

}  // namespace

UIPieceColours uiPieceColours(int id) {
  // A multiplicative hash spreads the ids: every piece of the table gets a
  // fill of its own.
  const uint32_t h = static_cast<uint32_t>(id) * 0xC2B2AE3Du;
  // Each channel takes one of 20 steps from 64 to 216, so a fill can never equal the border's 40
  // or the mark's 248. Id 1 hashes to 0xC2B2AE3D and gets red 112, green 80, blue 176.
  const int r = 64 + 8 * static_cast<int>((h >> 8) % 20);
  const int g = 64 + 8 * static_cast<int>((h >> 16) % 20);
  const int b = 64 + 8 * static_cast<int>((h >> 24) % 20);
  return UIPieceColours{rgb(r, g, b), rgb(40, 40, 40), rgb(248, 248, 248)};
}

int uiPieceMarkSize(int width, int height) {
  const int side = std::min(width, height);
  if (side < 4) return 0;
  // Sides of 4 to 7 give a mark of 1, and 16 or more give 4.
  return std::clamp(side / 4, 1, 4);
}

void uiSheetSize(int sheet, int& width, int& height) {
  int w = 0, h = 0;
  for (const VIUITextureRow& row : UITextures) {
    // Skips the same rows as uiSheetPicture, so the size and the painting agree on which pieces
    // count.
    if (row.sheet != sheet || row.w <= 0 || row.h <= 0) continue;
    w = std::max(w, row.x + row.w);
    h = std::max(h, row.y + row.h);
  }
  width = w ? sheetSide(w) : 0;
  height = h ? sheetSide(h) : 0;
}

ScenePicture uiSheetPicture(int sheet) {
  std::vector<const VIUITextureRow*> pieces;
  for (const VIUITextureRow& row : UITextures)
    if (row.sheet == sheet && row.w > 0 && row.h > 0) pieces.push_back(&row);
  if (pieces.empty()) throw WriterError("UI sheet " + std::to_string(sheet) + " holds no piece");
  ScenePicture p;
  uiSheetSize(sheet, p.width, p.height);
  p.rgba.assign(static_cast<size_t>(p.width) * p.height, 0);
  // What sorts last is painted last and wins an overlap. The sort is stable, so pieces of equal
  // rank and area keep their table order.
  std::stable_sort(pieces.begin(), pieces.end(), [](const VIUITextureRow* a, const VIUITextureRow* b) {
    const bool ta = toolkitPiece(a->id), tb = toolkitPiece(b->id);
    if (ta != tb) return tb;
    return a->w * a->h > b->w * b->h;
  });
  for (const VIUITextureRow* row : pieces) {
    const UIPieceColours c = uiPieceColours(row->id);
    const int mark = uiPieceMarkSize(row->w, row->h);
    // A piece may reach past a sheet held at 512; without these bounds its texels would land in
    // the next row or beyond the buffer.
    for (int y = 0; y < row->h && row->y + y < p.height; ++y)
      for (int x = 0; x < row->w && row->x + x < p.width; ++x) {
        // The border is tested first, so the mark covers 1 to mark on both axes, just inside it. A
        // mark of 0 paints nothing.
        uint32_t colour = c.fill;
        if (x == 0 || y == 0 || x == row->w - 1 || y == row->h - 1)
          colour = c.border;
        else if (x <= mark && y <= mark)
          colour = c.mark;
        p.rgba[static_cast<size_t>(row->y + y) * p.width + row->x + x] = colour;
      }
  }
  return p;
}

SurfaceRecord uiSheetSurface(int sheet, const std::string& name) {
  return surfaceRecord(VIHashResourceID_Icon(name.c_str()), uiSheetPicture(sheet), 1, 1);
}

// Widths run from 3 to 7, so neighbouring codes differ: 'A' (65) is 3 wide, 'B' is 4.
int boxGlyphWidth(unsigned short code) { return code == ' ' ? 4 : 3 + code % 5; }

FontRecord boxGlyphFontRecord(uint32_t nameHash, int height) {
  FontRecord f;
  f.nameHash = nameHash;
  f.cellHeight = height;
  f.depth = 0;
  f.opaque = 0;
  f.palette = {0x00000000u, 0xFFFFFFFFu};
  for (int code = 32; code <= 255; ++code) {
    if (code > 126 && code < 160) continue;
    FontGlyphRecord g;
    g.code = static_cast<uint16_t>(code);
    g.width = static_cast<uint8_t>(boxGlyphWidth(static_cast<unsigned short>(code)));
    ScenePicture cell;
    cell.width = g.width;
    cell.height = height;
    cell.rgba.assign(static_cast<size_t>(g.width) * height, code == ' ' ? 0x00000000u : 0xFFFFFFFFu);
    // Every row of a cell has the same width, so row 0 gives the stride for all of them.
    g.rowBytes = static_cast<int32_t>(sceneRow(cell, 0, f.depth, f.palette).size());
    for (int y = 0; y < height; ++y) {
      Bytes row = sceneRow(cell, y, f.depth, f.palette);
      g.rows.insert(g.rows.end(), row.begin(), row.end());
    }
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

std::vector<std::vector<std::u16string>> tableFromSource(const std::string& source) {
  std::map<int, std::u16string> cells;
  for (const TextRecord& r : parseTextSource(source)) {
    size_t used = 0;
    int row = 0;
    try {
      row = std::stoi(r.key, &used);
    } catch (const std::logic_error&) {
      // Both exceptions stoi throws are logic_errors. A used of 0 fails the length test below; an
      // empty key passes that one but is caught by its row of 0.
      used = 0;
    }
    if (used != r.key.size() || row < 1) throw WriterError("table source: '" + r.key + "' is not a row number");
    if (r.text.find_first_of(u"\t\r\n") != std::u16string::npos)
      throw WriterError("table source: row " + r.key + " holds a tab or a line break");
    if (!cells.emplace(row, r.text).second) throw WriterError("table source: row " + r.key + " given twice");
  }
  // The map is ordered, so its last key is the highest row. Rows 2 and 5 alone give five rows,
  // with 1, 3 and 4 empty.
  std::vector<std::vector<std::u16string>> rows(cells.empty() ? 0 : static_cast<size_t>(cells.rbegin()->first),
                                                std::vector<std::u16string>{u""});
  for (const auto& [row, text] : cells) rows[static_cast<size_t>(row) - 1][0] = text;
  return rows;
}

std::map<int, std::string> namesFromSource(const std::string& source) {
  std::map<int, std::string> names;
  const auto rows = tableFromSource(source);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][0].empty()) continue;
    std::string name;
    for (char16_t c : rows[i][0]) {
      if (c > 126) throw WriterError("table source: a resource name holds a character beyond ASCII");
      name += static_cast<char>(c);
    }
    names[static_cast<int>(i) + 1] = name;
  }
  return names;
}

}  // namespace toolwriters
