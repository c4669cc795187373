#include "gamecore/kernel/klv.h"

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/core/base/viimage.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/sound/sound.h"
#include "platform/iop/iop_modules.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/storage/memcard.h"
#include "frontend/game/viklv.h"
#include "gamecore/net/net.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/net/launch.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/save/save.h"

uint8_t coreBeenInKLV = 0;
KlvEntry klvEntry = klv_main;

namespace {

constexpr int kCoverStartBytes = 4 * 1024 * 1024;
constexpr int kCoverStepBytes = 256 * 1024;
constexpr int kMaxPort = 65535;

// A heap block from at or below the image's start to beyond its end, so that
// nothing the heap hands out while the front end runs lies inside the image.
void* takeCoveringBlock() {
  int size = kCoverStartBytes;
  for (;;) {
    void* block = memAlloc(size, "klv's protective blanket");
    const uint32_t start = hostMainMemAddress(block);
    if (start > _klvstart) hostAssertFailed("(int)temp<=(int)&_klvstart", "core.cc", 2390, "launchKLV", static_cast<int>(start));
    if (start + static_cast<uint32_t>(size) > _klvend) return block;
    memFree(block);
    size += kCoverStepBytes;
  }
}

// The C library's allocations of the libraries the front end uses go where the
// core's allocation functions send them while the front end runs.
struct LibraryAllocators {
  xmlFreeFunc free = nullptr;
  xmlMallocFunc malloc = nullptr;
  xmlReallocFunc realloc = nullptr;
  xmlStrdupFunc strdup = nullptr;
};

LibraryAllocators routeLibraryAllocations() {
  // The parser's own tables are made now, outside the front end's allocations,
  // so that they outlive the visit.
  xmlInitParser();
  LibraryAllocators saved;
  xmlMemGet(&saved.free, &saved.malloc, &saved.realloc, &saved.strdup);
  xmlMemSetup(__wrap_free, __wrap_malloc, __wrap_realloc, __wrap_strdup);
  return saved;
}

void restoreLibraryAllocations(const LibraryAllocators& saved) {
  xmlMemSetup(saved.free, saved.malloc, saved.realloc, saved.strdup);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A dotted quad of four decimal octets 0 to 255 that ends inside its buffer.
bool parseDottedQuad(const char* text, uint8_t out[4]) {
  if (std::memchr(text, 0, kKlvAddressChars) == nullptr) return false;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    int value = 0, digits = 0;
    while (isDigit(*p) && digits < 3) {
      value = value * 10 + (*p++ - '0');
      ++digits;
    }
    if (digits == 0 || isDigit(*p) || value > 255) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return *p == 0;
}

bool validPort(int port) { return port >= 1 && port <= kMaxPort; }

// The class key's text in 8-bit characters (the low byte of each unit).
void className(char* out, size_t size, const char* key) {
  const unsigned short* text = textGetString(key);
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  out[i] = 0;
}

}  // namespace

int klvLanguageCode(int gameLanguage) {
  switch (gameLanguage) {
    case 3:
      return 2;
    case 4:
      return 3;
    case 1:
      return 7;
    default:
      return 0;
  }
}

bool klvStoreLaunchReply(const KlvLaunchReply& reply, NetGameLaunchInfo* record) {
  if (reply.count < 1 || reply.count > 4 || reply.myIndex < 0 || reply.myIndex >= reply.count) return false;
  uint8_t publicAddress[4][4] = {}, localAddress[4][4] = {};
  int32_t publicPort[4] = {}, localPort[4] = {};
  for (int i = 0; i < reply.count; ++i) {
    if (!parseDottedQuad(reply.addresses[i], publicAddress[i]) || !validPort(reply.ports[i])) return false;
    publicPort[i] = reply.ports[i];
    if (parseDottedQuad(reply.localAddresses[i], localAddress[i])) {
      if (!validPort(reply.localPorts[i])) return false;
      localPort[i] = reply.localPorts[i];
    } else {
      for (int b = 0; b < 4; ++b) localAddress[i][b] = publicAddress[i][b];
      localPort[i] = publicPort[i];
    }
  }
  record->peerCount = static_cast<int8_t>(reply.count);
  record->hostIndex = 0;
  record->myIndex = static_cast<int8_t>(reply.myIndex);
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 4; ++b) {
      record->publicAddress[i][b] = publicAddress[i][b];
      record->localAddress[i][b] = localAddress[i][b];
    }
    record->publicPort[i] = publicPort[i];
    record->localPort[i] = localPort[i];
  }
  return true;
}

