// The automap: loading a level's picture, revealing it around the players,
// saving and restoring what was revealed, the icon list, the per-frame step
// (button, zoom, placement) and the drawing through the map program.
#include "gamecore/world/automap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "gamecore/world/world_internal.h"
#include "platform/gsregs.h"
#include "platform/mainmem.h"
#include "platform/log.h"
#include "platform/vif.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"

namespace map {
// Two bytes a cell. In the first, bits 0 to 2 are the cell kind and, when kCellEdge is set, bits 3
// and 4 name the side of a wall face. The high four bits of the second hold how far the cell is
// revealed, 0 to 15; setLevel leaves its low four bits alone.
uint8_t maptiles[kMapCells * kMapStride];
// Zero in either means there is no map, and revealing and drawing then return at once.
int32_t mapwidth = 0, mapheight = 0;
// The cell position of the world's origin, added by worldToMap.
Point2 mapOffset = {0, 0};
icon iconList[kMapIcons];
int32_t iconListCount = 0;
int32_t revealed = 0;
// Edge values 4-7 name a side; a quarter turn moves each to the next side.
const uint8_t flipper[8] = {0, 1, 2, 3, 5, 6, 7, 4};
}  // namespace map

uint64_t* vu1mapstart = nullptr;
// The first five are the current placement, eased towards the mode's targets in drawAutoMap.
// scaleScale is the players' zoom; it is multiplied in at the draw call, so the easing doesn't
// pull it back.
float mapX = 0, mapY = 0, mapScale = 0, mapScissorX = 0, mapScissorY = 0, scaleScale = 1.0f;
int32_t gameAutoMapMode = 2;
// Set by a press and cleared by zooming, so that on release a tap can be told from a zoom.
uint8_t mapButtonWasDown[4] = {};
// Null-terminated: up to 200 objects plus the end mark. drawAutoMap rebuilds it just before
// drawing, and drawCharacterCallBack reads it.
GameObject* mapObjList[201] = {};

