// The rows both option screens begin with, the title's and the pause menu's:
// the picture and sound levels, the controller page and the game's switches,
// each editing the same setting on either screen. Each screen copies them
// into a table of its own (they rewrite their rows at run time, and the pause
// menu's controller row is a label in network play) and adds its own last
// row: the title the network markers, the pause menu the voice chat page.
#pragma once

#include <array>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/textchat.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/menu.h"

constexpr std::array<Menu, 12> gameOptionRows() {
  return {menuSlider("menu_bright", &engineBrightnessCorrection),
          menuSlider("menu_music", &soundMusicVolume),
          menuSlider("menu_sfx", &soundSfxVolume),
          menuAction("menu_controls"),
          menuToggle("menu_combatCam", &gameCombatCamera),
          menuToggle("menu_reverseYaw", &gameReverseCameraYaw),
          menuToggle("menu_vibration", &padVibrationEnable),
          menuToggle("menu_stereo", &soundStereoEnable),
          menuToggle("menu_blood", &g_BloodLevel),
          menuToggle("menu_subtitles", &subtitlesOn),
          menuToggle("menu_damagedisplay", &damageDisplayOn),
          menuToggle("menu_chat", &chatOn)};
}

// An option screen's table: the shared rows, the screen's own row and the
// terminating row.
using OptionMenu = std::array<Menu, 14>;
constexpr OptionMenu optionMenuWith(Menu own) {
  OptionMenu table{};
  const std::array<Menu, 12> rows = gameOptionRows();
  for (size_t i = 0; i < rows.size(); ++i) table[i] = rows[i];
  table[rows.size()] = own;
  return table;  // the last row stays the terminating one
}
