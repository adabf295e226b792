#include "app/HeadlessDemo.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "host/headless/CommandLine.h"
#include "host/headless/ScenarioRunner.h"

namespace Tervane::AppCommands {

namespace {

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

}  // namespace

std::optional<int> ReadDemoOptions(int argc, char** argv, DemoOptions& options) {
  Host::CommandLine line("tervane demo", Host::CommandLine::DemoUsage);
  line.Flag("--headless").Value("--out", "a folder").WindowOptions();
  if (auto code = line.Read(argc, argv)) return code;
  const auto& arguments = line.Arguments();
  if (arguments.size() > 1) return line.Refuse("unexpected argument \"" + arguments[1] + "\"");
  if (!arguments.empty() && arguments[0].rfind("tervane:", 0) != 0)
    return line.Refuse("\"" + arguments[0] + "\" is not a link of the app (tervane://...)");
  options.headless = line.Has("--headless");
  if (auto out = line.Get("--out")) options.out = *out;
  if (options.out.empty()) return line.Refuse("--out needs a folder");
  options.windowArgs = line.Without(argc, argv, {"--headless", "--out"});
  return std::nullopt;
}

int HeadlessDemo(const char* argv0, std::string out) {
  auto scenario = DemoScenario(argv0).string();
  std::string scenarioArg = scenario, outFlag = "--out";
  char* args[] = {scenarioArg.data(), outFlag.data(), out.data()};
  int code = Host::RunCommand(3, args);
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

}  // namespace Tervane::AppCommands
