// Memory cards for the consoles of the multi-console harness: card folders
// laid out by the tools' card writer, the host's saved game built by the
// save-image builder around a record the game itself stores, and what a
// console writes about the game it started (runner option --describe).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gamecore/player/player.h"
#include "gamecore/save/ramslot.h"
#include "tests/gamecore/net/netgame_harness.h"
#include "tools/writers/items/save_writer.h"

namespace netgame {

// The saved game the host brings: its character and where it stood.
struct SavedGame {
  const char* name = "Keeper";
  int type = 4;
  int level = 7;
  int gold = 1234;
  int experience = 5678;
  int difficulty = 2;
  float x = 120.0f, y = -60.0f;
  int16_t yaw = 8192;
  const char* mark = "keepermark";  // a game-state variable only the saved game holds (names are kept in lower case)
  int markValue = 41;
};

// A card folder of the test's own (removed with `removeCard`), laid out as a
// sound card holding `slots`.
inline std::string makeCard(const std::string& tag, const std::vector<toolwriters::Bytes>& slots = {}) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/netgame_card_" + tag + "_" +
                          std::to_string(getpid());
  std::filesystem::remove_all(dir);
  toolwriters::buildCardFolder(dir, toolwriters::CardFolderState::Complete, slots);
  return dir;
}
inline void removeCard(const std::string& dir) { std::filesystem::remove_all(dir); }

// The card's save slots, each file's bytes.
inline std::vector<toolwriters::Bytes> slotsOnCard(const std::string& dir) {
  std::vector<toolwriters::Bytes> out;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir) / "DIVERU-74018")) {
    if (e.path().filename().string().find("_slot") == std::string::npos) continue;
    std::ifstream f(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return out;
}

// The saved game's image: the town, one player, the record as the game
// stores a character made with the saved name, race, level and gold, and
// the check value a save writes.
inline toolwriters::Bytes savedGameImage(const SavedGame& g = {}) {
  const playerStruct kept = player[0];
  char name[32];
  std::snprintf(name, sizeof name, "%s", g.name);
  playerInit(0, g.type, name, 0, 0, -1, 0, nullptr);
  player[0].level = static_cast<int8_t>(g.level);
  player[0].gold = g.gold;
  player[0].experience = g.experience;
  playerStruct stored;
  playerToStored(player[0], &stored);
  player[0] = kept;
  toolwriters::SaveImageSpec s;
  s.base = "varnholt";
  s.difficulty = static_cast<int8_t>(g.difficulty);
  toolwriters::Bytes record(sizeof stored);
  std::memcpy(record.data(), &stored, sizeof stored);
  s.players.push_back({g.yaw, g.x, g.y, 0.0f, record});
  // Saved after talking to the miller, by whose ground the host stands: his
  // greeting does not open again.
  s.gameState = {{g.mark, g.markValue}, {"millertold", 1}, {"millergreeted", 1}};
  toolwriters::Bytes b = toolwriters::saveImageBytes(s);
  const uint16_t check = static_cast<uint16_t>(packChecksumOf(b.data()));
  b[110] = static_cast<uint8_t>(check);
  b[111] = static_cast<uint8_t>(check >> 8);
  return b;
}

// What a console wrote about the game it started.
struct StartedGame {
  struct Player {
    std::string name;
    int level = 0, gold = 0, experience = 0;
    float x = 0, y = 0;
  };
  bool read = false;
  int launchField = -1, gameField = -1;  // the console's fields at the launch's start and in the game
  std::string level;
  int difficulty = 0;
  std::vector<Player> players;
  std::map<std::string, int> state;
};
inline StartedGame readStartedGame(const std::string& path) {
  StartedGame g;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return g;
  char word[64], text[64];
  int players = 0;
  if (std::fscanf(f, "level %63s difficulty %d players %d", text, &g.difficulty, &players) == 3) {
    g.read = true;
    g.level = text;
  }
  while (std::fscanf(f, " %63s", word) == 1) {
    if (std::strcmp(word, "player") == 0) {
      int i;
      StartedGame::Player p;
      if (std::fscanf(f, "%d %63s %d %d %d %f %f", &i, text, &p.level, &p.gold, &p.experience, &p.x, &p.y) != 7) break;
      p.name = text;
      g.players.push_back(p);
    } else if (std::strcmp(word, "fields") == 0) {
      if (std::fscanf(f, "%d %d", &g.launchField, &g.gameField) != 2) break;
    } else if (std::strcmp(word, "state") == 0) {
      int v;
      if (std::fscanf(f, "%63s %d", text, &v) != 2) break;
      g.state[text] = v;
    } else {
      break;
    }
  }
  std::fclose(f);
  return g;
}

}  // namespace netgame
