#include "gamecore/kernel/engine.h"

#include <algorithm>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/kernel/corethreads.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/session.h"
#include "platform/vif.h"

int32_t fullFrameMode = 0;
int32_t trippleBufferMode = 1;
int32_t engineFullFrameMode = 0;
int32_t engineDisable30fps = 0;
int32_t switchToHalfCounter = 0;
int32_t switchTo30Counter = 0;
int32_t lastFrameVBlankCount = 0;
int32_t vblankCount = 0;
uint8_t vblankField = 0;
int32_t drawFrameNm = 1024;
int32_t engineDisplayDisable = 3;
int32_t compositeAlpha = 128;
int32_t compositeR = 128, compositeG = 128, compositeB = 128;
float engineBrightnessCorrection = 0.5f;
int32_t engineYOffset = 0;
int32_t engineScreenSlide = 0, engineScissory1 = 0, engineScissory2 = 447;
uint8_t supersampleMode = 1;
uint64_t zwritesOn = 0, zwritesOff = 0;

uint32_t engineDrawBufferStartAddress = 0x000000;
uint32_t engineZBufferStartAddress = 0x100000;
uint32_t displayBuffer1StartAddress = 0x200000;
uint32_t displayBuffer2StartAddress = 0x280000;
uint32_t engineEnvTexAddress = 0x300000;
uint32_t engineShadowTexAddress = 0x310000;
uint32_t textureBufferStartAddress = 0x311000;

DrawFrameState draw;

uint8_t (*const packetBuffer)[kPacketBufferBytes] =
    static_cast<uint8_t (*)[kPacketBufferBytes]>(hostMainMemStatic(2 * kPacketBufferBytes, 128));
uint8_t* gstart = packetBuffer[0];
uint8_t* glistp = packetBuffer[0];

int vblankSemaphore = -1;
int vblankSemaphore2 = -1;
int vblankHID = -1;

namespace {

// Bytes at the base of the main stack that must keep the start-up fill.
constexpr int kStackGuardBytes = 5120;
constexpr uint8_t kStackFill = 0xA5;
constexpr int kVBlankSemaMax = 0x7FFFFC17;

// Writes A+D packets: a GIF tag, then one register write per quadword.
class GifWriter {
 public:
  GifWriter(uint64_t* buffer, int capacity) : q_(buffer), capacity_(capacity) {}
  // Starts a packet; its tag is completed by end().
  void begin() {
    tag_ = n_;
    n_ += 2;
  }
  // Writes a register; returns the index of its data word for later patching.
  int ad(uint8_t reg, uint64_t value) {
    if (n_ + 2 > capacity_ * 2) hostFatal("GIF packet overflow\n");
    q_[n_] = value;
    q_[n_ + 1] = reg;
    n_ += 2;
    return n_ - 2;
  }
  void end() {
    uint32_t writes = static_cast<uint32_t>((n_ - tag_ - 2) / 2);
    q_[tag_] = gsGifTagLow(writes, true, 1);
    q_[tag_ + 1] = kGsGifRegsAD;
  }
  int quadwords() const { return n_ / 2; }

 private:
  uint64_t* q_;
  int capacity_;
  int n_ = 0;
  int tag_ = 0;
};

// The prebuilt packets live in main memory, where the DMA reads them.
uint64_t* staticQuadwords(int quadwords) { return static_cast<uint64_t*>(hostMainMemStatic(16u * quadwords, 16)); }

// Room for the frame-start packet: 22 set-up writes and 16 sprites.
constexpr int kFrameStartQuadwords = 64;
uint64_t* const frameStartQ = staticQuadwords(kFrameStartQuadwords);
// The copy packet: 13 set-up writes, two texture bases and 2 x 64 sprites of four writes.
constexpr int kSampleQuadwords = 1 + 16 + 2 * 64 * 4;
uint64_t* const sampleQ = staticQuadwords(kSampleQuadwords);
int sampleCount = 0;
int sampleBuiltFor = -1;
int sampleFrameWord = 0, sampleColourWord = 0, sampleAlphaWord = 0;
constexpr int kBlitQuadwords = 8;
uint64_t* const blitQ = staticQuadwords(kBlitQuadwords);
int blurCopies = 0;

uint32_t slotBuffer(int slot) { return slot == 0 ? displayBuffer1StartAddress : displayBuffer2StartAddress; }

int interfaceRowsToBuffer(int rows) { return rows * 256 / 224; }

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The tint moves back to neutral: by 4 from far, straight to 128 from near.
int32_t recoverTint(int32_t v) {
  if (v >= 133) return v - 4;
  if (v < 124) return v + 4;
  return 128;
}

}  // namespace

