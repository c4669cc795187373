// Calling the game's natives from a level script made on the spot: the image
// of "script.scr" and one call with its arguments.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "gamecore/objects/script.h"
#include "tools/writers/level/amx_writer.h"

namespace scripttests {

// "script.scr": the 96-byte control block, then the program.
inline toolwriters::Bytes levelScript(const toolwriters::AmxWriter& w) {
  toolwriters::Bytes image(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  image.insert(image.end(), program.begin(), program.end());
  return image;
}

// A native argument: a number, or a string placed in the script's data.
using Arg = std::variant<cell, std::string>;

// Pushes the arguments (strings packed), calls the native and leaves its result in PRI.
inline void emitCall(toolwriters::AmxWriter& w, const std::string& native, const std::vector<Arg>& args) {
  std::vector<cell> cells;
  for (const Arg& a : args) {
    cells.push_back(std::holds_alternative<cell>(a) ? std::get<cell>(a) : w.string(std::get<std::string>(a), true));
  }
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) w.op(OP_PUSH_C, {*it});
  w.op(OP_PUSH_C, {static_cast<cell>(cells.size() * 4)}).native(native);
  w.op(OP_STACK, {static_cast<cell>((cells.size() + 1) * 4)});
}

// Installs a script whose public "t" calls one native and returns its
// result, runs it and answers the result; image keeps the script alive.
inline cell callNative(toolwriters::Bytes& image, const std::string& name, const std::vector<Arg>& args = {}) {
  toolwriters::AmxWriter w;
  w.publicFunction("t").op(OP_PROC);
  emitCall(w, name, args);
  w.op(OP_RETN);
  image = levelScript(w);
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  return scriptStart("t");
}

}  // namespace scripttests
