// The desktop app in its window on a private X display, driven by synthetic input through the X
// server: the demo shop in the real web view, a tap on "Voir chez moi", AR mode in the virtual
// room (keys walk, a modifier-drag twists), the model placed with "Poser ici", photos with their
// share sheet and toast, "‹ Retour" to the shop, a download with its row, the sign-in through the
// system browser and back, and Escape as the back key. Screenshots of the windows go to
// <build>/screenshots/desktop/.
//
// A second test launches `tervane demo` and then `tervane gui LINK` on a private session bus:
// the second launch hands the link to the first, which delivers it as a deep link.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "arlink/DeepLinkHandler.h"
#include "arlink/GlbRuntimeLoader.h"
#include "overlay/ArPhoto.h"
#include "host/android/AndroidEmulation.h"
#include "host/desktop/AndroidSurfaces.h"
#include "host/desktop/BrowserWindow.h"
#include "host/desktop/DemoShop.h"
#include "host/desktop/DesktopApp.h"
#include "host/desktop/WebKitWebView.h"
#include "shell/AppConfig.h"

namespace Tervane::Host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using DesktopTests::PumpFor;
using DesktopTests::PumpUntil;
using DesktopTests::ReadFile;

// Fixed, so that the window has the same size on every machine: 432 x 960.
constexpr double Scale = 0.4;

fs::path ScreenshotDir() {
  fs::path dir = fs::path(TERVANE_BINARY).parent_path().parent_path() / "screenshots" / "desktop";
  fs::create_directories(dir);
  return dir;
}

struct Rect {
  double x = 0, y = 0, width = 0, height = 0, viewHeight = 0;
};

class DesktopWindow : public DesktopTests::AppWindowTest {
 protected:
  DesktopWindow() : AppWindowTest("desktop-window", KeepDir::Never) {}

