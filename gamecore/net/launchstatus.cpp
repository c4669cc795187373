// The launch status screen: see launchstatus.h.
#include "gamecore/net/launchstatus.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/launch.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hudmsg.h"

namespace {

// Draws the launch screen from launchPeers and netGameLaunchInfo, changing neither.
// showNetPlayerStatus makes two passes over the same column positions: boxes and busts first,
// then, between fontStart and fontEnd, the text of each column. The text pass also counts the
// other consoles that have finished, and that count together with netLaunchTimer picks the footer.
// When the host has gone quiet or has started without this console, one wrapped message replaces
// the columns.
constexpr int kLayer = 6;
constexpr unsigned kHeading = 0x80425D5Fu;
constexpr unsigned kBox = 0x80808080u;
constexpr unsigned kValue = 0x80404040u;
constexpr unsigned kReady = 0x80204020u;
constexpr unsigned kContacting = 0x80202040u;
constexpr unsigned kTransfer = 0x80004040u;
constexpr unsigned kDebug = 0x80000060u;
constexpr int kBoxWidth = 110, kBoxHeight = 108, kBoxThickness = 6;
constexpr int kShownNameChars = 11;
// Indexed by the race byte of the exchanged part, so the order must follow that byte's numbering,
// and the length must match the limit of 10 tested in drawColumnFrame.
const char* const kBusts[10] = {"b_bm.tex",   "b_bf.tex",   "b_wem.tex", "b_wef.tex", "b_hem.tex",
                                "b_hef.tex",  "b_osrm.tex", "b_osrf.tex", "b_dem.tex", "b_def.tex"};

void printCentered(int x, int y, unsigned colour, const unsigned short* text) {
  fontColor(colour, -1, 0);
  fontPrintCenteredu(x, y, const_cast<unsigned short*>(text), -1);
}
// The widened copy has room for 63 characters and the terminator, so callers must keep to that: a
// shown name has at most 14, the debug line at most 31.
void printCentered(int x, int y, unsigned colour, const char* text) {
  unsigned short wide[64];
  ustrcpy(wide, text);
  printCentered(x, y, colour, wide);
}
void printWrapped(int x, int y, int width, unsigned colour, unsigned short* text) {
  fontColor(colour, -1, 0);
  fontPrintWrapCenteredu(x, y, text, width, -100, 580, 21);
}

void drawBorder(int x, int y) {
  rectangleDraw(x, y, x + kBoxWidth, y + kBoxThickness, kLayer, kBox);
  rectangleDraw(x, y + kBoxHeight - kBoxThickness, x + kBoxWidth, y + kBoxHeight, kLayer, kBox);
  rectangleDraw(x, y, x + kBoxThickness, y + kBoxHeight, kLayer, kBox);
  rectangleDraw(x + kBoxWidth - kBoxThickness, y, x + kBoxWidth, y + kBoxHeight, kLayer, kBox);
}

// The pictures of launch index i's column: its box and, once the console is
// known, its bust. They are drawn before the text: a rectangle or a texture
// inside an open font batch would break the batch's packet.
void drawColumnFrame(int i, int n) {
  const int x = netLaunchColumnX(i, n);
  const launchPeer& p = launchPeers[i];
  drawBorder(x, 100);
  // The character travels in the handshake, so a peer still shaking hands gets an empty box. The
  // own column is exempt because it needs no exchange.
  if (p.state == kLaunchShake && i != netGameLaunchInfo.myIndex) return;
  const int race = p.exchanged[launchPart::kRace];
  // The busts come with the HUD's lump; without it the column shows no picture.
  if (race < 10 && lumpQuery("hud.lmp")) {
    if (auto* bust = static_cast<_texture*>(lumpFindResource("hud.lmp", kBusts[race])))
      textureDrawColor(bust, x + 4, 103, kLayer, kBox);
  }
}

// The state of launch index i as the column's text shows it; true when it counts as ready.
bool drawColumn(int i, int n) {
  const int x = netLaunchColumnX(i, n);
  const int cx = x + 54;
  const bool own = i == netGameLaunchInfo.myIndex;
  const launchPeer& p = launchPeers[i];
  unsigned short text[128];
  if (i == 0) {
    ustrcpy(text, textGetString("netLaunchHost"));
  } else {
    // Launch indices count from 0 but players from 1, so index 1 is shown as 2.
    usprintf(text, 128, textGetString("netLaunchOther"), i + 1);
  }
  printCentered(cx, 70, kHeading, text);
  if (p.state != kLaunchShake || own) {
    const uint8_t* part = p.exchanged;
    char name[16];
    netLaunchShownName(reinterpret_cast<const char*>(part + launchPart::kName), name, sizeof name);
    printCentered(cx, 211, kHeading, name);
    printCentered(cx, 245, kValue, textGetString("netLaunchLevel"));
    char number[16];
    std::snprintf(number, sizeof number, "%d", launchPartWord(part, launchPart::kLevel));
    printCentered(cx, 262, kValue, number);
    printCentered(cx, 279, kHeading, textGetString("netLaunchGold"));
    std::snprintf(number, sizeof number, "%d", launchPartWord(part, launchPart::kGold));
    printCentered(cx, 296, kValue, number);
  }
  bool ready = false;
  // The own column reads as ready but leaves the result false, so the caller's count covers other
  // consoles only.
  if (own) {
    printCentered(cx, 330, kReady, textGetString("netLaunchReady"));
  } else if (p.state == kLaunchShake) {
    printWrapped(cx, 330, 159, kContacting, textGetString("netLaunchContacting"));
  } else if (p.state <= kLaunchReceive) {
    // A transfer whose size is not yet known has total 0 and shows 0 percent instead of dividing
    // by zero; 250 of 1000 bytes shows 25.
    const float percent = p.total > 0 ? static_cast<float>(p.transferred) / static_cast<float>(p.total) * 100.0f : 0.0f;
    usprintf(text, 128, textGetString("netLaunchTransfer"), percent);
    printCentered(cx, 330, kTransfer, text);
  } else {
    printCentered(cx, 330, kReady, textGetString("netLaunchReady"));
    ready = true;
  }
  if (MC_Debug && !own) {
    const launchPeer& me = launchPeers[netGameLaunchInfo.myIndex];
    const int mine = me.resend[i];
    // Only the counters towards indices 0 and 1 lie inside the 128 exchanged bytes, at offsets 120
    // and 124. Index 2 would read at 128, past the end, so higher indices take 0.
    const int theirs = netGameLaunchInfo.myIndex < 2
                           ? launchPartWord(p.exchanged, launchPart::kResend + 4 * netGameLaunchInfo.myIndex)
                           : 0;
    if (mine != 0 || theirs != 0) {
      char line[32];
      std::snprintf(line, sizeof line, "dev fail=%d\n", mine);
      printCentered(cx, 347, kDebug, line);
    }
  }
  return ready;
}

}  // namespace

