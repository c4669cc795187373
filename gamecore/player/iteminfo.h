// The item grid's drawings: one cell with its tile, tint and picture, the
// hover glow, and the information box of the item under the pointer (name,
// price, quantity, weight, damage or armour, sockets and one line per
// attribute, unmet requirements in a warning colour). They change nothing but
// the per-player line counter itemInfoHeight.
#pragma once

#include <cstdint>

#include "gamecore/player/item.h"

struct screenStruct;
struct _texture;

constexpr unsigned int kInfoWarningColour = 0x80050A40u;
constexpr unsigned int kInfoMagicColour = 0x805C2913u;
constexpr unsigned int kInfoUniqueColour = 0x80004444u;
constexpr float kSalePriceFactor = 0.19999999f;

// One attribute line of the box: its key formatted with its values (a class
// or speed or cloud key inserted where the line shows one), and its colour.
struct ItemInfoLine {
  const char* key;
  const char* inner;  // the class, speed or cloud key, or null
  int16_t values[3];
  int valueCount;
  unsigned int colour;
};
// The attribute lines of an item for a player, at most max; the text level
// is the colour of a requirement that is met.
int itemInfoLines(int player, item::description* d, unsigned int textColour, ItemInfoLine* out, int max);
// The attribute slots in use, or -1 for an item that shows no sockets.
int itemInfoSockets(item::description* d);
// The price the box shows; sale: the shop's sale price.
int itemInfoPrice(item::description* d, int sale);
// The attribute column's width and its offset from the box's x for a language.
void itemInfoColumn(int language, int* width, int* offset);
// The gem family of a kind name (index into the description table), or -1.
int itemInfoGemFamily(const char* kindName);
// The text of a line.
void itemInfoLineText(const ItemInfoLine& line, unsigned short* out, int capacity);

void shopDrawItemBitmap(int slot, screenStruct* screen, float sy, item::description* cell, int column, int row, int shop);
void shopDrawItemBitmapGlow(_texture* picture, int x, int y);
void shopDrawInfoBox(int player, screenStruct* screen, item::description* item, int saleMode, int textLevel,
                     int iconLevel, int pointerX, int pointerY);
void displayItemStats(int player, int x, int y, item::description* item, int iconLevel, int textLevel, int nameLines);
