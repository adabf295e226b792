#pragma once
// The bundled demo scenario run headless, as `tervane demo --headless` (and `tervane demo`
// without a display) does: the same code in the launcher and in the desktop executable.
//
//   int code = AppCommands::HeadlessDemo(argv[0], "out/demo");   // runs into out/demo/run-N
//
// Main thread; runs the whole scenario before it returns the runner's exit code.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Tervane::AppCommands {

// `tervane demo`'s own options, read from the arguments after "demo": --headless and --out DIR
// (default "out/demo"); the window's options and launch link are checked and kept, in order, for
// the window.
struct DemoOptions {
  std::string out = "out/demo";
  bool headless = false;
  std::vector<char*> windowArgs;
};
// Nothing when the command goes on with `options`; else the process's exit code: 2 after one
// line on stderr for an unknown option or a missing value, 0 after the usage for --help.
std::optional<int> ReadDemoOptions(int argc, char** argv, DemoOptions& options);

// The demo scenario next to the sources, or an installed copy by the binary at argv0, run into
// a fresh folder under `out` (FreshRunFolder); prints an account of what the app did
// (RunAccount), then where the trace, the storage, the photo and the screenshots went. 2 after
// one line on stderr when `out` cannot take a run.
int HeadlessDemo(const char* argv0, std::string out);

// A new folder "run-N" under `out` (made, with `out` if missing), N one more than the highest
// there, so that every run starts on an empty device storage and earlier runs stay as they
// were. `out` may hold only such folders: anything else is a user's, and the reason is given
// instead (nothing is ever deleted).
std::variant<std::filesystem::path, std::string> FreshRunFolder(const std::filesystem::path& out);

// A few lines on a run: the page's messages (by action) and how many were acted on, with the
// failures the bridge logged; the files written to the storage; the shares; the models placed;
// the AR photo. From the scenario's text and the run's trace.
std::string RunAccount(const std::string& scenarioText, const std::string& traceText);

}  // namespace Tervane::AppCommands