// Columns are 158 apart and the row stays centred on x = 320: two 110-wide boxes start at 186 and
// 344 and end at 454, as far from 320 as 186 is.
int netLaunchColumnX(int i, int n) { return 344 - 79 * n + 158 * i; }

void netLaunchShownName(const char* name, char* out, int size) {
  // The name field has 32 bytes, so the count stops at 31 even if no terminator arrived.
  const int length = static_cast<int>(strnlen(name, 31));
  if (length <= kShownNameChars) {
    std::snprintf(out, static_cast<size_t>(size), "%.*s", length, name);
  } else {
    // A 12-character name becomes its first 11 and three dots, which with the terminator needs 15
    // bytes of out.
    std::snprintf(out, static_cast<size_t>(size), "%.*s...", kShownNameChars, name);
  }
}

void showNetPlayerStatus() {
  // peerCount is a signed byte from a shared record; the clamp keeps every index below within
  // launchPeers.
  const int n = netGameLaunchInfo.peerCount < 0 ? 0
                : netGameLaunchInfo.peerCount > kLaunchMaxPeers ? kLaunchMaxPeers
                                                                : netGameLaunchInfo.peerCount;
  const bool columns = !(hostStartedWithoutMe || netLaunchExpirationCount > 2250);
  if (columns)
    for (int i = 0; i < n; ++i) drawColumnFrame(i, n);
  fontStart(smallFont, kLayer, kHeading, -1);
  int ready = 0;
  if (!columns) {
    printWrapped(320, 200, 400, kHeading,
                 textGetString(hostStartedWithoutMe ? "netLaunchStartedWithoutMe" : "netLaunchNoHost"));
  } else {
    for (int i = 0; i < n; ++i)
      if (drawColumn(i, n)) ++ready;
  }
  fontEnd();
  const bool host = netGameLaunchInfo.myIndex == 0;
  // A running start countdown wins over the host's prompt, and the prompt needs at least one other
  // console ready. Without columns the count stays 0.
  if (netLaunchTimer > 0) {
    usprintf(hudFooterUni, 128, textGetString("netLaunchStarting"), padBackButtonFontChar);
  } else if (host && ready > 0) {
    usprintf(hudFooterUni, 128, textGetString("netLaunchHostPrompt"), padAcceptButtonFontChar, padBackButtonFontChar);
  } else {
    usprintf(hudFooterUni, 128, textGetString("MemcardBack"), padBackButtonFontChar);
  }
  // The box narrows by 79 for each console short of four: 644 for four, 486 for two.
  hudShowMsg(textGetString("netLaunchTitle"), nullptr, hudFooterUni, 0x80, 644 - 79 * (4 - n), 302);
}
