// The page builder over the fixture pages: every property element and
// widget attribute, texture names, word tokens, ranges of options, pages
// without a grid, cells outside it, a second root, the selector, and page
// files that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/frontend/ui/page_stack_double.h"

namespace {

using gui::PageTest;

// The helpers open a fixture page through the window, as a real screen would, and hand back its
// widget "w". Each call opens the page anew, and that page is then wnd->top().
class PageBuilderTest : public PageTest {
 protected:
  // The widget "w" of a one-widget fixture page.
  VIGUIObject* widget(const std::string& page) {
    VIGUIPage* p = open("data/ui/" + page + ".xml");
    // A non-fatal check, because fatal ones cannot be used in a function that returns a value; the
    // log text tells why the page was refused.
    EXPECT_NE(p, nullptr) << page << log.text();
    return p ? p->GetObjectByName("w") : nullptr;
  }
  // The cast is unchecked, so the caller must name a page whose "w" really is a text widget; the
  // same holds for combo() and combo boxes. A null widget stays null.
  VIGUIText* text(const std::string& page) { return static_cast<VIGUIText*>(widget(page)); }
  VIGUIComboBox* combo(const std::string& page) { return static_cast<VIGUIComboBox*>(widget(page)); }
};

// Table of one page per property: each page is opened, its own check runs, and then the checks
// common to all of them.
TEST_F(PageBuilderTest, EveryPropertyElementSetsItsField) {
  struct Case {
    const char* page;
    // The page is passed beside the widget because some properties, such as the selector's
    // position, are kept by the page.
    std::function<void(VIGUIObject*, VIGUIPage*)> check;
  } cases[] = {
      {"p_pos", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetX(), 10); EXPECT_EQ(w->GetY(), 140); }},
      {"p_pos0", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetY(), 0); }},
      {"p_selpos", [](VIGUIObject*, VIGUIPage* p) { EXPECT_EQ(p->GetSelectorX(), 7); EXPECT_EQ(p->GetSelectorY(), 9); }},
      {"p_effect", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetSelectEffect(), VIGUISELECT_SLIDE); }},
      {"p_fade", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetSelectEffect(), VIGUISELECT_FADE); }},
      {"p_offset", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetImageOffsetX(), 3); EXPECT_EQ(w->GetImageOffsetY(), -4); }},
      {"p_bg", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetBGColor(), VIColor32F(1.0f, 0.0f, 0.2f, 1.0f)); }},
      {"p_image",
       [](VIGUIObject* w, VIGUIPage*) {
         EXPECT_EQ(w->GetTexture(), 91);
         EXPECT_EQ(w->GetTileType(), VIGUITILE_HORIZ);
         EXPECT_EQ(w->GetCapTexture(), 177);
         EXPECT_FLOAT_EQ(w->GetAlpha(), 0.4f);
       }},
      {"p_imgname",
       [](VIGUIObject* w, VIGUIPage*) {
         // A texture given by file name is stored as the hash of that name, and the numeric
         // texture stays 0, so the two ways of naming a texture do not mix.
         EXPECT_EQ(w->GetTextureID(), static_cast<int>(VIHashResourceID("logo.tga")));
         EXPECT_EQ(w->GetTexture(), 0);
       }},
      {"p_size", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetWidth(), 120); EXPECT_EQ(w->GetHeight(), 30); }},
      {"p_size1", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetWidth(), -1); EXPECT_EQ(w->GetHeight(), -1); }},
      {"p_tileset", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetTileSet(), VIGUITILESET_PARCHMENT); }},
      {"p_depth", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(w->GetDepthLevel(), 2); }},
      {"p_textcol",
       [](VIGUIObject* w, VIGUIPage*) {
         EXPECT_EQ(static_cast<VIGUIText*>(w)->GetTextColor(), VIColor32F(1.0f, 0.2f, 0.0f, 1.0f));
       }},
      {"p_rollcol",
       [](VIGUIObject* w, VIGUIPage*) {
         EXPECT_EQ(static_cast<VIGUIText*>(w)->GetRollColor(), VIColor32F(0.0f, 1.0f, 0.4f, 1.0f));
       }},
      {"p_label", [](VIGUIObject* w, VIGUIPage*) { EXPECT_STREQ(static_cast<VIGUIText*>(w)->GetEditLabel(), "Your Name"); }},
      {"p_maxch", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(static_cast<VIGUIText*>(w)->GetMaxChars(), 20); }},
      {"p_maxbig", [](VIGUIObject* w, VIGUIPage*) { EXPECT_EQ(static_cast<VIGUIText*>(w)->GetMaxChars(), 1024); }},
      {"p_shadow", [](VIGUIObject* w, VIGUIPage*) { EXPECT_FALSE(static_cast<VIGUIText*>(w)->GetShadow()); }},
      {"p_wrap", [](VIGUIObject* w, VIGUIPage*) { EXPECT_TRUE(static_cast<VIGUIText*>(w)->GetWrapMode()); }},
      {"p_pass", [](VIGUIObject* w, VIGUIPage*) { EXPECT_TRUE(static_cast<VIGUIText*>(w)->GetPasswordMode()); }},
      {"p_popup",
       [](VIGUIObject* w, VIGUIPage*) {
         EXPECT_EQ(static_cast<VIGUIComboBox*>(w)->GetPopupWidth(), 90);
         EXPECT_EQ(static_cast<VIGUIComboBox*>(w)->GetPopupHeight(), 60);
       }},
      {"p_togimg",
       [](VIGUIObject* w, VIGUIPage*) {
         EXPECT_EQ(w->GetGUIType(), GUITYPE_TOGGLE);
         EXPECT_EQ(static_cast<VIGUIToggleButton*>(w)->GetToggleTexture(), 181);
       }},
  };
  for (const Case& c : cases) {
    // The checks sit in lambdas shared by one loop, so without the trace a failure would not say
    // which page it came from.
    SCOPED_TRACE(c.page);
    VIGUIObject* w = widget(c.page);
    // Fatal, since the check dereferences the widget at once; the remaining pages are then not
    // tried.
    ASSERT_NE(w, nullptr);
    c.check(w, wnd->top());
    // Every widget of these pages names cell (0, 0): it starts selected,
    // except plain objects, which never join the grid.
    const bool object = w->GetGUIType() == GUITYPE_OBJECT;
    // Selection is checked from both sides: the widget's own flag here and the grid's selected
    // object below must agree.
    EXPECT_EQ(w->IsSelected(), !object);
    EXPECT_EQ(wnd->top()->Grid().GetSelectedObject(), object ? nullptr : w);
    // The page keeps the path it was opened with, folder, case and extension included.
    EXPECT_STREQ(wnd->top()->GetName(), ("data/ui/" + std::string(c.page) + ".xml").c_str());
  }
}

