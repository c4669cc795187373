// Level scripts ("script.scr": the 96-byte machine control block, then the
// program image of the abstract machine).
//
// Input: the resource as a level's lump holds it. It is made the level's
// script as the game makes it; when the machine takes it, every public
// function and the main entry run, deferred calls and the post action
// included, each call limited to an instruction budget here (a script's own
// endless loop is one the game allows, and a fuzzer cannot wait for it).
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/objects/script.h"
#include "tools/writers/bytes.h"
#include "tools/writers/level/amx_writer.h"

namespace {

constexpr uint64_t kStepBudget = 20000;

}  // namespace

FUZZ_TARGET(script) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzRefusable([&] {
    fuzzObjectsRun([&] {
      void* image = fuzzHeapCopy(bytes, "script.scr");
      if (bytes.size() < 4 + static_cast<size_t>(kScriptControlBlockSize)) return;
      scriptSetScript(image, static_cast<int>(bytes.size()));
      if (!curScriptPtr) return;
      scriptAmx.stepBudget = kStepBudget;
      int publics = 0;
      amx_NumPublics(&scriptAmx, &publics);
      std::vector<std::string> names;
      for (int i = 0; i < publics && i < 64; ++i) {
        char name[64];
        if (amx_GetPublic(&scriptAmx, i, name, sizeof name) == AMX_ERR_NONE) names.push_back(name);
      }
      for (const std::string& name : names) {
        scriptStart(name.c_str());
        if (!curScriptPtr) return;  // a script may end the level's script
        scriptAmx.stepBudget = kStepBudget;
      }
      // The game runs publics only, but the image's main entry is as
      // checked as they are.
      cell result = 0;
      amx_Exec(&scriptAmx, &result, AMX_EXEC_MAIN, 0);
      scriptAmx.stepBudget = kStepBudget;
      for (const std::string& name : names) scriptAddDeferedCall(name.c_str());
      for (int frame = 0; frame < 3 && curScriptPtr; ++frame) {
        scriptRun();
        if (curScriptPtr) scriptAmx.stepBudget = kStepBudget;
      }
      if (!names.empty()) scriptSetPostAction(names.front().c_str());
      if (curScriptPtr) scriptActivatePostAction();
    });
  });
  return 0;
}

FUZZ_SEEDS(script) {
  auto scr = [](const std::vector<uint8_t>& program) {
    std::vector<uint8_t> image(kScriptControlBlockSize, 0);
    image.insert(image.end(), program.begin(), program.end());
    return image;
  };
  toolwriters::AmxWriter w;
  const cell name = w.string("visits", true);
  w.publicFunction("start")
      .op(OP_PROC)
      .callNative("addv", {name, 1})
      .op(OP_CONST_PRI, {7})
      .op(OP_RETN);
  const int loop = w.label();
  w.publicFunction("forever").op(OP_PROC).bind(loop).op(OP_INC_PRI).jump(OP_JUMP, loop);
  w.publicFunction("later").op(OP_PROC).callNative("addDeferedCall", {w.string("start", true)}).op(OP_RETN);
  return {{"built.scr", scr(w.build())},
          {"level.scr", scr(toolwriters::readHostFile(FUZZ_SOURCE_DIR "/tests/gamecore/objects/scripts/level.amx"))}};
}
