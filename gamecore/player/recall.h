// Recall and raising: the countdown that takes the party from an adventure
// level to its town and back, the hot key that asks for it on the HUD's
// channel, and the raising of a fallen player with half its health and a
// short protection.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

extern int8_t playerRecalled;  // a recall left a hub for the stored recall point
extern int8_t recallEnter;     // a recall left an adventure level for its hub
extern int32_t recallOn;       // frames of the running recall, 0: none
extern Point3 recallPos[4];    // the recall positions handed to the level change

constexpr int kRecallFrames = 50;
// The level change's request code for a recall.
constexpr int8_t kRecallRequest = -3;

void playerCheckRecallHotKey();
// Answers -3 when it has requested a level change, else 0.
int playerRecallSpell();
// The hub of a level's flags, or null when the flags name none.
const char* recallHubOfFlags(uint32_t flags);
// Whether a level name is one of the five hubs.
bool recallIsHub(const char* level);

// Replaces a player's object by a fresh one at a free spot near where, with
// half its maximum health; the old object stays when no block is free.
void playerRaisePlayer(int player, Point3 where);
// The resurrection effect gathers at most this many particles on one shadow
// point, whatever its size.
constexpr int kResurrectParticlesPerPoint = 64;
