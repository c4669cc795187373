// Pages, their widgets and the dialog played on the front-end stage through
// the double of the lobby-page window: the selection grid, keys the widgets
// keep, going back, named values, the selector's pulse, the selection
// effects, text fields and the keyboard, buttons, combo boxes, toggles and
// the dialog's scrolling, locking and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/base/vistring.h"
#include "tests/frontend/ui/page_stack_double.h"

namespace {

using toolwriters::guiPage;
using toolwriters::pageXml;
using toolwriters::xml;
using toolwriters::XmlElement;

// The name doubles as the value, so a Text made here already has something to show. The name is
// added before the value, and the combo box test relies on that order when it overwrites attribute
// 1.
XmlElement widgetAt(const std::string& kind, const std::string& name, int column, int row) {
  return xml(kind).attr("name", name).attr("val", name).child(xml("ButtonPos").attr("x", column).attr("y", row));
}

// Keeps only the low byte of each unit, so it suits the ASCII texts compared here and would garble
// anything else. A null pointer gives an empty string.
std::string narrow(const unsigned short* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

class PageGridTest : public gui::PageTest {};

// The four widgets fill column 0 of each row and column 1 of row 0 only, which leaves (1, 1) and
// (1, 2) empty. Each press is followed through the selected name and the sounds it made: 11 for a
// move, 9 for a press that found nowhere to go.
TEST_F(PageGridTest, TheGridMovesAndSearchesLeftGoingDown) {
  VIGUIPage* p = openText(pageXml(guiPage(2, 3)
                                      .child(widgetAt("Text", "a", 0, 0))
                                      .child(widgetAt("Text", "b", 0, 1))
                                      .child(widgetAt("Text", "c", 1, 0))
                                      .child(widgetAt("Text", "d", 0, 2))));
  ASSERT_NE(p, nullptr);
  VIGUISelectionGrid& g = p->Grid();
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "a");
  key(VIKEY_DPAD_RIGHT);
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "c");
  // Reading the sounds also empties the record, so each later check lists only what was played
  // since the one before.
  EXPECT_EQ(sounds(), std::vector<int>{11});
  key(VIKEY_DPAD_DOWN);  // (1, 1) is empty: the leftmost column of row 1
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "b");
  EXPECT_TRUE(p->GetObjectByName("b")->IsSelected());
  EXPECT_FALSE(p->GetObjectByName("c")->IsSelected());
  // Sideways there is no search as there is going down: (1, 1) is empty, so the selection stays on
  // b and the second sound is 9.
  key(VIKEY_DPAD_RIGHT);
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "b");
  EXPECT_EQ(sounds(), (std::vector<int>{11, 9}));
  // The first press moves from b to d and the second meets the bottom edge, which gives 11 and
  // then 9.
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_DPAD_DOWN);
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "d");
  EXPECT_EQ(sounds(), (std::vector<int>{11, 9}));
  key(VIKEY_DPAD_UP);
  key(VIKEY_DPAD_LEFT);
  EXPECT_STREQ(g.GetSelectedObject()->GetName(), "b");

  // From column 3, down finds column 0 of the next row, not column 2.
  VIGUIPage* wide = openText(pageXml(guiPage(4, 2)
                                         .child(widgetAt("Text", "top", 3, 0))
                                         .child(widgetAt("Text", "r0", 0, 1))
                                         .child(widgetAt("Text", "r1", 1, 1))
                                         .child(widgetAt("Text", "r2", 2, 1))));
  ASSERT_NE(wide, nullptr);
  wide->Grid().SetCurrent(3, 0);
  // HandleKeyPress returns 0 for a direction it acted on. The cross further down returns 2, which
  // marks a key that the grid leaves to others.
  EXPECT_EQ(wide->Grid().HandleKeyPress(VIKEY_DPAD_DOWN), 0);
  EXPECT_STREQ(wide->Grid().GetSelectedObject()->GetName(), "r0");
  EXPECT_EQ(wide->Grid().HandleKeyPress(VIKEY_CROSS), 2);
}

