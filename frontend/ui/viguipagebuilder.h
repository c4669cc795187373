// Builds a lobby page from its XML page file: the root "PS2GUIPage" with
// its selection grid, widget elements (Text, Button, ComboBox, Toggle,
// Object, Selector) and their property elements, walked with one callback
// per nesting level and widget kind.
#pragma once

#include "frontend/ui/viguipage.h"
#include "frontend/ui/vixmlhandler.h"

// The 55 options of the named range "states".
extern const char* const VIGUIStateCodes[56];

class VIGUIPageBuilder {
 public:
  // Page files longer than this are refused.
  static constexpr long kMaxPageBytes = 1 << 20;
  // A range option ("minRange" to "maxRange") adds at most this many.
  static constexpr int kMaxRangeOptions = 1000;
  static constexpr int kFilterBytes = 512;

  explicit VIGUIPageBuilder(VIGUIPageWindow* renderer) : mRenderer(renderer) {}
  VIGUIPageBuilder(const VIGUIPageBuilder&) = delete;
  VIGUIPageBuilder& operator=(const VIGUIPageBuilder&) = delete;

  // The page, named after the file, or null; the caller owns it.
  VIGUIPage* BuildPageFromFile(const char* fileName);
  VIGUIPage* BuildPageFromBuffer(const char* buffer, int length);

  void SetCurrentGUIPage(VIGUIPage* page) { mPage = page; }
  VIGUIPage* GetCurrentGUIPage() const { return mPage; }
  void SetCurrentGUIObject(VIGUIObject* widget) { mObject = widget; }
  VIGUIObject* GetCurrentGUIObject() const { return mObject; }
  VIGUIPageWindow* GetGenericRenderer() const { return mRenderer; }

  static int GetTextureID(const char* name);
  // The text with "|N" word tokens expanded, in one static buffer valid
  // until the next call; cut at 511 characters.
  static const char* FilterTokens(VIUI* ui, const char* text);

  static void TopLevelXMLHandler(VIXMLCallbackData data);
  static void PageXMLHandler(VIXMLCallbackData data);
  static void ObjectXMLHandler(VIXMLCallbackData data);
  static void TextXMLHandler(VIXMLCallbackData data);
  static void ButtonXMLHandler(VIXMLCallbackData data);
  static void ComboXMLHandler(VIXMLCallbackData data);
  static void ToggleXMLHandler(VIXMLCallbackData data);

 private:
  // Hands the open widget to the page (its grid cell when it names one).
  void addToPage();

  VIGUIPage* mPage = nullptr;
  VIGUIObject* mObject = nullptr;
  VIGUIPageWindow* mRenderer;
};
