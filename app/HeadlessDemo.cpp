/*
 * Runs the bundled scenario once through the headless runner and turns the files it leaves into a
 * readable summary. HeadlessDemo takes a new folder from FreshRunFolder, finds the scenario and
 * hands both to Host::RunCommand. When that returns 0, it reads the scenario and trace.jsonl back
 * and passes their texts to RunAccount, which works on strings and opens no file. The Trace and
 * Scenario records, with their Fields tables, tell the JSON reader which keys to pick out.
 */
#include "app/HeadlessDemo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/json.h"

#include "host/headless/CommandLine.h"
#include "host/headless/ScenarioRunner.h"

namespace Tervane::AppCommands {

namespace {

// The demo scenario ships next to the sources; an installed copy may sit next to the binary.
std::filesystem::path DemoScenario(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // When argv0 names no file from the current folder, as with a bare command found through PATH,
  // the result is empty, the loop does not run and the source tree is used.
  fs::path exe = fs::canonical(fs::path(argv0), ec);
  // The nearest copy wins: /opt/app/bin/tervane tries /opt/app/bin, /opt/app, then /opt. The root
  // itself is not tried.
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
  // rfind at position 0 is a prefix test, so the rest of the link is not looked at here.
  if (!arguments.empty() && arguments[0].rfind("tervane:", 0) != 0)
    return line.Refuse("\"" + arguments[0] + "\" is not a link of the app (tervane://...)");
  options.headless = line.Has("--headless");
  if (auto out = line.Get("--out")) options.out = *out;
  if (options.out.empty()) return line.Refuse("--out needs a folder");
  options.windowArgs = line.Without(argc, argv, {"--headless", "--out"});
  return std::nullopt;
}

// Each reason is returned as a std::string, which matches the variant's second alternative
// exactly; a bare literal could convert to either one and would not compile.
std::variant<std::filesystem::path, std::string> FreshRunFolder(const std::filesystem::path& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(out, ec) && !fs::is_directory(out, ec)) return out.string() + " is not a folder";
  int last = 0;
  // A missing folder sets ec at construction, so the loop is skipped and last stays 0.
  for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int n = 0;
    // run-12 gives 12 and run-007 gives 7. A bare "run-", run-2b, a plain file called run-3 and a
    // number too large for int all count as someone else's.
    const bool ours = name.rfind("run-", 0) == 0 && name.size() > 4 && it->is_directory(ec) &&
                      std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); }) &&
                      std::from_chars(name.data() + 4, name.data() + name.size(), n).ec == std::errc{};
    if (!ours) return out.string() + " holds other files (" + name + "); give a new or empty folder with --out";
    // With run-1 and run-3 present the next is run-4; the gap is not refilled.
    last = std::max(last, n);
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return "cannot list " + out.string() + ": " + ec.message();
  for (int n = last + 1;; ++n) {
    fs::path run = out / ("run-" + std::to_string(n));
    // ec is not read here: if `out` cannot be made, create_directory fails below for want of a
    // parent and reports that.
    fs::create_directories(out, ec);
    // create_directory is false for a folder already there: another run took that number.
    if (fs::create_directory(run, ec)) return run;
    if (ec) return "cannot make " + run.string() + ": " + ec.message();
  }
}

namespace {

// What a run did, read back from its trace and its scenario.
struct TraceFile {
  std::string path;
  double bytes = 0;
};
struct TraceShare {
  std::string type, subject, text;
};
struct TraceLog {
  std::string level, text;
};
struct TraceGallery {
  std::string displayName, relativePath;
};
struct TracePlaced {
  std::string name;
};
struct TraceState {
  std::vector<TracePlaced> placed;
};
// One record serves every kind of trace line. A member the line lacks looks the same as an empty
// one, so RunAccount also searches the raw text for the key.
struct TraceLine {
  TraceFile file;
  TraceShare share;
  TraceLog log;
  TraceGallery gallery;
  TraceState state;
};
// The message is JSON text held in a JSON string, so it is parsed a second time, as a PageMessage.
struct PageStep {
  std::string message;
};
struct ScenarioStep {
  PageStep page;
};
struct ScenarioSteps {
  std::vector<ScenarioStep> steps;
};
struct PageMessage {
  std::string action;
};

}  // namespace
}  // namespace Tervane::AppCommands

