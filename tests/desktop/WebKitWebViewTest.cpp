// The desktop web view in a real browser, on a private X display, against shop pages served over
// HTTPS on loopback: the page-side channel and who may use it, the capabilities announcement and
// page events through the real web shell, the back key, hooked and refused navigations, and the
// errors the view reports.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "WindowTestSupport.h"
#include "host/desktop/BrowserContext.h"
#include "host/desktop/WebKitWebView.h"
#include "host/headless/LoopbackServer.h"
#include "platform/engine.h"
#include "shell/AppConfig.h"
#include "shell/WebShellController.h"

namespace Tervane::Host {
namespace {

using namespace std::chrono_literals;
using Route = LoopbackServer::Route;
using DesktopTests::Settle;

constexpr char Shop[] = "https://shop.test/";
constexpr char ArLink[] = "tervane://ar?modelUrl=https%3A%2F%2Fshop.test%2Fsofa.glb";

// Every shop page says hello, answers the capabilities announcement and the AR-moved event, and
// passes on what its frame from another site reports.
std::string ShopPage(const std::string& body) {
  return R"(<!doctype html><html><body><script>
const post = (text) => window.tervane.postMessage(text);
const page = location.pathname;
post('hello ' + page);
addEventListener('lunavoNativeAppReady', () =>
  post('ready ' + page + ' ' + window.__lunavoNativeApp + ' ' + JSON.stringify(window.__lunavoNativeCaps)));
addEventListener('lunavoArMoved', (e) => post('moved ' + JSON.stringify(e.detail)));
addEventListener('message', (e) => {
  if (e.origin === 'https://other.test' && String(e.data).startsWith('tries:')) post('frame says ' + e.data);
});
</script>)" + body + "</body></html>";
}

// A frame of another site tries every way to the app's channel, then reports to its parent.
constexpr char FramePage[] = R"(<!doctype html><html><body><script>
const tries = [];
const attempt = (name, f) => { try { f(); tries.push(name + ' ran'); } catch (e) { tries.push(name + ' blocked'); } };
attempt('own', () => window.tervane.postMessage('forged: own function'));
attempt('top', () => window.top.tervane.postMessage('forged: top function'));
attempt('handler', () =>
  window.webkit.messageHandlers.tervane.postMessage({ url: 'https://shop.test/', text: 'forged: handler' }));
attempt('event', () => window.top.dispatchEvent(new CustomEvent('tervane-page-message', { detail: 'forged: event' })));
attempt('post', () => window.top.postMessage('forged: posted', '*'));
window.top.postMessage('tries: ' + tries.join(', '), '*');
</script></body></html>)";

// A frame of another site that tries `script` as it loads (no gesture of the user's), then tells
// its parent, if the parent is still there.
std::string TakeOver(const std::string& script) {
  return "<!doctype html><html><body><script>try { " + script +
         " } catch (e) {}\nsetTimeout(() => window.top.postMessage('tries: done', '*'), 100);</script></body></html>";
}

Route Html(std::string url, std::string body, int status = 200) {
  Route route = Route::Body(std::move(url), std::move(body), status);
  route.contentType = "text/html; charset=utf-8";
  return route;
}

