// The immediate-mode widgets and the combo list window on the front-end
// stage: the combo's rows and scrolling, number ranges, fitting and masking
// values, the focus animation, the scroll thumb, empty combos, the list
// window's keys and the tick positions.
#include "frontend/ui/viwidget.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "frontend/ui/viui.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {

using gui::DrawnQuad;


// A window that renders its widgets each frame, the focused one as such,
// and the combos' open lists when asked.
class WidgetWnd : public VIWnd {
 public:
  void OnDrawSelf() override {
    UI()->Begin2D();
    for (size_t i = 0; i < widgets.size(); ++i) widgets[i]->Render(UI(), static_cast<int>(i) == focused);
    if (overlay)
      for (VIWidget* w : widgets) w->RenderOverlay(UI());
    UI()->End2D();
  }
  std::vector<VIWidget*> widgets;
  int focused = -1;
  bool overlay = false;
};

const unsigned short** fiveOptions() {
  static const unsigned short* options[] = {us(u"one"), us(u"two"), us(u"three"), us(u"four"), us(u"five")};
  return options;
}

class WidgetTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    wnd = show<WidgetWnd>();
  }
  void TearDown() override {
    for (VIWidget& w : widgets) w.Free();
    GuiTest::TearDown();
  }
  VIWidget& add() {
    widgets.emplace_back();
    return widgets.back();
  }
  void render(std::initializer_list<VIWidget*> list, int focused = -1, bool overlay = false) {
    wnd->widgets = list;
    wnd->focused = focused;
    wnd->overlay = overlay;
  }
  std::vector<std::u16string> lines() { return gui::drawnLines(drawnFrame()); }

  WidgetWnd* wnd = nullptr;
  std::deque<VIWidget> widgets;
};

TEST_F(WidgetTest, ACombosListShowsAtMostThreeRowsAndScrollsToItsSelection) {
  VIWidget& two = add();
  two.InitCombo(us(u"Two"), 10, VIVect2I(100, 100), 120, fiveOptions(), 2, 0);
  EXPECT_EQ(two.VisibleRows(), 2);
  VIWidget& five = add();
  five.InitCombo(us(u"Five"), 10, VIVect2I(100, 200), 120, fiveOptions(), 5, 1);
  EXPECT_EQ(five.VisibleRows(), 3);
  EXPECT_EQ(five.OptionCount(), 5);
  // Labels are drawn over their shadows.
  render({&five}, 0, true);
  stage.frame();
  EXPECT_EQ(five.FirstVisible(), 0);
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"Five", u"Five", u"two", u"one", u"two", u"three"}));
  five.SetListSelection(4);
  stage.frame();
  EXPECT_EQ(five.FirstVisible(), 2);
  five.SetListSelection(1);
  stage.frame();
  EXPECT_EQ(five.FirstVisible(), 1);
  // Stores are clamped to the options.
  five.SetListSelection(9);
  EXPECT_EQ(five.ListSelection(), 4);
  five.SetListSelection(-3);
  EXPECT_EQ(five.ListSelection(), 0);
}

TEST_F(WidgetTest, ANumberRangeComboShowsItsFirstNumberPlusTheSelection) {
  VIWidget& range = add();
  range.InitCombo(us(u"Level"), 10, VIVect2I(100, 100), 120, 10, 20, 3);
  EXPECT_EQ(range.OptionCount(), 11);
  EXPECT_EQ(range.Flags(), VIWidget::kNumberRange);
  range.SetListSelection(10);
  render({&range}, -1, true);
  stage.frame();
  // The box shows 13; the open list its last three numbers, the selected
  // one in blue.
  const std::vector<DrawnQuad> quads = drawnFrame();
  EXPECT_EQ(gui::drawnLines(quads), (std::vector<std::u16string>{u"Level", u"Level", u"13", u"18", u"19", u"20"}));
  for (const DrawnQuad& q : quads)
    if (q.glyph == '2') { EXPECT_EQ(q.colour[2], 1.0f); }
}

