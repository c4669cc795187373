// Boots the sample disc headless into a level and runs it a number of fields
// once it has settled, for the tests of the creatures the sample places.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/world/world.h"
#include "platform/gs.h"
#include "platform/input/pad.h"
#include "platform/kernel.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/sample_disc.h"
#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"

namespace creaturetests {

// Where a point of the world shows in the picture: the view's projection
// (sx 0.8, sy 0.5333 of the screen distance) about the picture's centre, its
// width shown at half scale.
inline std::pair<int, int> pictureOf(Point3 p) {
  Point3 c;
  matTransform(&c, &worldCameraMatrix, &p);
  return {static_cast<int>(256.0f + 0.4f * worldScrz * c.x / c.z), static_cast<int>(256.0f + 0.5333f * worldScrz * c.y / c.z)};
}

// The pixels of a 512-wide picture within `half` of a point of it whose
// colour passes the test (r, g, b).
template <class Pick>
int pixelsNear(const std::vector<uint32_t>& px, std::pair<int, int> at, int half, Pick&& pick) {
  const int width = 512, height = static_cast<int>(px.size()) / width;
  int n = 0;
  for (int y = at.second - half; y < at.second + half; ++y)
    for (int x = at.first - half; x < at.first + half; ++x) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const uint32_t c = px[y * width + x];
      n += pick(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)) ? 1 : 0;
    }
  return n;
}

// Every object of the level, on the grid or a run list, once.
inline std::vector<GameObject*> levelObjects() {
  static std::set<GameObject*> seen;
  seen.clear();
  objectIterateGrid([](GameObject* o) { seen.insert(o); });
  objectIterateRunLists([](GameObject* o) { seen.insert(o); });
  return {seen.begin(), seen.end()};
}
template <class T>
std::vector<T*> levelObjectsOf() {
  std::vector<T*> out;
  for (GameObject* o : levelObjects())
    if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
  return out;
}

// Takes away every creature of the level but the players and the ghouls it
// places (the generator's ghouls go too), so that a test watches those alone.
inline void removeAllButPlacedGhouls() {
  static std::vector<GameObject*> others;
  others.clear();
  auto collect = [](GameObject* o) {
    auto* g = dynamic_cast<Ghoul*>(o);
    if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && (!g || (g->creatureFlags & kCreatureGenerated)) &&
        std::find(others.begin(), others.end(), o) == others.end())
      others.push_back(o);
  };
  objectIterateGrid(collect);
  objectIterateRunLists(collect);
  for (GameObject* o : others) objectAddToDeleteList(o);
}

// Takes away every creature of the level but the players. A controller
// script walks blind: a beast's bite staggers the walker off its path, and
// what the beasts do follows the shared random sequence, which every object
// the level places moves on (each draws its own state when made).
inline void removeAllCreatures() {
  static std::vector<GameObject*> others;
  others.clear();
  auto collect = [](GameObject* o) {
    if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) &&
        std::find(others.begin(), others.end(), o) == others.end())
      others.push_back(o);
  };
  objectIterateGrid(collect);
  objectIterateRunLists(collect);
  for (GameObject* o : others) objectAddToDeleteList(o);
}

// A "--pads" script with every line's field moved on by `by`.
inline std::string shiftPadScript(const std::string& text, long by) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || !std::isdigit(static_cast<unsigned char>(line[first]))) {
      out += line + "\n";
      continue;
    }
    size_t digits = first;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    out += std::to_string(std::stol(line.substr(first, digits - first)) + by) + line.substr(digits) + "\n";
  }
  return out;
}

