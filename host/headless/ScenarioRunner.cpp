/*
 * Plays a scripted scenario against the headless app one frame at a time and turns the outcome
 * into an exit code. The command entry reads the scenario text, and the run picks the web address,
 * opens the trace, builds the app and runs a start-up frame before the first step. Steps are
 * parsed again from their JSON as they come up, and become frames with touches or keys, calls on
 * the web view, changes to the simulated device, or trace lines. The frame number and time are
 * shared state: the app's frame callback stores them and the trace stamps them on its lines. Bad
 * input ends the run with 2, while the first output failure is kept and ends it with 1. Shutdown
 * has to drop the app before the trace is finished.
 */
#include "host/headless/ScenarioRunner.h"

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include <simdjson.h>

#include "host/android/AndroidEmulation.h"
#include "host/headless/CommandLine.h"
#include "host/trace/JsonLinesTrace.h"
#include "host/headless/HeadlessApp.h"
#include "host/headless/HeadlessWebView.h"
#include "platform/ui.h"
#include "host/trace/Trace.h"
#include "shell/AppConfig.h"

namespace Tervane::Host {

namespace fs = std::filesystem;
using namespace Tervane::Engine;

namespace {

// Thrown for a step whose values cannot be used. It does not derive from std::exception, so Run
// needs its own catch for it. Run puts the position and kind in front, as in "steps[3].tap: tap
// must be [x, y]".
struct StepError {
  std::string message;
};

using simdjson::dom::element;

// Integers are cast and other numbers go through get_double. A string such as "5" is refused, with
// `where` naming the key in the message.
double Num(element e, const std::string& where) {
  if (e.is_int64()) return static_cast<double>(std::int64_t(e));
  double d;
  if (e.get_double().get(d)) throw StepError{where + " must be a number"};
  return d;
}

// The length is checked before the loop, which keeps the index into the two-component vector at 0
// or 1.
glm::vec2 Point(element e, const std::string& where) {
  simdjson::dom::array a;
  if (e.get_array().get(a) || a.size() != 2) throw StepError{where + " must be [x, y]"};
  glm::vec2 p;
  int i = 0;
  for (element v : a) p[i++] = static_cast<float>(Num(v, where));
  return p;
}

// Gives nullopt when the key is missing and also when `o` is not an object. A key whose value is
// JSON null counts as present.
std::optional<element> Field(element o, std::string_view key) {
  element e;
  if (o[key].get(e)) return std::nullopt;
  return e;
}

// Names are matched exactly, in lower case, and both spellings of "cancelled" give the same phase.
// The map's keys view string literals, so they outlive the calls; `name` is only looked at during
// the call.
TouchPhase PhaseOf(std::string_view name, const std::string& where) {
  static const std::map<std::string_view, TouchPhase> phases = {{"began", TouchPhase::Began},
                                                                {"moved", TouchPhase::Moved},
                                                                {"stationary", TouchPhase::Stationary},
                                                                {"ended", TouchPhase::Ended},
                                                                {"cancelled", TouchPhase::Cancelled},
                                                                {"canceled", TouchPhase::Cancelled}};
  auto it = phases.find(name);
  if (it == phases.end()) throw StepError{where + ": unknown phase \"" + std::string(name) + "\""};
  return it->second;
}

// The `resources` event of a soak run: what the process holds now. Resident memory from
// /proc/self/status, heap in use over all malloc arenas, and open file descriptors.
JsonObject ResourcesJson(const std::string& label) {
  // Stays 0 when the status file cannot be read or has no VmRSS line. "VmRSS:" is 6 characters
  // long; atoll starts after it, skips the blanks and stops at the unit.
  std::int64_t rssKiB = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) rssKiB = std::atoll(line.c_str() + 6);
  auto heapKiB = static_cast<std::int64_t>(mallinfo2().uordblks / 1024);
  std::int64_t fds = 0;
  std::error_code ec;
  // The error_code overloads keep a failed listing from throwing: an error ends the loop with what
  // was counted so far.
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++fds;
  if (fds > 0) --fds;  // the listing's own descriptor
  return JsonObject().Add("label", label).Add("rssKiB", rssKiB).Add("heapKiB", heapKiB).Add("fds", fds);
}

}  // namespace

// Holds the state of one run. The app is given a reference to the trace, so the trace is made
// first and released last.
struct ScenarioRunner::Impl {
  Scenario scenario;
  Options options;
  fs::path out;
  std::unique_ptr<JsonLinesTrace> trace;
  // The frame being run and its simulated time, stamped on every trace line. The UI thread
  // reads them while toasts are traced.
  std::atomic<std::int64_t> frame{0};
  std::atomic<double> t{0};
  std::unique_ptr<HeadlessApp> app;

