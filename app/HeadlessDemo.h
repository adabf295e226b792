#pragma once
// The bundled demo scenario run headless, as `tervane demo --headless` (and `tervane demo`
// without a display) does: the same code in the launcher and in the desktop executable.
//
//   int code = AppCommands::HeadlessDemo(argv[0], "out/demo");   // prints where things went
//
// Main thread; runs the whole scenario before it returns the runner's exit code.

#include <string>

namespace Tervane::AppCommands {

// The demo scenario next to the sources, or an installed copy by the binary at argv0.
int HeadlessDemo(const char* argv0, std::string out);

}  // namespace Tervane::AppCommands
