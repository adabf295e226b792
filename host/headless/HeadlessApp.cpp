#include "host/headless/HeadlessApp.h"

#include <cmath>
#include <stdexcept>

#include "host/android/AndroidEmulation.h"
#include "host/headless/FrameGatedClient.h"
#include "host/headless/HeadlessWebView.h"
#include "host/headless/Scenario.h"
#include "host/http/CurlClient.h"
#include "platform/http.h"
#include "platform/java.h"
#include "platform/render.h"
#include "platform/ar.h"
#include "platform/ui.h"

namespace Tervane::Host {

using namespace Tervane::Engine;

namespace {
std::string ColorJson(const Color& c) {
  return "[" + JsonNumber(c.r) + "," + JsonNumber(c.g) + "," + JsonNumber(c.b) + "," + JsonNumber(c.a) + "]";
}
}  // namespace

HeadlessApp::HeadlessApp(Config config, Trace& trace) : _config(std::move(config)), _trace(trace) {
  std::filesystem::create_directories(_config.storage);
  _server = std::make_unique<LoopbackServer>(_config.routes);
  if (auto started = _server->Start(); !started) throw std::runtime_error(started.Error().Text());
  CurlClient::Options http;
  http.trustedCaPem = _server->CertificatePem();
  http.connectTo = _server->ConnectTargets();
  http.onlyConnectTo = true;
  _curl = std::make_unique<CurlClient>(std::move(http));
  _http = std::make_unique<FrameGatedClient>(*_curl, _trace, _config.framesByUrl);
  Http::SetCurrentClient(_http.get());
  _android = std::make_unique<Android::AndroidEmulation>(_config.storage, _trace);
  Java::SetCurrentVm(_android.get());

  HeadlessWebView::InstallFactory(_trace);
  _device = std::make_unique<SimulatedArDevice>(_config.sim);
  Ar::SetDevice(_device.get());
  RenderSettings::Reset();

  HostHooks hooks;
  hooks.localNow = [this] {
    double t = FrameTime(std::max<std::int64_t>(_frame, 1));
    return AddSeconds(_config.clock, static_cast<std::int64_t>(std::floor(t + 1e-9)));
  };
  hooks.openUrl = [this](std::string_view url) { _trace.Emit("openUrl", JsonString(url)); };
  _world = std::make_unique<Engine::World>(std::move(hooks));
  _world->SetScreen(_config.screen);
  _world->AddLogSink([this](LogLevel level, std::string_view text) {
    _trace.Emit("log", JsonObject().Add("level", LevelName(level)).Add("text", text));
  });
  if (_config.launchUrl) _world->SetLaunchUrl(*_config.launchUrl);
  _scene = AppScene::BuildStartScene();
}

HeadlessApp::~HeadlessApp() {
  // The app first, then the device (its downloads still hold requests), then the network.
  _android->DrainUiThread();
  _world.reset();
  _android->DrainUiThread();
  Ar::SetDevice(nullptr);
  _device.reset();
  Java::SetCurrentVm(nullptr);
  _android.reset();
  Http::SetCurrentClient(nullptr);
  _http.reset();
  _curl.reset();
  _server.reset();
}

HeadlessWebView* HeadlessApp::WebView() const { return HeadlessWebView::Current(); }

void HeadlessApp::SetScreen(const ScreenInfo& screen) {
  _config.screen = screen;
  _world->SetScreen(screen);
}

void HeadlessApp::Frame(FrameInput input) {
  ++_frame;
  double t = FrameTime(_frame);
  if (_config.onFrame) _config.onFrame(_frame, t);
  input.realTime = t;
  input.deltaTime = _frame == 1 ? 0.0 : 1.0 / _config.fps;
  // Touch deltas follow each finger from the frame before.
  std::map<int, glm::vec2> now;
  for (auto& touch : input.touches) {
    auto it = _lastTouch.find(touch.fingerId);
    bool known = it != _lastTouch.end() && touch.phase != TouchPhase::Began;
    touch.deltaPosition = known ? touch.position - it->second : glm::vec2(0.0f);
    if (touch.phase != TouchPhase::Ended && touch.phase != TouchPhase::Cancelled) now[touch.fingerId] = touch.position;
  }
  _lastTouch = std::move(now);
  HeadlessWebView::DeliverDue(_frame);
  _http->Poll();
  _android->Poll();
  _world->RunFrame(input);
  _android->DrainUiThread();
}

void HeadlessApp::Frames(std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) Frame();
}

void HeadlessApp::AfterStep() {
  _android->DrainUiThread();
  auto violations = _android->Violations();
  for (std::size_t i = _reportedViolations; i < violations.size(); ++i)
    _trace.Emit("java", JsonObject().Add("violation", violations[i]));
  _reportedViolations = violations.size();
  if (auto live = _android->LiveHandles(); live > 0)
    _trace.Emit("java", JsonObject().Add("leaked", static_cast<std::int64_t>(live)));
}

std::string HeadlessApp::StateJson(const std::string& label) const {
  JsonObject state;
  state.Add("label", label);
  JsonObject web;
  auto* view = WebView();
  web.Add("visible", view ? view->Visible() : false);
  if (view)
    web.Add("url", view->Url());
  else
    web.AddNull("url");
  state.AddRaw("webview", web.Text());
  state.Add("inAr", _scene.arMode ? _scene.arMode->InAr : false);
  if (_scene.background)
    if (auto image = _scene.background->GetComponent<Image>()) state.AddRaw("edgeColor", ColorJson(image->color));
  return state.Text();
}

}  // namespace Tervane::Host