// Both "first" and "later" ask for cell (1, 0), and the one read last holds it. Losing the cell
// does not take "first" off the page, so the object count is still 3.
TEST_F(PageGridTest, AWidgetInAdjacentCellsIsLeftInOneMoveAndALaterWidgetTakesACell) {
  VIGUIPage* p = openText(pageXml(guiPage(3, 1)
                                      .child(widgetAt("Text", "left", 0, 0))
                                      .child(widgetAt("Text", "first", 1, 0))
                                      .child(widgetAt("Text", "later", 1, 0))));
  ASSERT_NE(p, nullptr);
  stage.run([&] {
    VIGUIObject* wide = p->GetObjectByName("left");
    // Gives "left" a second cell, so the row reads left, later, left. A press to the left from
    // column 2 must then stop at "later" in column 1. The page's object count does not grow,
    // because the widget was already on the page.
    p->Grid().AddObject(wide, 2, 0);
    p->Grid().SetCurrent(2, 0);
  });
  key(VIKEY_DPAD_LEFT);
  EXPECT_STREQ(p->Grid().GetSelectedObject()->GetName(), "later");
  EXPECT_EQ(p->GetObjectCount(), 3);
  EXPECT_FALSE(p->GetObjectByName("first")->IsSelected());
}

TEST_F(PageGridTest, AKeyTheWidgetKeepsNeitherMovesNorGoesBackAndCircleGoesBack) {
  // A page underneath is needed, because the last page does not go back and circle would otherwise
  // have nothing to show.
  open("data/ui/p_pos.xml");
  VIGUIPage* p = openText(pageXml(guiPage(1, 2)
                                      .child(widgetAt("ComboBox", "combo", 0, 0).child(xml("Option").attr("name", "x")))
                                      .child(widgetAt("Text", "below", 0, 1))));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(wnd->pages.size(), 2u);
  key(VIKEY_CROSS);  // opens the popup
  auto* combo = static_cast<VIGUIComboBox*>(p->GetObjectByName("combo"));
  EXPECT_TRUE(combo->IsPopupOpen());
  // With the popup open the combo box takes this key itself. If the grid saw it too, the selection
  // would move to "below", which the name check after the next key would catch.
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CIRCLE);  // closes the popup only
  EXPECT_STREQ(p->Grid().GetSelectedObject()->GetName(), "combo");
  EXPECT_EQ(wnd->pages.size(), 2u);
  EXPECT_FALSE(combo->IsPopupOpen());
  // Throws away the sounds of the popup keys, so the next check sees only the sound of going back,
  // 8.
  sounds();
  key(VIKEY_CIRCLE);
  EXPECT_EQ(sounds(), std::vector<int>{8});
  EXPECT_EQ(wnd->pages.size(), 1u);
  // The last page stays.
  key(VIKEY_CIRCLE);
  EXPECT_EQ(wnd->pages.size(), 1u);
}

// The twin with depth 5 comes first in the page text, yet the one with depth 1 is found, so lookup
// by name follows depth order and not the order of the elements. Every later call on "twin"
// therefore reaches the shallow one.
TEST_F(PageGridTest, NamedValuesFindTheFirstInDepthOrder) {
  VIGUIPage* p = openText(pageXml(
      guiPage(1, 1)
          .child(xml("Text").attr("name", "twin").attr("val", "deep").child(xml("Depth").attr("index", 5)))
          .child(xml("Text").attr("name", "twin").attr("val", "shallow").child(xml("Depth").attr("index", 1)))
          .child(xml("Toggle").attr("name", "flag"))
          .child(xml("Button").attr("name", "button").attr("val", "b"))
          .child(xml("ComboBox").attr("name", "combo"))));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->GetStringValue("twin"), "shallow");
  stage.run([&] {
    // The last argument becomes the text's ellipsis setting, as GetEllipses shows right after.
    p->SetStringValue("twin", "new", true);
    EXPECT_STREQ(p->GetStringValue("twin"), "new");
    EXPECT_TRUE(static_cast<VIGUIText*>(p->GetObjectByName("twin"))->GetEllipses());
    const unsigned short wide[] = {'w', 'i', 'd', 'e', 0};
    p->SetStringValue("twin", wide, false);
    EXPECT_STREQ(p->GetStringValue("twin"), "wide");
    // The cast picks the narrow overload, since a bare nullptr would fit both pointer types and
    // not compile. A null text leaves the earlier value in place.
    p->SetStringValue("twin", static_cast<const char*>(nullptr), false);
    EXPECT_STREQ(p->GetStringValue("twin"), "wide");
    // Toggles take no text; buttons take it but are not read.
    p->SetStringValue("flag", "x", false);
    EXPECT_EQ(p->GetStringValue("flag"), nullptr);
    p->SetStringValue("button", "pressed", false);
    EXPECT_EQ(p->GetStringValue("button"), nullptr);
    EXPECT_STREQ(static_cast<VIGUIText*>(p->GetObjectByName("button"))->GetStringDataModel()->GetString(), "pressed");
    p->SetBoolValue("flag", true);
    EXPECT_TRUE(p->GetBoolValue("flag"));
    // Asking a text for a bool gives false instead of failing, just as asking a toggle for a
    // string gives null.
    EXPECT_FALSE(p->GetBoolValue("twin"));
    p->AddComboValue("combo", "one");
    p->AddComboValue("combo", "two");
    EXPECT_EQ(static_cast<VIGUIComboBox*>(p->GetObjectByName("combo"))->GetOptionCount(), 2);
    p->ClearComboValues("combo");
    EXPECT_EQ(static_cast<VIGUIComboBox*>(p->GetObjectByName("combo"))->GetOptionCount(), 0);
    p->SetLabelTextColor("twin", VIColor32F(1, 0, 0, 1));
    EXPECT_EQ(static_cast<VIGUIText*>(p->GetObjectByName("twin"))->GetTextColor(), VIColor32F(1, 0, 0, 1));
    // No widget has this name. There is nothing to compare afterwards: the call only has to return
    // without touching anything.
    p->SetLabelTextColor("missing", VIColor32F(1, 0, 0, 1));
  });
}