TEST_F(WidgetTest, EmptyCombosDrawAnEmptyBox) {
  VIWidget& none = add();
  none.InitCombo(us(u"None"), 10, VIVect2I(100, 100), 120, fiveOptions(), 0, 0);
  VIWidget& backwards = add();
  backwards.InitCombo(us(u"Back"), 10, VIVect2I(100, 200), 120, 20, 10, 0);
  EXPECT_EQ(none.OptionCount(), 0);
  EXPECT_EQ(backwards.OptionCount(), 0);
  EXPECT_EQ(backwards.VisibleRows(), 0);
  render({&none, &backwards}, 0, true);
  stage.frame();
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"None", u"None", u"Back", u"Back"}));
  EXPECT_EQ(str(none.OptionText(0)), u"");
}

TEST_F(WidgetTest, TheScrollThumbSitsAtTheTopWhenEveryOptionShows) {
  VIWidget& two = add();
  two.InitCombo(us(u"Two"), 10, VIVect2I(100, 100), 120, fiveOptions(), 2, 0);
  VIWidget& five = add();
  five.InitCombo(us(u"Five"), 10, VIVect2I(300, 100), 120, fiveOptions(), 5, 0);
  five.SetListSelection(4);
  render({&two, &five}, -1, true);
  stage.frame();
  // The thumb: black, 4 pixels wide, 6 in from the box's right edge.
  auto thumb = [](const std::vector<DrawnQuad>& quads, int right) -> const DrawnQuad* {
    for (const DrawnQuad& q : quads)
      if (q.piece < 0 && !q.glyph && q.x0 == right - 6 && q.w() == 4 && q.colour[0] == 0.0f) return &q;
    return nullptr;
  };
  const std::vector<DrawnQuad> quads = drawnFrame();
  const int top = 100 + 26, h = 20;
  const DrawnQuad* all = thumb(quads, 100 + 120);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->y0, top + 2);
  EXPECT_EQ(all->y1 - all->y0, 2 * h + 8 - 4);
  // Scrolled to the end of five: the thumb at the track's bottom.
  const DrawnQuad* end = thumb(quads, 300 + 120);
  ASSERT_NE(end, nullptr);
  const int t = 3 * h + 8 - 4, b = t * 3 / 5;
  EXPECT_EQ(end->y0, top + (t - b) + 2);
  EXPECT_EQ(end->y1 - end->y0, b);
}

TEST_F(WidgetTest, ValuesAreFittedToTheBoxAndMasked) {
  // Box glyph widths with their spacing: a 6, b 7, c 8, d 4, e 5, f 6.
  VIWidget& plain = add();
  plain.InitEdit(us(u"Name"), 10, VIVect2I(100, 100), 16 + 25, 0);
  plain.SetValue(us(u"abcdef"));
  VIWidget& masked = add();
  masked.InitEdit(us(u"Word"), 10, VIVect2I(100, 200), 16 + 25, VIWidget::kMasked);
  masked.SetValue(us(u"abcdef"));
  render({&plain, &masked});
  stage.frame();
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"Name", u"Name", u"abcd", u"Word", u"Word", u"****"}));
  stage.run([&] {
    VIUI* ui = &stage.ui();
    EXPECT_EQ(str(VIWidget::FitString(ui, us(u"abcdef"), 24, 0)), u"abc");
    EXPECT_EQ(str(VIWidget::FitString(ui, us(u"abcdef"), 36, 1)), u"******");
    // A box narrower than its caps fits nothing.
    EXPECT_EQ(str(VIWidget::FitString(ui, us(u"abcdef"), -6, 0)), u"");
    EXPECT_EQ(str(VIWidget::FitString(ui, nullptr, 100, 0)), u"");
    const std::u16string longText(200, u'd');
    EXPECT_EQ(str(VIWidget::FitString(ui, us(longText.c_str()), 10000, 0)).size(), 127u);
  });
  // Values are copies; a null value is ignored.
  std::u16string source = u"xyz";
  plain.SetValue(us(source.c_str()));
  source[0] = u'q';
  plain.SetValue(nullptr);
  EXPECT_EQ(str(plain.Value()), u"xyz");
  // Labels keep 31 characters.
  plain.SetLabel(us(std::u16string(40, u'L').c_str()));
  EXPECT_EQ(str(plain.Label()).size(), 31u);
}

