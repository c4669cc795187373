#include "frontend/ee_support_dll/viglobalee.h"

#include <cstring>

#include "frontend/core/base/vimem.h"
#include "gamecore/kernel/mem.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "frontend/core/base/vistring.h"
#include "platform/hostmem.h"
#include "platform/iop/iop_modules.h"
#include "platform/log.h"
#include "platform/net/netif.h"
#include "platform/input/pad.h"
#include "platform/vif.h"

// ---- pads ---------------------------------------------------------------------------------

namespace {

// Pad states as the pad library numbers them.
enum { kPadFindCtp1 = 2, kPadStable = 6 };
const char* const kPadStateNames[8] = {"DISCONNECT", "FINDPAD", "FINDCTP1", "", "", "EXECCMD", "STABLE", "ERROR"};

// The controller id of the analogue mode.
constexpr int kAnalogMode = 7;
// 1/88 as the float the scaling uses.
constexpr uint32_t kStickFactorBits = 0x3C3A2E8B;

float stickFactor() {
  float f;
  std::memcpy(&f, &kStickFactorBits, sizeof f);
  return f;
}

float pressed(const unsigned char* report, int byte, int bit) {
  return (report[byte] >> bit) & 1 ? 0.0f : 1.0f;
}

}  // namespace

float VIPad::ScaleStick(unsigned char value) {
  if (value < 88) return -static_cast<float>(88 - value) * stickFactor();
  if (value < 168) return 0.0f;
  return static_cast<float>(value - 167) * stickFactor();
}

int VIPad::Init(int port, int slot) {
  if (!hostPadOpen(port, slot)) return -1;
  m_port = port;
  m_slot = slot;
  m_open = 1;
  m_now = 0;
  m_stopLarge = m_stopSmall = 0;
  m_actuators = 0;
  m_requestPending = 0;
  std::memset(m_actData, 0, sizeof m_actData);
  m_changed = 0;
  return 0;
}

void VIPad::Close() {
  if (!m_open) return;
  hostPadClose(m_port, m_slot);
  m_open = 0;
}

void VIPad::StopMotors() {
  if (MotorsUsable()) {
    const unsigned char off[6] = {};
    hostPadSetActuators(m_port, m_slot, off);
  }
  std::memset(m_actData, 0, sizeof m_actData);
}

int VIPad::Read(VIConsolePad& pad) {
  if (!m_open) return 0;
  if (m_requestPending) {
    int state = hostPadRequestState(m_port, m_slot);
    if (state == 1) return 0;
    if (state < 0) m_actuators = 0;
    m_requestPending = 0;
  }
  int state = hostPadState(m_port, m_slot);
  m_lastState = state;
  if (state != kPadFindCtp1 && state != kPadStable) {
    StopMotors();
    m_actuators = -1;
    m_changed = 0;
    m_stopLarge = m_stopSmall = 0;
    hostPrintf("pad not ready (%s)\n", kPadStateNames[state & 7]);
    return 0;
  }
  int mode = hostPadModeByte(m_port, m_slot) >> 4;
  if (m_actuators == -1) {
    int count = hostPadActuatorCount(m_port, m_slot);
    m_actuators = count == 2 ? 2 : 0;
    if (m_actuators == 2 && mode == kAnalogMode && hostPadActuatorVariable(m_port, m_slot, 0) == 0 &&
        hostPadActuatorVariable(m_port, m_slot, 1) > 0) {
      const uint8_t align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
      if (hostPadSetActuatorAlign(m_port, m_slot, align)) {
        m_requestPending = 1;
      } else {
        m_actuators = 0;
      }
    } else {
      m_actuators = 0;
    }
  }
  if (mode != kAnalogMode) {
    hostPadSetMainMode(m_port, m_slot, 1, 3);
    return 0;
  }
  int got = hostPadRead(m_port, m_slot, m_readBuffer);
  if (got < 1 || m_readBuffer[0] != 0) return 0;
  const unsigned char* r = m_readBuffer;
  pad.value[VIPadRightX] = ScaleStick(r[4]);
  pad.value[VIPadRightY] = ScaleStick(r[5]);
  pad.value[VIPadLeftX] = ScaleStick(r[6]);
  pad.value[VIPadLeftY] = ScaleStick(r[7]);
  pad.value[VIPadTriangle] = pressed(r, 3, 4);
  pad.value[VIPadSquare] = pressed(r, 3, 7);
  pad.value[VIPadCross] = pressed(r, 3, 6);
  pad.value[VIPadCircle] = pressed(r, 3, 5);
  pad.value[VIPadLeft] = pressed(r, 2, 7);
  pad.value[VIPadRight] = pressed(r, 2, 5);
  pad.value[VIPadUp] = pressed(r, 2, 4);
  pad.value[VIPadDown] = pressed(r, 2, 6);
  pad.value[VIPadL1] = pressed(r, 3, 2);
  pad.value[VIPadL2] = pressed(r, 3, 0);
  pad.value[VIPadR1] = pressed(r, 3, 3);
  pad.value[VIPadR2] = pressed(r, 3, 1);
  pad.value[VIPadStart] = pressed(r, 2, 3);
  pad.value[VIPadSelect] = pressed(r, 2, 0);
  pad.value[VIPadL3] = pressed(r, 2, 1);
  pad.value[VIPadR3] = pressed(r, 2, 2);
  return 1;
}

