#pragma once
// The whole app in a desktop window the shape of a phone screen: the app's start scene on the
// engine, drawn by the same off-screen renderer as the headless host and shown in the window,
// the real web view (WebKitGTK) stacked over it, the Android emulation with its share sheets,
// toasts and downloads shown on the desktop, real HTTPS, and the simulated AR device in a
// virtual room that the keys walk through.
//
//   gtk_init_check(nullptr, nullptr);
//   Host::DesktopApp::Config config;
//   config.storage = dataDir / "storage";
//   config.routes = shop.Routes();                      // served on loopback, or none: the real network
//   auto app = Host::DesktopApp::Create(std::move(config));
//   if (!app) { print(app.Error().Text()); return 1; }
//   app.Value()->onCloseRequest = [] { /* quit */ };
//   gtk_main();                                          // the window's frame clock runs the frames
//   app.Value()->DeliverLink("tervane://auth?code=...");  // a link handed over by a second launch
//
// Frames: one engine frame per tick of the window's frame clock, in real time (the frame clock's
// time, each step at most 0.1 s), so the virtual room, the toasts and the AR session's timings
// run at the speed a person sees; a slow frame stretches no timer. The renderer draws off-screen
// (EGL, Mesa's llvmpipe without a GPU) at the screen's own size, and the window shows that frame
// scaled down; it draws only while the engine's view shows (the web view does not cover it) or a
// capture asks for the frame (a photo).
//
// Input: the mouse is one finger on the engine's view (Ctrl or Shift at the press: two fingers,
// see PointerTouches); the web view, when shown, takes the mouse itself. Escape is the back key.
// While the web view is hidden, keys move the phone in the room (RoomWalker): the keys in the
// places of W A S D (whatever the layout prints on them), E and Q, and the arrows. F1 shows the
// help. F9 ends a recording of the session (Config::record).
//
// The system browser (App::OpenUrl, the sign-in) is the desktop's default browser; for the hosts
// served on loopback, which no browser of the desktop can reach, it is a browser window of the
// app's own (BrowserWindow), and a link of the app's scheme there comes back to the app.
//
// Threads and lifetime: the GTK main thread only, which is the engine's main thread; one app per
// process (it installs the process's services: the Java VM, the HTTP client, the AR device, the
// web view factory, the capture hooks). Every callback runs on the main thread from the GLib main
// loop. Destroying it closes the window and the share sheets and stops every service, the app's
// objects first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/StartScene.h"
#include "host/desktop/ShareSheet.h"
#include "host/headless/LoopbackServer.h"
#include "host/sim/SimulatedArDevice.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace Tervane::Host {

namespace Android {
class AndroidEmulation;
}
class AndroidSurfaces;
class BrowserWindow;
class WebKitWebView;

class DesktopApp {
 public:
  enum class Help { FirstStart, Always, Never };

  struct Config {
    Engine::ScreenInfo screen;
    double scale = 0;  // window pixels per screen pixel; 0: fit the desktop's work area
    std::filesystem::path storage;  // the device storage (never the home folder)
    std::optional<std::string> launchUrl;  // the app was started by this link
    // Served over HTTPS on loopback with a certificate made at start, which the app alone
    // trusts; the app then reaches these hosts only. Empty: the real network and the system's
    // certificate authorities.
    std::vector<LoopbackServer::Route> routes;
    std::vector<std::string> extraCertificateNames;
    SimConfig sim = DefaultRoom();
    Help help = Help::FirstStart;
    std::filesystem::path helpShownMarker;  // written once the help has been shown (FirstStart)
    // Opens a URI with the desktop; default: its default application for the URI.
    ShareSheet::Opener open;
    // Receives every trace event as well (any thread); may be null.
    Trace* forward = nullptr;
    // Records the session into this scenario of `tervane run` (SessionRecorder), until F9 or the
    // end; its final state goes to the trace as a `state` event labelled RecordedLabel.
    std::filesystem::path record;
    // The recording could not be written, or only in part (main thread, once, after the line on
    // stderr that says so); may be empty.
    std::function<void()> onRecordingLost;
    // The window becomes this application's window (single instance); may be null.
    GtkApplication* application = nullptr;
  };

  // The room of the desktop: a floor, a low table and three walls, found over the first
  // seconds, and the phone at eye height a few steps from the free floor it looks at, with a
  // phone's field of view for the screen's shape.
  static SimConfig DefaultRoom(const Engine::ScreenInfo& screen = {});
  // Opens a URI with the desktop's default application (a browser for https).
  static Engine::Result<bool> OpenWithDesktop(const std::string& uri);
  static constexpr const char* RecordedLabel = "recorded";

  // Builds the window and starts every service and the start scene; the first frame runs on
  // the first tick. Fails (a value) without a display, a renderer or the loopback server.
  static Engine::Result<std::unique_ptr<DesktopApp>> Create(Config config);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The person closed the window (main thread, from the window's own event): the owner then
  // destroys the app, not inside the call.
  std::function<void()> onCloseRequest;

  // A link of the app's scheme reached the running app: delivered as a deep link now (call
  // from the main loop, between frames), and the window comes to the front.
  void DeliverLink(const std::string& url);
  void Present();
  // Ends the recording now, as F9 does (between frames): writes the scenario, its last snapshot,
  // and the state it must reach. Nothing when there is no recording or it has ended.
  void StopRecording();

  GtkWindow* Window() const;
  Engine::World& World();
  const AppScene::StartScene& Scene() const;
  SimulatedArDevice& Device();
  AndroidSurfaces& Surfaces();
  Android::AndroidEmulation& Android();
  // The system browser's windows open now, for the hosts served on loopback (see OpenUrl).
  std::vector<BrowserWindow*> BrowserWindows() const;
  // The shell's web view, or null before the first frame.
  WebKitWebView* WebView() const;
  bool HelpShown() const;
  // Window pixels per screen pixel, and a screen point (origin bottom-left) in the window's
  // coordinates (origin top-left).
  double Scale() const;
  glm::vec2 ScreenToWindow(glm::vec2 screenPoint) const;
  std::int64_t FrameCount() const;
  // The engine's view is shown (the web view does not cover it).
  bool EngineViewShown() const;
  // The window as it is on the display now, as a PNG file.
  Engine::Result<bool> SaveWindowPng(const std::filesystem::path& file) const;

  struct Impl;

 private:
  explicit DesktopApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

}  // namespace Tervane::Host