namespace {

using namespace map;

constexpr int kRevealRadius = 8;
constexpr int kMapList = 6;  // drawn after the world, the models and the particles
constexpr int kMapTopList = 7;  // icons and markers over the cells
constexpr int kMapInstructions = 64;
constexpr int kMapLoadAddress = 1958;
constexpr int kMapEntry = 1960;
// Thirty rows of 27 quadwords are 810, or 0x32A, so a full batch ends exactly where the set-up
// begins.
constexpr int kBatchRows = 30;
constexpr int kMinFreeRecords = 12000;

// The map program's data memory, in quadwords.
constexpr int kRowQwords = kMapStride / 16;
constexpr uint32_t kVuRows = 0x000;     // up to 30 rows of raw cells, 27 quadwords each
constexpr uint32_t kVuParams = 0x32A;   // the set-up below
constexpr uint32_t kVuColours = 0x32E;  // a colour per cell kind
constexpr uint32_t kVuRegisters = 0x336;  // a GIF packet of the window's registers (5 quadwords)
constexpr uint32_t kVuOut = 0x33B;      // GIF packets built here
// Sixteen cells take 1 + 192 quadwords and end at 0x3FC; a seventeenth would run past the 0x400 of
// data memory.
constexpr int kCellsPerKick = 16;       // 12 quadwords a cell (two triangles) under one tag
static_assert(kVuRows + kBatchRows * kRowQwords <= kVuParams && kVuOut + 1 + 12 * kCellsPerKick <= 0x400,
              "the map program's areas fit data memory");

struct Target {
  float x1, x2, y, scale, halfWidth, halfHeight, marker, icon;
};
// Per mode: offset with one player (x), with more (x), y with one, y with more, ...
struct ModeTargets {
  float x1, xMore, y1, yMore, scale, halfWidth, halfHeight, marker, icon;
};
// The third mode is the closed map. Its window shrinks to nothing, and willDraw refuses it once
// the half width falls below 2, which from 120 takes 15 frames of easing.
constexpr ModeTargets kModes[3] = {
    {0, 0, 0, 0, 0.9f, 320, 256, 6, 16},
    {200, 0, -120, -120, 0.6f, 120, 100, 5, 10},
    {180, 0, -120, -140, 0.0f, 0, 0, 5, 10},
};

// Does no range check; callers must keep x and y within the array.
uint8_t* cellAt(int x, int y) { return &maptiles[y * kMapStride + 2 * x]; }
int levelOf(const uint8_t* c) { return c[1] >> 4; }
void setLevel(uint8_t* c, int v) { c[1] = static_cast<uint8_t>((c[1] & 0x0F) | (v & 0x0F) << 4); }

int nearestInt(float v) { return static_cast<int>(std::lround(v)); }  // halves away from zero

// Reads byte by byte, so the data may start at any address.
uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int playersForPlacement() {
  int n = 0;
  for (int i = 0; i < nmPlayers && i < 4; ++i)
    if (playerGetObject(i)) ++n;
  // Before any player has an object, the number of players in the game decides the placement
  // instead.
  return n > 0 ? n : nmPlayers;
}

void placementTargets(const ModeTargets& m, float out[5]) {
  const bool more = playersForPlacement() >= 2;
  out[0] = more ? m.xMore : m.x1;
  out[1] = more ? m.yMore : m.y1;
  out[2] = m.scale;
  out[3] = m.halfWidth;
  out[4] = m.halfHeight;
}

// Must stay in the order placementTargets fills its array. drawAutoMap also relies on the two
// offsets coming first, as they snap at a coarser distance.
float* const kPlacement[5] = {&mapX, &mapY, &mapScale, &mapScissorX, &mapScissorY};

// ---- the map program ----------------------------------------------------------------------------
// Set-up (kVuParams): {origin x, origin y} of the first cell's centre, the
// step of one column and of one row (GS 12.4 units), the half extents of a
// cell along those steps, then {first column, columns, rows, z}.

void putQword(const HostVuRun& run, uint32_t q, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t* w = reinterpret_cast<uint32_t*>(run.ints(q));
  w[0] = a, w[1] = b, w[2] = c, w[3] = d;
}

// Draws one batch of rows from data memory. The turn and scale of the map are already in the two
// step vectors, so each cell's centre is the origin plus whole multiples of them. Triangles
// collect in the output area and leave in packets of up to 16 cells.
void mapRows(HostVuRun& run) {
  const float* par = run.floats(kVuParams);
  const float ox = par[0], oy = par[1];
  const float cx = par[4], cy = par[5], rx = par[6], ry = par[7];
  const int32_t* counts = run.ints(kVuParams + 2);
  // Clamped so that a wrong count can't make the loops read past the row area.
  const int columns = std::clamp(counts[1], 0, kMapCells), rows = std::clamp(counts[2], 0, kBatchRows);
  const uint32_t z = static_cast<uint32_t>(counts[3]);
  uint32_t out = kVuOut + 1;
  int inKick = 0;
  // The window's scissor and blending go on the same path as the cells.
  run.kick(kVuRegisters);
  // Sends the collected cells and starts the output area afresh. The tag is written last because
  // it needs the vertex count, 6 a cell; with no cells waiting nothing is sent.
  auto kick = [&] {
    if (inKick == 0) return;
    const uint64_t tag = gsGifTag(static_cast<uint32_t>(6 * inKick), true, true, 0x43, GS_GIF_PACKED, 2);
    std::memcpy(run.ints(kVuOut), &tag, 8);
    const uint64_t regs = 0x51;  // RGBAQ, XYZ2
    std::memcpy(reinterpret_cast<uint8_t*>(run.ints(kVuOut)) + 8, &regs, 8);
    run.kick(kVuOut);
    out = kVuOut + 1;
    inKick = 0;
  };
  auto vertex = [&](float x, float y, const uint32_t* colour, uint32_t alpha) {
    putQword(run, out++, colour[0], colour[1], colour[2], alpha);
    // Clamped before the conversion, since turning a negative float into an unsigned integer is
    // undefined in C++.
    putQword(run, out++, static_cast<uint32_t>(std::clamp(x, 0.0f, 65535.0f)),
             static_cast<uint32_t>(std::clamp(y, 0.0f, 65535.0f)), z << 4, 0);
  };
  // A parallelogram centred at (x, y) spanning a·u and b·v: two triangles.
  auto quad = [&](float x, float y, float ua, float va, float ub, float vb, const uint32_t* colour, uint32_t alpha) {
    const float px[4] = {x - ua - ub, x + ua - ub, x - ua + ub, x + ua + ub};
    const float py[4] = {y - va - vb, y + va - vb, y - va + vb, y + va + vb};
    // Corners 1 and 2 form the diagonal that both triangles share.
    for (int k : {0, 1, 2, 1, 3, 2}) vertex(px[k], py[k], colour, alpha);
    if (++inKick == kCellsPerKick) kick();
  };
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(run.ints(kVuRows + static_cast<uint32_t>(r * kRowQwords)));
    for (int c = 0; c < columns; ++c) {
      const uint8_t lo = row[2 * c], hi = row[2 * c + 1];
      const int level = hi >> 4;
      const int kind = lo & 7;
      // Unrevealed cells and cells of no kind emit nothing, so the scene shows through there.
      if (level == 0 || kind == kCellNothing) continue;
      // Full opacity, 128, is reached at level 8; level 3 gives 48.
      const uint32_t alpha = static_cast<uint32_t>(std::min(16 * level, 128));
      const uint32_t* colour = reinterpret_cast<const uint32_t*>(run.ints(kVuColours + static_cast<uint32_t>(kind)));
      const float x = ox + cx * static_cast<float>(c) + rx * static_cast<float>(r);
      const float y = oy + cy * static_cast<float>(c) + ry * static_cast<float>(r);
      quad(x, y, cx * 0.5f, cy * 0.5f, rx * 0.5f, ry * 0.5f, colour, alpha);
      if (lo & kCellEdge) {
        // A wall face: a strip a quarter of the cell wide along the named side.
        const uint32_t* wall = reinterpret_cast<const uint32_t*>(run.ints(kVuColours + kCellWall));
        // 0 is towards the next row, 1 the next column, 2 the previous row and 3 the previous
        // column.
        const int side = (lo >> 3) & 3;
        const float sx = side == 1 ? 1.0f : side == 3 ? -1.0f : 0.0f;
        const float sy = side == 0 ? 1.0f : side == 2 ? -1.0f : 0.0f;
        // The strip's centre lies 0.375 of a cell out and its half width is 0.125, so it covers
        // 0.25 to 0.5 from the cell's centre and ends flush with the side.
        const float ex = x + (cx * sx + rx * sy) * 0.375f, ey = y + (cy * sx + ry * sy) * 0.375f;
        const float wa = sx != 0.0f ? 0.125f : 0.5f, wb = sy != 0.0f ? 0.125f : 0.5f;
        quad(ex, ey, cx * wa, cy * wa, rx * wb, ry * wb, wall, alpha);
      }
    }
  }
  // Sends the last packet, which usually holds fewer than 16 cells.
  kick();
}

