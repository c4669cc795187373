/*
 * Keeps a console's side of the lobby: it logs in to the gateway, creates, lists and joins games,
 * and exchanges packets with the other consoles until a game starts. Requests go out through the
 * OrvanGatewayAPI base, and the on... callbacks and notify... calls bring the answers, which move
 * state. process(), run once a frame, reads that state to choose between hostSends() and
 * joinerSends(), then calls receivePeer(). playerCount counts the host, so the first playerCount -
 * 1 client records are the ones in use. When a game starts, the peer table is copied to globals
 * before Finish() and Reset().
 */
#include "frontend/core/base/viimage.h"
#include "frontend/game/viorvaninterface.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/game/vipeerpackets.h"
#include "frontend/game/vilobbywindow.h"
#include "platform/hostmem.h"
#include "platform/log.h"

using OrvanService::Blob;
using OrvanService::MatchGameAttrs;
using OrvanService::OrvanGatewayAPI;

// Set by onConnect() and cleared by onDisconnect(). process() sends no session touch and no
// delayed login while it is 0.
int connected = 0;
// The time of the last touch period's start, from the same clock as now(). At 0, the first
// process() begins a period as soon as the clock has passed kTouchPeriodMs.
std::uint64_t g_lastSessionTouch = 0;
// Raised once at the end of process(), so sendFrame() gives the same answer throughout one frame.
int g_orvanFrameCount = 0;

namespace {

// Text rows of the user interface's string table.
enum : int {
  kRowCreated = 1384,
  kRowNameTaken = 1371,
  kRowNoAnswer = 1861,
  kRowLoginTitle = 1300,
  kRowLoginRefused = 1301,
  kRowBusy = 1837,
  kRowStartTitle = 1827,
  kRowStartAlone = 1864,
  kRowStartNotReady = 1865,
  kRowCancelTitle = 1838,
  kRowJoinTitle = 1840,
  kRowCancelled = 1854,
  kRowCancelFailTitle = 1835,
  kRowCancelFailed = 1855,
  kRowDiscoveryFailed = 1841,
  kRowConnecting = 1839,
  kRowGameCreated = 1848,
  kRowGameNameTaken = 1847,
  kRowCreateRefused40 = 1849,
  kRowCreateFailed = 1850,
  kRowGamesFound = 1851,
  kRowNoGames = 1852,
  kRowNoSuchGame = 1853,
  kRowKickTitle = 1869,
  kRowNoSuchPlayer = 1872,
  kRowHostFound = 1842,
  kRowHostHeard = 1843,
  kRowOwnAddressKnown = 1856,
  kRowHostSilent = 1858,
  kRowRemoved = 1871,
};

constexpr const char* kHostPageMain = "data/ui/KLVMains.xml";
constexpr const char* kJoinPageMain = "data/ui/KLVMainc.xml";
constexpr const char* kHostGamePage = "data/ui/GameServ.xml";
constexpr const char* kJoinGamePage = "data/ui/GameClnt.xml";
constexpr const char* kFindGamePage = "data/ui/FindGame.xml";

// The most 16-bit units of the terms handed on, the terminator included
// (614,400 bytes).
constexpr int kRulesUnits = 307200;
// The dialog's body holds at most this many characters.
constexpr int kDialogUnits = 2048;
// KickPlayer() sends this as a packet of four bytes, lowest first.
constexpr std::uint32_t kKickedKind = 14;

// The user data of the automatic login, which tells its answer apart from
// that of a login the user asked for on a page.
int gAutoLoginTag;

// The settings are built on the first call, so a caller that runs during static construction still
// gets filled ones.
VILobbySettings& settingsSlot() {
  static VILobbySettings settings = [] {
    HostAllocScope hostAllocScope;
    return defaultLobbySettings();
  }();
  return settings;
}

// The gateway host: the setting, else the host override, else the default.
std::string chooseHost(const char* fileHost) {
  // The host is chosen when the interface is constructed. An empty setting counts as not set,
  // whereas an override counts as soon as its pointer is not null.
  const VILobbySettings& s = lobbySettings();
  std::string host;
  const char* source;
  if (!s.gatewayHost.empty()) {
    host = s.gatewayHost;
    source = "setting";
  } else if (fileHost) {
    host = fileHost;
    source = "host file";
  } else {
    host = s.defaultGatewayHost;
    source = "default";
  }
  hostPrintf("Lobby host %s (%s)\n", host.c_str(), source);
  return host;
}

std::uint64_t now() { return VITimer::GetTime(); }

// A null text contains nothing, so a page without a name fails the test instead of crashing it.
bool contains(const char* text, const char* word) { return text && std::strstr(text, word) != nullptr; }

// A null source is copied as an empty string, so callers can pass on optional callback arguments
// unchecked.
void copyText(char* dst, std::size_t size, const char* src) { VIString::strcpy8(dst, static_cast<unsigned>(size), src ? src : ""); }

// The name as the pages show it: cut before its first "[".
void cutBeforeBracket(char* dst, std::size_t size, const char* name) {
  // The copy comes first, so the cut touches only dst. "Arena[2]" becomes "Arena", and a name
  // without a bracket stays whole.
  copyText(dst, size, name);
  if (char* bracket = std::strchr(dst, '[')) *bracket = '\0';
}

// The page fields of each player's row, named once: the host's rows are
// written every frame.
struct PlayerRowFields {
  const char* name;
  const char* className;
  const char* level;
};
// Indexed by player number minus one, so player 1, the host, is entry 0. A row left out here would
// put null field names into the page calls.
constexpr PlayerRowFields kPlayerRowFields[VIOrvanInterface::kMaxPlayers] = {
    {"Player1Name", "Player1Class", "Player1Level"},
    {"Player2Name", "Player2Class", "Player2Level"},
    {"Player3Name", "Player3Class", "Player3Level"},
    {"Player4Name", "Player4Class", "Player4Level"},
};

// A player's level as the rows show it: "L" and the number.
void levelText(char (&out)[32], int level) { VIString::snprintf(out, sizeof out, "L%i", level); }

}  // namespace

VILobbySettings defaultLobbySettings() {
  VILobbySettings s;
  s.defaultGatewayHost = "127.0.0.1";
  s.testServerShortName = "lobbytest";
  s.testServerFullName = "lobbytest.localdomain";
  s.autoLoginName = "foo";
  s.autoLoginPassword = "wuj";
  return s;
}

const VILobbySettings& lobbySettings() { return settingsSlot(); }

// A gateway host set here counts only for an interface constructed afterwards. The test server
// names and the automatic login are read at each use, so those take effect at once.
void setLobbySettings(const VILobbySettings& settings) {
  HostAllocScope hostAllocScope;
  settingsSlot() = settings;
}

// The port depends on the default language: 2 gives 40802, 3 gives 40803 and any other value
// 40804. Each is above 32767, so the constructor's cast to short makes it negative: 40804 becomes
// -24732, with the same sixteen bits.
unsigned short GetKLVPort() {
  switch (VILanguage::GetDefault()) {
    case 2:
      hostPrint("Using French port 40802\n");
      return 40802;
    case 3:
      hostPrint("Using French port 40803\n");
      return 40803;
    default:
      hostPrint("Using UK port 40804\n");
      return 40804;
  }
}

// chooseHost() returns a temporary string, which lives until the base constructor has returned.
// The base may use the pointer during construction but must not keep it.
VIOrvanInterface::VIOrvanInterface(VILobbyWindow* owner_, const char* host)
    : OrvanGatewayAPI(kGameCode, chooseHost(host).c_str(), static_cast<short>(GetKLVPort())),
      owner(owner_),
      socket(-1) {
  if (host) hostPrintf("Using KLVServer (%s)\n", host);
  // Starts the idle clock. With a zero here, process() could ask about leaving the lobby on its
  // first frame.
  lastActivity = now();
}

VIOrvanInterface::~VIOrvanInterface() = default;

// Clears what belongs to one game and is the last step of leaving one. The session, the open
// socket, this console's own addresses and the ids and names of the listed games stay, so another
// game can follow without a new login. hostSends() relies on this when it cancels with sessionId
// after the call.
void VIOrvanInterface::Reset() {
  maxPlayers = 0;
  playerCount = 0;
  chosenMatchGameId = 0;
  gameName[0] = '\0';
  discoveryHost[0] = '\0';
  discoveryAddress = VIInetAddress{};
  hostAddressText[0] = '\0';
  hostAddress = VIInetAddress{};
  for (VIClientRecord& c : clients) c = VIClientRecord{};
  state = kNoGame;
  gameDescription[0] = '\0';
  std::memset(gameDescriptions, 0, sizeof gameDescriptions);
  hostLanAddress = VIInetAddress{};
  std::memset(hostLanTexts, 0, sizeof hostLanTexts);
  discoveryEmptyLogged = false;
}

