/*
 * Runs the engine's world in a GTK window that stands for a phone's screen, with a simulated AR
 * device, an emulated Android and a WebKit page around it. Start builds the parts in the order
 * they depend on one another and registers the process-wide ones (HTTP client, Java VM, AR device,
 * web view factory); TearDown clears those registrations before it destroys the objects behind
 * them. GTK's signal handlers collect mouse and key input, which the frame clock's tick passes to
 * Frame; that polls the services, runs the world and copies the drawn picture into the window.
 * Whether the page covers the engine's view decides who gets the typing and whether the engine
 * draws.
 */
#include "host/desktop/DesktopApp.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

#include "host/android/AndroidEmulation.h"
#include "host/desktop/AndroidSurfaces.h"
#include "host/desktop/BrowserContext.h"
#include "host/desktop/BrowserWindow.h"
#include "host/desktop/FrameView.h"
#include "host/desktop/HelpOverlay.h"
#include "host/desktop/MainThreadTrace.h"
#include "host/desktop/PointerTouches.h"
#include "host/desktop/RecordedHttpClient.h"
#include "host/desktop/RoomWalker.h"
#include "host/desktop/ScreenOption.h"
#include "host/desktop/SessionRecorder.h"
#include "host/desktop/WatchedHttpClient.h"
#include "host/desktop/WebKitWebView.h"
#include "host/gl/DrawnFrameCapture.h"
#include "host/gl/GlRenderer.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "host/headless/HeadlessApp.h"
#include "host/http/CurlClient.h"
#include "host/sim/SimRoomImage.h"
#include "platform/ar.h"
#include "platform/http.h"
#include "platform/java.h"
#include "platform/render.h"
#include "platform/webview.h"
#include "shell/AppConfig.h"

