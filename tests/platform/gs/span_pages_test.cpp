// The pages of local memory the span rasteriser takes a rectangle of a buffer
// to lie in: what keeps queued primitives in order and decoded texels fresh.
// Every caller asks the same function, so coarser or shifted page numbers
// would still keep the drawing tests' pixels right; here they are checked
// against the page of each corner worked out by hand.
#include <gtest/gtest.h>

#include <set>

#include "platform/gs/gs_internal.h"
#include "platform/gs/span.h"
#include "platform/gsregs.h"

namespace {

std::set<int> pagesUnder(int psm, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1) {
  uint64_t bits[8];
  gs::spanPagesUnder(gs::layoutOf(psm), bp, bw, x0, x1, y0, y1, bits);
  std::set<int> out;
  for (int w = 0; w < 8; ++w)
    for (int b = 0; b < 64; ++b)
      if ((bits[w] >> b) & 1) out.insert(w * 64 + b);
  return out;
}

TEST(SpanPages, ARectangleLiesInThePagesOfItsBuffersLayout) {
  // Pages are 8 KB, 32 blocks: 64 x 32 pixels of 32 bits, 64 x 64 of 16,
  // 128 x 64 of 8 and 128 x 128 of 4; a buffer's rows of pages are its
  // width (bw x 64 pixels) over the page width.
  struct Case {
    const char* what;
    int psm;
    uint32_t bp, bw;
    int x0, x1, y0, y1;
    std::set<int> pages;
  };
  const Case cases[] = {
      {"32-bit, one page", GS_PSMCT32, 0, 10, 0, 63, 0, 31, {0}},
      {"32-bit, across four pages of a 640-pixel row", GS_PSMCT32, 0, 10, 60, 70, 30, 33, {0, 1, 10, 11}},
      {"16-bit, from page 10, second row of pages", GS_PSMCT16, 320, 10, 600, 639, 64, 127, {29}},
      {"8-bit, 256 wide from page 2", GS_PSMT8, 64, 4, 0, 255, 0, 127, {2, 3, 4, 5}},
      {"4-bit, 128 wide from page 3", GS_PSMT4, 96, 2, 0, 127, 120, 130, {3, 4}},
      {"16-bit Z from the middle of page 1 reaches into page 2", GS_PSMZ16, 40, 1, 0, 63, 0, 63, {1, 2}},
      {"32-bit from the last page runs round to the first", GS_PSMCT32, 511 * 32, 1, 0, 63, 0, 63, {511, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagesUnder(c.psm, c.bp, c.bw, c.x0, c.x1, c.y0, c.y1), c.pages) << c.what;
}

}  // namespace
