#include "tools/writers/level/megatile_sample.h"

#include <cstring>
#include <functional>

#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/world_writer.h"

namespace toolwriters {

namespace {

constexpr int kCell = 720, kTile = 240, kSamples = kCell / 4;
constexpr int kWallTop = 120;
constexpr int kWaterBed = -24;

enum Bank { kStartA, kStartB, kMain, kNorm, kTerminator, kExit, kSpecial };
const char* const kBankNames[] = {"start_a", "start_b", "main", "norm", "terminator", "exit", "special"};

struct PieceKind {
  const char* name;
  Bank bank;
  int exits;  // bit d: an exit towards direction d (0 -x, 1 -y, 2 +x, 3 +y)
  bool room;  // every tile floor
  bool water;
  uint32_t colour;  // the floor's texture, 0xAABBGGRR
};

const PieceKind kPieces[16] = {
    {"start_a", kStartA, 0b0100, true, false, 0x8040C040u},
    {"start_b", kStartB, 0b1100, true, false, 0x80C0C040u},
    {"straight", kMain, 0b0101, false, false, 0x80606070u},
    {"bent", kMain, 0b0110, false, false, 0x80607060u},
    {"tee", kMain, 0b1101, false, false, 0x80706060u},
    {"cross", kMain, 0b1111, false, false, 0x80706070u},
    {"pool", kMain, 0b0101, true, true, 0x80A08050u},
    {"hall", kMain, 0b0101, true, false, 0x80507090u},
    {"tunnel", kNorm, 0b0101, false, false, 0x80585868u},
    {"turn", kNorm, 0b0011, false, false, 0x80586858u},
    {"den", kNorm, 0b1001, true, false, 0x80487898u},
    {"deadend", kTerminator, 0b0001, false, false, 0x80404050u},
    {"closet", kTerminator, 0b0010, true, false, 0x80405070u},
    {"exit", kExit, 0b0001, true, false, 0x804040D0u},
    {"shrine", kSpecial, 0b0101, true, false, 0x80D0D0D0u},
    {"nook", kTerminator, 0b1000, false, false, 0x80504848u},
};

// Which of the 3 x 3 tiles are floor.
bool tileIsFloor(const PieceKind& k, int tx, int ty) {
  if (k.room || (tx == 1 && ty == 1)) return true;
  if (ty == 1 && tx == 0) return k.exits & 1;
  if (tx == 1 && ty == 0) return k.exits & 2;
  if (ty == 1 && tx == 2) return k.exits & 4;
  if (tx == 1 && ty == 2) return k.exits & 8;
  return false;
}
// The pool lies in its low-x, high-y tile: a bed under two water tiles of
// 120 units side by side, one fine cell each, so that they link.
bool tileIsWater(const PieceKind& k, int tx, int ty) { return k.water && ty == 2 && tx == 0; }

std::vector<WorldTriangle> quad(float x0, float y0, float x1, float y1, float z, std::array<uint8_t, 4> colour) {
  WorldVertex a{x0, y0, z, colour, 0.0f, 0.0f}, b{x1, y0, z, colour, 1.0f, 0.0f}, c{x1, y1, z, colour, 1.0f, 1.0f},
      d{x0, y1, z, colour, 0.0f, 1.0f};
  return {{a, b, c}, {a, c, d}};
}

// ---- the edging set: rock borders and their filler --------------------------------------
// The templates lie in source cell (0, 4): variant v (0-14 and 16-30) is the
// fine cell of 120 units at column v mod 6 of row 5 - v div 6 (rows 2 down
// for the second of each pair). Each is a rock shelf rising from the piece
// walls' top on the sides where the level's floor lies (the floor the small
// edging's table pairs with the variant in its unturned form) to a higher
// crest away from it; the second of a pair is a darker shade. Variants 0
// and 16 are the filler: crest all over. The big corner's three cells lie
// in cell (1, 4), rows 4-5, wrapped round the floor corner at (1, 1) of its
// 2 x 2 box, on the same page.
constexpr int kEdgeCellX = 0, kEdgeCellY = 4, kCornerCellX = 1, kCornerCellY = 4;
constexpr int kFineCell = kCell / 6;
constexpr int kRockCrest = 200;
constexpr int kEdgeSegment = kEdgeCellX + 100 * kEdgeCellY;
constexpr uint32_t kRockColour = 0x80385A88u;  // brown-grey rock, 0xAABBGGRR
// The floor neighbours of variants 0-15 unturned: bit 0x01 (-x, +y), 0x02
// (+x, +y), 0x04 (+x, -y), 0x08 (-x, -y), 0x10 +y, 0x20 +x, 0x40 -y, 0x80 -x.
constexpr uint8_t kVariantFloor[16] = {0, 0x04, 0x0C, 0x0A, 0x0D, 0x0F, 0x40, 0x41,
                                       0x42, 0x43, 0xE0, 0xF0, 0xC0, 0x50, 0xC2, 0};

bool floorAt(uint8_t mask, int dx, int dy) {
  static const int kBits[8][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (int b = 0; b < 8; ++b)
    if ((mask & (1 << b)) && kBits[b][0] == dx && kBits[b][1] == dy) return true;
  return false;
}

// A shelf over cells x 0..cells-1, y 0..cells-1 of a box: each vertex of the
// cell grid is at the walls' top when `low(vx, vy)`, else at the crest.
// `skip(cx, cy)` leaves a cell out.
std::vector<WorldTriangle> shelf(int cells, const std::function<bool(int, int)>& low,
                                 const std::function<bool(int, int)>& skip, uint8_t shade) {
  // Two triangles per half cell, vertices on a grid of half cells.
  const int n = 2 * cells;
  auto vertex = [&](int vx, int vy) {
    const bool down = low(vx, vy);
    const uint8_t v = static_cast<uint8_t>(down ? shade : shade * 3 / 4);
    return WorldVertex{static_cast<float>(vx * kFineCell / 2), static_cast<float>(vy * kFineCell / 2),
                       static_cast<float>(down ? kWallTop : kRockCrest), {v, v, v, 0},
                       static_cast<float>(vx) / static_cast<float>(n), static_cast<float>(vy) / static_cast<float>(n)};
  };
  std::vector<WorldTriangle> out;
  for (int hx = 0; hx < n; ++hx) {
    for (int hy = 0; hy < n; ++hy) {
      if (skip(hx / 2, hy / 2)) continue;
      const WorldVertex a = vertex(hx, hy), b = vertex(hx + 1, hy), c = vertex(hx + 1, hy + 1), d = vertex(hx, hy + 1);
      out.push_back({a, b, c});
      out.push_back({a, c, d});
    }
  }
  return out;
}

void addEdging(WorldWriter& w, MegatileRootPlan& root, Bytes& blocks) {
  MegatileEdgingPlan& e = root.edging;
  e.x = kEdgeCellX;
  e.y = kEdgeCellY;
  e.cornerX = kCornerCellX;
  e.cornerY = kCornerCellY;
  e.page = 20200 + 4 * kEdgeSegment;
  e.page2 = 0;
  const int16_t sourcePage = static_cast<int16_t>(5050 + kEdgeSegment);
  uint8_t glyphs[72] = {};
  auto place = [&](int variant, int fx, int fy, int cells, const std::vector<WorldTriangle>& shape) {
    const float x0 = static_cast<float>(kFineCell * fx), y0 = static_cast<float>(kFineCell * fy);
    const float side = static_cast<float>(kFineCell * cells);
    WorldObject o;
    o.box = {x0, y0, static_cast<float>(kWallTop), x0 + side, y0 + side, static_cast<float>(kRockCrest)};
    o.translation = {static_cast<int32_t>(4 * x0), static_cast<int32_t>(4 * y0), 0};
    o.data = worldGeometry(shape);
    o.page = sourcePage;
    o.textureOffset = 64;
    e.objects[static_cast<size_t>(variant)].push_back(w.addObject(o));
    WorldPart part;
    part.field = wallField(kFineCell * cells / 4, kFineCell * cells / 4);
    part.originX = kFineCell * fx;
    part.originY = kFineCell * fy;
    e.parts[static_cast<size_t>(variant)].push_back(w.addPart(part));
  };
  for (int v = 0; v < 31; ++v) {
    if (v == 15) continue;
    const int base = v & 15, ox = base % 6, oy = (v < 16 ? 5 : 2) - base / 6;
    const uint8_t mask = kVariantFloor[base];
    // A vertex is low where it touches a floor neighbour: corners touch
    // three, side middles one, the centre none.
    auto low = [mask](int vx, int vy) {
      const int dx = vx - 1, dy = vy - 1;
      if (dx == 0 && dy == 0) return false;
      return floorAt(mask, dx, 0) || floorAt(mask, 0, dy) || floorAt(mask, dx, dy);
    };
    place(v, 6 * kEdgeCellX + ox, 6 * kEdgeCellY + oy, 1,
          shelf(1, low, [](int, int) { return false; }, static_cast<uint8_t>(v < 16 ? 150 : 120)));
    // Its automap glyph: a wall, with a face towards the floor of a straight
    // side (-y unturned) where it has one.
    const bool face = mask & 0x40;
    glyphs[2 * (oy * 6 + ox)] = static_cast<uint8_t>(kMapWall | (face ? 0x20 | 2 << 3 : 0));
  }
  // The big corner: the floor lies in cell (1, 1) of its box.
  place(32, 6 * kCornerCellX, 6 * kCornerCellY + 4, 2,
        shelf(2, [](int vx, int vy) { return vx >= 2 && vy >= 2; }, [](int cx, int cy) { return cx == 1 && cy == 1; },
              140));
  // The glyphs belong to a piece of their own that no bank places.
  MegatilePiecePlan glyphPiece;
  fillSolidity(glyphPiece);
  glyphPiece.sourceX = kEdgeCellX;
  glyphPiece.sourceY = kEdgeCellY;
  glyphPiece.automap[0] = static_cast<int16_t>(blocks.size() / 72);
  blocks.insert(blocks.end(), glyphs, glyphs + 72);
  e.glyphPiece = static_cast<int>(root.pieces.size());
  root.pieces.push_back(glyphPiece);
  root.hasEdging = true;
  root.edgingKind = 2;
  root.outline = 1;
}

}  // namespace

Bytes generatedTextureFile(const std::vector<std::pair<int, Bytes>>& segments) {
  constexpr size_t kDirectory = 20480, kSector = 2048;
  Bytes out(kDirectory, 0);
  size_t entry = 4;
  for (const auto& [s, page] : segments) {
    padTo(out, kSector);
    const uint32_t position = static_cast<uint32_t>(out.size()), size = static_cast<uint32_t>(page.size());
    out.insert(out.end(), page.begin(), page.end());
    for (int r = 0; r < 4; ++r) {
      if (entry + 16 > kDirectory) throw WriterError("too many pages for the directory");
      setU32(out, entry, static_cast<uint32_t>(20200 + 4 * s + r));
      setU32(out, entry + 4, position);
      setU32(out, entry + 8, size);
      entry += 12;
    }
  }
  setU32(out, entry, static_cast<uint32_t>(-2));
  padTo(out, kSector);
  return out;
}

CavernBuild buildCavern(bool withTextures) {
  CavernBuild out;
  WorldWriter w;
  w.setGrid(false);
  MegatileRootPlan& root = out.root;
  Bytes blocks;
  std::vector<std::pair<int, Bytes>> segments;
  for (int i = 0; i < 16; ++i) {
    const PieceKind& k = kPieces[i];
    const int sx = i % 4, sy = i / 4;
    const int s = sx + 100 * sy;
    MegatilePiecePlan p;
    p.width = p.height = 1;
    fillSolidity(p);
    p.sourceX = sx;
    p.sourceY = sy;
    p.automap[0] = static_cast<int16_t>(i);
    // Exits and the edge codes: 1 an opening, 2 a wall.
    const int exitCell[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (int d = 0; d < 4; ++d) {
      const bool open = k.exits & (1 << d);
      if (open) p.exits.push_back(MegatileExitPlan{exitCell[d][0], exitCell[d][1], 0, d, false});
      const uint8_t code = open ? 1 : 2;
      if (d == 0) p.edges[0][0][0] = code;
      if (d == 2) p.edges[0][1][0] = code;
      if (d == 1) p.edges[1][0][0] = code;
      if (d == 3) p.edges[1][0][1] = code;
    }
    // Tiles: geometry, collision samples and the automap block.
    Heightfield field = flatField(kSamples, kSamples, 0);
    uint8_t block[72] = {};
    const int16_t page = static_cast<int16_t>(s + 5050);
    for (int tx = 0; tx < 3; ++tx) {
      for (int ty = 0; ty < 3; ++ty) {
        const bool floor = tileIsFloor(k, tx, ty), water = floor && tileIsWater(k, tx, ty);
        const float x0 = static_cast<float>(kCell * sx + kTile * tx), y0 = static_cast<float>(kCell * sy + kTile * ty);
        const float z = floor ? (water ? static_cast<float>(kWaterBed) : 0.0f) : static_cast<float>(kWallTop);
        const std::array<uint8_t, 4> shade = floor ? std::array<uint8_t, 4>{128, 128, 128, 0}
                                                   : std::array<uint8_t, 4>{48, 44, 40, 0};
        WorldObject o;
        o.box = {x0, y0, std::min(z, 0.0f), x0 + kTile, y0 + kTile, std::max(z, 0.0f)};
        o.translation = {static_cast<int32_t>(4 * x0), static_cast<int32_t>(4 * y0), 0};
        o.data = worldGeometry(quad(0, 0, kTile, kTile, z, shade));
        o.page = page;
        o.textureOffset = 64;
        p.objects.push_back(w.addObject(o));
        for (int half = 0; water && half < 2; ++half) {
          constexpr int kWaterTile = kTile / 2;
          const float wx = x0 + static_cast<float>(kWaterTile * half), wy = y0 + static_cast<float>(kWaterTile / 2);
          WorldObject wo;
          wo.flags = 0x80;
          wo.box = {wx, wy, -4.0f, wx + kWaterTile, wy + kWaterTile, -4.0f};
          wo.translation = {static_cast<int32_t>(4 * wx + 2 * kWaterTile), static_cast<int32_t>(4 * wy + 2 * kWaterTile),
                            -16};
          wo.data = waterData({-1, -1, -1, -1});
          p.objects.push_back(w.addObject(wo));
        }
        for (int u = 0; u < kTile / 4; ++u)
          for (int v = 0; v < kTile / 4; ++v)
            field.at(tx * kTile / 4 + u, ty * kTile / 4 + v) =
                floor ? heightSample(water ? kWaterBed : 0) : kWallSample;
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            const int e = (2 * ty + b) * 6 + 2 * tx + a;
            block[2 * e] = floor ? (water ? kMapWater : kMapFloor) : kMapWall;
          }
        }
      }
    }
    WorldPart part;
    part.field = field;
    part.originX = kCell * sx;
    part.originY = kCell * sy;
    p.parts.push_back(w.addPart(part));
    blocks.insert(blocks.end(), block, block + 72);
    out.root.pieces.push_back(p);
    if (withTextures) {
      TexturePixels t;
      t.width = t.height = 16;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          t.colours.push_back(((x / 4 + y / 4) % 2) ? k.colour : (k.colour & 0xFFFEFEFEu) >> 1 | 0x80000000u);
      PageTexture pt;
      pt.pixels = t;
      segments.emplace_back(s, texturePage({pt}));
    }
  }
  addEdging(w, root, blocks);
  if (withTextures) {
    TexturePixels t;
    t.width = t.height = 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        t.colours.push_back((x * 7 + y * 5) % 9 < 3 ? (kRockColour & 0xFFFEFEFEu) >> 1 | 0x80000000u : kRockColour);
    PageTexture pt;
    pt.pixels = t;
    segments.emplace_back(kEdgeSegment, texturePage({pt}));
  }
  root.banks.resize(7);
  for (int b = 0; b < 7; ++b) root.banks[static_cast<size_t>(b)].name = kBankNames[b];
  for (int i = 0; i < 16; ++i)
    for (int r = 0; r < 4; ++r)
      root.banks[kPieces[i].bank].placements.push_back(MegatilePlacementPlan{kPieces[i].name, i, r});
  root.weightingMode = 1;
  root.mainBank = "main";
  root.targetLength = 4.0f;
  root.branching = 0.5f;
  root.curviness = 0.5f;
  root.depthPower = 1.0f;
  root.fadeWidth = 2.0f;
  root.maxDepth = 2;
  root.special = true;
  root.specialNames = {"hall"};
  root.rules = {MegatileRulePlan{3, "", 2, 1, "start_a", "exit"}, MegatileRulePlan{3, "", 2, 0, "start_b", "exit"},
                MegatileRulePlan{2, "", 0, 0, "start_a", "exit"}};
  w.setAutomap(automapTexture(), blocks);
  w.setPages(20200, 20200 + 4 * kEdgeSegment + 3, withTextures);
  w.setSegmentSize(720.0f);
  const MegatileRootPlan plan = root;
  w.setLayout([plan](uint32_t at) { return megatileRootBlock(plan, at); });
  out.world = w.build();
  if (withTextures) out.textureFile = generatedTextureFile(segments);
  return out;
}

}  // namespace toolwriters
