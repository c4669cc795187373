// A small bitmap font from the project's font writer, for tests that print.
#pragma once

#include <cstring>

#include "gamecore/graphics/font.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/lump_writer.h"

// Loads the font as "gamefonta.fnt" of a lump "pfont.lmp" in the game's heap
// (the font's texture is read where the console's DMA reaches it); null when
// the heap has no room.
inline Font* loadTestFont() {
  toolwriters::LumpWriter fonts;
  fonts.add("gamefonta.fnt", toolwriters::fontResource(toolwriters::bitmapFont(1, 2)));
  const toolwriters::Bytes image = fonts.build();
  void* block = memAlloc(static_cast<int>(image.size()), "font lump");
  if (!block) return nullptr;
  std::memcpy(block, image.data(), image.size());
  lumpAdd(block, "pfont.lmp", static_cast<int>(image.size()));
  return static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
}