// ---- handler and semaphores ----------------------------------------------------------

void engineInstallVBlank() {
  if (vblankSemaphore < 0) vblankSemaphore = hostSemaCreate(0, kVBlankSemaMax);
  if (vblankSemaphore2 < 0) vblankSemaphore2 = hostSemaCreate(0, kVBlankSemaMax);
  if (vblankHID < 0) vblankHID = hostHandlerAdd(HostInterrupt::VBlankStart, vblankHandler);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
}

void engineRemoveVBlank() {
  hostInterruptEnable(HostInterrupt::VBlankStart, false);
  if (vblankHID >= 0) hostHandlerRemove(vblankHID);
  vblankHID = -1;
}

void engineLetGoVBlank() {
  engineRemoveVBlank();
  for (int id : {vblankSemaphore, vblankSemaphore2})
    if (id >= 0) hostSemaDelete(id);
  engineForgetVBlank();
}

void engineForgetVBlank() { vblankSemaphore = vblankSemaphore2 = vblankHID = -1; }

void vblankHandler(int) {
  hostDisplayWrite(HostDisplayReg::Pmode, engineDisplayDisable ? 0 : 2);
  int next = -1;
  for (int i = 0; i < 2; ++i) {
    const DrawQueueEntry& e = draw.queue[i];
    if (e.frameNumber > draw.shownNumber && (next < 0 || e.frameNumber < draw.queue[next].frameNumber))
      next = i;
  }
  if (next >= 0) {
    draw.shownNumber = draw.queue[next].frameNumber;
    draw.shownIndex = next;
    if (draw.queue[next].fullFrame) {
      // Both fields come from display buffer 1, read one line apart.
      hostDisplayWrite(HostDisplayReg::Smode2, 1);
      hostDisplayWrite(HostDisplayReg::Dispfb1, gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 1));
      hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 0));
      hostDisplayWrite(HostDisplayReg::Display1, kEngineDisplayArea);
      hostDisplayWrite(HostDisplayReg::Display2, kEngineDisplayArea);
    } else {
      hostDisplayWrite(HostDisplayReg::Smode2, 3);
      hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(slotBuffer(next), 512, GS_PSMCT32, 0, 0));
    }
  }
  vblankField = (hostGsCsrRead() & kHostGsCsrField) ? 1 : 0;
  ++vblankCount;
  hostSemaSignal(vblankSemaphore);
  hostSemaSignal(vblankSemaphore2);
}

int engineSyncVBlank() {
  int count = vblankCount;
  // A wait that cannot block (the semaphore is not the kernel's) would go
  // round here for ever.
  while (vblankCount == count)
    if (!hostSemaWait(vblankSemaphore2)) hostFatal("engineSyncVBlank: no vertical-blank semaphore\n");
  return vblankField;
}

// ---- mode ----------------------------------------------------------------------------

void engineSetVideoMode(bool full) {
  if (engineDisable30fps || compositeAlpha < 128 || fullFrameMode == static_cast<int>(full)) return;
  fullFrameMode = full;
  engineFullFrameMode = full;
  trippleBufferMode = !full;
}