  // The box of the first element matching `selector` whose text is `text` (any text when
  // empty), in CSS pixels of the page's viewport.
  std::optional<Rect> Element(const std::string& selector, const std::string& text = "") {
    return Element(Page(), selector, text);
  }
  std::optional<Rect> Element(::WebKitWebView* view, const std::string& selector, const std::string& text) {
    auto found = Eval(view, "(() => { const e = [...document.querySelectorAll(" + Quote(selector) +
                      ")].find(e => !" + Quote(text) + " || e.textContent.trim() === " + Quote(text) +
                      "); if (!e) return ''; const r = e.getBoundingClientRect(); "
                      "return [r.left, r.top, r.width, r.height, innerHeight].join(' '); })()");
    if (!found || found->empty()) return std::nullopt;
    std::istringstream in(*found);
    Rect r;
    in >> r.x >> r.y >> r.width >> r.height >> r.viewHeight;
    return r;
  }

  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  }

  // The app on the demo shop served on loopback, its trace in `_trace`, the URIs it opens with
  // the desktop in `_opened`.
  void StartOnShop(const DemoShop& shop, DesktopApp::Help help) {
    ASSERT_FALSE(AR::AppConfig::SetWebUrl(shop.Url()));
    DesktopApp::Config config;
    config.scale = Scale;
    config.storage = _dir / "storage";
    config.routes = shop.Routes();
    config.extraCertificateNames = shop.Hosts();
    config.help = help;
    config.forward = &_trace;
    config.open = [this](const std::string& uri) -> Engine::Result<bool> {
      _opened.push_back(uri);
      return true;
    };
    auto app = DesktopApp::Create(std::move(config));
    ASSERT_TRUE(app) << app.Error().Text();
    _app = std::move(app.Value());
  }

  // The page's script lets its buttons and links through only once it sees the app's bridge,
  // which a page shown again may take a moment to get.
  void AwaitBridge() {
    ASSERT_TRUE(PumpUntil([&] { return Eval("String(!!(window.tervane && window.tervane.postMessage))") == "true"; }))
        << "the page sees no bridge: " << Eval("typeof window.tervane").value_or("?");
  }

  // The page's own click on its link of this text (the road from the page to the app is the
  // same as a tap's, without the mouse's timing on a busy machine).
  void ClickLink(const std::string& text) {
    EXPECT_EQ(Eval("(() => { for (const a of document.querySelectorAll('a')) if (a.textContent.trim() === " +
                   Quote(text) + ") { a.click(); return 'clicked'; } return 'none'; })()"),
              "clicked")
        << text;
  }

  // A click on the button of this label in another window of the app (a share sheet).
  void ClickButton(GtkWindow* window, const std::string& label) {
    GtkWidget* found = nullptr;
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && label == gtk_button_get_label(GTK_BUTTON(w)))
        found = w;
      if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next) visit(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    };
    visit(GTK_WIDGET(window));
    ASSERT_TRUE(found) << "no button \"" << label << "\"";
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(found, GTK_WIDGET(window), 0, 0, &wx, &wy);
    GtkAllocation a;
    gtk_widget_get_allocation(found, &a);
    _input->Click(x + wx + a.width / 2, y + wy + a.height / 2);
    PumpFor(150ms);
  }

  // Scrolls the page with the wheel until the element is well in view; clicks its middle.
  void TapInPage(const std::string& selector, const std::string& text) {
    const double zoom = webkit_web_view_get_zoom_level(Page());
    std::optional<Rect> r;
    for (int i = 0; i < 40; ++i) {
      r = Element(selector, text);
      ASSERT_TRUE(r) << "no " << selector << " \"" << text << "\" on " << webkit_web_view_get_uri(Page());
      // Clear of the top and of the bottom, where the page shows its own notices.
      if (r->y >= 0.1 * r->viewHeight && r->y + r->height <= 0.7 * r->viewHeight) break;
      glm::ivec2 origin = WindowOrigin();
      _input->MoveTo(origin.x + 200, origin.y + 400);
      const int wheel = r->y < 0.1 * r->viewHeight ? 4 : 5;
      _input->Button(wheel, true);
      _input->Button(wheel, false);
      PumpFor(120ms);
    }
    int vx = 0, vy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(Page()), GTK_WIDGET(_app->Window()), 0, 0, &vx, &vy);
    ClickWindow({vx + (r->x + r->width / 2) * zoom, vy + (r->y + r->height / 2) * zoom});
  }

  void Screenshot(const std::string& name) {
    PumpFor(250ms);  // the frame and the widgets drawn
    auto saved = _app->SaveWindowPng(ScreenshotDir() / (name + ".png"));
    EXPECT_TRUE(saved) << saved.Error().Text();
  }

  std::size_t Count(const std::string& key) const { return _trace.EventsOf(key).size(); }
  // The trace so far, for the record when a step fails.
  std::string Dump() const {
    std::string out;
    for (const auto& e : _trace.Events())
      if (e.key != "http" || e.json.find("\"error\"") != std::string::npos) out += "\n  " + e.key + " " + e.json;
    return out;
  }

  std::vector<std::string> _opened;
};

