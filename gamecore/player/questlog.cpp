// The quest log: every player's record holds the same list of quests, each a
// title key and a description key, in the order the level scripts gave them.
#include <cstdio>
#include <cstring>

#include "gamecore/player/player.h"
#include "gamecore/player/statsview.h"
#include "platform/log.h"

namespace {
void setKeys(playerStruct::Quest& q, const char* name, const char* description) {
  std::snprintf(q.key, sizeof q.key, "%s", name);
  std::snprintf(q.description, sizeof q.description, "%s", description);
}
int players() { return nmPlayers < 0 ? 0 : nmPlayers > 4 ? 4 : nmPlayers; }
}  // namespace

void addQuestToLog(const char* name, const char* description) {
  if (!name || !description) return;
  // The keys come from level scripts: one that does not fit its field is
  // refused before any log changes, alike on every console.
  if (std::strlen(name) >= kQuestKeyChars || std::strlen(description) >= kQuestKeyChars) {
    hostPrintf("addQuestToLog: the quest key \"%.40s\" is longer than %d characters\n",
               std::strlen(name) >= kQuestKeyChars ? name : description, kQuestKeyChars - 1);
    return;
  }
  for (int n = 0; n < players(); ++n) {
    playerStruct& p = player[n];
    if (p.questCount >= 64) return;
    if (p.questCount < 0) p.questCount = 0;
    for (int i = 0; i < p.questCount; ++i)
      if (std::strcmp(p.quests[i].key, name) == 0) return;
    setKeys(p.quests[p.questCount], name, description);
    ++p.questCount;
  }
}

void removeQuestFromLog(const char* name) {
  if (!name) return;
  for (int n = 0; n < players(); ++n) {
    playerStruct& p = player[n];
    const int count = p.questCount < 0 ? 0 : p.questCount > 64 ? 64 : p.questCount;
    int last = -1;
    for (int i = 0; i < count; ++i)
      if (std::strcmp(p.quests[i].key, name) == 0) {
        setKeys(p.quests[i], "NoQuests", "NoQuests");
        last = i;
      }
    if (last < 0) continue;
    for (int i = last; i < count - 1; ++i) p.quests[i] = p.quests[i + 1];
    setKeys(p.quests[count - 1], "NoQuests", "NoQuests");
    p.questCount = count - 1;
  }
}

void removeAllQuestsFromLog() {
  for (int n = 0; n < 4; ++n) {
    playerStruct& p = player[n];
    const int count = p.questCount < 0 ? 0 : p.questCount > 64 ? 64 : p.questCount;
    for (int i = 0; i < count; ++i) setKeys(p.quests[i], "NoQuests", "NoQuests");
    p.questCount = 0;
  }
}
