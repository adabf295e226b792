// Start-up, headless: a whole `tervane run` process with a scenario of no steps, from spawn to
// exit. The first URL the web view is asked to load comes in the first frame (the trace says
// frame 1), so this is an upper bound of "process start to the first load": it also holds the
// trace write and the exit.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

void BM_StartUp(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tervane-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "scenario.json") << R"({"webUrl":"https://boutique.example","steps":[]})";
  std::string binary = TERVANE_BINARY, scenario = (dir / "scenario.json").string(), out = (dir / "out").string();
  std::string run = "run", outFlag = "--out";
  char* argv[] = {binary.data(), run.data(), scenario.data(), outFlag.data(), out.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("could not start the app");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the app did not run the scenario");
      break;
    }
  }
  std::string trace;
  std::ifstream in(dir / "out" / "trace.jsonl");
  for (std::string line; std::getline(in, line);)
    if (line.find("\"load\"") != std::string::npos) {
      trace = line;
      break;
    }
  if (trace.find("\"frame\":1,") == std::string::npos) state.SkipWithError("no load in the first frame");
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