TEST_F(DesktopWindow, DemoShopJourneyThroughArModeSharesDownloadsAndSignIn) {
  const auto started = std::chrono::steady_clock::now();
  auto shop = DemoShop::Create();
  ASSERT_TRUE(shop) << shop.Error().Text();
  StartOnShop(shop.Value(), DesktopApp::Help::Always);
  ASSERT_TRUE(_app);
  const std::string home = shop.Value().Url() + "/";

  // The shop, under the help of the first start; F1 puts the help away.
  ASSERT_TRUE(PageAt(home)) << "the shop's home page did not load";
  _app->Present();  // the keyboard's focus, as a window manager would give it
  PumpFor(100ms);
  EXPECT_TRUE(_app->HelpShown());
  Screenshot("help");
  _input->Tap("F1");
  ASSERT_TRUE(PumpUntil([&] { return !_app->HelpShown(); }, 2s));
  Screenshot("shop");
  EXPECT_FALSE(_app->EngineViewShown());

  // The mouse taps the page: a product, then its "Voir chez moi" link, which opens AR mode.
  TapInPage("a.carte", "");
  ASSERT_TRUE(PageAt(home + "produits/canape-oslo"));
  TapInPage("a.bouton", "Voir chez moi");
  ASSERT_TRUE(PumpUntil([&] { return _app->EngineViewShown(); })) << "AR mode did not open";
  auto ar = _app->Scene().arMode;
  ASSERT_TRUE(ar);
  EXPECT_TRUE(ar->InAr);

  // The keys walk the phone forward in the virtual room while held (held until it has walked a
  // little: how far a fixed time takes it depends on how fast this machine draws its frames).
  const float z0 = _app->Device().Config().camera.position.z;
  // Held until it has walked (a loaded machine draws fewer frames in a given time), not for a fixed time.
  _input->Key("w", true);
  EXPECT_TRUE(PumpUntil([&] { return _app->Device().Config().camera.position.z - z0 > 0.15f; }, 5s))
      << "the phone did not walk forward";
  _input->Key("w", false);
  PumpFor(100ms);
  const float z1 = _app->Device().Config().camera.position.z;
  PumpFor(200ms);
  EXPECT_NEAR(_app->Device().Config().camera.position.z, z1, 1e-4f) << "the phone walks on after the key is up";

  // "Poser ici" puts the model on the floor, where the reticle is.
  TapControl("Poser ici");
  auto loader = ar->Loader;
  ASSERT_TRUE(PumpUntil([&] { return loader && !loader->Placed.empty() && loader->Placed.back(); }))
      << "the model was not placed";
  Engine::Ref<Engine::Object> model = loader->Placed.back();
  EXPECT_NEAR(model->GetTransform().Position().y, 0.0f, 0.05f) << "the model is not on the floor";
  // A step back, to see all of it (a tall phone's view is narrow).
  _input->Key("s", true);
  PumpFor(900ms);
  _input->Key("s", false);
  Screenshot("ar");

  // Ctrl-drag: two fingers about the press point; dragging right turns them, and the model.
  const float yaw0 = Engine::EulerAngles(model->GetTransform().Rotation()).y;
  const glm::vec2 centre = _app->ScreenToWindow({540, 1000});
  const glm::ivec2 origin = WindowOrigin();
  _input->Key("Control_L", true);
  _input->MoveTo(origin.x + static_cast<int>(centre.x), origin.y + static_cast<int>(centre.y));
  _input->Button(1, true);
  PumpFor(60ms);
  for (int step = 1; step <= 6; ++step) {
    _input->MoveTo(origin.x + static_cast<int>(centre.x) + step * 20, origin.y + static_cast<int>(centre.y));
    PumpFor(40ms);
  }
  _input->Button(1, false);
  _input->Key("Control_L", false);
  PumpFor(100ms);
  const float turned = std::remainder(Engine::EulerAngles(model->GetTransform().Rotation()).y - yaw0, 360.0f);
  EXPECT_GT(std::abs(turned), 20.0f) << "the twist did not turn the model";

  // "Photo": the photo in the gallery, and the share sheet beside the phone, which opens it.
  TapControl("Photo");
  ASSERT_TRUE(PumpUntil([&] { return !_app->Surfaces().Sheets().empty(); })) << "no share sheet" << Dump();
  EXPECT_EQ(Count("gallery"), 1u);
  ShareSheet* sheet = _app->Surfaces().Sheets().front();
  ASSERT_TRUE(sheet->Shared().file) << "the shared image names no file of the device storage";
  EXPECT_TRUE(fs::exists(*sheet->Shared().file));
  PumpFor(250ms);
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(sheet->Window()))) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (ScreenshotDir() / "share-sheet.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }
  ClickButton(sheet->Window(), "Copier");
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_EQ(copied ? std::string(copied) : "", sheet->Shared().text.value_or("(no text)"));
  g_free(copied);
  ClickButton(sheet->Window(), "Ouvrir");
  ASSERT_EQ(_opened.size(), 1u);
  EXPECT_EQ(_opened[0], "file://" + sheet->Shared().file->string());
  ClickButton(sheet->Window(), "Fermer");
  EXPECT_TRUE(PumpUntil([&] { return _app->Surfaces().Sheets().empty(); })) << "the share sheet stayed open";

  // A phone with nowhere to share to: the second photo is kept, and a toast over the app says so.
  _app->Android().FailNext("startActivity");
  TapControl("Photo");
  ASSERT_TRUE(PumpUntil([&] { return _app->Surfaces().Toasts().Shown().has_value(); })) << "no toast" << Dump();
  EXPECT_EQ(*_app->Surfaces().Toasts().Shown(), AR::ArPhoto::SavedToast);
  EXPECT_EQ(Count("gallery"), 2u);
  Screenshot("toast");

  // "‹ Retour" ends AR mode: the shop again, on the page it was left on.
  TapControl("BackButton");
  ASSERT_TRUE(PumpUntil([&] { return !_app->EngineViewShown(); })) << "the web view did not come back";
  EXPECT_FALSE(ar->InAr);
  EXPECT_TRUE(PageAt(home + "produits/canape-oslo"));
  AwaitBridge();

  // A save from the page: a download row over the app, and the file in the device storage.
  const std::size_t files = Count("file");
  TapInPage("button", "Enregistrer le plan (PDF)");
  ASSERT_TRUE(PumpUntil([&] { return !_app->Surfaces().Downloads().Rows().empty(); })) << "no download row";
  ASSERT_TRUE(PumpUntil([&] { return Count("file") > files; })) << "the download wrote no file";
  Screenshot("download");

  // Sign-in: the system browser (a window of the app's own for the shop on loopback) shows the
  // shop's sign-in page; its return link of the app's scheme comes back as a deep link, and the
  // app shows the shop's end of the sign-in.
  const std::string product = home + "produits/canape-oslo";
  TapInPage("button", "Se connecter avec Google");
  ASSERT_TRUE(PumpUntil([&] { return !_app->BrowserWindows().empty(); })) << "no browser window" << Dump();
  BrowserWindow* browser = _app->BrowserWindows().front();
  auto* signIn = reinterpret_cast<::WebKitWebView*>(browser->View());
  ASSERT_TRUE(PumpUntil([&] {
    return !webkit_web_view_is_loading(signIn) && Eval(signIn, "document.readyState") == "complete";
  })) << "the sign-in page did not load in the browser window";
  EXPECT_EQ(browser->Uri().rfind(home + "auth/google-app?next=", 0), 0u) << browser->Uri();
  EXPECT_EQ(_trace.EventsOf("openUrl").size(), 1u);
  PumpFor(600ms);  // a new window's first paint
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(browser->Window()))) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (ScreenshotDir() / "sign-in-browser.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }
  auto button = Element(signIn, "button", "Continuer en tant que Camille");
  ASSERT_TRUE(button);
  {
    int x = 0, y = 0, vx = 0, vy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(browser->Window())), &x, &y);
    gtk_widget_translate_coordinates(browser->View(), GTK_WIDGET(browser->Window()), 0, 0, &vx, &vy);
    const double zoom = webkit_web_view_get_zoom_level(signIn);
    _input->Click(x + vx + static_cast<int>((button->x + button->width / 2) * zoom),
                  y + vy + static_cast<int>((button->y + button->height / 2) * zoom));
  }
  ASSERT_TRUE(PumpUntil([&] { return _app->BrowserWindows().empty(); })) << "the browser window stayed open";
  ASSERT_TRUE(PumpUntil([&] {
    const char* uri = webkit_web_view_get_uri(Page());
    return uri && std::string(uri).rfind(home + "auth/callback?", 0) == 0 && !webkit_web_view_is_loading(Page()) &&
           Eval("document.readyState") == "complete";
  })) << "the app did not finish the sign-in" << Dump();
  EXPECT_EQ(Eval("document.getElementById('connexion-titre').textContent"), "Connectée : Camille");
  Screenshot("signed-in");

  // Escape is the back key: back in the page's history.
  _input->Tap("Escape");
  EXPECT_TRUE(PageAt(product)) << "the back key did not go back to the product page";

  EXPECT_TRUE(_trace.EventsOf("java").empty()) << _trace.EventsOf("java").front().json;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ window   ] " << _app->FrameCount() << " frames in " << seconds << " s; screenshots in "
            << ScreenshotDir().string() << "\n";
}


