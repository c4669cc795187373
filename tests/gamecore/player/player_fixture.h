// A warrior on flat ground with every animation of its map in its lump,
// stepped frame by frame on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/support/dialog_active.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/recall.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

// Puts a player on the base fixture's ground with known global state, then drives it one frame at
// a time. Setup clears the pause, dialogue, recall and pad state and registers a lump holding an
// animation under each name the player's map asks for. A test then makes a player with hero and
// advances it with step. Teardown clears most of those globals again before the base fixture goes.
class PlayerStep : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    levelFlags = 0;
    gameControlPaused = 0;
    setDialogueActive(0);
    hudNetWaiting = 0;
    recallOn = 0;
    cheatInvulnerability = 0;
    padVibrationEnable = 1;
    for (pad& p : pads) p = pad{};
    for (padVibration& v : padVibrations) v = padVibration{};
    for (int n = 0; n < 4; ++n) {
      lightIntensity[n] = lightInc[n] = 0.0f;
      spellAlpha[n] = spellAlphaInc[n] = 0;
      attackButton[n] = 0x40;
      blockButton[n] = 0x8;
      spellButton1[n] = 0x20;
      spellButton2[n] = 0x10;
    }
    // The warrior's lump: every animation of its map (named once), and the fidgets.
    GameObject::resourceMap* map = typeToResource[0];
    std::set<std::string> names = {"ohw_idled.anm", "nw_idled.anm"};
    // Row 0 is skipped because its name is the lump's own, used below when the block is added.
    for (int row = 1; row < kPlayerMapRows; ++row)
      if (map[row].name && std::string(map[row].name).ends_with(".anm")) names.insert(map[row].name);
    toolwriters::LumpWriter w;
    // Each name gets an identical generated animation, so tests can tell them apart by name but
    // not by motion.
    for (const std::string& name : names) w.add(name, toolwriters::AnimWriter(1, 60).build());
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "player lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, map[0].name, static_cast<int>(image.size()));
  }
  void TearDown() override {
    for (pad& p : pads) p = pad{};
    gameControlPaused = 0;
    setDialogueActive(0);
    hudNetWaiting = 0;
    recallOn = 0;
    levelFlags = 0;
    CreatureKinds::TearDown();
  }
  // Player n, a level-1 warrior of full health, standing at p.
  Player* hero(int n = 0, Point3 p = {0, 0, 0}, int playerClass = 0) {
    char name[] = "Hero";
    playerInit(n, playerClass == 0 ? 0 : 4, name, 0, 1, -1, 0, nullptr);
    // Written after playerInit, which sets the class from the type: hero(0, p, 3) starts from type
    // 4 but ends as class 3.
    player[n].playerClass = playerClass;
    return static_cast<Player*>(new Player(p, 0, n, 0));
  }
  void step(Player* p, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      // The clock moves before the player runs, so step(p, 3) gives it three distinct frame
      // numbers. Other objects are not run.
      ++frameNm;
      p->msg_run();
    }
  }
};