// The first frame shows the alpha at 1.0 with the step already pointing down. After 23 more frames
// it is 1.0 - 23 * 0.03 = 0.31, still above the lower end. The next step would give 0.28, so it is
// held at 0.3 and the step changes sign.
TEST_F(PageGridTest, TheSelectorPulseTurnsAtTheEnds) {
  VIGUIPage* p = open("data/ui/selector.xml");
  ASSERT_NE(p, nullptr);
  stage.frame();
  EXPECT_FLOAT_EQ(p->GetSelectorAlpha(), 1.0f);
  EXPECT_FLOAT_EQ(p->GetSelectorAlphaStep(), -0.03f);
  stage.frames(23);
  EXPECT_GT(p->GetSelectorAlpha(), 0.3f);
  EXPECT_LT(p->GetSelectorAlphaStep(), 0.0f);
  stage.frame();
  EXPECT_FLOAT_EQ(p->GetSelectorAlpha(), 0.3f);
  EXPECT_FLOAT_EQ(p->GetSelectorAlphaStep(), 0.03f);
  // The pulse is handed to the marker as a target and not as its alpha, which is why the two
  // values are checked separately.
  EXPECT_FLOAT_EQ(p->GetSelector()->GetAlphaTarget(), 0.3f);
  // The marker follows by at most 0.05 a frame.
  EXPECT_GT(p->GetSelector()->GetAlpha(), 0.3f);
}

// ---- widgets ----------------------------------------------------------------------------

class PageWidgetTest : public gui::PageTest {};

TEST_F(PageWidgetTest, SelectionEffectsAndPositions) {
  stage.run([&] {
    VIGUIObject fade("f", GUITYPE_OBJECT, wnd);
    fade.SetAlpha(0.5f);
    fade.SetSelectEffect(VIGUISELECT_FADE);
    fade.SetSelected(true);
    int draws = 0;
    // From 0.5 to 1.0 in 50 draws is 0.01 a draw. The limit of 100 ends the loop if the alpha
    // never arrives, so a failure shows as a wrong count and not as a hang.
    while (fade.GetAlpha() < 1.0f && draws < 100) {
      fade.AdjustAlpha();
      ++draws;
    }
    EXPECT_EQ(draws, 50);
    EXPECT_EQ(fade.GetAlpha(), 1.0f);
    // A further call must not carry the alpha past 1.0.
    fade.AdjustAlpha();
    EXPECT_EQ(fade.GetAlpha(), 1.0f);
    VIGUIObject near("n", GUITYPE_OBJECT, wnd);
    near.SetSelectEffect(VIGUISELECT_FOLLOW);
    // One call has to land exactly on 0.995. The comparison is exact on purpose, so a step that
    // passes the target or stops just short of it fails.
    near.SetAlphaTarget(0.995f);
    near.AdjustAlpha();
    EXPECT_EQ(near.GetAlpha(), 0.995f);

    // The slide moves one pixel a call between the resting x of 100 and the selected x of 110. The
    // eleventh call changes nothing, and after deselection ten calls bring it back to 100.
    VIGUIObject slide("s", GUITYPE_OBJECT, wnd);
    slide.SetPosition(100, 0);
    slide.SetSelectedX(110);
    slide.SetSelectEffect(VIGUISELECT_SLIDE);
    slide.SetSelected(true);
    for (int i = 1; i <= 10; ++i) {
      slide.AdjustX();
      EXPECT_EQ(slide.GetX(), 100 + i);
    }
    slide.AdjustX();
    EXPECT_EQ(slide.GetX(), 110);
    slide.SetSelected(false);
    for (int i = 0; i < 10; ++i) slide.AdjustX();
    EXPECT_EQ(slide.GetX(), 100);

    // SetPosition keeps a y of 0 but turns 1 into 33, an offset of 32. SetPositionAbsolute stores
    // the y as given, so the two are not interchangeable for a widget placed below the top line.
    slide.SetPosition(10, 0);
    EXPECT_EQ(slide.GetY(), 0);
    slide.SetPosition(10, 1);
    EXPECT_EQ(slide.GetY(), 33);
    slide.SetPositionAbsolute(10, 1);
    EXPECT_EQ(slide.GetY(), 1);
  });
}