// Goes further than Reset(): it also drops the session, the socket, the game list and both of this
// console's own addresses. The flag connected and the peer globals are left alone.
void VIOrvanInterface::ForgetAll() {
  Reset();
  if (socket.IsConnected()) socket.Close();
  // openPeerSocket() sets kPeerPort again before it next opens the socket.
  socket.SetLocalPort(-1);
  std::memset(sessionId, 0, sizeof sessionId);
  sessionIdLength = 0;
  discoveryPort = 0;
  hostPort = 0;
  gamesFound = 0;
  std::memset(matchGameIds, 0, sizeof matchGameIds);
  std::memset(hostPorts, 0, sizeof hostPorts);
  std::memset(hostAddressTexts, 0, sizeof hostAddressTexts);
  std::memset(gameNames, 0, sizeof gameNames);
  startTime = 0;
  lanAddress = VIInetAddress{};
  std::memset(lanAddressText, 0, sizeof lanAddressText);
  lastHeardFromHost = 0;
  // The present time and not zero, because process() would take a zero for a long silence and call
  // ForceDisconnect().
  lastActivity = now();
  ownPublicAddress = VIInetAddress{};
  autoLoginDue = false;
  autoLoginAt = 0;
}

void VIOrvanInterface::SetLanAddressText(const char* text) { copyText(lanAddressText, sizeof lanAddressText, text); }

// ---- the owner's page and dialog -----------------------------------------

void VIOrvanInterface::showTitle(int row, const char* action) {
  // Without a dialog the title is dropped, so the callbacks need not check whether the window has
  // made one yet.
  if (VILobbyDialog* dialog = owner->GetDialog()) dialog->Show(owner->GetWord(row), action);
}

void VIOrvanInterface::showText(int row, bool busy) {
  if (VILobbyDialog* dialog = owner->GetDialog()) dialog->SetText(owner->GetWord(row), busy);
}

// Fills the row's text with one value, such as a game name, and shows it without the busy dots.
// The size passed on is in bytes: 2048 characters of 16 bits are 4096 bytes.
void VIOrvanInterface::showText(int row, const char* value) {
  VILobbyDialog* dialog = owner->GetDialog();
  if (!dialog) return;
  unsigned short text[kDialogUnits];
  VILobbyFillRow(text, sizeof text, owner->GetWord(row), value);
  dialog->SetText(text, false);
}

void VIOrvanInterface::unlockDialog() {
  if (VILobbyDialog* dialog = owner->GetDialog()) dialog->UnLock();
}

void VIOrvanInterface::hideDialog() {
  if (VILobbyDialog* dialog = owner->GetDialog()) dialog->Hide();
}

void VIOrvanInterface::setPageValue(const char* name, const char* text) {
  // The value goes to whichever page is on top at that moment, so a caller that opens a page has
  // to do so before it sets the page's fields.
  if (VILobbyPage* page = owner->GetCurrentPage()) page->SetStringValue(name, text);
}

void VIOrvanInterface::setPageRow(const char* name, int row) {
  if (VILobbyPage* page = owner->GetCurrentPage()) page->SetStringValue(name, owner->GetWord(row));
}

void VIOrvanInterface::takeHostName(char (&out)[kTextBytes], const char* host) const {
  const VILobbySettings& s = lobbySettings();
  // Swaps the test server's short name for its full one: with the default settings "lobbytest" is
  // stored as "lobbytest.localdomain". An empty short name turns the swap off. host must not be
  // null, which both callers check first.
  if (!s.testServerShortName.empty() && s.testServerShortName == host)
    copyText(out, sizeof out, s.testServerFullName.c_str());
  else
    copyText(out, sizeof out, host);
}

// ---- the session -----------------------------------------------------------

void VIOrvanInterface::keepSession(const unsigned short* session) {
  // Copies at most kSessionUnits - 1 units and closes them with a 0, so a longer identifier is
  // cut. A null session leaves an empty one with length 0.
  int n = 0;
  for (; session && session[n] && n < kSessionUnits - 1; ++n) sessionId[n] = session[n];
  sessionId[n] = 0;
  sessionIdLength = n;
}

void VIOrvanInterface::loginAutomatically() {
  // Cleared before the request goes out, or process() would send another login on each frame until
  // the answer came.
  autoLoginDue = false;
  const VILobbySettings& s = lobbySettings();
  const Base::string16 name = VILobbyWiden(s.autoLoginName.c_str());
  const Base::string16 password = VILobbyWiden(s.autoLoginPassword.c_str());
  // The tag's address travels as user data and comes back in onLogin(). Only the address matters,
  // not the value stored there.
  login(name.c_str(), password.c_str(), &gAutoLoginTag);
}

void VIOrvanInterface::onConnect() {
  connected = 1;
  hostPrint("Connected to orvan interface\n");
  loginAutomatically();
}

void VIOrvanInterface::onDisconnect() {
  connected = 0;
  // A login that is still due is dropped, since onConnect() logs in by itself at the next
  // connection.
  autoLoginDue = false;
  hostPrint("Disconnected from orvan interface\n");
}

// Result 0 is success, 1 means no answer came, and any other value is a refusal.
void VIOrvanInterface::onLogin(unsigned int track, int result, const unsigned short* session, void* userData) {
  hostPrintf("VIOrvanInterface::onLogin(%i, %i)\n", static_cast<int>(track), result);
  // Done before the result is looked at, so the user gets the dialog back whichever way the login
  // went.
  unlockDialog();
  if (result == 0) {
    keepSession(session);
    return;
  }
  // The user did not ask for the automatic login, so its failures go to the log and not to the
  // dialog.
  if (userData == &gAutoLoginTag) {
    // No answer in time is asked again at once; a refusal only once per
    // touch period, so that a refusing service is not flooded.
    if (result == 1) {
      // Without a connection nothing is sent, as the next onConnect() starts a login anyway.
      if (connected) loginAutomatically();
    } else {
      hostPrintf("Automatic login refused (%i)\n", result);
      autoLoginDue = true;
      autoLoginAt = now() + kTouchPeriodMs;
    }
    return;
  }
  showTitle(kRowLoginTitle);
  showText(result == 1 ? kRowNoAnswer : kRowLoginRefused);
}

// A new account also brings a session, which is kept just as after a login, so no separate login
// follows. Without an application the joiner's main page is opened, since only mode 1 selects the
// host's.
void VIOrvanInterface::onCreateAccount(unsigned int track, int result, const unsigned short* session, void*) {
  hostPrintf("VIOrvanInterface::onCreateAccount(%i, %i)\n", static_cast<int>(track), result);
  switch (result) {
    case 0: {
      unlockDialog();
      showText(kRowCreated);
      keepSession(session);
      VILobbyApp* app = owner->GetLobbyApp();
      owner->AddPage(app && app->GetMode() == 1 ? kHostPageMain : kJoinPageMain);
      return;
    }
    case 1:
      return showText(kRowNoAnswer);
    case 36:
      return showText(kRowNameTaken);
    // These three codes map to consecutive rows, so code 38 shows row 1844 + 1 = 1845. The rows
    // have to stay adjacent and in this order in the string table.
    case 37:
    case 38:
    case 39:
      // 1844 to 1846.
      return showText(1844 + (result - 37));
    default:
      return;
  }
}

void VIOrvanInterface::onTouchSession(unsigned int track, int result, void*) {
  hostPrintf("VIOrvanInterface::onTouchSession(%i, %i)\n", static_cast<int>(track), result);
  // Any answer but a time-out shows that the service is there, even a refusal, and so pushes back
  // the idle limit that process() checks.
  if (result != 1) lastActivity = now();
}

void VIOrvanInterface::onGetOrvanStats(unsigned int track, int result, unsigned int usersLoggedInGame, unsigned int,
                                       unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                                       unsigned int, void*) {
  hostPrintf("VIOrvanInterface::onGetOrvanStats(%i, %i)\n", static_cast<int>(track), result);
  if (result != 0) return;
  char text[16];
  VIString::snprintf(text, sizeof text, "%i", static_cast<int>(usersLoggedInGame));
  setPageValue("PlayersConnected", text);
}

// ---- games -------------------------------------------------------------------

