// screenshot DISC_FOLDER OUT_FOLDER [LANGUAGE]: draws the sample disc's legal
// screen and a text screen with the game's own drawing and writes what the
// display shows as OUT_FOLDER/legal.png and OUT_FOLDER/text.png.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/writers/sample/sample_screens.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: screenshot DISC_FOLDER OUT_FOLDER [LANGUAGE 0-4]\n");
    return 2;
  }
  const int language = argc == 4 ? std::atoi(argv[3]) : 0;
  toolwriters::SampleScreens screens;
  std::string error;
  if (!toolwriters::renderSampleScreens(argv[1], language, &screens, &error)) {
    std::fprintf(stderr, "screenshot: %s\n", error.c_str());
    return 1;
  }
  std::filesystem::create_directories(argv[2]);
  const std::string out = argv[2];
  if (!hostWritePng(out + "/legal.png", screens.legal) || !hostWritePng(out + "/text.png", screens.text)) return 1;
  return 0;
}
