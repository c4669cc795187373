// The display circuits' picture: what the read circuits show of local memory,
// written as a PNG on request or shown in a window in interactive runs.
#include <SDL.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/hostmem.h"
#include "platform/gs/gs_internal.h"
#include "platform/kernel.h"
#include "platform/log.h"

namespace {

struct Circuit {
  bool on = false;
  uint32_t fbp = 0, fbw = 0;
  int psm = 0;
  int dbx = 0, dby = 0;
  int dx = 0, dy = 0, magh = 0, magv = 0, width = 0, height = 0;
};

Circuit circuit(HostDisplayReg fbReg, HostDisplayReg areaReg, bool on) {
  uint64_t fb = hostDisplayRead(fbReg), area = hostDisplayRead(areaReg);
  Circuit c;
  c.on = on;
  c.fbp = static_cast<uint32_t>(fb & 0x1FF) * 32;
  c.fbw = (fb >> 9) & 0x3F;
  c.psm = static_cast<int>((fb >> 15) & 0x1F);
  c.dbx = static_cast<int>((fb >> 32) & 0x7FF);
  c.dby = static_cast<int>((fb >> 43) & 0x7FF);
  c.dx = static_cast<int>(area & 0xFFF);
  c.dy = static_cast<int>((area >> 12) & 0x7FF);
  c.magh = static_cast<int>((area >> 23) & 0xF);
  c.magv = static_cast<int>((area >> 27) & 3);
  c.width = static_cast<int>(((area >> 32) & 0xFFF) + 1) / (c.magh + 1);
  c.height = static_cast<int>(((area >> 44) & 0x7FF) + 1) / (c.magv + 1);
  return c;
}

// 0xAABBGGRR of n frame-buffer pixels of a row from (x, y), alpha as stored
// (0x80 is full): the row's page base and row of the page table worked out
// once, a 16-bit frame's pixels read and widened straight from memory.
void readFrameRow(const gs::Layout& l, uint32_t bp, uint32_t bw, int x, int y, int n, uint32_t* out) {
  y &= 2047;
  uint32_t pagesPerRow = (bw * 64u) >> l.pageShiftX;
  if (pagesPerRow == 0) pagesPerRow = 1;
  const uint32_t pageElems = 32u * l.elementsPerBlock;
  const uint32_t rowBase = bp * l.elementsPerBlock + static_cast<uint32_t>(y >> l.pageShiftY) * pagesPerRow * pageElems;
  const uint16_t* tab = l.pageTable + ((y & ((1 << l.pageShiftY) - 1)) << l.pageShiftX);
  const int psx = l.pageShiftX, pmx = (1 << psx) - 1;
  auto element = [&](int i) {
    const int xx = (x + i) & 2047;
    return (rowBase + static_cast<uint32_t>(xx >> psx) * pageElems + tab[xx & pmx]) & l.elementMask;
  };
  if (l.psm == GS_PSMCT16 || l.psm == GS_PSMCT16S) {
    const uint8_t* mem = gs::state().mem;
    for (int i = 0; i < n; ++i) {
      uint16_t h;
      std::memcpy(&h, mem + element(i) * 2u, 2);
      out[i] = gs::expand16(h, 0x80, 0);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t v = gs::readElement(l, element(i));
    out[i] = l.psm == GS_PSMCT24 ? (v | 0x80000000u) : v;
  }
}

uint32_t mix(uint32_t top, uint32_t bottom, int alpha) {
  uint32_t out = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    int t = (top >> (8 * i)) & 0xFF, b = (bottom >> (8 * i)) & 0xFF;
    out |= static_cast<uint32_t>((t * alpha + b * (255 - alpha)) / 255) << (8 * i);
  }
  return out;
}

}  // namespace

HostImage hostGsReadFrame(int psm, uint32_t bp, uint32_t bw, int x, int y, int width, int height) {
  HostAllocScope hostAllocScope;
  gs::requirePicture("hostGsReadFrame");
  gs::syncPixels();
  const gs::Layout& l = gs::layoutOf(psm);
  HostImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j) readFrameRow(l, bp, bw, x, y + j, width, img.pixels.data() + static_cast<size_t>(j) * width);
  return img;
}

HostImage hostGsReadDisplay() {
  HostImage img;
  hostGsReadDisplayInto(img);
  return img;
}

