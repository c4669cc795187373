// The window toolkit's art as the tools make it: the UI texture sheets
// painted to the rectangles of the built-in piece table, the box-glyph font
// of the toolkit's tests, and the string tables of words and resource
// names.
//
// Every piece is painted so that a picture shows which piece is where and
// which way round: its fill is a colour derived from its id, it has a
// one-pixel dark border, and a light square marks its top-left corner (so a
// mirrored piece shows the mark on the other side). The sheets are 8-bit
// with a palette of these colours (the 199 pieces of the main sheet and the
// two shared colours fit one). Where pieces of the table overlap, the
// pieces the toolkit itself draws are painted last, and smaller pieces over
// larger ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/writers/frontend/scene_writer.h"

namespace toolwriters {

constexpr int kUISheets = 36;

struct UIPieceColours {
  uint32_t fill;    // 0xAABBGGRR, opaque
  uint32_t border;
  uint32_t mark;
};
UIPieceColours uiPieceColours(int id);
// The side of a piece's corner mark (0 for pieces too small to carry one).
int uiPieceMarkSize(int width, int height);

// Sheet s (1 to kUISheets): the smallest powers of two that hold its pieces
// (at most 512: pieces reaching beyond are cut), every piece painted, the
// rest clear.
ScenePicture uiSheetPicture(int sheet);
// That picture's size (0 x 0 for a sheet without pieces).
void uiSheetSize(int sheet, int& width, int& height);
// The surface of sheet s in 8-bit colour, one level, under the resource id
// the UI looks a sheet of that name up by.
SurfaceRecord uiSheetSurface(int sheet, const std::string& name);

// The box-glyph font: every character from 32 to 126 and from 160 to 255 a
// box as high as the cell and boxGlyphWidth wide (a space is clear).
int boxGlyphWidth(unsigned short code);
FontRecord boxGlyphFontRecord(uint32_t nameHash, int height);

// A table source: one row per line, "ROW<TAB>TEXT" in UTF-8 with the escapes
// of text sources (parseTextSource); '#' lines are comments. The result has
// rows 1 to the highest row given, empty where none is; column 0 only.
// Throws WriterError naming the line for a bad row number, a row given
// twice or a text holding a tab or a line break.
std::vector<std::vector<std::u16string>> tableFromSource(const std::string& source);
// The cell texts of a table source by row, as 8-bit names.
std::map<int, std::string> namesFromSource(const std::string& source);

}  // namespace toolwriters
