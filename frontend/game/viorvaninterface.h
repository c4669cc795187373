// The front end's lobby client: the lobby gateway client specialised for the
// lobby pages. It turns the lobby service's answers into page values, dialog
// texts and page changes of its owner (the lobby-page window), logs in
// automatically once the session is keyed, keeps the session alive, and
// holds the state of the game being hosted or joined. The owner pumps it
// once per frame with process().
#pragma once

#include <cstdint>
#include <string>

#include "frontend/lobby/orvangateway.h"
#include "frontend/lobby/visocket.h"

class VILobbyWindow;

// Where the lobby is and which account logs in automatically. The defaults
// are the values the front end was built with; none of them is ever
// printed except the host actually chosen.
struct VILobbySettings {
  // A gateway host that wins over the host override file; empty: none.
  std::string gatewayHost;
  // The host used when neither the setting above nor the file names one:
  // the loopback address of the project's own lobby server.
  std::string defaultGatewayHost;
  // A test server's short host name, and the full name put in its place
  // wherever the service answers with the short one.
  std::string testServerShortName;
  std::string testServerFullName;
  // The account of the automatic login.
  std::string autoLoginName;
  std::string autoLoginPassword;
};

VILobbySettings defaultLobbySettings();
const VILobbySettings& lobbySettings();
void setLobbySettings(const VILobbySettings& settings);

// 1 between the session's onConnect and its onDisconnect.
extern int connected;
// When the session was last touched (front-end milliseconds).
extern std::uint64_t g_lastSessionTouch;
// Frames run by VIOrvanInterface::process.
extern int g_orvanFrameCount;
// The three above as every visit of the front end starts them (its
// constructor table runs this); a lobby started outside a visit starts from
// it too, so that nothing of an earlier session (a frame count that decides
// which frame sends) carries over.
void resetLobbyClientStatics();

// The gateway port for the default language: 40802 for language 2, 40803 for
// 3, 40804 for any other.
unsigned short GetKLVPort();

// A player as the pages and the peer exchange show it.
struct VIPlayerEntry {
  char name[24];
  char className[24];
  std::int32_t level;
};
static_assert(sizeof(VIPlayerEntry) == 52, "a player entry is 52 bytes on the wire");

// One joining console in the host's client table.
struct VIClientRecord {
  // States of a record.
  enum : int { kRequested = 7, kHeard = 8, kStart = 9, kCancelled = 10 };

  char publicText[1024];
  int publicPort;
  VIInetAddress publicAddress;
  int state;
  std::uint64_t lastHeard;
  char lanText[24];
  int localPort;
  VIPlayerEntry player;
};

class VIOrvanInterface : public OrvanService::OrvanGatewayAPI {
 public:
  static constexpr unsigned int kGameCode = 2;
  static constexpr int kMaxGames = 100;
  static constexpr int kMaxClients = 4;
  // Players of a game, the host included.
  static constexpr int kMaxPlayers = 4;
  static constexpr int kTextBytes = 1024;
  static constexpr int kDescriptionBytes = 256;
  static constexpr int kLanTextBytes = 24;
  static constexpr int kSessionUnits = 128;
  static constexpr int kGameDataBytes = 256;
  static constexpr int kGameDataLanOffset = 220;
  static constexpr int kPeerPort = 3000;
  // Deadlines, in front-end milliseconds.
  static constexpr std::uint64_t kTouchPeriodMs = 10000;
  static constexpr std::uint64_t kIdleLimitMs = 30000;
  // The peer-exchange states this half of the client enters.
  enum : int { kNoGame = 0, kHostCreated = 1, kHostDiscovered = 2, kHostStarting = 3, kHostCancelling = 4,
               kJoinDiscovering = 5, kJoinKnown = 11, kJoinHeard = 12 };
  // The peer exchange's deadlines and period.
  static constexpr std::uint64_t kHostSilenceMs = 10000;
  static constexpr std::uint64_t kJoinerSilenceMs = 20000;
  static constexpr std::uint64_t kStartHoldMs = 5000;
  static constexpr int kSendPeriodFrames = 30;

  // `host` is the host override (null: none); the lobby settings may name
  // another (see VILobbySettings).
  VIOrvanInterface(VILobbyWindow* owner, const char* host);
  ~VIOrvanInterface() override;