void hostGsReadDisplayInto(HostImage& img) {
  HostAllocScope hostAllocScope;
  gs::requirePicture("the display");
  uint64_t pmode = hostDisplayRead(HostDisplayReg::Pmode);
  uint64_t smode2 = hostDisplayRead(HostDisplayReg::Smode2);
  uint64_t bg = hostDisplayRead(HostDisplayReg::Bgcolor);
  uint32_t bgColour = 0xFF000000u | static_cast<uint32_t>(bg & 0xFFFFFF);
  Circuit c1 = circuit(HostDisplayReg::Dispfb1, HostDisplayReg::Display1, pmode & 1);
  Circuit c2 = circuit(HostDisplayReg::Dispfb2, HostDisplayReg::Display2, (pmode >> 1) & 1);
  const Circuit& geom = (c2.on || !c1.on) ? c2 : c1;
  img.width = std::max(geom.width, 1);
  img.height = std::max(geom.height, 1);
  // Every pixel is written below; a picture of the same size keeps its storage.
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  if (!c1.on && !c2.on) {
    std::fill(img.pixels.begin(), img.pixels.end(), 0xFF000000u);
    return;
  }
  gs::syncPixels();
  const gs::Layout* l1 = c1.on ? &gs::layoutOf(c1.psm) : nullptr;
  const gs::Layout* l2 = c2.on ? &gs::layoutOf(c2.psm) : nullptr;
  bool fieldMode = (smode2 & 3) == 3;
  bool fixedAlpha = (pmode >> 5) & 1;
  bool blendOverBg = (pmode >> 7) & 1;
  int alp = static_cast<int>((pmode >> 8) & 0xFF);

  // Circuit c's pixels under image row y, in the columns [lo, hi] it shows
  // there (none when lo > hi).
  thread_local std::vector<uint32_t> row1, row2;
  row1.resize(static_cast<size_t>(img.width));
  row2.resize(static_cast<size_t>(img.width));
  auto rowOf = [&](const Circuit& c, const gs::Layout* l, int y, uint32_t* out, int& lo, int& hi) {
    lo = 0;
    hi = -1;
    if (!c.on) return;
    const int offx = (geom.dx - c.dx) / (c.magh + 1);
    const int cy = y + (geom.dy - c.dy) / (c.magv + 1);
    if (cy < 0 || cy >= c.height) return;
    lo = std::max(0, -offx);
    hi = std::min(img.width - 1, c.width - 1 - offx);
    if (lo > hi) return;
    const int row = c.dby + (fieldMode ? cy / 2 : cy);
    readFrameRow(*l, c.fbp, c.fbw, c.dbx + lo + offx, row, hi - lo + 1, out + lo);
  };
  for (int y = 0; y < img.height; ++y) {
    int lo1, hi1, lo2, hi2;
    rowOf(c1, l1, y, row1.data(), lo1, hi1);
    rowOf(c2, l2, y, row2.data(), lo2, hi2);
    uint32_t* line = img.pixels.data() + static_cast<size_t>(y) * img.width;
    // What lies under circuit 1: circuit 2 where it shows (unless circuit 1
    // blends over the background), else the background.
    const bool under2 = !blendOverBg && lo2 <= hi2;
    for (int x = 0; x < img.width; ++x) line[x] = bgColour;
    if (under2) {
      for (int x = lo2; x <= hi2; ++x) line[x] = row2[x] | 0xFF000000u;
    }
    if (lo1 > hi1) continue;
    if (fixedAlpha && alp == 255) {
      // Circuit 1 alone, opaque: its colours as they are.
      for (int x = lo1; x <= hi1; ++x) line[x] = row1[x] | 0xFF000000u;
    } else if (!(fixedAlpha && alp == 0)) {
      for (int x = lo1; x <= hi1; ++x) {
        const uint32_t p1 = row1[x];
        const int a = fixedAlpha ? alp : std::min(255, static_cast<int>(p1 >> 24) * 2);
        line[x] = mix(p1, line[x], a) | 0xFF000000u;
      }
    }
  }
}

// ---- PNG ------------------------------------------------------------------------------