class LevelBoot : public BootRun {
 protected:
  // Boots the sample disc into the level and runs `fieldsAfter` fields once
  // it has settled, calling `eachField` (when given) on every field after
  // that; the picture on screen at the end.
  // `arrive` names the level as loaded when the request holds a sub-level
  // ("cavern" for "cavern_1"); null: the request itself.
  bool keepPlayerAlive = true;
  // The players of the game ("--players"), one controller each.
  int players = 1;
  // A controller script ("--pads"): when given, it alone drives the pads.
  std::string padScript;
  // Controller input once the level is reached, in the program's "--pads"
  // format with fields counted from the arrival; the script alone then
  // drives the controllers.
  std::string padsAfterArrival;
  // `pictureName` null: the run draws no picture (most of a boot's time goes
  // in drawing) and gives back no pixels; a test that reads none runs so.
  std::vector<uint32_t> runLevel(const char* level, int fieldsAfter, const char* pictureName,
                                 std::function<void(int)> eachField = nullptr, const char* arrive = nullptr) {
    mount(sampleDiscFolderPath());
    hostGsSetPicture(pictureName != nullptr);
    // These boots watch the creatures: the standing player takes their blows
    // but is kept alive (the debug switch), unless a test asks otherwise.
    cheatInvulnerability = keepPlayerAlive ? 1 : 0;
    static int fields = 0, settledAt = 0, after = 0;
    static const char* levelWanted = nullptr;
    static std::function<void(int)> perField;
    static std::string script;
    script = padsAfterArrival;
    fields = settledAt = 0;
    after = fieldsAfter;
    levelWanted = arrive ? arrive : level;
    perField = std::move(eachField);
    static bool scripted = false;
    scripted = !padScript.empty();
    if (scripted) {
      std::string error;
      EXPECT_TRUE(hostPadLoadScript(padScript, &error)) << error;
    }
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      const bool settled = std::strcmp(levelName.current, levelWanted) == 0 && playerGetObject(0) &&
                           coreLoading == 0 && !coreLoadingScreenRunning;
      if (!scripted && (settledAt == 0 || script.empty()))
        hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(!settled && (fields / 4) % 2 ? kHostPadCross : 0)});
      if (settled && settledAt == 0) {
        settledAt = fields;
        hostSessionSetFrameLimit(hostSessionFrames() + after);
        std::string error;
        if (!script.empty()) {
          EXPECT_TRUE(hostPadLoadScript(shiftPadScript(script, static_cast<long>(hostFieldCount())), &error)) << error;
        }
      }
      if (settledAt && perField) perField(fields - settledAt);
    });
    hostSessionSetFrameLimit(6000);
    char program[] = "fourfold";
    char option[] = "--level";
    char playersOption[] = "--players";
    std::string levelArg = level, playersArg = std::to_string(players);
    char characterOption[] = "--character";
    std::string characterArg = std::to_string(character);
    std::vector<char*> args = {program, option, levelArg.data()};
    if (players > 1) args.insert(args.end(), {playersOption, playersArg.data()});
    if (character >= 0) args.insert(args.end(), {characterOption, characterArg.data()});
    char entranceOption[] = "--entrance";
    std::string entranceArg = entrance;
    if (!entrance.empty()) args.insert(args.end(), {entranceOption, entranceArg.data()});
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    char** argv = args.data();
    // More than one player: a multitap on the first port, a controller per
    // player in its slots.
    if (players > 1) hostPadSetMultitap(0, true);
    for (int i = 1; i < players && i < 4; ++i) hostPadPlug(0, i, HostPadKind::Pressure);
    run([&] {
      coreStartUp(argc, argv);
      for (;;) coreOuterLoopPass(argc, argv);
    });
    perField = nullptr;
    if (scripted) {
      std::string error;
      hostPadLoadScript("", &error);
      scripted = false;
    }
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_GT(settledAt, 0) << level << " was not reached";
    if (!pictureName) {
      // The skipped pixels go with the local memory, so that a later run can
      // read its picture.
      hostGsSetPicture(true);
      hostGsReset();
      return {};
    }
    const HostImage display = hostGsReadDisplay();
    const std::string path = ::testing::TempDir() + pictureName;
    EXPECT_TRUE(hostWritePng(path, display));
    int w = 0, h = 0;
    std::vector<uint32_t> px = readPng(path, w, h);
    EXPECT_EQ(w, 512);
    return px;
  }
  // The first player's character type ("--character"); -1: the preset.
  int character = -1;
  // The level's named start the players take ("--entrance"); empty: its
  // default start.
  std::string entrance;
};

}  // namespace creaturetests
