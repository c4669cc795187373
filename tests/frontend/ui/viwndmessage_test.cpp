// The prompt box played on the front-end stage: the button chosen when the
// user confirms, the keys it refuses, its rows and its buttons' places, the
// message its parent gets and the sounds it makes.
#include "frontend/ui/viwndmessage.h"

#include <gtest/gtest.h>

#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {


class MessageBoxTest : public gui::GuiTest {
 protected:
  void SetUp() override { startOn(gui::fixtureDiscFolder()); }

  // A box of the root, filled and given the focus.
  VIWndMessage* open(VIMESSAGEPROMPT prompt, const char16_t* text = u"Saved.", int width = 400) {
    VIWndMessage* box = show<VIWndMessage>();
    stage.run([&] {
      box->Init();
      box->Setup(us(u"Note"), us(text), prompt, VIVect2I(320, 256), width);
    });
    focus(box);
    sounds();
    return box;
  }
};

TEST_F(MessageBoxTest, ConfirmingTellsTheParentWhichButtonWasChosen) {
  struct Case {
    VIMESSAGEPROMPT prompt;
    std::vector<uint16_t> before;  // buttons tapped before the cross
    intptr_t chosen;
    std::vector<int> sounds;
  } cases[] = {
      // Two buttons preselect the right one, so an immediate confirm
      // reports 1.
      {VIMESSAGEPROMPT_OK_CANCEL, {}, 1, {8}},
      {VIMESSAGEPROMPT_YES_NO, {}, 1, {8}},
      {VIMESSAGEPROMPT_YES_NO, {kHostPadLeft}, 0, {11, 13}},
      {VIMESSAGEPROMPT_OK, {}, 0, {13}},
      // No buttons: the keys act as for two.
      {static_cast<VIMESSAGEPROMPT>(5), {kHostPadLeft}, 0, {11, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.prompt));
    root->messages.clear();
    VIWndMessage* box = open(c.prompt);
    for (uint16_t b : c.before) stage.tap(b);
    stage.tap(kHostPadCross);
    const std::vector<gui::WndMessage> told = root->told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].from, box);
    EXPECT_EQ(told[0].message, MESSAGE_CLOSE);
    EXPECT_EQ(told[0].p1, c.chosen);
    EXPECT_EQ(told[0].p2, 0);
    EXPECT_EQ(sounds(), c.sounds);
    // Hidden, with its contents kept for showing again.
    EXPECT_EQ(box->GetVisible(), 0);
    EXPECT_EQ(box->Selection(), c.chosen);
  }
}

TEST_F(MessageBoxTest, SetupAloneLeavesTheFirstButtonAndLaysTheRowsOut) {
  struct Case {
    const char16_t* text;
    int rows;
  } cases[] = {{u"One line.", 4}, {u"One\nTwo\nThree", 6}, {u"", 3}};
  for (const Case& c : cases) {
    VIWndMessage* box = show<VIWndMessage>();
    stage.run([&] { box->Setup(us(u"Note"), us(c.text), VIMESSAGEPROMPT_YES_NO, VIVect2I(320, 256), 400); });
    EXPECT_EQ(box->Selection(), 0);
    EXPECT_EQ(box->Rows(), c.rows);
    EXPECT_EQ(box->Frame().IsOpen(), false);
  }
  // Over-long texts are cut to their fields.
  VIWndMessage* box = show<VIWndMessage>();
  const std::u16string longTitle(40, u'T'), longText(300, u'x');
  stage.run([&] { box->Setup(us(longTitle.c_str()), us(longText.c_str()), VIMESSAGEPROMPT_OK, VIVect2I(320, 256), 400); });
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box->Title())), std::u16string(31, u'T'));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box->Text())), std::u16string(255, u'x'));
  // The 8-bit forms widen their texts first.
  stage.run([&] { box->Setup("Ready", "Go", VIMESSAGEPROMPT_OK, VIVect2I(320, 256), 400); });
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box->Title())), u"Ready");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box->Text())), u"Go");
}

