// Start-up, headless: a whole `tervane run` process with a scenario of no steps, from spawn to
// exit. The first URL the web view is asked to load comes in the first frame (the trace says
// frame 1), so this is an upper bound of "process start to the first load": it also holds the
// trace write and the exit. Beside it: the same run by the desktop executable, and a process that
// does nothing (the machine's own cost of a process).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Spawns `argv` and waits for it; false when it could not start or did not exit with 0.
bool SpawnAndWait(char* const* argv) {
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `binary run` on a scenario of no steps, once per iteration; checks that the first load came in
// the first frame.
void RunEmptyScenario(benchmark::State& state, std::string binary) {
  fs::path dir = fs::temp_directory_path() / ("tervane-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "scenario.json") << R"({"webUrl":"https://boutique.example","steps":[]})";
  std::string scenario = (dir / "scenario.json").string(), out = (dir / "out").string();
  std::string run = "run", outFlag = "--out";
  char* argv[] = {binary.data(), run.data(), scenario.data(), outFlag.data(), out.data(), nullptr};
  for (auto _ : state) {
    if (!SpawnAndWait(argv)) {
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

void BM_StartUp(benchmark::State& state) { RunEmptyScenario(state, TERVANE_BINARY); }

// Spawn to the moment the trace (written and flushed line by line) holds the first load: the
// figure itself, read by watching the file every 100 us.
void BM_StartUpToFirstLoad(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("tervane-bench-first-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "scenario.json") << R"({"webUrl":"https://boutique.example","steps":[]})";
  std::string binary = TERVANE_BINARY, scenario = (dir / "scenario.json").string(), out = (dir / "out").string();
  std::string run = "run", outFlag = "--out";
  char* argv[] = {binary.data(), run.data(), scenario.data(), outFlag.data(), out.data(), nullptr};
  const fs::path trace = dir / "out" / "trace.jsonl";
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(trace, ec);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("could not start the app");
      break;
    }
    bool seen = false;
    std::chrono::steady_clock::time_point at{};
    for (int polls = 0; !seen && polls < 100000; ++polls) {
      std::ifstream in(trace);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("{\"load\"") != std::string::npos) {
        at = std::chrono::steady_clock::now();
        seen = true;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the app did not load its first URL");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(at - start).count());
  }
  fs::remove_all(dir);
}

// The same run by the desktop executable, which loads GTK and WebKitGTK at start: what the
// headless executable of its own saves.
void BM_StartUpDesktopBinary(benchmark::State& state) { RunEmptyScenario(state, TERVANE_DESKTOP_BINARY); }

// The baseline: spawning a process that does nothing, on this machine, in the same run.
void BM_SpawnTrue(benchmark::State& state) {
  std::string program = "/bin/true";
  char* argv[] = {program.data(), nullptr};
  for (auto _ : state)
    if (!SpawnAndWait(argv)) {
      state.SkipWithError("/bin/true did not run");
      break;
    }
}

}  // namespace

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StartUpToFirstLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_StartUpDesktopBinary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