  // Where the run's own output could not be written (the trace, a screenshot), once it could not.
  std::optional<Failure> outputFailure;

  // False when the output folder or the trace cannot be made (outputFailure says why).
  bool Start() {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
      outputFailure = Failure{out.string(), "cannot create the output folder: " + ec.message()};
      return false;
    }
    // The callback gives the members put on each line, without braces: for frame 3, "frame":3,"t":
    // and the time. It reads the atomics when called, so a line carries the values current at that
    // moment.
    trace = std::make_unique<JsonLinesTrace>(out / "trace.jsonl", [this] {
      return "\"frame\":" + std::to_string(frame.load()) + ",\"t\":" + JsonNumber(t.load());
    });
    if (auto failed = trace->Failure()) {
      outputFailure = failed;
      return false;
    }
    HeadlessApp::Config config;
    config.storage = out / "storage";
    config.screen = scenario.screen;
    config.fps = scenario.fps;
    config.clock = scenario.clock;
    config.launchUrl = scenario.launchUrl;
    config.sim = scenario.sim;
    config.frameSeconds = scenario.frameSeconds;
    for (auto& r : scenario.routes) {
      LoopbackServer::Route route;
      route.url = r.url;
      route.file = r.file;
      route.body = r.body;
      route.status = r.status;
      route.stallAfterBytes = r.stallAfterBytes;
      route.closeAfterBytes = r.closeAfterBytes;
      route.chunked = r.chunked;
      route.location = r.location;
      config.routes.push_back(route);
      // The frame count goes to the app by URL, apart from the server's route. When two routes
      // share a URL, the later one's count replaces the earlier one's.
      config.framesByUrl[r.url] = r.frames;
    }
    config.onFrame = [this](std::int64_t n, double seconds) {
      frame = n;
      t = seconds;
    };
    if (options.afterFrame)
      config.afterFrame = [this] {
        // `app` is still null while the HeadlessApp constructor below runs, so a frame made in
        // there does not reach the option's callback.
        if (app) options.afterFrame(*app);
      };
    app = std::make_unique<HeadlessApp>(std::move(config), *trace);
    // The start-up frame: the shell creates its web view and starts loading.
    app->Frame();
    // The start-up frame is followed by AfterStep just as a scenario step is in Run.
    app->AfterStep();
    return true;
  }

  // The app first (its last events go to the trace), then the trace, flushed to the disk.
  void Stop() {
    // May run twice, since the destructor calls it again after Run has; the second call finds both
    // pointers null and does nothing. A failure to finish the trace is noted only if no earlier
    // one was, so the first cause is the one reported.
    app.reset();
    if (trace)
      if (auto done = trace->Finish(); !done && !outputFailure) outputFailure = done.Error();
    trace.reset();
  }

  // False once the output fails: the run cannot go on without saying what it did.
  bool OutputOk() {
    // The trace is asked only while no failure is noted, which keeps an earlier screenshot failure
    // from being replaced.
    if (!outputFailure && trace) outputFailure = trace->Failure();
    return !outputFailure;
  }

  void Frame(FrameInput input) { app->Frame(std::move(input)); }
  void AfterStep() { app->AfterStep(); }

  void Frames(std::int64_t n) { app->Frames(n); }

  // One call is one frame, so a gesture needs a call for each of its phases.
  void Touches(const std::vector<Touch>& touches) {
    FrameInput in;
    in.touches = touches;
    Frame(in);
  }

  // Runs one step by its kind. Values of the wrong type leave as StepError, or as simdjson_error
  // from the direct conversions to element and string_view; Run turns both into exit code 2.
  void RunStep(const Step& step) {
    // Owns the memory behind `v` and the string views taken from it, so it has to live until the
    // step is done. Text that must last longer is copied into a std::string.
    simdjson::dom::parser parser;
    element v = parser.parse(simdjson::padded_string(step.json));
    const std::string& k = step.kind;
    if (k == "frames") {
      Frames(static_cast<std::int64_t>(Num(v, "frames")));
    } else if (k == "seconds") {
      // Rounds up to whole frames: 0.51 s at 60 fps is 30.6, so 31 frames. The small subtraction
      // absorbs floating-point excess: 0.07 * 100 comes out just above 7 and would otherwise give
      // 8 frames.
      Frames(static_cast<std::int64_t>(std::ceil(Num(v, "seconds") * scenario.fps - 1e-9)));
    } else if (k == "page") {
      PageStep(v);
    } else if (k == "deepLink") {
      app->World().DeliverDeepLink(std::string(std::string_view(v)));
    } else if (k == "key") {
      // The step's value is not read; the kind alone presses Escape, which stands for the back
      // key.
      FrameInput in;
      in.keysDown.push_back(Key::Escape);
      Frame(in);
    } else if (k == "touch") {
      Touches(TouchList(v));
    } else if (k == "frame") {
      // One frame with all of these (a recorded frame where the back key came with touches).
      FrameInput in;
      if (auto t = Field(v, "touch")) in.touches = TouchList(*t);
      // Only the presence of "key" counts here, not its value.
      if (Field(v, "key")) in.keysDown.push_back(Key::Escape);
      Frame(in);
    } else if (k == "tap") {
      glm::vec2 p = Point(v, "tap");
      Touches({Touch{0, p, {}, TouchPhase::Began}});
      Touches({Touch{0, p, {}, TouchPhase::Ended}});
    } else if (k == "drag") {
      glm::vec2 from = Point(v["from"], "drag.from"), to = Point(v["to"], "drag.to");
      int n = 1;
      // At least one Moved frame is sent, even for 0 or a negative count. The whole drag takes n +
      // 2 frames.
      if (auto f = Field(v, "frames")) n = std::max(1, static_cast<int>(Num(*f, "drag.frames")));
      Touches({Touch{0, from, {}, TouchPhase::Began}});
      // Counting from 1 to n makes the last move land on `to`. From [0, 0] to [100, 0] in 4
      // frames, the moves are at x = 25, 50, 75 and 100, and the finger then lifts at 100.
      for (int i = 1; i <= n; ++i)
        Touches({Touch{0, from + (to - from) * (static_cast<float>(i) / static_cast<float>(n)), {}, TouchPhase::Moved}});
      Touches({Touch{0, to, {}, TouchPhase::Ended}});
    } else if (k == "twist") {
      TwistStep(v);
    } else if (k == "screen") {
      ScreenInfo s = scenario.screen;
      // The value is wrapped as a scenario that holds only a screen, so it is read by the same
      // rules as the scenario's own.
      auto read = Scenario::Read("{\"screen\":" + step.json + "}", scenario.folder);
      if (!read) throw StepError{read.Error().Text()};
      s = read.Value().screen;
      scenario.screen = s;
      app->SetScreen(s);
    } else if (k == "camera" || k == "device" || k == "plane") {
      WorldStep(k, step.json, v);
    } else if (k == "fail") {
      std::string call{std::string_view(v["call"])};
      int times = 1;
      if (auto t = Field(v, "times")) times = static_cast<int>(Num(*t, "fail.times"));
      app->Android().FailNext(call, times);
    } else if (k == "click") {
      std::string label{std::string_view(v)};
      auto control = Ui::FindShownControl(label);
      // A label that is not on screen gives a warning and no frame; the run goes on and its exit
      // code is not affected.
      if (!control) {
        Log::Warning("ScenarioRunner: no shown control \"" + label + "\" to click");
      } else {
        Touches({Touch{0, control->center, {}, TouchPhase::Began}});
        Touches({Touch{0, control->center, {}, TouchPhase::Ended}});
      }
    } else if (k == "screenshot") {
      std::string name{std::string_view(v)};
      // Checked before anything is written. The test for ".." is on the whole name, so "a..b" is
      // refused too.
      if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw StepError{"screenshot names a file in the output folder: no \"/\" or \"..\""};
      if (auto shot = app->Screenshot(out / (name + ".png")); !shot) {
        Log::Error("ScenarioRunner: screenshot " + name + " failed - " + shot.Error().Text());
        // Noted rather than thrown: Run's check after the step then ends the run with 1, for
        // failed output, instead of 2, for a bad step.
        if (!outputFailure) outputFailure = Failure{"screenshot " + name, shot.Error().Text()};
      } else {
        trace->Emit("screenshot", JsonObject().Add("file", name + ".png"));
      }
    } else if (k == "snapshot") {
      Snapshot(std::string(std::string_view(v)));
    } else if (k == "resources") {
      trace->Emit("resources", ResourcesJson(std::string(std::string_view(v))));
    } else {
      // Steps of the AR scene, the overlay and the renderer arrive with those layers.
      Log::Warning("ScenarioRunner: step \"" + k + "\" is not supported by this build, skipped");
    }
  }

  // Reads the touches of one frame. "x" and "y" are required, and a missing one throws
  // simdjson_error; "id" is optional, and without "phase" a touch has just begun.
  static std::vector<Touch> TouchList(element v) {
    simdjson::dom::array a;
    if (v.get_array().get(a)) throw StepError{"touch must be a list"};
    std::vector<Touch> touches;
    for (element t : a) {
      Touch touch;
      if (auto id = Field(t, "id")) touch.fingerId = static_cast<int>(Num(*id, "touch.id"));
      touch.position = {static_cast<float>(Num(t["x"], "touch.x")), static_cast<float>(Num(t["y"], "touch.y"))};
      std::string_view phase = "began";
      if (auto p = Field(t, "phase")) phase = std::string_view(*p);
      touch.phase = PhaseOf(phase, "touch");
      touches.push_back(touch);
    }
    return touches;
  }

  // The phone moves, the device changes, a plane changes: merged onto what the device has now.
  void WorldStep(const std::string& kind, const std::string& json, element v) {
    // Each branch edits a copy of the current values and hands it to the device only when the
    // reading succeeded, so a bad step leaves the device as it was.
    auto& device = app->Device();
    Engine::Result<bool> read = true;
    if (kind == "camera") {
      SimCamera camera = device.Config().camera;
      read = ReadCameraInto(json, camera);
      if (read) device.SetCamera(camera);
    } else if (kind == "device") {
      SimDevice d = device.Config().device;
      read = ReadDeviceInto(json, d);
      if (read) device.SetDevice(d);
    } else {
      // The id is needed before the merge, to find the plane to start from. An id the device does
      // not know starts from a default SimPlane.
      std::string id{std::string_view(v["id"])};
      SimPlane plane;
      if (const SimPlane* known = device.Plane(id)) plane = *known;
      read = ReadPlaneInto(json, plane);
      if (read) device.SetPlane(plane);
    }
    if (!read) throw StepError{read.Error().Text()};
  }

  void PageStep(element v) {
    // Does one action per step: the first key found of "message", "navigate", "error" and
    // "httpError", in that order. No frame is run here.
    auto* view = HeadlessWebView::Current();
    if (!view) {
      Log::Warning("ScenarioRunner: no web view yet, page step dropped");
      return;
    }
    if (auto m = Field(v, "message")) {
      std::optional<std::string> origin;
      if (auto o = Field(v, "origin")) origin = std::string(std::string_view(*o));
      bool top = true;
      // Only "sub" marks the message as coming from a frame inside the page; another value, or no
      // "frame" key, means the top one.
      if (auto f = Field(v, "frame")) top = std::string_view(*f) != "sub";
      view->PostMessage(std::string(std::string_view(*m)), origin, top);
    } else if (auto n = Field(v, "navigate")) {
      view->Navigate(std::string(std::string_view(*n)));
    } else if (auto e = Field(v, "error")) {
      view->ReportError(std::string(std::string_view(*e)));
    } else if (auto h = Field(v, "httpError")) {
      view->ReportHttpError(std::string(std::string_view(*h)));
    }
  }

  // Turns and spreads two fingers about a centre, in n + 2 frames like a drag.
  void TwistStep(element v) {
    glm::vec2 c = Point(v["center"], "twist.center");
    float radius = 100, degrees = 0, scale = 1;
    int n = 1;
    if (auto r = Field(v, "radius")) radius = static_cast<float>(Num(*r, "twist.radius"));
    if (auto d = Field(v, "degrees")) degrees = static_cast<float>(Num(*d, "twist.degrees"));
    if (auto s = Field(v, "scale")) scale = static_cast<float>(Num(*s, "twist.scale"));
    if (auto f = Field(v, "frames")) n = std::max(1, static_cast<int>(Num(*f, "twist.frames")));
    // The fingers sit opposite each other, so their midpoint stays on the centre. Angle and radius
    // grow linearly with `fraction`: with radius 100, 90 degrees and scale 2, they start at 0
    // degrees and radius 100, are at 45 degrees and 150 halfway, and end at 90 degrees and 200.
    auto fingers = [&](float fraction, TouchPhase phase) {
      float angle = glm::radians(degrees * fraction);
      float r = radius * (1.0f + (scale - 1.0f) * fraction);
      glm::vec2 d(std::cos(angle) * r, std::sin(angle) * r);
      return std::vector<Touch>{Touch{0, c + d, {}, phase}, Touch{1, c - d, {}, phase}};
    };
    Touches(fingers(0, TouchPhase::Began));
    for (int i = 1; i <= n; ++i) Touches(fingers(static_cast<float>(i) / static_cast<float>(n), TouchPhase::Moved));
    Touches(fingers(1, TouchPhase::Ended));
  }

  void Snapshot(const std::string& label) {
    trace->Emit("state", app->StateJson(label));
  }
};

