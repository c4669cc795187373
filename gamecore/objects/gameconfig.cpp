/*
 * Keeps the player options consistent across the record MC_GameConfig, the live globals and a
 * private shadow array. The table behind settings() drives the copying, comparing and defaulting
 * of single options, while the button masks go through buttonArray and buttonWord. Applying moves
 * record to live, and gameMaybeSaveConfig moves changed options from live to record before saving.
 * The shadow starts zeroed, so gamePushConfig has to run before gamePopConfig, or every option
 * would be restored as zero.
 */
#include "gamecore/objects/gameconfig.h"

#include <cstring>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/sound/sound.h"
#include "gamecore/net/textchat.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"

int32_t damageDisplayOn = 1;
int g_BloodLevel = 0;
int32_t gameMultiPlayerMarkersOn = 1;
int32_t gameCombatCamera = 1;
int32_t gameReverseCameraYaw = 0;
int32_t gameControlStyle = 1;

uint32_t dropButton, infoButton, gameMenuAcceptButton, gameMenuBackButton, equipButton;
int32_t gameMenuDropIcon, gameMenuInfoIcon, gameMenuAcceptIcon, gameMenuBackIcon, gameMenuEquipIcon;

namespace {

// One settings word: where it lives, whether it is a float, its default.
struct Setting {
  // Index into both MC_GameConfig and shadow, so a row's place in the table does not matter.
  int word;
  void* live;
  // Must agree with the type behind live: the helpers cast the untyped pointer on the strength of
  // this flag alone.
  bool isFloat;
  float defaultValue;
};

const Setting* settings(int* count) {
  static const Setting kSettings[] = {
      {kConfigBrightness, &engineBrightnessCorrection, true, 0.5f},
      {kConfigMusicVolume, &soundMusicVolume, true, 0.5f},
      {kConfigSfxVolume, &soundSfxVolume, true, 0.5f},
      {kConfigStereo, &soundStereoEnable, false, 1},
      {kConfigVibration, &padVibrationEnable, false, 1},
      {kConfigDialogText, &DLG_ShowDialogText, false, 1},
      {kConfigSubtitles, &subtitlesOn, false, 1},
      {kConfigDamageDisplay, &damageDisplayOn, false, 1},
      {kConfigBlood, &g_BloodLevel, false, 0},
      {kConfigMarkers, &gameMultiPlayerMarkersOn, false, 1},
      {kConfigCombatCamera, &gameCombatCamera, false, 1},
      {kConfigReverseYaw, &gameReverseCameraYaw, false, 0},
      {kConfigChat, &chatOn, false, 1},
      {kConfigCommRecord, &commRecord, true, 0.8f},
      {kConfigCommThresh, &commThresh, true, 0.25f},
      {kConfigCommPlayback, &commPlayback, true, 0.5f},
      {kConfigCommEnable, &commEnable, false, 1},
      {kConfigCommEcho, &commEcho, false, 0},
  };
  static_assert(sizeof(int) == 4 && sizeof(float) == 4, "settings words are 32 bits");
  *count = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);
  return kSettings;
}

// The live arrays of the nine button actions, in record order.
int32_t* buttonArray(int action) {
  // The order must match kDefaultButtons and the record's mask words, because one action index
  // selects from all three. Each array is then indexed by player.
  static int32_t* const kArrays[kConfigButtonsPerPlayer] = {
      attackButton, spellButton1,       spellButton2,       actionButton,      blockButton,
      healthPotionButton, energyPotionButton, automapButton, weaponToggleButton};
  return kArrays[action];
}
constexpr uint32_t kDefaultButtons[kConfigButtonsPerPlayer] = {0x40, 0x20, 0x10, 0x80, 0x8, 0x2, 0x1, 0x400, 0x4};
// Control style 0 strikes with circle and casts with triangle and cross.
constexpr uint32_t kStyle0Buttons[3] = {0x20, 0x10, 0x40};