// Builds the image once and keeps it, as the draw packets refer to it by address instead of
// copying it.
void ensureProgramImage() {
  if (vu1mapstart) return;
  vu1mapstart = static_cast<uint64_t*>(hostMainMemStatic(kMapInstructions * 8, 16));
  // The program runs as C++ bound to its entry; MPG loads a marked image of it.
  for (int i = 0; i < kMapInstructions; ++i) vu1mapstart[i] = 0x4D41000000000000ull | uint64_t(i);
}

// Buffer pixels and lines (512 x 512 over both fields) from interface units
// (640 x 448).
float toBufferX(float x) { return x * 512.0f / 640.0f; }
float toBufferY(float y) { return y * 256.0f / 224.0f; }
// Positions are in sixteenths of a pixel, and supersampling doubles the horizontal resolution. The
// offsets put buffer pixel 256 at 0x8000 either way: 256 * 16 + 0x7000 and 256 * 32 + 0x6000.
float gsUnitsX(float bx) { return supersampleMode ? bx * 32.0f + 0x6000 : bx * 16.0f + 0x7000; }
float gsUnitsY(float by) { return by * 16.0f + 0x7000; }

void adWrite(Packet* p, int reg, uint64_t v) { packetQword(p, v, static_cast<uint64_t>(reg)); }

}  // namespace

namespace map {

// One cell is 120 world units, so 1200 units from the origin is 10 cells.
Point2 worldToMap(Point3 p) {
  return Point2{mapOffset.x + p.x * 0.25f / 30.0f, mapOffset.y + p.y * 0.25f / 30.0f};
}

// Positions off the map count as unrevealed, which also hides icons placed there.
int revealLevel(int x, int y) {
  if (x < 0 || y < 0 || x >= mapwidth || y >= mapheight) return 0;
  return levelOf(cellAt(x, y));
}

// Reads a header of four signed 16-bit numbers (offset x and y, width, height) followed by the
// cells. The size is set to zero first and filled in at the very end, so a refused image leaves
// the level without a map.
void earlyInit(_worldHeader* w) {
  if (w && w->layoutRoot) return;  // a generated layout builds its own
  mapwidth = mapheight = 0;
  if (!w || !w->automap || !w->automapImage) return;
  const WorldView* v = worldViewOf(w);
  const size_t size = v ? v->size : 0;
  const size_t at = w->automapImage;
  // The size is tested first because size - 8 would wrap around for a smaller world. Once this
  // passes, size - at - 8 below can't wrap either.
  if (size < 8 || at > size - 8) {
    hostPrintf("automap: the image header lies outside the world\n");
    return;
  }
  const uint8_t* image = reinterpret_cast<const uint8_t*>(w) + at;
  const int ox = static_cast<int16_t>(getLe16(image)), oy = static_cast<int16_t>(getLe16(image + 2));
  const int width = static_cast<int16_t>(getLe16(image + 4)), height = static_cast<int16_t>(getLe16(image + 6));
  if (width <= 0 || height <= 0 || width > kMapCells || height > kMapCells) {
    hostPrintf("automap: an image of %d x %d cells is refused (at most %d x %d)\n", width, height, kMapCells,
               kMapCells);
    return;
  }
  const size_t bytes = static_cast<size_t>(width) * 2 * static_cast<size_t>(height);
  if (bytes > size - at - 8) {
    hostPrintf("automap: the image's %d rows do not fit the world\n", height);
    return;
  }
  std::memset(maptiles, 0, sizeof maptiles);
  // The image packs its rows at two bytes a cell, while maptiles keeps a fixed stride, so they are
  // copied one at a time.
  for (int r = 0; r < height; ++r)
    std::memcpy(&maptiles[r * kMapStride], image + 8 + static_cast<size_t>(r) * width * 2,
                static_cast<size_t>(width) * 2);
  mapOffset = Point2{static_cast<float>(ox), static_cast<float>(oy)};
  mapwidth = width;
  mapheight = height;
}

// Leaves the cells alone: it drops the icons and the mark that the whole map was revealed.
void init(int) {
  iconListCount = 0;
  revealed = 0;
}

// Adds a fixed icon at a world position. value and script are kept as pointers and read again at
// each draw, so the strings must outlive the list.
void addIcon(Point3 position, int notLadder, char* name, short yaw, char* offset, char* halfSize, char* value,
             char* script) {
  if (!name) return;
  // The list holds 48; later icons are dropped.
  if (iconListCount >= kMapIcons) {
    hostPrintf("automap: icon %s dropped, the list is full\n", name);
    return;
  }
  float dx = 0, dy = 0;
  // The text is "x,y" in world units. Parts that can't be read stay 0.
  if (offset) std::sscanf(offset, "%f,%f", &dx, &dy);
  int half = 0;
  if (halfSize) std::sscanf(halfSize, "%d", &half);
  char file[64];
  if (std::strncmp(name, "flat", 4) == 0) {
    static const char* const kFlat[4] = {"flatup", "flatrght", "flatdown", "flatleft"};
    int direction = -1;
    for (int k = 0; k < 4; ++k)
      if (std::strcmp(name, kFlat[k]) == 0) direction = k;
    // Turns a flat icon with the object, one step per quarter turn of 16384. "flatrght" is 1, so
    // yaw 16384 gives "flatup" and yaw -16384 gives "flatdown". The added 4 and second remainder
    // keep a negative difference within 0 to 3.
    const int k = ((direction - yaw / 16384 + 4) % 4 + 4) % 4;
    std::snprintf(file, sizeof file, "%s.tex", kFlat[k]);
  } else {
    std::snprintf(file, sizeof file, "%s.tex", name);
  }
  icon& ic = iconList[iconListCount++];
  ic.x = position.x + dx;
  ic.y = position.y + dy;
  // The icons' lump is loaded with the game-wide lumps; before that (or
  // without it) the icon keeps its place and draws nothing.
  ic.texture = lumpQuery("mapicons.lmp") ? static_cast<_texture*>(lumpFindResource("mapicons.lmp", file)) : nullptr;
  ic.notLadder = notLadder;
  ic.scale = half != 0 ? 0.65f : 1.0f;
  ic.value = value;
  ic.script = script;
}

// Brightens the cells within 8 cells, or 960 world units, of a position, fading towards the rim.
void revealMap(Point3 position) {
  if (mapwidth <= 0 || mapheight <= 0) return;
  const Point2 c = worldToMap(position);
  const int x0 = std::clamp(nearestInt(c.x - kRevealRadius), 0, mapwidth - 1);
  const int x1 = std::clamp(nearestInt(c.x + kRevealRadius), 0, mapwidth - 1);
  const int y0 = std::clamp(nearestInt(c.y - kRevealRadius), 0, mapheight - 1);
  const int y1 = std::clamp(nearestInt(c.y + kRevealRadius), 0, mapheight - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float dx = c.x - static_cast<float>(x), dy = c.y - static_cast<float>(y);
      const float d2 = dx * dx + dy * dy;
      // Also drops the border cells that the clamping selects when the position lies well off the
      // map.
      if (d2 > 64.0f) continue;
      // At the centre this is 254, giving level 15; at 4 cells it is 127, giving level 7; at the
      // rim it is 0.
      const int v = std::min(nearestInt((1.0f - std::sqrt(d2) / 8.0f) * 254.0f), 255);
      uint8_t* cl = cellAt(x, y);
      // A level is raised but not lowered here, so ground already seen stays bright when the
      // player walks away.
      if ((v >> 4) > levelOf(cl)) setLevel(cl, v >> 4);
    }
  }
}