int engineGetAIStepCount() {
  if (!fullFrameMode) return 1;
  return clampInt(lastFrameVBlankCount, 1, 2);
}

int engineGetField() { return draw.field; }

void engineSetBlur(int amount) { compositeAlpha = std::min(compositeAlpha, 128 - amount); }

void engineSetScreenColor(int r, int g, int b, int) {
  compositeR = r + 128;
  compositeG = g + 128;
  compositeB = b + 128;
}

void engineSetDisplayDisable(int frames) { engineDisplayDisable = frames; }

void enginePushBorderColor(unsigned) {}
void enginePopBorderColor() {}

// Reads memory below every frame of the main stack, which no frame owns.
__attribute__((no_sanitize("address"))) void _engineCheckStack(const char* file, int line) {
  HostStack s = hostMainStack();
  if (s.base && s.size >= static_cast<size_t>(kStackGuardBytes)) {
    const volatile uint8_t* p = s.base;
    int i = 0;
    while (i < kStackGuardBytes && p[i] == kStackFill) ++i;
    if (i == kStackGuardBytes) return;
  }
  hostFatal("stack error!  %s:%d\n", file, line);
}

// ---- packets ---------------------------------------------------------------------------

void frameStartPacket(unsigned clearColour, bool fullScreen, int field) {
  GifWriter w(frameStartQ, kFrameStartQuadwords);
  w.begin();
  const uint32_t drawBuf = engineDrawBufferStartAddress;
  w.ad(GS_FRAME_1, gsFrame(drawBuf, 1024, GS_PSMCT16));
  w.ad(GS_ZBUF_1, gsZbuf(drawBuf + 0x100000, GS_ZBUF_Z16, false));
  w.ad(GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
  w.ad(GS_SCISSOR_2, gsScissor(0, 1023, 0, 511));
  const int32_t yOffset = engineYOffset;
  w.ad(GS_XYOFFSET_1, gsXyoffset(1536 * 16, static_cast<uint32_t>(yOffset)));
  w.ad(GS_XYOFFSET_2, gsXyoffset(1536 * 16, static_cast<uint32_t>(yOffset)));
  // The next frame starts half a line lower on the odd field, and slides with the screen.
  const int slideRows = interfaceRowsToBuffer(engineScreenSlide);
  engineYOffset = (field ? 28680 : 28672) + (fullScreen ? 0 : slideRows * 16);
  w.ad(GS_DTHE, 1);
  w.ad(GS_PABE, 0);
  w.ad(GS_COLCLAMP, 1);
  w.ad(GS_PRMODECONT, 1);
  if (clearColour) {
    w.ad(GS_RGBAQ, gsRgbaq(clearColour));
    w.ad(GS_TEST_1, 0x387F4);
    w.ad(GS_PRIM, GS_PRIM_SPRITE);
    const uint32_t bottom = static_cast<uint32_t>(yOffset + (512 + slideRows) * 16);
    for (int x = 0; x < 1024; x += 64) {
      w.ad(GS_XYZ2, gsXyz2((1536 + x) * 16, static_cast<uint32_t>(yOffset), 0));
      w.ad(GS_XYZ2, gsXyz2((1536 + x + 64) * 16, bottom, 0));
    }
  }
  if (!fullScreen) {
    const uint32_t y0 = static_cast<uint32_t>(interfaceRowsToBuffer(engineScissory1));
    const uint32_t y1 = static_cast<uint32_t>(interfaceRowsToBuffer(engineScissory2));
    w.ad(GS_SCISSOR_1, gsScissor(0, 1023, y0, y1));
    w.ad(GS_SCISSOR_2, gsScissor(0, 1023, y0, y1));
  }
  w.end();
  hostDmaGifSend(frameStartQ, static_cast<uint32_t>(w.quadwords()));
  hostGsWaitIdle();
}

void makeSamplePacket(bool full) {
  GifWriter w(sampleQ, kSampleQuadwords);
  w.begin();
  w.ad(GS_DTHE, 0);
  sampleFrameWord = w.ad(GS_FRAME_1, gsFrame(displayBuffer1StartAddress, 512, GS_PSMCT32));
  const uint32_t rows = full ? 511 : 255;
  w.ad(GS_SCISSOR_1, gsScissor(0, 511, 0, rows));
  w.ad(GS_SCISSOR_2, gsScissor(0, 511, 0, rows));
  w.ad(GS_XYOFFSET_1, gsXyoffset(1792 * 16, 1920 * 16));
  w.ad(GS_TEX1_1, 0x61);
  w.ad(GS_TEST_1, 0x31001);
  sampleColourWord = w.ad(GS_RGBAQ, gsRgbaq(0x80808080));
  w.ad(GS_PRIM, GS_PRIM_SPRITE | 0x10 | 0x40 | 0x100);  // textured, blended, UV
  sampleAlphaWord = w.ad(GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 128));
  w.ad(GS_TEXFLUSH, 0);
  // Each half of the 1024-pixel draw buffer becomes 256 pixels of the display
  // buffer by bilinear averaging; in field mode its 512 rows become 256.
  for (int half = 0; half < 2; ++half) {
    w.ad(GS_TEX0_1, gsTex0(gsBlock(engineDrawBufferStartAddress) + half * 256, 1024 / 64, GS_PSMCT16,
                           10, 10, 0, 2, 1));
    for (int by = 0; by < 512; by += 64) {
      const int y0 = full ? by : by / 2;
      const int y1 = full ? by + 64 : (by + 64) / 2;
      for (int bx = 0; bx < 512; bx += 64) {
        const int x0 = bx / 2 + half * 256;
        const int x1 = (bx + 64) / 2 + half * 256;
        w.ad(GS_UV, gsUv((bx + 1) * 16, (by + 1) * 16));
        w.ad(GS_XYZ2, gsXyz2((1792 + x0) * 16, (1920 + y0) * 16, 10));
        w.ad(GS_UV, gsUv((bx + 65) * 16, (by + 65) * 16));
        w.ad(GS_XYZ2, gsXyz2((1792 + x1) * 16, (1920 + y1) * 16, 10));
      }
    }
  }
  w.end();
  sampleCount = w.quadwords();
  sampleBuiltFor = full;
}