void VIOrvanInterface::createPublicGame(int maxPlayers_, const unsigned short* session, short shortParam,
                                        unsigned int param1, unsigned int param2, unsigned int param3,
                                        const unsigned short* name, const MatchGameAttrs& attrs,
                                        const unsigned short* extraText, void* userData) {
  // The limit and the name are kept before the request goes out, because the answer carries
  // neither and gameCreated() needs both for the dialog, the page and the published data. A limit
  // below 0 becomes 0, and one above kMaxPlayers becomes kMaxPlayers.
  maxPlayers = std::clamp(maxPlayers_, 0, kMaxPlayers);
  VILobbyNarrow(gameName, sizeof gameName, name);
  OrvanGatewayAPI::createPublicGame(session, shortParam, param1, param2, param3, name, attrs, extraText, userData);
}

void VIOrvanInterface::createPrivateGame(int maxPlayers_, const unsigned short* session, const unsigned short* name,
                                         const unsigned short* extraText, void* userData) {
  // Kept for gameCreated() in the same way as for a public game.
  maxPlayers = std::clamp(maxPlayers_, 0, kMaxPlayers);
  VILobbyNarrow(gameName, sizeof gameName, name);
  OrvanGatewayAPI::createPrivateGame(session, name, extraText, userData);
}

// The common answer to both kinds of request. wholeName decides whether the page shows a private
// game's full name or a public game's name cut before its bracket.
void VIOrvanInterface::gameCreated(const char* callback, unsigned int track, int result, const char* host, int port,
                                   bool wholeName) {
  hostPrintf("VIOrvanInterface::%s(%i, %i)\n", callback, static_cast<int>(track), result);
  // Records of an earlier game are wiped whatever the result, so none of them can be taken for a
  // joiner of this one.
  for (VIClientRecord& c : clients) c = VIClientRecord{};
  switch (result) {
    case 0: {
      showText(kRowGameCreated, gameName);
      discoveryPort = port;
      // A null host keeps the previous discovery host. With a new name the old address has to be
      // made invalid, or resolveDiscovery() would go on using it.
      if (host) {
        takeHostName(discoveryHost, host);
        discoveryAddress = VIInetAddress{};
      }
      state = kHostCreated;
      // Has to come before the values are set, because setPageValue() writes to the top page.
      owner->AddPage(kHostGamePage);
      char shown[kTextBytes];
      if (wholeName)
        copyText(shown, sizeof shown, gameName);
      else
        cutBeforeBracket(shown, sizeof shown, gameName);
      setPageValue("GameName", shown);
      // The host is the first player. This call also publishes the game data for the first time,
      // still without a LAN address unless one is already known.
      UpdateNumPlayers(1);
      return;
    }
    case 36:
      return showText(kRowGameNameTaken, gameName);
    case 40:
      return showText(kRowCreateRefused40);
    case 1:
      return showText(kRowNoAnswer);
    default:
      return showText(kRowCreateFailed);
  }
}

void VIOrvanInterface::onCreatePublicGame(unsigned int track, int result, const char* host, int port, void*) {
  gameCreated("onCreatePublicGame", track, result, host, port, false);
}

void VIOrvanInterface::onCreatePrivateGame(unsigned int track, int result, const char* host, int port, void*) {
  gameCreated("onCreatePrivateGame", track, result, host, port, true);
}

// Answers both a search by the user and the periodic refresh from process(). It fills several
// arrays in parallel, where index i means the same game in each of them and in the page's list.
void VIOrvanInterface::onMatchGame(int track, int result, unsigned int count, const unsigned short* const* locations,
                                   const unsigned short* const* names, const unsigned short* const*,
                                   const int* ids, const Blob* blobs, void*) {
  hostPrintf("VIOrvanInterface::onMatchGame(%i, %i)\n", track, result);
  if (result == 1) return showText(kRowNoAnswer);
  if (result != 0 || count == 0) {
    showText(kRowNoGames);
    // A search that succeeded but found nothing empties the list. A refusal leaves the games
    // already listed as they are.
    if (result == 0) {
      gamesFound = 0;
      VILobbyPage* page = owner->GetCurrentPage();
      if (VILobbyList* list = page ? page->GetComboBox("GameName") : nullptr) list->Clear();
    }
    return;
  }
  // The comparison is made unsigned, so a huge count is cut to kMaxGames before it becomes an int.
  const int listed = static_cast<int>(std::min<unsigned int>(count, kMaxGames));
  if (count > static_cast<unsigned int>(kMaxGames))
    hostPrintf("Listing the first %i of %u games\n", kMaxGames, count);

  VILobbyPage* page = owner->GetCurrentPage();
  // The page is opened only when it is not already on top. Otherwise each periodic refresh would
  // put one more copy of it on the stack.
  if (!page || !contains(page->GetName(), "FindGame")) {
    char number[16];
    VIString::snprintf(number, sizeof number, "%i", listed);
    showText(kRowGamesFound, number);
    owner->AddPage(kFindGamePage);
    // Read again because the new page should now be on top. If it could not be built, this is
    // still the old page or null, which the checks below allow for.
    page = owner->GetCurrentPage();
  }
  VILobbyList* list = page ? page->GetComboBox("GameName") : nullptr;
  bool remembered = false;
  int rememberedId = 0;
  if (list) {
    // The selection is remembered by game id and not by position, since a refresh may bring the
    // games in another order. It has to be read before the list is cleared and before the loop
    // overwrites matchGameIds.
    const int selected = list->GetSelectedIndex();
    if (inList(selected)) {
      remembered = true;
      rememberedId = matchGameIds[selected];
    }
    list->Clear();
  }
  // Needed because a game whose data is too short to hold a LAN address does not write its entry,
  // which would otherwise keep the address of the game listed there before.
  std::memset(hostLanTexts, 0, sizeof hostLanTexts);

  int selection = 0;
  for (int i = 0; i < listed; ++i) {
    VILobbyNarrow(gameNames[i], sizeof gameNames[i], names ? names[i] : nullptr);

    // The game data: "players:description" up to its first 0, then the
    // host's LAN address at offset 220 when the data reaches that far.
    const std::uint8_t* data = blobs ? blobs[i].getData() : nullptr;
    const std::uint32_t size = data ? blobs[i].getSize() : 0;
    // The text may run up to the LAN address when the data reaches it. Shorter data is limited by
    // its own size and by what a description can hold.
    const std::uint32_t textEnd =
        std::min<std::uint32_t>(size, size > kGameDataLanOffset - 1 ? kGameDataLanOffset : kDescriptionBytes - 1);
    std::uint32_t textLength = 0;
    while (textLength < textEnd && data[textLength]) ++textLength;
    // For "2 / 4:Fun" textLength is 9 and colon stops at 5, so players becomes "2 / 4" and
    // described is 9 - 5 - 1 = 3. Without a colon the whole text counts as players and the
    // description is empty.
    std::uint32_t colon = 0;
    while (colon < textLength && data[colon] != ':') ++colon;
    char players[kDescriptionBytes];
    // Also covers a game without data, where data is null and must not reach memcpy.
    if (size == 0) {
      copyText(players, sizeof players, "?");
    } else {
      std::memcpy(players, data, colon);
      players[colon] = '\0';
    }
    std::uint32_t described = colon < textLength ? textLength - colon - 1 : 0;
    if (described > 0) std::memcpy(gameDescriptions[i], data + colon + 1, described);
    gameDescriptions[i][described] = '\0';
    if (size > kGameDataLanOffset - 1) {
      std::uint32_t n = 0;
      // Stops at a 0, at the end of the data or when the entry is full, so the address need not be
      // terminated in the data.
      while (n < kLanTextBytes - 1 && kGameDataLanOffset + n < size && data[kGameDataLanOffset + n]) {
        hostLanTexts[i][n] = static_cast<char>(data[kGameDataLanOffset + n]);
        ++n;
      }
      hostLanTexts[i][n] = '\0';
    }

    // The four extra bytes are for the space, the two brackets and the terminator.
    char line[kTextBytes + kDescriptionBytes + 4];
    VIString::snprintf(line, sizeof line, "%s (%s)", gameNames[i], players);
    if (list) list->AddOption(line);

    matchGameIds[i] = ids ? ids[i] : 0;
    // When the remembered game is gone, selection stays 0, the first game listed.
    if (remembered && matchGameIds[i] == rememberedId) selection = i;

    char location[kTextBytes];
    VILobbyNarrow(location, sizeof location, locations ? locations[i] : nullptr);
    // A game with a bad location still keeps its row, because dropping it would shift the list
    // against the arrays.
    if (!VILobbySplitLocation(location, hostAddressTexts[i], sizeof hostAddressTexts[i], &hostPorts[i]) &&
        location[0])
      hostPrintf("Game %i has no usable location\n", i);
  }
  gamesFound = listed;
  // At least one game is listed here, so row 0 exists even when nothing was remembered. The help
  // text has to come from the same row as the selection.
  if (list) list->SetValue(selection);
  if (page) page->SetStringValue("HelpText", gameDescriptions[selection]);
}