void revealEntireMap() {
  for (int y = 0; y < mapheight; ++y)
    for (int x = 0; x < mapwidth; ++x) setLevel(cellAt(x, y), 15);
  revealed = 1;
}

int isRevealed() { return revealed; }

// Asks for room in the draw list as well as a window worth drawing, so the map is left out when
// the frame's list runs low.
bool willDraw(_worldHeader* w, float windowHalfWidth) {
  if (!w || !(w->automap || w->layoutRoot)) return false;
  return glistRoom() >= kMinFreeRecords && windowHalfWidth >= 2.0f;
}

// Saves the level of every second cell in every second row, two to a byte, with the column 4j in
// the high half and 4j + 2 in the low half. The result is 108 * 54 = 5832 bytes whatever the size
// of the level's map.
void writeMap(uint8_t* out) {
  for (int r = 0; r < 108; ++r)
    for (int j = 0; j < 54; ++j)
      out[r * 54 + j] = static_cast<uint8_t>(levelOf(cellAt(4 * j, 2 * r)) << 4 | levelOf(cellAt(4 * j + 2, 2 * r)));
}

// Restores the saved levels and fills the cells between them by averaging. Kinds and edges are
// untouched, so the level's picture can be loaded independently.
void readMap(uint8_t* in) {
  for (int r = 0; r < 108; ++r) {
    for (int j = 0; j < 54; ++j) {
      setLevel(cellAt(4 * j, 2 * r), in[r * 54 + j] >> 4);
      setLevel(cellAt(4 * j + 2, 2 * r), in[r * 54 + j] & 0x0F);
    }
  }
  // First the gaps within the saved rows, rounding up: neighbours 7 and 10 give 9. The last column
  // has no right neighbour and copies its left one.
  for (int y = 0; y < kMapCells; y += 2) {
    for (int x = 1; x < kMapCells - 1; x += 2)
      setLevel(cellAt(x, y), (levelOf(cellAt(x - 1, y)) + levelOf(cellAt(x + 1, y)) + 1) >> 1);
    setLevel(cellAt(kMapCells - 1, y), levelOf(cellAt(kMapCells - 2, y)));
  }
  // Needs the even rows complete, since it averages the whole row above and below. The last row
  // then copies the one before it.
  for (int y = 1; y < kMapCells - 1; y += 2)
    for (int x = 0; x < kMapCells; ++x)
      setLevel(cellAt(x, y), (levelOf(cellAt(x, y - 1)) + levelOf(cellAt(x, y + 1)) + 1) >> 1);
  for (int x = 0; x < kMapCells; ++x) setLevel(cellAt(x, kMapCells - 1), levelOf(cellAt(x, kMapCells - 2)));
}

