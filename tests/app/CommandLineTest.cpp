// The command lines of `tervane` and `tervane-desktop`: an option that is not the command's, or
// one without its value, ends the command before it does anything, with one line and exit 2.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RunHarness.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct Outcome {
  int code = -1;
  std::string err, out;
};

// Runs the program with no display and a data folder of the test's own, so that nothing could
// open a window or install an entry anywhere else.
Outcome Launch(const std::string& program, const std::string& args) {
  fs::path dir = fs::temp_directory_path() / ("tervane-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = "cd " + dir.string() + " && env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + (dir / "data").string() +
                    " " + AppTests::Launched(program) + " " + args + " 2> err.txt > out.txt";
  int status = std::system(cmd.c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = AppTests::Read(dir / "err.txt");
  o.out = AppTests::Read(dir / "out.txt");
  return o;
}

// The folder Launch runs in, removed at the end of the test binary's run.
struct LaunchFolder {
  ~LaunchFolder() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("tervane-cli-" + std::to_string(::getpid())), ec);
  }
} launchFolder;

const std::string Tervane = TERVANE_BINARY;
const std::string Desktop = (fs::path(TERVANE_BINARY).parent_path() / "tervane-desktop").string();

// tervane hands these commands to tervane-desktop, which a build without the desktop app lacks.
bool NeedsDesktop(const std::string& args) {
  return !fs::exists(Desktop) && (args.starts_with("gui") || args.starts_with("install-desktop-entry"));
}

TEST(CommandLine, UnknownOptionsAndMissingValuesStopEveryCommandWithOneLineAndTheUsage) {
  struct Case {
    std::string args;
    const char* says;
    const char* usage;
  } cases[] = {
      {"run examples/demo/demo.json --out o --bogus", "unknown option \"--bogus\"", "tervane run SCENARIO.json"},
      {"run examples/demo/demo.json --out", "--out needs a folder", "tervane run SCENARIO.json"},
      {"run examples/demo/demo.json --out --url https://a.example", "--out needs a folder", "tervane run SCENARIO.json"},
      {"run examples/demo/demo.json --out o --url", "--url needs an address", "tervane run SCENARIO.json"},
      {"demo --bogus", "unknown option \"--bogus\"", "tervane demo [--headless]"},
      {"demo --headless --bogus", "unknown option \"--bogus\"", "tervane demo [--headless]"},
      {"demo --headless --out", "--out needs a folder", "tervane demo [--headless]"},
      {"demo --headless --screen", "--screen needs", "tervane demo [--headless]"},
      {"demo --headless --url https://a.example", "unknown option \"--url\"", "tervane demo [--headless]"},
      {"gui --bogus", "unknown option \"--bogus\"", "tervane gui [--url"},
      {"gui --url", "--url needs an address", "tervane gui [--url"},
      {"gui --trace --record r.json", "--trace needs a file", "tervane gui [--url"},
      {"install-desktop-entry --bogus", "unknown option \"--bogus\"", "tervane install-desktop-entry"},
      {"install-desktop-entry now", "takes no arguments", "tervane install-desktop-entry"},
      {"check-link --bogus tervane://ar", "unknown option \"--bogus\"", "tervane check-link"},
      {"check-link tervane://ar --url", "--url needs an address", "tervane check-link"},
      {"bogus", "unknown command \"bogus\"", "tervane run|gui|demo"},
  };
  std::vector<std::string> programs = {Tervane};
  if (fs::exists(Desktop)) programs.push_back(Desktop);
  for (const auto& program : programs) {
    for (const auto& c : cases) {
      if (NeedsDesktop(c.args)) continue;
      std::string where = program + " " + c.args;
      auto o = Launch(program, c.args);
      EXPECT_EQ(o.code, 2) << where << ": " << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << where << ": " << o.err;
      EXPECT_THAT(o.err, HasSubstr(c.says)) << where;
      EXPECT_THAT(o.err, HasSubstr(c.usage)) << where;
      EXPECT_FALSE(fs::exists(fs::temp_directory_path() / ("tervane-cli-" + std::to_string(::getpid())) / "out/demo"))
          << where << ": the demo ran";
    }
  }
}

TEST(CommandLine, HelpPrintsTheUsageAndSucceeds) {
  for (const char* command : {"run", "demo", "gui", "install-desktop-entry", "check-link"}) {
    if (NeedsDesktop(command)) continue;
    auto o = Launch(Tervane, std::string(command) + " --help");
    EXPECT_EQ(o.code, 0) << command << ": " << o.err;
    EXPECT_THAT(o.out, StartsWith(std::string("usage: tervane ") + command)) << command;
  }
}

}  // namespace
