// The display circuits' picture: what the read circuits show of local memory,
// written as a PNG on request or shown in a window in interactive runs.
#include <SDL.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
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

Circuit circuit(uint64_t fb, uint64_t area, bool on) {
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

constexpr int kDisplayRegs = static_cast<int>(HostDisplayReg::Count);
static_assert(kDisplayRegs == sizeof(HostDisplaySnapshot::registers) / sizeof(uint64_t),
              "a snapshot holds every display register");

uint64_t regOf(const uint64_t* regs, HostDisplayReg r) { return regs[static_cast<int>(r)]; }

// The two read circuits as the registers set them, the picture's size, and
// what of each circuit shows on each line.
struct Readout {
  Circuit c1, c2;
  const gs::Layout* l1 = nullptr;
  const gs::Layout* l2 = nullptr;
  int width = 1, height = 1;
  int geomDx = 0, geomDy = 0;
  bool fieldMode = false;

  explicit Readout(const uint64_t* regs) {
    const uint64_t pmode = regOf(regs, HostDisplayReg::Pmode);
    c1 = circuit(regOf(regs, HostDisplayReg::Dispfb1), regOf(regs, HostDisplayReg::Display1), pmode & 1);
    c2 = circuit(regOf(regs, HostDisplayReg::Dispfb2), regOf(regs, HostDisplayReg::Display2), (pmode >> 1) & 1);
    const Circuit& geom = (c2.on || !c1.on) ? c2 : c1;
    width = std::max(geom.width, 1);
    height = std::max(geom.height, 1);
    geomDx = geom.dx;
    geomDy = geom.dy;
    fieldMode = (regOf(regs, HostDisplayReg::Smode2) & 3) == 3;
    if (c1.on) l1 = &gs::layoutOf(c1.psm);
    if (c2.on) l2 = &gs::layoutOf(c2.psm);
  }
  bool anyOn() const { return c1.on || c2.on; }

  // Circuit c's pixels under image row y: the columns [lo, hi] it shows
  // there (none when lo > hi), read from frame row `row` at column `x`.
  struct Span {
    int lo = 0, hi = -1, row = 0, x = 0;
  };
  Span spanOf(const Circuit& c, int y) const {
    Span s;
    if (!c.on) return s;
    const int offx = (geomDx - c.dx) / (c.magh + 1);
    const int cy = y + (geomDy - c.dy) / (c.magv + 1);
    if (cy < 0 || cy >= c.height) return s;
    s.lo = std::max(0, -offx);
    s.hi = std::min(width - 1, c.width - 1 - offx);
    s.row = c.dby + (fieldMode ? cy / 2 : cy);
    s.x = c.dbx + s.lo + offx;
    return s;
  }
};

// Where a frame row's pages start in local memory, in elements, with the
// frame's pages per row and a page's elements.
struct RowPlace {
  uint32_t rowBase = 0, pageElems = 0;
};
RowPlace rowPlace(const gs::Layout& l, uint32_t bp, uint32_t bw, int y) {
  uint32_t pagesPerRow = (bw * 64u) >> l.pageShiftX;
  if (pagesPerRow == 0) pagesPerRow = 1;
  RowPlace r;
  r.pageElems = 32u * l.elementsPerBlock;
  r.rowBase = bp * l.elementsPerBlock + static_cast<uint32_t>((y & 2047) >> l.pageShiftY) * pagesPerRow * r.pageElems;
  return r;
}

// 0xAABBGGRR of n frame-buffer pixels of a row from (x, y), alpha as stored
// (0x80 is full), read from `mem` laid out as local memory: the row's page
// base and row of the page table worked out once, a 16-bit frame's pixels
// read and widened straight from memory.
void readFrameRow(const uint8_t* mem, const gs::Layout& l, uint32_t bp, uint32_t bw, int x, int y, int n,
                  uint32_t* out) {
  y &= 2047;
  const RowPlace place = rowPlace(l, bp, bw, y);
  const uint16_t* tab = l.pageTable + ((y & ((1 << l.pageShiftY) - 1)) << l.pageShiftX);
  const int psx = l.pageShiftX, pmx = (1 << psx) - 1;
  auto element = [&](int i) {
    const int xx = (x + i) & 2047;
    return (place.rowBase + static_cast<uint32_t>(xx >> psx) * place.pageElems + tab[xx & pmx]) & l.elementMask;
  };
  if (l.psm == GS_PSMCT16 || l.psm == GS_PSMCT16S) {
    for (int i = 0; i < n; ++i) {
      uint16_t h;
      std::memcpy(&h, mem + element(i) * 2u, 2);
      out[i] = gs::expand16(h, 0x80, 0);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t v = gs::readElement(l, mem, element(i));
    out[i] = l.psm == GS_PSMCT24 ? (v | 0x80000000u) : v;
  }
}

// Copies into `to` local memory's pages that readFrameRow reads for n pixels
// of a row from (x, y): whole pages, at the same places.
void copyFrameRowPages(uint8_t* to, const uint8_t* from, const gs::Layout& l, uint32_t bp, uint32_t bw, int x,
                       int y, int n) {
  const RowPlace place = rowPlace(l, bp, bw, y);
  const uint32_t elementBits = l.bits == 24 ? 32u : static_cast<uint32_t>(l.bits);
  auto copyElements = [&](uint32_t first, uint32_t count) {
    if (elementBits < 8 || count > l.elementMask) {
      std::memcpy(to, from, kGsMemoryBytes);
      return;
    }
    const size_t begin = size_t{first & l.elementMask} * elementBits / 8;
    const size_t bytes = size_t{count} * elementBits / 8;
    const size_t head = std::min(bytes, size_t{kGsMemoryBytes} - begin);
    std::memcpy(to + begin, from + begin, head);
    std::memcpy(to, from, bytes - head);  // what wraps round to the start
  };
  const int psx = l.pageShiftX;
  const int first = x & 2047, last = first + n - 1;
  auto copyPages = [&](int fromPage, int toPage) {
    copyElements(place.rowBase + static_cast<uint32_t>(fromPage) * place.pageElems,
                 static_cast<uint32_t>(toPage - fromPage + 1) * place.pageElems);
  };
  if (last <= 2047) {
    copyPages(first >> psx, last >> psx);
  } else {
    copyPages(first >> psx, 2047 >> psx);
    copyPages(0, (last & 2047) >> psx);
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

void currentRegisters(uint64_t* regs) {
  for (int r = 0; r < kDisplayRegs; ++r) regs[r] = hostDisplayRead(static_cast<HostDisplayReg>(r));
}

// The picture of display registers `regs` over `mem`, laid out as local memory.
void readDisplay(const uint64_t* regs, const uint8_t* mem, HostImage& img) {
  const Readout ro(regs);
  const uint64_t pmode = regOf(regs, HostDisplayReg::Pmode);
  const uint32_t bgColour = 0xFF000000u | static_cast<uint32_t>(regOf(regs, HostDisplayReg::Bgcolor) & 0xFFFFFF);
  img.width = ro.width;
  img.height = ro.height;
  // Every pixel is written below; a picture of the same size keeps its storage.
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  if (!ro.anyOn() || !mem) {
    std::fill(img.pixels.begin(), img.pixels.end(), 0xFF000000u);
    return;
  }
  const bool fixedAlpha = (pmode >> 5) & 1;
  const bool blendOverBg = (pmode >> 7) & 1;
  const int alp = static_cast<int>((pmode >> 8) & 0xFF);

  thread_local std::vector<uint32_t> row1, row2;
  row1.resize(static_cast<size_t>(img.width));
  row2.resize(static_cast<size_t>(img.width));
  auto rowOf = [&](const Circuit& c, const gs::Layout* l, int y, uint32_t* out, int& lo, int& hi) {
    const Readout::Span s = ro.spanOf(c, y);
    lo = s.lo;
    hi = s.hi;
    if (lo <= hi) readFrameRow(mem, *l, c.fbp, c.fbw, s.x, s.row, hi - lo + 1, out + lo);
  };
  for (int y = 0; y < img.height; ++y) {
    int lo1, hi1, lo2, hi2;
    rowOf(ro.c1, ro.l1, y, row1.data(), lo1, hi1);
    rowOf(ro.c2, ro.l2, y, row2.data(), lo2, hi2);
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
  for (int j = 0; j < height; ++j)
    readFrameRow(gs::state().mem, l, bp, bw, x, y + j, width, img.pixels.data() + static_cast<size_t>(j) * width);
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
  uint64_t regs[kDisplayRegs];
  currentRegisters(regs);
  if (Readout(regs).anyOn()) gs::syncPixels();
  readDisplay(regs, gs::state().mem, img);
}

void hostGsSnapshotDisplay(HostDisplaySnapshot& snapshot) {
  HostAllocScope hostAllocScope;
  gs::requirePicture("the display");
  currentRegisters(snapshot.registers);
  const Readout ro(snapshot.registers);
  if (!ro.anyOn()) return;
  gs::syncPixels();
  snapshot.memory.resize(kGsMemoryBytes);
  const uint8_t* from = gs::state().mem;
  uint8_t* to = snapshot.memory.data();
  // The lines of one page row read the same pages: each is copied once.
  for (const Circuit* c : {&ro.c1, &ro.c2}) {
    if (!c->on) continue;
    const gs::Layout& l = gs::layoutOf(c->psm);
    int lastRow = -1, lastX = 0, lastN = 0;
    for (int y = 0; y < ro.height; ++y) {
      const Readout::Span s = ro.spanOf(*c, y);
      if (s.lo > s.hi) continue;
      const int pageRow = (s.row & 2047) >> l.pageShiftY, n = s.hi - s.lo + 1;
      if (pageRow == lastRow && s.x == lastX && n == lastN) continue;
      lastRow = pageRow;
      lastX = s.x;
      lastN = n;
      copyFrameRowPages(to, from, l, c->fbp, c->fbw, s.x, s.row, n);
    }
  }
}

void hostGsSnapshotPicture(const HostDisplaySnapshot& snapshot, HostImage& image) {
  HostAllocScope hostAllocScope;
  // A snapshot without local memory's bytes shows black.
  readDisplay(snapshot.registers, snapshot.memory.size() == kGsMemoryBytes ? snapshot.memory.data() : nullptr,
              image);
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
// copies of pictures, or snapshots of what the display reads, and never waits
// for it. A snapshot is made into a picture on the window's thread, so that
// the work of the picture is not the game's.

namespace {

struct Window {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  HostImage next;
  HostDisplaySnapshot taking;  // the vertical blank's own (handlers run one at a time)
  HostDisplaySnapshot nextSnapshot;
  bool fresh = false;          // `next` waits to be shown
  bool freshSnapshot = false;  // `nextSnapshot` does, in its place
  bool stop = false;
  std::atomic<bool> closed{false};
  std::atomic<bool> open{false};
  int handler = -1;
};

Window& W() {
  static Window* w = new Window;
  return *w;
}

// Each field's snapshot is taken into storage that goes round between this
// handler, the snapshot waiting and the window's thread, none allocated again.
void onVBlank(int) {
  Window& w = W();
  hostGsSnapshotDisplay(w.taking);
  std::lock_guard<std::mutex> lock(w.m);
  std::swap(w.nextSnapshot, w.taking);
  w.freshSnapshot = true;
  w.fresh = false;
  w.cv.notify_all();
}

// How far the window's thread stands back from the game's threads (a nice
// value): a picture shown a little late costs less than a frame finished late.
constexpr int kWindowNice = 10;

void windowMain(std::string title, int scale, std::promise<bool>* started) {
  Window& w = W();
  // A software renderer starts threads of its own, one a core, which inherit
  // this thread's nice value: on a busy machine the game's thread and the
  // clock's then come first, and the picture is shown a little later.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWindowNice);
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
  HostDisplaySnapshot snapshot;
  std::unique_lock<std::mutex> lock(w.m);
  while (!w.stop) {
    w.cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return w.fresh || w.freshSnapshot || w.stop; });
    bool have = w.fresh;
    if (have) {
      std::swap(img, w.next);
      w.fresh = false;
    }
    const bool haveSnapshot = w.freshSnapshot;
    if (haveSnapshot) {
      std::swap(snapshot, w.nextSnapshot);
      w.freshSnapshot = false;
    }
    lock.unlock();
    if (haveSnapshot) {
      hostGsSnapshotPicture(snapshot, img);
      have = true;
    }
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
  // Nothing left from a window closed before is shown in this one.
  w.fresh = false;
  w.freshSnapshot = false;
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
  w.freshSnapshot = false;
  w.cv.notify_all();
}

void hostDisplayShowSwap(HostImage& image) {
  HostAllocScope hostAllocScope;
  Window& w = W();
  if (!w.open) return;
  std::lock_guard<std::mutex> lock(w.m);
  std::swap(w.next, image);
  w.fresh = true;
  w.freshSnapshot = false;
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