void installMicroprogram() {
  ensureProgramImage();
  hostVuSetProgram(HostVif::Vif1, kMapEntry, mapRows);
}

// Draws the window in three passes: the cells through the map program, then the icons, then the
// markers. centre is the cell position shown in the middle and yaw turns the map about it. Each
// pass works through screenOf, so cells, icons and markers turn and scale together.
void draw(_worldHeader* w, float x, float y, float scale, float halfWidth, float halfHeight, float markerSize,
          float iconSize, Point2 centre, markerSource callback, short yaw) {
  if (!willDraw(w, halfWidth)) return;
  if (mapwidth <= 0 || mapheight <= 0) return;
  installMicroprogram();
  // The window in buffer pixels and lines.
  const float wx = toBufferX(320.0f + x), wy = toBufferY(220.0f + y);
  const float hw = toBufferX(halfWidth), hh = toBufferY(halfHeight);
  const int sx0 = std::clamp(static_cast<int>(wx - hw), 0, 511), sx1 = std::clamp(static_cast<int>(wx + hw), 0, 511);
  const int sy0 = std::clamp(static_cast<int>(wy - hh), 0, 511), sy1 = std::clamp(static_cast<int>(wy + hh), 0, 511);
  // A window wholly off the screen collapses to no width or height after clamping.
  if (sx1 <= sx0 || sy1 <= sy0) return;
  // A cell is scale x 7.5 interface units across, widened by the screen's
  // aspect 1.333; the view's direction points up.
  const float cw = toBufferX(scale * 7.5f * 1.333f), ch = toBufferY(scale * 7.5f);
  const float s = isin(yaw), c = icos(yaw);
  // Screen offset (pixels, lines) of a cell offset (dx, dy).
  auto screenOf = [&](float dx, float dy, float* px, float* py) {
    *px = wx + (dx * c - dy * s) * cw;
    *py = wy - (dx * s + dy * c) * ch;
  };
  // Visible cells: the window's corners taken back to the map.
  float minCx = 1e9f, maxCx = -1e9f, minCy = 1e9f, maxCy = -1e9f;
  for (float px : {static_cast<float>(sx0), static_cast<float>(sx1)}) {
    for (float py : {static_cast<float>(sy0), static_cast<float>(sy1)}) {
      // Undoes screenOf: first the scale and the flipped vertical axis, then the rotation by its
      // transpose. The extremes over all four corners bound the visible cells even when the map is
      // turned.
      const float u = (px - wx) / cw, v = -(py - wy) / ch;
      const float dx = u * c + v * s, dy = -u * s + v * c;
      minCx = std::min(minCx, dx), maxCx = std::max(maxCx, dx);
      minCy = std::min(minCy, dy), maxCy = std::max(maxCy, dy);
    }
  }
  // One extra cell on each side covers cells cut by the window's border; the scissor trims what
  // sticks out.
  const int c0 = std::clamp(static_cast<int>(std::floor(centre.x + minCx)) - 1, 0, mapwidth - 1);
  const int c1 = std::clamp(static_cast<int>(std::ceil(centre.x + maxCx)) + 1, 0, mapwidth - 1);
  const int r0 = std::clamp(static_cast<int>(std::floor(centre.y + minCy)) - 1, 0, mapheight - 1);
  const int r1 = std::clamp(static_cast<int>(std::ceil(centre.y + maxCy)) + 1, 0, mapheight - 1);
  const int columns = c1 - c0 + 1;
  // Rounded up to whole quadwords: 20 columns are 40 bytes and take 3.
  const int rowQwords = (columns * 2 + 15) / 16;

  // A generous upper bound of the packet's size, checked before anything is written, so the list
  // can't end in half a packet.
  const int need = 64 + ((r1 - r0) / kBatchRows + 1) * (8 + kBatchRows * (rowQwords + 1)) * 2;
  if (glistRoom() < need * 2 + kDraw2DMinimumRoom) return;
  Packet pk{glistp, nullptr, nullptr};
  Packet* p = &pk;
  uint8_t* start = p->write;
  const uint64_t scissor =
      supersampleMode ? gsScissor(static_cast<uint32_t>(2 * sx0), static_cast<uint32_t>(2 * sx1 - 1),
                                  static_cast<uint32_t>(sy0), static_cast<uint32_t>(sy1))
                      : gsScissor(static_cast<uint32_t>(sx0), static_cast<uint32_t>(sx1), static_cast<uint32_t>(sy0),
                                  static_cast<uint32_t>(sy1));
  // Uploads the program from its kept image by reference. 64 instructions of 8 bytes are 32
  // quadwords, hence the halved count.
  packetTag(p, dmaTag(DMA_TAG_REF, kMapInstructions / 2, packetAddress(vu1mapstart)), vifStcycl(1, 1),
            vifCode(0x4A, kMapInstructions, kMapLoadAddress));
  // The colour of each cell kind: nothing, floor, wall, water, door, then floor.
  static const uint32_t kColours[8][3] = {{0, 0, 0},       {150, 132, 96}, {236, 226, 196}, {48, 96, 210},
                                          {170, 96, 40},   {150, 132, 96}, {150, 132, 96},  {150, 132, 96}};
  // Thirteen quadwords are the 8 colours and the 5 of the register packet, which lies directly
  // behind them in data memory. One transfer fills both areas.
  packetTag(p, dmaTag(DMA_TAG_CNT, 13), kVifNop, vifUnpack(0x6C, 13, kVuColours, false));
  for (const auto& col : kColours) {
    packetWord(p, col[0]);
    packetWord(p, col[1]);
    packetWord(p, col[2]);
    packetWord(p, 0);
  }
  // This goes to data memory with the colours; mapRows kicks it at the start of each batch.
  packetQword(p, gsGifTagLow(4, true, 1), kGsGifRegsAD);
  adWrite(p, GS_SCISSOR_1, scissor);
  adWrite(p, GS_ALPHA_1, 0x44);
  adWrite(p, GS_TEST_1, 0x3001C);
  adWrite(p, GS_TEX1_1, 0);
  float stepCx, stepCy, stepRx, stepRy, ox, oy;
  screenOf(1.0f, 0.0f, &stepCx, &stepCy);
  screenOf(0.0f, 1.0f, &stepRx, &stepRy);
  // screenOf returns positions, so the window's centre is taken off again to leave pure steps.
  stepCx -= wx, stepCy -= wy, stepRx -= wx, stepRy -= wy;
  for (int rb = r0; rb <= r1; rb += kBatchRows) {
    const int rows = std::min(kBatchRows, r1 - rb + 1);
    // The half cell moves from a cell's corner to its centre, which is what mapRows expects as
    // origin.
    screenOf(static_cast<float>(c0) - centre.x + 0.5f, static_cast<float>(rb) - centre.y + 0.5f, &ox, &oy);
    const float gox = gsUnitsX(ox), goy = gsUnitsY(oy);
    const float xs = supersampleMode ? 32.0f : 16.0f;
    packetTag(p, dmaTag(DMA_TAG_CNT, 4), kVifNop, vifUnpack(0x6C, 4, kVuParams, false));
    packetFloat(p, gox), packetFloat(p, goy), packetFloat(p, 0), packetFloat(p, 0);
    packetFloat(p, stepCx * xs), packetFloat(p, stepCy * 16.0f), packetFloat(p, stepRx * xs),
        packetFloat(p, stepRy * 16.0f);
    packetWord(p, static_cast<uint32_t>(c0)), packetWord(p, static_cast<uint32_t>(columns)),
        packetWord(p, static_cast<uint32_t>(rows)), packetWord(p, 20);
    packetWord(p, 0), packetWord(p, 0), packetWord(p, 0), packetWord(p, 0);
    for (int r = 0; r < rows; ++r) {
      // Each row lands at the full 27-quadword spacing even when fewer are sent, as mapRows finds
      // its rows by that spacing.
      packetTag(p, dmaTag(DMA_TAG_CNT, static_cast<uint32_t>(rowQwords)), kVifNop,
                vifUnpack(0x6C, static_cast<uint32_t>(rowQwords), kVuRows + static_cast<uint32_t>(r * kRowQwords),
                          false));
      const uint8_t* src = cellAt(c0, rb + r);
      uint8_t* dst = p->write;
      // Clears the tail of the last quadword, which the copied columns may not fill.
      std::memset(dst, 0, static_cast<size_t>(rowQwords) * 16);
      std::memcpy(dst, src, static_cast<size_t>(columns) * 2);
      p->write += rowQwords * 16;
    }
    packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifNop, vifMscal(kMapEntry));
  }
  packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, kVifNop);
  packetTag(p, dmaTag(DMA_TAG_RET, 0));
  // Moves the list past this packet, so that the icons and markers below are written behind it.
  glistp = p->write;
  drawAddToList(start, kMapList, nullptr, nullptr, 0);

  // Icons over the cells: hidden ones skipped, faint in dim cells.
  for (int i = 0; i < iconListCount; ++i) {
    const icon& ic = iconList[i];
    if (!ic.texture) continue;
    if (ic.value && scriptGetGameState(ic.value) == 0) continue;
    // The script is started at each draw as a test, and an answer of 0 hides the icon. It isn't
    // run when the game state above has already hidden it.
    if (ic.script && scriptStart(ic.script) == 0) continue;
    const Point2 m = worldToMap(Point3{ic.x, ic.y, 0});
    const int alpha = std::min(16 * revealLevel(static_cast<int>(m.x), static_cast<int>(m.y)), 128);
    if (alpha == 0) continue;
    float px, py;
    screenOf(m.x - centre.x, m.y - centre.y, &px, &py);
    // With icon size 16 a normal icon is 24 pixels across, and a reduced one 15.6.
    const float half = 0.75f * iconSize * ic.scale;
    const _texture* t = ic.texture;
    if (px + half < sx0 || px - half > sx1 || py + half < sy0 || py - half > sy1) continue;
    _textureDrawFloat(const_cast<_texture*>(t), px - half, py - half, kMapTopList,
                      0x00808080u | static_cast<uint32_t>(alpha) << 24, 2.0f * half / static_cast<float>(t->width),
                      2.0f * half / static_cast<float>(t->height));
  }

  // Markers: a triangle each, pointing along its yaw as the map turns.
  if (!callback) return;
  if (glistRoom() < kDraw2DMinimumRoom * 2) return;
  pk = Packet{glistp, nullptr, nullptr};
  start = p->write;
  // A placeholder: its length is known once the markers are written, and the tag is filled in
  // after the loop.
  packetTag(p, 0);
  p->gifTag = reinterpret_cast<uint64_t*>(p->write);
  packetQword(p, 0, kGsGifRegsAD);
  adWrite(p, GS_SCISSOR_1, scissor);
  adWrite(p, GS_ALPHA_1, 0x44);
  adWrite(p, GS_TEST_1, 0x3001C);
  adWrite(p, GS_PRIM, 0x3);
  int drawn = 0;
  for (int i = 0; i < 200 && drawn < 200; ++i) {
    Point3 at;
    short facing = 0;
    int r = 0, g = 0, b = 0;
    // A negative answer ends the list, 1 draws a marker and any other answer skips this index.
    const int answer = callback(i, &at, &facing, &r, &g, &b);
    if (answer < 0) break;
    if (answer != 1) continue;
    const Point2 m = worldToMap(at);
    float px, py;
    screenOf(m.x - centre.x, m.y - centre.y, &px, &py);
    // The object's facing (cos, sin) in map cells, then turned as the map is.
    const float fx = icos(facing), fy = isin(facing);
    // The vertical part is negated because screen y grows downwards. An object facing 0 on a map
    // turned by 16384 gives (0, -1), a marker pointing up.
    const float ux = fx * c - fy * s, uy = -(fx * s + fy * c);  // screen direction of the tip
    const float vx = -uy, vy = ux;
    const float pts[3][2] = {{0.0f, -1.0f}, {-0.75f, 1.0f}, {0.75f, 1.0f}};
    adWrite(p, GS_RGBAQ, gsRgbaq(static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
                                 static_cast<uint32_t>(b & 0xFF) << 16 | 0x80u << 24));
    for (const auto& q : pts) {
      // Tip along u; the base spreads along v.
      const float bx = px + (-q[1] * ux + q[0] * vx) * markerSize;
      const float by = py + (-q[1] * uy + q[0] * vy) * markerSize;
      adWrite(p, GS_XYZ2,
              gsXyz2(static_cast<uint32_t>(gsUnitsX(bx)) & 0xFFFF, static_cast<uint32_t>(gsUnitsY(by)) & 0xFFFF, 20));
    }
    ++drawn;
    // Stops early when the list runs low; the markers written so far still form a complete packet.
    if (glistRoom() < kDraw2DMinimumRoom) break;
  }
  // Neither count includes its own tag, hence the subtraction of one.
  const uint32_t qwc = packetQwordsSince(p, start) - 1;
  const uint32_t writes = packetQwordsSince(p, p->gifTag) - 1;
  *p->lastTag = dmaTag(DMA_TAG_RET, qwc);
  p->lastTag[1] = uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32;
  p->gifTag[0] = gsGifTagLow(writes, true, 1);
  glistp = p->write;
  drawAddToList(start, kMapTopList, nullptr, nullptr, DRAW_FLAG_HEAD);
}

}  // namespace map

