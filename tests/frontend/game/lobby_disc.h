// The disc the lobby program's tests run on: the toolkit's fixture disc
// (UI sheets, font, sounds, words, the sound server), the lobby's other
// scene files (empty here) and one small page for each page name the
// lobby-page window looks for.
#pragma once

#include <map>
#include <string>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/vilauncher.h"
#include "tests/frontend/gui_harness.h"
#include "tools/writers/lobby/gui_pages.h"

namespace lobbydisc {

// A stage of the host alone on a disc, for a program that owns its engine
// (the lobby application), with the front end's timer started.
inline void startHostOnly(toolwriters::FrontEndStage& stage, const std::string& disc) {
  toolwriters::StageOptions options;
  options.discFolder = disc;
  options.engine = false;
  std::string error;
  ASSERT_TRUE(stage.start(options, &error)) << error;
  stage.run([&] { VITimer::Init(); });
}

// The four loading pictures the lobby shows while its files load, each a
// flat grey of the 16-bit screen format.
inline void addLoadingPictures(toolwriters::DiscFolderWriter& disc) {
  toolwriters::Bytes picture(kVIScreenPictureBytes);
  for (size_t i = 0; i + 1 < picture.size(); i += 2) picture[i] = 0x10, picture[i + 1] = 0xC2;
  for (int i = 0; i < 4; ++i) disc.addFile("DATA2/US/LOADING" + std::to_string(i) + ".16", picture);
}

inline std::string onePage(const char* field) {
  using namespace toolwriters;
  return pageXml(guiPage(1, 1).child(
      xml("Text").attr("name", field).attr("val", field).child(xml("ButtonPos").attr("x", 0).attr("y", 0))));
}

// The lobby's disc; `pages` replaces or adds page files by their disc name
// ("FINDGAME", "HOSTGAME").
inline toolwriters::DiscFolderWriter discWriter(const std::map<std::string, std::string>& pages = {}) {
  using namespace toolwriters;
  DiscFolderWriter disc = gui::fixtureDisc();
  addLoadingPictures(disc);
  std::map<std::string, std::string> all;
  for (const char* name : {"KLVMAINC", "KLVMAINS", "FINDGAME", "GAMECLNT", "GAMESERV", "SECOND"})
    all[name] = onePage(name);
  for (const auto& [name, text] : pages) all[name] = text;
  for (const auto& [name, text] : all) disc.addFile("DATA/UI/" + name + ".XML", Bytes(text.begin(), text.end()));
  // The backdrop halves in flat greys: 0x40 and 0xC0, the second
  // variant 0x80 and 0x20.
  ObjFileWriter arial(kSceneFileType);
  const std::pair<const char*, uint32_t> halves[] = {{"vmbk00.tga", 0x40}, {"vmbk10.tga", 0xC0},
                                                     {"2vmbk00.tga", 0x80}, {"2vmbk10.tga", 0x20}};
  for (const auto& [name, grey] : halves) {
    ScenePicture p;
    p.width = 512;
    p.height = 256;
    p.rgba.assign(static_cast<size_t>(p.width) * p.height, 0xFF000000u | grey * 0x010101u);
    writeSurface(arial, surfaceRecord(sceneResourceId(std::string("P:\\studio\\fhps2\\Game_Assets\\UI\\") + name),
                                      p, 1, 1));
  }
  disc.addFile("DATA2/ARIALUI.CSF", csfContainer(arial.finish()));
  // An empty bundle: the window takes it for a missing one.
  disc.addFile("VELMORA.PAK", Bytes());
  for (const char* scene : {"STATUI", "PREGAME", "CONUIPAL"})
    disc.addFile(std::string("DATA2/") + scene + ".CSF", csfContainer(ObjFileWriter(kSceneFileType).finish()));
  return disc;
}

inline const std::string& folder() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce([] { return discWriter(); }, folder);
}

// The same without one of the lobby's scene files.
inline const std::string& folderWithoutPregame() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        using namespace toolwriters;
        DiscFolderWriter disc = gui::fixtureDisc();
        addLoadingPictures(disc);
        for (const char* scene : {"ARIALUI", "STATUI", "CONUIPAL"})
          disc.addFile(std::string("DATA2/") + scene + ".CSF", csfContainer(ObjFileWriter(kSceneFileType).finish()));
        return disc;
      },
      folder);
}

}  // namespace lobbydisc
