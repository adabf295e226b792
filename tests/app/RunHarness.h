#pragma once
// Runs `tervane run` on a scenario written to a fresh folder, and reads back its trace lines.

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/TestText.h"

namespace AppTests {

// Memory figures mean little under AddressSanitizer, whose quarantine holds freed memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif


namespace fs = std::filesystem;

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Run {
  int code = -1;
  std::string err;
  std::vector<std::string> trace;
  fs::path out;

  // The trace lines of one kind of event.
  std::vector<std::string> Lines(const std::string& key) const {
    std::vector<std::string> found;
    for (auto& l : trace)
      if (l.find(",\"" + key + "\":") != std::string::npos) found.push_back(l);
    return found;
  }
  // The state event with this label.
  std::string State(const std::string& label) const {
    for (auto& l : Lines("state"))
      if (l.find("\"label\":\"" + label + "\"") != std::string::npos) return l;
    return "no state " + label;
  }
  // The index of the first line after `after` holding `text`, or -1.
  int IndexOf(const std::string& text, int after = -1) const {
    for (std::size_t i = static_cast<std::size_t>(after + 1); i < trace.size(); ++i)
      if (trace[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
};

using TestSupport::PercentEncode;

// The shell command that starts `program`: TERVANE_TEST_LAUNCHER (an emulator's command, for a
// cross build) before it, when set.
inline std::string Launched(const std::string& program) {
  const char* launcher = std::getenv("TERVANE_TEST_LAUNCHER");
  return launcher && *launcher ? std::string(launcher) + " " + program : program;
}

// `env` is put before the command (VAR=value ...), `flags` after it. `fileBlocks` >= 0 limits the
// files the run writes to that many 512-byte blocks, as a full disk does (its stderr goes through
// a pipe, which the limit does not reach).
inline Run RunScenario(const std::string& name, const std::string& json, const std::string& env = "",
                       const std::string& flags = "", int fileBlocks = -1) {
  Run run;
  fs::path dir = fs::temp_directory_path() / ("tervane-run-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "scenario.json") << json;
  run.out = dir / "out";
  std::string command = env + " " + Launched(TERVANE_BINARY) + " run " + (dir / "scenario.json").string() + " --out " +
                        run.out.string() + " " + flags;
  std::string cmd = fileBlocks < 0 ? command + " 2> " + (dir / "stderr.txt").string() + " > /dev/null"
                                   : "(trap '' XFSZ; (ulimit -f " + std::to_string(fileBlocks) + "; " + command +
                                         "); echo $? > " + (dir / "code.txt").string() + ") 2>&1 > /dev/null | cat > " +
                                         (dir / "stderr.txt").string();
  int status = std::system(cmd.c_str());
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fileBlocks >= 0) run.code = std::atoi(Read(dir / "code.txt").c_str());
  run.err = Read(dir / "stderr.txt");
  std::istringstream lines(Read(run.out / "trace.jsonl"));
  for (std::string line; std::getline(lines, line);) run.trace.push_back(line);
  return run;
}

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// `tervane ARGS` (ARGS as a shell would read them), its exit code, standard output and error.
inline Output RunTervane(const std::string& args) {
  static int calls = 0;
  fs::path dir = fs::temp_directory_path() / ("tervane-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(++calls));
  fs::create_directories(dir);
  std::string cmd = Launched(TERVANE_BINARY) + " " + args + " > " + (dir / "out.txt").string() + " 2> " +
                    (dir / "err.txt").string();
  int status = std::system(cmd.c_str());
  Output o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(dir / "out.txt"), Read(dir / "err.txt")};
  fs::remove_all(dir);
  return o;
}

// Single quotes for the shell.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace AppTests
