// The window tree and its driver: drawing order and visibility, key and
// message climbing, focus moves with their notifications, ownership of
// children, and the window manager's keyboard and pad delivery.
#include "frontend/ui/viwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/ui/viwindowmanager.h"
#include "gamecore/net/vikeyboard.h"
#include "platform/input/keyboard.h"
#include "platform/input/pad.h"
#include "tests/support/host_capture.h"

namespace {

// Shared log of the Rec windows. Their callbacks append a line each and the tests compare the
// whole vector, so a wrong order, a missing call and an extra call all fail. It outlives a test,
// so SetUp() clears it.
std::vector<std::string> gEvents;

// A window that records what reaches it; it handles only the keys in
// `handles` and passes the rest to the base.
class Rec : public VIWnd {
 public:
  std::string name;
  int handles = -1;
  int* destroyed = nullptr;
  // When set, the first key-down moves the focus there.
  VIWnd* moveFocusTo = nullptr;

  ~Rec() override {
    if (destroyed) ++*destroyed;
  }
  void OnDrawSelf() override { gEvents.push_back("draw " + name); }
  void OnKeyDown(int key) override {
    gEvents.push_back("down " + name + " " + std::to_string(key));
    // One shot: the pointer is cleared before the focus moves, so later keys leave the focus
    // alone. The move is silent and adds no msg lines.
    if (moveFocusTo) {
      VIWnd* to = moveFocusTo;
      moveFocusTo = nullptr;
      SetFocus(to, false);
    }
    if (key != handles) VIWnd::OnKeyDown(key);
  }
  void OnKeyUp(int key) override {
    gEvents.push_back("up " + name + " " + std::to_string(key));
    if (key != handles) VIWnd::OnKeyUp(key);
  }
  // Both parameters are printed as windows, so a test may only send messages whose parameters are
  // window pointers or 0; nameOf() would follow other values as pointers.
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override {
    gEvents.push_back("msg " + name + " " + std::to_string(message) + " from " + nameOf(from) + " " +
                      nameOf(reinterpret_cast<VIWnd*>(p1)) + "->" + nameOf(reinterpret_cast<VIWnd*>(p2)));
    VIWnd::OnMessage(from, message, p1, p2);
  }
  static std::string nameOf(VIWnd* w) {
    if (!w) return "0";
    auto* r = dynamic_cast<Rec*>(w);
    return r ? r->name : "?";
  }
};

// Four windows owned by the fixture, named a to d by their index. A parent deletes the children
// still attached to it, and these are members of an array, so TearDown() has to detach them before
// they are destroyed.
class WndTest : public testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    VISetWindowUI(nullptr);
    mcErrOn = 0;
    sWndMcErr = nullptr;
    for (int i = 0; i < 4; ++i) w[i].name = std::string(1, char('a' + i));
  }
  void TearDown() override {
    for (auto& x : w)
      if (x.GetParent()) x.GetParent()->RemoveChild(&x);
    VISetWindowUI(nullptr);
    mcErrOn = 0;
    sWndMcErr = nullptr;
  }
  Rec w[4];  // ascending addresses: a < b < c < d
  LogCapture log;
};

TEST_F(WndTest, ChildrenDrawInAddressOrderAndHiddenSubtreesAreSkipped) {
  w[0].AddChild(&w[3]);
  w[0].AddChild(&w[1]);
  w[0].AddChild(&w[2]);
  w[0].AddChild(&w[1]);  // already there: stays once
  EXPECT_EQ(w[0].GetChildCount(), 3);
  w[0].OnDraw();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"draw a", "draw b", "draw c", "draw d"}));

  gEvents.clear();
  w[2].RemoveChild(&w[1]);  // not c's child: a's set stays whole
  EXPECT_EQ(w[1].GetParent(), &w[0]);
  w[0].RemoveChild(&w[3]);
  w[1].AddChild(&w[3]);
  w[1].SetVisible(false);
  w[0].OnDraw();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"draw a", "draw c"}));
}

TEST_F(WndTest, UnhandledKeysAndMessagesClimbToTheRootAndStop) {
  w[0].AddChild(&w[1]);
  w[1].AddChild(&w[2]);
  // b takes key 7, so a never sees it, while key 8 goes on from c through b to a. The message
  // keeps d as its sender at each level.
  w[1].handles = 7;
  w[2].OnKeyDown(7);
  w[2].OnKeyUp(8);
  w[2].OnMessage(&w[3], 500, VIWndParam(&w[0]), 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"down c 7", "down b 7", "up c 8", "up b 8", "up a 8",
                                               "msg c 500 from d a->0", "msg b 500 from d a->0",
                                               "msg a 500 from d a->0"}));
}