// Known names give their ids, but "bluetile" in lower case is not one of them, while "BlueTile"
// is. An unknown name is read as a number with a warning: "57" gives 57, "bluetile" gives 0, and
// "99999999999" stops at the largest int.
TEST_F(PageBuilderTest, TextureNamesFollowTheirCaseRules) {
  struct Case {
    const char* name;
    int id;
    bool warns;
  } cases[] = {{"bluetile", 0, true}, {"BlueTile", 32, false}, {"darktile", 91, false}, {"57", 57, true},
               {"BUTTONTILE", 184, false}, {"99999999999", 2147483647, true}};
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(VIGUIPageBuilder::GetTextureID(c.name), c.id) << c.name;
    // Compared with the flag rather than just expected, so a warning for a known name fails as
    // well as a missing one.
    EXPECT_EQ(log.contains(std::string("!!Warning: using numeric text id ") + c.name), c.warns) << c.name;
  }
  EXPECT_EQ(VIGUIPageBuilder::GetTextureID(nullptr), 0);
  // On a page: the warning and no texture.
  EXPECT_EQ(widget("p_blue")->GetTexture(), 0);
  // A numeric name is only warned about: the page still gets texture 57.
  EXPECT_EQ(widget("p_numtex")->GetTexture(), 57);
}

// A bar and the digits after it are replaced by that word, and the first non-digit ends the
// number, so "a|12b" becomes "aNameb". A bar without digits vanishes, word 0 expands to nothing
// and a number with no word gives "(null)".
TEST_F(PageBuilderTest, WordTokensExpandWithinTheBuffer) {
  struct Case {
    std::string in, out;
  } cases[] = {{"|12", "Name"},     {"a|12b", "aNameb"},    {"|99999", "(null)"}, {"|a", "a"},
               {"x|0y", "xy"},      {"|12|12", "NameName"}, {"plain", "plain"},   {"|", ""}};
  stage.run([&] {
    // The expected side is a std::string, so the characters are compared and not the pointers.
    for (const Case& c : cases) EXPECT_EQ(VIGUIPageBuilder::FilterTokens(VIWnd::UI(), c.in.c_str()), c.out) << c.in;
    EXPECT_STREQ(VIGUIPageBuilder::FilterTokens(VIWnd::UI(), nullptr), "(null)");
    // Long texts and long expansions are cut at 511 characters.
    const std::string longText(700, 'x');
    EXPECT_EQ(std::strlen(VIGUIPageBuilder::FilterTokens(VIWnd::UI(), longText.c_str())), 511u);
    std::string manyWords;
    // Two hundred words of four characters come to 800, so the output is cut although each token
    // is short. 511 characters hold 127 whole words and three letters of the next.
    for (int i = 0; i < 200; ++i) manyWords += "|12";
    const std::string out = VIGUIPageBuilder::FilterTokens(VIWnd::UI(), manyWords.c_str());
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(0, 8), "NameName");
  });
}

