// The acts and the level memory. The game is five acts, each a fixed list of
// levels; while the players stay in one act every level they leave keeps its
// entities in the save image, and coming back rebuilds it from them instead
// of from its own entity list. Changing act empties the image. Checkpoints
// write the whole running game into the image (the card is not touched).
#pragma once

#include <cstdint>

constexpr int actCount = 5;
extern const int actLevelCount[actCount];
struct actEntry {
  const char* name;
  int32_t nominal;  // bytes the level's state is planned to need
};
extern const actEntry* const allActs[actCount];
// A level's record budget: its nominal size, the automap's 5,832 and 1,000
// more, rounded down to a multiple of 128.
constexpr int32_t actBudget(int32_t nominal) { return (nominal + 5832 + 1000) & ~127; }
constexpr uint32_t kGameCompleteBudget = 35000;  // the record written once the game is over

// A disc's own levels join the acts from a text of lines "level act size"
// (act 1 to 5, the nominal size in bytes; "#" starts a comment). They come
// after each act's fixed list and never take a name it holds. A text with a
// bad line is refused whole, with a message. Returns the levels added, -1
// when refused; a null text removes them.
int MC_SetDiscActs(const char* text, int size);

extern int curAct;
extern int saveCheckPointCount;  // the automatic checkpoint's countdown; 99 disarmed
extern int MC_CheckPointAge;

int MC_NameToAct(const char* name);
int MC_GetCurAct();
int MC_IsLevelInCurAct(const char* name);
int MC_NameToSize(const char* name);
// The budget of the first entry, in the first act holding one, whose name is
// a prefix of the name; -1 when none.
int MC_BudgetOfName(const char* name);
int getSaveTableEntry(const char* name);
const char* MC_GetRandomLevelInAct();
void MC_SetNewAct(int act);
int MC_SetActByLevelName(char* name);
int MC_SaveLevelEntities(char* fullName);
void saveLevelDataASync(uint8_t* record, int budget);
void MC_LoadLevelEntities(char* level, char* fullName);
bool MC_HasThisLevelBeenSaved();
int findHeaderEntryAsync(const char* fullName, int* offset);
void MC_SaveCheckPoint(int who, int showName, int spare);
void MC_ResetAutoCheckPointSave(char* level);
// The level's display text (the text of the name or of its longest prefix of
// two characters or more that has one).
unsigned short* getLongLevelName(const char* name);
