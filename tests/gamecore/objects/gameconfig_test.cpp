/*
 * Checks how the game configuration moves between three places: the built-in defaults, the word
 * record MC_GameConfig, and the live globals that hold volumes, button masks and menu icons. The
 * fixture builds the defaults into the record and then applies them, so a test starts with record
 * and globals in agreement. Saving runs in both directions: changed live options are written to
 * the record, while changed button masks are taken from the record into the live arrays. A memory
 * card save is observed as a pending request that takeCardRequest hands over.
 */
#include "gamecore/objects/gameconfig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/sound/sound.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "tests/support/card_request.h"

namespace {

// Some record words hold the bits of a float, so the bytes are copied; an ordinary conversion
// would turn the bit pattern into a large integer value.
float recordFloat(int word) {
  float f;
  std::memcpy(&f, &MC_GameConfig[word], sizeof f);
  return f;
}

class GameConfig : public ::testing::Test {
 protected:
  // Clearing the record first means a value found later was put there by the defaults. Applying
  // must come last, otherwise the live globals keep values from an earlier test and the difference
  // counts no longer start at zero.
  void SetUp() override {
    netNetworkMode = 0;
    std::memset(MC_GameConfig, 0, sizeof MC_GameConfig);
    gameSetDefaultGameConfig(-1);
    gameApplyGameConfig();
  }
  void TearDown() override { netNetworkMode = 0; }
};

TEST_F(GameConfig, DefaultsFillTheRecordAndTheLiveSettings) {
  EXPECT_EQ(recordFloat(1), 0.5f);
  EXPECT_EQ(recordFloat(50), 0.8f);
  EXPECT_EQ(recordFloat(51), 0.25f);
  EXPECT_EQ(MC_GameConfig[9], 0);
  EXPECT_EQ(MC_GameConfig[12], 0);
  EXPECT_EQ(MC_GameConfig[49], 1);
  EXPECT_EQ(MC_GameConfig[54], 0);
  EXPECT_EQ(engineBrightnessCorrection, 0.5f);
  EXPECT_EQ(commRecord, 0.8f);
  EXPECT_EQ(g_BloodLevel, 0);
  EXPECT_EQ(damageDisplayOn, 1);
  // Masks lie in nine consecutive words per player from word 13, so player 3 uses words 40 to 48.
  // Slot 0 is the attack button and slot 8 the weapon toggle.
  const uint32_t masks[9] = {0x40, 0x20, 0x10, 0x80, 0x8, 0x2, 0x1, 0x400, 0x4};
  for (int p = 0; p < 4; ++p)
    for (int a = 0; a < 9; ++a) EXPECT_EQ(MC_GameConfig[13 + 9 * p + a], static_cast<int32_t>(masks[a])) << p << a;
  EXPECT_EQ(attackButton[3], 0x40);
  EXPECT_EQ(weaponToggleButton[0], 0x4);
  EXPECT_EQ(gameMenuBackButton, 0x20u);
  EXPECT_EQ(gameMenuBackIcon, 123);
  EXPECT_EQ(gameMaybeSaveConfig(0, 1), 0) << "nothing differs right after applying";
}

// The control style picks the default strike and spell buttons and the
// screens' accept, back, drop and information buttons with their glyphs.
TEST_F(GameConfig, TheControlStyleSetsTheDefaultMasksAndTheScreensButtons) {
  struct Case {
    int style;
    int32_t attack, spell1, spell2;
    uint32_t accept, back, drop;
    int32_t acceptIcon, backIcon, dropIcon;
  };
  // A back mask may hold two buttons but shows one icon: with style 0 it is 0x140, that is 0x40
  // plus 0x100, and the icon is 126, the one for 0x40.
  const Case cases[] = {
      {1, 0x40, 0x20, 0x10, 0x40, 0x20, 0x10, 126, 123, 124},
      {0, 0x20, 0x10, 0x40, 0x20, 0x140, 0x80, 123, 126, 125},
  };
  const uint32_t acceptBefore = padAcceptButton, backBefore = padBackButton;
  const int acceptCharBefore = padAcceptButtonFontChar, backCharBefore = padBackButtonFontChar;
  for (const Case& c : cases) {
    // The style has to be in place before the defaults are built, and applying then carries them
    // into the globals checked below.
    gameControlStyle = c.style;
    gameSetDefaultGameConfig(-1);
    gameApplyGameConfig();
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(attackButton[p], c.attack) << c.style;
      EXPECT_EQ(spellButton1[p], c.spell1) << c.style;
      EXPECT_EQ(spellButton2[p], c.spell2) << c.style;
      EXPECT_EQ(actionButton[p], 0x80) << c.style;
      EXPECT_EQ(blockButton[p], 0x8) << c.style;
    }
    EXPECT_EQ(gameMenuAcceptButton, c.accept);
    EXPECT_EQ(equipButton, c.accept);
    EXPECT_EQ(gameMenuBackButton, c.back);
    EXPECT_EQ(dropButton, c.drop);
    EXPECT_EQ(infoButton, 0x80u);
    EXPECT_EQ(padAcceptButton, c.accept);
    EXPECT_EQ(padBackButton, c.back);
    EXPECT_EQ(padAcceptButtonFontChar, c.acceptIcon);
    EXPECT_EQ(padBackButtonFontChar, c.backIcon);
    EXPECT_EQ(gameMenuDropIcon, c.dropIcon);
    EXPECT_EQ(gameMenuInfoIcon, 125);
  }
  // The fixture does not set the style, and the expected masks in the other tests, such as attack
  // on 0x40, are those of style 1.
  gameControlStyle = 1;
  padAcceptButton = acceptBefore, padBackButton = backBefore;
  padAcceptButtonFontChar = acceptCharBefore, padBackButtonFontChar = backCharBefore;
}