// The calls are made on d, yet d never shows in the events: sender and first parameter are the old
// focus, the second parameter is the new one. A window that is both old and new is told twice.
TEST_F(WndTest, FocusMovesNotifyOldAndNew) {
  struct Case {
    const char* what;
    VIWnd* start;
    VIWnd* target;
    bool notify;
    VIWnd* focusAfter;
    std::vector<std::string> events;
  } cases[] = {
      {"silent move", &w[0], &w[1], false, &w[1], {}},
      {"first focus", nullptr, &w[1], true, &w[1], {"msg b 295 from 0 0->b"}},
      {"move", &w[0], &w[1], true, &w[1], {"msg a 295 from a a->b", "msg b 295 from a a->b"}},
      {"to none", &w[0], nullptr, true, nullptr, {"msg a 295 from a a->0"}},
      {"to itself", &w[0], &w[0], true, &w[0], {"msg a 295 from a a->a", "msg a 295 from a a->a"}},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    VIWnd::mFocus = c.start;
    w[3].SetFocus(c.target, c.notify);
    EXPECT_EQ(VIWnd::GetFocus(), c.focusAfter) << c.what;
    EXPECT_EQ(gEvents, c.events) << c.what;
  }
  EXPECT_TRUE(log.contains("VIWnd :: SetFocus (this = "));
}

TEST_F(WndTest, MemoryCardPromptTakesEveryNotifiedFocusChange) {
  VIWnd::mFocus = &w[0];
  mcErrOn = 1;
  sWndMcErr = &w[2];
  // The focus goes to c instead of b, but the message c receives still names b as the new focus,
  // since the parameters carry the requested target.
  w[0].SetFocus(&w[1], true);
  EXPECT_EQ(VIWnd::GetFocus(), &w[2]);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"msg a 295 from a a->b", "msg c 295 from a a->b"}));
  mcErrOn = 0;
  gEvents.clear();
  w[0].SetFocus(&w[1], true);
  EXPECT_EQ(VIWnd::GetFocus(), &w[1]);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"msg c 295 from c c->b", "msg b 295 from c c->b"}));
}

TEST_F(WndTest, DestroyingAWindowDeletesItsAttachedChildrenRecursively) {
  int destroyed = 0;
  auto* top = new Rec;
  auto* mid = new Rec;
  auto* leaf1 = new Rec;
  auto* leaf2 = new Rec;
  for (Rec* r : {top, mid, leaf1, leaf2}) r->destroyed = &destroyed;
  top->AddChild(mid);
  mid->AddChild(leaf1);
  mid->AddChild(leaf2);
  top->AddChild(&w[0]);  // a member window, taken off before the parent goes
  top->RemoveChild(&w[0]);
  EXPECT_EQ(w[0].GetParent(), nullptr);
  delete top;
  EXPECT_EQ(destroyed, 4);
}

// Adds a window manager fed by a simulated pad and keyboard, with a as the root and b and c below
// it. A test sets the input and the focus, calls Update() for one frame and reads the log.
class ManagerTest : public WndTest {
 protected:
  void SetUp() override {
    WndTest::SetUp();
    hostPadResetDevices();
    hostPadLibInit();
    hostPadPlug(0, 0, HostPadKind::Analog);
    ASSERT_EQ(pad.Init(0, 0), 0);
    VIConsolePad record{};
    // Reads up to six times until one returns 1, so the pad already delivers when the manager
    // first polls it. The record itself is not used.
    for (int i = 0; i < 6 && pad.Read(record) != 1; ++i) {
    }
    hostKbdReset();
    kb.Init();
    wm.Init(&pad, &kb);
    wm.SetRoot(&w[0]);
    w[0].AddChild(&w[1]);
    w[0].AddChild(&w[2]);
  }
  void TearDown() override {
    pad.Close();
    hostPadResetDevices();
    hostKbdReset();
    WndTest::TearDown();
  }
  // Replaces the whole input state, which then holds until the next call: buttons left out of the
  // mask are released, and 128 is the stick at rest.
  void press(uint16_t buttons, uint8_t lx = 128) {
    HostPadInput in;
    in.buttons = buttons;
    in.lx = lx;
    hostPadSetInput(0, 0, in);
  }
  // Keys only: the drawing lines are left out.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (auto& e : gEvents)
      if (e.rfind("draw", 0) != 0) out.push_back(e);
    gEvents.clear();
    return out;
  }
  VIPad pad;
  VIKeyboard kb;
  VIWindowManager wm;
};