TEST_F(PageWidgetTest, ValueModels) {
  VIGUIStringDataModel s;
  s.SetString("abc");
  // Null is ignored and does not clear the value.
  s.SetString(nullptr);
  EXPECT_STREQ(s.GetString(), "abc");
  s.SetMaxLength(3);
  s.SetString("abcdef");
  EXPECT_STREQ(s.GetString(), "abc");
  // The same value again (also one cut to the same) keeps its copy, its
  // own text included; another value is a new copy.
  const char* kept = s.GetString();
  s.SetString("abc");
  s.SetString("abcxyz");
  // Passes the model its own buffer. If the old copy were released before the new text was read,
  // this call would read freed memory; keeping the copy when the value is equal avoids that.
  s.SetString(s.GetString());
  // Compares the pointers, not the characters, because what matters here is that no new copy was
  // made.
  EXPECT_EQ(s.GetString(), kept);
  s.SetString("ab");
  EXPECT_STREQ(s.GetString(), "ab");
  VIGUIToggleDataModel t;
  t.Toggle();
  t.Toggle();
  EXPECT_FALSE(t.GetToggleState());
  EXPECT_EQ(s.GetModelType(), MODEL_STRING);
  EXPECT_EQ(t.GetModelType(), MODEL_TOGGLE);
}

TEST_F(PageWidgetTest, TextFieldsDrawTheirFittedValue) {
  // The field is 100 wide and has a background colour but no value, so an empty frame proves that
  // the missing value alone keeps everything from being drawn.
  VIGUIPage* p = openText(pageXml(guiPage(1, 1)
                                      .child(xml("Text")
                                                 .attr("name", "unset")
                                                 .child(xml("Position").attr("x", 20).attr("y", 10))
                                                 .child(xml("Size").attr("width", 100).attr("height", 20))
                                                 .child(xml("BGColor").attr("r", 255).attr("a", 255)))));
  ASSERT_NE(p, nullptr);
  auto* t = static_cast<VIGUIText*>(p->GetObjectByName("unset"));
  // Unset: not even the background.
  EXPECT_TRUE(drawnFrame().empty());
  stage.run([&] { p->SetStringValue("unset", "Hello world, a long value", false); });
  std::vector<gui::DrawnQuad> quads = drawnFrame();
  ASSERT_FALSE(quads.empty());
  const std::vector<std::u16string> lines = gui::drawnLines(quads);
  ASSERT_FALSE(lines.empty());
  stage.run([&] {
    VIUI* ui = VIWnd::UI();
    // 90 is the field's width of 100 less 10. The returned string belongs to the caller, which is
    // why each result here is released with VIMemFree.
    char* fitted = t->GetFittedString("Hello world, a long value", 90);
    ASSERT_NE(fitted, nullptr);
    const int w = ui->Font().GetStringWidth(ui->Raster(), ui->Dictionary(), fitted);
    EXPECT_LE(w, 90);
    EXPECT_LT(std::strlen(fitted), std::strlen("Hello world, a long value"));
    VIMemFree(fitted);
    // At least the first character stays, and a negative width cuts nothing.
    char* one = t->GetFittedString("Wide", 0);
    EXPECT_STREQ(one, "W");
    VIMemFree(one);
    char* all = t->GetFittedString("Wide", -1);
    EXPECT_STREQ(all, "Wide");
    VIMemFree(all);
  });
  // Shadow twice and the value: the same characters three times.
  std::u16string value;
  // The fitted text may be split over several drawn lines, so they are joined before the search.
  // Only the start, "Hello", is looked for, since the end of the value may be cut.
  for (const std::u16string& l : lines) value += l;
  EXPECT_NE(value.find(u"Hello"), std::u16string::npos);
  stage.run([&] {
    t->SetPasswordMode(true);
    // In password mode each character is drawn as one star, so the six letters of "secret" give
    // six stars while the stored value stays readable to the page.
    p->SetStringValue("unset", "secret", false);
    unsigned short shown[64];
    t->DrawnText(shown, 64);
    EXPECT_EQ(narrow(shown), "******");
    // Drawn text is the fitted value (the field's width less 10), cut
    // further only by the room it is given.
    t->SetPasswordMode(false);
    p->SetStringValue("unset", "Hello world, a long value", false);
    char* fitted = t->GetFittedString("Hello world, a long value", 90);
    t->DrawnText(shown, 64);
    EXPECT_EQ(narrow(shown), fitted);
    VIMemFree(fitted);
    // A room of 13 leaves only four characters, so the cut is tighter than the room less a
    // terminator. A caller cannot count on getting room - 1 characters.
    t->DrawnText(shown, 13);
    EXPECT_EQ(narrow(shown), "Hell");
  });
}

