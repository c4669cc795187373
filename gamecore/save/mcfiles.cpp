/*
 * Builds the names and byte layouts of what goes on a memory card, and starts card handling.
 * MC_Init sets up the card library, the default settings, the file names, the size figures and the
 * icon description, then waits on a look for the debug marker and last starts the daemon that runs
 * the card modes. Configuration words and icon floats are written byte by byte, so their stored
 * order does not depend on the host.
 */
#include "gamecore/save/mcfiles.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/ramslot.h"
#include "platform/log.h"
#include "platform/input/pad.h"
#include "gamecore/save/mcmodes.h"

int32_t MC_GameConfig[kMcConfigWords];
int8_t MC_Debug = 0;
int disableMC = 0;
char markFileName[32];
char configFileName[32];
uint8_t iconHeader[kMcIconSysBytes];
int totalClusters = 0, slotClusters = 0, slotFootPrint = 0, bareSlotFootPrint = 0, totalFootPrint = 0;
mcDirEntry mcSlotList[kMcSlotListMax];
int mcSlotListCount = 0;

namespace {

// Writes the float's bits lowest byte first: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void putFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct SjisRow {
  char c;
  uint16_t code;
};
const SjisRow kSjisTable[] = {
    {' ', 0x8140}, {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195},
    {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
    {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8171}, {'=', 0x8181}, {'>', 0x8172},
    {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {'\\', 0x818F}, {']', 0x816E}, {'^', 0x814F}, {'_', 0x8151},
    {'`', 0x8165}, {'{', 0x816F}, {'|', 0x8162}, {'}', 0x8170}, {'~', 0x8150}};

}  // namespace

// Digits and letters form unbroken runs, so their codes are computed: 'C' gives 0x8260 + 2 =
// 0x8262. Other characters come from the table, and one without an entry gives 0.
unsigned short Ascii2Sjis(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned short>(0x824F + (c - '0'));
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned short>(0x8260 + (c - 'A'));
  if (c >= 'a' && c <= 'z') return static_cast<unsigned short>(0x8281 + (c - 'a'));
  for (const SjisRow& r : kSjisTable)
    if (static_cast<unsigned char>(r.c) == c) return r.code;
  return 0;
}

void AsciiString2Sjis(const unsigned char* src, unsigned short* dst) {
  // Each code is stored high byte first, so the units hold the bytes swapped.
  int i = 0;
  // dst needs one unit more than src has characters, for the closing zero.
  for (; src[i]; ++i) {
    const unsigned short code = Ascii2Sjis(src[i]);
    dst[i] = static_cast<unsigned short>(code >> 8 | (code & 0xFF) << 8);
  }
  dst[i] = 0;
}

void buildIconSys(uint8_t* out, const char* title) {
  std::memset(out, 0, kMcIconSysBytes);
  std::memcpy(out, "PS2D", 4);
  out[6] = kMcTitleSecondLine;
  const float light1[4] = {0.15f, 0.5f, -0.5f, 1.0f};
  const float colour1[4] = {1.0f, 0.96f, 0.92f, 1.0f};
  const float ambient[4] = {0.62f, 0.63f, 0.71f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    putFloat(out + 80 + 4 * i, light1[i]);
    putFloat(out + 128 + 4 * i, colour1[i]);
    putFloat(out + 176 + 4 * i, ambient[i]);
  }
  // 33 units: the title's 20 characters fit with their end.
  unsigned short units[34] = {};
  unsigned char text[34] = {};
  // Copying at most 33 characters into 34 zeroed ones keeps the text terminated however long the
  // title is.
  std::strncpy(reinterpret_cast<char*>(text), title ? title : "", 33);
  AsciiString2Sjis(text, units);
  std::memcpy(out + 192, units, 66);
  for (int view = 0; view < 3; ++view) std::memcpy(out + 260 + 64 * view, kMcIconName, std::strlen(kMcIconName));
}

void configToBytes(const int32_t* words, uint8_t* out) {
  for (int w = 0; w < kMcConfigWords; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * i));
}

void configFromBytes(const uint8_t* bytes, int32_t* words) {
  for (int w = 0; w < kMcConfigWords; ++w) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[4 * w + i]) << (8 * i);
    words[w] = static_cast<int32_t>(v);
  }
}