  // Forgets the game being hosted or joined; keeps the session, the ports,
  // the own addresses and the games found.
  void Reset();
  // Back to what a newly made interface knows: Reset, and besides no
  // session, no games found, no own or peer addresses, the peer socket
  // closed, no automatic login due. The lobby connection and its settings
  // stay (a new interface costs a connection manager and the lists' room).
  void ForgetAll();
  const unsigned short* GetSessionId() const { return sessionId; }

  using OrvanGatewayAPI::cancelGame;
  using OrvanGatewayAPI::createPrivateGame;
  using OrvanGatewayAPI::createPublicGame;
  using OrvanGatewayAPI::startGame;

  // Once per frame: the idle limit, the host page's player rows, the
  // session's touch, the gateway client's pump, then the peer exchange of
  // the current state (its sends, one datagram received) and the frame
  // count.
  virtual void process();
  // Keep the game's name and limit (at most kMaxPlayers), then ask the
  // service to create the game.
  virtual void createPublicGame(int maxPlayers, const unsigned short* session, short shortParam, unsigned int param1,
                                unsigned int param2, unsigned int param3, const unsigned short* name,
                                const OrvanService::MatchGameAttrs& attrs, const unsigned short* extraText,
                                void* userData);
  virtual void createPrivateGame(int maxPlayers, const unsigned short* session, const unsigned short* name,
                                 const unsigned short* extraText, void* userData);

  // The user chose the i-th game found (refused outside the list).
  void SetGameCodeByIndex(int i);
  void startGame();
  void cancelGame();
  // Player 2 to the player count (the host is player 1): removed from the
  // game and told so.
  void KickPlayer(int player);
  void UpdateNumPlayers(int count);
  void SetGameDescription(const char* text);
  void ShowGameDescription(int i);
  void SetGameName(const char* text);
  void clientLeaveGame();

  // The game data published for the hosted game, as updateGameData sends it.
  void BuildGameData(unsigned char (&out)[kGameDataBytes]) const;

  // State of the game, for the owner's pages and the peer exchange.
  int GetState() const { return state; }
  void SetState(int s) { state = s; }
  int GetMaxPlayers() const { return maxPlayers; }
  int GetPlayerCount() const { return playerCount; }
  const char* GetGameName() const { return gameName; }
  const char* GetGameDescription() const { return gameDescription; }
  const char* GetDiscoveryHost() const { return discoveryHost; }
  int GetDiscoveryPort() const { return discoveryPort; }
  const char* GetHostAddressText() const { return hostAddressText; }
  int GetHostPort() const { return hostPort; }
  const VIInetAddress& GetHostLanAddress() const { return hostLanAddress; }
  int GetChosenMatchGameId() const { return chosenMatchGameId; }
  VIClientRecord* ClientTable() { return clients; }
  const char* GetLanAddressText() const { return lanAddressText; }
  void SetLanAddressText(const char* text);
  VIUDPSocket& GetSocket() { return socket; }
  // The games of the last search: their number and each one's values.
  int GetGamesFound() const { return gamesFound; }
  int GetFoundMatchGameId(int i) const { return inList(i) ? matchGameIds[i] : -1; }
  const char* GetFoundGameName(int i) const { return inList(i) ? gameNames[i] : ""; }
  const char* GetFoundHostText(int i) const { return inList(i) ? hostAddressTexts[i] : ""; }
  int GetFoundHostPort(int i) const { return inList(i) ? hostPorts[i] : 0; }
  const char* GetFoundDescription(int i) const { return inList(i) ? gameDescriptions[i] : ""; }
  const char* GetFoundLanText(int i) const { return inList(i) ? hostLanTexts[i] : ""; }

  void onConnect() override;
  void onDisconnect() override;
  void onCreateAccount(unsigned int track, int result, const unsigned short* session, void* userData) override;
  void onLogin(unsigned int track, int result, const unsigned short* session, void* userData) override;
  void onTouchSession(unsigned int track, int result, void* userData) override;
  void onGetOrvanStats(unsigned int track, int result, unsigned int usersLoggedInGame, unsigned int, unsigned int,
                       unsigned int, unsigned int, unsigned int, unsigned int, unsigned int, void*) override;
  void onCreatePrivateGame(unsigned int track, int result, const char* host, int port, void* userData) override;
  void onCreatePublicGame(unsigned int track, int result, const char* host, int port, void* userData) override;
  void onMatchGame(int track, int result, unsigned int count, const unsigned short* const* gameLocations,
                   const unsigned short* const* gameNames, const unsigned short* const* gameOwnerNames,
                   const int* matchGameIDs, const OrvanService::Blob* gameBlobs, void* userData) override;
  void onCancelGame(unsigned int track, int result, void* userData) override;
  void onGetGame(int track, int result, const unsigned short* gameLocation, const unsigned short* gameOwnerName,
                 int matchGameID, void* userData) override;
  void onDoClientDiscovery(unsigned int track, int result, const char* host, int port, void* userData) override;
  void onGetRules(unsigned int track, int result, const unsigned short* text, unsigned int length,
                  void* userData) override;
  void onUpdateGameData(unsigned int track, int result, void* userData) override;
  void notifyGameDiscovered(const char* address, int port) override;
  void notifyClientDiscovered(const char* address, int port) override;
  void notifyClientRequestsConnect(const char* address, int port) override;