// The counter runs from 0 to 120, so 242 frames are two full periods. A dot is added when it
// reaches 30, 60 and 90, and all dots vanish when it returns to 0, which gives the same four turns
// twice.
TEST_F(PageWidgetTest, TheDotsTurnOnAPeriodOf121) {
  VIGUIPage* p = openText(pageXml(guiPage(1, 1).child(xml("Text").attr("name", "t"))));
  ASSERT_NE(p, nullptr);
  stage.run([&] {
    p->SetStringValue("t", "Wait", true);
    auto* t = static_cast<VIGUIText*>(p->GetObjectByName("t"));
    std::vector<int> turns;
    unsigned short shown[32];
    // Four is the length of "Wait" without dots, so the first frames count as no change.
    size_t last = 4;
    for (int frame = 1; frame <= 242; ++frame) {
      unsigned short buffer[32];
      // Render is what moves the counter on; DrawnText only reads the text that belongs to it.
      // Without the Render call the length would never change.
      t->Render(1.0f);
      t->DrawnText(buffer, 32);
      const size_t n = narrow(buffer).size();
      if (n != last) turns.push_back(t->GetEllipsisCounter());
      last = n;
    }
    t->DrawnText(shown, 32);
    EXPECT_EQ(turns, (std::vector<int>{30, 60, 90, 0, 30, 60, 90, 0}));
  });
}

TEST_F(PageWidgetTest, MaxCharsAndTheKeyboardLimit) {
  stage.run([&] {
    VIGUIText t("t", wnd);
    // The same text takes each limit in turn. Both 0 and -1 stand for the default of 128, 20 is
    // kept as it is, and 5000 is held at the ceiling of 1024.
    for (auto [given, limit] : std::vector<std::pair<int, int>>{{0, 128}, {-1, 128}, {20, 20}, {5000, 1024}}) {
      t.SetMaxChars(given);
      EXPECT_EQ(t.KeyboardLimit(), limit) << given;
    }
    // Only -1 among the negatives tried here means the default; -7 ends at the ceiling instead.
    t.SetMaxChars(-7);
    EXPECT_EQ(t.KeyboardLimit(), 1024);
  });
}

TEST_F(PageWidgetTest, AButtonAddsItsPageBeforeReportingItsAction) {
  VIGUIPage* p = open("data/ui/a_widgets.xml");
  ASSERT_NE(p, nullptr);
  // Drops the sounds made by opening the page, so the two 13s below come from the button press
  // alone.
  sounds();
  key(VIKEY_CROSS);
  // The first entry comes from opening the page in this test. The press adds the other two, and
  // their order matters: whoever handles "Go" already finds the new page on the stack.
  EXPECT_EQ(wnd->events, (std::vector<std::string>{"AddPage:data/ui/a_widgets.xml", "AddPage:data/ui/p_pos.xml", "Go"}));
  EXPECT_EQ(sounds(), (std::vector<int>{13, 13}));
  EXPECT_EQ(wnd->pages.size(), 2u);
}