// A process of the test's own, with its output collected; ended (and waited for) when it goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
    for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    _process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    if (!_process) _error = error ? error->message : "cannot start";
    g_clear_error(&error);
    g_object_unref(launcher);
    if (_process) {
      _out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(_process));
      ReadLine();
      g_subprocess_wait_async(
          _process, nullptr,
          +[](GObject* process, GAsyncResult* result, gpointer self) {
            auto* p = G_SUBPROCESS(process);
            if (!g_subprocess_wait_finish(p, result, nullptr)) return;  // cancelled: the child object went
            auto& c = *static_cast<Child*>(self);
            c._status = g_subprocess_get_if_exited(p) ? g_subprocess_get_exit_status(p) : -1;
            c._exited = true;
          },
          this);
    }
  }
  ~Child() {
    if (_process && !_exited) {
      g_subprocess_force_exit(_process);
      PumpUntil([this] { return _exited; }, 5s);
    }
    if (_out) {
      g_input_stream_close(G_INPUT_STREAM(_out), nullptr, nullptr);
      g_object_unref(_out);
    }
    if (_process) g_object_unref(_process);
  }
  const std::string& Error() const { return _error; }
  const std::string& Output() const { return _output; }
  bool Exited() const { return _exited; }
  int Status() const { return _status; }
  void Signal(int number) { g_subprocess_send_signal(_process, number); }
  bool WaitExit(std::chrono::milliseconds limit) {
    return PumpUntil([this] { return _exited; }, limit);
  }

 private:
  void ReadLine() {
    g_data_input_stream_read_line_async(
        _out, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* stream, GAsyncResult* result, gpointer self) {
          gsize length = 0;
          char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, &length, nullptr);
          if (!line) return;
          auto& c = *static_cast<Child*>(self);
          c._output += std::string(line, length) + "\n";
          g_free(line);
          c.ReadLine();
        },
        this);
  }

  GSubprocess* _process = nullptr;
  GDataInputStream* _out = nullptr;
  std::string _error, _output;
  bool _exited = false;
  int _status = -1;
};