ScenarioRunner::ScenarioRunner(Scenario scenario, Options options) : _impl(std::make_unique<Impl>()) {
  _impl->scenario = std::move(scenario);
  _impl->options = std::move(options);
  // Taken from the stored options, because the parameter has been moved from by now.
  _impl->out = _impl->options.outDir;
}

// Covers the returns from Run that do not stop the run themselves, such as the one after a bad
// step.
ScenarioRunner::~ScenarioRunner() { _impl->Stop(); }

int ScenarioRunner::Run() {
  auto& s = _impl->scenario;
  std::optional<std::string> url = _impl->options.webUrl;
  if (!url) url = s.webUrl;
  // The environment is the last resort, and an empty variable counts as unset. With no address
  // from any of the three, AppConfig is left as it is.
  if (!url)
    if (const char* env = std::getenv("TERVANE_WEB_URL"); env && *env) url = std::string(env);
  // Has to come before Start, whose start-up frame already creates the web view and begins
  // loading.
  if (url)
    if (auto bad = AR::AppConfig::SetWebUrl(*url)) {
      std::cerr << "tervane: " << bad->Text() << "\n";
      return 2;
    }
  // The run's output could not be written: exit 1, with one line, whatever ran.
  auto outputFailed = [this] {
    std::cerr << "tervane: the run's output is incomplete: " << _impl->outputFailure->Text() << "\n";
    return 1;
  };
  try {
    // Start can succeed and the trace still fail during the start-up frame, hence the second
    // check. Stop copes with a half-made run, where the app or the trace is null.
    if (!_impl->Start() || !_impl->OutputOk()) {
      _impl->Stop();
      return outputFailed();
    }
  } catch (const std::exception& e) {
    std::cerr << "tervane: cannot start the run: " << e.what() << "\n";
    return 2;
  }
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    try {
      _impl->RunStep(s.steps[i]);
    } catch (const StepError& e) {
      std::cerr << "tervane: steps[" << i << "]." << s.steps[i].kind << ": " << e.message << "\n";
      return 2;
    } catch (const simdjson::simdjson_error& e) {
      std::cerr << "tervane: steps[" << i << "]." << s.steps[i].kind << ": " << e.what() << "\n";
      return 2;
    }
    // Comes before the output check, so a trace failure during AfterStep is caught at this step
    // and not at the next.
    _impl->AfterStep();
    if (!_impl->OutputOk()) {
      _impl->Stop();
      return outputFailed();
    }
  }
  _impl->Stop();
  // Finishing the trace can itself fail, so a run whose steps all passed may still give 1.
  if (_impl->outputFailure) return outputFailed();
  return 0;
}