void launchKLV() {
  coreBeenInKLV = 1;
  lumpClear(50);
  coreLaunchKLV = 0;
  void* cover = takeCoveringBlock();
  // The front end is part of this program: its image needs no loading from the
  // disc, and its entry is called directly below.

  engineClear();
  corePrintIopMemory("preSoundSleep IOP %dk %dk\n");
  soundSleep();
  corePrintIopMemory("postSoundSleep IOP %dk %dk\n");
  keyboardFree();
  textureFreeCacheBuffer();
  corePrintIopMemory("preklv IOP %dk %dk\n");

  enableMallocWrapper = 1;
  memSetMark(0);
  const LibraryAllocators saved = routeLibraryAllocations();

  hostPrint("run constructors\n");
  for (VIConstructor* c = _klvctorsstart; c != _klvctorsend; ++c) (*c)();

  hostPrint("go go klv!\n");
  NetGameLaunchInfo& info = netGameLaunchInfo;
  info.description[sizeof info.description - 1] = 0;
  info.playerName[sizeof info.playerName - 1] = 0;
  info.raceKey[sizeof info.raceKey - 1] = 0;
  KlvLaunchReply reply = {};
  int mode = (info.flags & 1) ? 1 : 2;
  reply.count = 4;
  reply.myIndex = 0;
  char* addresses[4];
  char* localAddresses[4];
  for (int i = 0; i < 4; ++i) {
    addresses[i] = reply.addresses[i];
    localAddresses[i] = reply.localAddresses[i];
  }
  char classText[64];
  className(classText, sizeof classText, info.raceKey);
  const int result = klvEntry(info.description, &mode, &reply.count, addresses, reply.ports, &reply.myIndex,
                              localAddresses, reply.localPorts, !netInterfaceIsUp, info.playerName, classText,
                              gameDifficulty, klvLanguageCode(language));
  for (VIConstructor* d = _klvdtorsstart; d != _klvdtorsend; ++d) (*d)();
  hostPrint("a!\n");
  engineDisplayDisable = 10000;
  bool game = false;
  if (result == kKlvStartNetworkGame) {
    game = klvStoreLaunchReply(reply, &info);
    if (!game) hostPrint("klv: the front end's peers are not usable; no network game\n");
  }

  hostPrint("b!\n");
  const int sound = hostIopFindModule("visounddriver");
  if (sound >= 0) {
    hostIopStopModule(sound);
    hostIopUnloadModule(sound);
  }
  hostPrint("c!\n");
  corePrintIopMemory("postklv IOP %dk %dk\n");

  enableMallocWrapper = 0;
  memClearMark(0);
  restoreLibraryAllocations(saved);
  memDeleteMarked(0);
  memFree(cover);
  memScrambleFree();

  textureAllocateCacheBuffer();
  keyboardRestart();
  engineRestore();
  soundRestore(true);

  if (game) {
    MC_ProtectRamSlot = 1;
    netInterfaceIsUp = 1;
    fromKLVButEnteringGame = 1;
  } else {
    frontEndInit(0);
    rejectForeignModules();
    netInterfaceIsUp = 0;
  }
  fromKLV = 1;
  // The card library starts again: whatever command the front end left on it
  // is finished first.
  int cardResult = 0;
  hostMcSync(0, &cardResult);
  lumpLoad("fx.lmp");
  coreFindHaloTextures();
  lumpLock(50);
  MC_Reset();
  // The screen for a missing controller stays away while the controllers come back.
  for (pad& p : pads) p.connected = 120;
}

void extraKLVLinkIncluder() {
  volatile double sink = std::log10(10.0) + static_cast<double>(std::llround(0.5));
  std::time_t now = 0;
  sink = sink + static_cast<double>(std::localtime(&now) != nullptr);
  (void)sink;
}
