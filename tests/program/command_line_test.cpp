// The program's command line as a newcomer meets it: every option is listed,
// a mistyped one is named and refused before anything starts, and a level
// the disc lacks is named with the levels it has. The program runs as a
// process of its own, as a person starts it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gs.h"
#include "tools/writers/bytes.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

struct Ran {
  int status = -1;
  std::string output;  // standard output and standard error together
};

Ran runProgram(std::vector<std::string> args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv = {const_cast<char*>(FOURFOLD_PROGRAM)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(FOURFOLD_PROGRAM, argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  Ran r;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) r.output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

int lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(CommandLine, HelpListsEveryOptionOfTheProgramAndTheGame) {
  const Ran r = runProgram({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--disc DIR", "--card DIR", "--frames N", "--window", "--pads FILE", "--png FILE", "--held-dma", "--no-picture",
        "--stats", "--raster-threads N", "--raster-kernel SET", "--reference-raster", "--gs-record N:FILE", "--address A", "--lobby-account NAME:PASSWORD",
        "--net-down", "--level NAME", "--players N", "--character N", "--entrance NAME", "--net ", "--mainmenu",
        "--help"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
  EXPECT_EQ(runProgram({"-h"}).output, r.output);
}

// Each refusal is one line naming what is wrong and the usage line, with
// status 2 and nothing started (no disc is mounted, no frame runs).
TEST(CommandLine, WhatItDoesNotKnowIsNamedAndRefusedBeforeAnythingStarts) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--frame", "100"}, "unknown option '--frame'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--frames", "100", "varnholt"}, "unexpected argument 'varnholt'"},
      {{"--frames"}, "--frames needs N"},
      {{"--frames", "ten"}, "--frames needs a positive number, not 'ten'"},
      {{"--level", "varnholt", "--players", "5"}, "--players needs a number from 1 to 4, not '5'"},
      {{"--level", "varnholt", "--character", "x"}, "--character needs a number from 0 to 9, not 'x'"},
      {{"--no-picture", "--window"}, "--no-picture leaves nothing for --window to show"},
      {{"--raster-kernel", "sse9"}, "--raster-kernel needs avx512, avx2 or portable, not 'sse9'"},
      {{"--gs-record", "town.gsrec"}, "--gs-record needs a frame and a file, N:FILE, not 'town.gsrec'"},
      {{"--no-picture", "--gs-record", "9:town.gsrec"}, "--no-picture leaves nothing for --gs-record to show"},
      {{"--disc", "/nonexistent", "--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Ran r = runProgram(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind(std::string("fourfold: ") + c.named + "\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("usage: fourfold"), std::string::npos);
    EXPECT_EQ(lines(r.output), 2) << r.output;
  }
}

TEST(CommandLine, ALevelTheDiscLacksIsRefusedWithTheLevelsItHas) {
  const Ran r = runProgram({"--disc", SAMPLE_DISC_DIR, "--level", "nosuchlevel", "--frames", "100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.output), 1) << r.output;
  EXPECT_NE(r.output.find("no level 'nosuchlevel'"), std::string::npos) << r.output;
  // The list names the disc's levels (the town, the lakeside, the title's
  // level), and no lump that is not a level.
  for (const char* level : {"intro", "varnholt", "lakeside", "varsel2"})
    EXPECT_NE(r.output.find(level), std::string::npos) << level;
  EXPECT_EQ(r.output.find("engine"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("pfont"), std::string::npos) << r.output;
  // A level it has, asked with a sub-level, starts.
  const Ran cavern = runProgram({"--disc", SAMPLE_DISC_DIR, "--level", "cavern_1", "--frames", "5", "--no-picture"});
  EXPECT_EQ(cavern.status, 0) << cavern.output.substr(0, 2000);
}

// The GS's input over a frame of a level is written where asked and replays;
// a file that cannot be written is said so.
TEST(CommandLine, AFramesGsInputIsRecordedToAFileThatReplays) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gsrec_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "frame.gsrec").string();
  const Ran r = runProgram({"--disc", SAMPLE_DISC_DIR, "--level", "varnholt", "--frames", "5", "--gs-record",
                            "3:" + file});
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("the GS's input over frame 3 is in " + file), std::string::npos) << r.output;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  hostGsReset();
  EXPECT_TRUE(hostGsReplay(recording.data(), recording.size()));
  hostGsReset();
  const Ran unwritable = runProgram({"--disc", SAMPLE_DISC_DIR, "--level", "varnholt", "--frames", "5", "--gs-record",
                                     "3:" + (dir / "no" / "such" / "dir.gsrec").string()});
  EXPECT_EQ(unwritable.status, 0);
  EXPECT_NE(unwritable.output.find("cannot write the GS recording"), std::string::npos) << unwritable.output;
  std::filesystem::remove_all(dir);
}

// Band workers draw what one thread would: a town frame recorded after
// frames of drawing on four raster threads (its recording holds the whole of
// local memory, then the frame's every packet) is the one recorded on one,
// and the game says the same.
TEST(CommandLine, FourRasterThreadsDrawAndPlayTheTownAsOneDoes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bands_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> recordings[2];
  std::string outputs[2];
  const char* threads[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    const std::string file = (dir / (std::string("frame") + threads[i] + ".gsrec")).string();
    const Ran r = runProgram({"--disc", SAMPLE_DISC_DIR, "--level", "varnholt", "--frames", "1702", "--raster-threads",
                              threads[i], "--gs-record", "1700:" + file});
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
    std::ifstream in(file, std::ios::binary);
    recordings[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    outputs[i] = r.output;
    const size_t named = outputs[i].find(file);
    ASSERT_NE(named, std::string::npos) << r.output;
    outputs[i].erase(named, file.size());
  }
  EXPECT_FALSE(recordings[0].empty());
  EXPECT_TRUE(recordings[0] == recordings[1]);
  EXPECT_EQ(outputs[0], outputs[1]);
  std::filesystem::remove_all(dir);
}

// The list names the levels packed in a glob as well as those in lumps of
// their own, and neither a glob's other members nor a lump without a level.
TEST(CommandLine, TheListOfLevelsLooksInsideGlobs) {
  namespace fs = std::filesystem;
  const fs::path disc = fs::path(::testing::TempDir()) / "globbed_disc";
  fs::remove_all(disc);
  fs::create_directories(disc / "QV" / "DATA");
  auto lump = [](const char* entry) {
    toolwriters::LumpWriter w;
    w.add(entry, toolwriters::Bytes{'x', '\n'});
    return w.build();
  };
  toolwriters::writeHostFile((disc / "QV" / "DATA" / "ALONE.LMP").string(), lump("level.id"));
  toolwriters::writeHostFile((disc / "QV" / "DATA" / "PLAIN.LMP").string(), lump("sky.tex"));
  toolwriters::GlobWriter glob;
  glob.add("dome.lmp", lump("sky.tex"));
  glob.add("packed.lmp", lump("level.id"));
  toolwriters::writeHostFile((disc / "QV" / "DATA" / "PACKED.GOB").string(), glob.build());
  const Ran r = runProgram({"--disc", disc.string(), "--level", "nosuchlevel", "--frames", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("its levels are: alone, packed\n"), std::string::npos) << r.output;
}

}  // namespace