void VIPad::Process(long now) {
  m_now = now;
  if (!MotorsUsable()) return;
  if (m_stopLarge != 0 && m_stopLarge < now) {
    m_actData[1] = 0;
    m_stopLarge = 0;
    m_changed = 1;
  }
  if (m_stopSmall != 0 && m_stopSmall < now) {
    m_actData[0] = 0;
    m_stopSmall = 0;
    m_changed = 1;
  }
  if (m_changed) {
    hostPadSetActuators(m_port, m_slot, m_actData);
    m_changed = 0;
  }
}

int VIPad::VibrateLf(unsigned char speed, int duration) {
  if (!MotorsUsable()) return 0;
  m_actData[1] = speed;
  m_stopLarge = m_now + duration;
  m_changed = 1;
  return 0;
}

int VIPad::VibrateHf(int duration) {
  if (!MotorsUsable()) return 0;
  m_actData[0] = 1;
  m_stopSmall = m_now + duration;
  m_changed = 1;
  return 0;
}

// ---- DMA ----------------------------------------------------------------------------------

namespace {
// Nothing has been sent on channel 1 before the first wait.
int gFirstSync = 1;
constexpr uint32_t kChannel1Bit = 1u << 1;

HostDmaChannel channelOf(int channel) { return static_cast<HostDmaChannel>(channel); }

uint32_t chainControl(int channel) {
  uint32_t chcr = DMA_CHCR_FROM_MEMORY | DMA_CHCR_CHAIN | DMA_CHCR_STR;
  // The vector-unit interfaces take the tags' upper halves as VIF codes.
  if (channel == 0 || channel == 1) chcr |= DMA_CHCR_TTE;
  return chcr;
}
}  // namespace

void VIEEDMAReset() {
  hostDmaReset();
  hostDmaWriteControl(1);
  // Channel 1's completion drives the processor's condition flag.
  hostDmaWritePriority(hostDmaReadPriority() | kChannel1Bit);
  gFirstSync = 1;
}

void VIEEResetPath() {
  hostVifReset(HostVif::Vif1);
  hostGsResetPaths();
}

void VIEEDMASend(int channel, void* chain) {
  if (channel == 1) hostDmaClearStatus(kChannel1Bit);
  HostDmaChannel ch = channelOf(channel);
  hostDmaWrite(ch, HostDmaReg::Qwc, 0);
  hostDmaWrite(ch, HostDmaReg::Tadr, hostDmaAddress(chain));
  hostDmaWrite(ch, HostDmaReg::Chcr, chainControl(channel));
}

