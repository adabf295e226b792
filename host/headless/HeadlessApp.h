#pragma once
// The whole app on this machine without a screen: the Android emulation behind the Java bridge,
// real HTTPS over loopback, the scripted web view, a world with the start scene, and a frame
// loop with a fixed time step. The scenario runner drives it, and so do in-process tests.
//
//   Host::MemoryTrace trace;
//   Host::HeadlessApp app({.storage = dir, .routes = {...}}, trace);
//   app.Frames(2);                                  // start-up, then the page has loaded
//   app.WebView()->PostMessage(R"({"action":"share",...})", std::nullopt, true);
//   app.AfterStep();                                // toasts shown, handles checked
//
// Main thread; one at a time per process (it installs process-wide services).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/StartScene.h"
#include "host/headless/LoopbackServer.h"
#include "host/sim/SimulatedArDevice.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"

namespace Tervane::Host {

namespace Android {
class AndroidEmulation;
}
class CurlClient;
class FrameGatedClient;
class HeadlessWebView;
class FontTextMeasure;
class DrawnFrameCapture;
class GlRenderer;
class TurboJpegEncoder;
class ScopedCaptureHooks;
class SimRoomImage;

class HeadlessApp {
 public:
  struct Config {
    std::filesystem::path storage;
    Engine::ScreenInfo screen;
    double fps = 60;
    Engine::LocalDateTime clock{2025, 1, 31, 15, 45, 0};
    std::optional<std::string> launchUrl;
    std::vector<LoopbackServer::Route> routes;
    std::map<std::string, int> framesByUrl;
    SimConfig sim;  // the simulated phone: AR support, camera frames, the room, its pose
    // Draw every frame (a person watching); otherwise a frame is drawn only when something
    // captures it (a photo, a screenshot), which gives the same picture at a fraction of the cost.
    bool drawEveryFrame = false;
    // Called before each frame's work with the frame number and its simulated time.
    std::function<void(std::int64_t frame, double t)> onFrame;
    // Called after each frame, once the UI thread's work of that frame is done (checks of state).
    std::function<void()> afterFrame;
    // The time step of each frame in order, from the first (a recorded session's); frames past
    // its end step 1 / fps.
    std::vector<double> frameSeconds;
  };

  // Starts every service and builds the start scene; throws std::runtime_error when a service
  // cannot start. Does not run a frame.
  HeadlessApp(Config config, Trace& trace);
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  void Frame(Engine::FrameInput input = {});
  void Frames(std::int64_t n);
  // The end of a step: waits for the UI thread, then traces any Java handle left unreleased or
  // released out of order.
  void AfterStep();

  std::int64_t FrameCount() const { return _frame; }
  double FrameTime(std::int64_t frame) const;
  Engine::World& World() { return *_world; }
  Android::AndroidEmulation& Android() { return *_android; }
  SimulatedArDevice& Device() { return *_device; }
  HeadlessWebView* WebView() const;
  const AppScene::StartScene& Scene() const { return _scene; }
  void SetScreen(const Engine::ScreenInfo& screen);
  // Draws the current frame if it was not drawn yet and writes it as a PNG file.
  Engine::Result<bool> Screenshot(const std::filesystem::path& file);
  // The state event of the scenario runner contract.
  std::string StateJson(const std::string& label) const;
  // The same for any host of the start scene (the desktop's), with its web view's state.
  static std::string StateJsonOf(const std::string& label, const AppScene::StartScene& scene, bool webVisible,
                                 const std::optional<std::string>& webUrl);

 private:
  Config _config;
  Trace& _trace;
  // Torn down by hand in the destructor: the app, then the device, then the network.
  std::unique_ptr<LoopbackServer> _server;
  std::unique_ptr<CurlClient> _curl;
  std::unique_ptr<FrameGatedClient> _http;
  std::unique_ptr<Android::AndroidEmulation> _android;
  std::unique_ptr<SimulatedArDevice> _device;
  std::unique_ptr<SimRoomImage> _roomImage;
  // The renderer, made at the first capture (or the first frame with drawEveryFrame): null
  // before, and when no GL context can be made here.
  GlRenderer* Renderer();

  std::shared_ptr<const FontTextMeasure> _textMeasure;  // the toolkit's metrics, installed while this lives
  std::unique_ptr<GlRenderer> _renderer;
  bool _rendererTried = false;
  std::unique_ptr<DrawnFrameCapture> _capture;
  std::unique_ptr<TurboJpegEncoder> _jpeg;
  std::unique_ptr<ScopedCaptureHooks> _captureHooks;
  std::unique_ptr<Engine::World> _world;  // last: torn down before the services it uses
  AppScene::StartScene _scene;
  std::int64_t _frame = 0;
  std::size_t _reportedViolations = 0;
  std::map<int, glm::vec2> _lastTouch;
  std::vector<double> _frameTimes;  // the time of each frame of frameSeconds, summed as the desktop sums them
};

}  // namespace Tervane::Host
