#pragma once
// The bundled demo scenario run headless, as `tervane demo --headless` (and `tervane demo`
// without a display) does: the same code in the launcher and in the desktop executable.
//
//   int code = AppCommands::HeadlessDemo(argv[0], "out/demo");   // prints where things went
//
// Main thread; runs the whole scenario before it returns the runner's exit code.

#include <optional>
#include <string>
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

// The demo scenario next to the sources, or an installed copy by the binary at argv0.
int HeadlessDemo(const char* argv0, std::string out);

}  // namespace Tervane::AppCommands