// The answer when a game was looked up by name instead of being picked from the list. It sets up
// the same fields as SetGameCodeByIndex() and then asks for client discovery.
void VIOrvanInterface::onGetGame(int track, int result, const unsigned short* gameLocation, const unsigned short*,
                                 int matchGameID, void*) {
  hostPrintf("VIOrvanInterface::onGetGame(%i, %i)\n", track, result);
  if (result == 1) return showText(kRowNoAnswer);
  if (result != 0) return showText(kRowNoSuchGame);
  char location[kTextBytes];
  char host[kTextBytes];
  int port = 0;
  VILobbyNarrow(location, sizeof location, gameLocation);
  // The location has to split into a host and a port. If it does not, the user is told that there
  // is no such game, and no page is opened.
  if (!VILobbySplitLocation(location, host, sizeof host, &port)) {
    hostPrint("The game's location is not an address and port\n");
    return showText(kRowNoSuchGame);
  }
  // Opened before the status and the name are set, as both go to the top page.
  owner->AddPage(kJoinGamePage);
  chosenMatchGameId = matchGameID;
  copyText(hostAddressText, sizeof hostAddressText, host);
  hostPort = port;
  // Makes joinerSends() look up the new address text instead of using the address of an earlier
  // host.
  hostAddress = VIInetAddress{};
  doClientDiscovery(sessionId, chosenMatchGameId, nullptr, nullptr);
  setPageRow("ServerStatus", kRowConnecting);
  setPageValue("GameName", gameName);
  hideDialog();
}

void VIOrvanInterface::onCancelGame(unsigned int track, int result, void*) {
  hostPrintf("VIOrvanInterface::onCancelGame(%i, %i)\n", static_cast<int>(track), result);
  state = kNoGame;
  // A cancellation by hostSends() has already reset the game before this answer arrives, and doing
  // it again changes nothing.
  Reset();
  if (result == 0) {
    unlockDialog();
    showTitle(kRowJoinTitle);
    showText(kRowCancelled);
  } else if (result == 1) {
    showText(kRowNoAnswer);
  } else {
    showTitle(kRowCancelFailTitle);
    showText(kRowCancelFailed);
  }
}

void VIOrvanInterface::onDoClientDiscovery(unsigned int track, int result, const char* host, int port, void*) {
  hostPrintf("VIOrvanInterface::onDoClientDiscovery(%i, %i)\n", static_cast<int>(track), result);
  if (result == 0) {
    // From here on joinerSends() sends discovery packets to this host and port, until
    // notifyClientDiscovered() reports this console's public address.
    discoveryPort = port;
    if (host) {
      takeHostName(discoveryHost, host);
      discoveryAddress = VIInetAddress{};
    }
    state = kJoinDiscovering;
  } else if (result == 1) {
    showText(kRowNoAnswer);
  } else {
    // onGetGame() opens the game page before this answer is known, so a refusal has to take it off
    // again.
    owner->GoBack();
    showTitle(kRowJoinTitle);
    showText(kRowDiscoveryFailed);
    state = kNoGame;
    Reset();
  }
}

void VIOrvanInterface::onGetRules(unsigned int track, int result, const unsigned short* text, unsigned int,
                                  void*) {
  hostPrintf("VIOrvanInterface::onGetRules(%i, %i)\n", static_cast<int>(track), result);
  VILobbyApp* app = owner->GetLobbyApp();
  if (!app) return;
  static const unsigned short kEmpty[1] = {0};
  if (!text) text = kEmpty;
  // The text, four line feeds and the terminator, in a buffer no larger
  // than they need.
  const int units = std::min(kRulesUnits, VIString::strlen16(text) + 5);
  // A text of 3 units gets 3 + 5 = 8 units, or 16 bytes. A text that would need more than
  // kRulesUnits is cut by the formatting call. The buffer is freed when this method returns, so
  // the receiver must not keep the pointer.
  std::unique_ptr<unsigned short[]> formatted(new unsigned short[units]);
  VIString::snprintf16(formatted.get(), units * 2, "%S\n\n\n\n", text);
  app->ReceiveEula(result, formatted.get(), VIString::strlen16(formatted.get()));
}

void VIOrvanInterface::onUpdateGameData(unsigned int track, int result, void*) {
  hostPrintf("VIOrvanInterface::onUpdateGameData(%i, %i)\n", static_cast<int>(track), result);
}

// Takes over the game in row i of the list. The index comes from the page, so one that inList()
// refuses leaves the current choice unchanged.
void VIOrvanInterface::SetGameCodeByIndex(int i) {
  hostPrintf("Setting gameCode to index %i\n", i);
  if (!inList(i)) {
    hostPrint("No such game in the list\n");
    return;
  }
  chosenMatchGameId = matchGameIds[i];
  hostPort = hostPorts[i];
  copyText(hostAddressText, sizeof hostAddressText, hostAddressTexts[i]);
  copyText(gameName, sizeof gameName, gameNames[i]);
  // Invalid until joinerSends() has looked up the address text copied above.
  hostAddress = VIInetAddress{};
  doClientDiscovery(sessionId, chosenMatchGameId, nullptr, nullptr);
  setPageRow("ServerStatus", kRowConnecting);
  char shown[kTextBytes];
  // Only the page gets the short name. gameName keeps its bracket part.
  cutBeforeBracket(shown, sizeof shown, gameName);
  setPageValue("GameName", shown);
  hostPrintf("server local host = %s\n", hostLanTexts[i]);
  // The LAN address came from another console's game data: only an
  // address literal is taken, never a name to look up.
  hostLanAddress = VIInetAddress{};
  if (hostLanTexts[i][0] && !VILobbyParseDottedQuad(hostLanTexts[i], &hostLanAddress))
    hostPrint("The server's local host is not an address\n");
}

// A start needs a joiner besides the host, hence a count of at least 2. It also needs
// kHostDiscovered, because the start packet carries the host's public address, which is known only
// from then on.
void VIOrvanInterface::startGame() {
  if (playerCount < 2) {
    showTitle(kRowStartTitle);
    showText(kRowStartAlone);
  } else if (state == kHostDiscovered) {
    state = kHostStarting;
    // Marks every record, but hostSends() looks only at those in use. From now on it sends them
    // start packets instead of pings, until kStartHoldMs has passed since startTime.
    for (VIClientRecord& c : clients) c.state = VIClientRecord::kStart;
    showTitle(kRowStartTitle);
    showText(kRowBusy, true);
    startTime = now();
  } else {
    showTitle(kRowStartTitle);
    showText(kRowStartNotReady);
  }
}

// Nothing is sent from here. hostSends() first tells the joiners with cancelled pings, and asks
// the service to cancel the game once they have gone or the hold time is over.
void VIOrvanInterface::cancelGame() {
  state = kHostCancelling;
  for (VIClientRecord& c : clients) c.state = VIClientRecord::kCancelled;
  showTitle(kRowCancelTitle);
  showText(kRowBusy, true);
  startTime = now();
}

// Closes the gap, so that the records in use stay together at the front: removing index 0 from A,
// B, C leaves B, C. The caller has to lower the count with UpdateNumPlayers() right afterwards, or
// the emptied record would still count as a player.
void VIOrvanInterface::removeClient(int index) {
  for (int i = index; i + 1 < kMaxClients; ++i) clients[i] = clients[i + 1];
  clients[kMaxClients - 1] = VIClientRecord{};
}