namespace Tervane::Host {

using namespace Tervane::Engine;

namespace {

// The longest time one frame may advance the world. After a pause of 5 s, the next frame steps by
// 0.1 s rather than making the world jump.
constexpr double MaxStepSeconds = 0.1;
// The interval of the service timer. The timer's work is done only when the last frame began at
// least two intervals, 200 ms, ago.
constexpr guint ServicePollMs = 100;

constexpr char Css[] = R"CSS(
.tervane-toast { background-color: rgba(50, 50, 50, 0.94); color: #ffffff; border-radius: 20px; padding: 10px 20px; }
.tervane-download { background-color: rgba(255, 255, 255, 0.96); color: #222222; border-radius: 10px; padding: 8px 12px; }
.tervane-help-veil { background-color: rgba(0, 0, 0, 0.62); }
.tervane-help { background-color: #ffffff; color: #222222; border-radius: 14px; padding: 18px 20px; }
.tervane-help-title { font-weight: bold; font-size: 130%; }
.tervane-help-hint { color: #666666; }
.tervane-share-title { font-weight: bold; font-size: 120%; }
.tervane-share-heading { color: #777777; font-size: 85%; }
)CSS";

// The provider belongs to the GDK screen, not to one window, so a second DesktopApp in the same
// process must not add it again. The plain static flag relies on GTK's rule that it is used from
// one thread.
void InstallCss() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, Css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so ours can go.
  g_object_unref(css);
}

// The room keys by their place on the keyboard (X keycodes of evdev: the keys of W A S D, E
// and Q on a US keyboard), so that the same keys walk on any layout; the letters themselves
// where the keycodes are not evdev's.
struct PlacedKey {
  guint16 keycode;
  guint keyval;
  RoomWalker::Move move;
};
constexpr PlacedKey PlacedKeys[] = {
    {25, GDK_KEY_w, RoomWalker::Move::Forward}, {38, GDK_KEY_a, RoomWalker::Move::Left},
    {39, GDK_KEY_s, RoomWalker::Move::Back},    {40, GDK_KEY_d, RoomWalker::Move::Right},
    {26, GDK_KEY_e, RoomWalker::Move::Up},      {24, GDK_KEY_q, RoomWalker::Move::Down},
};

// Arrow keys are matched by keyval, room keys by their place first: the key that types Z on a
// French keyboard has keycode 25 and gives Forward. For a key that means no move the result is
// empty, and OnKey then lets GTK pass the event on.
std::optional<RoomWalker::Move> MoveOf(const GdkEventKey& key) {
  switch (key.keyval) {
    case GDK_KEY_Up: return RoomWalker::Move::LookUp;
    case GDK_KEY_Down: return RoomWalker::Move::LookDown;
    case GDK_KEY_Left: return RoomWalker::Move::TurnLeft;
    case GDK_KEY_Right: return RoomWalker::Move::TurnRight;
    default: break;
  }
  for (const auto& k : PlacedKeys)
    if (key.hardware_keycode == k.keycode) return k.move;
  bool evdevKey = false;
  for (const auto& k : PlacedKeys) evdevKey = evdevKey || key.hardware_keycode == k.keycode;
  if (!evdevKey)
    for (const auto& k : PlacedKeys)
      if (gdk_keyval_to_lower(key.keyval) == k.keyval) return k.move;
  return std::nullopt;
}

// What the keyboard prints on each room key, for the help.
HelpOverlay::KeyNames KeyNamesOf(GdkDisplay* display) {
  HelpOverlay::KeyNames names;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  auto name = [keymap](guint16 keycode, const std::string& fallback) {
    guint keyval = 0;
    if (!keymap || !gdk_keymap_translate_keyboard_state(keymap, keycode, GdkModifierType(0), 0, &keyval, nullptr,
                                                        nullptr, nullptr))
      return fallback;
    gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
    if (!g_unichar_isgraph(c)) return fallback;
    // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies it.
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    return std::string(utf8);
  };
  names.forward = name(25, names.forward);
  names.left = name(38, names.left);
  names.back = name(39, names.back);
  names.right = name(40, names.right);
  names.up = name(26, names.up);
  names.down = name(24, names.down);
  return names;
}

// The wall-clock time in the desktop's time zone, for the engine's localNow hook and for the
// recording.
LocalDateTime LocalNow() {
  GDateTime* now = g_date_time_new_now_local();
  LocalDateTime t{g_date_time_get_year(now), g_date_time_get_month(now),  g_date_time_get_day_of_month(now),
                  g_date_time_get_hour(now), g_date_time_get_minute(now), g_date_time_get_second(now)};
  g_date_time_unref(now);
  return t;
}

// Where the desktop can show the window: the work area of the monitor it will open on.
void WorkArea(int& width, int& height) {
  width = 1280;
  height = 1024;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some desktops name no primary monitor; the first one stands in for it.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width > 0 && area.height > 0) {
    width = area.width;
    height = area.height;
  }
}

// The comparison is exact: an inset of a single pixel makes the safe area differ from the screen,
// and BuildWindow then adds the bands.
bool FullSafeArea(const ScreenInfo& s) {
  return s.safeArea == Rect{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
}

}  // namespace

// The whole state of the app. GTK's callbacks hold a raw pointer to this object, so it must not
// move, and TearDown must disconnect them before it goes.
struct DesktopApp::Impl {
  Config config;
  DesktopApp* owner = nullptr;
  // Window pixels per pixel of the phone's screen; BuildWindow takes it from the config or works
  // it out to fit the desktop.
  double scale = 1;
  int windowWidth = 0, windowHeight = 0;

  GtkWidget* window = nullptr;  // our reference
  GtkWidget* overlay = nullptr;
  std::unique_ptr<FrameView> frameView;
  GtkWidget* bands = nullptr;  // the parts of the screen outside its safe area, or null
  std::unique_ptr<MainThreadTrace> trace;
  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<CurlClient> curl;
  std::unique_ptr<SessionRecorder> recorder;  // while recording (and after, until the end)
  std::unique_ptr<RecordedHttpClient> recordedHttp;
  // The client the engine sees. It wraps recordedHttp, which wraps curl, so the three are built
  // from curl outwards and destroyed from here inwards.
  std::unique_ptr<WatchedHttpClient> http;
  std::unique_ptr<Android::AndroidEmulation> android;
  std::unique_ptr<AndroidSurfaces> surfaces;
  std::unique_ptr<BrowserContext> browser;
  std::unique_ptr<SimulatedArDevice> device;
  std::unique_ptr<SimRoomImage> roomImage;
  std::unique_ptr<GlRenderer> renderer;
  std::unique_ptr<DrawnFrameCapture> capture;
  std::unique_ptr<TurboJpegEncoder> jpeg;
  std::unique_ptr<ScopedCaptureHooks> captureHooks;
  std::unique_ptr<Engine::World> world;
  AppScene::StartScene scene;
  std::unique_ptr<HelpOverlay> help;
  std::set<std::string> loopbackOrigins;  // the origins the loopback server serves
  std::vector<std::unique_ptr<BrowserWindow>> browserWindows;

  WebKitWebView* webView = nullptr;  // the shell's, owned by its component
  std::unique_ptr<PointerTouches> touches;
  RoomWalker walker;
  int backKeys = 0;  // Escape presses not yet given to a frame
  // Where the fingers still down were at the last frame, by finger id, in the phone's screen
  // pixels; Frame derives deltaPosition from it.
  std::map<int, glm::vec2> lastTouch;
  // The result of ComputeEngineViewShown at the last frame. OnKey and the draw hook read this
  // copy, so they change over together, when Frame notices the change.
  bool engineViewShown = true;
  guint tick = 0;
  guint servicePoll = 0;
  // The frame clock's time at the last frame, in microseconds; negative before the first one,
  // whose step is therefore 0.
  gint64 lastClock = -1;
  gint64 lastFrameAt = 0;  // monotonic microseconds
  // The sum of the clamped steps. It falls behind the wall clock when frames stop, so the time of
  // a pause is mostly left out.
  double realTime = 0;
  std::int64_t frame = 0;
  // How many of the Java bridge's violations have been reported; Frame goes on from this index.
  std::size_t reportedViolations = 0;
  // Set by the first failure to draw or to read back a frame, so that a lasting fault does not
  // fill the log at frame rate.
  bool drawFailureLogged = false;
  // The frame as read back from the renderer, kept between frames so that its memory can be used
  // again.
  std::vector<std::uint8_t> pixels;

  // Also runs when Start fails half-way, so TearDown must cope with any of the parts being absent.
  ~Impl() { TearDown(); }

  Result<bool> Start();
  void BuildWindow();
  void TearDown();
  void Frame(gint64 clockMicros);
  void PlaceWebView(WebKitWebView& view);
  bool ComputeEngineViewShown() const;
  void OpenUrl(std::string_view url);
  void StopRecording();
  // The window counts y downwards from the top, the phone's screen upwards from the bottom. At
  // scale 0.4 on a screen 2400 high, the window point (40, 40) becomes (100, 2300). ScreenToWindow
  // goes the other way.
  glm::vec2 ToScreen(double x, double y) const {
    return {static_cast<float>(x / scale), static_cast<float>(config.screen.height - y / scale)};
  }

  // GTK's signal handlers, with this object as their data.
  static gboolean OnTick(GtkWidget*, GdkFrameClock* clock, gpointer self);
  static gboolean OnServicePoll(gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static void OnWebViewParentSet(GtkWidget* widget, GtkWidget*, gpointer self);
  static gboolean OnDrawBands(GtkWidget*, cairo_t* cr, gpointer self);
};

// A room 6 m wide and 7 m deep: the floor reaches from z = -2 to z = 5, where the back wall
// stands, and the side walls are at x = -3 and 3. The rising detectAfter values let the planes
// turn up one after another, floor first, the way a phone finds them.
SimConfig DesktopApp::DefaultRoom(const Engine::ScreenInfo& screen) {
  SimConfig sim;
  auto plane = [](const char* id, Ar::PlaneAlignment alignment, glm::vec3 center, glm::vec2 size, float yaw,
                  double after) {
    SimPlane p;
    p.id = id;
    p.alignment = alignment;
    p.center = center;
    p.size = size;
    p.yaw = yaw;
    p.detectAfter = after;
    return p;
  };
  using A = Ar::PlaneAlignment;
  sim.room.planes = {
      plane("sol", A::HorizontalUp, {0, 0, 1.5f}, {6, 7}, 0, 0.5),
      plane("table-basse", A::HorizontalUp, {1.6f, 0.45f, 1.6f}, {1.0f, 0.6f}, 0, 1.2),
      plane("mur-fond", A::Vertical, {0, 1.3f, 5.0f}, {6, 2.6f}, 0, 2.0),
      plane("mur-gauche", A::Vertical, {-3, 1.3f, 1.5f}, {7, 2.6f}, -90, 2.5),
      plane("mur-droit", A::Vertical, {3, 1.3f, 1.5f}, {7, 2.6f}, 90, 2.5),
  };
  // 4.2 m from the ring: a 2 m sofa turned a little still fits across a portrait phone's view.
  sim.camera.position = {0, 1.4f, -1.0f};
  sim.camera.pitch = -18.4f;
  sim.camera.fovY = PhoneFieldOfViewY(screen.width, screen.height);
  return sim;
}

Result<bool> DesktopApp::OpenWithDesktop(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
  // The message belongs to the GError, so it is copied before the error is freed.
  std::string why = error ? error->message : "no application for it";
  g_clear_error(&error);
  return Failure{"open " + uri, why};
}

// A missing display is an ordinary Failure the caller can report, while a second world in the
// process is a broken contract. When Start fails, the half-built app is destroyed on return, and
// its destructor undoes what had been set up.
Result<std::unique_ptr<DesktopApp>> DesktopApp::Create(Config config) {
  if (!gdk_display_get_default()) return Failure{"DesktopApp", "GTK has no display"};
  if (Engine::World::CurrentOrNull()) FailContract("DesktopApp::Create: another world is running in this process");
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  std::unique_ptr<DesktopApp> app(new DesktopApp(std::move(impl)));
  // Set before Start, because the callbacks Start hands out reach the public object through it.
  app->_impl->owner = app.get();
  if (auto started = app->_impl->Start(); !started) return started.Error();
  return app;
}

DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// Defined where Impl is a complete type, which the unique_ptr needs in order to delete it.
DesktopApp::~DesktopApp() = default;

// Makes the window and connects its signals without showing it; Start shows it once the objects
// the handlers use exist.
void DesktopApp::Impl::BuildWindow() {
  InstallCss();
  const ScreenInfo& screen = config.screen;
  scale = config.scale;
  // Written as a negation so that a NaN is treated like zero or a negative scale: the window is
  // then fitted to the desktop.
  if (!(scale > 0)) {
    int w, h;
    WorkArea(w, h);
    scale = ScreenOption::FitScale(screen, w, h);
  }
  // Rounded to whole pixels and kept at 1 or more: a screen of 1080 x 2400 at scale 0.4 gives a
  // window of 432 x 960.
  windowWidth = std::max(1, static_cast<int>(std::lround(screen.width * scale)));
  windowHeight = std::max(1, static_cast<int>(std::lround(screen.height * scale)));

  window = config.application ? gtk_application_window_new(config.application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Our own reference keeps the pointer valid until TearDown releases it, even if GTK destroys the
  // window earlier.
  g_object_ref_sink(window);
  gtk_window_set_title(GTK_WINDOW(window), "Tervane");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  overlay = gtk_overlay_new();
  frameView = std::make_unique<FrameView>(windowWidth, windowHeight);
  gtk_container_add(GTK_CONTAINER(overlay), frameView->Widget());
  if (!FullSafeArea(screen)) {
    bands = gtk_drawing_area_new();
    g_signal_connect(bands, "draw", G_CALLBACK(OnDrawBands), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bands);
    // Without pass-through the bands, which cover the whole view, would take the mouse events
    // meant for the engine's view.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), bands, TRUE);
  }
  // At the phone's own size even in a larger window (a tiling window manager's): the page, the
  // engine's view and the mouse keep one geometry.
  gtk_widget_set_halign(overlay, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(overlay, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(window), overlay);

  // Connected on the window, so OnKey sees a key before the focused widget does. Returning TRUE
  // there keeps the key from the page.
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  GtkWidget* view = frameView->Widget();
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), this);
}

// The order matters: each part is given pointers or references to those built before it, and the
// tick and the timer come last because their callbacks use the parts without checking for null. On
// a failure it returns at once and leaves the cleaning up to TearDown.
Result<bool> DesktopApp::Impl::Start() {
  if (config.storage.empty()) return Failure{"DesktopApp", "no device storage folder"};
  std::error_code ec;
  // The overload with an error code does not throw when the storage folder does not exist yet;
  // create_directories below then makes the folder and sets ec anew.
  if (const char* home = g_get_home_dir(); home && std::filesystem::equivalent(config.storage, home, ec))
    return Failure{"DesktopApp", "the device storage must be a folder of its own, not the home folder " +
                                     std::string(home)};
  std::filesystem::create_directories(config.storage, ec);
  if (ec) return Failure{config.storage.string(), "cannot create the device storage: " + ec.message()};
  touches = std::make_unique<PointerTouches>(config.screen.dpi);
  BuildWindow();

  trace = std::make_unique<MainThreadTrace>(config.forward);
  // This local hides the member of the same name until the end of the function, hence this->http
  // below.
  CurlClient::Options http;
  // With routes given, the HTTP client gets the loopback server's certificate and targets and is
  // told to connect to nothing else. The origins are kept so that OpenUrl can tell these addresses
  // from others.
  if (!config.routes.empty()) {
    server = std::make_unique<LoopbackServer>(config.routes, config.extraCertificateNames);
    if (auto started = server->Start(); !started) return started.Error();
    http.trustedCaPem = server->CertificatePem();
    http.connectTo = server->ConnectTargets();
    http.onlyConnectTo = true;
    for (const auto& route : config.routes) loopbackOrigins.insert(Web::OriginOf(route.url));
  }
  curl = std::make_unique<CurlClient>(std::move(http));
  if (!config.record.empty()) {
    recorder = std::make_unique<SessionRecorder>(
        config.record, SessionRecorder::Start{.webUrl = AR::AppConfig::WebUrl(),
                                              .screen = config.screen,
                                              .launchUrl = config.launchUrl,
                                              .clock = LocalNow(),
                                              .sim = config.sim});
    // The observer uses the recorder through this object, so TearDown takes it away before the
    // recorder is destroyed.
    WebKitWebView::SetPageObserver([this](std::string_view kind, const std::string& value, const std::string& origin) {
      recorder->Page(kind, value, origin);
    });
  }
  // The recorder is null when nothing is recorded; the chain of clients is the same either way.
  recordedHttp = std::make_unique<RecordedHttpClient>(*curl, recorder.get());
  this->http = std::make_unique<WatchedHttpClient>(*recordedHttp, *trace);
  Http::SetCurrentClient(this->http.get());
  // The emulation reports trouble by throwing; here that becomes a Failure, like the other ways
  // Start can fail.
  try {
    android = std::make_unique<Android::AndroidEmulation>(config.storage, *trace);
  } catch (const std::exception& e) {
    return Failure{"DesktopApp", std::string("the Android emulation cannot start: ") + e.what()};
  }
  Java::SetCurrentVm(android.get());
  ShareSheet::Opener open = config.open ? config.open : ShareSheet::Opener(&DesktopApp::OpenWithDesktop);
  const Rect& safe = config.screen.safeArea;
  // The status bar: the screen's top inset, else the 24 dp a phone's status bar takes.
  int statusBar = static_cast<int>(std::lround((config.screen.height - safe.y - safe.height) * scale));
  // One dp is 1/160 inch: at 400 dpi and scale 0.4, 24 dp come to 24 * 0.4 * 400 / 160 = 24 window
  // pixels.
  if (statusBar <= 0) statusBar = static_cast<int>(std::lround(24 * scale * config.screen.dpi / 160.0));
  surfaces = std::make_unique<AndroidSurfaces>(GTK_WINDOW(window), GTK_OVERLAY(overlay), statusBar,
                                               android->StorageRoot(), open);
  trace->SetHandler([this](const std::string& key, const std::string& json) { surfaces->Show(key, json); });

  BrowserContext::Options browsing;
  if (server) {
    // The set drops names that are both extra certificate names and targets of the server. The
    // browser accepts the server's certificate for these hosts.
    std::set<std::string> hosts(config.extraCertificateNames.begin(), config.extraCertificateNames.end());
    for (const auto& target : server->ConnectTargets()) hosts.insert(target.host);
    browsing.trusted = {{server->CertificatePem(), {hosts.begin(), hosts.end()}}};
    browsing.connectTo = server->ConnectTargets();
  }
  auto made = BrowserContext::Create(std::move(browsing));
  if (!made) return made.Error();
  browser = std::move(made.Value());
  WebKitWebView::InstallFactory(*browser, [this](WebKitWebView& view) { PlaceWebView(view); });

  device = std::make_unique<SimulatedArDevice>(config.sim);
  Ar::SetDevice(device.get());
  RenderSettings::Reset();
  roomImage = std::make_unique<SimRoomImage>(*device);
  auto renderer = GlRenderer::Create();
  if (!renderer) return renderer.Error();
  this->renderer = std::move(renderer.Value());
  this->renderer->SetCameraImageSource(roomImage.get());
  // The callback looks the renderer up when called. It needs this->, as the local of the same name
  // is a Result that has already been moved from.
  capture = std::make_unique<DrawnFrameCapture>([this] { return this->renderer.get(); });
  jpeg = std::make_unique<TurboJpegEncoder>();
  captureHooks = std::make_unique<ScopedCaptureHooks>(capture.get(), jpeg.get());

  HostHooks hooks;
  hooks.localNow = [] { return LocalNow(); };
  // A model's import runs on a worker while the window's frames go on.
  hooks.workers = WorkerWait::Poll;
  hooks.openUrl = [this](std::string_view url) { OpenUrl(url); };
  // NewFrame comes before the early return, so the capture learns of a new frame even when the
  // page covers the view and nothing is drawn.
  hooks.draw = [this] {
    capture->NewFrame();
    if (!engineViewShown) return;
    if (auto drawn = capture->Draw(); !drawn && !drawFailureLogged) {
      drawFailureLogged = true;
      Log::Error("DesktopApp: drawing failed - " + drawn.Error().Text());
    }
  };
  world = std::make_unique<Engine::World>(std::move(hooks));
  world->SetScreen(config.screen);
  // The trace gets log lines of every level; stderr gets those above or below Info, but not Info
  // itself.
  world->AddLogSink([this](LogLevel level, std::string_view text) {
    trace->Emit("log", JsonObject().Add("level", LevelName(level)).Add("text", text));
    if (level != LogLevel::Info) std::cerr << "tervane: " << LevelName(level) << ": " << text << "\n";
  });
  // Given to the world before the scene is built and the first frame runs.
  if (config.launchUrl) world->SetLaunchUrl(*config.launchUrl);
  scene = AppScene::BuildStartScene();

  help = std::make_unique<HelpOverlay>(GTK_OVERLAY(overlay), KeyNamesOf(gtk_widget_get_display(window)), windowWidth,
                                       scale * config.screen.dpi / 160.0);
  bool showHelp = config.help == Help::Always;
  // The marker file is written as soon as the help is due, so the next start finds it and leaves
  // the help hidden. With no marker path, FirstStart shows the help at each start.
  if (config.help == Help::FirstStart) {
    showHelp = config.helpShownMarker.empty() || !std::filesystem::exists(config.helpShownMarker, ec);
    if (showHelp && !config.helpShownMarker.empty()) {
      std::filesystem::create_directories(config.helpShownMarker.parent_path(), ec);
      std::ofstream(config.helpShownMarker) << "The desktop app's help has been shown once.\n";
    }
  }
  help->SetShown(showHelp);

  // From here on GTK calls back into this object, once the main loop runs again.
  tick = gtk_widget_add_tick_callback(window, OnTick, this, nullptr);
  servicePoll = g_timeout_add(ServicePollMs, OnServicePoll, this);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(frameView->Widget());
  return true;
}

// Works on a half-started app as well: steps that need an object test for it first. The tick and
// the timer go before the parts they use, so no frame can run in between.
void DesktopApp::Impl::TearDown() {
  // The recording is finished first, while the scene and the web view, whose state it stores,
  // still exist.
  if (world) StopRecording();
  if (servicePoll) g_source_remove(servicePoll);
  servicePoll = 0;
  if (tick) gtk_widget_remove_tick_callback(window, tick);
  tick = 0;
  // These windows use the browser context and the main window, so they must close before both.
  browserWindows.clear();
  // The app first, then the device's services, then the network, then the window.
  if (android) android->DrainUiThread();
  world.reset();
  // Drained a second time for work posted while the world was being destroyed, since the emulation
  // itself goes later.
  if (android) android->DrainUiThread();
  captureHooks.reset();
  jpeg.reset();
  capture.reset();
  // The renderer holds a plain pointer to roomImage, which in turn refers to the device; hence the
  // order renderer, image, device.
  if (renderer) renderer->SetCameraImageSource(nullptr);
  renderer.reset();
  roomImage.reset();
  if (device) Ar::SetDevice(nullptr);
  device.reset();
  if (browser) Web::SetBackendFactory(nullptr);
  if (webView) g_signal_handlers_disconnect_by_data(webView->Widget(), this);
  webView = nullptr;
  // The handler shows things on the surfaces, and the trace outlives them.
  if (trace) trace->SetHandler(nullptr);
  surfaces.reset();
  if (android) Java::SetCurrentVm(nullptr);
  android.reset();
  // The browser's proxy and the HTTP client close their connections to the loopback server
  // before it stops; a connection kept alive would hold the server's stop until it times out.
  browser.reset();
  if (http) Http::SetCurrentClient(nullptr);
  http.reset();
  recordedHttp.reset();
  if (recorder) WebKitWebView::SetPageObserver(nullptr);
  recorder.reset();
  curl.reset();
  server.reset();
  trace.reset();
  help.reset();
  if (window) {
    g_signal_handlers_disconnect_by_data(window, this);
    if (frameView) g_signal_handlers_disconnect_by_data(frameView->Widget(), this);
    // Destroys the widgets inside as well, overlay and bands among them. The help and the
    // surfaces, which were built on this overlay, are gone by then.
    gtk_widget_destroy(window);
    g_object_unref(window);
    window = nullptr;
  }
  frameView.reset();
}

// Called by the factory installed in Start for a web view it makes. The newest view becomes the
// one followed; the handler on the view before it is disconnected, so its removal later has no
// effect here.
void DesktopApp::Impl::PlaceWebView(WebKitWebView& view) {
  if (webView) g_signal_handlers_disconnect_by_data(webView->Widget(), this);
  webView = &view;
  GtkWidget* widget = view.Widget();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), widget);
  // Just over the engine's view: under the status bar, the toasts, the downloads and the help.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay), widget, 0);
  view.SetPixelScale(scale);
  // CSS pixels of the phone: 160 per inch of its screen, so the page lays out as it would there.
  webkit_web_view_set_zoom_level(reinterpret_cast<::WebKitWebView*>(widget), scale * config.screen.dpi / 160.0);
  // Connected after the widget was added to the overlay, so that adding it does not set off the
  // handler.
  g_signal_connect(widget, "parent-set", G_CALLBACK(OnWebViewParentSet), this);
}

// Fires for a new parent too, which is ignored. Having no parent means the view has left the
// window, and webView is cleared before it can dangle.
void DesktopApp::Impl::OnWebViewParentSet(GtkWidget* widget, GtkWidget*, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  if (gtk_widget_get_parent(widget)) return;
  g_signal_handlers_disconnect_by_data(widget, self);
  if (m.webView && m.webView->Widget() == widget) m.webView = nullptr;
}

// The engine's view counts as hidden only when a visible page has no positive margin on any side.
// A page with a top margin of 200 and none elsewhere leaves a strip of the engine's view, so
// drawing and room keys go on.
bool DesktopApp::Impl::ComputeEngineViewShown() const {
  if (!webView || !webView->Visible()) return true;
  const auto& margins = webView->CurrentMargins();
  return margins.left > 0 || margins.top > 0 || margins.right > 0 || margins.bottom > 0;
}

void DesktopApp::Impl::OpenUrl(std::string_view url) {
  trace->Emit("openUrl", JsonString(url));
  // No browser of the desktop reaches the loopback server's hosts: they open in a window of ours.
  if (loopbackOrigins.contains(Web::OriginOf(url))) {
    browserWindows.push_back(std::make_unique<BrowserWindow>(
        *browser, GTK_WINDOW(window), std::string(url), [this](const std::string& link) { owner->DeliverLink(link); },
        [this](BrowserWindow& closed) {
          std::erase_if(browserWindows, [&closed](const auto& w) { return w.get() == &closed; });
        }));
    return;
  }
  // The config's opener replaces the desktop's own when there is one. A failure is logged as a
  // warning and the app goes on.
  auto& open = config.open;
  auto opened = open ? open(std::string(url)) : OpenWithDesktop(std::string(url));
  if (!opened) Log::Warning("DesktopApp: the system browser cannot open the address - " + opened.Error().Text());
}

// One turn of the app, in a fixed order: time, who has the focus, input, camera, recorder,
// services, world, picture. The recorder's Frame and EndFrame enclose the polls and the world's
// run, so what happens there falls within that frame of the recording.
void DesktopApp::Impl::Frame(gint64 clockMicros) {
  const double step =
      lastClock < 0 ? 0.0 : std::clamp(static_cast<double>(clockMicros - lastClock) / 1e6, 0.0, MaxStepSeconds);
  lastClock = clockMicros;
  // Read from the monotonic clock, not taken from clockMicros, because OnServicePoll compares it
  // with that same clock.
  lastFrameAt = g_get_monotonic_time();
  realTime += step;
  ++frame;

  // The web view came over the engine's view: the finger on it is gone, and typing goes to the page.
  const bool shown = ComputeEngineViewShown();
  // Acts only on the change. Moving the focus in every frame would take it from whatever the user
  // had clicked since.
  if (shown != engineViewShown) {
    engineViewShown = shown;
    if (!shown) {
      touches->Cancel();
      walker.ReleaseAll();
      if (webView) gtk_widget_grab_focus(webView->Widget());
    } else {
      gtk_widget_grab_focus(frameView->Widget());
    }
  }

  FrameInput input;
  input.realTime = realTime;
  input.deltaTime = step;
  input.touches = touches->NextFrame();
  // Built afresh in each frame: a finger that ended or was cancelled is left out, so a later touch
  // with the same id does not start from the old place.
  std::map<int, glm::vec2> now;
  for (auto& touch : input.touches) {
    auto it = lastTouch.find(touch.fingerId);
    bool known = it != lastTouch.end() && touch.phase != TouchPhase::Began;
    // A finger going from (100, 200) to (110, 190) gets (10, -10). One that has just begun gets
    // zero, even if its id is still in the map.
    touch.deltaPosition = known ? touch.position - it->second : glm::vec2(0.0f);
    if (touch.phase != TouchPhase::Ended && touch.phase != TouchPhase::Cancelled) now[touch.fingerId] = touch.position;
  }
  lastTouch = std::move(now);
  if (backKeys > 0) {
    // One press per frame: two quick Escapes reach the world as two separate key presses in
    // successive frames.
    --backKeys;
    input.keysDown.push_back(Key::Escape);
  }
  // Moved before the recorder takes its note, so the recording holds the camera with which the
  // world runs this frame.
  if (walker.Moving() && engineViewShown) device->SetCamera(walker.Step(device->Config().camera, step));
  if (recorder) {
    // Start set the recording's clock while still building the app; this replaces it with the time
    // at which the frames begin.
    if (frame == 1) recorder->SetClock(LocalNow());
    recorder->Frame(frame, step, input, device->Config().camera);
  }

  http->Poll();
  android->Poll();
  world->RunFrame(input);
  if (recorder) recorder->EndFrame();
  // Frame runs inside OnTick's try block, so a failure thrown again here ends the app there,
  // instead of unwinding through the C code of WebKit or GTK.
  WebKitWebView::RethrowCallbackFailure();

  // When nothing was drawn, the view keeps the picture it was last given. The read-back uses
  // FrameView's pixel size, which need not be the phone's.
  if (engineViewShown && capture->Drawn()) {
    const int w = frameView->PixelWidth(), h = frameView->PixelHeight();
    if (auto read = renderer->ReadScaled(w, h, pixels); read)
      frameView->Present(pixels, w, h);
    else if (!drawFailureLogged) {
      drawFailureLogged = true;
      Log::Error("DesktopApp: showing the frame failed - " + read.Error().Text());
    }
  }
  surfaces->Update(*http, g_get_monotonic_time() / 1e6);

  // Relies on the list growing at its end: with 3 reported and 5 in it, entries 3 and 4 are
  // reported now.
  auto violations = android->Violations();
  for (std::size_t i = reportedViolations; i < violations.size(); ++i) {
    trace->Emit("java", JsonObject().Add("violation", violations[i]));
    Log::Error("DesktopApp: Java bridge misuse - " + violations[i]);
  }
  reportedViolations = violations.size();
}

gboolean DesktopApp::Impl::OnTick(GtkWidget*, GdkFrameClock* clock, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  try {
    // The frame clock's time is in microseconds, the unit Frame expects, and stays the same
    // throughout one tick.
    m.Frame(gdk_frame_clock_get_frame_time(clock));
  } catch (const std::exception& e) {
    // A broken contract cannot unwind through GTK: it ends the app, loudly.
    std::cerr << "tervane: the app stopped on a broken contract: " << e.what() << "\n";
    std::abort();
  }
  return G_SOURCE_CONTINUE;
}

// A minimised window gets no frames, and the app pauses as on a phone; the phone's own services
// do not: transfers and the download manager go on, and their rows with them.
gboolean DesktopApp::Impl::OnServicePoll(gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  // Frame does this polling itself while frames come. At 60 frames a second the last one is about
  // 17 ms old, far below the 200 ms limit, so the timer has nothing to do.
  if (g_get_monotonic_time() - m.lastFrameAt < 2 * ServicePollMs * 1000) return G_SOURCE_CONTINUE;
  m.http->Poll();
  m.android->Poll();
  m.surfaces->Update(*m.http, g_get_monotonic_time() / 1e6);
  return G_SOURCE_CONTINUE;
}

// Handles presses and releases alike. The keys used here are also swallowed on release, so the
// page does not see a release without its press.
gboolean DesktopApp::Impl::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  const bool press = event->type == GDK_KEY_PRESS;
  if (event->keyval == GDK_KEY_F1) {
    if (press) m.help->Toggle();
    return TRUE;
  }
  // The recorder stays after it has finished, so F9 remains taken; a second press has no effect,
  // because StopRecording returns early.
  if (event->keyval == GDK_KEY_F9 && m.recorder) {
    if (press) m.StopRecording();
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Escape) {
    // An Escape that closes the help is used up by that and does not also reach the world as the
    // phone's back key.
    if (press && m.help->Shown())
      m.help->SetShown(false);
    else if (press)
      ++m.backKeys;
    return TRUE;
  }
  // While the page shows, typing is the page's.
  if (!m.engineViewShown) return FALSE;
  if (auto move = MoveOf(*event)) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
    m.walker.Hold(*move, press);
    return TRUE;
  }
  return FALSE;
}

// Once the window loses the focus, key releases go elsewhere; without this the camera would keep
// walking until the key was pressed again.
gboolean DesktopApp::Impl::OnFocusOut(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Impl*>(self)->walker.ReleaseAll();
  return FALSE;
}

gboolean DesktopApp::Impl::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  if (m.owner->onCloseRequest) m.owner->onCloseRequest();
  // TRUE also stops GTK from destroying the window by itself.
  return TRUE;  // the owner destroys the app, and the window with it
}

