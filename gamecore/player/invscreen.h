// The inventory screen: the full-screen interface split into a left and a
// right half, one per local player, with the paper doll, the six tabs (three
// item grids, the character sheet, the quest log, the abilities), gold and
// weight. Opened from the HUD; it pauses single play and closes when its
// halves are left. Every change it makes to a player record is a message.
#pragma once

#include <cstdint>

struct AnimationState;
struct screenStruct;
struct Point3;
namespace item {
struct description;
}

extern int32_t inventoryLoadState;  // 0 not loaded, 1 loading, 2 loaded
extern void* inventoryLump;
extern int32_t inventoryDrawDelay;
// The paper doll's animation state per player (null: the doll uses its body's).
extern AnimationState* inventoryPaperDoll[4];
// The interface lump's largest size: the grids start 3 MB into the buffer it
// loads into.
constexpr int kInventoryLumpMaxBytes = 0x300000;

// The interface pictures the screens draw from, looked up when the lump has
// loaded (null while it is not): the purse's seven coin piles, the scale's
// seven tilts, the header, the menu arrows, the background and the divider.
struct _texture;
extern _texture* moneyTex[7];
extern _texture* scaleTex[7];
extern _texture* invHeader;
extern _texture* rcursor;
extern _texture* lcursor;
extern _texture* marble;
extern _texture* bevel;

// After a run's heap has gone (the engine's forget at the end of a run): the
// interface lump, its pictures, the grids and the dolls lay in it, so the
// screen counts as never loaded and the next start loads it afresh.
void inventoryForget();

void inventoryInitScreens();
void inventoryReset();
void inventoryStart(int player, int levelUp);
void inventoryExit(int screen, int player, int levelUp);
void inventoryRun(int screen);
void inventoryDraw(int screen);
void inventoryFrameRun();
void inventoryFrameDraw();
void invShutDown(int player);
int inventoryLoad();
void inventoryUnload();
void inventoryUnpack(int player, int screen, int skipGrid);
void invInitSharedInterfaceTextures();
int inventoryPadFindButton(uint32_t mask);
void inventoryDrawPlayer(int player, int position, AnimationState* state, screenStruct* screen);
void inventoryDrawPlayerColor(int player, int side, int inShop);
// The wield mode a player's animations restart in when the screen closes.
int inventoryWieldMode(int player);

// The doll's own animation state, and where the doll of position 1 (right)
// or 2 (left) stands in the dolls' view.
AnimationState* inventoryDollState(int player);
// Restarts a player's doll in the idle of its wield mode.
void inventoryStartDoll(int player);
// The doll of a player drawn in the dolls' own view (the world's view after).
void inventoryDrawDollInView(int player, int position, screenStruct* screen);
Point3 inventoryDollPlace(int position);

// Helpers the screen does not use itself.
// Flames of a torch beside the doll of half slot (0, 1).
void drawInventoryTorch(int slot);
// Moves a menu's choice of count lines a step with the player's up or down
// (wrapping round); 1 when it moved.
int menuSwitch(int* choice, int count, int player);
// The accept-and-back bar, "%cAccept %cBack" with the pad's button symbols.
void acceptBackText(unsigned short* out, int capacity);
void displayAcceptBack(int x, int y);
// The number of units a drop of the item takes ("Drop x %d").
int equipMenuCount(const item::description* item);
// A boxed menu at the pointer of half screen with the pointed item's drop:
// 0 while open, 1 when accepted (the drop sent as the grid's message), -1
// when left or with nothing under the pointer.
int equipMenu(int screen, int player);
