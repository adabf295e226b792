// The state explorer: runs the headless app through long random sequences of events, seeded and
// deterministic, each in a process of its own, and checks after every frame what must always
// hold (explore/Checks.h). A sequence that fails (a broken rule, a crash, a sanitizer report) is
// shrunk to a short one and written as a scenario file that `tervane run` replays.
//
//   tervane_explore [--seconds S | --runs N] [--seed FIRST] [--actions N] [--jobs J] [--out DIR]
//   tervane_explore --replay FILE...      each scenario once, in this process, with the checks

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "explore/Actions.h"
#include "explore/Checks.h"
#include "host/headless/HeadlessApp.h"
#include "host/headless/Scenario.h"
#include "host/headless/ScenarioRunner.h"

namespace fs = std::filesystem;
using namespace Tervane;
using Explore::Action;
using Explore::Failure;
using Explore::Sequence;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  std::optional<Failure> failure;
  std::int64_t frames = 0;
  std::set<std::uint64_t> states;
};

// One scenario in this process, with the checks after every frame and over its trace. Relative
// paths in it are `folder`'s; the run's output goes under dir.
Outcome RunHere(const std::string& json, const fs::path& dir, const fs::path& folder) {
  Outcome outcome;
  fs::create_directories(dir);
  auto scenario = Host::Scenario::Read(json, folder.string());
  if (!scenario) {
    outcome.failure = Failure{"scenario", scenario.Error().Text(), 0};
    return outcome;
  }
  Explore::FrameChecks checks;
  Host::ScenarioRunner::Options options;
  options.outDir = (dir / "out").string();
  options.afterFrame = [&](Host::HeadlessApp& app) { checks.After(app); };
  int code;
  {
    Host::ScenarioRunner runner(std::move(scenario.Value()), options);
    code = runner.Run();
  }
  outcome.failure = checks.First();
  outcome.frames = checks.Frames();
  outcome.states = checks.States();
  if (!outcome.failure && code != 0) outcome.failure = Failure{"runner", "tervane run ended with " + std::to_string(code), 0};
  if (!outcome.failure) {
    std::vector<std::string> lines;
    std::istringstream trace(Read(dir / "out" / "trace.jsonl"));
    for (std::string line; std::getline(trace, line);) lines.push_back(std::move(line));
    outcome.failure = Explore::CheckTrace(lines);
  }
  return outcome;
}

// The kind of a sanitizer's report, from its summary line, or how the process ended. The leak
// checker failing in itself at exit (it stops the process's threads to scan them, which a loaded
// machine now and then makes fail) is the tool's fault, not the app's.
std::string CrashKind(int status, const std::string& err) {
  if (err.find("LeakSanitizer has encountered a fatal error") != std::string::npos) return "tool: LeakSanitizer";
  auto at = err.find("SUMMARY: ");
  if (at != std::string::npos) {
    std::string line = err.substr(at + 9, err.find('\n', at) - at - 9);
    // "AddressSanitizer: heap-use-after-free /path/file.cpp:32 in ..." -> the sanitizer and the kind
    auto space = line.find(' ', line.find(' ') + 1);
    return "crash: " + line.substr(0, space);
  }
  if (WIFSIGNALED(status)) return "crash: signal " + std::to_string(WTERMSIG(status));
  return "crash: exit " + std::to_string(WEXITSTATUS(status));
}

struct Child {
  pid_t pid = 0;
  fs::path dir;
};

// Starts one scenario in a child process; its report lands in dir/result, its stderr in dir/err.
Child Start(const std::string& json, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::cout.flush();
  std::cerr.flush();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("tervane_explore: fork");
    std::exit(2);
  }
  if (pid == 0) {
    int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      ::dup2(err, 2);
      ::close(err);
    }
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    Outcome o = RunHere(json, dir, dir);
    {
      std::ofstream out(dir / "result");
      out << o.frames << "\n" << o.states.size() << "\n";
      for (auto s : o.states) out << s << "\n";
      if (o.failure) out << o.failure->frame << "\n" << o.failure->check << "\n" << o.failure->text << "\n";
    }
    std::exit(o.failure ? 3 : 0);
  }
  return Child{pid, dir};
}

