// The automap: each level's picture of itself, a grid of at most 216 x 216
// cells that starts hidden and is revealed around the players as they walk,
// shown full screen, as a corner map or not at all, with icons (ladders,
// doors, save points, quest marks) and coloured player markers. The reveal
// levels of every level are saved with the game.
//
// A cell is two bytes. The high nibble of the second byte is its reveal level
// (0 hidden to 15 fully revealed); the other twelve bits are its picture:
//   bits 0-2   kind: 0 nothing, 1 floor, 2 wall, 3 water, 4 door (5-7 drawn
//              as floor)
//   bits 3-5   an edge: bit 5 set marks a wall face on the side bits 3-4 name
//              (0 toward +y, 1 toward +x, 2 toward -y, 3 toward -x);
//              map::flipper turns these three bits by a quarter turn
//   bits 6-11  unused, 0
// (tools/writers/level/world_writer.h builds the picture from a level's floor plan.)
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct _worldHeader;
struct _texture;
class GameObject;

namespace map {

constexpr int kMapCells = 216;
constexpr int kMapStride = 2 * kMapCells;      // bytes of a row
constexpr int kMapIcons = 48;
constexpr int autoMapBitsSize = 108 * 54;      // the saved block: 5,832 bytes
constexpr float kCellUnits = 120.0f;           // world units across a cell

enum : uint8_t { kCellNothing = 0, kCellFloor = 1, kCellWall = 2, kCellWater = 3, kCellDoor = 4 };
constexpr uint8_t kCellEdge = 0x20;

struct icon {
  float x, y;          // world
  _texture* texture;
  int32_t notLadder;
  float scale;
  char* value;         // a game-state variable that hides the icon while 0, or null
  char* script;        // a script function that hides it while answering 0, or null
};

extern uint8_t maptiles[kMapCells * kMapStride];
extern int32_t mapwidth, mapheight;
extern Point2 mapOffset;  // the map cell of the world origin
extern icon iconList[kMapIcons];
extern int32_t iconListCount;
extern int32_t revealed;
// A cell's three edge bits after a quarter turn (clockwise seen from above:
// +y to +x to -y to -x), by their value.
extern const uint8_t flipper[8];

// The map cell of a world point.
Point2 worldToMap(Point3 p);
// A cell's reveal level, 0 outside the image.
int revealLevel(int x, int y);

// A world just loaded: its image (header word 32, with the texture of word
// 27) becomes the map, or the level has none. Images larger than 216 x 216
// or not inside the resource are refused with a message.
void earlyInit(_worldHeader* world);
void init(int);
void addIcon(Point3 position, int notLadder, char* icon, short yaw, char* offset, char* halfSize, char* value,
             char* script);
void revealMap(Point3 position);
void revealEntireMap();
int isRevealed();
bool willDraw(_worldHeader* world, float windowHalfWidth);
void writeMap(uint8_t* out);
void readMap(uint8_t* in);

using markerSource = int (*)(int i, Point3* position, short* yaw, int* r, int* g, int* b);
void draw(_worldHeader* world, float x, float y, float scale, float halfWidth, float halfHeight, float markerSize,
          float iconSize, Point2 centre, markerSource callback, short yaw);

// Binds the map drawing program on vector unit 1.
void installMicroprogram();

}  // namespace map

// The map drawing program's image in main memory (uploaded before each map).
extern uint64_t* vu1mapstart;

// Placement of the map window (interface units and scale) and the players'
// zoom of it.
extern float mapX, mapY, mapScale, mapScissorX, mapScissorY, scaleScale;
extern int32_t gameAutoMapMode;  // 0 full screen, 1 corner map, 2 off
extern uint8_t mapButtonWasDown[4];
extern GameObject* mapObjList[201];

// The level's icon list and reveal state cleared, the placement set at once.
void gameAutoMapInit();
// The per-frame automap step of the draw pass.
void drawAutoMap();
int drawCharacterCallBack(int i, Point3* position, short* yaw, int* r, int* g, int* b);