TEST_F(PageBuilderTest, OptionRangesAndTheStates) {
  VIGUIComboBox* c = combo("p_option");
  // "Any" is an option of its own, followed by the range 1 to 3 with one option per number, so
  // index and number agree from 1 on.
  ASSERT_EQ(c->GetOptionCount(), 4);
  EXPECT_STREQ(c->GetOption(0), "Any");
  EXPECT_STREQ(c->GetOption(1), "1");
  EXPECT_STREQ(c->GetOption(3), "3");
  EXPECT_EQ(combo("p_opteq")->GetOptionCount(), 0);
  // Emptied so that the message checked below can only come from the oversized range.
  log.clear();
  EXPECT_EQ(combo("p_optbig")->GetOptionCount(), 1000);
  EXPECT_TRUE(log.contains("cut to 1000 options"));
  VIGUIComboBox* states = combo("p_states");
  ASSERT_EQ(states->GetOptionCount(), 55);
  EXPECT_STREQ(states->GetOption(0), "AL - Alabama");
  EXPECT_STREQ(states->GetOption(41), "OT - Other (Non USA)");
  // The trailing space belongs to the table's text and has to be matched.
  EXPECT_STREQ(states->GetOption(47), "TX - Texas ");
  EXPECT_STREQ(states->GetOption(54), "WY - Wyoming");
  // The code table ends with a null pointer; its length must equal the number of options the combo
  // box got from it.
  int count = 0;
  while (VIGUIStateCodes[count]) ++count;
  EXPECT_EQ(count, 55);
}

// The tables are constant data, so no stage or disc is needed.
TEST(GuiTables, TheParchmentTileSet) {
  // The ids are listed by piece index and do not simply rise, so sorting them would give a frame
  // with its pieces in the wrong places.
  const int pieces[8] = {44, 45, 46, 52, 50, 49, 48, 47};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(g_frameTiles[VIGUITILESET_PARCHMENT].piece[i].id, pieces[i]) << i;
    EXPECT_EQ(g_frameTiles[VIGUITILESET_PARCHMENT].piece[i].flags, 0u) << i;
  }
  EXPECT_EQ(g_tileTexIds[VIGUITILESET_PARCHMENT], 35);
  // Parchment is the only set; adding another one means extending this test.
  EXPECT_EQ(VIGUITILESET_COUNT, 1);
}