namespace Tervane::Engine::Json {
using namespace Tervane::AppCommands;
// A specialisation must stand in a namespace that encloses its primary template, hence the break
// in AppCommands and the using-directive. The key strings must match the JSON exactly.
template <>
struct Fields<TraceFile> {
  static constexpr auto List = std::tuple{Field{"path", &TraceFile::path}, Field{"bytes", &TraceFile::bytes}};
};
template <>
struct Fields<TraceShare> {
  static constexpr auto List =
      std::tuple{Field{"type", &TraceShare::type}, Field{"subject", &TraceShare::subject}, Field{"text", &TraceShare::text}};
};
template <>
struct Fields<TraceLog> {
  static constexpr auto List = std::tuple{Field{"level", &TraceLog::level}, Field{"text", &TraceLog::text}};
};
template <>
struct Fields<TraceGallery> {
  static constexpr auto List =
      std::tuple{Field{"displayName", &TraceGallery::displayName}, Field{"relativePath", &TraceGallery::relativePath}};
};
template <>
struct Fields<TracePlaced> {
  static constexpr auto List = std::tuple{Field{"name", &TracePlaced::name}};
};
template <>
struct Fields<TraceState> {
  static constexpr auto List = std::tuple{Field{"placed", &TraceState::placed}};
};
template <>
struct Fields<TraceLine> {
  static constexpr auto List =
      std::tuple{Field{"file", &TraceLine::file}, Field{"share", &TraceLine::share}, Field{"log", &TraceLine::log},
                 Field{"gallery", &TraceLine::gallery}, Field{"state", &TraceLine::state}};
};
template <>
struct Fields<PageStep> {
  static constexpr auto List = std::tuple{Field{"message", &PageStep::message}};
};
template <>
struct Fields<ScenarioStep> {
  static constexpr auto List = std::tuple{Field{"page", &ScenarioStep::page}};
};
template <>
struct Fields<ScenarioSteps> {
  static constexpr auto List = std::tuple{Field{"steps", &ScenarioSteps::steps}};
};
template <>
struct Fields<PageMessage> {
  static constexpr auto List = std::tuple{Field{"action", &PageMessage::action}};
};
}  // namespace Tervane::Engine::Json

