// tervane-desktop: the app's window commands, started by `tervane` (which execs it with the same
// arguments) or on its own; it also runs the headless commands, so any command line of `tervane`
// works here too.
//   tervane-desktop gui [--url https://host] [options] [LINK]
//   tervane-desktop demo [--headless] [--out DIR] [options]
//   tervane-desktop install-desktop-entry
//   tervane-desktop run SCENARIO.json --out DIR [--url https://host]
//   tervane-desktop check-link 'tervane://…' [--json]
//   tervane-desktop check-model FILE.glb|https://… [--json]


#include <cstdlib>
#include <iostream>
#include <string>

#include "app/CheckLink.h"
#include "app/CheckModel.h"
#include "app/HeadlessDemo.h"
#include "host/desktop/DesktopCommand.h"
#include "host/headless/CommandLine.h"
#include "host/headless/ScenarioRunner.h"

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  tervane run SCENARIO.json --out DIR [--url https://host]\n"
               "  tervane check-link 'tervane://…' [--json] [--url https://host]\n"
               "  tervane check-model FILE.glb|https://… [--json] [--strict] [--as furniture|house|maquette] [--pieces FILE.json]\n"
            << Tervane::Host::DesktopCommand::Usage();
  return 2;
}

// `tervane demo`: the window when a display is there (and not --headless), else the headless
// demo scenario. --headless and --out belong to the headless demo; the rest to the window.
int Demo(int argc, char** argv, const char* argv0) {
  Tervane::AppCommands::DemoOptions options;
  if (auto code = Tervane::AppCommands::ReadDemoOptions(argc, argv, options)) return *code;
  if (!options.headless) {
    auto& window = options.windowArgs;
    int code = Tervane::Host::DesktopCommand::Demo(static_cast<int>(window.size()), window.data());
    if (code != Tervane::Host::DesktopCommand::NoWindow) return code;
    std::cout << "tervane demo: no display here, running the demo scenario headless\n";
  }
  return Tervane::AppCommands::HeadlessDemo(argv0, options.out);
}

}  // namespace

int main(int argc, char** argv) {
  // Read once, and not passed on to what the app starts.
  std::string launcher;
  if (const char* l = std::getenv("TERVANE_LAUNCHER"); l && *l) launcher = l;
  ::unsetenv("TERVANE_LAUNCHER");
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "run") return Tervane::Host::RunCommand(argc - 2, argv + 2);
  if (command == "check-link") return Tervane::AppCommands::CheckLink(argc - 2, argv + 2);
  if (command == "check-model") return Tervane::AppCommands::CheckModel(argc - 2, argv + 2);
  if (command == "gui") return Tervane::Host::DesktopCommand::Gui(argc - 2, argv + 2);
  if (command == "demo") return Demo(argc - 2, argv + 2, argv[0]);
  if (command == "install-desktop-entry")
    return Tervane::Host::DesktopCommand::InstallDesktopEntry(argc - 2, argv + 2, launcher);
  return Tervane::Host::CommandLine::RefuseCommand(command, "run|gui|demo|install-desktop-entry|check-link|check-model");
}