// Style 0 replaces only the first three actions: action 0 gives 0x20 there and 0x40 otherwise,
// while action 3 gives 0x80 in both.
uint32_t defaultButton(int action) {
  return gameControlStyle == 0 && action < 3 ? kStyle0Buttons[action] : kDefaultButtons[action];
}

// The screens' buttons of a control style.
struct StyleButtons {
  uint32_t accept, back, drop;  // equip is the accept button
};
// Indexed by control style. The 0x140 mask holds two buttons, 0x100 and 0x40.
constexpr StyleButtons kStyleButtons[2] = {{0x20, 0x140, 0x80}, {0x40, 0x20, 0x10}};
constexpr uint32_t kInfoButton = 0x80;

// A mask's glyph: its lowest button's (back in style 0 is cross or select).
int32_t maskIcon(uint32_t mask) { return gameButtonToIcon(mask & (~mask + 1)); }

// Player 1, action 2 is word 13 + 9 + 2 = 24. The last one, player 3, action 8, is word 48, right
// below kConfigChat, so a tenth action or a fifth player would run into the settings after it.
int buttonWord(int player, int action) { return kConfigButtonsFirst + kConfigButtonsPerPlayer * player + action; }

// The record keeps floats by their bits.
float recordFloat(int word) {
  float f;
  // Copies the bits without converting: a plain assignment of 0.5 to or from an integer word would
  // lose the fraction.
  std::memcpy(&f, &MC_GameConfig[word], sizeof f);
  return f;
}
void setRecordFloat(int word, float f) { std::memcpy(&MC_GameConfig[word], &f, sizeof f); }

float liveValue(const Setting& s) {
  return s.isFloat ? *static_cast<float*>(s.live) : static_cast<float>(*static_cast<int32_t*>(s.live));
}
// Callers pass the same word read both ways, and only the reading that fits the setting's type is
// stored.
void setLive(const Setting& s, float floatValue, int32_t intValue) {
  if (s.isFloat)
    *static_cast<float*>(s.live) = floatValue;
  else
    *static_cast<int32_t*>(s.live) = intValue;
}
void liveFromRecord(const Setting& s) { setLive(s, recordFloat(s.word), MC_GameConfig[s.word]); }
void recordFromLive(const Setting& s) {
  if (s.isFloat)
    setRecordFloat(s.word, *static_cast<float*>(s.live));
  else
    MC_GameConfig[s.word] = *static_cast<int32_t*>(s.live);
}
// Floats are compared exactly, with no tolerance, so the smallest change of a volume counts as a
// difference.
bool differs(const Setting& s) {
  return s.isFloat ? *static_cast<float*>(s.live) != recordFloat(s.word)
                   : *static_cast<int32_t*>(s.live) != MC_GameConfig[s.word];
}

// Uses the record's word numbers. Only the words in the settings table are filled; the button
// words stay unused.
int32_t shadow[kMcGameConfigWords];

}  // namespace

// Any p other than -1 and 0 to 3 changes nothing. The masks are written to the record only, and
// gameApplyGameConfig carries them to the live arrays. They depend on gameControlStyle, so the
// style has to be set before this call.
void gameSetDefaultGameConfig(int32_t p) {
  if (p == -1) {
    int n;
    const Setting* s = settings(&n);
    for (int i = 0; i < n; ++i) {
      if (s[i].isFloat)
        setRecordFloat(s[i].word, s[i].defaultValue);
      else
        MC_GameConfig[s[i].word] = static_cast<int32_t>(s[i].defaultValue);
      // Reads the default back from the record, so the live value and the record agree and no
      // difference is counted later.
      liveFromRecord(s[i]);
    }
    soundUpdateMusicVolume();
  }
  for (int q = 0; q < 4; ++q) {
    if (p != -1 && p != q) continue;
    for (int a = 0; a < kConfigButtonsPerPlayer; ++a)
      MC_GameConfig[buttonWord(q, a)] = static_cast<int32_t>(defaultButton(a));
  }
}

