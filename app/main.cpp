// tervane: the app on this machine.
//   tervane run SCENARIO.json --out DIR [--url https://host]   one scenario, headless
//   tervane gui [--url https://host] [options] [LINK]          the app in a phone-shaped window
//   tervane demo [--headless] [--out DIR] [options]            the demo shop in the window, or the
//                                                              bundled demo headless without a display
//   tervane install-desktop-entry                              the handler of tervane:// links

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/desktop/DesktopCommand.h"
#include "host/headless/ScenarioRunner.h"

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  tervane run SCENARIO.json --out DIR [--url https://host]\n"
            << Tervane::Host::DesktopCommand::Usage();
  return 2;
}

// The demo scenario ships next to the sources; an installed copy may sit next to the binary.
std::filesystem::path DemoScenario(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::canonical(fs::path(argv0), ec);
  for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    fs::path candidate = dir / "examples" / "demo" / "demo.json";
    if (fs::exists(candidate)) return candidate;
  }
  return fs::path(TERVANE_SOURCE_DIR) / "examples" / "demo" / "demo.json";
}

int HeadlessDemo(const char* argv0, std::string out) {
  auto scenario = DemoScenario(argv0).string();
  std::string scenarioArg = scenario, outFlag = "--out";
  char* args[] = {scenarioArg.data(), outFlag.data(), out.data()};
  int code = Tervane::Host::RunCommand(3, args);
  if (code == 0) {
    namespace fs = std::filesystem;
    std::cout << "demo scenario: " << scenario << "\n"
              << "trace: " << (fs::path(out) / "trace.jsonl").string() << "\n"
              << "device storage: " << (fs::path(out) / "storage").string() << "\n";
    std::error_code ec;
    std::vector<std::string> photos, screenshots;
    for (auto& e : fs::directory_iterator(fs::path(out) / "storage" / "Pictures" / "Lunavo", ec))
      if (e.path().filename().string().rfind("lunavo-chez-moi-", 0) == 0) photos.push_back(e.path().string());
    for (auto& e : fs::directory_iterator(fs::path(out), ec))
      if (e.path().extension() == ".png") screenshots.push_back(e.path().string());
    std::sort(photos.begin(), photos.end());
    std::sort(screenshots.begin(), screenshots.end());
    for (auto& p : photos) std::cout << "photo: " << p << "\n";
    for (auto& p : screenshots) std::cout << "screenshot: " << p << "\n";
  }
  return code;
}

// `tervane demo`: the window when a display is there (and not --headless), else the headless
// demo scenario. --headless and --out belong to the headless demo; the rest to the window.
int Demo(int argc, char** argv, const char* argv0) {
  std::string out = "out/demo";
  bool headless = false;
  std::vector<char*> windowArgs;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--out") == 0) {
      if (i + 1 >= argc) {
        std::cerr << "tervane demo: --out needs a folder\n";
        return 2;
      }
      out = argv[++i];
    } else {
      windowArgs.push_back(argv[i]);
    }
  }
  if (!headless) {
    int code = Tervane::Host::DesktopCommand::Demo(static_cast<int>(windowArgs.size()), windowArgs.data());
    if (code != Tervane::Host::DesktopCommand::NoWindow) return code;
    std::cout << "tervane demo: no display here, running the demo scenario headless\n";
  }
  return HeadlessDemo(argv0, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "run") return Tervane::Host::RunCommand(argc - 2, argv + 2);
  if (command == "gui") return Tervane::Host::DesktopCommand::Gui(argc - 2, argv + 2);
  if (command == "demo") return Demo(argc - 2, argv + 2, argv[0]);
  if (command == "install-desktop-entry") return Tervane::Host::DesktopCommand::InstallDesktopEntry(argc - 2, argv + 2);
  return Usage();
}