void initSupersample() {
  GifWriter w(reinterpret_cast<uint64_t*>(packetBuffer[0]), 16);
  w.begin();
  const uint32_t drawBuf = engineDrawBufferStartAddress;
  w.ad(GS_FRAME_2, gsFrame(drawBuf, 1024, GS_PSMCT16));
  zwritesOn = gsZbuf(drawBuf + 0x100000, GS_ZBUF_Z16, false);
  zwritesOff = zwritesOn | (1ull << 32);
  w.ad(GS_ZBUF_2, zwritesOn);
  w.ad(GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
  w.ad(GS_SCISSOR_2, gsScissor(0, 1023, 0, 511));
  w.ad(GS_XYOFFSET_2, gsXyoffset(1536 * 16, 1792 * 16));
  w.ad(GS_ALPHA_2, 0x2A);
  w.ad(GS_TEST_2, 0x50013);
  w.ad(GS_TEX0_2, gsTex0(gsBlock(engineEnvTexAddress), 128 / 64, GS_PSMCT32, 7, 7, 0, 0, 1));
  w.ad(GS_TEX1_2, 0x61);
  w.ad(GS_CLAMP_2, 0);
  w.end();
  hostDmaGifSend(packetBuffer[0], static_cast<uint32_t>(w.quadwords()));
  hostGsWaitIdle();
  makeSamplePacket(fullFrameMode);
}

void initVIF() {
  // The renderers' microprograms are this system's own functions, so no
  // microcode image travels to the vector units: the character renderer binds
  // its entries and sets VIF1 up for its batches; the rest of this start is
  // the settled graphics path, two fields, and the constants at the top of
  // VU1 data memory.
  vu1::vu1Start();
  hostGsWaitIdle();
  engineSyncVBlank();
  engineSyncVBlank();
  uint8_t* vu1 = hostVuData(HostVif::Vif1);
  auto put32 = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) vu1[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0x3FB4, 0x30AE4000);
  put32(0x3FB8, 0x30BE4000);
  put32(0x3F60, 0x8000);
  put32(0x3F64, 0);
  put32(0x3F68, 0);
  put32(0x3F6C, 0);
}

