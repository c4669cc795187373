// The renderer's display and frame protocol. Each frame's packets are
// appended to one of two DMA buffers; the buffer goes to vector unit 1's
// channel at the end of the frame (after the flip that shows the previous
// frame) and is drawn while the next frame fills the other buffer. A frame too
// big for one buffer flips early and is sent in parts; the frame after it then
// skips its flip so that the display keeps its pace.
#include "frontend/core/render/viraster.h"

#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/virastermicro.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"

HostGsDoubleBuffer *VIRaster::DBuffer = nullptr;
void *VIRaster::pVIEERasterPendingDMA = nullptr;
int VIRaster::VIEERasterDMACHandlerID = -1;
VIDmaTag *VIRaster::VIDMARasterMicrocode = nullptr;
VIDmaTag *VIRaster::VIDMABillboardMicrocode = nullptr;

namespace {

constexpr uint32_t kVifFlushE = 0x10000000;
constexpr uint32_t kVifFlushA = 0x13000000;
constexpr uint32_t kVifBase = 0x03000000;
constexpr uint32_t kVifOffset = 0x02000000;
// The billboard program's double buffer: quadwords 538-777 and 778-1017.
constexpr uint32_t kBillboardBase = 538;
constexpr uint32_t kBillboardOffset = 240;
constexpr uint32_t kVifDirect = 0x50000000;
constexpr uint64_t kDitherOrdered = 0x6071243571603524ull;
constexpr uint64_t kTexaOpaque16 = uint64_t{0xFF} << 32;
constexpr uint64_t kDitherPositive = 0x2031312020313120ull;
constexpr uint64_t kPmodeShown = 0x7F23;  // both circuits on, blended with fixed alpha 0x7F
constexpr uint64_t kPmodeBlank = 0x7F20;  // both circuits off
constexpr uint64_t kDisplay2 = 0x001FF9FF0184629Aull;
constexpr uint64_t kDisplay1 = 0x001FF9FF0184729Bull;  // one clock and one line on from circuit 2
constexpr uint64_t kDispfbFormat = 0x51400;           // width 10, PSMCT16S

uint64_t vifWords(uint32_t a, uint32_t b) { return uint64_t{a} | uint64_t{b} << 32; }

uint64_t clearRgbaq(const VIColor32F &c) {
  auto byte = [](float ch) { return static_cast<uint64_t>(static_cast<unsigned int>(ch * 255.0f + 0.5f) & 0xFF); };
  return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24 | uint64_t{0x3F800000} << 32;
}

void rasterDMACHandler(int channel) { VIRaster::VIEERasterDMACHandler(channel); }

}  // namespace

int VIRaster::Close() {
  VIEEDMASync(1);
  int result = Clear();
  virastermicro::Uninstall();
  return result;
}

int VIRaster::Init(void *, int width, int height, int deferReset) {
  gsResetPending = static_cast<uint8_t>(deferReset);
  SetClearColor(clearColor);
  if (width != kScreenWidth || height != kScreenHeight) return -1;
  InitDisplay(deferReset);
  return Init() < 0 ? -1 : 0;
}