TEST_F(PageBuilderTest, WidgetAttributes) {
  VIGUIPage* p = open("data/ui/a_widgets.xml");
  ASSERT_NE(p, nullptr);
  // An element named "text" in lower case is the Text widget.
  auto* title = static_cast<VIGUIText*>(p->GetObjectByName("title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetGUIType(), GUITYPE_TEXT);
  // The value read back is the expanded text, with the same "Name" and "(null)" that the token
  // test gets for a known and a missing word.
  EXPECT_STREQ(p->GetStringValue("title"), "Name and a(null)");
  EXPECT_EQ(title->GetAlignment(), VIGUIALIGN_CENTER);
  auto* next = static_cast<VIGUIButton*>(p->GetObjectByName("next"));
  EXPECT_STREQ(next->GetNextPage(), "data/ui/p_pos.xml");
  EXPECT_STREQ(next->GetAction(), "Go");
  // Buttons are written but not read by name.
  EXPECT_EQ(p->GetStringValue("next"), nullptr);
  // listMode must be exactly "true".
  EXPECT_FALSE(static_cast<VIGUIComboBox*>(p->GetObjectByName("list"))->IsListMode());
  // The action is kept even though the box's listMode was not accepted.
  EXPECT_STREQ(static_cast<VIGUIComboBox*>(p->GetObjectByName("list"))->GetAction(), "Pick");
  EXPECT_TRUE(static_cast<VIGUIComboBox*>(p->GetObjectByName("open"))->IsListMode());
}

TEST_F(PageBuilderTest, GridsWithoutSizesCellsOutsideAndASecondRoot) {
  VIGUIPage* nogrid = open("data/ui/nogrid.xml");
  ASSERT_NE(nogrid, nullptr);
  // Without sizes the grid has no columns, so nothing can be selected, yet the widget is still on
  // the page and found by name.
  EXPECT_EQ(nogrid->Grid().Columns(), 0);
  EXPECT_EQ(nogrid->Grid().GetSelectedObject(), nullptr);
  EXPECT_FALSE(nogrid->GetObjectByName("t")->IsSelected());
  // Discards what has been heard so far, so that the next checks see only the sounds of their own
  // keys.
  sounds();
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CROSS);
  EXPECT_TRUE(sounds().empty());
  // Circle does not depend on a selection: it is heard even here, where down and cross were
  // silent.
  key(VIKEY_CIRCLE);
  EXPECT_EQ(sounds(), std::vector<int>{8});

  VIGUIPage* outside = open("data/ui/outside.xml");
  ASSERT_NE(outside, nullptr);
  // The widget with a cell outside the grid still counts as an object of the page; it only stays
  // out of the grid and so cannot be selected.
  EXPECT_EQ(outside->GetObjectCount(), 2);
  EXPECT_TRUE(outside->GetObjectByName("in")->IsSelected());
  EXPECT_FALSE(outside->GetObjectByName("out")->IsSelected());

  VIGUIPage* two = open("data/ui/tworoots.xml");
  ASSERT_NE(two, nullptr);
  // Only the first root element is built; the second is ignored without the page being refused.
  EXPECT_NE(two->GetObjectByName("first"), nullptr);
  EXPECT_EQ(two->GetObjectByName("second"), nullptr);
}

// The selector is held apart from the page's named objects and reached through GetSelector(). It
// takes its place beside the selected widget when a frame is run, not when the page is built.
TEST_F(PageBuilderTest, TheLastSelectorFollowsTheSelection) {
  VIGUIPage* p = open("data/ui/selector.xml");
  ASSERT_NE(p, nullptr);
  VIGUIObject* marker = p->GetSelector();
  ASSERT_NE(marker, nullptr);
  EXPECT_STREQ(marker->GetName(), "marker");
  EXPECT_EQ(marker->GetTexture(), 88);
  // Its own effect gives way to following the pulse.
  EXPECT_EQ(marker->GetSelectEffect(), VIGUISELECT_FOLLOW);
  EXPECT_FLOAT_EQ(marker->GetAlphaFadeVal(), 0.05f);
  // A lookup by name must miss it, although it has a name.
  EXPECT_EQ(p->GetObjectByName("marker"), nullptr);
  stage.frame();
  EXPECT_EQ(marker->GetX(), 40);
  EXPECT_EQ(marker->GetY(), 132);
  key(VIKEY_DPAD_DOWN);
  stage.frame();
  // Moving down one widget shifts the selector from y = 132 to 232.
  EXPECT_EQ(marker->GetY(), 232);
}

TEST_F(PageBuilderTest, RefusedPagesAndHostileNames) {
  // In turn: a file that does not exist, a path that climbs out at its start, an absolute path,
  // and one that climbs out from its middle.
  const char* refused[] = {"data/ui/missing.xml", "../data/ui/login.xml", "/etc/passwd", "data/ui/../../x.xml"};
  // open() returns the top of the stack, which is empty in this test, so null means that nothing
  // was added.
  for (const char* name : refused) EXPECT_EQ(open(name), nullptr) << name;
  EXPECT_TRUE(wnd->pages.empty());
  log.clear();
  EXPECT_EQ(open("data/ui/huge.xml"), nullptr);
  // The message shows that the file was found, by a lower-case name, and refused for its length
  // rather than as missing.
  EXPECT_TRUE(log.contains("longer than a page may be"));
  struct Text {
    const char* xml;
    // Not only a label: the loop looks for "grid" in it to choose between the two expected
    // outcomes.
    const char* why;
  } texts[] = {{"<PS2GUIPage", "not well-formed"},
               {"<Other/>", "no page element"},
               {"<PS2GUIPage gridWidth=\"-3\" gridHeight=\"2\"/>", "negative grid"},
               {"<PS2GUIPage gridWidth=\"100000\" gridHeight=\"99999999999\"/>", "huge grid"}};
  for (const Text& t : texts) {
    log.clear();
    VIGUIPage* p = openText(t.xml);
    if (std::strstr(t.why, "grid")) {
      // A bad grid size does not cost the page: it is built with each dimension held to at most
      // 64, and the log says that the size was refused.
      ASSERT_NE(p, nullptr) << t.why;
      EXPECT_LE(p->Grid().Columns(), 64);
      EXPECT_LE(p->Grid().Rows(), 64);
      EXPECT_GE(p->Grid().Columns(), 0);
      EXPECT_TRUE(log.contains("is refused")) << t.why;
    } else {
      // Text that is not well-formed, or whose root is not a page, yields no page at all.
      EXPECT_EQ(p, nullptr) << t.why;
    }
  }
}

}  // namespace