void VIEEDMASendN(int channel, void* data, int count) {
  if (channel == 1) hostDmaClearStatus(kChannel1Bit);
  HostDmaChannel ch = channelOf(channel);
  hostDmaWrite(ch, HostDmaReg::Madr, hostDmaAddress(data));
  hostDmaWrite(ch, HostDmaReg::Qwc, static_cast<uint32_t>(count));
  hostDmaWrite(ch, HostDmaReg::Chcr, DMA_CHCR_FROM_MEMORY | DMA_CHCR_STR);
}

void VIEEDMASync(int channel) {
  if (channel == 1 && gFirstSync) {
    gFirstSync = 0;
    return;
  }
  // The host's wait takes the place of polling the condition flag: it
  // returns once the channel has finished what it was given.
  hostDmaWait(channelOf(channel));
}

int VIEEDMAIsBusy() { return (hostDmaStatus() & kChannel1Bit) ? 0 : 1; }

void VIEEDebugVU0Memory(int, int) {}
void VIEEDebugVU1Memory(int, int) {}

// ---- I/O-processor modules ------------------------------------------------------------------

namespace {

int loadModule(const char* folder, const char* name, int argLength, const char* args) {
  hostPrintf("Loading module %s\n", name ? name : "(null)");
  if (!name || argLength < 0) return -1;
  char path[256];
  // A name cut to fit would load some other module, or none at all.
  if (std::strlen(folder) + std::strlen(name) + 2 >= sizeof path) return -1;
  VIString::snprintf(path, sizeof path, folder, name);
  int id;
  // Only a busy processor is worth asking again: a module missing from the
  // disc stays missing.
  while ((id = hostIopLoadModule(path, argLength, args)) == kHostIopModuleBusy) {
  }
  return id;
}

}  // namespace

int VIEELoadIrx(const char* name, int argLength, const char* args) {
  return loadModule("cdrom0:\\MODULES\\%s;1", name, argLength, args);
}

int VIEELoadIrx2(const char* name, int argLength, const char* args) {
  return loadModule("cdrom0:\\MODULES2\\%s;1", name, argLength, args);
}

int VIEEUnloadIrx(int id) {
  hostIopStopModule(id);
  return hostIopUnloadModule(id);
}

// ---- memory -------------------------------------------------------------------------------

int VIEEKBFree() {
  if (enableMallocWrapper) return MEM_FreeHeap / 1024;
  return static_cast<int>(hostLibcFreeBytes() / 1024);
}

// ---- network interfaces -----------------------------------------------------------------------

VINetworkStatus::~VINetworkStatus() {
  if (!m_buffer) return;
  VIMemFree(m_rawBuffer);
  m_rawBuffer = m_buffer = nullptr;
  hostPrintf("a1\n");
  hostNetIfClientStop();
  hostPrintf("a2\n");
}

int VINetworkStatus::Initialize() {
  hostPrintf("aa\n");
  if (hostNetIfClientStart(kBufferBytes, 8192, 32) != 0) return -1;
  unsigned char* raw = static_cast<unsigned char*>(VIMemAlloc(kBufferBytes + 64));
  if (!raw) return -1;
  hostPrintf("bb\n");
  VIMemFree(m_rawBuffer);
  m_rawBuffer = raw;
  m_buffer = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63));
  hostPrintf("cc\n");
  m_count = hostNetIfList(m_ids, kMaxInterfaces);
  hostPrintf("dd\n");
  if (m_count < 0) {
    m_count = 0;
    return -1;
  }
  return 0;
}

int VINetworkStatus::CheckNetwork() {
  if (!m_buffer) return 2;
  if (m_count == 0) return 1;
  for (int i = 0; i < m_count; ++i) {
    hostPrintf("whob?\n");
    int state = 0;
    if (hostNetIfState(m_ids[i], &state) == 0 && state == kHostNetIfUp) return 0;
  }
  return 1;
}
