// Stand-in declarations of the player, items and inventory that start-up and
// the game loop use before that subsystem is built (see README.md). The real
// subsystem replaces this header and player.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

class Player;

// What the core reads of a player's persistent record.
struct playerStruct {
  int32_t characterType = 0;       // given by playerInit
  float health = 0.0f;
  Player* playerObject = nullptr;  // the player's object in the level, or null
};
extern playerStruct player[4];
extern int32_t nmPlayers;
extern int8_t playerRecalled;  // a recall left a hub for the stored recall point
extern Point3 recallPos[4];    // the recall positions handed to the level change

// A player's object in a level, built in a block of the pools.
class Player {
 public:
  Player(Point3 pos, short yaw, int player, int);
  // Non-zero while the player's armour cache is still filling.
  int preCacheArmor();

  int index;
  Point3 position;
  short yaw;
};

// Per player: the button masks of the player controls.
extern int32_t attackButton[4];
extern int32_t spellButton1[4];
extern int32_t spellButton2[4];
extern int32_t actionButton[4];
extern int32_t blockButton[4];
extern int32_t healthPotionButton[4];
extern int32_t energyPotionButton[4];
extern int32_t automapButton[4];
extern int32_t weaponToggleButton[4];

void playerInit(int player, int type, char* name, signed char hair, signed char beard, signed char colour1,
                signed char colour2, char* abilities);
void playerPlaySound(int player, int clip);
void playerDeallocateArmorCaches();
void inventoryInit();
void inventoryInitNet();
void shopInitNet();
void invMsgCallback(unsigned char* data, int length);
void shopMsgCallback(unsigned char* data, int length);
void shopStart(int player, int restock, int tier);
void removeAllQuestsFromLog();

namespace item {
void picInit();
void picProcess();
}  // namespace item