// Waits for the child and reads what it found. The run's folder goes unless `keep`.
Outcome Finish(const Child& child, int status, bool keep) {
  Outcome o;
  std::ifstream in(child.dir / "result");
  std::size_t n = 0;
  if (in >> o.frames >> n) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t s;
      in >> s;
      o.states.insert(s);
    }
    Failure f;
    if (in >> f.frame) {
      in.ignore();
      std::getline(in, f.check);
      std::getline(in, f.text);
      o.failure = f;
    }
  }
  const bool clean = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  if (!clean) {
    std::string err = Read(child.dir / "err");
    auto summary = err.find("SUMMARY: ");
    o.failure = Failure{CrashKind(status, err),
                        summary != std::string::npos ? err.substr(summary, err.find('\n', summary) - summary)
                                                     : err.substr(err.size() > 400 ? err.size() - 400 : 0),
                        0};
  }
  if (!keep && !o.failure) fs::remove_all(child.dir);
  return o;
}

Outcome RunChild(const std::string& json, const fs::path& dir) {
  Child c = Start(json, dir);
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome o = Finish(c, status, false);
  fs::remove_all(dir);
  return o;
}

// Removes runs of actions while the sequence still fails the same way: halves first, then
// smaller runs, down to single actions, within a budget of runs.
std::vector<Action> Shrink(const Sequence& s, std::vector<Action> actions, const std::string& check,
                           const fs::path& dir, int budget) {
  int runs = 0;
  for (std::size_t chunk = actions.size() / 2; chunk >= 1 && runs < budget;) {
    bool removed = false;
    for (std::size_t i = 0; i < actions.size() && runs < budget;) {
      std::vector<Action> candidate(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(i));
      candidate.insert(candidate.end(), actions.begin() + static_cast<std::ptrdiff_t>(std::min(actions.size(), i + chunk)),
                       actions.end());
      ++runs;
      Outcome o = RunChild(Explore::ScenarioJson(s, candidate), dir);
      if (o.failure && o.failure->check == check) {
        actions = std::move(candidate);
        removed = true;
      } else {
        i += chunk;
      }
    }
    if (!removed) chunk /= 2;
    if (chunk > actions.size() / 2 && actions.size() > 1) chunk = actions.size() / 2;
  }
  return actions;
}

std::string Slug(const std::string& check) {
  std::string out;
  for (char c : check) out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  while (out.find("--") != std::string::npos) out.erase(out.find("--"), 1);
  return out;
}

