// A small font for the toolkit's tests: 'A' 7 and 'B' 9 pixels wide, 10
// high, entered in the dictionary under a name (the UI font's by default)
// and a resource type.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/virfont.h"

inline int addTestFont(VIRaster& raster, VIDictionary& dictionary, const char* name = "ArialUI",
                       VIResourceType type = VIResourceFont) {
  int h = raster.CreateFont(1);
  VIRFont& f = *raster.Font(h);
  unsigned char widths[] = {7, 9};
  EXPECT_EQ(f.Init(raster, dictionary, 2, widths, 10, VIBitDepth8, 0), 0);
  EXPECT_EQ(f.Lock(raster), 0);
  for (unsigned short c : {'A', 'B'}) {
    int rowBytes;
    unsigned char* pixels;
    EXPECT_EQ(f.BeginChar(c, rowBytes, &pixels), 0);
    std::memset(pixels, 1, static_cast<size_t>(rowBytes * 10));
    f.EndChar();
  }
  EXPECT_EQ(f.Unlock(raster), 0);
  EXPECT_EQ(dictionary.Add(f.resource, VIHashResourceID(name), type, h), 0);
  return h;
}
