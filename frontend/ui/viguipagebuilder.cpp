/*
 * Turns the XML of a page file into a page full of widgets. Parsing runs on static callbacks that
 * find their builder through the handler's client data; the start of an element pushes the
 * callback for it and its end pops that callback again. The builder holds one page and one widget
 * in the making: child elements set up the widget, and its end tag hands it to the page, which
 * then owns it. Text, button, combo and toggle callbacks pass elements they do not know themselves
 * to a more general one. The finished page belongs to the caller.
 */
#include "frontend/ui/viguipagebuilder.h"

#include <cstdlib>
#include <cstring>

#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "platform/log.h"

// ComboXMLHandler adds these in this order until it meets the null, so the null has to stay last:
// 55 options and the end mark.
const char* const VIGUIStateCodes[56] = {
    "AL - Alabama", "AK - Alaska", "AZ - Arizona", "AR - Arkansas", "AA - Armed Forces South America",
    "AE - Armed Forces Europe", "AP - Armed Forces Pacific", "CA - California", "CO - Colorado",
    "CT - Connecticut", "DE - Delaware", "DC - District of Columbia", "FL - Florida", "GA - Georgia",
    "HI - Hawaii", "ID - Idaho", "IL - Illinois", "IN - Indiana", "IA - Iowa", "KS - Kansas", "KY - Kentucky",
    "LA - Louisiana", "ME - Maine", "MD - Maryland", "MA - Massachusetts", "MI - Michigan", "MN - Minnesota",
    "MS - Mississippi", "MO - Missouri", "MT - Montana", "NE - Nebraska", "NV - Nevada", "NH - New Hampshire",
    "NJ - New Jersey", "NM - New Mexico", "NY - New York", "NC - North Carolina", "ND - North Dakota",
    "OH - Ohio", "OK - Oklahoma", "OR - Oregon", "OT - Other (Non USA)", "PA - Pennsylvania",
    "RI - Rhode Island", "SC - South Carolina", "SD - South Dakota", "TN - Tennessee", "TX - Texas ",
    "UT - Utah", "VT - Vermont", "VA - Virginia", "WA - Washington", "WV - West Virginia", "WI - Wisconsin",
    "WY - Wyoming", nullptr,
};

