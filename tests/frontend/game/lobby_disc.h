// The disc the lobby program's tests run on: the toolkit's fixture disc
// (UI sheets, font, sounds, words, the sound server), the lobby's other
// scene files (empty here) and one small page for each page name the
// lobby-page window looks for.
#pragma once

#include <string>

#include "tests/frontend/gui_harness.h"
#include "tools/writers/gui_pages.h"

namespace lobbydisc {

inline std::string onePage(const char* field) {
  using namespace toolwriters;
  return pageXml(guiPage(1, 1).child(
      xml("Text").attr("name", field).attr("val", field).child(xml("ButtonPos").attr("x", 0).attr("y", 0))));
}

inline const std::string& folder() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        using namespace toolwriters;
        DiscFolderWriter disc = gui::fixtureDisc();
        for (const char* name : {"KLVMAINC", "KLVMAINS", "FINDGAME", "GAMECLNT", "GAMESERV", "SECOND"}) {
          const std::string text = onePage(name);
          disc.addFile(std::string("DATA/UI/") + name + ".XML", Bytes(text.begin(), text.end()));
        }
        for (const char* scene : {"ARIALUI", "STATUI", "PREGAME", "CONUIPAL"})
          disc.addFile(std::string("DATA2/") + scene + ".CSF", csfContainer(ObjFileWriter(kSceneFileType).finish()));
        return disc;
      },
      folder);
}

// The same without one of the lobby's scene files.
inline const std::string& folderWithoutPregame() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        using namespace toolwriters;
        DiscFolderWriter disc = gui::fixtureDisc();
        for (const char* scene : {"ARIALUI", "STATUI", "CONUIPAL"})
          disc.addFile(std::string("DATA2/") + scene + ".CSF", csfContainer(ObjFileWriter(kSceneFileType).finish()));
        return disc;
      },
      folder);
}

}  // namespace lobbydisc
