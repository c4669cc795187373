// The sample disc's controller script of a new game (data/pads/newgame.pads):
// from the title through character creation, so that a boot test reaches
// the town the way the README's run does.
#pragma once

#include <filesystem>
#include <string>

#include "platform/input/pad.h"
#include "tools/writers/bytes.h"

inline bool loadNewGamePads() {
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "../../data/pads/newgame.pads";
  const toolwriters::Bytes script = toolwriters::readHostFile(file.string());
  std::string error;
  return hostPadLoadScript(std::string(script.begin(), script.end()), &error);
}
