/*
 * Runs the app frame by frame on simulated services and reports its state as JSON. The constructor
 * starts the loopback server, installs the process-wide HTTP client, Java VM, AR device and
 * capture hooks, then makes the world and builds the start scene against them. Each Frame sets the
 * time and touch deltas, lets page loads, network and Android results arrive, and only then runs
 * the world, so the app meets them in that same frame. AfterStep, Screenshot and StateJson are for
 * use between frames. The process-wide services hold raw pointers into this object, which is why
 * teardown follows a strict order.
 */
#include "host/headless/HeadlessApp.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "host/android/AndroidEmulation.h"
#include "host/headless/FrameGatedClient.h"
#include "host/headless/HeadlessWebView.h"
#include "host/gl/DrawnFrameCapture.h"
#include "host/gl/FontFace.h"
#include "host/gl/FontTextMeasure.h"
#include "host/gl/GlRenderer.h"
#include "host/gl/PngWriter.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "host/headless/Scenario.h"
#include "host/sim/SimRoomImage.h"
#include "host/http/CurlClient.h"
#include "platform/http.h"
#include "platform/java.h"
#include "platform/render.h"
#include "platform/ar.h"
#include "platform/ui.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArSessionBootstrap.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArControls.h"

namespace Tervane::Host {

using namespace Tervane::Engine;

namespace {
std::string ColorJson(const Color& c) {
  return "[" + JsonNumber(c.r) + "," + JsonNumber(c.g) + "," + JsonNumber(c.b) + "," + JsonNumber(c.a) + "]";
}
}  // namespace

// Each service is made after those it borrows from: the server's certificate and targets configure
// the curl client, the frame-gated client wraps that one, and the room image reads the simulated
// device.
HeadlessApp::HeadlessApp(Config config, Trace& trace) : _config(std::move(config)), _trace(trace) {
  double sum = 0;
  // Entry i is the running sum up to frame i + 1: steps of 0, 0.02 and 0.03 give the times 0, 0.02
  // and 0.05.
  for (double step : _config.frameSeconds) _frameTimes.push_back(sum += step);
  std::filesystem::create_directories(_config.storage);
  _server = std::make_unique<LoopbackServer>(_config.routes);
  // A failed start throws before any process-wide pointer is set. That matters because the
  // destructor, which clears those pointers, does not run when a constructor throws.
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
  _roomImage = std::make_unique<SimRoomImage>(*_device);
  // The renderer's text metrics from the start, so that the overlay is laid out as it is drawn
  // whether or not a frame is ever drawn; the renderer itself comes with the first capture.
  if (auto face = FontFace::Load(GlRendererOptions{}.fontPath); face) {
    _textMeasure = std::make_shared<FontTextMeasure>(face.Value());
    Ui::SetTextMeasure(_textMeasure);
  }
  // The renderer is made at the first capture that needs it: a run without photos or screenshots
  // never opens EGL.
  _capture = std::make_unique<DrawnFrameCapture>([this] { return Renderer(); });
  _jpeg = std::make_unique<TurboJpegEncoder>();
  // The hooks get plain pointers to the capture and the encoder, so both must stay alive until the
  // hooks are gone.
  _captureHooks = std::make_unique<ScopedCaptureHooks>(_capture.get(), _jpeg.get());

  HostHooks hooks;
  hooks.localNow = [this] {
    // _frame is still 0 while the scene is being built; the clock then reads as at frame 1.
    double t = FrameTime(std::max<std::int64_t>(_frame, 1));
    // The small addition makes up for rounding in summed steps: ten steps of 0.1 add up to just
    // under 1, which floor alone would turn into second 0 instead of 1.
    return AddSeconds(_config.clock, static_cast<std::int64_t>(std::floor(t + 1e-9)));
  };
  hooks.openUrl = [this](std::string_view url) { _trace.Emit("openUrl", JsonString(url)); };
  hooks.draw = [this] {
    _capture->NewFrame();
    // The order of the two tests matters: Renderer() creates the renderer when asked, so it must
    // not be called unless every frame is to be drawn.
    if (_config.drawEveryFrame && Renderer())
      if (auto drawn = _capture->Draw(); !drawn) Log::Error("HeadlessApp: drawing failed - " + drawn.Error().Text());
  };
  _world = std::make_unique<Engine::World>(std::move(hooks));
  _world->SetScreen(_config.screen);
  _world->AddLogSink([this](LogLevel level, std::string_view text) {
    _trace.Emit("log", JsonObject().Add("level", LevelName(level)).Add("text", text));
  });
  if (_config.launchUrl) _world->SetLaunchUrl(*_config.launchUrl);
  // Built last, with the services, screen, log sink and launch URL in place, so that anything
  // logged during the build reaches the trace too.
  _scene = AppScene::BuildStartScene();
}

HeadlessApp::~HeadlessApp() {
  // The app first, then the device (its downloads still hold requests), then the network.
  _android->DrainUiThread();
  _world.reset();
  // Drained a second time so that UI work queued while the world was torn down is done before the
  // objects below go.
  _android->DrainUiThread();
  // The hooks go before the encoder and the capture they point to.
  _captureHooks.reset();
  _jpeg.reset();
  _capture.reset();
  // The renderer borrows the room image, so the link is cut and the renderer destroyed before the
  // image is; the image in turn goes before the device it was made from.
  if (_renderer) _renderer->SetCameraImageSource(nullptr);
  _renderer.reset();
  // Only this app's own text metrics are taken out; if something else has been installed since, it
  // stays.
  if (_textMeasure && &Ui::CurrentTextMeasure() == _textMeasure.get()) Ui::SetTextMeasure(nullptr);
  _textMeasure.reset();
  _roomImage.reset();
  // From here on each process-wide pointer is cleared before its object is destroyed, so that
  // nothing can reach a dead service through it.
  Ar::SetDevice(nullptr);
  _device.reset();
  Java::SetCurrentVm(nullptr);
  _android.reset();
  Http::SetCurrentClient(nullptr);
  // Goes before the curl client it refers to. Its destructor detaches requests that are still
  // pending, which then read as failed.
  _http.reset();
  _curl.reset();
  _server.reset();
}

HeadlessWebView* HeadlessApp::WebView() const { return HeadlessWebView::Current(); }

// Recorded times are looked up; later frames go on from the last one at 1 / fps. With three
// recorded frames ending at 0.05 and 60 fps, frame 4 is at 0.05 + 1/60. With none recorded, the
// max below puts frame 1 at 0 and frame 61 at 1 second. Frame 0 and below give 0.
double HeadlessApp::FrameTime(std::int64_t frame) const {
  const auto known = static_cast<std::int64_t>(_frameTimes.size());
  if (frame <= known) return frame >= 1 ? _frameTimes[static_cast<std::size_t>(frame - 1)] : 0.0;
  const double base = known > 0 ? _frameTimes.back() : 0.0;
  return base + static_cast<double>(frame - std::max<std::int64_t>(known, 1)) / _config.fps;
}

void HeadlessApp::SetScreen(const ScreenInfo& screen) {
  _config.screen = screen;
  _world->SetScreen(screen);
}

// The caller's input supplies the touches and the like; its realTime and deltaTime are overwritten
// here.
void HeadlessApp::Frame(FrameInput input) {
  ++_frame;
  double t = FrameTime(_frame);
  if (_config.onFrame) _config.onFrame(_frame, t);
  input.realTime = t;
  // Agrees with FrameTime: without recorded steps frame 1 is at time 0 and so has a step of 0, and
  // each later one has 1 / fps.
  input.deltaTime = _frame <= static_cast<std::int64_t>(_config.frameSeconds.size())
                        ? _config.frameSeconds[static_cast<std::size_t>(_frame - 1)]
                        : (_frame == 1 ? 0.0 : 1.0 / _config.fps);
  // Touch deltas follow each finger from the frame before.
  std::map<int, glm::vec2> now;
  for (auto& touch : input.touches) {
    auto it = _lastTouch.find(touch.fingerId);
    // A touch that has just begun gets a zero delta even if its finger id was known a frame ago. A
    // finger held from (100, 200) to (110, 205) gets (10, 5).
    bool known = it != _lastTouch.end() && touch.phase != TouchPhase::Began;
    touch.deltaPosition = known ? touch.position - it->second : glm::vec2(0.0f);
    if (touch.phase != TouchPhase::Ended && touch.phase != TouchPhase::Cancelled) now[touch.fingerId] = touch.position;
  }
  // Replacing the whole map also forgets fingers that ended or are missing from this frame's
  // input, so none can later produce a jump from an old position.
  _lastTouch = std::move(now);
  HeadlessWebView::DeliverDue(_frame);
  _http->Poll();
  _android->Poll();
  _world->RunFrame(input);
  _android->DrainUiThread();
  if (_config.afterFrame) _config.afterFrame();
}

// Tries once only. After a failure each later call returns null at once, so the warning is traced
// a single time and the slow set-up is not repeated every frame.
GlRenderer* HeadlessApp::Renderer() {
  if (_rendererTried) return _renderer.get();
  _rendererTried = true;
  if (auto renderer = GlRenderer::Create(); renderer) {
    _renderer = std::move(renderer.Value());
    _renderer->SetCameraImageSource(_roomImage.get());
  } else {
    _trace.Emit("log", JsonObject().Add("level", "warning").Add("text", "HeadlessApp: no renderer, photos and screenshots fail - " + renderer.Error().Text()));
  }
  return _renderer.get();
}

Result<bool> HeadlessApp::Screenshot(const std::filesystem::path& file) {
  if (!Renderer()) return Failure{file.string(), "no renderer on this machine"};
  auto shot = _capture->Capture();
  if (!shot) return shot.Error();
  return WritePng(*shot.Value(), file.string());
}

void HeadlessApp::Frames(std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) Frame();
}