int VIRaster::Init() {
  if (SurfCache.Init(kSurfCacheStart, kSurfCacheEnd) < 0) return -1;
  flushState = 0;
  if (InitMaterialLRU(kMaterialLRUSlots) < 0) return -1;
  if (InitDMADoubleBuffer() < 0) return -1;
  VIDMARasterMicrocode = virastermicro::RasterMicrocode();
  VIDMABillboardMicrocode = virastermicro::BillboardMicrocode();
  virastermicro::Install();
  UploadRasterMicro(&dmaWrite);
  InitGSRegisters(&dmaWrite);
  VIMatrix44 identity;
  identity.Identity();
  SetDefaultLights(identity);
  SetFog(1, 250.0f, 1000.0f, VIColor32F(1.0f, 1.0f, 1.0f, 1.0f));
  viewportLeft = viewportTop = 0;
  viewportWidth = kScreenWidth;
  viewportHeight = kScreenHeight;
  viewportCentreX = viewportCentreY = 2048.0f;
  viewportHalfWidth = halfScreenWidth = kScreenWidth / 2.0f;
  viewportHalfHeight = halfScreenHeight = kScreenHeight / 2.0f;
  viewportInvHalfWidth = invHalfScreenWidth = 1.0f / halfScreenWidth;
  viewportInvHalfHeight = invHalfScreenHeight = 1.0f / halfScreenHeight;
  billboardCount = 0;
  overrideActive = wireframeOn = solidFillOn = 0;
  multiTexture = 1;
  time = 0;
  immediateMode = 0;
  matrixBlockDirty = billboardDirty = preTransDirty = 1;
  VIRasterRenderState &rs = State();
  rs.packingScales = VIVect4();
  rs.constant015 = 0.15f;
  rs.objectAlpha = 1.0f;
  rs.modelView.Identity();
  rs.projection.Identity();
  rs.inverseModelView.Identity();
  CalcClipToScreen();
  CalcMatrices();
  UploadMatrices(&dmaWrite);
  if (primBuffers.Init(0) < 0 || releasedPrimBuffers.Init() < 0 || surfaces.Init(0) < 0 ||
      releasedSurfaces.Init() < 0 || materials.Init() < 0 || materialSlots.Init(0) < 0 || materialPals.Init(0) < 0) {
    return -1;
  }
  if (CreateDefaultResources() < 0) return -1;
  SetSolidFillMaterial();
  tessellationEnabled = 1;
  tess.Init();
  depthBias = 0.0f;
  pointLightInRange = 1;
  Flush();
  if (!gsResetPending) blankSwaps();
  return 0;
}

int VIRaster::Reset() {
  VIEEDMASync(1);
  Clear();
  return Init();
}