TEST_F(PageWidgetTest, ComboBoxesScrollReportAndKeepTheirValue) {
  XmlElement c = widgetAt("ComboBox", "c", 0, 0);
  // Attribute 1 is the value that widgetAt set to the widget's name. It has to name an option
  // here, so that the popup opens on index 0.
  c.attributes[1].second = "o0";
  for (int i = 0; i < 10; ++i) c.child(xml("Option").attr("name", "o" + std::to_string(i)));
  VIGUIPage* p = openText(pageXml(guiPage(1, 1).child(c)));
  ASSERT_NE(p, nullptr);
  auto* combo = static_cast<VIGUIComboBox*>(p->GetObjectByName("c"));
  // With three rows, moving to index 3 must scroll by one: the first visible row becomes 1 and the
  // rows show options 1 to 3.
  stage.run([&] { combo->SetVisibleRows(3); });
  key(VIKEY_CROSS);
  ASSERT_TRUE(combo->IsPopupOpen());
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"ModifyComboSelection:c"});
  key(VIKEY_DPAD_UP);  // at 0: nothing moves, still reported
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"ModifyComboSelection:c"});
  for (int i = 0; i < 3; ++i) key(VIKEY_DPAD_DOWN);
  EXPECT_EQ(wnd->takeActions().size(), 3u);
  EXPECT_EQ(combo->GetSelectedIndex(), 3);
  EXPECT_EQ(combo->GetFirstVisible(), 1);
  // Circle drops the highlight at index 3 without storing it, so the value is still "o0", and
  // opening again starts from that value and not from the last highlight.
  key(VIKEY_CIRCLE);
  EXPECT_STREQ(p->GetStringValue("c"), "o0");
  key(VIKEY_CROSS);  // opens again on the value
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CROSS);
  EXPECT_STREQ(p->GetStringValue("c"), "o1");
  // Empties the actions of the second round, so the check at the end of the test sees only what
  // the list below reports.
  wnd->takeActions();
  EXPECT_FALSE(combo->IsPopupOpen());
  // Closed: the page has the keys.
  EXPECT_EQ(combo->OnKeyDown(VIKEY_DPAD_DOWN), 0);

  stage.run([&] {
    // The third argument makes a list that takes keys without a popup being opened first. The
    // first option added becomes its value at once, and circle returns 0, so the page is free to
    // use that key.
    VIGUIComboBox list("l", wnd, true);
    list.SetAction("Chosen");
    list.AddOption("first");
    EXPECT_STREQ(list.GetStringDataModel()->GetString(), "first");
    list.AddOption("second");
    EXPECT_EQ(list.OnKeyDown(VIKEY_DPAD_DOWN), 1);
    EXPECT_EQ(list.OnKeyDown(VIKEY_CROSS), 1);
    EXPECT_STREQ(list.GetStringDataModel()->GetString(), "second");
    EXPECT_EQ(list.OnKeyDown(VIKEY_CIRCLE), 0);
    // Clearing removes the options and sets the index to -1, but the text of the last choice
    // stays. With no options left, an index of 4 is refused and the selection remains at -1.
    list.Clear();
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    EXPECT_STREQ(list.GetStringDataModel()->GetString(), "second");
    list.SetValue(4);
    EXPECT_EQ(list.GetSelectedIndex(), -1);
  });
  // Moving down gives the first report and confirming with cross gives the second. Adding options,
  // circle, clearing and the refused index report nothing.
  EXPECT_EQ(wnd->takeActions(), (std::vector<std::string>{"ModifyComboSelection:l", "Chosen"}));
}