bool engineSendTexture(_texture* texture, uint32_t address) {
  constexpr uint16_t kInitialised = 0xA7FB;
  constexpr uint16_t kNotPlain = 0x1 | 0x4 | 0x100 | 0x2000;  // paged, paletted or Huffman-coded
  if (!texture || texture->initMark != kInitialised || (texture->flags & kNotPlain) || texture->uploadQwords < 6)
    return false;
  const uint32_t bytes = static_cast<uint32_t>(texture->uploadQwords) * 16;
  if (texture->pixelData == 0 || texture->pixelData > kMainMemorySize - bytes) return false;
  auto* q = static_cast<uint64_t*>(hostMainMemPointer(texture->pixelData));
  // A GIF tag of A+D writes whose first is BITBLTBUF, as the texture writers lay uploads out.
  if ((q[1] & 0xFF) != kGsGifRegsAD || q[3] != GS_BITBLTBUF) return false;
  q[2] = (q[2] & ~(0x3FFFull << 32)) | (uint64_t{gsBlock(address) & 0x3FFF} << 32);
  hostDmaGifSend(q, texture->uploadQwords);
  hostGsWaitIdle();
  return true;
}

void engineLoadEnvTex(_texture* texture) { engineSendTexture(texture, engineEnvTexAddress); }

void doSuperSample(int slot, int fullFrame, bool unTinted) {
  if (fullFrame != sampleBuiltFor) makeSamplePacket(fullFrame);
  const int alpha = unTinted ? 128 : compositeAlpha;
  if (!fullFrame && alpha < 128) {
    // The new frame blends over the previous picture: start from a copy of it.
    GifWriter w(blitQ, kBlitQuadwords);
    w.begin();
    w.ad(GS_BITBLTBUF, gsBitbltbuf(gsBlock(slotBuffer(1 - slot)), 512 / 64, GS_PSMCT32,
                                   gsBlock(slotBuffer(slot)), 512 / 64, GS_PSMCT32));
    w.ad(GS_TRXPOS, 0);
    w.ad(GS_TRXREG, gsTrxreg(512, 256));
    w.ad(GS_TRXDIR, 2);
    w.end();
    hostDmaGifSend(blitQ, static_cast<uint32_t>(w.quadwords()));
    hostGsWaitIdle();
    ++blurCopies;
  }
  sampleQ[sampleAlphaWord] = gsAlpha(0, 1, 2, 1, static_cast<uint32_t>(clampInt(alpha, 0, 128)));
  // The blur fades out by 3 a frame and stops at opaque.
  compositeAlpha = std::min(compositeAlpha + 3, 128);
  const float factor = std::max(engineBrightnessCorrection, 0.2f);
  auto channel = [&](int32_t c) -> uint32_t {
    return static_cast<uint32_t>(clampInt(static_cast<int>((unTinted ? 128 : c) * factor * 2), 0, 255));
  };
  // The copy samples with the highlight function, which adds the vertex alpha
  // to every channel: it stays 0 so that black stays black.
  const uint32_t rgba = channel(compositeR) | channel(compositeG) << 8 | channel(compositeB) << 16;
  sampleQ[sampleColourWord] = gsRgbaq(rgba);
  compositeR = recoverTint(compositeR);
  compositeG = recoverTint(compositeG);
  compositeB = recoverTint(compositeB);
  sampleQ[sampleFrameWord] = gsFrame(slotBuffer(slot), 512, GS_PSMCT32);
  hostDmaGifSend(sampleQ, static_cast<uint32_t>(sampleCount));
  hostGsWaitIdle();
}