// Makes a microprogram resident: a flush, the call of its load chain, and
// the VIF double buffer it works with.
static void uploadMicro(VIDmaTag *&w, VIDmaTag *chain, uint32_t base, uint32_t offset) {
  w->tag = hostDmaTag(DMA_TAG_CNT, 1, 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  w->upper = uint64_t{kVifFlushA} << 32;
  ++w;
  w->tag = hostDmaTag(DMA_TAG_CALL, 0, hostDmaAddress(chain));
  w->upper = 0;
  ++w;
  w->tag = hostDmaTag(DMA_TAG_CNT, 1, 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  w->upper = uint64_t{kVifBase | base} | uint64_t{kVifOffset | offset} << 32;
  ++w;
}

int VIRaster::UploadRasterMicro(VIDmaTag **tag) {
  uploadMicro(*tag, VIDMARasterMicrocode, PrimBuffer1, PrimBuffer2 - PrimBuffer1);
  currentMicro = 1;
  matrixBlockDirty = 1;
  preTransDirty = 1;
  return 0;
}

int VIRaster::UploadBillboardMicro(VIDmaTag **tag) {
  uploadMicro(*tag, VIDMABillboardMicrocode, kBillboardBase, kBillboardOffset);
  currentMicro = 2;
  billboardDirty = 1;
  return 0;
}

int VIRaster::InitDisplay(int deferReset) {
  gsResetPending = static_cast<uint8_t>(deferReset);
  frameNumber = 0;
  if (!deferReset) hostGsResetGraph(true, true);
  if (DBuffer == nullptr) {
    DBuffer = static_cast<HostGsDoubleBuffer *>(hostMainMemStatic(sizeof(HostGsDoubleBuffer), 16));
  }
  hostGsSetDefDBuff(DBuffer, GS_PSMCT16S, kScreenWidth, kScreenHeight, HOST_GS_ZGREATER, GS_PSMZ24, true);
  DBuffer->display[0].dispfb = (DBuffer->display[0].dispfb & ~uint64_t{0x1FF}) | kFrameBufferPage[1];
  for (int i = 0; i < 2; ++i) {
    HostGsBufferPacket &b = DBuffer->buffer[i];
    for (HostGsDrawEnv *e : {&b.env1, &b.env2}) {
      e->frame.value = (e->frame.value & ~uint64_t{0x1FF}) | kFrameBufferPage[i];
      e->zbuf.value = (e->zbuf.value & ~uint64_t{0x1FF}) | kDepthBufferPage;
      e->dthe.value = 1;
    }
  }
  SetClearColor(clearColor);
  depthMin = 16.0f;
  depthMax = 8388608.0f;
  InitSPRDoubleBuffer();
  screenWidth = kScreenWidth;
  screenHeight = kScreenHeight;
  return 0;
}

int VIRaster::SetScreenResolution(int w, int h) { return w == kScreenWidth && h == kScreenHeight ? 0 : -1; }

int VIRaster::SetClearColor(const VIColor32F &c) {
  clearColor = c;
  if (DBuffer != nullptr) {
    DBuffer->buffer[0].clear.rgbaq.value = clearRgbaq(c);
    DBuffer->buffer[1].clear.rgbaq.value = clearRgbaq(c);
  }
  return 0;
}

uint64_t VIRaster::GetZBufferReg() const { return DBuffer ? DBuffer->buffer[1].env1.zbuf.value : 0; }

int VIRaster::InitDMADoubleBuffer() {
  ClearDMADoubleBuffer();
  dmaBufferA = static_cast<unsigned char *>(VIMemAlloc(kDMABufferBytes));
  dmaBufferB = static_cast<unsigned char *>(VIMemAlloc(kDMABufferBytes));
  if (dmaBufferA == nullptr || dmaBufferB == nullptr) {
    ClearDMADoubleBuffer();
    return -1;
  }
  dmaWrite = dmaStart = reinterpret_cast<VIDmaTag *>(dmaBufferA);
  return 0;
}

int VIRaster::ClearDMADoubleBuffer() {
  VIMemFree(dmaBufferA);
  VIMemFree(dmaBufferB);
  dmaBufferA = dmaBufferB = nullptr;
  dmaWrite = dmaStart = nullptr;
  return 0;
}

int VIRaster::InitSPRDoubleBuffer() {
  sprA = kHostScratchpadFlag;
  sprB = kHostScratchpadFlag + 0x2000;
  sprCurrent = sprB;
  return 0;
}

uint32_t VIRaster::SwapSPRBuffer() {
  sprCurrent = sprCurrent != sprA ? sprA : sprB;
  return sprCurrent;
}

// tag cnt 2 + k; {NOP, NOP, FLUSHE, DIRECT k + 1}; GIF tag of k A+D writes;
// then the k {value, register} pairs.
void VIRaster::gsPacket(VIDmaTag *&w, int k, const uint64_t *pairs) {
  if (w == nullptr) return;  // no DMA buffer yet: nothing to append to
  w->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(2 + k), 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  w->upper = vifWords(kVifFlushE, kVifDirect | static_cast<uint32_t>(k + 1));
  ++w;
  w->tag = gsGifTagLow(static_cast<uint32_t>(k), true, 1);
  w->upper = kGsGifRegsAD;
  ++w;
  for (int i = 0; i < k; ++i, ++w) {
    w->tag = pairs[2 * i];
    w->upper = pairs[2 * i + 1];
  }
}

int VIRaster::InitGSRegisters(VIDmaTag **tag) {
  // TEXA gives the texels of 16-bit surfaces their alpha: with the flag bit
  // 255, as the opaque texels of 32-bit surfaces hold (the vertex colour's
  // halving leaves 0x80 short of the opaque materials' alpha test), clear
  // without. Nothing else sets it, and at 0 no texel of such a surface draws.
  const uint64_t pairs[] = {1, GS_COLCLAMP, 0x30000, GS_TEST_1, kDitherOrdered, GS_DIMX, kTexaOpaque16, GS_TEXA};
  gsPacket(*tag, 4, pairs);
  ditherMatrix = 1;
  return 0;
}

int VIRaster::SetGSScissoring() {
  uint64_t left = static_cast<uint64_t>(viewportLeft);
  uint64_t top = static_cast<uint64_t>(viewportTop);
  uint64_t v = left | (left + viewportWidth - 1) << 16 | top << 32 | (top + viewportHeight - 1) << 48;
  const uint64_t pairs[] = {v, GS_SCISSOR_1, v, GS_SCISSOR_2};
  gsPacket(dmaWrite, 2, pairs);
  return 0;
}

int VIRaster::SetGSDithering(int on) {
  const uint64_t pairs[] = {static_cast<uint64_t>(on), GS_DTHE};
  gsPacket(dmaWrite, 1, pairs);
  return 0;
}

int VIRaster::SetGSDitherMatrix(int mode, VIDmaTag **tag) {
  if (mode == ditherMatrix) return 0;
  const uint64_t pairs[] = {mode == 1 ? kDitherOrdered : kDitherPositive, GS_DIMX};
  gsPacket(*tag, 1, pairs);
  ditherMatrix = mode;
  return 0;
}

void VIRaster::blankSwaps() {
  for (int i = 0; i < 3; ++i) {
    hostGsSyncV();
    hostGsSwapDBuff(DBuffer, frameNumber);
    ++frameNumber;
  }
  hostDisplayWrite(HostDisplayReg::Pmode, kPmodeBlank);
}

int VIRaster::BeginScene() {
  if (gsResetPending) {
    gsResetPending = 0;
    hostGsResetGraph(true, true);
    blankSwaps();
  }
  SurfCache.uploadCount = 0;
  SetGSScissoring();
  return 0;
}

int VIRaster::Flip() {
  hostGsSyncV();
  hostGsSwapDBuff(DBuffer, frameNumber);
  uint64_t dispfb = ((frameNumber & 1) == 0 ? kFrameBufferPage[1] : kFrameBufferPage[0]) | kDispfbFormat;
  hostDisplayWrite(HostDisplayReg::Pmode, kPmodeShown);
  hostDisplayWrite(HostDisplayReg::Dispfb2, dispfb);
  hostDisplayWrite(HostDisplayReg::Dispfb1, dispfb);
  hostDisplayWrite(HostDisplayReg::Display2, kDisplay2);
  hostDisplayWrite(HostDisplayReg::Display1, kDisplay1);
  hostDisplayWrite(HostDisplayReg::Bgcolor, 0);
  hostGsSyncPath();
  ++frameNumber;
  return 0;
}

// Closes the buffer being filled with an end tag, sends it and switches to
// the other one.
void VIRaster::send() {
  dmaWrite->tag = hostDmaTag(DMA_TAG_END, 0, 0);
  dmaWrite->upper = 0;
  ++dmaWrite;
  VIEEDMASync(1);
  VIEEDMASend(1, dmaStart);
  unsigned char *next = reinterpret_cast<unsigned char *>(dmaStart) == dmaBufferA ? dmaBufferB : dmaBufferA;
  dmaWrite = dmaStart = reinterpret_cast<VIDmaTag *>(next);
  materialRefs = 0;
  ++sendCount;
}

int VIRaster::Flush() {
  if (dmaWrite == dmaStart) return 0;
  send();
  return 0;
}

int VIRaster::FlushDMABufferIfFull() {
  if (dmaWrite == dmaStart) return 0;
  if (DMAQuadwords() <= kFlushQuadwords && materialRefs < kFlushMaterialRefs) return 0;
  if (flushState == 0) {
    // An early flip: the frame is shown in parts, and this flip does not
    // count as a frame.
    VIEEDMASync(1);
    Flip();
    --frameNumber;
  }
  flushState = 1;
  send();
  return 0;
}

int VIRaster::EndScene() {
  if (flushState & 1) Flush();
  VIEEDMASync(1);
  if (flushState == 2) {
    flushState = 0;
    ++frameNumber;
  } else {
    Flip();
  }
  if (flushState == 0) Flush();
  flushState = flushState == 1 ? 2 : 0;
  lastBlitSurface = -1;
  lastBlitBlend = 0;
  return ReleaseDeferred() < 0 ? -1 : 0;
}

int VIRaster::InitDMACHandler() {
  VIEERasterDMACHandlerID = hostHandlerAdd(HostInterrupt::DmaVif1, rasterDMACHandler);
  if (VIEERasterDMACHandlerID < 0) return -1;
  hostInterruptEnable(HostInterrupt::DmaVif1, true);
  return 0;
}

int VIRaster::RemoveDMACHandler() {
  if (VIEERasterDMACHandlerID < 0) return 0;
  hostInterruptEnable(HostInterrupt::DmaVif1, false);
  hostHandlerRemove(VIEERasterDMACHandlerID);
  VIEERasterDMACHandlerID = -1;
  return 0;
}

int VIRaster::VIEERasterDMACHandler(int channel) {
  if (channel == 1 && pVIEERasterPendingDMA != nullptr) {
    VIEEDMASend(1, pVIEERasterPendingDMA);
    pVIEERasterPendingDMA = nullptr;
  }
  return 0;
}

int VIRaster::DebugEEMicro() {
  const int ranges[][2] = {{18, 35}, {342, 359}, {100, 130}, {131, 134}, {146, 176},
                           {607, 637}, {470, 502}, {242, 281}, {292, 331}};
  for (const auto &r : ranges) VIEEDebugVU1Memory(r[0], r[1]);
  return 0;
}