void HeadlessApp::AfterStep() {
  // UI work still in the queue may hold Java handles, so it has to finish before they are counted.
  _android->DrainUiThread();
  auto violations = _android->Violations();
  // The emulation's list keeps its old entries, so only the new tail is traced: with 2 reported
  // and 5 in the list, entries 2 to 4 go out. Leaked handles have no such mark and are traced
  // again at every step while any remain.
  for (std::size_t i = _reportedViolations; i < violations.size(); ++i)
    _trace.Emit("java", JsonObject().Add("violation", violations[i]));
  _reportedViolations = violations.size();
  if (auto live = _android->LiveHandles(); live > 0)
    _trace.Emit("java", JsonObject().Add("leaked", static_cast<std::int64_t>(live)));
}

namespace {

std::string Vec3Json(const glm::vec3& v) {
  return "[" + JsonNumber(v.x) + "," + JsonNumber(v.y) + "," + JsonNumber(v.z) + "]";
}

// Returns finished JSON, a quoted name or the bare word null, so callers must use AddRaw; Add
// would quote it again. LabelText below works the same way.
std::string NameOrNull(const Ref<Object>& o) { return o ? JsonString(o->Name()) : "null"; }

// Every group and button of the AR controls with whether it is shown, by object name.
std::string OverlayJson(const Ref<AR::ArControls>& controls) {
  JsonObject overlay;
  if (!controls) return overlay.Text();
  std::map<std::string, int> seen;
  std::vector<Ref<Object>> stack{controls->GameObject().Self()};
  while (!stack.empty()) {
    Ref<Object> o = std::move(stack.back());
    stack.pop_back();
    const std::string& name = o->Name();
    // The name must be longer than the suffix: "ScaleGroup" counts, a plain "Group" does not.
    bool named = name.size() > 5 && name.compare(name.size() - 5, 5, "Group") == 0;
    if (named || o->GetComponent<Button>() || name == "RotateStrip" || name == "Angle" || name == "Row") {
      std::string key = name;
      // Keys must differ within the object: the first "Row" keeps its name, the next ones become
      // "Row#2" and "Row#3".
      if (int n = seen[name]++; n > 0) key += "#" + std::to_string(n + 1);
      auto rect = o->GetComponent<UiRect>();
      overlay.Add(key, rect ? rect->Shown() : o->ActiveInHierarchy());
    }
    auto children = o->Children();
    // Pushed in reverse so that the first child is popped first. The walk then follows child
    // order, which decides which duplicate gets which number.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return overlay.Text();
}

// Depth first in child order, returning the first match or null. The root itself is not compared,
// and it must not be null.
Ref<Object> FindDescendant(const Ref<Object>& root, std::string_view name) {
  std::vector<Ref<Object>> stack = root->Children();
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    Ref<Object> o = std::move(stack.back());
    stack.pop_back();
    if (o->Name() == name) return o;
    auto children = o->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

std::string LabelText(const Ref<Label>& label) { return label ? JsonString(label->text) : "null"; }

}  // namespace

std::string HeadlessApp::StateJson(const std::string& label) const {
  auto* view = WebView();
  return StateJsonOf(label, _scene, view ? view->Visible() : false,
                     view ? std::optional<std::string>(view->Url()) : std::nullopt);
}

// The scene does not supply everything: the selected object, the house pieces and the light come
// from process-wide state. Without an AR mode the keys are still written, as false, null or empty,
// so readers can count on them; edgeColor is the exception.
std::string HeadlessApp::StateJsonOf(const std::string& label, const AppScene::StartScene& scene, bool webVisible,
                                     const std::optional<std::string>& webUrl) {
  JsonObject state;
  state.Add("label", label);
  JsonObject web;
  web.Add("visible", webVisible);
  if (webUrl)
    web.Add("url", *webUrl);
  else
    web.AddNull("url");
  state.AddRaw("webview", web.Text());

  auto ar = scene.arMode;
  state.Add("inAr", ar ? ar->InAr : false);
  std::string panel = ar ? ar->ActivePanelName() : std::string();
  if (panel.empty())
    state.AddNull("panel");
  else
    state.Add("panel", panel);
  state.AddRaw("hint", ar ? LabelText(ar->HintLabel) : "null");
  // The label's text counts only while its panel is active, so a text left in a hidden panel is
  // not reported as an error.
  bool errorShown = ar && ar->ErrorPanel && ar->ErrorPanel->ActiveInHierarchy();
  state.AddRaw("error", errorShown ? LabelText(ar->ErrorLabel) : "null");
  // An extra key: the download figure shown (the loading panel's line, or the band under the
  // hint while a later model downloads), else null.
  std::string loading = ar ? ar->LoadingProgressText() : std::string();
  if (!loading.empty())
    state.Add("loading", loading);
  else
    state.AddNull("loading");

  JsonObject toolbar;
  auto shown = [](const Ref<Object>& o) { return o && o->ActiveInHierarchy(); };
  toolbar.Add("shown", ar && shown(ar->Toolbar));
  toolbar.Add("photo", ar && ar->PhotoButton && shown(ar->PhotoButton->GameObject().Self()));
  toolbar.Add("next", ar && ar->NextButton && shown(ar->NextButton->GameObject().Self()));
  toolbar.AddRaw("nextLabel", ar ? LabelText(ar->NextLabel) : "null");
  state.AddRaw("toolbar", toolbar.Text());

  auto controls = ar ? ar->Controls() : Ref<AR::ArControls>();
  state.AddRaw("overlay", OverlayJson(controls));
  // Stays null unless the controls, an object named "Angle" and a label below it all exist; the
  // first label found is used.
  std::string angle = "null";
  if (controls)
    if (auto panel = FindDescendant(controls->GameObject().Self(), "Angle"))
      if (auto labels = panel->GetComponentsInChildren<Label>(true); !labels.empty()) angle = JsonString(labels[0]->text);
  state.AddRaw("angle", angle);

  auto selected = AR::PlacedObjectController::Selected;
  state.AddRaw("selected", selected ? JsonString(selected->GameObject().Name()) : "null");
  auto loader = ar ? ar->Loader : Ref<AR::GlbRuntimeLoader>();
  state.AddRaw("pending", loader ? NameOrNull(loader->Pending) : "null");
  std::string placed = "[";
  if (loader)
    for (auto& m : loader->Placed) {
      // Empty references are skipped, so an index in this array need not match the index in
      // Placed.
      if (!m) continue;
      // The text is just "[" until an entry is written, so this test places commas correctly even
      // when the first entries were skipped, which a test on the index would not. The pieces below
      // do the same.
      if (placed.size() > 1) placed += ",";
      auto& t = m->GetTransform();
      placed += JsonObject()
                    .Add("name", m->Name())
                    .AddRaw("position", Vec3Json(t.Position()))
                    .Add("yaw", EulerAngles(t.Rotation()).y)
                    .Add("scale", t.LocalScale().x)
                    .Add("active", m->ActiveInHierarchy())
                    .Text();
    }
  state.AddRaw("placed", placed + "]");
  std::string pieces = "[";
  for (auto& p : AR::HousePieces::Pieces) {
    if (!p) continue;
    if (pieces.size() > 1) pieces += ",";
    pieces += JsonObject()
                  .Add("id", p->Id())
                  .Add("planX", p->PlanX())
                  .Add("planZ", p->PlanZ())
                  .Add("rotation", p->Rotation())
                  .Add("moved", p->Moved())
                  .Text();
  }
  state.AddRaw("pieces", pieces + "]");

  auto placer = ar && ar->Session ? ar->Session->Placer() : Ref<AR::PlaneTapToPlace>();
  JsonObject placerJson;
  placerJson.Add("hasReticle", placer && placer->HasReticle());
  placerJson.Add("onRealFloor", placer && placer->OnRealFloor());
  // Tests whether a height is known, not its value: a floor at 0 is reported as 0, an unknown one
  // as null.
  if (placer && placer->FloorY())
    placerJson.Add("floorY", *placer->FloorY());
  else
    placerJson.AddNull("floorY");
  state.AddRaw("placer", placerJson.Text());

  JsonObject light;
  auto lights = DirectionalLight::AllLights();
  if (!lights.empty())
    light.Add("intensity", lights.front()->intensity);
  else
    light.AddNull("intensity");
  light.AddRaw("ambient", ColorJson(RenderSettings::AmbientLight()));
  state.AddRaw("light", light.Text());

  // The key is left out, not set to null, when there is no background or it has no image.
  if (scene.background)
    if (auto image = scene.background->GetComponent<Image>()) state.AddRaw("edgeColor", ColorJson(image->color));
  return state.Text();
}

}  // namespace Tervane::Host