namespace {

struct TextureName {
  const char* name;
  int id;
};

const TextureName kTextureNames[] = {
    {"DarkTile", 91},        {"BlueTile", 32},         {"GrayTile", 51},         {"MetalTopTile", 37},
    {"TitleTile", 34},       {"MetalLeftTile", 42},    {"Scrollwork", 4},        {"BluePointerR", 89},
    {"BluePointerL", 88},    {"BluePointerU", 90},     {"BluePointerD", 87},     {"LoginBarTop", 163},
    {"LoginBarVert", 161},   {"LoginBarBott", 162},    {"TopBlueGem", 145},      {"TopRedGem", 144},
    {"BottomBlueGem", 147},  {"BottomRedGem", 146},    {"LoginParchScroll", 143}, {"LoginPlaqueLeft", 148},
    {"LoginPlaqueTile", 167}, {"ParchIndentCap", 141}, {"ParchIndentTile", 150}, {"TargetCap", 25},
    {"TargetTile", 26},      {"VelmoraX", 173},        {"VelmoraSqr", 174},      {"VelmoraTri", 175},
    {"VelmoraCir", 176},     {"TextCapL", 177},        {"TextCapR", 178},        {"TextTile", 179},
    {"CBox", 180},           {"CBoxCheck", 181},       {"ButtonCapL", 182},      {"ButtonCapR", 183},
    {"ButtonTile", 184},
};

// Null equals nothing, not even null, so a missing attribute or tag simply fails to match.
bool same(const char* a, const char* b) { return a && b && VIString::strcasecmp(a, b) == 0; }

VIGUIPageBuilder* builderOf(const VIXMLCallbackData& d) { return static_cast<VIGUIPageBuilder*>(d.GetClientData()); }

// A callback acts only with its builder, its handler and an element name.
bool usable(const VIXMLCallbackData& d) { return builderOf(d) && d.GetXMLHandler() && d.GetTagName(); }

bool isStart(const VIXMLCallbackData& d) { return d.GetCallbackType() == VIXML_CALLBACK_START; }

// The attribute's text, released with the object.
struct Attr {
  Attr(const VIXMLCallbackData& d, const char* name) : text(d.GetAttribute(name)) {}
  ~Attr() { std::free(text); }
  Attr(const Attr&) = delete;
  Attr& operator=(const Attr&) = delete;
  explicit operator bool() const { return text != nullptr; }
  char* text;
};

// Clamps, because a plain cast would wrap: 40000 becomes 32767 here and not -25536.
short toShort(int v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Maps 0 to 255 onto 0 to 1, so 51 gives 0.2; the fallback is on the 255 scale too. Nothing is
// clamped: 510 gives 2.0.
float unit(const VIXMLCallbackData& d, const char* name, int fallback) {
  return static_cast<float>(d.GetIntegerAttribute(name, fallback)) / 255.0f;
}

VIUI* ui() { return VIWnd::UI(); }

}  // namespace

int VIGUIPageBuilder::GetTextureID(const char* name) {
  if (!name) return 0;
  for (const TextureName& t : kTextureNames) {
    // This one name must match in case as well; "bluetile" finds no entry and goes on to be parsed
    // as a number, like any unknown name.
    const bool exact = std::strcmp(t.name, "BlueTile") == 0;
    if (exact ? std::strcmp(t.name, name) == 0 : same(t.name, name)) return t.id;
  }
  hostPrintf("!!Warning: using numeric text id %s\n", name);
  return VIParseInteger(name);
}

// Replaces a | and the digits after it by that word from the UI's table: if word 12 is "Back", "Go
// |12!" becomes "Go Back!". A word not found reads "(null)", and a | without a number, or with 0,
// is dropped. The result lies in one static buffer that the next call overwrites, so callers must
// use it up before filtering again.
const char* VIGUIPageBuilder::FilterTokens(VIUI* u, const char* text) {
  static char out[kFilterBytes];
  if (!text) return "(null)";
  int n = 0;
  const int last = kFilterBytes - 1;
  const char* p = text;
  while (*p && n < last) {
    if (*p != '|') {
      out[n++] = *p++;
      continue;
    }
    ++p;
    // The cap bounds word at 99999999 * 10 + 9 = 999999999, which fits an int; further digits are
    // still skipped, so they do not show up as text.
    long word = 0;
    while (*p >= '0' && *p <= '9') {
      // Numbers past any table's end all read as "no such word".
      if (word < 100000000) word = word * 10 + (*p - '0');
      ++p;
    }
    if (word == 0) continue;
    const unsigned short* w = u ? u->GetWord(static_cast<int>(word)) : nullptr;
    char piece[kFilterBytes];
    if (w) {
      VIString::str16to8(piece, static_cast<unsigned>(kFilterBytes - n), w);
    } else {
      VIString::strcpy8(piece, static_cast<unsigned>(kFilterBytes - n), "(null)");
    }
    const int room = last - n;
    int len = static_cast<int>(std::strlen(piece));
    if (len > room) len = room;
    std::memcpy(out + n, piece, static_cast<size_t>(len));
    n += len;
  }
  out[n] = 0;
  return out;
}

VIGUIPage* VIGUIPageBuilder::BuildPageFromFile(const char* fileName) {
  if (!fileName) return nullptr;
  VIFile file;
  if (file.Open(fileName, VIFile::ModeRead | VIFile::ModeObject) != 0) return nullptr;
  file.Seek(0, VIFile::SeekEnd);
  const long length = file.Tell();
  if (length <= 0) {
    file.Close();
    return nullptr;
  }
  if (length > kMaxPageBytes) {
    hostPrintf("VIGUIPageBuilder: %s is %ld bytes, longer than a page may be (%ld)\n", fileName, length,
               kMaxPageBytes);
    file.Close();
    return nullptr;
  }
  // One byte more than the file, zeroed below, so the text ends in a terminator.
  char* buffer = static_cast<char*>(VIMemAlloc(static_cast<size_t>(length) + 1));
  if (!buffer) {
    file.Close();
    return nullptr;
  }
  std::memset(buffer, 0, static_cast<size_t>(length) + 1);
  file.Seek(0, VIFile::SeekBegin);
  const int failed = file.Read(buffer, static_cast<int>(length));
  file.Close();
  // Read gives 0 on success. The buffer is freed straight after the parse, so a page must not keep
  // pointers into it.
  VIGUIPage* page = failed == 0 ? BuildPageFromBuffer(buffer, static_cast<int>(length)) : nullptr;
  VIMemFree(buffer);
  if (page) page->SetName(fileName);
  return page;
}

VIGUIPage* VIGUIPageBuilder::BuildPageFromBuffer(const char* buffer, int length) {
  if (!buffer || length <= 0) return nullptr;
  VIXMLHandler handler;
  handler.SetClientData(this);
  handler.PushXMLCallbackFunction(TopLevelXMLHandler);
  handler.Parse(buffer, length);
  // The result of Parse is not looked at: text that breaks off still yields the page with the
  // widgets closed up to then.
  VIGUIPage* page = mPage;
  // A widget whose element never reached its end (a malformed nesting) is
  // not the page's: it goes with the parse.
  if (mObject) {
    // Guards against a double delete, since the page's destructor frees its marker and its listed
    // widgets itself.
    bool owned = mObject == (page ? page->GetSelector() : nullptr);
    for (int i = 0; page && !owned && i < page->GetObjectCount(); ++i) owned = page->GetObject(i) == mObject;
    if (!owned) delete mObject;
    mObject = nullptr;
  }
  // Ownership passes to the caller. The reset also readies the builder for another page, because
  // TopLevelXMLHandler ignores a page element while mPage is set.
  mPage = nullptr;
  return page;
}

void VIGUIPageBuilder::addToPage() {
  VIGUIObject* w = mObject;
  if (!w || !mPage) return;
  // A -1 on either axis keeps the widget out of the grid: it is drawn but cannot be selected.
  if (w->GetButtonX() != -1 && w->GetButtonY() != -1) {
    mPage->AddGUIObject(w, w->GetButtonX(), w->GetButtonY());
  } else {
    mPage->AddGUIObject(w);
  }
  // The page owns it now; nothing may hand it over a second time.
  mObject = nullptr;
}

void VIGUIPageBuilder::TopLevelXMLHandler(VIXMLCallbackData d) {
  if (!usable(d) || !isStart(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  if (!same(d.GetTagName(), "PS2GUIPage") || b->mPage) return;
  int columns = d.GetIntegerAttribute("gridWidth", 0);
  int rows = d.GetIntegerAttribute("gridHeight", 0);
  const int cap = VIGUISelectionGrid::kMaxCells;
  // Init would refuse the whole grid, so the size is clamped first: 100 x 5 becomes 64 x 5, and
  // widgets beyond the last column are drawn but get no cell.
  if (columns < 0 || rows < 0 || columns > cap || rows > cap) {
    hostPrintf("VIGUIPageBuilder: a grid of %d x %d is refused; at most %d x %d\n", columns, rows, cap, cap);
    columns = columns < 0 ? 0 : columns > cap ? cap : columns;
    rows = rows < 0 ? 0 : rows > cap ? cap : rows;
  }
  VIGUIPage* page = new (std::nothrow) VIGUIPage;
  if (!page) return;
  if (!page->Init(b->mRenderer, columns, rows)) {
    delete page;
    return;
  }
  b->mPage = page;
  // Pushed last, when mPage is set. If the page could not be made, its elements stay with this
  // callback, which ignores all but a page element.
  d.GetXMLHandler()->PushXMLCallbackFunction(PageXMLHandler);
}

// Creates the widget for each known element and applies the attributes that sit on the element
// itself. The widget's own callback takes over from there until the end tag.
void VIGUIPageBuilder::PageXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  const char* tag = d.GetTagName();
  VIXMLHandler* h = d.GetXMLHandler();
  if (!isStart(d)) {
    // The page ends with its element: a second page element (inside some
    // other element) is ignored, its widgets with it.
    if (same(tag, "Text") || same(tag, "PS2GUIPage")) h->PopXMLCallbackFunction();
    return;
  }
  if (!b->mPage) return;
  Attr name(d, "name");
  VIGUIObject* w = nullptr;
  VIXMLCallbackFunction next = nullptr;
  auto textual = [&](VIGUIText* t) {
    Attr val(d, "val");
    if (val) t->GetStringDataModel()->SetString(FilterTokens(ui(), val.text));
    Attr alignment(d, "alignment");
    if (alignment && same(alignment.text, "center")) t->SetAlignment(VIGUIALIGN_CENTER);
  };
  if (same(tag, "Text")) {
    auto* t = new (std::nothrow) VIGUIText(name.text, b->mRenderer);
    if (t) textual(t);
    w = t;
    next = TextXMLHandler;
  } else if (same(tag, "Button")) {
    auto* t = new (std::nothrow) VIGUIButton(name.text, b->mRenderer);
    if (t) {
      textual(t);
      Attr nextPage(d, "nextPage");
      Attr action(d, "action");
      t->SetNextPage(nextPage.text);
      t->SetAction(action.text);
    }
    w = t;
    next = ButtonXMLHandler;
  } else if (same(tag, "ComboBox")) {
    // The value must be exactly "true"; "True" leaves list mode off.
    Attr listMode(d, "listMode");
    auto* t = new (std::nothrow)
        VIGUIComboBox(name.text, b->mRenderer, listMode && std::strcmp(listMode.text, "true") == 0);
    if (t) {
      textual(t);
      Attr action(d, "action");
      t->SetAction(action.text);
    }
    w = t;
    next = ComboXMLHandler;
  } else if (same(tag, "Toggle")) {
    w = new (std::nothrow) VIGUIToggleButton(name.text, b->mRenderer);
    next = ToggleXMLHandler;
  } else if (same(tag, "Object") || same(tag, "Selector")) {
    // Both start as the same plain widget; ObjectXMLHandler tells them apart by the end tag, which
    // makes it a listed widget or the page's marker.
    w = new (std::nothrow) VIGUIObject(name.text, GUITYPE_OBJECT, b->mRenderer);
    next = ObjectXMLHandler;
  } else {
    return;
  }
  if (!w) return;
  // A widget left open by a malformed nesting is not lost.
  if (b->mObject) b->addToPage();
  b->mObject = w;
  h->PushXMLCallbackFunction(next);
}

void VIGUIPageBuilder::ObjectXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  VIGUIObject* w = b->mObject;
  if (!w) return;
  const char* tag = d.GetTagName();
  if (!isStart(d)) {
    if (same(tag, "Object")) {
      d.GetXMLHandler()->PopXMLCallbackFunction();
      if (b->mPage) {
        // Added without a cell, so a ButtonPos on a plain Object gives it no place in the grid.
        b->mPage->AddGUIObject(w);
        b->mObject = nullptr;
      }
    } else if (same(tag, "Selector")) {
      d.GetXMLHandler()->PopXMLCallbackFunction();
      if (b->mPage) {
        // The marker is kept outside the widget list, so it is neither drawn in depth order nor
        // deleted twice.
        b->mPage->SetSelector(w);
        b->mObject = nullptr;
      }
    }
    return;
  }
  if (same(tag, "Position")) {
    const int y = d.GetIntegerAttribute("y", 0);
    const int offset = d.GetIntegerAttribute("pal_offset", 0);
    // The offset is added in int and the sum clamped: y 100 with pal_offset 12 gives 112.
    w->SetPosition(toShort(d.GetIntegerAttribute("x", 0)), toShort(y + offset));
  } else if (same(tag, "SelectorPos")) {
    if (b->mPage) {
      b->mPage->SetSelectorX(toShort(d.GetIntegerAttribute("x", -1)));
      b->mPage->SetSelectorY(toShort(d.GetIntegerAttribute("y", -1)));
    }
  } else if (same(tag, "SelectEffect")) {
    Attr type(d, "type");
    if (type && same(type.text, "scrollleft")) w->SetSelectEffect(VIGUISELECT_SLIDE);
    else if (type && same(type.text, "fadealpha")) w->SetSelectEffect(VIGUISELECT_FADE);
    // The targets are set even when the type is missing or unknown, in which case the effect
    // itself stays as it was.
    w->SetSelectedX(toShort(d.GetIntegerAttribute("xtarget", 0)));
    w->SetSelectedAlpha(unit(d, "alphatarget", 255));
  } else if (same(tag, "ButtonPos")) {
    w->SetButtonPosition(toShort(d.GetIntegerAttribute("x", 0)), toShort(d.GetIntegerAttribute("y", 0)));
  } else if (same(tag, "ImageOffset")) {
    w->SetImageOffset(toShort(d.GetIntegerAttribute("x", 0)), toShort(d.GetIntegerAttribute("y", 0)));
  } else if (same(tag, "BGColor")) {
    // Missing channels are 0, alpha too, whereas Image below starts from full alpha.
    w->SetBGColor(VIColor32F(unit(d, "r", 0), unit(d, "g", 0), unit(d, "b", 0), unit(d, "a", 0)));
  } else if (same(tag, "Image")) {
    w->SetAlpha(unit(d, "alpha", 255));
    Attr imageName(d, "imageName");
    Attr imageType(d, "imageType");
    // A hashed name wins over imageType, which is looked up in the table or read as a number only
    // when imageName is absent.
    if (imageName) w->SetTextureID(static_cast<int>(VIHashResourceID(imageName.text)));
    else if (imageType) w->SetTexture(GetTextureID(imageType.text));
    Attr tile(d, "tile");
    if (tile && same(tile.text, "horiz")) w->SetTileType(VIGUITILE_HORIZ);
    else if (tile && same(tile.text, "vert")) w->SetTileType(VIGUITILE_VERT);
    else if (tile && same(tile.text, "both")) w->SetTileType(VIGUITILE_BOTH);
    Attr cap(d, "capTexture");
    if (cap) w->SetCapTexture(GetTextureID(cap.text));
  } else if (same(tag, "Size")) {
    const int width = d.GetIntegerAttribute("width", -1);
    const int height = d.GetIntegerAttribute("height", -1);
    if (width != -1 && height != -1) w->SetSize(toShort(width), toShort(height));
  } else if (same(tag, "Tileset")) {
    Attr type(d, "type");
    if (type && same(type.text, "Parchment")) w->SetTileSet(VIGUITILESET_PARCHMENT);
  } else if (same(tag, "Depth")) {
    // Only the low byte counts, so 257 becomes 1. The page sorts by depth at the moment of adding,
    // so a widget handed over before its end tag would be placed without this value.
    w->SetDepthLevel(static_cast<unsigned char>(d.GetIntegerAttribute("index", 0) & 0xFF));
  }
}

void VIGUIPageBuilder::TextXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  VIGUIObject* w = b->mObject;
  // Buttons and combo boxes come through here too; the type test is what allows the cast to
  // VIGUIText.
  if (!w || (w->GetGUIType() != GUITYPE_TEXT && w->GetGUIType() != GUITYPE_BUTTON &&
             w->GetGUIType() != GUITYPE_COMBO))
    return;
  auto* t = static_cast<VIGUIText*>(w);
  const char* tag = d.GetTagName();
  if (!isStart(d)) {
    if (same(tag, "Text")) {
      d.GetXMLHandler()->PopXMLCallbackFunction();
      b->addToPage();
    }
    ObjectXMLHandler(d);
    return;
  }
  auto colour = [&] {
    return VIColor32F(unit(d, "r", 0), unit(d, "g", 0), unit(d, "b", 0), 1.0f);
  };
  if (same(tag, "TextColor")) {
    t->SetTextColor(colour());
    return;
  }
  if (same(tag, "RollColor")) {
    t->SetRollColor(colour());
    return;
  }
  if (same(tag, "EditLabel")) {
    Attr title(d, "title");
    if (title) t->SetEditLabel(FilterTokens(ui(), title.text));
  } else if (same(tag, "MaxChars")) {
    const int size = d.GetIntegerAttribute("size", -1);
    if (size > VIGUIText::kMaxCharsCap)
      hostPrintf("VIGUIPageBuilder: MaxChars %d for %s is cut to %d\n", size, t->GetName(), VIGUIText::kMaxCharsCap);
    if (size != -1) t->SetMaxChars(size);
  } else if (same(tag, "Shadow")) {
    Attr active(d, "active");
    // Anything but "false" turns the shadow on, while wrap and password need "true": "yes" gives a
    // shadow but no wrapping.
    if (active) t->SetShadow(!same(active.text, "false"));
  } else if (same(tag, "Wrap")) {
    Attr mode(d, "mode");
    if (mode) t->SetWrapMode(same(mode.text, "true"));
  } else if (same(tag, "Password")) {
    Attr mode(d, "mode");
    if (mode) t->SetPasswordMode(same(mode.text, "true"));
  }
  ObjectXMLHandler(d);
}

