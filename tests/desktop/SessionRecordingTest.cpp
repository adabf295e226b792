// A desktop session recorded as a scenario and replayed headless. The recorder's text for a
// known run of frames; then a journey by synthetic input in the window on a private X display
// (a product, "Voir chez moi", the sofa placed and turned, the phone walked), recorded, run again
// by `tervane run`, whose last state must be the one the window ended in.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <simdjson.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "FixedHttpClient.h"
#include "WindowTestSupport.h"
#include "arlink/GlbRuntimeLoader.h"
#include "host/desktop/DemoShop.h"
#include "host/desktop/DesktopApp.h"
#include "host/desktop/RecordedHttpClient.h"
#include "host/desktop/SessionRecorder.h"
#include "host/desktop/WebKitWebView.h"
#include "host/headless/Scenario.h"
#include "host/headless/ScenarioRunner.h"
#include "shell/AppConfig.h"

namespace Tervane::Host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using DesktopTests::FixedHttpClient;
using DesktopTests::FreshTempDir;
using DesktopTests::PumpFor;
using DesktopTests::PumpUntil;
using DesktopTests::ReadFile;

Engine::FrameInput Input(std::vector<Engine::Touch> touches, bool back = false) {
  Engine::FrameInput in;
  in.touches = std::move(touches);
  if (back) in.keysDown.push_back(Engine::Key::Escape);
  return in;
}

// Eight frames with something on most of them: each shows where its step goes, and the HTTP
// answers become routes with the frame the app saw them end on.
TEST(SessionRecorder, WritesEachFramesStepsTheIdleFramesBetweenAndTheAnswersAsRoutes) {
  const fs::path dir = FreshTempDir("recorder");
  SimConfig sim;
  sim.room.planes.push_back({.id = "floor", .size = {4, 3}});
  sim.camera = {.position = {0, 1.5f, 0}, .pitch = -30};
  SessionRecorder recorder(dir / "journey.json",
                           {.webUrl = "https://shop.test", .screen = {}, .launchUrl = std::nullopt,
                            .clock = {2026, 12, 23, 9, 30, 5}, .sim = sim});
  FixedHttpClient inner;
  RecordedHttpClient http(inner, &recorder);
  using P = Engine::TouchPhase;

  recorder.Frame(1, 0, Input({{0, {5, 5}, {}, P::Began}}), sim.camera);  // start-up: its input is not replayable
  recorder.EndFrame();
  recorder.Frame(2, 0.016, {}, sim.camera);
  auto model = http.Get("https://shop.test/sofa.glb");  // started in frame 2, after its poll
  auto abandoned = http.Get("https://shop.test/chair.glb");
  recorder.EndFrame();
  recorder.Frame(3, 0.017, {}, sim.camera);
  recorder.EndFrame();
  recorder.Page("message", R"({"action":"ready"})", "https://shop.test");
  recorder.Frame(4, 0.015, Input({{0, {100.5f, 200.25f}, {}, P::Began}}), sim.camera);
  recorder.EndFrame();
  SimCamera walked = sim.camera;
  walked.position.z = 0.0125f;
  recorder.Frame(5, 0.016, Input({{0, {100.5f, 200.25f}, {}, P::Ended}}), walked);
  inner.made[0]->done = true;
  inner.made[0]->response.status = 200;
  inner.made[0]->response.body = {'g', 'l', 'T', 'F'};
  http.Poll();  // in frame 5: seen there, three frames after it started
  recorder.EndFrame();
  abandoned.reset();
  recorder.Frame(6, 0.1, Input({}, true), walked);
  recorder.EndFrame();
  recorder.Frame(7, 0.016, Input({{0, {1, 2}, {}, P::Cancelled}}, true), walked);
  recorder.EndFrame();
  recorder.Page("navigate", "tervane://ar?model=sofa", "");
  recorder.Frame(8, 0.016, {}, walked);
  recorder.EndFrame();
  recorder.DeepLink("tervane://auth?code=1");  // after the last frame: replayed before the snapshot

  const std::string expected = R"({
  "webUrl": "https://shop.test",
  "screen": {"width":1080,"height":2400,"dpi":420,"safeArea":[0,0,1080,2400]},
  "clock": "2026-12-23T09:30:05",
  "fps": 60,
  "device": {"ar":"supported","installSeconds":0,"cameraFrames":true,"brightness":0.5},
  "room": {"planes":[{"id":"floor","alignment":"up","center":[0,0,0],"size":[4,3],"yaw":0,"detectAfter":0,"tracking":"tracking"}],"estimatedFloorError":0},
  "camera": {"position":[0,1.5,0],"yaw":0,"pitch":-30,"fovY":60},
  "routes": {"https://shop.test/chair.glb":{"body":"","stallAfterBytes":0,"frames":1000000},"https://shop.test/sofa.glb":{"file":"journey.http/1-sofa.glb","status":200,"frames":3}},
  "frameSeconds": [0,0.016,0.017,0.015,0.016,0.1,0.016,0.016],
  "steps": [
    {"frames":2},
    {"page":{"message":"{\"action\":\"ready\"}","origin":"https://shop.test"}},
    {"touch":[{"id":0,"x":100.5,"y":200.25,"phase":"began"}]},
    {"camera":{"position":[0,1.5,0.012500000186264515],"yaw":0,"pitch":-30,"fovY":60}},
    {"touch":[{"id":0,"x":100.5,"y":200.25,"phase":"ended"}]},
    {"key":"back"},
    {"frame":{"touch":[{"id":0,"x":1,"y":2,"phase":"cancelled"}],"key":"back"}},
    {"page":{"navigate":"tervane://ar?model=sofa"}},
    {"frames":1},
    {"deepLink":"tervane://auth?code=1"},
    {"snapshot":"end"}
  ]
}
)";
  EXPECT_EQ(recorder.Json("end"), expected);
  EXPECT_EQ(ReadFile(dir / "journey.http" / "1-sofa.glb"), "glTF");

  // The runner reads it back: every step, the time steps exactly, the route's file beside it.
  auto written = recorder.Finish("end");
  ASSERT_TRUE(written) << written.Error().Text();
  auto read = Scenario::Read(ReadFile(written.Value()), dir.string());
  ASSERT_TRUE(read) << read.Error().Text();
  EXPECT_EQ(read.Value().steps.size(), 11u);
  EXPECT_EQ(read.Value().frameSeconds, (std::vector<double>{0, 0.016, 0.017, 0.015, 0.016, 0.1, 0.016, 0.016}));
  ASSERT_EQ(read.Value().routes.size(), 2u);
  EXPECT_EQ(read.Value().routes[1].file, (dir / "journey.http" / "1-sofa.glb").string());
  EXPECT_FLOAT_EQ(read.Value().sim.camera.pitch, -30);
  recorder.Frame(9, 0.016, Input({}, true), walked);  // after the end: ignored
  EXPECT_EQ(recorder.Frames(), 8);
  fs::remove_all(dir);
}