void gameApplyGameConfig() {
  for (int q = 0; q < 4; ++q)
    for (int a = 0; a < kConfigButtonsPerPlayer; ++a) buttonArray(a)[q] = MC_GameConfig[buttonWord(q, a)];
  int n;
  const Setting* s = settings(&n);
  for (int i = 0; i < n; ++i) liveFromRecord(s[i]);
  soundUpdateMusicVolume();
  // Any style other than 0 uses row 1, the same split that defaultButton makes.
  const StyleButtons& b = kStyleButtons[gameControlStyle == 0 ? 0 : 1];
  dropButton = b.drop;
  gameMenuDropIcon = maskIcon(b.drop);
  infoButton = kInfoButton;
  gameMenuInfoIcon = maskIcon(kInfoButton);
  gameMenuAcceptButton = equipButton = b.accept;
  gameMenuAcceptIcon = gameMenuEquipIcon = maskIcon(b.accept);
  gameMenuBackButton = b.back;
  gameMenuBackIcon = maskIcon(b.back);
  // The pad layer keeps its own accept and back buttons. They are copied from the menu values, so
  // these lines must stay below the assignments above.
  padAcceptButton = gameMenuAcceptButton;
  padAcceptButtonFontChar = gameMenuAcceptIcon;
  padBackButton = gameMenuBackButton;
  padBackButtonFontChar = gameMenuBackIcon;
}

// Saves the live options, not the record, so changes not yet saved survive a later pop. There is
// one shadow, so a second push overwrites the first.
void gamePushConfig() {
  int n;
  const Setting* s = settings(&n);
  for (int i = 0; i < n; ++i) {
    float f = liveValue(s[i]);
    if (s[i].isFloat)
      std::memcpy(&shadow[s[i].word], &f, sizeof f);
    else
      shadow[s[i].word] = *static_cast<int32_t*>(s[i].live);
  }
}

// Restores the live options only. The record is left alone, so gameMaybeSaveConfig still compares
// against the values last stored there.
void gamePopConfig() {
  int n;
  const Setting* s = settings(&n);
  for (int i = 0; i < n; ++i) {
    float f;
    std::memcpy(&f, &shadow[s[i].word], sizeof f);
    setLive(s[i], f, shadow[s[i].word]);
  }
}

int32_t gameMaybeSaveConfig(int32_t force, int32_t countOnly) {
  int n;
  const Setting* s = settings(&n);
  int32_t differences = 0;
  for (int i = 0; i < n; ++i) differences += differs(s[i]) ? 1 : 0;
  // In a network game the masks are left out of the count, so a differing mask alone does not lead
  // to a save.
  if (!netNetworkMode)
    for (int q = 0; q < 4; ++q)
      for (int a = 0; a < kConfigButtonsPerPlayer; ++a)
        differences += buttonArray(a)[q] != MC_GameConfig[buttonWord(q, a)] ? 1 : 0;
  // Leaves before anything is written, so a screen can ask whether there are changes without
  // storing them.
  if (countOnly) return differences;
  if (differences > 0) {
    // The record must be filled before MC_SaveConfig, which is handed no values of its own.
    for (int i = 0; i < n; ++i) recordFromLive(s[i]);
    for (int q = 0; q < 4; ++q)
      for (int a = 0; a < kConfigButtonsPerPlayer; ++a) buttonArray(a)[q] = MC_GameConfig[buttonWord(q, a)];
    MC_SaveConfig();
  } else if (force) {
    MC_SaveConfig();
  }
  // The count was taken before the record was updated, so it still tells the caller that something
  // had changed.
  return differences;
}

// Matches whole values, so a mask with two bits such as 0x140 falls to the default; maskIcon
// reduces it to one bit first.
int32_t gameButtonToIcon(uint32_t button) {
  switch (button) {
    case 0x80: return 125;
    case 0x20: return 123;
    case 0x10: return 124;
    case 0x40: return 126;
    case 0x8000: return 127;
    case 0x2000: return 128;
    case 0x1000: return 129;
    case 0x4000: return 130;
    case 0x4: return 131;
    case 0x1: return 132;
    case 0x8: return 133;
    case 0x2: return 134;
    default: return -1;
  }
}
