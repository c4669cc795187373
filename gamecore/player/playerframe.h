// The player's step: the per-player glows and buttons the frame keeps, the
// level flags it reads, and the pieces of movement other code asks about.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

class GameObject;
struct pad;

// Level flags read by the player's step.
constexpr uint32_t kLevelBubbles = 0x100;         // underwater: bubbles rise from the players
constexpr uint32_t kLevelBurningWater = 0x1000;   // wading burns
constexpr uint32_t kLevelNoFight = 0x10000000;    // town levels: no strokes, spells or blocks

// Per player: the spell light's glow (0-1) and its change per frame, the
// hands' spell glow (0-80) and its change (applied three times a frame),
// the spell light's colour and the cast halo's, and the HUD's quick-spell
// menu being open.
extern float lightIntensity[4];
extern float lightInc[4];
extern int32_t spellAlpha[4];
extern int32_t spellAlphaInc[4];
extern int32_t castLightColor[4][4];
extern int32_t haloColor[4][3];
extern int32_t hudQuickSpellOn[4];
// Puts out every player's hand glow and spell light (a level being cleared).
void playerClearSpellEffect();

// Debug: a player does not take the fall flag below the death height.
extern int32_t cheatInvulnerability;
// Debug switch: log each player slot as its player object takes it.
extern uint8_t debugPlayerSlots;
// Set while the players sail a ship: they turn slowly with the stick.
extern uint8_t playersOnShip;

// The shared-screen planes are the game's (gameBuildCollisionPlanes).

// The blend target of the locomotion layers for a stick speed (0-0.814).
float playerBlendTarget(float stickSpeed);
// The footstep material of a player: its body armour's bits, else its
// leggings', else cloth (0x80000).
uint32_t playerFootstepMaterial(int n);
// The resource-map block of a wield mode (5, unarmed, for a bad one).
int playerWieldBlock(int wieldMode);