// The runner steps each frame by its recorded time (start-up frame included), then by 1 / fps.
TEST(SessionRecorder, ReplayStepsEachFrameByItsRecordedTime) {
  const fs::path dir = FreshTempDir("frame-seconds");
  auto scenario = Scenario::Read(R"({"webUrl": "https://shop.test", "fps": 50, "frameSeconds": [0, 0.1, 0.25],
      "steps": [{"frames": 1}, {"snapshot": "second"}, {"frame": {"key": "back"}}, {"frames": 1}, {"snapshot": "fourth"}]})",
                                 dir.string());
  ASSERT_TRUE(scenario) << scenario.Error().Text();
  {
    ScenarioRunner runner(std::move(scenario.Value()), {.outDir = (dir / "out").string()});
    ASSERT_EQ(runner.Run(), 0);
  }
  std::map<std::string, std::pair<std::int64_t, double>> at;  // label -> (frame, t)
  std::istringstream lines(ReadFile(dir / "out" / "trace.jsonl"));
  simdjson::dom::parser parser;
  for (std::string line; std::getline(lines, line);) {
    simdjson::dom::element e = parser.parse(line), state;
    if (e["state"].get(state)) continue;
    at[std::string(std::string_view(state["label"]))] = {std::int64_t(e["frame"]), double(e["t"])};
  }
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at["second"].first, 2);
  EXPECT_EQ(at["second"].second, 0.1);
  EXPECT_EQ(at["fourth"].first, 4);
  EXPECT_NEAR(at["fourth"].second, 0.35 + 1.0 / 50, 1e-12);
  fs::remove_all(dir);
}