TEST_F(PageWidgetTest, AListWithAllRowsShowingHasNoScrollBar) {
  // 75 pixels of popup in a 20-pixel font: three rows.
  auto page = [&](int options) {
    XmlElement c = xml("ComboBox").attr("name", "c").attr("val", "o0").attr("listMode", "true");
    c.child(xml("Position").attr("x", 100).attr("y", 60)).child(xml("Size").attr("width", 200).attr("height", 20));
    for (int i = 0; i < options; ++i) c.child(xml("Option").attr("name", "o" + std::to_string(i)));
    return pageXml(guiPage(1, 1).child(c));
  };
  // Counts the scroll bar's pieces on a page of its own. Pages left from an earlier call are
  // deleted first, because their quads would be drawn and counted too. A piece is recognised by
  // having no glyph and being 5 wide; its colour is not looked at.
  auto barQuads = [&](int options) {
    stage.run([&] {
      while (!wnd->pages.empty()) {
        delete wnd->pages.back();
        wnd->pages.pop_back();
      }
    });
    openText(page(options));
    int black = 0;
    for (const gui::DrawnQuad& q : drawnFrame())
      if (q.glyph == 0 && q.w() == 5) ++black;
    return black;
  };
  // 75 / 20 leaves room for three whole rows, so three options fit without a bar and the fourth is
  // the first to need one.
  EXPECT_EQ(barQuads(3), 0);
  EXPECT_EQ(barQuads(4), 2);  // track and thumb
}

TEST_F(PageWidgetTest, TogglesFlipOnCrossAndEnter) {
  stage.run([&] {
    VIGUIToggleButton t("t", wnd);
    // The return value is 0 although the state flips, so it cannot be used to tell whether the
    // toggle acted on the key.
    EXPECT_EQ(t.OnKeyDown(VIKEY_CROSS), 0);
    EXPECT_TRUE(t.GetToggleDataModel()->GetToggleState());
    t.OnKeyDown(13);
    EXPECT_FALSE(t.GetToggleDataModel()->GetToggleState());
    t.OnKeyDown(VIKEY_CIRCLE);
    EXPECT_FALSE(t.GetToggleDataModel()->GetToggleState());
  });
}

// ---- dialog -----------------------------------------------------------------------------

class PageDialogTest : public gui::PageTest {
 protected:
  // Sets the text before showing the dialog and runs twelve frames before any key is sent. The
  // sounds made so far are dropped, so each test sees only those of its own keys.
  void showText(const std::string& text, const char* title, const char* action) {
    stage.run([&] {
      wnd->dialog.SetText(text.c_str(), false);
      wnd->dialog.Show(title, action);
    });
    stage.frames(12);
    sounds();
  }
  VIGUIDialog& d() { return wnd->dialog; }
};

TEST_F(PageDialogTest, LongTextsScrollAndShortOnesDoNot) {
  std::string seven, ten;
  for (int i = 0; i < 7; ++i) seven += "line\n";
  for (int i = 0; i < 10; ++i) ten += "line\n";
  // Removes the last line break, so that the texts hold exactly seven and ten lines with no empty
  // one after them.
  seven.pop_back();
  ten.pop_back();
  showText(seven, "T", nullptr);
  EXPECT_EQ(d().GetLineCount(), 7);
  EXPECT_EQ(d().ScrollPosition(), -1.0f);
  key(VIKEY_DPAD_DOWN);
  EXPECT_EQ(sounds(), std::vector<int>{9});
  showText(ten, "T", nullptr);
  EXPECT_EQ(d().GetLineCount(), 10);
  for (int i = 0; i < 4; ++i) key(VIKEY_DPAD_DOWN);
  EXPECT_EQ(d().GetFirstLine(), 3);
  EXPECT_EQ(sounds(), (std::vector<int>{11, 11, 11, 9}));
  EXPECT_EQ(d().ScrollPosition(), 1.0f);
  key(VIKEY_DPAD_UP);
  EXPECT_EQ(d().GetFirstLine(), 2);
}

// With this action even an arrow key reports, and the dialog stays open. Once locked, the arrow is
// ignored while cross still reports, and circle both unlocks and closes. The single 8 at the end
// shows that the keys before it made no sound.
TEST_F(PageDialogTest, DisconnectConfirmedLockedAndUnlocked) {
  showText("Lost", "Gone", "DisconnectConfirmed");
  key(VIKEY_DPAD_UP);
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"DisconnectConfirmed"});
  EXPECT_TRUE(d().IsOpen());
  stage.run([&] { d().Lock(); });
  key(VIKEY_DPAD_UP);
  EXPECT_TRUE(wnd->takeActions().empty());
  key(VIKEY_CROSS);
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"DisconnectConfirmed"});
  key(VIKEY_CIRCLE);
  EXPECT_FALSE(d().IsLocked());
  EXPECT_EQ(sounds(), std::vector<int>{8});
  EXPECT_FALSE(d().IsOpen());
}

