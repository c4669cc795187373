// What the player's fighting shares between its files: the hurt flags of a
// blow, the skill and feat numbers it asks about, and the seams to the
// abilities that other parts of the game provide.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/skills/skill.h"

class GameObject;
class Player;
struct pad;

// Hurt flags a blow carries to msg_hurt.
enum : uint32_t {
  kHurtBlunt = 0x1,
  kHurtPiercing = 0x4,
  kHurtSlashing = 0x8,
  kHurtDisintegrate = 0x10,
  kHurtUnblockable = 0x40,
  kHurtChargedStroke = 0x1000,
  kHurtHalfThroughBlock = 0x20000,
  kHurtKnockBack1 = 0x40000,
  kHurtKnockBack2 = 0x80000,
  kHurtKnockBack3 = 0x100000,
  kHurtKnockBackHeavy = 0x200000,
  kHurtNoFlinch = 0x400000,
  kHurtKeepDirection = 0x800000,
  kHurtAlwaysFlinch = 0x4000000,
  kHurtForced = 0x20000000,
};


// An attachment point of the player's body at its pose (its position
// without a body model), and the hands' midpoint, where spells leave.
Point3 playerAttachmentPoint(Player* p, int point);
Point3 playerHandPoint(Player* p);

// Plays a sound sequence of "fx.lmp" on an object at full volume; nothing
// when the lump or the sequence is missing.
void playerPlayFx(const char* name, GameObject* on);

// The ground slam's share added to the damage range at a Slam rank.
float playerGetSlamDamageAdd(int rank);
// Whether a player may raise a block in a state: a bow in both hands never
// blocks; any item in both hands, the main hand or the shield slot does.
int playerCanBlock(int player, int state);
// 1 when no living player is local to this console.
int playerNetDead();
// For the first living local player: 1 while its object is busy in a menu.
int playerLocalPlayerBusy();
// Set when a local player's state changed so that it must be sent at once.
extern uint8_t netForceLocalUpdate;
// Bit 0 of a player's word: the player has taken damage.
extern uint32_t playerGameFlags[4];

// Speaks voice event 0-9 of player n (the line of its character type;
// event 2: the current level's remark), when the player is local, alive and
// silent and nothing takes the screen.
void playerPlaySound(int n, int event);
// Told of every voice event asked for, before the checks (null: nobody).
extern void (*playerVoiceWatch)(int n, int event);
// The stream name player n would speak for an event into name (false:
// silent: a remote or dead player, a line already playing, a cut scene, an
// open screen in a single-console game, an event without a line).
bool playerVoiceLine(int n, int event, char* name, int size);
// The line of a level's arrival remark (0: none); a range draws from the
// cosmetic random state.
int playerLevelRemarkLine(const char* level);

// The larger speed (attack != 0) or damage factor of the living players'
// ancestral auras that cover a player (0: none).
float playerAncestralAura(Player* who, int attack);
// The blessing's regeneration share running on a player (null or 0: none),
// and the regeneration skill's share at a rank.
extern float (*playerBlessedRegen)(Player* who);
extern float (*playerSkillRegen)(int rank);
// The item the open inventory screen shows at a cell of player n's grid: 1
// with its list index and list, 0 when there is no grid (null: no screen).
extern int (*playerInventoryGridItem)(int n, int column, int row, int* index, int* list);
// Per player: the buttons that step the quick-spell menu up and down.
extern int32_t spellButtonUp[4];
extern int32_t spellButtonDown[4];