  const VIInetAddress& GetOwnPublicAddress() const { return ownPublicAddress; }
  const VIInetAddress& GetHostAddress() const { return hostAddress; }

 private:
  bool inList(int i) const { return i >= 0 && i < gamesFound; }
  void loginAutomatically();
  void keepSession(const unsigned short* session);
  // Both create-game answers; `wholeName` shows the whole name on the page.
  void gameCreated(const char* callback, unsigned int track, int result, const char* host, int port, bool wholeName);
  // The dialog's body: a row, or a row with one value put in.
  void showText(int row, bool busy = false);
  void showText(int row, const char* value);
  void showTitle(int row, const char* action = nullptr);
  void unlockDialog();
  void hideDialog();
  void setPageValue(const char* name, const char* text);
  void setPageRow(const char* name, int row);
  void fillHostPlayerRows();
  void removeClient(int index);
  void publishGameData();
  // The peer exchange.
  int appMode();
  VIPlayerEntry ownPlayer();
  bool openPeerSocket(bool logged);
  bool resolveDiscovery();
  void learnLanAddress(bool republish);
  void sendDiscovery();
  void sendToPeer(const VIInetAddress& to, int port, const VIInetAddress& lan, int lanPort, const std::uint8_t* bytes,
                  int length);
  void hostSends();
  void joinerSends();
  void receivePeer();
  void hostReceives(const VIInetAddress& from, int fromPort, const std::uint8_t* bytes, int length);
  void joinerReceives(const VIInetAddress& from, int fromPort, const std::uint8_t* bytes, int length);
  bool fromHost(const VIInetAddress& from) const;
  void fillJoinerPlayerRows(const VIPlayerEntry (&players)[kMaxPlayers]);
  void handBackAsHost();
  void leaveJoinedGame(int pagesBack, int titleRow, int textRow);
  // The host name of an answer, with the test server's full name in place
  // of its short one.
  void takeHostName(char (&out)[kTextBytes], const char* host) const;

  VILobbyWindow* owner;
  unsigned short sessionId[kSessionUnits] = {};
  int sessionIdLength = 0;
  char gameName[kTextBytes] = {};
  char discoveryHost[kTextBytes] = {};
  int discoveryPort = 0;
  VIInetAddress discoveryAddress;
  char hostAddressText[kTextBytes] = {};
  int hostPort = 0;
  VIInetAddress hostAddress;
  VIUDPSocket socket;
  int state = kNoGame;
  int maxPlayers = 0;
  int playerCount = 0;
  int gamesFound = 0;
  int matchGameIds[kMaxGames] = {};
  int chosenMatchGameId = 0;
  int hostPorts[kMaxGames] = {};
  char hostAddressTexts[kMaxGames][kTextBytes] = {};
  char gameNames[kMaxGames][kTextBytes] = {};
  VIClientRecord clients[kMaxClients] = {};
  std::uint64_t startTime = 0;
  VIInetAddress lanAddress;
  char lanAddressText[kLanTextBytes] = {};
  std::uint64_t lastHeardFromHost = 0;
  std::uint64_t lastActivity = 0;
  char gameDescription[kDescriptionBytes] = {};
  char gameDescriptions[kMaxGames][kDescriptionBytes] = {};
  VIInetAddress hostLanAddress;
  char hostLanTexts[kMaxGames][kLanTextBytes] = {};
  VIInetAddress ownPublicAddress;
  // A discovery packet that could not be built is logged once per game.
  bool discoveryEmptyLogged = false;
  // A refused automatic login is tried again at most once per touch
  // period: when one is due, and from when.
  bool autoLoginDue = false;
  std::uint64_t autoLoginAt = 0;
};