// Compares two JSON values: numbers within `tolerance`, everything else exactly; an object of
// the replay may have keys the window's has not (the runner adds keys of its own to `state`).
// Says where they differ ("" when they agree).
std::string Difference(simdjson::dom::element a, simdjson::dom::element b, const std::string& at, double tolerance) {
  using T = simdjson::dom::element_type;
  auto number = [](simdjson::dom::element e, double& out) {
    if (e.is_int64()) return out = static_cast<double>(std::int64_t(e)), true;
    if (e.is_uint64()) return out = static_cast<double>(std::uint64_t(e)), true;
    return e.get_double().get(out) == simdjson::SUCCESS;
  };
  double x = 0, y = 0;
  if (number(a, x) && number(b, y))
    return std::abs(x - y) <= tolerance ? "" : at + ": " + std::to_string(x) + " != " + std::to_string(y);
  if (a.type() != b.type()) return at + ": " + simdjson::to_string(a) + " != " + simdjson::to_string(b);
  if (a.type() == T::OBJECT) {
    simdjson::dom::object oa = a, ob = b;
    for (auto [key, value] : oa) {
      simdjson::dom::element other;
      if (ob[key].get(other)) return at + "." + std::string(key) + ": missing in the replay";
      if (auto d = Difference(value, other, at + "." + std::string(key), tolerance); !d.empty()) return d;
    }
    return "";
  }
  if (a.type() == T::ARRAY) {
    simdjson::dom::array aa = a, ab = b;
    if (aa.size() != ab.size()) return at + ": " + simdjson::to_string(a) + " != " + simdjson::to_string(b);
    for (std::size_t i = 0; i < aa.size(); ++i)
      if (auto d = Difference(aa.at(i), ab.at(i), at + "[" + std::to_string(i) + "]", tolerance); !d.empty()) return d;
    return "";
  }
  return simdjson::to_string(a) == simdjson::to_string(b) ? "" : at + ": " + simdjson::to_string(a) + " != " +
                                                                     simdjson::to_string(b);
}

class SessionRecording : public DesktopTests::AppWindowTest {
 protected:
  SessionRecording() : AppWindowTest("session-recording", KeepDir::OnFailure) {}

  // Clicks the middle of the first element matching `selector` with this text (any when empty),
  // scrolled into view by the page first.
  void TapInPage(const std::string& selector, const std::string& text) {
    const std::string find = "[...document.querySelectorAll('" + selector + "')].find(e => !'" + text +
                             "' || e.textContent.trim() === '" + text + "')";
    auto box = Eval("(() => { const e = " + find +
                    "; if (!e) return ''; e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
                    "return [r.left + r.width / 2, r.top + r.height / 2].join(' '); })()");
    ASSERT_TRUE(box && !box->empty()) << "no " << selector << " \"" << text << "\"";
    PumpFor(150ms);
    std::istringstream in(*box);
    double x = 0, y = 0;
    in >> x >> y;
    const double zoom = webkit_web_view_get_zoom_level(Page());
    int vx = 0, vy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(Page()), GTK_WIDGET(_app->Window()), 0, 0, &vx, &vy);
    ClickWindow({vx + x * zoom, vy + y * zoom});
  }
};

TEST_F(SessionRecording, ReplayOfARecordedJourneyEndsInTheWindowsState) {
  auto shop = DemoShop::Create();
  ASSERT_TRUE(shop) << shop.Error().Text();
  ASSERT_FALSE(AR::AppConfig::SetWebUrl(shop.Value().Url()));
  const fs::path scenario = _dir / "journey.json";
  DesktopApp::Config config;
  config.scale = 0.4;
  config.storage = _dir / "storage";
  config.routes = shop.Value().Routes();
  config.extraCertificateNames = shop.Value().Hosts();
  config.help = DesktopApp::Help::Never;
  config.forward = &_trace;
  config.open = [](const std::string&) -> Engine::Result<bool> { return true; };
  config.record = scenario;
  auto app = DesktopApp::Create(std::move(config));
  ASSERT_TRUE(app) << app.Error().Text();
  _app = std::move(app.Value());
  const std::string home = shop.Value().Url() + "/";

  ASSERT_TRUE(PageAt(home)) << "the shop's home page did not load";
  _app->Present();
  PumpFor(100ms);
  TapInPage("a.carte", "");
  ASSERT_TRUE(PageAt(home + "produits/canape-oslo"));
  TapInPage("a.bouton", "Voir chez moi");
  ASSERT_TRUE(PumpUntil([&] { return _app->EngineViewShown(); })) << "AR mode did not open";

  // A few steps forward while the room is found, the sofa placed, turned by a Ctrl-drag.
  _input->Key("w", true);
  PumpFor(300ms);
  _input->Key("w", false);
  TapControl("Poser ici");
  auto loader = _app->Scene().arMode->Loader;
  ASSERT_TRUE(PumpUntil([&] { return loader && !loader->Placed.empty() && loader->Placed.back(); }))
      << "the model was not placed";
  const glm::vec2 centre = _app->ScreenToWindow({540, 1000});
  const glm::ivec2 origin = WindowOrigin();
  _input->Key("Control_L", true);
  _input->MoveTo(origin.x + static_cast<int>(centre.x), origin.y + static_cast<int>(centre.y));
  _input->Button(1, true);
  PumpFor(60ms);
  for (int step = 1; step <= 5; ++step) {
    _input->MoveTo(origin.x + static_cast<int>(centre.x) + step * 20, origin.y + static_cast<int>(centre.y));
    PumpFor(40ms);
  }
  _input->Button(1, false);
  _input->Key("Control_L", false);
  _input->Key("Left", true);  // and the phone turned a little
  PumpFor(200ms);
  _input->Key("Left", false);
  PumpFor(300ms);

  // F9 ends the recording: the scenario is written, and the window's state traced.
  _input->Tap("F9");
  ASSERT_TRUE(PumpUntil([&] { return !_trace.EventsOf("state").empty(); }, 5s)) << "F9 did not end the recording";
  const std::string recorded = _trace.EventsOf("state").back().json;
  ASSERT_TRUE(fs::exists(scenario));
  EXPECT_NE(recorded.find("\"inAr\":true"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"name\":"), std::string::npos) << "nothing placed: " << recorded;
  const std::string text = ReadFile(scenario);
  for (const char* step : {"\"touch\"", "\"camera\"", "\"page\"", "\"navigate\":\"tervane://ar?", "\"frameSeconds\"",
                           "\"snapshot\":\"recorded\""})
    EXPECT_NE(text.find(step), std::string::npos) << step << " is not in the recording:\n" << text;
  EXPECT_NE(text.find("journey.http/"), std::string::npos) << "no answer recorded as a file";
  _app.reset();
  PumpFor(100ms);

  const fs::path out = _dir / "replay";
  const std::string command = std::string(TERVANE_BINARY) + " run '" + scenario.string() + "' --out '" + out.string() +
                              "' > '" + (_dir / "replay.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(_dir / "replay.log");
  std::string replayed;
  std::istringstream lines(ReadFile(out / "trace.jsonl"));
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"state\":") != std::string::npos) replayed = line;
  ASSERT_FALSE(replayed.empty()) << "the replay wrote no state";

  simdjson::dom::parser pa, pb;
  simdjson::dom::element want = pa.parse(recorded), got;
  ASSERT_FALSE(pb.parse(replayed)["state"].get(got));
  EXPECT_EQ(Difference(want, got, "state", 1e-4), "") << "window: " << recorded << "\nreplay: " << replayed;
}

