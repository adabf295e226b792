// tervane: the app on this machine.
//   tervane run SCENARIO.json --out DIR [--url https://host]   one scenario, headless
//   tervane gui [--url https://host] [options] [LINK]          the app in a phone-shaped window
//   tervane demo [--headless] [--out DIR] [options]            the demo shop in the window, or the
//                                                              bundled demo headless without a display
//   tervane install-desktop-entry                              the handler of tervane:// links
//   tervane check-link 'tervane://…' [--json]                  what the app does with a link
//   tervane check-model FILE.glb|https://… [--json]            whether the app loads a model, and its figures
//
// This executable holds the headless app only, so that `tervane run` starts without loading the
// desktop's libraries (GTK, WebKitGTK). The window's commands are those of tervane-desktop, in
// the same folder: this program becomes it (exec, same arguments), and tells it its own path in
// TERVANE_LAUNCHER so that the desktop entry names `tervane`.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/CheckLink.h"
#include "app/CheckModel.h"
#include "app/HeadlessDemo.h"
#include "host/headless/CommandLine.h"
#include "host/headless/ScenarioRunner.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::cerr << "usage:\n"
               "  tervane run SCENARIO.json --out DIR [--url https://host]\n"
               "  tervane gui "
            << Tervane::Host::CommandLine::GuiUsage << "\n  tervane demo " << Tervane::Host::CommandLine::DemoUsage
            << "\n"
               "  tervane install-desktop-entry\n"
               "  tervane check-link 'tervane://…' [--json] [--url https://host]\n"
               "  tervane check-model FILE.glb|https://… [--json] [--strict] [--as furniture|house|maquette] [--pieces FILE.json]\n";
  return 2;
}

fs::path Self(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  return self;
}

// Replaces this process with tervane-desktop and the same arguments; returns only on failure.
int ExecDesktop(int argc, char** argv) {
  fs::path self = Self(argv[0]);
  fs::path desktop = self.parent_path() / "tervane-desktop";
  ::setenv("TERVANE_LAUNCHER", self.c_str(), 1);
  std::string program = desktop.string();
  std::vector<char*> args(argv, argv + argc);
  args[0] = program.data();
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::cerr << "tervane: cannot start the desktop app " << program << ": " << std::strerror(errno) << "\n";
  return 1;
}

bool DisplayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// `tervane demo`: with a display (and not --headless) the desktop app's demo, which falls back
// to the headless demo itself when no window opens; else the headless demo here.
int Demo(int argc, char** argv) {
  Tervane::AppCommands::DemoOptions options;
  if (auto code = Tervane::AppCommands::ReadDemoOptions(argc - 2, argv + 2, options)) return *code;
  if (!options.headless && DisplayNamed()) return ExecDesktop(argc, argv);
  if (!options.headless) std::cout << "tervane demo: no display here, running the demo scenario headless\n";
  return Tervane::AppCommands::HeadlessDemo(argv[0], options.out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "run") return Tervane::Host::RunCommand(argc - 2, argv + 2);
  if (command == "gui" || command == "install-desktop-entry") return ExecDesktop(argc, argv);
  if (command == "demo") return Demo(argc, argv);
  if (command == "check-link") return Tervane::AppCommands::CheckLink(argc - 2, argv + 2);
  if (command == "check-model") return Tervane::AppCommands::CheckModel(argc - 2, argv + 2);
  return Tervane::Host::CommandLine::RefuseCommand(command, "run|gui|demo|install-desktop-entry|check-link|check-model");
}