// Takes the player number as the page shows it. Player 1 is the host and cannot be removed, and
// player 2 is clients[0].
void VIOrvanInterface::KickPlayer(int player) {
  if (player < 2) {
    hostPrintf("Player %i cannot be removed\n", player);
    return;
  }
  if (player > playerCount || player - 2 >= kMaxClients) {
    showTitle(kRowKickTitle);
    showText(kRowNoSuchPlayer);
    return;
  }
  VIClientRecord& c = clients[player - 2];
  unsigned char packet[4];
  // Lowest byte first, so 14 is sent as 14, 0, 0, 0 whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) packet[i] = static_cast<unsigned char>(kKickedKind >> (8 * i));
  // Sent to the console's LAN address when it shares this console's public
  // one; its LAN text came from the wire, so only an address literal counts.
  VIInetAddress lan;
  const bool lanKnown = VILobbyParseDottedQuad(c.lanText, &lan);
  const bool sameOutside = c.publicAddress == ownPublicAddress;
  if (socket.IsConnected() && c.publicAddress.valid && (!sameOutside || lanKnown))
    socket.SendTo(c.publicAddress, c.publicPort, ownPublicAddress, lan, c.localPort, reinterpret_cast<char*>(packet),
                  sizeof packet, nullptr, 0);
  // The player goes even if no packet could be sent. The record has to be removed before the count
  // is lowered, since the count is published at once.
  removeClient(player - 2);
  UpdateNumPlayers(playerCount - 1);
  hideDialog();
}

// Writes the block that onMatchGame() takes apart on other consoles: "2 / 4:Fun" from the start
// and the LAN address at kGameDataLanOffset. A change to the layout has to be made in both.
void VIOrvanInterface::BuildGameData(unsigned char (&out)[kGameDataBytes]) const {
  std::memset(out, 0, sizeof out);
  char players[32];
  VIString::snprintf(players, sizeof players, "%i / %i", playerCount, maxPlayers);
  VIString::snprintf(reinterpret_cast<char*>(out), kGameDataBytes, "%s:%s", players, gameDescription);
  // A long description can run past the offset, so its tail is wiped before the address is written
  // there. The copy below brings no terminator and relies on these zeros. lanAddressText has to
  // fit into the rest of the block.
  std::memset(out + kGameDataLanOffset, 0, kGameDataBytes - kGameDataLanOffset);
  std::memcpy(out + kGameDataLanOffset, lanAddressText, std::strlen(lanAddressText));
}

void VIOrvanInterface::publishGameData() {
  unsigned char data[kGameDataBytes];
  BuildGameData(data);
  updateGameData(sessionId, data, kGameDataBytes, nullptr);
}

// The one place where a running game's count changes. Each call also sends the whole game data to
// the service, so it belongs to real changes. learnLanAddress() passes the same count again just
// to publish the new address.
void VIOrvanInterface::UpdateNumPlayers(int count) {
  playerCount = count;
  char text[32];
  VIString::snprintf(text, sizeof text, "%i / %i", count, maxPlayers);
  setPageValue("NumPlayers", text);
  publishGameData();
}

void VIOrvanInterface::SetGameDescription(const char* text) {
  copyText(gameDescription, sizeof gameDescription, text);
  publishGameData();
}

void VIOrvanInterface::ShowGameDescription(int i) {
  if (inList(i)) setPageValue("HelpText", gameDescriptions[i]);
}

void VIOrvanInterface::SetGameName(const char* text) { copyText(gameName, sizeof gameName, text); }

// The host is not told. The socket stays open, so receivePeer() answers the host's next ping with
// kNotInGame and the host drops the player. If that answer is lost too, the host's silence limit
// removes the player.
void VIOrvanInterface::clientLeaveGame() {
  state = kNoGame;
  Reset();
}

// ---- the frame -----------------------------------------------------------------

void VIOrvanInterface::fillHostPlayerRows() {
  // Used without a null check below, because process() calls this only after finding the host's
  // game page on top.
  VILobbyPage* page = owner->GetCurrentPage();
  VILobbyApp* app = owner->GetLobbyApp();
  char value[32];
  auto row = [&](int player, const char* name, const char* className, const char* level) {
    const PlayerRowFields& fields = kPlayerRowFields[player - 1];
    page->SetStringValue(fields.name, name);
    page->SetStringValue(fields.className, className);
    page->SetStringValue(fields.level, level);
  };
  // A long class shows its first 13 characters.
  auto shown = [](char (&out)[32], const char* className) {
    copyText(out, sizeof out, className);
    // A class of 14 characters is still shown whole, while one of 15 or more is cut to 13.
    if (std::strlen(out) >= 15) out[13] = '\0';
  };
  char className[32];
  if (app) {
    shown(className, app->GetClassName());
    levelText(value, app->GetLevel());
    row(1, app->GetPlayerName() ? app->GetPlayerName() : "", className, value);
  }
  for (int player = 2; player <= kMaxPlayers; ++player) {
    const int index = player - 2;
    // With a playerCount of 2, player 2 has index 0 and is filled in, while the rows after it show
    // dots.
    if (index >= playerCount - 1) {
      row(player, ".........", "......", "...");
      continue;
    }
    const VIPlayerEntry& entry = clients[index].player;
    // This player has joined, but no report with a name has come yet, so the row shows question
    // marks and not the dots of a vacant place.
    if (!entry.name[0]) {
      row(player, "?", "?", "?");
      continue;
    }
    // The entry came off the wire and may lack a terminator, so a copy is closed by force before
    // it is used as a string.
    char name[sizeof entry.name];
    std::memcpy(name, entry.name, sizeof name);
    name[sizeof name - 1] = '\0';
    char wireClass[sizeof entry.className];
    std::memcpy(wireClass, entry.className, sizeof wireClass);
    wireClass[sizeof wireClass - 1] = '\0';
    shown(className, wireClass);
    levelText(value, static_cast<int>(entry.level));
    row(player, name, className, value);
  }
}

// Runs one frame: the time limits first, then the gateway, then this console's own packets, and
// last the packet that came in.
void VIOrvanInterface::process() {
  const std::uint64_t t = now();
  if (t > lastActivity + kIdleLimitMs) owner->ForceDisconnect();
  VILobbyPage* page = owner->GetCurrentPage();
  if (page && contains(page->GetName(), "GameServ")) fillHostPlayerRows();
  if (t > g_lastSessionTouch + kTouchPeriodMs) {
    // Noted even without a connection, so after connecting the first touch can be up to one period
    // away.
    g_lastSessionTouch = t;
    if (connected) {
      hostPrint("Touching session\n");
      touchSession(sessionId, nullptr);
      page = owner->GetCurrentPage();
      // The game list is refreshed only while the user is looking at it. onMatchGame() then keeps
      // the user's selection.
      if (page && contains(page->GetName(), "FindGame")) {
        getOrvanStats(nullptr);
        matchGame(sessionId, 2, 0, 0, -1, MatchGameAttrs(), true, 100, 1024, nullptr);
      }
    }
  }
  // Only a refused automatic login gets here. onLogin() sets the time, one touch period after the
  // refusal.
  if (autoLoginDue && connected && t >= autoLoginAt) loginAutomatically();
  // Comes before the switch, so a state that a callback changes during this call already counts
  // for the sending below.
  OrvanGatewayAPI::process();

  switch (state) {
    case kHostCreated:
    case kHostDiscovered:
    case kHostStarting:
    case kHostCancelling:
      hostSends();
      break;
    case kJoinDiscovering:
    case kJoinKnown:
    case kJoinHeard:
      joinerSends();
      break;
    default:
      break;
  }
  // Also called when there is no game, because a joiner out of a game still has to answer a host
  // that keeps sending to it.
  receivePeer();
  ++g_orvanFrameCount;
}

// ---- the peer exchange ---------------------------------------------------------

namespace {

// True on one frame in every kSendPeriodFrames, starting with frame 0. If the period were 10,
// frames 0, 10 and 20 would send.
bool sendFrame() { return g_orvanFrameCount % VIOrvanInterface::kSendPeriodFrames == 0; }

// Player names and classes as the pages show them: at most 23 characters.
void copyEntryText(char (&dst)[24], const char* src) {
  // Clearing all 24 bytes first ends the text in a 0 and keeps leftovers of an earlier text out of
  // the packets. A null source gives an empty text.
  std::memset(dst, 0, sizeof dst);
  if (src) std::memcpy(dst, src, strnlen(src, sizeof dst - 1));
}

}  // namespace

int VIOrvanInterface::appMode() {
  VILobbyApp* app = owner->GetLobbyApp();
  // Without an application the mode is 0, which receivePeer() treats as neither host nor joiner,
  // so it drops the packet.
  return app ? app->GetMode() : 0;
}

VIPlayerEntry VIOrvanInterface::ownPlayer() {
  VIPlayerEntry e{};
  if (VILobbyApp* app = owner->GetLobbyApp()) {
    copyEntryText(e.name, app->GetPlayerName());
    copyEntryText(e.className, app->GetClassName());
    e.level = app->GetLevel();
  }
  return e;
}

