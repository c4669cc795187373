#include <cstring>

#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsdbuf.h"
#include "platform/hostmem.h"
#include "platform/kernel.h"

namespace {

int gSyncSema = -1;

void signalSync(int) {
  if (gSyncSema >= 0) hostSemaSignal(gSyncSema);
}

int pagesOf(uint64_t psm, int width, int height) {
  int bits = hostGsBitsPerPixel(static_cast<int>(psm));
  long bytes = static_cast<long>(width) * height * bits / 8;
  return static_cast<int>((bytes + 8191) / 8192);
}

HostGsAdPair ad(uint64_t value, int reg) { return HostGsAdPair{value, static_cast<uint64_t>(reg)}; }

void drawEnv(HostGsDrawEnv& e, int context, uint32_t fbp, int width, int height, uint64_t psm, uint32_t zbp,
             uint64_t zpsm, int ztest) {
  int k = context;  // 0 or 1: the register of context 1 or 2
  e.frame = ad(gsFrame(fbp * 8192, static_cast<uint32_t>(width), psm), GS_FRAME_1 + k);
  e.zbuf = ad(gsZbuf(zbp * 8192, zpsm & 0xF, false), GS_ZBUF_1 + k);
  e.xyoffset = ad(gsXyoffset(static_cast<uint32_t>(2048 - width / 2) << 4, static_cast<uint32_t>(2048 - height / 2) << 4),
                  GS_XYOFFSET_1 + k);
  e.scissor = ad(gsScissor(0, static_cast<uint32_t>(width - 1), 0, static_cast<uint32_t>(height - 1)), GS_SCISSOR_1 + k);
  e.prmodecont = ad(1, GS_PRMODECONT);
  e.colclamp = ad(1, GS_COLCLAMP);
  e.dthe = ad(0, GS_DTHE);
  e.test = ad(gsTest(false, 0, 0, 0, false, false, true, static_cast<uint32_t>(ztest)), GS_TEST_1 + k);
}

}  // namespace

void hostGsSetDefDBuff(HostGsDoubleBuffer* db, uint64_t psm, int width, int height, int ztest, uint64_t zpsm,
                       bool clear) {
  HostAllocScope hostAllocScope;
  std::memset(db, 0, sizeof *db);
  int pages = pagesOf(psm, width, height);
  uint32_t fbp[2] = {0, static_cast<uint32_t>(pages)};
  uint32_t zbp = static_cast<uint32_t>(2 * pages);
  for (int i = 0; i < 2; ++i) {
    HostGsDisplayEnv& d = db->display[i];
    d.pmode = 0xFF21;  // circuit 1 on, fixed alpha 0xFF
    d.smode2 = 1;      // interlaced, field mode
    d.dispfb = gsDispfb(fbp[1 - i] * 8192, static_cast<uint32_t>(width), psm, 0, 0);
    d.display = gsDisplay(666, 70, 3, 0, static_cast<uint32_t>(width * 4), static_cast<uint32_t>(height));
    d.bgcolor = 0;

    HostGsBufferPacket& b = db->buffer[i];
    drawEnv(b.env1, 0, fbp[i], width, height, psm, zbp, zpsm, ztest);
    drawEnv(b.env2, 1, fbp[i], width, height, psm, zbp, zpsm, ztest);
    uint32_t nloop = clear ? 22 : 16;
    b.giftag[0] = gsGifTagLow(nloop, true, 1);
    b.giftag[1] = 0x0E;
    uint32_t x0 = static_cast<uint32_t>(2048 - width / 2) << 4;
    uint32_t y0 = static_cast<uint32_t>(2048 - height / 2) << 4;
    b.clear.testAlways = ad(gsTest(false, 0, 0, 0, false, false, true, HOST_GS_ZALWAYS), GS_TEST_1);
    b.clear.prim = ad(gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0), GS_PRIM);
    b.clear.rgbaq = ad(gsRgbaq(0), GS_RGBAQ);
    b.clear.xyz2Start = ad(gsXyz2(x0, y0, 0), GS_XYZ2);
    b.clear.xyz2End = ad(gsXyz2(x0 + (static_cast<uint32_t>(width) << 4), y0 + (static_cast<uint32_t>(height) << 4), 0),
                         GS_XYZ2);
    b.clear.testRestore = b.env1.test;
  }
}

void hostGsSwapDBuff(HostGsDoubleBuffer* db, int which) {
  HostAllocScope hostAllocScope;
  int i = which & 1;
  const HostGsDisplayEnv& d = db->display[i];
  hostDisplayWrite(HostDisplayReg::Pmode, d.pmode);
  hostDisplayWrite(HostDisplayReg::Smode2, d.smode2);
  hostDisplayWrite(HostDisplayReg::Dispfb1, d.dispfb);
  hostDisplayWrite(HostDisplayReg::Display1, d.display);
  hostDisplayWrite(HostDisplayReg::Bgcolor, d.bgcolor);
  uint32_t nloop = static_cast<uint32_t>(db->buffer[i].giftag[0] & 0x7FFF);
  hostDmaGifSend(&db->buffer[i], 1 + nloop);
}

int hostGsSyncV() {
  HostAllocScope hostAllocScope;
  // A semaphore and a handler for this one wait, so that nothing is left
  // behind for a later run of the kernel.
  gSyncSema = hostSemaCreate(0, 1);
  int handler = hostHandlerAdd(HostInterrupt::VBlankStart, signalSync);
  bool wasOn = hostInterruptEnabled(HostInterrupt::VBlankStart);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
  hostSemaWait(gSyncSema);
  hostHandlerRemove(handler);
  if (!wasOn) hostInterruptEnable(HostInterrupt::VBlankStart, false);
  hostSemaDelete(gSyncSema);
  gSyncSema = -1;
  return (hostGsCsrRead() & kHostGsCsrField) ? 1 : 0;
}

void hostGsSyncPath() {
  HostAllocScope hostAllocScope;
  hostGsWaitIdle();
}