TEST_F(GameConfig, OnePlayersDefaultsTouchOnlyThatPlayersMasks) {
  // The filler 7 differs from the expected masks, so a stray write shows up. Player 2 owns words
  // 31 to 39, which are 13 + 18 to 21 + 18.
  for (int w = 0; w < kMcGameConfigWords; ++w) MC_GameConfig[w] = 7;
  gameSetDefaultGameConfig(2);
  for (int w = 0; w < kMcGameConfigWords; ++w) {
    bool player2 = w >= 13 + 18 && w <= 21 + 18;
    if (!player2) {
      EXPECT_EQ(MC_GameConfig[w], 7) << w;
    }
  }
  EXPECT_EQ(MC_GameConfig[13 + 18], 0x40);
  EXPECT_EQ(MC_GameConfig[21 + 18], 0x4);
}

TEST_F(GameConfig, SavingCountsDifferencesAndCopiesEachWay) {
  // A live option changed by an options screen.
  soundSfxVolume = 0.75f;
  gameReverseCameraYaw = 1;
  // The first argument forces a save and the second asks for a count only. Counting leaves the
  // record alone, which is why the next call finds the same two differences again.
  EXPECT_EQ(gameMaybeSaveConfig(0, 1), 2);
  EXPECT_EQ(takeCardRequest(), kMcIdle) << "counting only";
  EXPECT_EQ(gameMaybeSaveConfig(0, 0), 2);
  EXPECT_EQ(recordFloat(3), 0.75f);
  EXPECT_EQ(MC_GameConfig[12], 1);
  EXPECT_EQ(takeCardRequest(), kMcSaveConfig);

  // A mask changed in the record by the controller screen goes to the live arrays.
  MC_GameConfig[13 + 9] = 0x80;
  // Word 22 is player 1's attack mask. It differs from the live 0x40, so it counts once, and the
  // live array takes the record's value.
  EXPECT_EQ(gameMaybeSaveConfig(0, 0), 1);
  EXPECT_EQ(attackButton[1], 0x80);
  EXPECT_EQ(takeCardRequest(), kMcSaveConfig);

  // Without differences only a forced save writes.
  EXPECT_EQ(gameMaybeSaveConfig(0, 0), 0);
  EXPECT_EQ(takeCardRequest(), kMcIdle);
  EXPECT_EQ(gameMaybeSaveConfig(1, 0), 0);
  EXPECT_EQ(takeCardRequest(), kMcSaveConfig);

  // A network game does not compare masks.
  netNetworkMode = 1;
  // Word 13 now disagrees with player 0's live attack mask, yet the count stays 0 while the
  // network mode is set.
  MC_GameConfig[13] = 0x1;
  EXPECT_EQ(gameMaybeSaveConfig(0, 1), 0);
}

TEST_F(GameConfig, PushAndPopUndoAnOptionsScreen) {
  gamePushConfig();
  soundMusicVolume = 0.1f;
  g_BloodLevel = 1;
  commEcho = 1;
  gamePopConfig();
  EXPECT_EQ(soundMusicVolume, 0.5f);
  EXPECT_EQ(g_BloodLevel, 0);
  EXPECT_EQ(commEcho, 0);
}

TEST_F(GameConfig, ButtonIcons) {
  // A mask must be exactly one known button to have an icon: 0x30 joins 0x20 and 0x10, which each
  // have one, and still gives -1.
  const struct {
    uint32_t button;
    int icon;
  } cases[] = {{0x80, 125}, {0x20, 123}, {0x10, 124}, {0x40, 126}, {0x8000, 127}, {0x2000, 128}, {0x1000, 129},
               {0x4000, 130}, {0x4, 131}, {0x1, 132}, {0x8, 133}, {0x2, 134}, {0x30, -1}, {0x800, -1}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(gameButtonToIcon(c.button), c.icon) << std::hex << c.button;
}

}  // namespace