TEST_F(WidgetTest, TheFocusAnimationTakesFifteenFramesOrThirtyForButtons) {
  VIWidget& field = add();
  field.InitEdit(us(u"Name"), 10, VIVect2I(100, 100), 100, 0);
  VIWidget& box = add();
  box.InitCheckbox(us(u"On"), 10, VIVect2I(100, 150));
  VIWidget& button = add();
  button.InitButton(us(u"Go"), VIVect2I(100, 200), 100, VIWidget::kCentreLabel);
  struct Case {
    VIWidget* widget;
    int frames;
  } cases[] = {{&field, 15}, {&box, 15}, {&button, 30}};
  for (const Case& c : cases) {
    render({c.widget}, 0);
    stage.frames(c.frames - 1);
    EXPECT_LT(c.widget->FocusStep(), 30);
    stage.frame();
    EXPECT_EQ(c.widget->FocusStep(), 30);
    stage.frame();
    EXPECT_EQ(c.widget->FocusStep(), 30);
    render({c.widget}, -1);
    stage.frames(c.frames);
    EXPECT_EQ(c.widget->FocusStep(), 0);
  }
  // Focused, the text box is drawn shifted left by half the step.
  render({&field}, 0);
  stage.frames(15);
  const std::vector<DrawnQuad> quads = drawnFrame();
  bool leftCap = false;
  for (const DrawnQuad& q : quads) leftCap = leftCap || (q.piece == 177 && q.x0 == 100 - 15 && q.y0 == 100);
  EXPECT_TRUE(leftCap);
  button.Reset();
  EXPECT_EQ(button.FocusStep(), 0);
}

TEST_F(WidgetTest, TheComboListWindowMovesChoosesAndCloses) {
  VIWidget& combo = add();
  combo.InitCombo(us(u"Five"), 10, VIVect2I(100, 100), 120, fiveOptions(), 5, 2);
  VIWndCombo* list = show<VIWndCombo>();
  stage.run([&] { list->Init(&combo); });
  EXPECT_EQ(list->Widget(), &combo);
  EXPECT_EQ(combo.ListSelection(), 2);
  focus(list);
  struct Step {
    uint16_t button;
    int listSelection, selection;
    size_t closes;
  } steps[] = {
      {kHostPadDown, 3, 2, 0}, {kHostPadDown, 4, 2, 0}, {kHostPadDown, 4, 2, 0}, {kHostPadTriangle, 4, 2, 1},
      {kHostPadUp, 3, 2, 1},   {kHostPadCross, 3, 3, 2}, {kHostPadCircle, 3, 3, 2},
  };
  for (const Step& s : steps) {
    stage.tap(s.button);
    EXPECT_EQ(combo.ListSelection(), s.listSelection);
    EXPECT_EQ(combo.Selection(), s.selection);
    size_t closes = 0;
    for (const gui::WndMessage& m : root->told()) closes += m.message == VIWNDCOMBO_CLOSED && m.from == list;
    EXPECT_EQ(closes, s.closes);
  }
  // Gaining the focus again starts the list at the selection.
  stage.tap(kHostPadUp);
  focus(root);
  focus(list);
  EXPECT_EQ(combo.ListSelection(), 3);
  // It draws the widget's open list, scrolled as it was left.
  const std::vector<std::u16string> drawn = lines();
  EXPECT_EQ(drawn, (std::vector<std::u16string>{u"three", u"four", u"five"}));
  EXPECT_TRUE(sounds().empty());
}

TEST_F(WidgetTest, TicksStandBeforeTheButtonOrTheLabel) {
  VIWidget none;
  VIWidget& button = add();
  button.InitButton(us(u"Go"), VIVect2I(100, 200), 100, 0);
  VIWidget& left = add();
  left.InitEdit(us(u"Name"), 40, VIVect2I(100, 100), 100, 0);
  VIWidget& right = add();
  right.InitCheckbox(us(u"abc"), -10, VIVect2I(100, 150));
  VIVect2I ticks[4];
  stage.run([&] {
    VIUI* ui = &stage.ui();
    ticks[0] = none.TickPos(ui);
    ticks[1] = button.TickPos(ui);
    ticks[2] = left.TickPos(ui);
    ticks[3] = right.TickPos(ui);
  });
  EXPECT_EQ(ticks[0].x, 0);
  EXPECT_EQ(ticks[1].x, 100 - 22);
  EXPECT_EQ(ticks[1].y, 206);
  EXPECT_EQ(ticks[2].x, 40 - 22);
  EXPECT_EQ(ticks[2].y, 106);
  // "abc" measures 21: the label ends 10 before the box.
  EXPECT_EQ(ticks[3].x, 100 - 10 - 21 - 22);
  EXPECT_EQ(ticks[3].y, 156);
}

}  // namespace
