// tervane: the app on this machine.
//   tervane run SCENARIO.json --out DIR [--url https://host]   one scenario, headless
//   tervane demo [--out DIR]                                   the bundled demo, headless

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/headless/ScenarioRunner.h"

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  tervane run SCENARIO.json --out DIR [--url https://host]\n"
               "  tervane demo [--out DIR]\n";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "run") return Tervane::Host::RunCommand(argc - 2, argv + 2);
  if (command == "demo") {
    std::string out = "out/demo";
    for (int i = 2; i + 1 < argc; ++i)
      if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    auto scenario = DemoScenario(argv[0]).string();
    std::string scenarioArg = scenario, outFlag = "--out";
    char* args[] = {scenarioArg.data(), outFlag.data(), out.data()};
    int code = Tervane::Host::RunCommand(3, args);
    if (code == 0) {
      std::cout << "demo scenario: " << scenario << "\n"
                << "trace: " << (std::filesystem::path(out) / "trace.jsonl").string() << "\n"
                << "device storage: " << (std::filesystem::path(out) / "storage").string() << "\n";
    }
    return code;
  }
  return Usage();
}
