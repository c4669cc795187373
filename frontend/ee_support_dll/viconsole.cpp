#include "frontend/ee_support_dll/viconsole.h"

#include <cstring>
#include <vector>

#include "frontend/core/files/vifile.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/ee_support_dll/vicdstream.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/viklv.h"
#include "platform/dma.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"

namespace {

// Argument blocks: 0-terminated texts one after another.
const char kKeyboardArgs[] = "hub=1\0dev=11\0ed=32\0gtd=64\0itd=64\0ioreq=128";
const char kNetCnfArgs[] = "icon=cdrom0:\\MODULES\\SYS_NET.ICO;1\0iconsys=cdrom0:\\MODULES\\ICON.SYS;1";
const char kInetCtlArgs[] = "-no_auto";
const char kDialSpdArgs[] = "dial=cdrom0:\\CONF\\NET\\DIAL_SPD.CNF;1";
const char kDialCxtArgs[] = "dial=cdrom0:\\CONF\\NET\\DIAL_CXT.CNF;1";

constexpr unsigned int kFeatureFlags = 0x300;
constexpr int kFieldTicks = 313;

bool load(const char* name, int length = 0, const char* args = nullptr) {
  return VIEELoadIrx(name, length, args) >= 0;
}

bool load2(const char* name, int length = 0, const char* args = nullptr) {
  return VIEELoadIrx2(name, length, args) >= 0;
}

void waitField() {
  if (hostThreadSelf() >= 0) VIEEFileDelay(kFieldTicks);
}

}  // namespace

int VIConsole::LoadNetworkModules(int connectionType, bool sceVendor) {
  switch (connectionType) {
    case kHostNetModem:
      if (!load("PPP.IRX")) return -1;
      if (sceVendor) {
        return load("DEV9.IRX") && load2("SPDUART.IRX", sizeof kDialSpdArgs, kDialSpdArgs) ? 0 : -1;
      }
      return load("CXTMDM.IRX", sizeof kDialCxtArgs, kDialCxtArgs) ? 0 : -1;
    case kHostNetPppoe:
      if (!load("PPP.IRX") || !load("PPPOE.IRX")) return -1;
      return LoadNetworkModules(kHostNetEthernet, sceVendor);
    case kHostNetEthernet:
      if (sceVendor) return load("DEV9.IRX") && load("SMAP.IRX") ? 0 : -1;
      return load("AN986.IRX") ? 0 : -1;
    default:
      return -1;
  }
}

int VIConsole::Init() {
  // The graphics path and the DMA controller start clean.
  VIEEResetPath();
  VIEEDMAReset();
  // A reboot of the I/O processor (with the image it keeps) forgets its
  // modules and its memory; it is asked for, and waited for, until it answers.
  while (!hostIopReboot(nullptr)) {
  }
  while (!hostIopSync()) {
  }
  if (!load("MEM2MB.IRX") || !load("SIO2MAN.IRX") || !load("MCMAN.IRX") || !load("MCSERV.IRX") ||
      !load("PADMAN.IRX") || !load("USBD.IRX") || !load2("LGKBM.IRX", sizeof kKeyboardArgs, kKeyboardArgs) ||
      !load("LIBSD.IRX") || !load("NETCNF.IRX", sizeof kNetCnfArgs, kNetCnfArgs) || !load("INET.IRX") ||
      !load("INETCTL.IRX", sizeof kInetCtlArgs, kInetCtlArgs)) {
    return -1;
  }
  if (hostThreadSelf() >= 0) hostThreadSetPriority(hostThreadSelf(), 2);
  VIMemCardLazyInit();
  VIMemCardStatus(nullptr);
  hostPadLibInit();
  VISoundDevice::SetBgmVersion(1);
  VISetFeatureFlags(kFeatureFlags);
  if (VICdStreamInit() != 0) {
    hostPrintf("VICdStreamInit() failed\n");
    return -1;
  }
  VIFile::EnableIopStreaming(1);
  if (!load("EZNETCTL.IRX") || !load("EZNETCNF.IRX")) return -1;

  std::vector<HostNetConfig> configs;
  if (hostNetCnfRead("mc0:", &configs) <= 0) return -1;
  const HostNetConfig* chosen = nullptr;
  for (const HostNetConfig& c : configs) {
    if (c.isDefault && c.valid) chosen = &c;
  }
  for (const HostNetConfig& c : configs) {
    if (!chosen && c.valid) chosen = &c;
  }
  if (!chosen) return -1;
  if (LoadNetworkModules(chosen->connectionType, chosen->vendor.rfind("SCE", 0) == 0) != 0) return -1;
  if (hostNetCnfApply(*chosen) != 0) return -1;
  int interfaces[1];
  if (!hostNetIfClientRunning()) hostNetIfClientStart(VINetworkStatus::kBufferBytes, 8192, 32);
  if (hostNetIfList(interfaces, 1) < 1) return -1;
  hostNetIfDown(interfaces[0]);
  hostNetIfUp(interfaces[0]);
  int state = 0;
  while (hostNetIfState(interfaces[0], &state) == 0 && state != kHostNetIfUp) waitField();
  if (state != kHostNetIfUp) return -1;
  if (!load("MSIFRPC.IRX") || !load("LIBNET.IRX")) return -1;

  if (m_pad.Init(0, 0) != 0) return -1;
  VIConsolePad record{};
  m_padPresent = m_pad.Read(record) == 1;
  VIStartKeyboardDriver();
  m_keyboard.Init();
  m_keyboardTurn = 1;
  m_padTurn = 1;
  return 0;
}

int VIConsole::Close() {
  m_keyboard.Free();
  VIStopKeyboardDriver();
  m_pad.Close();
  return 0;
}

int VIConsole::Process(long now) {
  m_pad.Process(now);
  return 0;
}

int VIConsole::GetInput(int* kind, void* record, int size) {
  if (!kind || !record) return -1;
  if (m_keyboardTurn) {
    VIConsoleKey key;
    if (m_keyboard.Read(key) == 1) {
      if (size < static_cast<int>(sizeof key)) return -1;
      std::memcpy(record, &key, sizeof key);
      *kind = KindKey;
      return 0;
    }
    m_keyboardTurn = 0;
  } else {
    m_keyboardTurn = 1;
  }
  if (!m_padTurn) {
    m_padTurn = 1;
    return 1;
  }
  if (size < static_cast<int>(sizeof(VIConsolePad))) return -1;
  VIConsolePad* pad = static_cast<VIConsolePad*>(record);
  if (m_pad.Read(*pad) == 1) {
    m_padPresent = 1;
  } else {
    for (float& v : pad->value) v = 0.0f;
    m_padPresent = 0;
  }
  *kind = KindPad;
  m_padTurn = 0;
  return 0;
}