// One app per session: a second launch with a link hands the link to the running app, which
// delivers it as a deep link (here: AR mode opens and downloads the linked model); a second
// launch without one only brings the running window to the front.
TEST_F(DesktopWindow, SecondLaunchHandsItsLinkToTheRunningApp) {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (!daemon) GTEST_SKIP() << "no dbus-daemon for a private session bus";
  g_free(daemon);
  auto shop = DemoShop::Create();
  ASSERT_TRUE(shop) << shop.Error().Text();

  Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {});
  ASSERT_TRUE(bus.Error().empty()) << bus.Error();
  ASSERT_TRUE(PumpUntil([&] { return bus.Output().find('\n') != std::string::npos; }, 5s)) << "no bus address";
  const std::string address = bus.Output().substr(0, bus.Output().find('\n'));

  const fs::path home = _dir / "home";
  fs::create_directories(home);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"DISPLAY", std::getenv("DISPLAY")},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
      {"DBUS_SESSION_BUS_ADDRESS", address},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
  };
  const fs::path trace = _dir / "trace.jsonl";
  Child first({TERVANE_BINARY, "demo", "--scale", "0.3", "--help-overlay", "never", "--trace", trace.string()}, env);
  ASSERT_TRUE(first.Error().empty()) << first.Error();
  ASSERT_TRUE(PumpUntil([&] { return first.Output().find("the app shows") != std::string::npos || first.Exited(); },
                        20s))
      << "the demo did not start:\n" << first.Output();
  // Its device storage is a folder of its own under the user's data folder.
  EXPECT_NE(first.Output().find((home / "data" / "tervane" / "storage").string()), std::string::npos)
      << first.Output();

  const std::string link = shop.Value().ArLinks().at("canape-oslo");
  Child second({TERVANE_BINARY, "gui", link}, env);
  ASSERT_TRUE(second.WaitExit(15s)) << "the second launch did not end:\n" << second.Output();
  EXPECT_EQ(second.Status(), 0) << second.Output();
  EXPECT_NE(second.Output().find("the link went to the app that is running"), std::string::npos) << second.Output();

  const std::string model = shop.Value().Url() + "/modeles/canape.glb";
  EXPECT_TRUE(PumpUntil([&] { return ReadFile(trace).find("\"url\":\"" + model + "\",\"status\":200") != std::string::npos; },
                        15s))
      << "the running app did not open the link:\n" << ReadFile(trace) << first.Output();

  Child third({TERVANE_BINARY, "gui"}, env);
  ASSERT_TRUE(third.WaitExit(15s));
  EXPECT_EQ(third.Status(), 0);
  EXPECT_NE(third.Output().find("already running"), std::string::npos) << third.Output();

  // SIGTERM closes the app as its window's close box would.
  first.Signal(SIGTERM);
  ASSERT_TRUE(first.WaitExit(10s)) << "the app did not end on SIGTERM";
  EXPECT_EQ(first.Status(), 0) << first.Output();
  bus.Signal(SIGTERM);
  EXPECT_TRUE(bus.WaitExit(5s)) << "the private bus did not end";
}

