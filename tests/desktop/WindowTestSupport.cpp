/*
 * Gives window tests a main loop they can drive step by step and a fixture that runs the app under
 * synthetic input. Waiting for a script, a page, a click or a control goes through PumpUntil, so
 * callbacks are delivered while the test waits. The fixture probes the display, GTK, XTEST and the
 * web view once and keeps the answer in SkipReason. SetUp then skips or prepares input and a
 * folder, and the test must create _app before it uses the page, window or click helpers.
 */
#include "WindowTestSupport.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "VirtualDisplay.h"
#include "host/desktop/BrowserContext.h"
#include "host/desktop/WebKitWebView.h"
#include "platform/ui.h"
#include "shell/AppConfig.h"

namespace DesktopTests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Tervane;

fs::path FreshTempDir(const std::string& name) {
  // The process id keeps parallel runs apart: "my-window" in process 4242 gives
  // tervane-my-window-4242. Within one process the same name gives the same folder, so an earlier
  // use is wiped first.
  fs::path dir = fs::temp_directory_path() / ("tervane-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

namespace {

// A timer that keeps the loop turning (a turn waits for some source), removed when it goes.
class Tick {
 public:
  Tick() : _id(g_timeout_add(5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)) {}
  ~Tick() { g_source_remove(_id); }
  Tick(const Tick&) = delete;
  Tick& operator=(const Tick&) = delete;

 private:
  guint _id;
};

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& afterTurn) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Tick tick;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // limit. The clock is read only between turns, so a slow callback can overrun the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
    if (afterTurn) afterTurn();
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
}

void Settle() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

std::string GtkDisplaySkipReason(const std::string& forWhat) {
  // The display has to be there before gtk_init_check, which connects to it.
  auto display = VirtualDisplay::Ensure();
  if (!display) return "no display for the " + forWhat + ": " + display.Error().Text();
  if (!gtk_init_check(nullptr, nullptr)) return "GTK cannot open the display " + display.Value();
  return "";
}

std::string& AppWindowTest::SkipReason() {
  static std::string reason;
  return reason;
}

void AppWindowTest::SetUpTestSuite() {
  // The suite of each derived fixture calls this again; the flag makes them share the first
  // probe's answer.
  static bool done = false;
  if (done) return;
  done = true;
  SkipReason() = GtkDisplaySkipReason("window");
  if (!SkipReason().empty()) return;
  if (auto input = XTestInput::Open(); !input) {
    SkipReason() = input.Error().Text();
    return;
  }
  if (auto browser = Host::BrowserContext::Create({}); !browser)
    SkipReason() = "no web view here: " + browser.Error().Text();
}

void AppWindowTest::SetUp() {
  if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
  auto input = XTestInput::Open();
  ASSERT_TRUE(input) << input.Error().Text();
  _input = std::move(input.Value());
  _dir = FreshTempDir(_dirName);
}

void AppWindowTest::TearDown() {
  _app.reset();
  PumpFor(100ms);  // the widgets of destroyed views go on the next turns
  AR::AppConfig::SetWebUrl(AR::AppConfig::DefaultWebUrl);
  // TearDown runs even after SetUp has skipped, and then _dir is still empty.
  if (!_dir.empty() && !(_keep == KeepDir::OnFailure && HasFailure())) fs::remove_all(_dir);
}

::WebKitWebView* AppWindowTest::Page() const {
  auto* view = _app->WebView();
  return view ? reinterpret_cast<::WebKitWebView*>(view->Widget()) : nullptr;
}

std::optional<std::string> AppWindowTest::Eval(const std::string& script) { return Eval(Page(), script); }

std::optional<std::string> AppWindowTest::Eval(::WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> text;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto& o = *static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(reinterpret_cast<::WebKitWebView*>(view), result, &error);
        // A script that throws gives no value, and one that returns a number or a boolean is not a
        // string; both leave the text at nullopt.
        if (value && jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          o.text = s;
          g_free(s);
        }
        if (value) g_object_unref(value);
        g_clear_error(&error);
        o.done = true;
      },
      &outcome);
  PumpUntil([&] { return outcome.done; }, 5s);
  return outcome.text;
}

bool AppWindowTest::PageAt(const std::string& url) {
  // The page is fetched afresh on each turn. The script, which pumps the loop again inside this
  // wait, runs only once the address, compared character for character, and the load state fit.
  return PumpUntil([&] {
    auto* page = Page();
    const char* uri = page ? webkit_web_view_get_uri(page) : nullptr;
    // The demo shop's module script may run after the load: its pages say when it has.
    return uri && url == uri && !webkit_web_view_is_loading(page) &&
           Eval("document.readyState === 'complete' && (!document.querySelector('script[src=\"/shop.js\"]') || "
                "document.documentElement.dataset.boutique === 'prete') ? 'ready' : 'not yet'") == "ready";
  });
}

glm::ivec2 AppWindowTest::WindowOrigin() const {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(_app->Window())), &x, &y);
  return {x, y};
}

void AppWindowTest::ClickWindow(glm::vec2 at) {
  const glm::ivec2 origin = WindowOrigin();
  // The origin is in root-window coordinates, as XTEST expects: origin 100 and at.x 10.6 click at
  // 111.
  _input->Click(origin.x + static_cast<int>(std::lround(at.x)), origin.y + static_cast<int>(std::lround(at.y)));
  PumpFor(150ms);
}

void AppWindowTest::TapControl(const std::string& label) {
  std::optional<Engine::Ui::ShownControl> control;
  // A failed ASSERT returns only from this helper, so the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_TRUE(PumpUntil([&] { return (control = Engine::Ui::FindShownControl(label)).has_value(); }))
      << "no shown control \"" << label << "\"";
  ClickWindow(_app->ScreenToWindow(control->center));
}

}  // namespace DesktopTests