int RunCommand(int argc, char** argv) {
  CommandLine line("tervane run", "SCENARIO.json --out DIR [--url https://host]");
  line.Value("--out", "a folder").Value("--url", "an address");
  // A code from Read ends the command at once. The argument checks that follow come before the
  // scenario file is opened.
  if (auto code = line.Read(argc, argv)) return *code;
  if (line.Arguments().size() > 1) return line.Refuse("unexpected argument \"" + line.Arguments()[1] + "\"");
  if (line.Arguments().empty()) return line.Refuse("no scenario file");
  std::string scenarioPath = line.Arguments()[0], outDir = line.Get("--out").value_or("");
  if (outDir.empty()) return line.Refuse("--out needs a folder");
  std::optional<std::string> webUrl = line.Get("--url");
  std::ifstream in(scenarioPath, std::ios::binary);
  if (!in) {
    std::cerr << "tervane run: cannot read scenario " << scenarioPath << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Made absolute so that the scenario's relative paths start at its own folder: "runs/a.json"
  // given in /work leads to "/work/runs".
  auto folder = fs::absolute(fs::path(scenarioPath)).parent_path().string();
  auto scenario = Scenario::Read(text.str(), folder);
  if (!scenario) {
    std::cerr << "tervane run: unreadable scenario " << scenarioPath << ": " << scenario.Error().Text() << "\n";
    return 2;
  }
  ScenarioRunner runner(std::move(scenario.Value()), {outDir, webUrl, {}});
  return runner.Run();
}

}  // namespace Tervane::Host