namespace Tervane::AppCommands {

std::string RunAccount(const std::string& scenarioText, const std::string& traceText) {
  // The page's messages by their action, in the order the scenario posts them.
  std::vector<std::string> actions;
  if (auto steps = Engine::Json::ReadRecord<ScenarioSteps>(scenarioText); steps && steps.Value())
    for (const ScenarioStep& step : steps.Value()->steps) {
      if (step.page.message.empty()) continue;
      auto message = Engine::Json::ReadRecord<PageMessage>(step.page.message);
      // A message that cannot be read, or has no action, is kept as "?" so that it still counts.
      actions.push_back(message && message.Value() && !message.Value()->action.empty() ? message.Value()->action : "?");
    }
  std::vector<std::string> saved, shares, failures, photos, placed;
  std::istringstream lines(traceText);
  for (std::string line; std::getline(lines, line);) {
    auto read = Engine::Json::ReadRecord<TraceLine>(line);
    if (!read || !read.Value()) continue;
    const TraceLine& e = *read.Value();
    // Relies on compact JSON where the key is not the first of its object. The same characters
    // inside a string value have backslashes before the quotes and do not match.
    if (line.find(",\"file\":") != std::string::npos)
      saved.push_back(e.file.path + " (" + std::to_string(static_cast<long long>(e.file.bytes)) + " bytes)");
    if (line.find(",\"share\":") != std::string::npos) {
      std::string what = e.share.type == "text/plain" ? "link" : "image";
      // Without a subject, the first line of the text is the title; with no newline, find gives
      // npos and substr keeps the whole text.
      std::string title = !e.share.subject.empty() ? e.share.subject : e.share.text.substr(0, e.share.text.find('\n'));
      shares.push_back(what + " \"" + title + "\"");
    }
    // HeadlessDemo tests file names for the same prefix, so the two must change together.
    if (line.find(",\"gallery\":") != std::string::npos && e.gallery.displayName.rfind("lunavo-chez-moi-", 0) == 0)
      photos.push_back(e.gallery.relativePath + "/" + e.gallery.displayName);
    // Each entry here is taken off the number of messages acted on, so other warnings and errors
    // must stay out.
    if (line.find(",\"log\":") != std::string::npos && e.log.level != "info" &&
        (e.log.text.rfind("NativeBridge:", 0) == 0 || e.log.text.rfind("GoogleSignIn:", 0) == 0))
      failures.push_back(e.log.text);
    // A name is listed once however many states show it, so two models of one name count as one.
    for (const TracePlaced& p : e.state.placed)
      if (std::find(placed.begin(), placed.end(), p.name) == placed.end()) placed.push_back(p.name);
  }
  auto list = [](const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
  };
  std::ostringstream account;
  // min keeps the unsigned subtraction from wrapping: 5 messages and 2 failures give 3, while 1
  // message and 2 failures give 0.
  account << "page messages: " << actions.size() << " (" << list(actions) << "), " << actions.size() - std::min(actions.size(), failures.size())
          << " acted on";
  for (const std::string& failure : failures) account << "; not carried out: " << failure;
  account << "\nfiles saved: " << saved.size() << (saved.empty() ? "" : " (" + list(saved) + ")")
          << "\nshares: " << shares.size() << (shares.empty() ? "" : " (" + list(shares) + ")")
          << "\nmodels placed: " << placed.size() << (placed.empty() ? "" : " (" + list(placed) + ")")
          << "\nphoto: " << (photos.empty() ? "none" : list(photos)) << "\n";
  return account.str();
}

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int HeadlessDemo(const char* argv0, std::string out) {
  namespace fs = std::filesystem;
  auto folder = FreshRunFolder(out);
  if (auto* why = std::get_if<std::string>(&folder)) {
    std::cerr << "tervane demo: " << *why << "\n";
    return 2;
  }
  const fs::path run = std::get<fs::path>(folder);
  auto scenario = DemoScenario(argv0).string();
  // RunCommand takes writable char pointers, so these strings own the text and must outlive the
  // call.
  std::string scenarioArg = scenario, outFlag = "--out", runArg = run.string();
  char* args[] = {scenarioArg.data(), outFlag.data(), runArg.data()};
  int code = Host::RunCommand(3, args);
  if (code == 0) {
    std::cout << "The demo scenario ran (" << scenario << "):\n"
              << RunAccount(ReadText(scenario), ReadText(run / "trace.jsonl")) << "\n"
              << "trace: " << (run / "trace.jsonl").string() << "\n"
              << "device storage: " << (run / "storage").string() << "\n";
    std::error_code ec;
    std::vector<std::string> photos, screenshots;
    // With ec, a missing folder gives an empty range, so a run that took no photo simply lists
    // none.
    for (auto& e : fs::directory_iterator(run / "storage" / "Pictures" / "Lunavo", ec))
      if (e.path().filename().string().rfind("lunavo-chez-moi-", 0) == 0) photos.push_back(e.path().string());
    for (auto& e : fs::directory_iterator(run, ec))
      if (e.path().extension() == ".png") screenshots.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the printed order stable.
    std::sort(photos.begin(), photos.end());
    std::sort(screenshots.begin(), screenshots.end());
    for (auto& p : photos) std::cout << "photo: " << p << "\n";
    for (auto& p : screenshots) std::cout << "screenshot: " << p << "\n";
  }
  return code;
}

}  // namespace Tervane::AppCommands