bool VIOrvanInterface::openPeerSocket(bool logged) {
  // Does nothing when the socket is already open, so it can be called on every frame, and a failed
  // opening is tried again on the next call.
  if (!socket.IsConnected()) {
    if (logged) hostPrint("\tserver socket not connected\n");
    socket.SetLocalPort(kPeerPort);
    socket.Open();
  }
  return socket.IsConnected();
}

bool VIOrvanInterface::resolveDiscovery() {
  // The address is looked up once and then kept. Code that changes discoveryHost therefore has to
  // make discoveryAddress invalid as well.
  if (!discoveryAddress.valid) socket.GetInetAddress(&discoveryAddress, discoveryHost, 5000);
  return discoveryAddress.valid != 0;
}

void VIOrvanInterface::learnLanAddress(bool republish) {
  if (lanAddress.valid) return;
  if (socket.GetLocalAddress(&lanAddress) != 0) return;
  char text[32];
  if (socket.GetStringAddress(&lanAddress, text) != 0) {
    // Without this the first check would end every later call early, and the text would stay empty
    // for good.
    lanAddress = VIInetAddress{};
    return;
  }
  copyText(lanAddressText, sizeof lanAddressText, text);
  hostPrintf("!!!!!!!!!!!!My address done equal (%s)\n", lanAddressText);
  // The host published its game before this address was known, so the data goes out again with the
  // same count. A joiner passes false, having no game to publish.
  if (republish) UpdateNumPlayers(playerCount);
}

void VIOrvanInterface::sendDiscovery() {
  unsigned char packet[kMaxDiscoveryPacket];
  const int n = packDiscoveryPacket(packet, sessionId);
  if (n <= 0) {
    // A session identifier too long to seal into one packet: nothing is
    // sent rather than an empty packet, and the log says so once.
    if (!discoveryEmptyLogged) hostPrint("The session does not fit a discovery packet; none is sent\n");
    discoveryEmptyLogged = true;
    return;
  }
  socket.SendTo(discoveryAddress, discoveryPort, reinterpret_cast<const char*>(packet), n, nullptr, 0);
}

void VIOrvanInterface::sendToPeer(const VIInetAddress& to, int port, const VIInetAddress& lan, int lanPort,
                                  const std::uint8_t* bytes, int length) {
  const char* data = reinterpret_cast<const char*>(bytes);
  // Behind the same translation the peer is reached at its LAN address,
  // once that is known; until then its public one.
  if (lan.valid)
    socket.SendTo(to, port, ownPublicAddress, lan, lanPort, data, length, nullptr, 0);
  else
    socket.SendTo(to, port, data, length, nullptr, 0);
}

// While the state is kHostCreated, only discovery packets are sent, until notifyGameDiscovered()
// reports the host's public address. After that each send frame sends every joiner a ping or a
// start packet and removes the silent ones. The timers for starting and cancelling are checked on
// every frame.
void VIOrvanInterface::hostSends() {
  const std::uint64_t t = now();
  if (state == kHostCreated) {
    openPeerSocket(false);
    resolveDiscovery();
    if (sendFrame() && socket.IsConnected() && discoveryAddress.valid) {
      learnLanAddress(true);
      sendDiscovery();
    }
    return;
  }
  if (sendFrame()) {
    // A count of 3 means 2 records in use. The clamp covers a count of 0, which would otherwise
    // give -1.
    const int inUse = std::clamp(playerCount - 1, 0, kMaxClients);
    VIPeer::Ping ping;
    VIString::snprintf(ping.counts, sizeof ping.counts, "%i/%i", playerCount, maxPlayers);
    ping.players[0] = ownPlayer();
    // Client i is player i + 1 in the ping, in the start packet and in handBackAsHost(). All three
    // have to agree, because the consoles find each other by this index.
    for (int i = 0; i < inUse && i + 1 < VIPeer::kPlayers; ++i) ping.players[i + 1] = clients[i].player;
    VIPeer::Start start;
    start.count = std::min(playerCount, static_cast<int>(VIPeer::kPlayers));
    copyEntryText(start.publicTexts[0], g_localIp);
    start.publicPorts[0] = g_localPort;
    copyEntryText(start.lanTexts[0], lanAddressText);
    start.localPorts[0] = kPeerPort;
    for (int i = 0; i < inUse && i + 1 < VIPeer::kPlayers; ++i) {
      copyEntryText(start.publicTexts[i + 1], clients[i].publicText);
      start.publicPorts[i + 1] = clients[i].publicPort;
      copyEntryText(start.lanTexts[i + 1], clients[i].lanText);
      start.localPorts[i + 1] = clients[i].localPort;
    }
    for (int i = 0; i < inUse; ++i) {
      VIClientRecord& c = clients[i];
      // Tried again on each send frame until it works. Until then this joiner is skipped and gets
      // no packet.
      if (!c.publicAddress.valid) socket.GetInetAddress(&c.publicAddress, c.publicText, 5000);
      if (!socket.IsConnected() || !c.publicAddress.valid) continue;
      VIInetAddress lan;
      VILobbyParseDottedQuad(c.lanText, &lan);
      if (c.state == VIClientRecord::kStart) {
        // The table is the same for everyone, but each joiner gets its own index, so the packet is
        // written anew for each.
        start.index = i + 1;
        std::uint8_t packet[VIPeer::kStartBytes];
        VIPeer::WriteStart(packet, start);
        sendToPeer(c.publicAddress, c.publicPort, lan, c.localPort, packet, sizeof packet);
      } else {
        hostPrintf("Server sending ping packet to client, state = %i\n", c.state);
        // The record's state is sent as the packet kind, so the values of VIClientRecord's states
        // have to match the kinds that joinerReceives() tests for.
        ping.kind = c.state;
        // The LAN address is sent only until the joiner's first report is accepted, as
        // joinerReceives() reads it only from that kind of ping. It is cleared otherwise because
        // ping is reused for the next joiner.
        if (c.state == VIClientRecord::kRequested)
          copyEntryText(ping.lanText, lanAddressText);
        else
          std::memset(ping.lanText, 0, sizeof ping.lanText);
        std::uint8_t packet[VIPeer::kPingBytes];
        VIPeer::WritePing(packet, ping);
        sendToPeer(c.publicAddress, c.publicPort, lan, kPeerPort, packet, sizeof packet);
      }
    }
    for (int i = 0; i < std::clamp(playerCount - 1, 0, kMaxClients);) {
      if (t > clients[i].lastHeard + kJoinerSilenceMs) {
        hostPrintf("Client %i is silent; removed\n", i);
        // The next record moves into place i, so i is not raised here. The loop works out its
        // limit anew on each pass because the count has just dropped.
        removeClient(i);
        UpdateNumPlayers(playerCount - 1);
      } else {
        ++i;
      }
    }
  }
  // Start packets are repeated on each send frame until the hold time is over, so a joiner that
  // missed one gets more chances before the host leaves the lobby.
  if (state == kHostStarting && t > startTime + kStartHoldMs) {
    handBackAsHost();
  } else if (state == kHostCancelling && (playerCount <= 1 || t > startTime + kStartHoldMs)) {
    // Cancelling ends early once no joiner is left.
    state = kNoGame;
    Reset();
    owner->GoBack();
    OrvanGatewayAPI::cancelGame(sessionId, nullptr);
  }
}

void VIOrvanInterface::joinerSends() {
  if (state == kJoinDiscovering) {
    if (!sendFrame()) return;
    hostPrint("Doing client discovery\n");
    // The socket has to be open before the lookup and the sending below, both of which go through
    // it.
    openPeerSocket(false);
    resolveDiscovery();
    if (socket.IsConnected() && discoveryAddress.valid) {
      learnLanAddress(false);
      sendDiscovery();
    }
    return;
  }
  openPeerSocket(true);
  if (!hostAddress.valid) {
    hostPrint("\tserver address not initialized\n");
    socket.GetInetAddress(&hostAddress, hostAddressText, 5000);
  }
  if (sendFrame() && socket.IsConnected() && hostAddress.valid) {
    VIPeer::Report report;
    // The state is sent as the packet kind, so kJoinKnown and kJoinHeard have to equal the two
    // kinds that hostReceives() accepts.
    report.kind = state;
    copyEntryText(report.lanText, lanAddressText);
    copyEntryText(report.publicText, g_localIp);
    report.publicPort = g_localPort;
    report.player = ownPlayer();
    std::uint8_t packet[VIPeer::kReportBytes];
    VIPeer::WriteReport(packet, report);
    sendToPeer(hostAddress, hostPort, hostLanAddress, kPeerPort, packet, sizeof packet);
  }
  // The wait begins at notifyClientDiscovered(), which sets this time before the state allows the
  // check. Each valid ping from the host then starts it again.
  if (now() > lastHeardFromHost + kHostSilenceMs) leaveJoinedGame(1, kRowJoinTitle, kRowHostSilent);
}