TEST_F(ManagerTest, WithoutFocusNothingIsReadButTheRootIsDrawn) {
  press(kHostPadCross);
  EXPECT_EQ(wm.Update(), 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"draw a", "draw b", "draw c"}));
  gEvents.clear();
  // The press made meanwhile is a change in the first frame with a focus.
  VIWnd::mFocus = &w[1];
  w[1].handles = 134;
  EXPECT_EQ(wm.Update(), 1);
  EXPECT_EQ(keys(), std::vector<std::string>{"down b 134"});
  EXPECT_EQ(wm.Update(), 1);  // held: nothing more
  EXPECT_TRUE(keys().empty());
}

TEST_F(ManagerTest, SameFrameChangesGoInCodeOrderToTheFocusOfTheirTurn) {
  // Triangle gives 132 and cross 134. b moves the focus while handling 132, so 134 already goes to
  // c: the focus is looked up for each event, not once a frame.
  VIWnd::mFocus = &w[1];
  w[1].moveFocusTo = &w[2];
  w[1].handles = 132;
  w[2].handles = 134;
  press(kHostPadCross | kHostPadTriangle);
  wm.Update();
  EXPECT_EQ(keys(), (std::vector<std::string>{"down b 132", "down c 134"}));
  // Released after the focus moved: the up goes to the new focus.
  w[2].handles = 132;
  press(kHostPadCross);
  wm.Update();
  EXPECT_EQ(keys(), std::vector<std::string>{"up c 132"});
}

TEST_F(ManagerTest, AStickGivesItsAxisCodeOnLeavingAndReturningToTheDeadZone) {
  VIWnd::mFocus = &w[1];
  w[1].handles = 130;
  // Both directions of the axis share the code 130. From 200 to 10 the stick is outside the dead
  // zone at both polls, so there is no up and no second down; 100 is off the centre of 128 but
  // still inside the zone.
  struct Step {
    uint8_t lx;
    std::vector<std::string> want;
  } steps[] = {
      {128, {}},
      {200, {"down b 130"}},
      {10, {}},  // jumped across the middle between two polls
      {100, {"up b 130"}},
  };
  for (const Step& s : steps) {
    press(0, s.lx);
    wm.Update();
    EXPECT_EQ(keys(), s.want) << int(s.lx);
  }
}

TEST_F(ManagerTest, AHiddenRootDrawsNothingButItsFocusStillGetsKeys) {
  VIWnd::mFocus = &w[1];
  w[0].SetVisible(false);
  press(kHostPadStart);
  wm.Update();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"down b 144", "down a 144"}));
}

TEST_F(ManagerTest, OneKeyboardEventPerFrame) {
  VIWnd::mFocus = &w[2];
  w[2].handles = 'x';
  VIConsoleKey k1{'x', 1}, k2{'x', 0};
  kb.QueueKeyEvent(&k1);
  kb.QueueKeyEvent(&k2);
  // The queue holds a down and an up of 'x', code 120, so a quick tap is spread over two frames
  // and the third finds nothing.
  wm.Update();
  EXPECT_EQ(keys(), std::vector<std::string>{"down c 120"});
  wm.Update();
  EXPECT_EQ(keys(), std::vector<std::string>{"up c 120"});
  wm.Update();
  EXPECT_TRUE(keys().empty());
}

TEST_F(ManagerTest, NoSourcesMeansNoEvents) {
  VIWindowManager bare;
  bare.Init(nullptr, nullptr);
  bare.SetRoot(&w[1]);
  VIWnd::mFocus = &w[1];
  press(kHostPadCross);
  // The result is 1 because there is a focus, though the pressed cross is never read. The root
  // here is b, so its parent a is not drawn.
  EXPECT_EQ(bare.Update(), 1);
  EXPECT_EQ(gEvents, std::vector<std::string>{"draw b"});
}

}  // namespace
