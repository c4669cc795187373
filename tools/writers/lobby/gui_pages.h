// The lobby's XML page files as the tools write them: a small element tree
// written out as text, and the fixture pages of the toolkit's tests (one
// small page per property element, a gallery page with every element and a
// login-style form).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace toolwriters {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;

  XmlElement& attr(const std::string& key, const std::string& value) {
    attributes.emplace_back(key, value);
    return *this;
  }
  XmlElement& attr(const std::string& key, int value) { return attr(key, std::to_string(value)); }
  XmlElement& child(XmlElement e) {
    children.push_back(std::move(e));
    return *this;
  }
};

inline XmlElement xml(const std::string& name) { return XmlElement{name, {}, {}}; }

// The document: an XML declaration, then the elements two blanks deeper per
// level; attribute values escaped (& < > ").
std::string pageXml(const XmlElement& root);

// A root "PS2GUIPage" with the grid's size (none when both are 0).
XmlElement guiPage(int gridWidth, int gridHeight);

// The fixture pages, by disc path ("DATA/UI/NAME.XML"). Widgets are named
// after what they show; the gallery's pieces use fixture colours that the
// picture tests probe.
std::map<std::string, std::string> guiFixturePages();

// A page of `widgets` widgets for the benchmarks: text fields, buttons,
// combo boxes (ten options each), toggles and panels in turn, on a grid of
// four columns, with a selector.
std::string guiBenchPage(int widgets);

}  // namespace toolwriters