// The house page's two links, in the window: the real-size house put around the user in the
// "Salon", who looks into the room; then the maquette set on the low table of the room.
TEST_F(DesktopWindow, TheHouseToursTheSalonAndSetsTheMaquetteOnTheTable) {
  auto shop = DemoShop::Create();
  ASSERT_TRUE(shop) << shop.Error().Text();
  StartOnShop(shop.Value(), DesktopApp::Help::Never);
  ASSERT_TRUE(_app);
  const std::string house = shop.Value().Url() + "/maison";
  ASSERT_TRUE(PageAt(shop.Value().Url() + "/"));
  webkit_web_view_load_uri(Page(), house.c_str());
  ASSERT_TRUE(PageAt(house));
  _app->Present();
  AwaitBridge();

  ClickLink("Visiter en taille réelle");
  ASSERT_TRUE(PumpUntil([&] { return _app->EngineViewShown(); }, 20s)) << "AR mode did not open" << Dump();
  auto ar = _app->Scene().arMode;
  ASSERT_TRUE(ar);
  auto loader = ar->Loader;
  ASSERT_TRUE(PumpUntil([&] { return loader && loader->Pending; }, 20s)) << "the house did not load" << Dump();
  PumpFor(600ms);  // the floor found
  TapControl("Salon");
  ASSERT_TRUE(PumpUntil([&] { return !loader->Placed.empty() && loader->Placed.back(); })) << "not put around the user";
  Screenshot("maison-salon");

  TapControl("‹ Retour");
  ASSERT_TRUE(PumpUntil([&] { return !_app->EngineViewShown(); })) << "Retour did not return to the page";
  AwaitBridge();
  // A few steps to the low table, looking down at it.
  _app->Device().SetCamera({.position = {0.9f, 1.3f, 0.6f}, .yaw = 35, .pitch = -34.9f,
                            .fovY = _app->Device().Config().camera.fovY});
  ClickLink("Voir en maquette");
  ASSERT_TRUE(PumpUntil([&] { return _app->EngineViewShown(); }, 20s)) << "AR mode did not open" << Dump();
  ASSERT_TRUE(PumpUntil([&] { return loader && loader->Pending; }, 20s)) << "the maquette did not load" << Dump();
  // The table found: the maquette shows on it, at the ring.
  ASSERT_TRUE(PumpUntil(
      [&] {
        Engine::Ref<Engine::Object> pending = loader->Pending;
        return pending && std::abs(pending->GetTransform().Position().y - 0.45f) < 0.02f;
      },
      20s))
      << "the ring never reached the low table";
  TapControl("Poser ici");
  ASSERT_TRUE(PumpUntil([&] { return !loader->Placed.empty() && loader->Placed.back(); })) << "the maquette was not placed";
  Engine::Ref<Engine::Object> maquette = loader->Placed.back();
  EXPECT_NEAR(maquette->GetTransform().Position().y, 0.45f, 0.02f) << "the maquette is not on the low table";
  Screenshot("maquette-sur-table");
}

}  // namespace
}  // namespace Tervane::Host