TEST_F(MessageBoxTest, EdgesAreSilentAndCircleDoesNotClose) {
  VIWndMessage* box = open(VIMESSAGEPROMPT_OK_CANCEL);
  struct Step {
    uint16_t button;
    int selection;
    std::vector<int> sounds;
  } steps[] = {
      {kHostPadRight, 1, {}},  // already right
      {kHostPadLeft, 0, {11}},
      {kHostPadLeft, 0, {}},  // already left
      {kHostPadRight, 1, {11}},
      {kHostPadCircle, 1, {}},
      {kHostPadUp, 1, {}},
  };
  for (const Step& s : steps) {
    stage.tap(s.button);
    EXPECT_EQ(box->Selection(), s.selection);
    EXPECT_EQ(sounds(), s.sounds);
  }
  EXPECT_EQ(box->GetVisible(), 1);
  EXPECT_TRUE(root->told().empty());
  // One button: right does nothing.
  VIWndMessage* one = open(VIMESSAGEPROMPT_OK);
  stage.tap(kHostPadRight);
  EXPECT_EQ(one->Selection(), 0);
  EXPECT_TRUE(sounds().empty());
  // Keys reach the box alone: nothing climbs to the root.
  EXPECT_TRUE(root->keysDown.empty());
}

TEST_F(MessageBoxTest, TheMessageAndTheButtonsStandOnTheirRows) {
  // Three lines: the message on rows 1 to 3, the buttons on row 5.
  VIWndMessage* box = open(VIMESSAGEPROMPT_OK_CANCEL, u"a\nb\nc");
  ASSERT_EQ(box->Rows(), 6);
  stage.frames(8);
  const std::vector<gui::DrawnQuad> quads = drawnFrame();
  const VIUIWindow& frame = box->Frame();
  const int left = frame.Left();
  auto glyphAt = [&](char16_t c) -> const gui::DrawnQuad* {
    for (const gui::DrawnQuad& q : quads)
      if (q.glyph == c) return &q;
    return nullptr;
  };
  VIUIWindow& f = const_cast<VIUIWindow&>(frame);
  for (auto [c, row] : {std::pair{u'a', 1}, {u'b', 2}, {u'c', 3}, {u'O', 5}, {u'C', 5}}) {
    const gui::DrawnQuad* g = glyphAt(c);
    ASSERT_NE(g, nullptr) << static_cast<char>(c);
    EXPECT_EQ(g->y0, f.RowY(row) - 10) << static_cast<char>(c);
  }
  // Width 400: the button boxes start at 33 and 166, 200 wide, each label
  // centred; the selected one between its pulsing pointers.
  stage.run([&] {
    const int ok = f.TextWidth(f.T(static_cast<unsigned short>(VIWndMessage::kWordOk)));
    const int cancelWithPointers = f.TextWidth(box->PromptText(f.T(static_cast<unsigned short>(VIWndMessage::kWordCancel)), 1));
    EXPECT_EQ(glyphAt(u'O')->x0, left + 33 + 100 - ok / 2);
    EXPECT_EQ(glyphAt(u'C')->x0, left + 166 + 100 - cancelWithPointers / 2 + 16);
  });
  int right = 0, leftPointer = 0;
  for (const gui::DrawnQuad& q : quads) {
    right += q.piece == BluePointerR;
    leftPointer += q.piece == BluePointerL;
  }
  EXPECT_EQ(right, 1);
  EXPECT_EQ(leftPointer, 1);
}

TEST_F(MessageBoxTest, ABoxWithoutAParentSendsNothing) {
  VIWndMessage* box = nullptr;
  stage.run([&] {
    box = new VIWndMessage;
    box->Setup(us(u"Note"), us(u"Alone"), VIMESSAGEPROMPT_OK, VIVect2I(320, 256), 400);
    box->OnKeyDown(VIKEY_CROSS);
  });
  EXPECT_EQ(box->GetVisible(), 0);
  EXPECT_EQ(sounds().size(), 0u);  // the frame's sounds go out with the next frame
  stage.frame();
  EXPECT_EQ(sounds(), std::vector<int>{13});
  stage.run([&] { delete box; });
}

}  // namespace