// For a double click GDK sends an extra GDK_2BUTTON_PRESS beside the two plain presses. It is
// swallowed without effect, or the finger would go down twice. Holding Ctrl or Shift is passed to
// Press as its second argument.
gboolean DesktopApp::Impl::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const glm::vec2 at = m.ToScreen(event->x, event->y);
  if (event->type == GDK_BUTTON_PRESS) {
    // Takes the focus back from the page when the user clicks on the engine's view, so that the
    // room keys work again.
    gtk_widget_grab_focus(m.frameView->Widget());
    m.touches->Press(at, (event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  } else if (event->type == GDK_BUTTON_RELEASE) {
    m.touches->Release(at);
  }
  return TRUE;
}

gboolean DesktopApp::Impl::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  // A finger has no hover, so the mouse counts only while its primary button is down.
  if (event->state & GDK_BUTTON1_MASK) m.touches->Move(m.ToScreen(event->x, event->y));
  return TRUE;
}

// The status bar and the cut-outs of the phone: whatever lies outside the safe area, darkened.
gboolean DesktopApp::Impl::OnDrawBands(GtkWidget*, cairo_t* cr, gpointer self) {
  auto& m = *static_cast<Impl*>(self);
  const Rect& safe = m.config.screen.safeArea;
  const double s = m.scale, h = m.config.screen.height;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  // With the even-odd rule, the safe area lies inside both rectangles and stays clear, while the
  // rest lies inside one and is darkened.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, m.windowWidth, m.windowHeight);
  // Cairo counts y from the top. With a screen 2400 high, a safe area from 100 to 2300 and scale
  // 0.4, the clear part starts at 40 and is 880 high, which leaves a band of 40 at the top and
  // another at the bottom.
  cairo_rectangle(cr, safe.x * s, (h - safe.y - safe.height) * s, safe.width * s, safe.height * s);
  cairo_fill(cr);
  return FALSE;
}