// ---- the per-frame step -------------------------------------------------------------------------

void gameAutoMapInit() {
  map::init(0);
  float t[5];
  placementTargets(kModes[std::clamp(gameAutoMapMode, 0, 2)], t);
  // Sets the placement outright, so a level starts with the map in place instead of gliding in.
  for (int k = 0; k < 5; ++k) *kPlacement[k] = t[k];
}

// Supplies the markers from mapObjList: players in their own colours, friendly objects green and
// others red.
int drawCharacterCallBack(int i, Point3* position, short* yaw, int* r, int* g, int* b) {
  if (i < 0 || i >= 200 || !mapObjList[i]) return -1;
  GameObject* o = mapObjList[i];
  if (o->flags & kObjPlayer) {
    static const int kColour[4][3] = {{182, 47, 58}, {0, 191, 0}, {180, 178, 0}, {29, 32, 161}};
    int n = -1;
    for (int k = 0; k < 4; ++k)
      if (reinterpret_cast<void*>(playerGetObject(k)) == reinterpret_cast<void*>(o)) n = k;
    // For a player object that isn't the one playerGetObject returns, as can happen with the local
    // copies listed in a network game.
    if (n < 0) n = playerIndexOf(o);
    // Keeps the colour index within the table even if no number was found.
    n &= 3;
    *position = o->pos;
    *yaw = o->yaw;
    *r = kColour[n][0], *g = kColour[n][1], *b = kColour[n][2];
    return 1;
  }
  // Answers 0 and not -1, so that players later in the list still get their markers.
  if (!gameShowEnemiesInMap) return 0;
  *position = o->pos;
  *yaw = o->yaw;
  if (o->flags & kObjFriendly)
    *r = 0, *g = 64, *b = 0;
  else
    *r = 64, *g = 0, *b = 0;
  return 1;
}

