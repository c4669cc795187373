// The player's draw pass (Player::msg_draw and its parts in playerobj.h),
// and the figures it draws by.
#pragma once

#include <cstdint>

#include "gamecore/player/item.h"

class Player;

// Per player: the healing glow's level and phase.
extern int16_t healColor[4];
extern int16_t healPulse[4];
// A preview counter of the inventory screen's character: from 227 on, the
// body's parts start from those its first chunk group leaves, not all.
extern int32_t charAnimTest;
constexpr int32_t kCharAnimTestParts = 227;
// Non-zero while the players travel as a ship ("ship.vif" of "ship.lmp" is
// drawn in each player's place).
extern uint8_t shipOn;

// The player's particle descriptions: blue and red sparks, and the fuse and
// smoke a thrown fire potion trails (the weapons' trail sparks and the slam's
// dust are the creatures' descriptions, which are the same). The smoke is not
// the effects' smoke of burning things, hence its namespace.
struct ParticleDef;
extern ParticleDef blueSpark;
extern ParticleDef redSpark;
extern ParticleDef fuseParticle;
namespace playerfx {
extern ParticleDef smokeParticle;
}  // namespace playerfx

// The attachments' detail factor for a player this far in front of the
// camera: 5.0 from 360 units on, falling nearer, at least 1.0.
float playerAttachmentDetail(float depth);
// The colour (0xBBGGRR) of a player's marker ring on a frame: its marker
// colour, black on every other pair of frames below a third of its health.
uint32_t playerRingColour(int player, int frame);
// What the head and body pieces of a character type hide: bit 0 the hair,
// bit 1 the beard (either row may be null).
int playerHiddenHead(int type, const item::itemTableEntry* head, const item::itemTableEntry* body);
// Whether the piece in equipment slot s is drawn on the player now.
bool playerShowsSlot(const Player& p, int s, const item::itemTableEntry* row);
// Asks cache kind k of a player for d's model and texture pair: the item's
// picture name for the look without its ".tex".
struct _modelHeader;
struct _texture;
void playerCachedPiece(int player, int k, int look, item::description* d, _modelHeader** model, _texture** texture);
