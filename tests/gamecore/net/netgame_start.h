// The consoles of a whole game, each writing what game it started, and with
// `saved` the host's card holding the saved game it brings; held against
// the game every console should have started.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gamecore/net/netgame_cards.h"
#include "tests/gamecore/net/netgame_harness.h"

namespace netgame {

// The consoles of a whole game with what each writes about the game it
// started; with `saved` the host's card holds the saved game it brings.
struct StartOnCards {
  StartOnCards(int consoles, bool saved) : options(consoles), saved(saved) {
    for (int i = 0; i < consoles; ++i)
      options[i].describe =
          ::testing::TempDir() + "wholegame_start" + std::to_string(i) + "_" + std::to_string(getpid());
    if (!saved) return;
    options[0].card = makeCard("host", {savedGameImage(game)});
    options[0].savedGame = true;
  }
  ~StartOnCards() {
    if (saved) removeCard(options[0].card);
    for (const ConsoleOptions& o : options) std::remove(o.describe.c_str());
  }
  // Every console started the same game: the saved one (its town, difficulty,
  // variables, the host's saved character where it stood) or a new one, with
  // each joining console's new character beside the host's.
  void expectTheGameEveryConsoleStarted() const {
    for (size_t i = 0; i < options.size(); ++i) {
      SCOPED_TRACE("console " + std::to_string(i));
      const StartedGame s = readStartedGame(options[i].describe);
      ASSERT_TRUE(s.read);
      EXPECT_EQ(s.level, "varnholt");
      ASSERT_EQ(s.players.size(), options.size());
      for (size_t p = 1; p < options.size(); ++p) EXPECT_EQ(s.players[p].name, "Hero" + std::to_string(p + 1));
      if (!saved) {
        EXPECT_EQ(s.players[0].name, "Hero1");
        continue;
      }
      EXPECT_EQ(s.difficulty, game.difficulty);
      EXPECT_EQ(s.players[0].name, game.name);
      EXPECT_EQ(s.players[0].level, game.level);
      EXPECT_EQ(s.players[0].gold, game.gold);
      EXPECT_EQ(s.players[0].experience, game.experience);
      EXPECT_FLOAT_EQ(s.players[0].x, game.x);
      EXPECT_FLOAT_EQ(s.players[0].y, game.y);
      EXPECT_EQ(s.state.count(game.mark) ? s.state.at(game.mark) : -1, game.markValue);
    }
  }
  std::vector<ConsoleOptions> options;
  bool saved;
  SavedGame game;
};

}  // namespace netgame