// Reached by F9, by the public method and by TearDown. The first call ends the recording; later
// ones return at once, as does a call when nothing is being recorded.
void DesktopApp::Impl::StopRecording() {
  if (!recorder || recorder->Finished()) return;
  // The state the replay's last snapshot must match, built as the headless host builds it.
  trace->Emit("state", HeadlessApp::StateJsonOf(RecordedLabel, scene, webView && webView->Visible(),
                                                webView ? std::optional<std::string>(webView->Uri()) : std::nullopt));
  if (auto written = recorder->Finish(RecordedLabel); written)
    std::cout << "tervane: " << recorder->Frames() << " frames recorded in " << written.Value().string() << std::endl;
  else {
    std::cerr << "tervane: the recording is lost: " << written.Error().Text() << "\n";
    // Lets the owner react, since the failure has otherwise gone only to stderr.
    if (config.onRecordingLost) config.onRecordingLost();
  }
}

void DesktopApp::StopRecording() { _impl->StopRecording(); }

// Takes links from outside and from our browser windows. The recorder notes the link before the
// world acts on it, and the main window then comes to the front.
void DesktopApp::DeliverLink(const std::string& url) {
  if (_impl->recorder) _impl->recorder->DeepLink(url);
  _impl->world->DeliverDeepLink(url);
  Present();
}

