// The connect screen: the user picks one of the network configurations
// found on the memory card and the screen brings the network interface up
// with it: it loads the driver modules the configuration needs, selects it
// in the network control service, takes the interface down and up, shows
// the phases reported in a pop-up with a time-out, and once the interface
// has stayed up starts the socket layer. When that has finished it drops
// the focus: the network is ready. A hidden child of the online title menu,
// which hands it the configuration table and gives it the focus.
#pragma once

#include <cstdint>

#include "frontend/ee_support_dll/vinetctl.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"
#include "frontend/ui/viwndmessage.h"

// One usable network configuration of the card.
struct VINetConfig {
  int32_t number = 0;           // the digit that ends the combination's name
  char interfaceName[256] = {};
  char deviceName[256] = {};
  VINetCombination combination;
};

// Loads "cdrom0:\MODULES\<name>;1" ("\MODULES2" for the second form),
// trying once and then up to `retries` more times while the load fails; the
// module id, or -1.
int LoadIrxRetry(const char* name, int argLength, const char* args, int retries);
int LoadIrx2Retry(const char* name, int argLength, const char* args, int retries);

class VIWndConnect : public VIWnd {
 public:
  static constexpr int kSmapRetries = 25;
  static constexpr int64_t kTimeoutOpen = 45000;      // no provider texts
  static constexpr int64_t kTimeoutProvider = 120000;
  static constexpr int64_t kTimeoutUnknown = 180000;  // no properties
  static constexpr int64_t kTimeoutAfterExpiry = 100000;
  static constexpr int kUpDraws = 60;
  static constexpr int kStartupDraws = 30;
  // Keyboard keys besides the pad's.
  static constexpr int kKeyEnter = 13;
  static constexpr int kKeyLeft = 17;
  static constexpr int kKeyRight = 18;
  static constexpr int kKeyEscape = 27;

  VIWndConnect();
  ~VIWndConnect() override;

  int Init();
  void Free();
  void SetNetConfig(VINetConfig* table, int count, int selection);
  int Selection() const { return mSelection; }
  int RestartRequired() const { return mRestartRequired; }
  void SetRestartRequired(int required) { mRestartRequired = required; }
  void EndConnect();
  int BeginConnect();
  int BringUpNetwork();

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int Connecting() const { return mConnecting; }
  int SocketStartup() const { return mSocketStartup; }
  int FinalStage() const { return mFinalStage; }
  int RestartCountdown() const { return mRestartCountdown; }
  int64_t Timeout() const { return mTimeout; }
  int64_t Deadline() const { return mDeadline; }
  int SmapId() const { return mSmapId; }
  int PppId() const { return mPppId; }
  int PppoeId() const { return mPppoeId; }
  VIWndMessage& Message() { return mMessage; }
  const VIUIWindow& Frame() const { return mFrame; }
  const VIUIWindow& StatusFrame() const { return mStatusFrame; }
  // The status text as last shown (translated, with its dots).
  const unsigned short* StatusText() const { return mStatusText; }

  // Shared by all attempts.
  static int32_t sAuthPhase;
  static int32_t sFinalDelay;
  static int32_t sDotPhase;
  static int32_t sDotDelay;

 private:
  void startAttempt();
  void openCardPrompt();
  void showFailure(const unsigned short* text, int titleWord, int width);
  const VINetConfig* chosen() const;
  int nameWidth(const char* text);

  VIWndMessage mMessage;
  VIUIWindow mFrame;
  VIUIWindow mStatusFrame;
  VIWnd* mCardChild = nullptr;
  int32_t mSelection = 0;
  int32_t mConnecting = 0;
  int32_t mSocketStartup = 0;
  int32_t mSmapId = -1;
  int32_t mPppId = -1;
  int32_t mPppoeId = -1;
  int32_t mRestartCountdown = 0;
  int32_t mRestartRequired = 0;
  int32_t mFinalStage = 0;
  int32_t mCount = 0;
  VINetConfig* mConfigs = nullptr;
  int64_t mTimeout = 0;
  int64_t mDeadline = 0;
  unsigned short mStatusText[320] = {};
  unsigned short mLine[400] = {};
  uint8_t mStatus[kVINetStatusBytes] = {};
  uint8_t mProperties[kVINetPropertiesBytes] = {};
};
