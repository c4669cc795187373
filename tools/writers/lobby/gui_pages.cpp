/*
 * Builds small GUI pages as XML text, entirely in memory. Code here puts together a tree of
 * elements (a page, its widgets, their property elements), and pageXml turns that tree into
 * indented text by walking it depth first. One entry point returns a fixed set of fixture pages
 * keyed by resource path, the other a page of any requested number of widgets. Both go through the
 * same small element builders and the same serializer, so a change to either shows in the text of
 * all these pages. No state is kept between calls.
 */
#include "tools/writers/lobby/gui_pages.h"

namespace toolwriters {

namespace {

// Makes a string fit for a double-quoted attribute value. Each input character is looked at once
// and the result is never scanned again, so the ampersands added here are not escaped a second
// time: a<b&c becomes a&lt;b&amp;c. Text that already holds an entity is treated as plain text, so
// &lt; comes out as &amp;lt;. The apostrophe can stay as it is because write() always quotes with
// the double quote. UTF-8 sequences pass through untouched, as their bytes never equal one of the
// four characters.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Appends the element and everything below it to out, two spaces of indent per level: the root at
// depth 0 has none, a widget of a page root has 2, its property elements have 4. Elements carry
// only a name, attributes and children here, so there is no text content to write. The recursion
// is as deep as the tree.
void write(std::string& out, const XmlElement& e, int depth) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += "<" + e.name;
  // Only the value is escaped. Element names and attribute keys go out as given, so callers must
  // pass valid XML names.
  for (const auto& [k, v] : e.attributes) out += " " + k + "=\"" + escaped(v) + "\"";
  // A childless element closes itself and returns early; otherwise the code below would give it a
  // separate end tag on a line of its own.
  if (e.children.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  // Children are written in their stored order, so the order in which a page is put together is
  // the order a reader meets its widgets.
  for (const XmlElement& c : e.children) write(out, c, depth + 1);
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += "</" + e.name + ">\n";
}

// Position takes page coordinates, while ButtonPos below takes a column and a row of the page's
// grid. Both take two ints, so mixing up at() and cell() still compiles. The element comes back by
// value, which lets a caller add more attributes, as the pal_offset pages do.
XmlElement at(int x, int y) { return xml("Position").attr("x", x).attr("y", y); }
XmlElement cell(int x, int y) { return xml("ButtonPos").attr("x", x).attr("y", y); }
XmlElement size(int w, int h) { return xml("Size").attr("width", w).attr("height", h); }
// The element's name is a parameter because TextColor and RollColor share the r, g, b form.
// BGColor also needs an a attribute and is spelled out where it is used.
XmlElement colour(const std::string& name, int r, int g, int b) {
  return xml(name).attr("r", r).attr("g", g).attr("b", b);
}

// A page with one widget of the kind holding one property element.
std::string single(const std::string& kind, const XmlElement& property) {
  // The 1 x 1 grid has the single cell 0, 0 and the widget sits in it, so the page is complete
  // apart from the property under test. The name and val are the same for all kinds, including
  // those that other pages here leave without a val.
  return pageXml(guiPage(1, 1).child(xml(kind).attr("name", "w").attr("val", "v").child(cell(0, 0)).child(property)));
}

}  // namespace

// The declaration names no encoding, which by the XML standard means UTF-8 when there is no byte
// order mark, so non-ASCII strings put into a page should be UTF-8.
std::string pageXml(const XmlElement& root) {
  std::string out = "<?xml version=\"1.0\"?>\n";
  write(out, root, 0);
  return out;
}

XmlElement guiPage(int gridWidth, int gridHeight) {
  XmlElement page = xml("PS2GUIPage");
  // The grid attributes are left out only when both sizes are 0. If just one is 0, both are still
  // written, so guiPage(4, 0) gives a page with gridHeight 0 and not one without a grid.
  if (gridWidth || gridHeight) page.attr("gridWidth", gridWidth).attr("gridHeight", gridHeight);
  return page;
}

// Keys are upper-case paths, while the nextPage attribute in A_WIDGETS spells P_POS in lower case,
// so following that link by key needs a lookup that ignores case. The spelling of values varies in
// the same way (ScrollLeft and scrollleft, TRUE and true, Text and text); making it uniform would
// lose those cases. In LOGIN the name field has an empty val and the password field has no val at
// all, which are two different inputs for a reader.
std::map<std::string, std::string> guiFixturePages() {
  // Pages are stored by assignment, so a second page under an existing key silently replaces the
  // first. A new fixture needs a path of its own.
  std::map<std::string, std::string> pages;
  // One page per property element (and its attributes).
  pages["DATA/UI/P_POS.XML"] = single("Object", at(10, 100).attr("pal_offset", 8));
  // Differs from the page above in having an explicit pal_offset of 0, which is not the same input
  // as leaving the attribute out, and a y of 0.
  pages["DATA/UI/P_POS0.XML"] = single("Object", at(10, 0).attr("pal_offset", 0));
  pages["DATA/UI/P_SELPOS.XML"] = single("Object", xml("SelectorPos").attr("x", 7).attr("y", 9));
  pages["DATA/UI/P_EFFECT.XML"] =
      single("Object", xml("SelectEffect").attr("type", "ScrollLeft").attr("xtarget", 40).attr("alphatarget", 51));
  // No xtarget or alphatarget here, so a reader has to cope with an effect that gives only its
  // type.
  pages["DATA/UI/P_FADE.XML"] = single("Object", xml("SelectEffect").attr("type", "fadealpha"));
  pages["DATA/UI/P_OFFSET.XML"] = single("Object", xml("ImageOffset").attr("x", 3).attr("y", -4));
  pages["DATA/UI/P_BG.XML"] =
      single("Object", xml("BGColor").attr("r", 255).attr("g", 0).attr("b", 51).attr("a", 255));
  pages["DATA/UI/P_IMAGE.XML"] = single("Object", xml("Image")
                                                      .attr("imageType", "darktile")
                                                      .attr("tile", "HORIZ")
                                                      .attr("capTexture", "TextCapL")
                                                      .attr("alpha", 102));
  pages["DATA/UI/P_IMGNAME.XML"] =
      single("Button", xml("Image").attr("imageName", "logo.tga").attr("imageType", "DarkTile"));
  pages["DATA/UI/P_BLUE.XML"] = single("Object", xml("Image").attr("imageType", "bluetile"));
  // The imageType is a number written as a string, where the other pages give a name.
  pages["DATA/UI/P_NUMTEX.XML"] = single("Object", xml("Image").attr("imageType", "57"));
  pages["DATA/UI/P_SIZE.XML"] = single("Object", size(120, 30));
  // Width without height: the counterpart of the page above, for a size that is only partly given.
  pages["DATA/UI/P_SIZE1.XML"] = single("Object", xml("Size").attr("width", 120));
  pages["DATA/UI/P_TILESET.XML"] = single("Object", xml("Tileset").attr("type", "parchment"));
  // 258 does not fit in one byte: cut to 8 bits it would become 2, so this value shows whether the
  // index is kept whole.
  pages["DATA/UI/P_DEPTH.XML"] = single("Object", xml("Depth").attr("index", 258));
  pages["DATA/UI/P_TEXTCOL.XML"] = single("Text", colour("TextColor", 255, 51, 0));
  pages["DATA/UI/P_ROLLCOL.XML"] = single("Text", colour("RollColor", 0, 255, 102));
  pages["DATA/UI/P_LABEL.XML"] = single("Text", xml("EditLabel").attr("title", "Your |12"));
  pages["DATA/UI/P_MAXCH.XML"] = single("Text", xml("MaxChars").attr("size", 20));
  // Still fits a signed 32-bit int, whose maximum is 2147483647, but doubling it would not, and a
  // buffer of that many characters would be about 2 GB.
  pages["DATA/UI/P_MAXBIG.XML"] = single("Text", xml("MaxChars").attr("size", 2000000000));
  pages["DATA/UI/P_SHADOW.XML"] = single("Button", xml("Shadow").attr("active", "FALSE"));
  pages["DATA/UI/P_WRAP.XML"] = single("Text", xml("Wrap").attr("mode", "True"));
  pages["DATA/UI/P_PASS.XML"] = single("ComboBox", xml("Password").attr("mode", "true"));
  pages["DATA/UI/P_OPTION.XML"] =
      single("ComboBox", xml("Option").attr("name", "Any").attr("minRange", 1).attr("maxRange", 3));
  // Equal ends: the range holds the single value 3 and maxRange - minRange is 0, which matters to
  // code that divides by the difference. The option also has no name.
  pages["DATA/UI/P_OPTEQ.XML"] = single("ComboBox", xml("Option").attr("minRange", 3).attr("maxRange", 3));
  // Each end fits a signed 32-bit int but their difference, 4000000000, does not, so arithmetic on
  // the width of the range needs a wider or unsigned type.
  pages["DATA/UI/P_OPTBIG.XML"] =
      single("ComboBox", xml("Option").attr("minRange", -2000000000).attr("maxRange", 2000000000));
  pages["DATA/UI/P_STATES.XML"] = single("ComboBox", xml("Option").attr("namedRange", "States"));
  pages["DATA/UI/P_POPUP.XML"] = single("ComboBox", xml("PopupSize").attr("width", 90).attr("height", 60));
  pages["DATA/UI/P_TOGIMG.XML"] = single("Toggle", xml("ToggleImage").attr("imageType", "CBoxCheck"));
  // Attributes of the widget elements.
  pages["DATA/UI/A_WIDGETS.XML"] = pageXml(
      guiPage(2, 2)
          .child(xml("text").attr("name", "title").attr("val", "|12 and |a|0|99999").attr("alignment", "CENTER"))
          .child(xml("Button")
                     .attr("name", "next")
                     .attr("val", "Next")
                     .attr("nextPage", "data/ui/p_pos.xml")
                     .attr("action", "Go")
                     .child(cell(0, 0)))
          .child(xml("ComboBox").attr("name", "list").attr("listMode", "TRUE").attr("action", "Pick").child(cell(1, 0)))
          .child(xml("ComboBox").attr("name", "open").attr("listMode", "true").child(cell(0, 1))));
  // Pages of the grid and the selector.
  pages["DATA/UI/NOGRID.XML"] = pageXml(xml("PS2GUIPage").child(xml("Text").attr("name", "t").attr("val", "x").child(cell(0, 0))));
  // The grid is 1 x 1, so column 0 is the only valid one and the widget "out" in column 3 lies
  // beyond it. "in" gives a valid widget to compare with.
  pages["DATA/UI/OUTSIDE.XML"] =
      pageXml(guiPage(1, 1)
                  .child(xml("Text").attr("name", "in").attr("val", "a").child(cell(0, 0)))
                  .child(xml("Text").attr("name", "out").attr("val", "b").child(cell(3, 0))));
  // The root is not a PS2GUIPage but holds two of them. Both widgets use cell 0, 0, so their names
  // tell which page was taken.
  pages["DATA/UI/TWOROOTS.XML"] =
      pageXml(xml("Pages")
                  .child(guiPage(1, 1).child(xml("Text").attr("name", "first").attr("val", "a").child(cell(0, 0))))
                  .child(guiPage(1, 1).child(xml("Text").attr("name", "second").attr("val", "b").child(cell(0, 0)))));
  // Two widgets, one above the other, give a selector somewhere to move: from row 0 to row 1 the
  // Position goes from y 100 to y 200 while x stays 40. There are two Selector elements, and only
  // the second has an effect; their different names and images tell them apart.
  pages["DATA/UI/SELECTOR.XML"] =
      pageXml(guiPage(1, 2)
                  .child(xml("Text").attr("name", "a").attr("val", "a").child(at(40, 100)).child(cell(0, 0)))
                  .child(xml("Text").attr("name", "b").attr("val", "b").child(at(40, 200)).child(cell(0, 1)))
                  .child(xml("Selector")
                             .attr("name", "first")
                             .child(xml("Image").attr("imageType", "BluePointerR")))
                  .child(xml("Selector")
                             .attr("name", "marker")
                             .child(xml("SelectEffect").attr("type", "scrollleft"))
                             .child(xml("Image").attr("imageType", "BluePointerL"))));
  // The login-style form: a name field, a password field and a submit button.
  pages["DATA/UI/LOGIN.XML"] = pageXml(
      guiPage(1, 3)
          .child(xml("Object").attr("name", "panel").child(at(100, 60)).child(size(440, 260)).child(
              xml("Tileset").attr("type", "Parchment")))
          .child(xml("Text")
                     .attr("name", "name")
                     .attr("val", "")
                     .child(at(140, 100))
                     .child(size(300, 24))
                     .child(cell(0, 0))
                     .child(xml("EditLabel").attr("title", "Account |12"))
                     .child(xml("MaxChars").attr("size", 16)))
          .child(xml("Text")
                     .attr("name", "password")
                     .child(at(140, 150))
                     .child(size(300, 24))
                     .child(cell(0, 1))
                     .child(xml("Password").attr("mode", "true")))
          .child(xml("Button")
                     .attr("name", "submit")
                     .attr("val", "Log in")
                     .attr("action", "SubmitLogin")
                     .child(at(140, 200))
                     .child(size(120, 24))
                     .child(cell(0, 2)))
          .child(xml("Selector").child(xml("Image").attr("imageType", "BluePointerR"))));
  // The gallery: every element once, each widget on its own fixture colour.
  pages["DATA/UI/GALLERY.XML"] = pageXml(
      guiPage(3, 2)
          .child(xml("Object")
                     .attr("name", "backdrop")
                     .child(at(0, 0))
                     .child(size(640, 448))
                     .child(xml("BGColor").attr("r", 32).attr("g", 48).attr("b", 64).attr("a", 255))
                     .child(xml("Depth").attr("index", 0)))
          .child(xml("Object")
                     .attr("name", "panel")
                     .child(at(40, 40))
                     .child(size(200, 120))
                     .child(xml("Tileset").attr("type", "Parchment"))
                     .child(xml("Depth").attr("index", 1)))
          .child(xml("Text")
                     .attr("name", "label")
                     .attr("val", "Gallery")
                     .child(at(300, 40))
                     .child(size(200, 30))
                     .child(colour("TextColor", 255, 255, 0))
                     .child(xml("Shadow").attr("active", "false"))
                     .child(xml("Depth").attr("index", 2)))
          .child(xml("Button")
                     .attr("name", "button")
                     .attr("val", "Press")
                     .attr("action", "Pressed")
                     .child(at(300, 100))
                     .child(size(120, 28))
                     .child(cell(0, 0))
                     .child(xml("BGColor").attr("r", 200).attr("g", 40).attr("b", 40).attr("a", 255))
                     .child(colour("RollColor", 255, 255, 255))
                     .child(xml("SelectEffect").attr("type", "scrollleft").attr("xtarget", 310))
                     .child(xml("Depth").attr("index", 2)))
          .child(xml("ComboBox")
                     .attr("name", "combo")
                     .attr("val", "One")
                     .child(at(300, 160))
                     .child(size(160, 28))
                     .child(cell(1, 0))
                     .child(xml("BGColor").attr("r", 40).attr("g", 200).attr("b", 40).attr("a", 255))
                     .child(xml("Option").attr("name", "One").attr("minRange", 2).attr("maxRange", 6))
                     .child(xml("PopupSize").attr("width", 160).attr("height", 80))
                     .child(xml("Depth").attr("index", 3)))
          .child(xml("Toggle")
                     .attr("name", "toggle")
                     .child(at(60, 240))
                     .child(cell(2, 0))
                     .child(xml("Image").attr("imageType", "CBox"))
                     .child(xml("ToggleImage").attr("imageType", "CBoxCheck"))
                     .child(xml("Depth").attr("index", 2)))
          .child(xml("Text")
                     .attr("name", "field")
                     .attr("val", "Edit me")
                     .child(at(60, 300))
                     .child(size(200, 28))
                     .child(cell(0, 1))
                     .child(xml("BGColor").attr("r", 40).attr("g", 40).attr("b", 200).attr("a", 255))
                     .child(xml("EditLabel").attr("title", "Field"))
                     .child(xml("Wrap").attr("mode", "false"))
                     .child(xml("Password").attr("mode", "false"))
                     .child(xml("MaxChars").attr("size", 24))
                     .child(xml("SelectEffect").attr("type", "fadealpha").attr("alphatarget", 255))
                     .child(xml("ImageOffset").attr("x", 0).attr("y", 0))
                     .child(xml("Depth").attr("index", 2)))
          .child(xml("Object")
                     .attr("name", "bar")
                     .child(at(300, 300))
                     .child(size(200, 16))
                     .child(xml("Image").attr("imageType", "TextTile").attr("tile", "horiz").attr("capTexture",
                                                                                                  "TextCapL"))
                     .child(xml("Depth").attr("index", 2)))
          .child(xml("Selector")
                     .attr("name", "marker")
                     .child(xml("SelectorPos").attr("x", 270).attr("y", -1))
                     .child(xml("Image").attr("imageType", "BluePointerR"))));
  return pages;
}

// Lays the widgets out row by row in four columns. The row count is rounded up so that a partly
// filled last row still lies in the grid: 10 widgets give (10 + 3) / 4 = 3 rows. With 0 widgets
// the page has 0 rows and holds only the selector.
std::string guiBenchPage(int widgets) {
  const int columns = 4;
  XmlElement page = guiPage(columns, (widgets + columns - 1) / columns);
  static const char* const kKinds[] = {"Text", "Button", "ComboBox", "Toggle", "Object"};
  for (int i = 0; i < widgets; ++i) {
    // Widget 6 lands in column 2, row 1, at x 20 + 2 * 150 = 320 and y 20 + 36 = 56. Five kinds
    // over four columns shift by one each row, so the columns do not each hold one kind.
    const int c = i % columns, r = i / columns;
    const std::string kind = kKinds[i % 5];
    // The index in the name keeps names unique within the page, as kinds repeat every five
    // widgets: widget 6 is Button6.
    XmlElement w = xml(kind).attr("name", kind + std::to_string(i));
    if (kind != "Toggle" && kind != "Object") w.attr("val", "Value of widget " + std::to_string(i));
    // The steps of 150 and 36 are larger than the 140 x 28 size, leaving gaps of 10 and 8, so
    // widgets do not overlap. Raising the size past the step would break that.
    w.child(at(20 + c * 150, 20 + r * 36)).child(size(140, 28)).child(cell(c, r));
    if (kind == "Object") {
      w.child(xml("Tileset").attr("type", "Parchment"));
    } else if (kind == "Toggle") {
      w.child(xml("Image").attr("imageType", "CBox")).child(xml("ToggleImage").attr("imageType", "CBoxCheck"));
    } else {
      // This branch serves Text, Button and ComboBox. A kind added to kKinds also ends up here
      // unless it gets a branch of its own.
      w.child(xml("BGColor").attr("r", 40 + i).attr("g", 80).attr("b", 120).attr("a", 255));
      w.child(colour("TextColor", 255, 255, 255)).child(xml("EditLabel").attr("title", "Field |12"));
    }
    if (kind == "ComboBox") w.child(xml("Option").attr("name", "Any").attr("minRange", 1).attr("maxRange", 9));
    page.child(w);
  }
  // Added once, after the loop, so the selector is the last child whatever the number of widgets.
  page.child(xml("Selector").child(xml("Image").attr("imageType", "BluePointerR")));
  return pageXml(page);
}

}  // namespace toolwriters
