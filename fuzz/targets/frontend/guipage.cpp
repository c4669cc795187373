// The lobby's XML page files through the page builder: the page element
// and its grid, widget elements nested as page files may nest them, their
// property elements, word tokens, texture names, option ranges and the
// selector.
//
// Input: the page file. It is built into a page; the page's grid is walked
// with every direction, each widget takes the confirm, back and direction
// keys (combo boxes open, scroll and choose; toggles flip; buttons report),
// and every named value is read and written; then the page is deleted.
#include <cctype>
#include <string>
#include <vector>

#include "frontend/ui/viguipagebuilder.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/lobby/gui_pages.h"

namespace {

// The lobby-page window without a screen: pages it is asked to add are
// built from nothing (no files), actions are counted.
class FuzzPageWindow : public VIGUIPageWindow {
 public:
  void AddPage(const char*) override { ++added; }
  void ActionOccured(const char* action) override { actions += action ? 1 : 1000; }
  void GoBack() override {}
  VIWndEdit* GetWndEdit() override { return nullptr; }
  void SetActiveWindow(VIWnd*) override {}
  int added = 0;
  int actions = 0;
};

}  // namespace

FUZZ_TARGET(guipage) {
  fuzzMustNotStop([&] {
    FuzzPageWindow window;
    VIGUIPageBuilder builder(&window);
    VIGUIPage* page = builder.BuildPageFromBuffer(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!page) return;
    const int keys[] = {VIKEY_DPAD_DOWN, VIKEY_DPAD_RIGHT, VIKEY_DPAD_UP, VIKEY_DPAD_LEFT, VIKEY_CROSS,
                        VIKEY_DPAD_DOWN, VIKEY_CROSS,      VIKEY_CIRCLE,  13};
    for (int k : keys) {
      page->Grid().HandleKeyPress(k);
      if (VIGUIObject* w = page->Grid().GetSelectedObject()) {
        w->OnKeyDown(k);
        w->OnKeyUp(k);
      }
    }
    for (int i = 0; i < page->GetObjectCount(); ++i) {
      VIGUIObject* w = page->GetObject(i);
      const std::string name = w->GetName();
      for (int k : keys) w->OnKeyDown(k);
      w->AdjustAlpha();
      w->AdjustX();
      page->GetStringValue(name.c_str());
      page->SetStringValue(name.c_str(), "value", true);
      page->GetBoolValue(name.c_str());
      page->SetBoolValue(name.c_str(), true);
      page->AddComboValue(name.c_str(), "option");
      page->SelectObject(name.c_str());
      if (w->GetGUIType() == GUITYPE_COMBO) {
        auto* c = static_cast<VIGUIComboBox*>(w);
        c->SetValue(c->GetOptionCount() - 1);
        c->UpdateSelectedIndex();
        c->ModifySelection(-1);
        c->Clear();
      }
    }
    if (VIGUIObject* s = page->GetSelector()) s->AdjustAlpha();
    delete page;
  });
  return 0;
}

FUZZ_SEEDS(guipage) {
  std::vector<FuzzSeed> seeds;
  auto add = [&](std::string name, const std::string& text) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    seeds.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
  };
  for (const auto& [path, text] : toolwriters::guiFixturePages()) add(path.substr(path.rfind('/') + 1), text);
  // Widget elements nested as the format does not mean them to be.
  add("nested.xml",
      "<PS2GUIPage gridWidth=\"2\" gridHeight=\"2\"><Text name=\"a\"><Object/><Text/></Text>"
      "<ComboBox><Text/><Option name=\"|3|x\" minRange=\"1\" maxRange=\"5\"/></ComboBox>"
      "<Selector/><Selector><Object/></Selector><Toggle><Toggle/><Selector/></Toggle>"
      "<Button><Button/></Button><wrap><Text name=\"in\"/></wrap></PS2GUIPage>");
  return seeds;
}