TEST_F(PageDialogTest, TitlesActionsAndTextsWithDirectives) {
  showText("first", "Title one", "Act");
  key(VIKEY_CROSS);
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"Act"});
  showText("second", "", nullptr);
  // An empty title keeps the one shown before. The action is treated differently: passing null
  // replaces "Act", so the next cross reports nothing and just closes the dialog.
  EXPECT_STREQ(d().Window().Title(), "Title one");
  key(VIKEY_CROSS);
  EXPECT_TRUE(wnd->takeActions().empty());
  EXPECT_EQ(sounds(), std::vector<int>{8});
  EXPECT_FALSE(d().IsOpen());

  // No arguments come with the text, so its directives must not be carried out. %d, %s, %n and
  // %5.2f are dropped, %% becomes one percent sign, and the lone percent sign at the end
  // disappears, which leaves "abcd%e".
  showText("a%db%sc%nd%%e%5.2f%", "T", nullptr);
  unsigned short shown[128];
  d().ShownText(shown, 128);
  EXPECT_EQ(narrow(shown), "abcd%e");
  // Drawn as such, with the prompt.
  std::u16string all;
  // The bar after each line keeps a match from being pieced together out of two neighbouring
  // lines.
  for (const std::u16string& l : gui::drawnLines(drawnFrame())) all += l + u"|";
  EXPECT_NE(all.find(u"abcd%e"), std::u16string::npos) << std::string(all.begin(), all.end());
  EXPECT_NE(all.find(u"Confirm"), std::u16string::npos);
  // This overload takes the number of a dictionary text instead of the text itself, and the flag
  // set to true is what makes the dialog busy.
  stage.run([&] { d().SetText(753, true); });
  EXPECT_EQ(narrow(d().GetText()), "Cancel");
  EXPECT_TRUE(d().IsBusy());
}

// ---- end to end -------------------------------------------------------------------------

TEST_F(PageGridTest, TheLoginPageTypesANameWithTheKeyboard) {
  VIGUIPage* p = open("data/ui/login.xml");
  ASSERT_NE(p, nullptr);
  stage.frames(2);
  // Uses host pad buttons instead of the key helper, so the input also passes through the pad
  // handling before it reaches the page.
  stage.tap(kHostPadCross);
  VIWndEdit* kb = wnd->edit;
  ASSERT_EQ(VIWnd::GetFocus(), kb);
  EXPECT_EQ(wnd->active, kb);
  EXPECT_EQ(kb->GetVisible(), 1);
  EXPECT_EQ(narrow(kb->Title()), "Account Name");
  EXPECT_EQ(kb->MaxTextLen(), 16);
  EXPECT_EQ(kb->Mode(), 0);
  for (const char* k : {"a", "n", "n"}) stage.key(toolwriters::FrontEndStage::keyNamed(k));
  stage.tap(kHostPadR2);  // Done
  // Accepting names the field in its action, and by then the value is already on the page. Focus
  // and the active window have both gone back to the page window, without which the next pad
  // presses would still reach the keyboard.
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"EditAccept:name"});
  EXPECT_STREQ(p->GetStringValue("name"), "ann");
  EXPECT_EQ(VIWnd::GetFocus(), wnd);
  EXPECT_EQ(wnd->active, wnd);
  EXPECT_EQ(kb->GetVisible(), 0);
  // The password field opens the keyboard masked; cancelling keeps it empty.
  stage.tap(kHostPadDown);
  stage.tap(kHostPadCross);
  EXPECT_EQ(kb->Mode(), 1);
  // 128 is the default limit of a text field, while the name field had its own limit of 16.
  EXPECT_EQ(kb->MaxTextLen(), 128);
  stage.tap(kHostPadCircle);
  EXPECT_EQ(VIWnd::GetFocus(), wnd);
  // Null rather than an empty string: cancelling does not set any value on the field.
  EXPECT_EQ(p->GetStringValue("password"), nullptr);
  stage.tap(kHostPadDown);
  stage.tap(kHostPadCross);
  // Exactly one action is expected, which also shows that cancelling the password reported
  // nothing.
  EXPECT_EQ(wnd->takeActions(), std::vector<std::string>{"SubmitLogin"});
  // Puts a second page on the stack so that circle has one to close, and the login page is the one
  // that remains.
  open("data/ui/p_pos.xml");
  sounds();
  stage.tap(kHostPadCircle);
  EXPECT_EQ(wnd->pages.size(), 1u);
  EXPECT_EQ(sounds(), std::vector<int>{8});
}

}  // namespace