const char* getSlotName(int port, int slot, const char* slotCounts) {
  // One static buffer serves every call, so a name must be used or copied before the next one.
  static char name[8];
  if (port == -1 && slot == -1) {
    port = MCA_Port;
    slot = MCA_Slot;
  }
  if (port < 0 || port > 1 || slot < 0 || slot > 3) {
    name[0] = 0;
    return name;
  }
  // The letter appears only when the port has several slots: port 0, slot 0 is "1-A" with a
  // multitap and "1" without.
  const int slots = slotCounts ? slotCounts[port] : hostPadSlotCount(port);
  if (slots >= 2)
    std::snprintf(name, sizeof name, "%d-%c", port + 1, 'A' + slot);
  else
    std::snprintf(name, sizeof name, "%d", port + 1);
  return name;
}

unsigned short* memcardTitle(unsigned short* out) {
  constexpr int kCardSymbol = 137;
  usprintf(out, 128, textGetString("MemcardPS2"), kCardSymbol, getSlotName(-1, -1, nullptr));
  return out;
}

void getBestSlotName(char* out) {
  int number = 0;
  // Stops at the first free number: with slot0 and slot2 taken the result is slot1. If 0 to 63 are
  // all taken, the loop leaves 64.
  for (; number < 64; ++number) {
    bool taken = false;
    // The browser's list and the whole last listing: a new slot never takes
    // the name of one the list left out.
    for (int i = 0; i < mcSlotListCount + MCA_LastDirCount && !taken; ++i) {
      if (i < mcSlotListCount && i >= kMcSlotListMax) continue;
      const char* name = i < mcSlotListCount ? mcSlotList[i].name : MCA_DirContents[i - mcSlotListCount].name;
      // The product code has 12 characters and the underscore is the 13th, so the slot part starts
      // at index 13.
      if (strnlen(name, sizeof mcSlotList[i].name) <= 13) continue;
      int n = -1;
      char tail = 0;
      // The %c catches anything after the number: "slot3" converts one item and counts as taken,
      // "slot3x" converts two and does not.
      taken = std::sscanf(name + 13, "slot%d%c", &n, &tail) == 1 && n == number;
    }
    if (!taken) break;
  }
  std::snprintf(out, 32, "%s_slot%d", kMcProductCode, number);
}

void resetFile(const char* name) {
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeWrite, 0);
  MCA_Cmd(kMcaSeek, kRsLevelTable, 0, 0);
  MCA_Cmd(kMcaWrite, 0, 27 * kRsLevelEntry, 0);
  MCA_Cmd(kMcaClose, 0, 0, 0);
}

void MC_Init(int) {
  MCA_Init();
  gameSetDefaultGameConfig(-1);
  // The host's card library always starts.
  disableMC = 0;

  saveCheckPointCount = 0;
  MC_CheckPointAge = 0;
  MC_NewGame(1);

  std::snprintf(markFileName, sizeof markFileName, "%s", kMcProductCode);
  std::snprintf(configFileName, sizeof configFileName, "%s_config", kMcProductCode);

  // Sums the level budgets of each act and keeps the largest sum, so the footprint covers the
  // biggest act.
  int largest = 0;
  for (int a = 0; a < actCount; ++a) {
    int total = 0;
    for (int i = 0; i < actLevelCount[a]; ++i) total += actBudget(allActs[a][i].nominal);
    if (total > largest) largest = total;
  }
  bareSlotFootPrint = largest + 27 * kRsLevelEntry;
  totalClusters = 849;
  slotClusters = 715;
  slotFootPrint = kMcRamSlotBytes;
  totalFootPrint = 749404;

  buildIconSys(iconHeader, kMcGameTitle);

  // The debug marker in the top level of the card in port 1 turns on the
  // debug features.
  MC_Debug = 0;
  // Cleared first, so that a count left by an earlier listing cannot pass for the marker.
  MCA_LastDirCount = 0;
  MCA_Port = 0;
  MCA_Slot = 0;
  static int freeClusters = 0;
  int error = 0;
  MCA_Cmd(kMcaGetInfo, 0, 0, reinterpret_cast<intptr_t>(&freeClusters));
  MCA_Cmd(kMcaGetDir, reinterpret_cast<intptr_t>(kMcDebugMarker), 0, 0);
  if (!MCA_Sync(&error) && MCA_LastDirCount > 0) {
    MC_Debug = 1;
    hostPrint("MC_Init: debug marker found\n");
  }
  // The look for the marker borrowed port 0, slot 0; -1 means no card is chosen.
  MCA_Port = MCA_Slot = -1;
  mcStartDaemon();
}
