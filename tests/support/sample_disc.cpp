#include "tests/support/sample_disc.h"

#include <filesystem>
#include <memory>

#include "tests/support/disc_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"

const toolwriters::DiscFolderWriter& sampleDiscFiles() {
  static const toolwriters::DiscFolderWriter disc = [] {
    const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../data";
    const toolwriters::Bytes manifest = toolwriters::readHostFile((data / "disc.manifest").string());
    return toolwriters::discFromManifest(std::string(manifest.begin(), manifest.end()), data.string());
  }();
  return disc;
}

const std::string& sampleDiscFolderPath() {
  static const std::string built = [] {
#if defined(SAMPLE_DISC_DIR) && defined(SAMPLE_DISC_STAMP)
    // The stamp is written once the disc is whole.
    if (std::filesystem::is_regular_file(SAMPLE_DISC_STAMP)) return std::string(SAMPLE_DISC_DIR);
#endif
    return std::string();
  }();
  if (!built.empty()) return built;
  static const std::unique_ptr<TempFolder> own = [] {
    auto folder = std::make_unique<TempFolder>();
    sampleDiscFiles().write(folder->sub("disc"));
    return folder;
  }();
  static const std::string path = own->sub("disc");
  return path;
}
