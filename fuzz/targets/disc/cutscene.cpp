// Cut scenes (".cut": a header with the flags, the action and actor lists'
// offsets and counts, the light scale and the music name; 20-byte actions;
// 44-byte actors) and their lines (".dbin").
//
// Input: one byte of options (bit 0 network play), a piece holding the scene,
// then the rest as the scene's node resource. (A skip waits for the vertical
// blank, which this harness does not run: no START here.) The scene is checked, started and stepped up to 300 times; it is
// then played a second time from the prepared bytes.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/ui/cutscene.h"
#include "tools/writers/level/dialog_writer.h"
#include "tools/writers/lump_writer.h"

FUZZ_TARGET(cutscene) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> scene = in.piece();
  const std::vector<uint8_t> lines = in.rest();
  toolwriters::LumpWriter lump;
  if (!lines.empty()) lump.add("fuzz.dbin", lines);
  lump.add("other.bin", {0});
  const std::vector<uint8_t> image = lump.build();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      std::strcpy(levelName.current, "fuzz");
      fuzzAddLump("fuzz.lmp", image);
      netResetHandlers();
      cutInitNet();
      netNetworkMode = options & 1;
      for (int play = 0; play < 2; ++play) {
        cutStartScene(scene.data(), "fuzz.cut", static_cast<int>(scene.size()));
        for (int step = 0; step < 300 && cutMode; ++step) {
          coreLoading = 0;
          cutRunFrame(false);
          cutDrawFrame();
          if (step % 7 == 3) cutMsgHandlerFunction(nullptr, 0);
        }
        cutClear();
      }
      netNetworkMode = 0;
      netResetHandlers();
    });
  });
  return 0;
}

FUZZ_SEEDS(cutscene) {
  toolwriters::CutSceneSource s;
  s.flags = 0x6;
  s.music = "mx";
  s.actors = {toolwriters::CutActorSource{"Nothing", 0, 0, 0, 0, 0, 1},
              toolwriters::CutActorSource{"Player", 10, 0, 0, 0, 0, 0}};
  auto a = [](float t, int actor, int kind, int p0 = 0, int p1 = 0, int p2 = 0) {
    toolwriters::CutActionSource x;
    x.time = t;
    x.actor = actor;
    x.kind = kind;
    x.p[0] = p0, x.p[1] = p1, x.p[2] = p2;
    return x;
  };
  s.actions = {a(0, -100, 0, 0, 0, 100), a(0, -100, 3, 1), a(0, -99, 7), a(0.1f, -99, 0), a(0.5f, 0, 10, 5, 5, 0),
               a(1, -100, 0, 50, 0, 100), a(1, -100, 5), a(1.2f, -99, 3), a(1.5f, -100, 7), a(1.6f, -100, 10),
               a(2, 1, 2, 0, 1, 195952365), a(2.5f, -99, 1)};
  toolwriters::DialogNodeSource line;
  line.text = "t";
  line.voice = "v";
  line.speaker = "x";
  FuzzInputWriter single, network;
  single.u8(0).piece(toolwriters::cutSceneResource(s)).bytes(toolwriters::dialogResource({line, line}));
  network.u8(1).piece(toolwriters::cutSceneResource(s));
  return {{"scene.bin", single.out}, {"network.bin", network.out}};
}
