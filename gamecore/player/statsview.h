// The inventory screen's status tabs and what they show: experience turning
// into levels, skill points and ability points; the character sheet; the
// ability-point view a level-up opens; the class skill tree with its
// prerequisites and purchases; and the quest log.
#pragma once

#include <cstdint>

#include "gamecore/player/player.h"

struct screenStruct;

// ---- experience and abilities -----------------------------------------------------------------
constexpr int kExperienceLevels = 51;
extern const int32_t experienceTable[kExperienceLevels];
// The experience at which a player of earned level n reaches n + 1, for any
// level byte (held to the table's ends).
int32_t experienceFor(int level);
void givePlayerExperience(int player, int amount);
// The skill points a level-up from earned level n brings.
int skillPointsForLevel(int level);
void inventoryAdjustAbility(int player, int ability);

// A statistics screen of its own (nothing opens it): the paper doll and the
// character sheet of a player in a half, until the player presses back.
void statsInit(int player, int screen);
void statsFrame();
// The player the statistics screen shows, -1 while it is closed.
int statsOpenFor();

// ---- the views ----------------------------------------------------------------------------------
// view 0 the character sheet, 1 the quest log, 2 the ability-point view,
// 3 the skill tree; screen is the half (0, 1).
void runStats(int screen, int view);
void printStat(screenStruct* screen, const char* label, int value, int row, int centred);
void displayResistances(screenStruct* screen);
// The sheet's figures as text: the name cut to 220 pixels or 10 characters
// (with "..."), the damage of the active weapon (and the off hand's), a
// resistance in percent.
void statsSheetName(const char* name, char* out, int capacity, int (*width)(const char*));
void statsDamageText(int player, char* out, int capacity);
int statsPercent(float resistance);
// The class title key of a player.
const char* statsClassTitle(int player);

// ---- the skill tree -------------------------------------------------------------------------
struct skillTreeNode {
  uint8_t isSkill;  // 1 skill, 0 feat; 0xFF with level 0xFF ends a layout
  uint8_t level;    // player level for rank 1
  uint64_t id;      // skill id or feat bit
  int32_t prerequisiteKind;  // 1 skill, 0 feat
  uint64_t prerequisite;     // all ones: none; 0: Blunt or Slashing
  int32_t x, y;
};
constexpr uint64_t kNoPrerequisite = ~uint64_t{0};
extern const skillTreeNode* const skillTreeLayout[5];
// Whether a node's prerequisite holds for a player.
bool skillTreeOpen(int player, const skillTreeNode& node);
// The rank a player holds in a node.
int skillTreeRank(int player, const skillTreeNode& node);
// Whether a press of accept would buy the node's next rank.
bool skillTreeCanBuy(int player, const skillTreeNode& node);
// The node of a layout under a pointer in a half at x origin X with scroll s,
// or null.
const skillTreeNode* skillTreeNodeAt(int playerClass, int X, float px, float py, int scroll);
void statsRunSkillTree(int screen);
void statsDrawSkillTreeBranch(int player, int x, int y, int originX, int scroll, int isSkill, long long id);
void describeLevel(unsigned short* text, const struct skillStruct* record, int rank, int player);
// A framed box in half screen with a skill's name and its wrapped
// description; answers the box's height (0 for no record or no font).
int displaySkillInfo(const skillStruct* record, int screen);
// The text of a skill's next rank ("NextLevel" and what the rank gives),
// and that line printed at (x, y).
void nextLevelText(unsigned short* out, int capacity, const skillStruct* record, int rank, int player);
void displayNextLevel(const skillStruct* record, int rank, int x, int y);

// ---- the quest log --------------------------------------------------------------------------
constexpr int kQuestKeyChars = 32;
using questStruct = playerStruct::Quest;
void addQuestToLog(const char* name, const char* description);
void removeQuestFromLog(const char* name);
void removeAllQuestsFromLog();
// One quest's title and wrapped text in half screen; answers the height
// printed (0 for no quest, an empty key or no font).
int displayQuestInfo(const questStruct* quest, int screen);