std::vector<Route> Routes() {
  return {
      Html(Shop, ShopPage(std::string(R"(<a id="ar" href=")") + ArLink + R"(">AR</a>
<a id="ar-blank" target="_blank" href=")" + ArLink + R"(">AR</a>
<a id="next" href="/next">next</a>
<iframe src="https://other.test/frame"></iframe>)")),
      Html("https://shop.test/next", ShopPage("<p>next</p>")),
      Html("https://shop.test/missing", "<!doctype html><p>nothing here</p>", 404),
      Html("https://other.test/frame", FramePage),
      Html("https://other.test/", "<script>window.tervane.postMessage('hello from another site')</script>"),
      // A page that opens a window as it loads, with no gesture of the user's.
      Html("https://shop.test/opener", ShopPage("<script>window.open('/next');</script>")),
      // Shop pages whose frame of another site tries to take over the whole view as it loads.
      Html("https://shop.test/framed-open", ShopPage(R"(<iframe src="https://other.test/frame-open"></iframe>)")),
      Html("https://shop.test/framed-location", ShopPage(R"(<iframe src="https://other.test/frame-location"></iframe>)")),
      Html("https://shop.test/framed-link", ShopPage(R"(<iframe src="https://other.test/frame-link"></iframe>)")),
      Html("https://shop.test/framed-form", ShopPage(R"(<iframe src="https://other.test/frame-form"></iframe>)")),
      Html("https://other.test/frame-open", TakeOver("window.open('https://other.test/evil')")),
      Html("https://other.test/frame-location", TakeOver("window.top.location = 'https://other.test/evil'")),
      Html("https://other.test/frame-link",
           TakeOver("const a = document.createElement('a'); a.href = 'https://other.test/evil'; a.target = '_top'; "
                    "document.body.append(a); a.click()")),
      Html("https://other.test/frame-form",
           TakeOver("const f = document.createElement('form'); f.action = 'https://other.test/evil'; "
                    "f.target = '_top'; document.body.append(f); f.submit()")),
      Html("https://other.test/evil", "<!doctype html><p>another site in the whole view</p>"),
      // Served, and covered by the server's certificate, which is trusted for the two sites only.
      Html("https://untrusted.test/", "<p>untrusted</p>"),
  };
}

struct Event {
  std::string kind;  // message, loaded, hooked, error, http; webkit: the browser's own load events
  std::string text;
  std::string origin;
  bool topFrame = true;
};

struct Recorder {
  std::vector<Event> events;

  Web::Callbacks Wrap(Web::Callbacks next = {}) {
    Web::Callbacks c;
    c.onMessage = [this, n = next.onMessage](const std::string& m, const Web::MessageSender& s) {
      events.push_back({"message", m, s.origin, s.topFrame});
      if (n) n(m, s);
    };
    auto text = [this](const char* kind, std::function<void(const std::string&)> n) {
      return [this, kind, n](const std::string& t) {
        events.push_back({kind, t});
        if (n) n(t);
      };
    };
    c.onPageLoaded = text("loaded", next.onPageLoaded);
    c.onUrlHooked = text("hooked", next.onUrlHooked);
    c.onError = text("error", next.onError);
    c.onHttpError = text("http", next.onHttpError);
    return c;
  }

  // WebKit's own load events of the widget, for the record when a test fails.
  void Watch(GtkWidget* widget) { g_signal_connect(widget, "load-changed", G_CALLBACK(OnLoadChanged), this); }
  static void OnLoadChanged(::WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    static const char* names[] = {"started", "redirected", "committed", "finished"};
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<Recorder*>(self)->events.push_back({"webkit", std::string(names[event]) + " " + (uri ? uri : "")});
  }

  // The index of the first event from `from` on of this kind whose text begins with `prefix`.
  std::optional<std::size_t> Find(const std::string& kind, const std::string& prefix, std::size_t from = 0) const {
    for (std::size_t i = from; i < events.size(); ++i)
      if (events[i].kind == kind && events[i].text.rfind(prefix, 0) == 0) return i;
    return std::nullopt;
  }
  std::size_t Count(const std::string& kind, std::size_t from = 0) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < events.size(); ++i) n += events[i].kind == kind;
    return n;
  }
  std::string Dump() const {
    std::ostringstream out;
    out << events.size() << " events:";
    for (const auto& e : events) {
      out << "\n  " << e.kind << " \"" << e.text << "\"";
      if (e.kind == "message") out << " from " << e.origin << (e.topFrame ? " (top)" : " (frame)");
    }
    return out.str();
  }
};

// The shell's web view, recorded on the way: what the shell asks of the browser and what the
// browser tells the shell.
class RecordingBackend final : public Web::Backend {
 public:
  RecordingBackend(std::unique_ptr<WebKitWebView> view, Recorder& recorder)
      : _view(std::move(view)), _recorder(recorder) {}
  void Init(const Web::Settings& s, Web::Callbacks c) override { _view->Init(s, _recorder.Wrap(std::move(c))); }
  void SetUrlPatterns(const std::string& a, const std::string& d, const std::string& h) override {
    _view->SetUrlPatterns(a, d, h);
  }
  void SetMargins(int l, int t, int r, int b, bool rel) override { _view->SetMargins(l, t, r, b, rel); }
  void Load(const std::string& url) override { _view->Load(url); }
  void EvaluateJS(const std::string& script) override { _view->EvaluateJS(script); }
  void SetVisible(bool visible) override { _view->SetVisible(visible); }
  bool CanGoBack() const override { return _view->CanGoBack(); }
  void GoBack() override { _view->GoBack(); }
  WebKitWebView& View() { return *_view; }

 private:
  std::unique_ptr<WebKitWebView> _view;
  Recorder& _recorder;
};

class DesktopWebView : public ::testing::Test {
 protected:
  static std::string& SkipReason() {
    static std::string reason;
    return reason;
  }

  // Once per process: a display, GTK on it, and proof that WebKit can show a page at all.
  static void SetUpTestSuite() {
    static bool done = false;
    if (done) return;
    done = true;
    SkipReason() = DesktopTests::GtkDisplaySkipReason("browser");
    if (!SkipReason().empty()) return;
    auto browser = BrowserContext::Create({});
    if (!browser) {
      SkipReason() = browser.Error().Text();
      return;
    }
    ::WebKitWebView* probe = reinterpret_cast<::WebKitWebView*>(
        g_object_ref_sink(webkit_web_view_new_with_context(browser.Value()->Context())));
    bool loaded = false;
    g_signal_connect(probe, "load-changed", G_CALLBACK(+[](::WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(probe, "<p>probe</p>", "https://probe.test/");
    if (!PumpUntil([&] { return loaded; }, 10s)) SkipReason() = "WebKit did not show a page within 10 s";
    g_signal_handlers_disconnect_by_data(probe, &loaded);
    gtk_widget_destroy(GTK_WIDGET(probe));
    g_object_unref(probe);
  }

  void SetUp() override {
    if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    _server = std::make_unique<LoopbackServer>(Routes());
    auto port = _server->Start();
    ASSERT_TRUE(port) << port.Error().Text();
    BrowserContext::Options options;
    options.trusted = {{_server->CertificatePem(), {"shop.test", "other.test"}}};
    options.connectTo = _server->ConnectTargets();
    auto browser = BrowserContext::Create(std::move(options));
    ASSERT_TRUE(browser) << browser.Error().Text();
    _browser = std::move(browser.Value());
    _window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(_window), 420, 800);
    gtk_widget_show(_window);
  }

  void TearDown() override {
    _view.reset();
    _world.reset();
    Web::SetBackendFactory(nullptr);
    Settle();  // the widgets of destroyed views go on the next turn
    if (_window) gtk_widget_destroy(_window);
    _browser.reset();
    _server.reset();
  }

  // Turns the GLib main loop, where every browser callback arrives, until `done` or the deadline;
  // a callback's failure is thrown here.
  static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return DesktopTests::PumpUntil(done, limit, WebKitWebView::RethrowCallbackFailure);
  }

  // Waits for an event of this kind whose text begins with `prefix`; its index, or a failure
  // that lists everything seen.
  std::size_t Await(const std::string& kind, const std::string& prefix, std::size_t from = 0) {
    std::optional<std::size_t> at;
    PumpUntil([&] { return (at = _events.Find(kind, prefix, from)).has_value(); });
    if (!at) {
      ADD_FAILURE() << "no " << kind << " \"" << prefix << "...\" within 5 s; " << _events.Dump();
      return _events.events.size();
    }
    return *at;
  }

  // A page script's effects are over once a message posted a little after them has come back
  // (a navigation would also have ended the page, and the message with it).
  void Sentinel(WebKitWebView& view, const std::string& name) {
    std::size_t from = _events.events.size();
    view.EvaluateJS("setTimeout(() => window.tervane.postMessage('" + name + "'), 150);");
    Await("message", name, from);
  }

  WebKitWebView& NewView() {
    _view = std::make_unique<WebKitWebView>(*_browser);
    gtk_container_add(GTK_CONTAINER(_window), _view->Widget());
    _view->Init({}, _events.Wrap());
    _events.Watch(_view->Widget());
    _view->SetUrlPatterns(".*", "", std::string(AR::WebShellController::ArHookPattern));
    return *_view;
  }

  std::unique_ptr<LoopbackServer> _server;
  std::unique_ptr<BrowserContext> _browser;
  GtkWidget* _window = nullptr;
  Recorder _events;
  std::unique_ptr<WebKitWebView> _view;
  std::unique_ptr<Engine::World> _world;
};

TEST_F(DesktopWebView, PageMessagesCarryTheirDocumentsOriginAndFramesCannotPost) {
  auto& view = NewView();
  view.Load(Shop);
  Await("message", "hello /");
  std::size_t report = Await("message", "frame says ");
  ASSERT_LT(report, _events.events.size());
  EXPECT_EQ(_events.events[report].text,
            "frame says tries: own blocked, top blocked, handler blocked, event blocked, post ran");

  view.Load("https://other.test/");
  Await("message", "hello from another site");

  std::vector<std::string> seen;
  for (const auto& e : _events.events) {
    if (e.kind != "message") continue;
    seen.push_back(e.text + " @ " + e.origin);
    EXPECT_TRUE(e.topFrame) << e.text;
    EXPECT_EQ(e.text.find("forged"), std::string::npos) << "a frame reached the channel: " << _events.Dump();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "hello / @ https://shop.test",
                      "frame says tries: own blocked, top blocked, handler blocked, event blocked, post ran @ "
                      "https://shop.test",
                      "hello from another site @ https://other.test",
                  }));
}

// The real shell on the real browser: the capabilities after every load (back included), the
// back key, the AR-moved event, and an AR link that hides the view and is not loaded.
TEST_F(DesktopWebView, ShellAnnouncesItselfAfterEveryLoadAndHandsOverArLinks) {
  ASSERT_FALSE(AR::AppConfig::SetWebUrl("https://shop.test").has_value());
  RecordingBackend* shellView = nullptr;
  Web::SetBackendFactory([&]() -> std::unique_ptr<Web::Backend> {
    auto view = std::make_unique<WebKitWebView>(*_browser);
    gtk_container_add(GTK_CONTAINER(_window), view->Widget());
    _events.Watch(view->Widget());
    auto recorded = std::make_unique<RecordingBackend>(std::move(view), _events);
    shellView = recorded.get();
    return recorded;
  });
  _world = std::make_unique<Engine::World>();
  std::vector<std::string> logs;
  _world->AddLogSink([&](Engine::LogLevel, std::string_view text) { logs.emplace_back(text); });
  auto shell = Engine::Object::Create("WebShell")->AddComponent<AR::WebShellController>();
  _world->RunFrame({});  // the shell's first frame: the web view is made and loads the shop
  ASSERT_NE(shellView, nullptr);
  WebKitWebView& view = shellView->View();

  const std::string caps = std::string("true ") +
                           R"({"save":true,"share":true,"shareImage":true,"housePieces":true,"googleSignIn":true,)" +
                           R"("platform":"android"})";
  std::size_t first = Await("message", "ready / ");
  EXPECT_EQ(_events.events[first].text, "ready / " + caps);
  EXPECT_FALSE(view.CanGoBack());

  view.EvaluateJS("document.getElementById('next').click()");
  Await("message", "ready /next ", first);
  ASSERT_TRUE(view.CanGoBack());

  std::size_t beforeBack = _events.events.size();
  Engine::FrameInput back;
  back.keysDown = {Engine::Key::Escape};
  _world->RunFrame(back);
  std::size_t again = Await("message", "ready / ", beforeBack);
  EXPECT_EQ(view.Uri(), Shop);
  EXPECT_TRUE(_events.Find("loaded", Shop, beforeBack).has_value()) << _events.Dump();

  shell->SendArMoved(R"({"pieces":[{"id":"sofa-1","planX":1.5,"planZ":-2,"rotation":90,"moved":true}]})");
  std::size_t moved = Await("message", "moved ", again);
  EXPECT_EQ(_events.events[moved].text,
            R"(moved {"pieces":[{"id":"sofa-1","planX":1.5,"planZ":-2,"rotation":90,"moved":true}]})");

  std::size_t beforeHook = _events.events.size();
  view.EvaluateJS("document.getElementById('ar').click()");
  std::size_t hooked = Await("hooked", ArLink, beforeHook);
  EXPECT_EQ(_events.events[hooked].text, ArLink);
  EXPECT_FALSE(view.Visible()) << "the shell hides the web view for AR mode";
  EXPECT_FALSE(shell->Visible());
  Sentinel(view, "after the AR link");
  EXPECT_EQ(_events.Count("loaded", beforeHook), 0u) << _events.Dump();
  EXPECT_EQ(view.Uri(), Shop);

  // The page's texts are no bridge requests, but they did come from the web app's own origin.
  for (const auto& line : logs) EXPECT_EQ(line.find("another origin"), std::string::npos) << line;
  EXPECT_FALSE(logs.empty()) << "the bridge saw none of the page's messages";
}

// Hooked links never load, however the page opens them; denied and not-allowed ones go nowhere;
// an allowed page asked for in a new window opens in place.
TEST_F(DesktopWebView, NavigationsFollowTheUrlPatterns) {
  struct Case {
    const char* name;
    std::string allow, deny;
    std::string script;
    std::optional<std::string> hooked;
    std::optional<std::string> loads;
  };
  const std::string ar = ArLink;
  const Case cases[] = {
      {"link", ".*", "", "document.getElementById('ar').click()", ar, {}},
      {"link to a new window", ".*", "", "document.getElementById('ar-blank').click()", ar, {}},
      {"location", ".*", "", "location.href = '" + ar + "'", ar, {}},
      {"window.open", ".*", "", "window.open('" + ar + "')", ar, {}},
      {"hooked although denied", ".*", "tervane:.*", "location.href = '" + ar + "'", ar, {}},
      {"denied", ".*", "https://shop\\.test/next", "location.href = '/next'", {}, {}},
      {"not allowed", "https://shop\\.test/.*", "", "location.href = 'https://other.test/'", {}, {}},
      {"window.open of a page", ".*", "", "window.open('/next')", {}, "https://shop.test/next"},
  };
  auto& view = NewView();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.SetUrlPatterns(".*", "", std::string(AR::WebShellController::ArHookPattern));
    std::size_t start = _events.events.size();
    view.Load(Shop);
    Await("loaded", Shop, start);
    view.SetUrlPatterns(c.allow, c.deny, std::string(AR::WebShellController::ArHookPattern));

    std::size_t from = _events.events.size();
    view.EvaluateJS(c.script);
    if (c.loads) {
      Await("loaded", *c.loads, from);
      EXPECT_EQ(view.Uri(), *c.loads);
      continue;
    }
    if (c.hooked) {
      std::size_t at = Await("hooked", *c.hooked, from);
      if (at < _events.events.size()) {
        EXPECT_EQ(_events.events[at].text, *c.hooked);
      }
    }
    Sentinel(view, std::string("after ") + c.name);
    EXPECT_EQ(_events.Count("loaded", from), 0u) << _events.Dump();
    EXPECT_EQ(_events.Count("hooked", from), c.hooked ? 1u : 0u) << _events.Dump();
    EXPECT_EQ(view.Uri(), Shop);
  }

  // The app's own loads are not the page's navigations: the patterns do not apply to them.
  view.SetUrlPatterns(".*", "https://shop\\.test/.*", std::string(AR::WebShellController::ArHookPattern));
  std::size_t from = _events.events.size();
  view.Load("HTTPS://Shop.Test/next");  // as WebKit writes it: https://shop.test/next
  Await("loaded", "https://shop.test/next", from);
}

// What a phone's web view never shows in place of the app's page: a local file, a data: or blob:
// document (asked for by the page, here with the user's gesture), a window opened with no
// gesture, and a frame of another site taking the whole view, by any means, with no gesture.
TEST_F(DesktopWebView, NothingTakesTheWholeViewThatAPhoneRefuses) {
  struct Case {
    const char* name;
    std::string page;    // loaded first
    std::string script;  // then run in it, as the user's gesture; empty: the page acts alone
    std::string awaited; // the message that says the page has tried
  };
  const std::string blob = "URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}))";
  const Case cases[] = {
      {"a file by location", Shop, "location.href = 'file:///etc/hostname'", ""},
      {"a file by window.open", Shop, "window.open('file:///etc/hostname')", ""},
      {"a data: document by location", Shop, "location.href = 'data:text/html,<p>data</p>'", ""},
      {"a data: document by window.open", Shop, "window.open('data:text/html,<p>data</p>')", ""},
      {"a blob: document by location", Shop, "location.href = " + blob, ""},
      {"a blob: document by window.open", Shop, "window.open(" + blob + ")", ""},
      {"a window opened with no gesture", "https://shop.test/opener", "", "hello /opener"},
      {"window.open in a frame", "https://shop.test/framed-open", "", "frame says tries: done"},
      {"top.location in a frame", "https://shop.test/framed-location", "", "frame says tries: done"},
      {"a link to the top in a frame", "https://shop.test/framed-link", "", "frame says tries: done"},
      {"a form to the top in a frame", "https://shop.test/framed-form", "", "frame says tries: done"},
  };
  auto& view = NewView();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t start = _events.events.size();
    view.Load(c.page);
    Await("loaded", c.page, start);
    std::size_t from = _events.events.size();
    if (!c.script.empty())
      view.EvaluateJS(c.script);
    else
      Await("message", c.awaited, start);
    Sentinel(view, std::string("after ") + c.name);
    EXPECT_EQ(_events.Count("loaded", from), 0u) << _events.Dump();
    EXPECT_EQ(view.Uri(), c.page);
  }

  // The page's own navigations and windows, with the user's gesture, still load (in place).
  for (const std::string script : {"location.href = '/next'", "window.open('/next')"}) {
    SCOPED_TRACE(script);
    std::size_t start = _events.events.size();
    view.Load(Shop);
    Await("loaded", Shop, start);
    std::size_t from = _events.events.size();
    view.EvaluateJS(script);
    Await("loaded", "https://shop.test/next", from);
  }
}

TEST_F(DesktopWebView, LoadFailuresAndHttpErrorsOfThePageAreReported) {
  struct Case {
    const char* name;
    std::string script;  // the page navigates; empty: the app loads `url`
    std::string url;
    std::string kind;   // error or http
    std::string text;   // the report begins with it
    bool pageShown;     // the server's own page is shown and reported loaded
  };
  const Case cases[] = {
      {"a missing page", "location.href = '/missing'", "https://shop.test/missing", "http",
       "HTTP 404 for https://shop.test/missing", true},
      {"an unreachable site", "location.href = 'https://nowhere.test/'", "https://nowhere.test/", "error",
       "https://nowhere.test/ - ", false},
      {"a certificate trusted for other hosts", "location.href = 'https://untrusted.test/'",
       "https://untrusted.test/", "error", "https://untrusted.test/ - ", false},
      {"an address the server does not answer", "", "https://shop.test/not-served", "error",
       "https://shop.test/not-served - ", false},
  };
  auto& view = NewView();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t start = _events.events.size();
    view.Load(Shop);
    Await("loaded", Shop, start);
    std::size_t from = _events.events.size();
    if (c.script.empty())
      view.Load(c.url);
    else
      view.EvaluateJS(c.script);
    Await(c.kind, c.text, from);
    EXPECT_EQ(_events.Count(c.kind == "http" ? "error" : "http", from), 0u) << _events.Dump();
    if (c.pageShown) {
      Await("loaded", c.url, from);
      EXPECT_EQ(view.Uri(), c.url);
    } else {
      // A failed load is no loaded page, and the view keeps the shop's page (no error page).
      Sentinel(view, std::string("after ") + c.name);
      EXPECT_EQ(_events.Count("loaded", from), 0u) << _events.Dump();
      EXPECT_EQ(view.Uri(), Shop);
    }
  }
}

TEST_F(DesktopWebView, AViewDestroyedByItsOwnCallbackHearsNothingMore) {
  _view = std::make_unique<WebKitWebView>(*_browser);
  gtk_container_add(GTK_CONTAINER(_window), _view->Widget());
  Web::Callbacks callbacks = _events.Wrap();
  callbacks.onMessage = [this, record = callbacks.onMessage](const std::string& m, const Web::MessageSender& s) {
    record(m, s);
    _view.reset();  // the first message ends the view; the page's later ones must not arrive
  };
  _view->Init({}, std::move(callbacks));
  _view->Load(Shop);
  std::size_t first = Await("message", "hello /");
  PumpUntil([] { return false; }, 600ms);  // long enough for the page's load to end and its frame to report
  EXPECT_EQ(_events.events.size(), first + 1) << "events after the view was destroyed; " << _events.Dump();
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(_window)), nullptr) << "the widget left its window";
}

TEST_F(DesktopWebView, WidgetTakesTheMarginsAndVisibility) {
  auto& view = NewView();
  view.SetPixelScale(0.5);
  view.SetMargins(10, 20, 30, -4, false);
  GtkWidget* widget = view.Widget();
  EXPECT_EQ(gtk_widget_get_margin_start(widget), 5);
  EXPECT_EQ(gtk_widget_get_margin_top(widget), 10);
  EXPECT_EQ(gtk_widget_get_margin_end(widget), 15);
  EXPECT_EQ(gtk_widget_get_margin_bottom(widget), 0);
  EXPECT_TRUE(view.Visible());
  view.SetVisible(false);
  EXPECT_FALSE(gtk_widget_get_visible(widget));
  view.SetVisible(true);
  EXPECT_TRUE(gtk_widget_get_visible(widget));
}

}  // namespace
}  // namespace Tervane::Host