namespace {

// A player's own standing object, as the automap reveals and marks it.
struct Standing {
  Point3 pos;
  short yaw;
};
bool standingOf(int n, Standing* out) {
  if (n < 0 || n >= 4 || !playerGetObject(n)) return false;
  out->pos = playerGetObject(n)->pos;
  out->yaw = playerGetObject(n)->yaw;
  return true;
}

// A tap of the map button changes the mode when it is released. Holding it with the right stick
// pushed zooms instead, and clears the pending tap so that the release doesn't change the mode
// too.
void automapInput() {
  const int players = nmPlayers > 0 ? std::min<int>(nmPlayers, 4) : 1;
  for (int p = 0; p < players; ++p) {
    if (!netNetworkMode && !playerGetObject(p)) continue;
    const uint32_t button = static_cast<uint32_t>(automapButton[p]);
    if (!button) continue;
    const pad& pd = pads[p];
    if (pd.pressed & button) mapButtonWasDown[p] = 1;
    if (pd.held & button) {
      if (pd.rightY > 0.9f) {
        scaleScale /= 1.01f;
        mapButtonWasDown[p] = 0;
      } else if (pd.rightY < -0.9f) {
        scaleScale *= 1.01f;
        mapButtonWasDown[p] = 0;
      }
      // At 1.01 a frame, going from 1 to the limit of 2 takes 70 frames.
      scaleScale = std::clamp(scaleScale, 0.5f, 2.0f);
    } else if (mapButtonWasDown[p]) {
      gameAutoMapMode = (gameAutoMapMode + 1) % 3;
      // Four players skip the small window: from the large map they go straight to the closed one.
      if (gameAutoMapMode == 1 && nmPlayers >= 4) gameAutoMapMode = 2;
      mapButtonWasDown[p] = 0;
    }
  }
}

}  // namespace

