// The item grid screens: the screen record both the inventory and the shop are
// built from, the grid copies of the item lists laid out as pictures on cells,
// the eased cursor of the screens' menus, the free pointer, the tab bar, the
// per-frame grid run that turns presses on the item under the pointer into
// messages, the grid draw, the gold and weight displays and the help bar.
//
// The grids live in the texture cache buffer while the interface lump is
// loaded: the inventory's 3 MB into it, the shop's 4 MB into it. A cell is a
// byte copy of the list entry whose picture covers it; its list index names
// that entry. Changes to player records leave only through the inventory
// messages, so every console applies them alike.
#pragma once

#include <cstdint>

#include "gamecore/player/item.h"

class GameObject;
struct playerStruct;

// ---- the screen record ----------------------------------------------------------------------
struct screenStruct {
  int32_t x = 0;  // left edge of the half on the 640-unit screen (0 or 320)
  int32_t y = 0;
  int32_t width = 320;
  int32_t height = 448;
  int32_t unused16 = 0;
  int32_t moveDir = 0;  // eased step: 0 none, -1 up, 1 down, 2 left, 4 right
  int32_t row = 0;
  int32_t column = 0;
  int32_t cursorX = 0;  // pixels along the columns
  int32_t cursorY = 0;  // pixels along the rows; the grid scrolls with it
  int32_t scroll = 0;   // extra scroll made by the pointer at the edges
  int32_t infoRaise = 0;
  int32_t page = 0;     // sub-page of the status tabs; 1 hides the pointer
  int32_t player = -1;  // shown in the half, -1 none
  int32_t owner = -1;   // opened for, -1 none
  float moveTime = 0.0f;
  float infoRaiseTime = 0.0f;
  float pointerX = 0.0f;
  float pointerY = 0.0f;
  int32_t state = 2;
  int32_t tab = 0;  // 0 weapons, 1 armour, 2 magic; the inventory adds 3 sheet, 4 quests, 5 abilities
  int32_t menuChoice = 0;
  int32_t holdingGem = 0;
  float unused92 = 0.0f;
  item::description* pointedCell = nullptr;
  item::description* heldCell = nullptr;
  int32_t heldColumn = 0;
  int32_t heldRow = 0;
  int32_t lastWord = 0;  // the inventory's remembered row; cleared where the grid run visits the pointer's cell
};

// ---- the grid buffers -----------------------------------------------------------------------
constexpr int kGridSlots = 4, kGridTabs = 3, kGridColumns = 9, kGridRows = 75;
constexpr int kGridCellWidth = 32, kGridCellHeight = 34;
using GridTab = item::description[kGridColumns][kGridRows];  // column after column
using GridSlot = GridTab[kGridTabs];
constexpr uint32_t kInvGridOffset = 0x300000, kShopGridOffset = 0x400000;
constexpr uint32_t kGridBytes = sizeof(GridSlot) * kGridSlots;
static_assert(sizeof(item::description) == 72 && kGridBytes == 583200, "the grids hold 72-byte items");
static_assert(kInvGridOffset + kGridBytes <= kShopGridOffset, "the inventory grid ends below the shop's");

extern GridSlot* invGrid;   // null while the interface lump is not loaded
extern GridSlot* shopGrid;

// A cell of a grid, or null for a cell outside 0-8 x 0-74, a slot or tab
// outside the grid, or no grid.
item::description* gridCell(GridSlot* grid, int slot, int tab, int column, int row);
// The cells a picture of w x h interface units covers.
inline int gridCoverColumns(int w) { return w / kGridCellWidth + 1; }
inline int gridCoverRows(int h) { return (h - 5) / kGridCellHeight + 1; }
// The covering size of an item for a wearer's look.
void gridItemCover(int look, item::description* d, int* columns, int* rows);

// Keeping a local screen's copies in step with its player's list (the list
// operations call these; they do nothing without the grid, the interface or a
// local player). Renumbering runs before the list's own indices move down.
bool gridCopiesKept(int player);
void gridRenumber(int player, int slot, int list);
void gridSubtract(int player, int slot, int list, const item::description* entry, int count);
void gridClearItem(int player, int slot, int list, const item::description* entry, int column, int row);
// The grid's drop of the cell at (column, row) of a tab: refused for quest
// items and in a crowd of loose items, else sent as a grid-drop message.
void gridDropCell(int player, int slot, item::description* cell, int column, int row, int tab);

// ---- per-slot state -----------------------------------------------------------------------
extern int32_t sellMode[4];
extern int32_t shopDisableMouse[2];
extern int32_t shopMouseDecay[2];
extern int32_t hideAbilityAdjustMouse[2];
extern uint8_t shopPromptOK[2];
extern int32_t itemInfoHeight[4];
extern int32_t buySellVertSpacing;
extern screenStruct shop[4];
extern screenStruct inventory[4];
extern screenStruct statsScreen[2];

// ---- operations -----------------------------------------------------------------------------
void shopUnpackToGrid(int player, int slot, int shop);
void displayItems(int slot, int player, screenStruct* screen, int mode);
void shopInventoryGridRun(int player, int mode, int slot, screenStruct* screen);
void shopInventoryGridDraw(int player, int mode, int slot, screenStruct* screen);
int getMoveDir(int player, int columns, int rows, screenStruct* screen);
void updateCursor(int player, int columns, int rows, int pitchX, int pitchY, screenStruct* screen, int full);
void updateTaskBar(int player, screenStruct* screen);
void shopDrawTaskBar(screenStruct* screen);
int shopMouseOnHotSpot(screenStruct* screen);
void shopRunMouseLogic(int player, int slot, screenStruct* screen, int maxScroll);
void shopClipGridCoordinates(int* x0, int* y0, int* x1, int* y1);
void resetMenu(screenStruct* screen);
void displayGold(playerStruct* p, screenStruct* screen);
void displayWeight(playerStruct* p, screenStruct* screen);
// Inserts thousands separators into the digits in text, in place, within
// capacity bytes (the terminator included): "," in English, "." otherwise.
// Digits that would not fit with their separators are left as they were.
void commaString(char* text, int capacity);
void doHelpfulMessage(int slot, int player, screenStruct* screen, int mode, int enterPrompt, item::description* item);
// The help bar's hint key for a screen and item (null: none).
const char* helpfulMessageKey(int player, screenStruct* screen, int mode, item::description* item);

// The grid cell under the pointer (the values may lie outside the grid).
void gridPointerCell(const screenStruct* screen, int* cx, int* cy);
// The weight text "%.1f/%d" with a decimal comma outside English, and the
// scale picture it shows.
void weightText(float weight, float maxWeight, char* out, int capacity);
int weightPicture(float weight, float maxWeight);

// ---- the drop limit -------------------------------------------------------------------------
// The objects within +-240 units across (+-12,000 up and down) of the
// player: more than 32 refuse a drop (the sender's own check).
int gridDropCrowd(int player);
constexpr int kGridDropCrowd = 32;
// The world's cull: counts the loose items (not quest items) of the level and,
// over 127 (x4 with level flag 0x4000), destroys the one farthest from the
// first player. Every console runs it inside the drop itself.
void gridCullLooseItems();
void countItems(GameObject* object);

// The menu's sounds, for local players only.
void gridPlayFx(int player, const char* name);
// The controls a screen reads for a player: the all-zero record while the
// players' control is held.
struct pad;
const pad& gridPad(int player);
