// The game configuration: the player-facing options and the four players'
// button assignments. They live in the configuration record MC_GameConfig,
// which the memory card loads and saves, and in the live globals the rest of
// the game reads. Options screens push the live settings into a shadow copy
// on entry, pop it on cancel, and save on leaving when anything changed.
#pragma once

#include <cstdint>

// Record words (32 bits each; the volumes and voice levels are floats).
enum : int {
  kConfigBrightness = 1,
  kConfigMusicVolume = 2,
  kConfigSfxVolume = 3,
  kConfigStereo = 4,
  kConfigVibration = 5,
  kConfigDialogText = 6,
  kConfigSubtitles = 7,
  kConfigDamageDisplay = 8,
  kConfigBlood = 9,
  kConfigMarkers = 10,
  kConfigCombatCamera = 11,
  kConfigReverseYaw = 12,
  kConfigButtonsFirst = 13,  // player p's nine masks at 13 + 9p .. 21 + 9p
  kConfigButtonsPerPlayer = 9,
  kConfigChat = 49,
  kConfigCommRecord = 50,
  kConfigCommThresh = 51,
  kConfigCommPlayback = 52,
  kConfigCommEnable = 53,
  kConfigCommEcho = 54,
};

// The live options this subsystem owns.
extern int32_t damageDisplayOn;
extern int g_BloodLevel;  // 0 hides blood and gore
extern int32_t gameMultiPlayerMarkersOn;
extern int32_t gameCombatCamera;
extern int32_t gameReverseCameraYaw;
// 1: cross strikes, circle and triangle cast, cross accepts, circle backs;
// 0: circle strikes, triangle and cross cast, circle accepts, cross backs.
// It picks the default masks and the screens' buttons.
extern int32_t gameControlStyle;

// The menu buttons, fixed by the control style when the record is applied
// (with padAcceptButton and padBackButton), and their glyphs.
extern uint32_t dropButton, infoButton, gameMenuAcceptButton, gameMenuBackButton,
    equipButton;
extern int32_t gameMenuDropIcon, gameMenuInfoIcon, gameMenuAcceptIcon, gameMenuBackIcon, gameMenuEquipIcon;

// Player -1: every settings word and every player's masks to their defaults,
// the live settings too (the music volume at once). Player 0-3: that player's
// nine masks only.
void gameSetDefaultGameConfig(int32_t player);
// Copies the record into the live globals (masks, volumes, the rest) and
// fixes the menu buttons; gameInit does it once per entry into the game.
void gameApplyGameConfig();
void gamePushConfig();
void gamePopConfig();
// The number of live settings (and, outside a network game, button masks)
// that differ from the record. Unless countOnly: with a difference, writes
// the live settings into the record, the record's masks into the live
// arrays, and saves; without one, saves only when forced.
int32_t gameMaybeSaveConfig(int32_t force, int32_t countOnly);
// The font glyph of a single button bit; -1 for anything else.
int32_t gameButtonToIcon(uint32_t button);