void VIGUIPageBuilder::ButtonXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  if (!b->mObject || b->mObject->GetGUIType() != GUITYPE_BUTTON) return;
  // End tags of inner elements need nothing here; only the Button end closes the widget.
  if (isStart(d)) {
    TextXMLHandler(d);
  } else if (same(d.GetTagName(), "Button")) {
    d.GetXMLHandler()->PopXMLCallbackFunction();
    b->addToPage();
  }
}

void VIGUIPageBuilder::ComboXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  if (!b->mObject || b->mObject->GetGUIType() != GUITYPE_COMBO) return;
  auto* combo = static_cast<VIGUIComboBox*>(b->mObject);
  const char* tag = d.GetTagName();
  if (!isStart(d)) {
    if (same(tag, "ComboBox")) {
      d.GetXMLHandler()->PopXMLCallbackFunction();
      b->addToPage();
    } else {
      TextXMLHandler(d);
    }
    return;
  }
  if (same(tag, "Option")) {
    // An option element that only gives a range adds no named option.
    Attr name(d, "name");
    if (name) combo->AddOption(FilterTokens(ui(), name.text));
    const int low = d.GetIntegerAttribute("minRange", 0);
    const int high = d.GetIntegerAttribute("maxRange", 0);
    // A minRange of 1 and maxRange of 5 add "1" to "5". Equal ends add nothing, since both default
    // to 0 when no range is given; a range of a single number is therefore ignored.
    if (high != low && low <= high) {
      // Held in 64 bits, because the span of two ints can overflow an int, and with high at the
      // largest int an int counter could never pass it.
      long long last = high;
      if (last - low + 1 > kMaxRangeOptions) {
        hostPrintf("VIGUIPageBuilder: the range %d to %d of %s is cut to %d options\n", low, high, combo->GetName(),
                   kMaxRangeOptions);
        last = static_cast<long long>(low) + kMaxRangeOptions - 1;
      }
      for (long long v = low; v <= last; ++v) {
        char number[16];
        VIString::snprintf(number, sizeof number, "%i", static_cast<int>(v));
        combo->AddOption(number);
      }
    }
    Attr named(d, "namedRange");
    if (named && same(named.text, "states"))
      for (int i = 0; VIGUIStateCodes[i]; ++i) combo->AddOption(VIGUIStateCodes[i]);
  } else if (same(tag, "PopupSize")) {
    combo->SetPopupSize(d.GetIntegerAttribute("width", -1), d.GetIntegerAttribute("height", 75));
  }
  // Option and PopupSize match nothing further down, so they can be passed on with the rest.
  TextXMLHandler(d);
}

void VIGUIPageBuilder::ToggleXMLHandler(VIXMLCallbackData d) {
  if (!usable(d)) return;
  VIGUIPageBuilder* b = builderOf(d);
  if (!b->mObject || b->mObject->GetGUIType() != GUITYPE_TOGGLE) return;
  auto* toggle = static_cast<VIGUIToggleButton*>(b->mObject);
  const char* tag = d.GetTagName();
  if (!isStart(d)) {
    if (same(tag, "Toggle")) {
      d.GetXMLHandler()->PopXMLCallbackFunction();
      b->addToPage();
    }
    // After the Toggle end mObject is null, so this call returns at once and the widget is not
    // added again.
    ObjectXMLHandler(d);
    return;
  }
  if (same(tag, "ToggleImage")) {
    Attr image(d, "imageType");
    if (image) toggle->SetToggleTexture(GetTextureID(image.text));
    return;
  }
  ObjectXMLHandler(d);
}