SamplePacketView engineSamplePacket() {
  return SamplePacketView{sampleQ, sampleCount, sampleQ[sampleFrameWord], sampleQ[sampleColourWord],
                          sampleQ[sampleAlphaWord], sampleBuiltFor};
}

int engineBlurCopies() { return blurCopies; }

// ---- the frame ---------------------------------------------------------------------------

void engineFrameStart(unsigned clearColour, bool fullScreen) {
  lightVU0StoppedProcessing();
  frameStartPacket(clearColour, fullScreen, draw.field);
  drawStart();
  draw.inProgress = 1;
  if (draw.started) {
    draw.prevField = draw.field;
    draw.prevMode = draw.mode;
  } else {
    draw.prevField = 0;
    draw.prevMode = 0;
  }
  draw.started = 1;
  gstart = glistp = packetBuffer[drawFrameNm % 2];
  draw.field = fullFrameMode ? 0 : vblankField;
  draw.mode = fullFrameMode;
}

void engineFrameEnd(bool unTinted) {
  if (!coreLoadingScreenRunning) _engineCheckStack("engine.cc", 1250);
  drawWaitFinished();
  hostGsWaitIdle();
  ++drawFrameNm;
  texturePackDown();

  // In 30-frame mode, frames whose work left time over save it up; three fields'
  // worth goes back to field mode.
  if (fullFrameMode) {
    const uint32_t work = hostTimer0Read();
    if (work < static_cast<uint32_t>(kEngineTicksPerField) + 1) {
      switchToHalfCounter += kEngineTicksPerField - static_cast<int32_t>(work);
      if (switchToHalfCounter >= kEngineSwitchToFieldTicks) engineSetVideoMode(false);
    } else {
      switchToHalfCounter = 0;
    }
  } else {
    switchToHalfCounter = 0;
  }

  if (draw.queue[draw.shownIndex].fullFrame) hostSemaWait(vblankSemaphore);
  while (hostSemaPoll(vblankSemaphore)) {
  }

  const bool wasOn = hostInterruptsOff();
  int slot;
  bool wait;
  if (draw.prevMode || draw.queue[0].fullFrame) {
    slot = 0;
    wait = true;
  } else {
    slot = draw.queue[1].frameNumber < draw.queue[0].frameNumber ? 1 : 0;
    wait = slot == draw.shownIndex;
  }
  DrawQueueEntry& e = draw.queue[slot];
  e.valid = 1;
  e.fullFrame = draw.prevMode;
  e.field = draw.prevField;
  e.frameNumber = drawFrameNm;
  if (e.fullFrame) draw.queue[1 - slot].frameNumber = 0;  // never shown again
  draw.inProgress = 0;
  if (wasOn) hostInterruptsOn();

  if (wait) {
    hostSemaWait(vblankSemaphore);
    switchTo30Counter = 0;
  } else if (switchTo30Counter++ >= kEngineFramesBeforeHalfRate - 1) {
    engineSetVideoMode(true);
    switchTo30Counter = 0;
  }

  if (engineDisplayDisable > 0) --engineDisplayDisable;
  const uint32_t frameTicks = hostTimer0Read();
  hostTimer0Write(0);
  lastFrameVBlankCount = static_cast<int32_t>((frameTicks + 4884u) / static_cast<uint32_t>(kEngineTicksPerField));

  doSuperSample(slot, draw.prevMode, unTinted);
  hostSessionFrameDone();

  if (powerOffMode) {
    // The power-off thread is switching the console off: show nothing and stay here.
    engineDisplayDisable = 1000;
    for (;;) engineSyncVBlank();
  }
}