void DesktopApp::Present() { gtk_window_present(GTK_WINDOW(_impl->window)); }

// The references and pointers handed out from here on belong to the app and end with it. They may
// be used once Create has succeeded, when Start has made everything behind them.
GtkWindow* DesktopApp::Window() const { return GTK_WINDOW(_impl->window); }
Engine::World& DesktopApp::World() { return *_impl->world; }
const AppScene::StartScene& DesktopApp::Scene() const { return _impl->scene; }
SimulatedArDevice& DesktopApp::Device() { return *_impl->device; }
AndroidSurfaces& DesktopApp::Surfaces() { return *_impl->surfaces; }
Android::AndroidEmulation& DesktopApp::Android() { return *_impl->android; }
// Null until the shell makes a web view, and again after that view has left the window; ask anew
// rather than keep the pointer.
WebKitWebView* DesktopApp::WebView() const { return _impl->webView; }
// The pointers in this copy last only until the user closes the window concerned.
std::vector<BrowserWindow*> DesktopApp::BrowserWindows() const {
  std::vector<BrowserWindow*> out;
  for (const auto& w : _impl->browserWindows) out.push_back(w.get());
  return out;
}
bool DesktopApp::HelpShown() const { return _impl->help->Shown(); }
double DesktopApp::Scale() const { return _impl->scale; }
std::int64_t DesktopApp::FrameCount() const { return _impl->frame; }
bool DesktopApp::EngineViewShown() const { return _impl->engineViewShown; }

// The reverse of ToScreen, plus the overlay's offset, which is not zero where a larger window
// centres it. With an offset of (10, 0), scale 0.4 and a height of 2400, the point (100, 2300)
// becomes (50, 40).
glm::vec2 DesktopApp::ScreenToWindow(glm::vec2 p) const {
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(_impl->overlay, _impl->window, 0, 0, &x, &y);
  return {static_cast<float>(x + p.x * _impl->scale),
          static_cast<float>(y + (_impl->config.screen.height - p.y) * _impl->scale)};
}

Result<bool> DesktopApp::SaveWindowPng(const std::filesystem::path& file) const {
  GdkWindow* window = gtk_widget_get_window(_impl->window);
  // There is no GdkWindow before the widget is realized, so nothing could be read yet.
  if (!window) return Failure{file.string(), "the window is not shown"};
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!shot) return Failure{file.string(), "the window's pixels cannot be read"};
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", &error, nullptr);
  // The picture is ours to free, and it is released before the result is looked at, so both ways
  // out are covered.
  g_object_unref(shot);
  if (saved) return true;
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return Failure{file.string(), why};
}

}  // namespace Tervane::Host
