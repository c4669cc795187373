// The replay program of the normal build: every fuzz target, registered by
// name, run over the inputs kept for it.
//
//   fuzz_replay TARGET CORPUS [MORE...]   runs TARGET once on every file under
//                                         the folders (CORPUS must hold one)
//   fuzz_replay --seeds TARGET FOLDER     writes TARGET's seeds into FOLDER
//   fuzz_replay --list                    names the targets
//
// A finding stops the program (see fuzz/harness.h), so a replay that ends
// with status 0 met none.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"

namespace fs = std::filesystem;

namespace {

const FuzzTargetEntry* findTarget(const char* name) {
  for (const FuzzTargetEntry& t : fuzzTargets())
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

std::vector<fs::path> inputsUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool runFile(const FuzzTargetEntry& target, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly the input's size, so that a sanitizer build sees any read past it.
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
  // An empty file's vector may hold no storage at all (a null data()).
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  std::fprintf(stderr, "%s: %s\n", target.name, file.c_str());
  target.run(data.get(), bytes.size());
  return true;
}

int replay(const FuzzTargetEntry& target, int folders, char** paths) {
  int total = 0;
  for (int i = 0; i < folders; ++i) {
    std::vector<fs::path> files = inputsUnder(paths[i]);
    if (i == 0 && files.empty()) {
      std::fprintf(stderr, "%s: the corpus %s holds no input\n", target.name, paths[i]);
      return 1;
    }
    for (const fs::path& f : files) {
      if (!runFile(target, f)) return 1;
      ++total;
    }
  }
  std::printf("%s: %d inputs, no finding\n", target.name, total);
  return 0;
}

int writeSeeds(const FuzzTargetEntry& target, const fs::path& folder) {
  std::vector<FuzzSeed> seeds = target.seeds();
  if (seeds.empty()) {
    std::fprintf(stderr, "%s has no seeds\n", target.name);
    return 1;
  }
  fs::create_directories(folder);
  std::set<std::string> names;
  for (const FuzzSeed& s : seeds) {
    if (!names.insert(s.name).second) {
      std::fprintf(stderr, "%s: seed name '%s' repeats\n", target.name, s.name.c_str());
      return 1;
    }
    std::ofstream out(folder / s.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / s.name).c_str());
      return 1;
    }
  }
  std::printf("%s: %zu seeds\n", target.name, seeds.size());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: fuzz_replay TARGET CORPUS [MORE...]\n"
               "       fuzz_replay --seeds TARGET FOLDER\n"
               "       fuzz_replay --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzSetUp();
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const FuzzTargetEntry& t : fuzzTargets()) std::printf("%s\n", t.name);
    return 0;
  }
  bool seeds = argc == 4 && std::strcmp(argv[1], "--seeds") == 0;
  if (!seeds && argc < 3) return usage();
  const char* name = seeds ? argv[2] : argv[1];
  const FuzzTargetEntry* target = findTarget(name);
  if (!target) {
    std::fprintf(stderr, "no fuzz target '%s'\n", name);
    return 1;
  }
  return seeds ? writeSeeds(*target, argv[3]) : replay(*target, argc - 2, argv + 2);
}
