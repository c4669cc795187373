// The headless boot of the sample disc as the README runs it: the program
// beside this one plays `build/disc` for a number of frames, with the picture
// or without it. "x_real_time" is the game's own time (50 frames a second)
// over the wall time the run took.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string besideThisProgram(const char* name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / name).string();
}

// Runs the program to its end; false when it could not start or failed.
bool runQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_bootSampleDisc(benchmark::State& state) {
  const int64_t frames = state.range(0);
  const bool picture = state.range(1) != 0;
  const std::string program = besideThisProgram("fourfold"), disc = besideThisProgram("disc");
  std::error_code ec;
  if (!std::filesystem::exists(program, ec) || !std::filesystem::exists(disc, ec)) {
    state.SkipWithError("no fourfold or sample disc beside the benchmarks (build everything first)");
    return;
  }
  std::vector<std::string> args = {program, "--disc", disc, "--frames", std::to_string(frames)};
  if (!picture) args.push_back("--no-picture");
  for (auto _ : state) {
    if (!runQuietly(args)) {
      state.SkipWithError("the boot failed");
      return;
    }
  }
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames) / 50.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_bootSampleDisc)
    ->ArgNames({"frames", "picture"})
    ->ArgsProduct({{50, 1500}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
