// Network play's chat lines: {length, cursor position, sender, the text of
// the game font and its terminator}, as the chat message channel hands them.
//
// Input: the lines, each a 16-bit length and the bytes. Each is taken in as
// a received line; the lines on show are aged and drawn in one frame with
// the game's small font (the typeface of the sample disc).
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/netplay.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/net/textchat.h"
#include "tools/writers/graphics/font_writer.h"

FUZZ_TARGET(net_chat) {
  FuzzInput in(data, size);
  std::vector<std::vector<uint8_t>> lines;
  while (!in.empty() && lines.size() < 16) lines.push_back(in.piece());
  static const std::vector<uint8_t> typeface = toolwriters::fontResource(toolwriters::bitmapFont(1, 1));
  fuzzMustNotStop([&] {
    fuzzGameRun([&] {
      auto* font = static_cast<Font*>(fuzzHeapCopy(typeface, "small font"));
      fontInitFont(font, static_cast<int>(typeface.size()));
      smallFont = font;
      FuzzNetPlay game(0, 4);
      for (auto& l : lines) {
        textHandler(l.data(), static_cast<int>(l.size()));
        textMessageProcess();
      }
      fuzzDrawFrame([] { textMessageDraw(); });
      smallFont = nullptr;
      fontReleaseFont(font);
    });
  });
  return 0;
}

FUZZ_SEEDS(net_chat) {
  auto line = [](int sender, const char* text, int cursor) {
    std::vector<uint8_t> l = {0, static_cast<uint8_t>(cursor), static_cast<uint8_t>(sender)};
    for (const char* p = text; *p; ++p) l.push_back(static_cast<uint8_t>(*p));
    l[0] = static_cast<uint8_t>(l.size() - 3);
    l.push_back(0);
    return l;
  };
  FuzzInputWriter w;
  w.piece(line(1, "HELLO THERE", 0xFF)).piece(line(2, "ON MY WAY", 3)).piece(line(3, "", 0xFF));
  return {{"three-lines", w.out}};
}
