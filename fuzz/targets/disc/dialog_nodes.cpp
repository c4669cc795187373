// Dialogue nodes (".dbin": 1,096-byte nodes with their answer options) and
// the dialogue channel's messages.
//
// Input: a piece holding the node resource, which becomes "Fuzz.dbin" in the
// level lump "fuzz.lmp"; a piece holding a start message; then messages, each
// a length byte and its bytes, handed to the channel's handler one at a time
// with a few run and draw steps of the dialogue after each.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/objects/scriptnatives.h"
#include "tools/writers/level/dialog_writer.h"
#include "tools/writers/lump_writer.h"

FUZZ_TARGET(dialog_nodes) {
  FuzzInput in(data, size);
  const std::vector<uint8_t> nodes = in.piece();
  std::vector<uint8_t> startMessage = in.piece();
  std::vector<std::vector<uint8_t>> messages;
  while (!in.empty()) messages.push_back(in.bytes(in.u8()));
  toolwriters::LumpWriter lump;
  if (!nodes.empty()) lump.add("Fuzz.dbin", nodes);
  lump.add("other.bin", {0});
  const std::vector<uint8_t> image = lump.build();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      std::strcpy(levelName.current, "fuzz");
      fuzzAddLump("fuzz.lmp", image);
      netResetHandlers();
      DLG_InitNet();
      DLG_Clear();
      activePlayer = 0;
      // Node reads happen on a node resource, whatever the messages do.
      const DlgNodes n = dlgNodesOf(nodes.data(), static_cast<int>(nodes.size()), true);
      for (int i = 0; i < n.count; ++i)
        for (int k = 0; k < dlgOptionCount(n.at(i)); ++k) dlgOptionNext(&n.at(i)->options[k]);
      if (!startMessage.empty()) dialogMsgCallback(startMessage.data(), static_cast<int>(startMessage.size()));
      for (std::vector<uint8_t>& m : messages) {
        if (!m.empty()) dialogMsgCallback(m.data(), static_cast<int>(m.size()));
        for (int s = 0; s < 3; ++s) {
          coreInterfaceFadeUpVal[0] = 1.0f;
          runDialog();
          drawDialog();
        }
      }
      DLG_Clear();
      netResetHandlers();
    });
  });
  return 0;
}

FUZZ_SEEDS(dialog_nodes) {
  toolwriters::DialogNodeSource first, second;
  first.text = "hello";
  first.voice = "v1";
  first.options = {{"yes", "", "act", 1}, {"no", "cond", "", -1}};
  second.text = "bye";
  second.condition = "later";
  const std::vector<uint8_t> nodes = toolwriters::dialogResource({first, second});
  uint8_t start[255];
  const int n = dlgBuildStartMessage(start, sizeof start, "Fuzz", 0, 0, 0, {1, 2, 3}, 100, 200);
  const std::vector<uint8_t> startMessage(start, start + n);
  FuzzInputWriter talk, badStart;
  talk.piece(nodes).piece(startMessage);
  for (uint8_t op : {kDlgMsgAdvance, kDlgMsgAdvance, kDlgMsgAdvance}) talk.u8(1).u8(op);
  talk.u8(2).u8(kDlgMsgCursor).u8(1).u8(1).u8(kDlgMsgAdvance).u8(1).u8(kDlgMsgEnd);
  std::vector<uint8_t> shortStart = startMessage;
  shortStart[1] = 200;
  badStart.piece(nodes).piece(shortStart).u8(1).u8(kDlgMsgAdvance);
  return {{"talk.bin", talk.out}, {"bad-start.bin", badStart.out}};
}