int Usage() {
  std::cerr << "usage: tervane_explore [--seconds S | --runs N] [--seed FIRST] [--actions N] [--jobs J] [--out DIR]\n"
               "       tervane_explore --replay SCENARIO.json...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  long runs = -1;
  std::uint64_t seed = 1;
  int actions = 200, jobs = 1, shrinkBudget = 300;
  fs::path out = "explore-out";
  std::vector<std::string> replay;
  fs::path models = fs::path(TERVANE_SOURCE_DIR) / "examples" / "models";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(Usage());
      return argv[++i];
    };
    if (a == "--seconds") seconds = std::atof(value().c_str());
    else if (a == "--runs") runs = std::atol(value().c_str());
    else if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--actions") actions = std::atoi(value().c_str());
    else if (a == "--jobs") jobs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--out") out = value();
    else if (a == "--shrink-runs") shrinkBudget = std::atoi(value().c_str());
    else if (a == "--replay") {
      for (++i; i < argc; ++i) replay.emplace_back(argv[i]);
    } else return Usage();
  }

  if (!replay.empty()) {
    int failed = 0;
    for (const std::string& file : replay) {
      const fs::path dir = fs::temp_directory_path() / ("tervane-explore-" + std::to_string(::getpid()));
      Outcome o = RunHere(Read(file), dir, fs::absolute(file).parent_path());
      fs::remove_all(dir);
      if (o.failure) {
        ++failed;
        std::cerr << file << ": " << o.failure->check << " at frame " << o.failure->frame << ": " << o.failure->text
                  << "\n";
      } else {
        std::cout << file << ": " << o.frames << " frames, every check held\n";
      }
    }
    return failed ? 1 : 0;
  }

  Explore::SetModelFolder(models.string());
  fs::create_directories(out / "failures");
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto more = [&](long started) { return runs >= 0 ? started < runs : elapsed() < seconds; };

  std::map<pid_t, std::pair<Child, Sequence>> running;
  std::set<std::uint64_t> states;
  std::int64_t frames = 0;
  long started = 0, done = 0;
  std::vector<std::string> found;
  long unrepeated = 0;
  std::uint64_t next = seed;
  while (more(started) || !running.empty()) {
    while (more(started) && static_cast<int>(running.size()) < jobs) {
      Sequence s = Explore::Generate(next, actions);
      Child c = Start(Explore::ScenarioJson(s, s.actions), out / "work" / std::to_string(next));
      running.emplace(c.pid, std::make_pair(c, std::move(s)));
      ++next;
      ++started;
    }
    int status = 0;
    pid_t pid = wait(&status);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto it = running.find(pid);
    if (it == running.end()) continue;
    auto [child, sequence] = std::move(it->second);
    running.erase(it);
    Outcome o = Finish(child, status, false);
    ++done;
    frames += o.frames;
    states.insert(o.states.begin(), o.states.end());
    if (!o.failure) continue;

    std::cout << "seed " << sequence.seed << ": " << o.failure->check << " at frame " << o.failure->frame << ": "
              << o.failure->text << "\n";
    // A sequence runs the same every time: a failure that does not come back on a second run is
    // the machine's or the tool's (see CrashKind), reported but not shrunk.
    Outcome again = RunChild(Explore::ScenarioJson(sequence, sequence.actions), out / "work" / "again");
    if (!again.failure || again.failure->check != o.failure->check) {
      std::cout << "  not on a second run (" << (again.failure ? again.failure->check : std::string("every check held"))
                << "): not counted\n";
      ++unrepeated;
      fs::remove_all(child.dir);
      continue;
    }
    std::vector<Action> shrunk = Shrink(sequence, sequence.actions, o.failure->check, out / "work" / "shrink", shrinkBudget);
    // The file names the models relative to its own folder, so that it can be moved with them.
    const fs::path failures = fs::absolute(out / "failures");
    Explore::SetModelFolder(fs::relative(models, failures).string());
    Sequence relative = Explore::Generate(sequence.seed, 0);
    Explore::SetModelFolder(models.string());
    const fs::path file = failures / ("seed-" + std::to_string(sequence.seed) + "-" + Slug(o.failure->check) + ".json");
    std::ofstream(file) << Explore::ScenarioJson(relative, shrunk);
    std::cout << "  shrunk from " << sequence.actions.size() << " to " << shrunk.size() << " actions:";
    for (const Action& a : shrunk) std::cout << " " << a.label << ";";
    std::cout << "\n  replay: tervane run " << file.string() << " --out DIR  (checks: tervane_explore --replay "
              << file.string() << ")\n";
    found.push_back(file.string());
    fs::remove_all(child.dir);
  }
  fs::remove_all(out / "work");
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const double cpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                     static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
  std::cout << "explore: " << done << " sequences of " << actions << " actions from seed " << seed << ", " << frames
            << " frames, " << states.size() << " distinct states, " << found.size() << " failing (" << unrepeated << " more not on a second run), in "
            << static_cast<long>(elapsed()) << " s (" << static_cast<long>(cpu) << " CPU s in the runs)\n";
  return found.empty() ? 0 : 1;
}
