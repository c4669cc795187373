// The online title menu of the network set-up program: a full-screen
// background, two entries (connect, network configuration) and button
// hints. Connecting first checks the memory card (with the memory-card
// prompt while it is not ready), then scans the network configurations on
// the card and hands them to the connect screen. The set-up program reads
// the user's decision once no window holds the focus: Done() to leave the
// online front end, else Selection() 1 for the console's network
// configuration program or 0 when the connection is complete.
#pragma once

#include <cstdint>

#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"
#include "frontend/ui/viwndconnect.h"
#include "frontend/ui/viwndmessage.h"
#include "frontend/ui/viwndoptions.h"

class VIScene;

// What the menu asks of the program that runs it (its application
// pointer): the first controller's state, 0 while none is connected.
// Without one the menu asks the host's first controller port.
class VISetupPadSource {
 public:
  virtual ~VISetupPadSource() = default;
  virtual int PadState() const = 0;
};

class VIWndSplash : public VIWnd {
 public:
  static constexpr int kConfigurations = 6;

  VIWndSplash() = default;
  ~VIWndSplash() override;

  int Init(VIScene* scene);
  void Free();
  void RestartConnect();
  int Selection() const { return mSelection; }
  int Done() const { return mDone; }
  int NotifyDetached();
  int NotifyIspLost();
  // The notices waiting for the next draw.
  int DetachedNotice() const { return mDetachedNotice; }
  int IspLostNotice() const { return mIspLostNotice; }
  int DefaultNetConfig() const { return mDefaultConfig; }
  VINetCombination DefaultSceCombination() const;
  VINetCombination NetCnfCombination();
  void SelectPlay();
  int ScanNetworkConfigurations();

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  VIWndConnect& Connect() { return mConnect; }
  VIWndOptions& Options() { return mOptions; }
  VIWndMessage& Message() { return mMessage; }
  int ConfigCount() const { return mConfigCount; }
  const VINetConfig& Config(int i) const { return mConfigs[i]; }
  int PlayRequest() const { return mPlayRequest; }
  int Drawn() const { return mDrawn; }

 private:
  void showMessage(int titleWord, int textWord, int width);
  int padState() const;

  VIUIWindow mFrame;
  int32_t mSelection = 0;
  VIWndConnect mConnect;
  VIWndOptions mOptions;
  VIWndMessage mMessage;
  int32_t mDefaultConfig = 0;
  int32_t mConfigCount = 0;
  VINetConfig mConfigs[kConfigurations];
  VIWnd* mCardChild = nullptr;
  int32_t mDetachedNotice = 0;
  int32_t mIspLostNotice = 0;
  int32_t mDrawn = 0;
  int32_t mPlayRequest = 0;
  int32_t mDone = 0;
  int32_t mLastPadState = 1;
  unsigned short mLine[256] = {};
};