void VIOrvanInterface::receivePeer() {
  if (!socket.IsConnected()) return;
  std::uint8_t buffer[kTextBytes];
  std::memset(buffer, 0, sizeof buffer);
  VIInetAddress from;
  int fromPort = 0;
  // At most one packet is taken per frame. The others wait for the following frames.
  const int n = socket.RecvFrom(&from, &fromPort, reinterpret_cast<char*>(buffer), sizeof buffer, nullptr, 0);
  if (n <= 0) return;
  const int mode = appMode();
  const std::int32_t kind = VIPeer::Kind(buffer, n);
  if (mode == 2 && state == kNoGame) {
    // Not in a game: say so, but never in answer to a control packet, so
    // that two consoles out of a game do not answer each other for ever.
    if (kind != VIPeer::kNotInGame && kind != VIPeer::kRemoved) {
      std::uint8_t packet[VIPeer::kControlBytes];
      VIPeer::WriteControl(packet, VIPeer::kNotInGame);
      socket.SendTo(from, fromPort, reinterpret_cast<const char*>(packet), sizeof packet, nullptr, 0);
    }
    return;
  }
  hostPrintf("client received packet from server, port = %i\n", fromPort);
  hostPrintf("ret returned %i\n", n);
  if (mode == 1)
    hostReceives(from, fromPort, buffer, n);
  else if (mode == 2)
    joinerReceives(from, fromPort, buffer, n);
}

void VIOrvanInterface::hostReceives(const VIInetAddress& from, int fromPort, const std::uint8_t* bytes, int length) {
  const std::int32_t kind = VIPeer::Kind(bytes, length);
  if (kind == VIPeer::kNotInGame) {
    // A console that took the start packet has left for the game and says
    // it is in none: it stays in the table handed back.
    for (int i = 0; i < std::clamp(playerCount - 1, 0, kMaxClients);) {
      // The port is compared as well as the address, because two joiners behind one translation
      // share the address and only the one that spoke may go.
      if (clients[i].state != VIClientRecord::kStart && clients[i].publicAddress.valid &&
          clients[i].publicAddress == from && clients[i].publicPort == fromPort) {
        removeClient(i);
        UpdateNumPlayers(playerCount - 1);
      } else {
        ++i;
      }
    }
    return;
  }
  if (kind != VIPeer::kJoinerKnown && kind != VIPeer::kJoinerHeard) return;
  VIPeer::Report report;
  if (!VIPeer::ReadReport(bytes, length, &report)) {
    hostPrintf("A report of %i bytes is refused\n", length);
    return;
  }
  // The LAN text is only ever an address literal: a name would be looked up.
  VIInetAddress reportLan;
  if (!VILobbyParseDottedQuad(report.lanText, &reportLan)) {
    hostPrint("A report without a LAN address is refused\n");
    return;
  }
  hostPrintf("!!!!received ping from local ip %s!!!!\n", report.lanText);
  hostPrintf("\tdiscoveredIp = %s\n", report.publicText);
  hostPrintf("\tdiscoveredPort = %i\n", static_cast<int>(report.publicPort));
  const int inUse = std::clamp(playerCount - 1, 0, kMaxClients);
  // A record is matched either by the address and port the packet came from, or by the public text
  // and port that the report itself states.
  VIClientRecord* matched = nullptr;
  for (int i = 0; i < inUse && !matched; ++i) {
    VIClientRecord& c = clients[i];
    // Tells apart joiners behind one translation, which differ in their LAN address. Before its
    // first report a record has no LAN text and so rules nothing out.
    if (c.lanText[0] && std::strcmp(c.lanText, report.lanText) != 0) continue;
    if (c.publicAddress.valid && c.publicAddress == from && c.publicPort == fromPort) {
      matched = &c;
    } else if (std::strncmp(c.publicText, report.publicText, sizeof report.publicText) == 0 &&
               c.publicPort == report.publicPort) {
      // A report claims a record by its public text and port; it may move
      // the record only when it comes from that public address, or from
      // its own LAN address while the record shares the host's public one.
      const bool fromPublic = c.publicAddress.valid && c.publicAddress == from;
      const bool fromSharedLan = reportLan == from && c.publicAddress.valid && ownPublicAddress.valid &&
                                 c.publicAddress == ownPublicAddress;
      if (!fromPublic && !fromSharedLan) continue;
      // The packet's real source replaces what the service reported, since a translation may use a
      // different port towards this console.
      c.publicAddress = from;
      c.publicAddress.valid = 1;
      c.publicPort = fromPort;
      matched = &c;
    }
  }
  if (!matched) {
    for (int i = 0; i < inUse; ++i) {
      VIClientRecord& c = clients[i];
      if (c.lanText[0] && std::strcmp(c.lanText, report.lanText) != 0) continue;
      // Only the port is brought up to date, and this report does nothing more. If a record has
      // port 5000 and the packet came from 5001, the record becomes 5001 and the next report
      // matches directly.
      if (c.publicAddress.valid && c.publicAddress == from && c.publicPort != fromPort) c.publicPort = fromPort;
    }
    return;
  }
  // Moves on only from kRequested, since a report that arrives late must not undo a start or a
  // cancellation.
  if (matched->state == VIClientRecord::kRequested) matched->state = VIClientRecord::kHeard;
  matched->lastHeard = now();
  copyText(matched->lanText, sizeof matched->lanText, report.lanText);
  matched->localPort = kPeerPort;
  // A report without player data leaves the name, class and level received earlier in place.
  if (report.hasPlayer) matched->player = report.player;
}

bool VIOrvanInterface::fromHost(const VIInetAddress& from) const {
  // The port is not compared, because joinerReceives() takes over a changed port from the packet
  // itself.
  if (hostAddress.valid && hostAddress == from) return true;
  // The host's LAN address counts only when both consoles share a
  // translation, that is when the host's public address is this console's.
  const bool shared = hostAddress.valid && ownPublicAddress.valid && hostAddress == ownPublicAddress;
  return hostLanAddress.valid && hostLanAddress == from && (shared || hostAddress == hostLanAddress);
}