namespace {

void put32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32be(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool hostWritePng(const std::string& path, const HostImage& image) {
  HostAllocScope hostAllocScope;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    hostPrintf("png: image has no pixels: %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(image.height) * (1 + 3 * static_cast<size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.at(x, y);
      raw.push_back(static_cast<uint8_t>(p));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p >> 16));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    hostPrintf("png: compression failed: %s\n", path.c_str());
    return false;
  }
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, static_cast<uint32_t>(image.width));
  put32be(ihdr, static_cast<uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    hostPrintf("png: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) hostPrintf("png: cannot write %s\n", path.c_str());
  return ok;
}

// ---- window ------------------------------------------------------------------------------
// SDL lives in a thread of its own, outside the game's baton: the game hands it
// copies of pictures and never waits for it.

namespace {

struct Window {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  HostImage next;
  bool fresh = false;
  bool stop = false;
  std::atomic<bool> closed{false};
  std::atomic<bool> open{false};
  int handler = -1;
};

Window& W() {
  static Window* w = new Window;
  return *w;
}

// Each field's picture is read into storage that goes round between this
// handler, the picture waiting and the window's thread, none allocated again.
void onVBlank(int) {
  thread_local HostImage picture;
  hostGsReadDisplayInto(picture);
  hostDisplayShowSwap(picture);
}

void windowMain(std::string title, int scale, std::promise<bool>* started) {
  Window& w = W();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    hostPrintf("display: no video: %s\n", SDL_GetError());
    started->set_value(false);
    return;
  }
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     512 * scale, 256 * scale * 2, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
  if (!ren) {
    hostPrintf("display: no window: %s\n", SDL_GetError());
    if (win) SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    started->set_value(false);
    return;
  }
  started->set_value(true);
  SDL_Texture* tex = nullptr;
  int texW = 0, texH = 0;
  HostImage img, shown;
  std::unique_lock<std::mutex> lock(w.m);
  while (!w.stop) {
    w.cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return w.fresh || w.stop; });
    bool have = w.fresh;
    if (have) {
      std::swap(img, w.next);
      w.fresh = false;
    }
    lock.unlock();
    SDL_Event ev;
    bool repaint = false;  // the window's contents were lost or resized
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_QUIT) w.closed = true;
      if (ev.type == SDL_WINDOWEVENT || ev.type == SDL_RENDER_TARGETS_RESET) repaint = true;
    }
    // A field that shows the same picture as the last one shown (the game
    // drew no new frame for it) leaves the window as it is: updating and
    // presenting it again is most of a software renderer's work.
    if (have && img.width > 0 && tex && texW == img.width && texH == img.height && img.pixels == shown.pixels) {
      have = false;
    }
    if (!have && repaint && tex) {
      SDL_RenderClear(ren);
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      SDL_RenderPresent(ren);
    }
    if (have && img.width > 0) {
      if (!tex || texW != img.width || texH != img.height) {
        if (tex) SDL_DestroyTexture(tex);
        tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, img.width,
                                img.height);
        texW = img.width;
        texH = img.height;
      }
      if (tex) {
        SDL_UpdateTexture(tex, nullptr, img.pixels.data(), img.width * 4);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        std::swap(shown, img);
      }
    }
    lock.lock();
  }
  lock.unlock();
  if (tex) SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

bool hostDisplayOpenWindow(const char* title, int scale) {
  HostAllocScope hostAllocScope;
  gs::requirePicture("the window");
  Window& w = W();
  if (w.open) return true;
  w.stop = false;
  w.closed = false;
  std::promise<bool> started;
  std::future<bool> ok = started.get_future();
  w.thread = std::thread(windowMain, std::string(title ? title : ""), std::max(scale, 1), &started);
  if (!ok.get()) {
    w.thread.join();
    return false;
  }
  w.open = true;
  // Every vertical blank shows what the display circuits read at that moment.
  w.handler = hostHandlerAdd(HostInterrupt::VBlankStart, onVBlank);
  return true;
}

void hostDisplayShow(const HostImage& image) {
  HostAllocScope hostAllocScope;
  Window& w = W();
  if (!w.open) return;
  std::lock_guard<std::mutex> lock(w.m);
  w.next = image;
  w.fresh = true;
  w.cv.notify_all();
}

void hostDisplayShowSwap(HostImage& image) {
  HostAllocScope hostAllocScope;
  Window& w = W();
  if (!w.open) return;
  std::lock_guard<std::mutex> lock(w.m);
  std::swap(w.next, image);
  w.fresh = true;
  w.cv.notify_all();
}

void hostDisplayCloseWindow() {
  HostAllocScope hostAllocScope;
  Window& w = W();
  if (!w.open) return;
  if (w.handler >= 0) hostHandlerRemove(w.handler);
  w.handler = -1;
  {
    std::lock_guard<std::mutex> lock(w.m);
    w.stop = true;
    w.cv.notify_all();
  }
  w.thread.join();
  w.open = false;
}

bool hostDisplayWindowClosed() {
  HostAllocScope hostAllocScope;
  return W().closed;
}