// Runs the automap for one frame: input, easing, revealing and then drawing. Revealing comes
// before the test for a visible window, so ground is uncovered even while the map is closed.
void drawAutoMap() {
  if (!world || !world->automap || !world->automapImage) return;
  bool live = false;
  for (int k = 0; k < localNmPlayersAlive && k < 4; ++k)
    if (playerGetObject(localPlayersAlive[k] & 3)) live = true;
  if (!netNetworkMode && !live) return;
  // A pause or cut scene stops the button and zoom, but not the drawing.
  if (!gameIsPaused() && !cutMode) automapInput();
  const int mc = MC_GetAsyncMode();
  if (mc == 3 || mc == 7 || engineTaskActive("deathTask") || !gameCam || gameCam->GetMode() != 1) return;

  const ModeTargets& m = kModes[std::clamp(gameAutoMapMode, 0, 2)];
  float t[5];
  placementTargets(m, t);
  for (int k = 0; k < 5; ++k) {
    float& v = *kPlacement[k];
    // Covers a quarter of the remaining way each frame: a half width going from 120 to 320 is 170
    // after the first. The snap below ends the approach, which would otherwise only creep closer.
    v += (t[k] - v) * 0.25f;
    if (std::fabs(t[k] - v) < (k < 2 ? 0.005f : 0.002f)) v = t[k];
  }
  for (int n = 0; n < 4; ++n) {
    Standing s;
    if (standingOf(n, &s)) map::revealMap(s.pos);
  }
  const int tn = gameCam->GetTargetNum();
  Standing target;
  if (tn < 0 || tn >= 4 || player[tn].health < 0.0f || !standingOf(tn, &target)) return;
  if (!map::willDraw(world, mapScissorX)) return;
  const Point3 focus = gameCam->focus;
  // 960 units are the 8 cells a player uncovers around itself; a fully revealed map looks for
  // objects twice as far.
  const float reach = map::isRevealed() ? 1920.0f : 960.0f;
  GameObject* found[201] = {};
  objectFindInBox(Point3{focus.x - reach, focus.y - reach, target.pos.z - reach},
                  Point3{focus.x + reach, focus.y + reach, target.pos.z + reach}, found, 201);
  int n = 0;
  for (int k = 0; k < 200 && found[k]; ++k) {
    // In a network game the players are added below through netGetLocalObject; keeping them here
    // too would mark them twice.
    if (netNetworkMode && (found[k]->flags & kObjPlayer)) continue;
    mapObjList[n++] = found[k];
  }
  if (netNetworkMode) {
    // The limit of 200 leaves the last place free for the end mark.
    for (int k = 0; k < 4 && n < 200; ++k)
      if (Creature* c = netGetLocalObject(reinterpret_cast<Creature*>(playerGameObject(k))))
        mapObjList[n++] = reinterpret_cast<GameObject*>(c);
  }
  mapObjList[n] = nullptr;
  map::draw(world, mapX, mapY, mapScale * scaleScale, mapScissorX, mapScissorY, m.marker, m.icon,
            map::worldToMap(focus), drawCharacterCallBack, gameCam->GetYaw());
}