void VIOrvanInterface::joinerReceives(const VIInetAddress& from, int fromPort, const std::uint8_t* bytes,
                                      int length) {
  const std::int32_t kind = VIPeer::Kind(bytes, length);
  // Drops other kinds before anything is logged. The range test needs the kinds from kRequested to
  // kCancelled to stay consecutive, and kRemoved is let through by name.
  if (kind < VIPeer::kRequested || (kind > VIPeer::kCancelled && kind != VIPeer::kRemoved)) return;
  if (!fromHost(from)) {
    hostPrintf("A packet of kind %i from a console other than the host is ignored\n", static_cast<int>(kind));
    return;
  }
  // Later reports go to the port the host last used. A packet from the host's LAN address does not
  // change the port kept for its public one.
  if (hostAddress == from) hostPort = fromPort;
  switch (kind) {
    case VIPeer::kRequested: {
      VIPeer::Ping ping;
      if (!VIPeer::ReadPing(bytes, length, &ping)) return;
      lastHeardFromHost = now();
      char sender[32];
      hostAddressToText(from.address, sender, sizeof sender);
      // g_localIp is this console's public address. If the host's packet comes from the same one,
      // both are behind the same translation, and the LAN address in the ping replaces the public
      // one from here on.
      if (std::strcmp(sender, g_localIp) == 0) {
        hostPrintf("Received message from machine behind the same NAT, localIP = %s\n", ping.lanText);
        VIInetAddress lan;
        if (VILobbyParseDottedQuad(ping.lanText, &lan)) {
          hostPort = kPeerPort;
          hostAddress = lan;
          hostLanAddress = lan;
        } else {
          hostPrint("The host's LAN address is not an address\n");
        }
      }
      hostPrint("Received ORVAN_SERVER_CLIENT_INITIAL\n");
      // From now on reports go out as kJoinHeard and a start packet is accepted.
      state = kJoinHeard;
      setPageRow("ServerStatus", kRowHostFound);
      return;
    }
    case VIPeer::kHeard: {
      VIPeer::Ping ping;
      if (!VIPeer::ReadPing(bytes, length, &ping)) return;
      lastHeardFromHost = now();
      state = kJoinHeard;
      VILobbyPage* page = owner->GetCurrentPage();
      // Tested because the user may have another page on top, and because the method writes to the
      // page without a check of its own.
      if (page && contains(page->GetName(), "GameClnt")) fillJoinerPlayerRows(ping.players);
      hostPrint("Received ORVAN_SERVER_CLIENT_RECEIVED_PACKET\n");
      setPageRow("ServerStatus", kRowHostHeard);
      char counts[16];
      // Takes the characters at places 0 and 2, so "2/4" is shown as "2 / 4". This works for
      // one-digit counts only, and empty text gives question marks.
      VIString::snprintf(counts, sizeof counts, "%c / %c", ping.counts[0] ? ping.counts[0] : '?',
                         ping.counts[2] ? ping.counts[2] : '?');
      setPageValue("NumPlayers", counts);
      return;
    }
    case VIPeer::kRemoved: {
      VILobbyPage* page = owner->GetCurrentPage();
      // Once the game page is gone, a repeated packet finds another page and does nothing more.
      if (page && contains(page->GetName(), "GameClnt")) leaveJoinedGame(2, kRowKickTitle, kRowRemoved);
      return;
    }
    case VIPeer::kStart: {
      // A start counts only after a ping from the host has been accepted, so one that arrives
      // earlier is ignored and the host's repeats take its place.
      if (state != kJoinHeard) return;
      VIPeer::Start start;
      if (!VIPeer::ReadStart(bytes, length, &start)) {
        hostPrintf("A start packet of %i bytes is refused\n", length);
        return;
      }
      lastHeardFromHost = now();
      // The table goes into globals, which Reset() below does not touch, so it outlasts the
      // lobby's own state.
      g_numClients = start.count;
      for (int i = 0; i < start.count; ++i) {
        copyText(g_ips[i], sizeof g_ips[i], start.publicTexts[i]);
        g_ports[i] = start.publicPorts[i];
        copyText(g_localClientIps[i], sizeof g_localClientIps[i], start.lanTexts[i]);
        g_localClientPorts[i] = start.localPorts[i];
      }
      g_myIndex = start.index;
      hostPrintf("!!g_numClients = %i\n", g_numClients);
      g_mode = 2;
      owner->Finish();
      state = kNoGame;
      Reset();
      return;
    }
    case VIPeer::kCancelled:
      lastHeardFromHost = now();
      if (state != kNoGame) leaveJoinedGame(2, kRowJoinTitle, kRowDiscoveryFailed);
      return;
    default:
      return;
  }
}

// players[0] is the host, as in the ping. The caller has already made sure that there is a page.
void VIOrvanInterface::fillJoinerPlayerRows(const VIPlayerEntry (&players)[kMaxPlayers]) {
  VILobbyPage* page = owner->GetCurrentPage();
  char value[32];
  for (int i = 0; i < kMaxPlayers; ++i) {
    const VIPlayerEntry& e = players[i];
    // A player whose report the host has not yet received has no name here and looks like a vacant
    // place, whereas the host's own page shows question marks.
    const bool empty = !e.name[0];
    char className[32];
    copyText(className, sizeof className, e.className);
    if (std::strlen(className) >= 15) className[13] = '\0';
    levelText(value, static_cast<int>(e.level));
    const PlayerRowFields& fields = kPlayerRowFields[i];
    page->SetStringValue(fields.name, empty ? "........." : e.name);
    page->SetStringValue(fields.className, empty ? "......" : className);
    page->SetStringValue(fields.level, empty ? "..." : value);
  }
}

// Gives the host the same table that the joiners received in their start packets, with itself at
// index 0.
void VIOrvanInterface::handBackAsHost() {
  g_mode = 1;
  g_numClients = std::clamp(playerCount, 1, kKlvMaxPeers);
  copyText(g_ips[0], sizeof g_ips[0], g_localIp);
  g_ports[0] = g_localPort;
  copyText(g_localClientIps[0], sizeof g_localClientIps[0], lanAddressText);
  g_localClientPorts[0] = kPeerPort;
  for (int k = 1; k < g_numClients; ++k) {
    // Peer k is client k - 1, the same order in which hostSends() numbered the joiners.
    const VIClientRecord& c = clients[k - 1];
    copyText(g_ips[k], sizeof g_ips[k], c.publicText);
    g_ports[k] = c.publicPort;
    copyText(g_localClientIps[k], sizeof g_localClientIps[k], c.lanText);
    g_localClientPorts[k] = c.localPort;
  }
  g_myIndex = 0;
  // Called once the table is complete. Reset() then clears the client records the table was copied
  // from.
  owner->Finish();
  state = kNoGame;
  Reset();
}

// The pages go before the message is shown. One page is taken off when the host falls silent, two
// when it removed this player or cancelled the game.
void VIOrvanInterface::leaveJoinedGame(int pagesBack, int titleRow, int textRow) {
  for (int i = 0; i < pagesBack; ++i) owner->GoBack();
  showTitle(titleRow);
  showText(textRow);
  state = kNoGame;
  Reset();
}

void VIOrvanInterface::notifyGameDiscovered(const char* address, int port) {
  // A repeated notice is fine, but one that comes while starting or cancelling must not pass,
  // since it would put the state back to kHostDiscovered and break off the countdown.
  if (state != kHostCreated && state != kHostDiscovered) {
    hostPrint("A game discovery outside a hosted game is ignored\n");
    return;
  }
  copyText(g_localIp, sizeof g_localIp, address);
  g_localPort = port;
  copyText(hostAddressText, sizeof hostAddressText, address);
  hostPort = port;
  state = kHostDiscovered;
  // Kept as an address besides the text, because the sending and matching code compares it with
  // the peers' addresses to find those behind the same translation.
  socket.GetInetAddress(&ownPublicAddress, g_localIp, 1000);
}

void VIOrvanInterface::notifyClientDiscovered(const char* address, int port) {
  // Once the host has been heard, a late notice is ignored, because it would set the state back to
  // kJoinKnown and start packets would be turned away.
  if (state != kJoinDiscovering && state != kJoinKnown) {
    hostPrint("A client discovery outside a joined game is ignored\n");
    return;
  }
  copyText(g_localIp, sizeof g_localIp, address);
  g_localPort = port;
  // Starts the wait for the host. With an old time left here, joinerSends() could give up on its
  // first frame in the new state.
  lastHeardFromHost = now();
  state = kJoinKnown;
  setPageRow("ServerStatus", kRowOwnAddressKnown);
  socket.GetInetAddress(&ownPublicAddress, g_localIp, 1000);
}

void VIOrvanInterface::notifyClientRequestsConnect(const char* address, int port) {
  if (state != kHostCreated && state != kHostDiscovered) {
    hostPrint("A connect request outside a hosted game is ignored\n");
    return;
  }
  const char* text = address ? address : "";
  // Two consoles behind one translation share the address text: a request
  // is the same console's only when the port is the same too.
  const int inUse = std::clamp(playerCount - 1, 0, kMaxClients);
  for (int i = 0; i < inUse; ++i)
    if (std::strcmp(clients[i].publicText, text) == 0 && clients[i].publicPort == port) return;
  // A count below 1 means that no game has been created. With maxPlayers 2 and playerCount 2 the
  // game is full and the request is dropped without an answer.
  if (playerCount < 1 || playerCount >= maxPlayers || playerCount - 1 >= kMaxClients) return;
  // With only the host present the count is 1, so the first joiner takes clients[0].
  VIClientRecord& c = clients[playerCount - 1];
  c = VIClientRecord{};
  copyText(c.publicText, sizeof c.publicText, text);
  c.publicPort = port;
  c.state = VIClientRecord::kRequested;
  // A new joiner gets the full silence limit from now, although nothing has been heard from it
  // yet.
  c.lastHeard = now();
  // Raised last, so the record is complete by the time it counts as being in use.
  UpdateNumPlayers(playerCount + 1);
}

// Puts back the values these globals start with. The next process() then begins a new touch period
// as soon as the clock allows.
void resetLobbyClientStatics() {
  connected = 0;
  g_lastSessionTouch = 0;
  g_orvanFrameCount = 0;
}

namespace {

VIConstructorEntry lobbyClientAtEntry(&resetLobbyClientStatics);

}  // namespace
