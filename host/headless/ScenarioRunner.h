#pragma once
// `tervane run`: the whole app headless on a scripted web view, the Android emulation, real
// HTTPS over loopback and the simulated device, driven one frame at a time by a scenario.
//
//   auto scenario = Scenario::Read(text, folder);
//   ScenarioRunner runner(std::move(scenario.Value()), {.outDir = "out"});
//   int code = runner.Run();   // 0 when the scenario ran to its end
//
// Writes DIR/trace.jsonl (one JSON object per line with "frame" and "t"), the device storage
// under DIR/storage/ and any screenshots. Main thread; one runner at a time per process.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/headless/Scenario.h"

namespace Tervane::Host {

class HeadlessApp;

class ScenarioRunner {
 public:
  struct Options {
    std::string outDir;
    std::optional<std::string> webUrl;  // --url: wins over the scenario and the environment
    // Called after every frame of the run, on the main thread, with the app (checks of its state).
    std::function<void(HeadlessApp&)> afterFrame;
  };

  ScenarioRunner(Scenario scenario, Options options);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Runs every step. Gives 0 when the run reached its end, 2 with one line on stderr when the
  // scenario cannot be run as written (a bad web URL, a route file missing, a bad step), and 1
  // with one line on stderr when its output cannot be written (the folder, the trace, a
  // screenshot): the run stops there.
  int Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// The command line of `tervane run`; gives the process's exit code.
int RunCommand(int argc, char** argv);

}  // namespace Tervane::Host
