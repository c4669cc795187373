// The online set-up screens on the front-end stage over the sample disc: a
// memory card in a temporary folder (or none), the network service reset
// and an owner window for the memory-card prompt.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/base/vilanguage.h"
#include "frontend/drdp/usocket.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/viklv.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/storage/memcard.h"
#include "tests/frontend/gui_harness.h"

namespace gui {

// A window that owns the prompt as the screens do, and keeps the messages.
class PromptOwner : public RecordingWnd {
 public:
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override {
    RecordingWnd::OnMessage(from, message, p1, p2);
    if (message == MCERR_ADD_CHILD) AddChild(from);
    if (message == MCERR_SET_FOCUS) SetFocus(focusTarget ? focusTarget : from, true);
    // Detached at the next draw: the prompt asks while its own draw runs.
    if (message == MCERR_REM_CHILD) leaving = from;
    if (message == MCERR_DONE) results.push_back(static_cast<int>(p1));
  }
  void OnDrawSelf() override {
    if (leaving) RemoveChild(leaving);
    leaving = nullptr;
  }
  ~PromptOwner() override { RemoveChild(McErrWnd()); }
  std::vector<int> results;
  VIWnd* focusTarget = nullptr;
  VIWnd* leaving = nullptr;
};

class SetupScreensTest : public GuiTest {
 protected:
  void SetUp() override {
    hostMcResetDevices();
    VIMemCardReset();
    hostNetCnfReset();
    hostNetIfReset();
    VISetFeatureFlags(0);
    VILanguage::SetDefault(0);
    VIGetGameOptions()->SetDefaults();
    startOn(sampleDiscFolder());
    if (HasFatalFailure()) return;
    // Modules of the stage's start stay; the network service starts afresh.
    hostNetCtlReset();
  }
  void TearDown() override {
    if (stage.running()) {
      stage.run([&] {
        if (VIWnd* parent = McErrWnd()->GetParent()) parent->RemoveChild(McErrWnd());
        if (VIWnd::GetFocus() == McErrWnd()) root->SetFocus(nullptr, false);
        unet_shutdown();
      });
    }
    GuiTest::TearDown();
    VIMemCardReset();
    hostMcResetDevices();
    hostNetCnfReset();
    hostNetIfReset();
    VISetFeatureFlags(0);
    VILanguage::SetDefault(0);
  }
  std::string cardFolder() const { return cardRoot.path() + "/card"; }
  // A card in the first slot, already seen once (its status answers 0).
  void insertCard(HostMcCondition condition = HostMcCondition::Ready) {
    ASSERT_TRUE(hostMcInsert(0, 0, cardFolder(), condition));
    stage.run([] { VIMemCardStatus(nullptr); });
  }
  const unsigned short* word(int n) {
    const unsigned short* w = nullptr;
    stage.run([&] { w = stage.ui().GetWord(n); });
    return w;
  }
  static std::u16string text(const unsigned short* t) {
    std::u16string s;
    while (t && *t) s += static_cast<char16_t>(*t++);
    return s;
  }
  // One Ethernet configuration of the console's own adaptor, another
  // adaptor's, and one over PPPoE.
  static std::vector<HostNetConfig> threeConfigs() {
    HostNetConfig a, b, c;
    a.name = "Combination1";
    a.interfaceName = "Home";
    a.deviceName = "SCE/Ethernet (Network Adaptor)";
    a.isDefault = true;
    b.name = "Combination2";
    b.interfaceName = "Office";
    b.deviceName = "Other/Ethernet Card";
    c.name = "Combination3";
    c.connectionType = kHostNetPppoe;
    c.interfaceName = "Provider";
    c.deviceName = "SCE/Ethernet (Network Adaptor)";
    c.provider[0] = "user";
    c.provider[1] = "secret";
    return {a, b, c};
  }

  TempFolder cardRoot;
};

}  // namespace gui