// The command line: `tervane demo --record FILE` writes the scenario when the app is ended (here
// by SIGTERM, as the window's close box would), and its trace gets the state to reach.
TEST_F(SessionRecording, DemoRecordsUntilTheAppEnds) {
  const fs::path home = _dir / "home", scenario = _dir / "demo.json", trace = _dir / "trace.jsonl";
  fs::create_directories(home);
  const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                              "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_CACHE_HOME='" +
                              (home / "cache").string() +
                              "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent NO_AT_BRIDGE=1 GDK_BACKEND=x11 "
                              "timeout -s TERM 8 " + std::string(TERVANE_BINARY) +
                              " demo --scale 0.3 --help-overlay never --record '" + scenario.string() + "' --trace '" +
                              trace.string() + "' > '" + (_dir / "demo.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(_dir / "demo.log");
  EXPECT_EQ(WEXITSTATUS(status), 124) << "the demo ended before it was asked to:\n" << ReadFile(_dir / "demo.log");
  const std::string text = ReadFile(scenario);
  EXPECT_NE(text.find("\"webUrl\": \"https://boutique.lunavo.test\""), std::string::npos) << text;
  EXPECT_NE(text.find("{\"snapshot\":\"recorded\"}"), std::string::npos) << text;
  EXPECT_NE(ReadFile(trace).find("\"state\":{\"label\":\"recorded\""), std::string::npos) << ReadFile(_dir / "demo.log");
  EXPECT_NE(ReadFile(_dir / "demo.log").find("frames recorded in " + scenario.string()), std::string::npos)
      << ReadFile(_dir / "demo.log");
}

// A trace that cannot be written (a full device) is said when the app ends, and the app then
// exits 1 rather than 0; the recording beside it is written all the same.
TEST_F(SessionRecording, ATraceThatCannotBeWrittenEndsTheAppWithExitOne) {
  const fs::path home = _dir / "home", scenario = _dir / "full.json";
  fs::create_directories(home);
  const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                              "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_CACHE_HOME='" +
                              (home / "cache").string() +
                              "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent NO_AT_BRIDGE=1 GDK_BACKEND=x11 "
                              "timeout --preserve-status -s TERM 5 " + std::string(TERVANE_BINARY) +
                              " demo --scale 0.3 --help-overlay never --record '" + scenario.string() +
                              "' --trace /dev/full > /dev/null 2> '" + (_dir / "demo.err").string() + "'";
  const int status = std::system(command.c_str());
  const std::string err = ReadFile(_dir / "demo.err");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find("tervane: the trace is incomplete: /dev/full: cannot write the trace: No space left on device\n"),
            std::string::npos)
      << err;
  EXPECT_NE(ReadFile(scenario).find("{\"snapshot\":\"recorded\"}"), std::string::npos);
}

}  // namespace
}  // namespace Tervane::Host
