#include "host/desktop/WebKitWebView.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Tervane::Host {

namespace {

constexpr char MessageHandler[] = "tervane";

// Main world, top frame, from the start of each document: the page's function. It hands the text
// on by an event on this window, which no frame of another origin can reach (it may only post to
// it, and posted messages are not this event).
constexpr char PageScript[] = R"JS((() => {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Message = CustomEvent;
  const target = window;
  const tervane = Object.freeze({
    postMessage(text) {
      dispatch.call(target, new Message('tervane-page-message', { detail: String(text) }));
    },
  });
  Object.defineProperty(window, 'tervane', { value: tervane, enumerable: false, configurable: false, writable: false });
})();)JS";

// Our own script world, top frame, from the start of each document: the message handler lives
// here only, so no page script (of any frame) can call it. Each text goes on with the address of
// the document it came from, read where the page cannot tamper with it.
constexpr char BridgeScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.tervane;
  window.addEventListener('tervane-page-message', (event) => {
    event.stopImmediatePropagation();
    if (typeof event.detail === 'string') handler.postMessage({ url: location.href, text: event.detail });
  }, true);
})();)JS";

WebKitWebView::PageObserver& Observer() {
  static WebKitWebView::PageObserver observer;
  return observer;
}

void Observe(std::string_view kind, const std::string& value, const std::string& origin = {}) {
  if (Observer()) Observer()(kind, value, origin);
}

std::exception_ptr& CallbackFailure() {
  static std::exception_ptr failure;
  return failure;
}

// Not std::regex: it recurses once per character and overflows the stack on a long link.
std::optional<Host::UrlPattern> Compile(const std::string& pattern) { return Host::UrlPattern::Compile(pattern); }

bool Matches(const std::optional<Host::UrlPattern>& pattern, const std::string& url) {
  return pattern && pattern->Matches(url);
}

// A callback that throws would take the browser down on a device; here it is logged. A contract
// failure cannot unwind through GLib's C frames, so it is kept for RethrowCallbackFailure.
template <class F>
void Guard(const char* what, F&& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    Engine::Log::Error(std::string("WebView: ") + what + " callback broke a contract - " + e.what());
    if (!CallbackFailure()) CallbackFailure() = std::current_exception();
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("WebView: ") + what + " callback failed - " + e.what());
  } catch (...) {
    Engine::Log::Error(std::string("WebView: ") + what + " callback failed - unknown error");
  }
}

// Each callback is copied before the call: the callback may destroy this web view, and with it
// the stored function.
template <class... Args>
void Deliver(const char* what, std::function<void(Args...)> call, const std::remove_cvref_t<Args>&... args) {
  if (call) Guard(what, [&] { call(args...); });
}

// The address as WebKit writes it ("https://shop.example" -> "https://shop.example/").
std::string Normalized(const std::string& url) {
  WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
  const char* uri = webkit_uri_request_get_uri(request);
  std::string out = uri ? uri : url;
  g_object_unref(request);
  return out;
}

// Documents a phone's web view never shows in place of the page: it has no file access, refuses
// top-level data: documents, and so blob: ones too (a document of the page's own making, shown
// under no address of its own).
bool RefusedAtTop(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "file" || scheme == "data" || scheme == "blob";
}

void Refused(const std::string& url, const char* why) {
  Engine::Log::Warning("WebKitWebView: " + url.substr(0, 200) + " not opened - " + why);
}

gboolean DestroyLater(gpointer view) {
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

struct WebKitWebView::Signals {
  static WebKitWebView& Of(gpointer data) { return *static_cast<WebKitWebView*>(data); }

  static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_object(value)) return;
    JSCValue* url = jsc_value_object_get_property(value, "url");
    JSCValue* text = jsc_value_object_get_property(value, "text");
    std::optional<std::string> from, message;
    auto read = [](JSCValue* v, std::optional<std::string>& out) {
      if (!v || !jsc_value_is_string(v)) return;
      char* s = jsc_value_to_string(v);
      out = s ? s : "";
      g_free(s);
    };
    read(url, from);
    read(text, message);
    if (text) g_object_unref(text);
    if (url) g_object_unref(url);
    if (!from || !message) return;
    Observe("message", *message, Web::OriginOf(*from));
    Deliver("page-message", Of(data)._callbacks.onMessage, *message, Web::MessageSender{Web::OriginOf(*from), true});
  }

  static gboolean DecidePolicy(::WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The one place where WebKit says whether a document is the top one: a data: or blob:
      // frame inside the page is the page's business, the same document at the top is not.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (!uri || !webkit_response_policy_decision_is_main_frame_main_resource(response) || !RefusedAtTop(uri))
        return FALSE;
      Refused(uri, "no local file, data: or blob: document is shown in place of the page");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto& self = Of(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    std::string url = uri;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && !webkit_navigation_action_is_user_gesture(action)) {
      Refused(url, "a window opens only on the user's gesture");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // No frame of an https page loads a local file anyway; the top never does.
    if (RefusedAtTop(url) && (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || url.rfind("file:", 0) == 0)) {
      Refused(url, "no local file, data: or blob: document is shown in place of the page");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }

    // Steps in history and the app's own loads are not the page's navigations.
    auto kind = webkit_navigation_action_get_navigation_type(action);
    if (kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self._ownLoad && *self._ownLoad == url) {
      self._ownLoad.reset();
      return FALSE;
    }

    switch (self.Decide(url)) {
      case Decision::Hook:
        webkit_policy_decision_ignore(decision);
        Observe("navigate", url);
        Deliver("hooked-URL", self._callbacks.onUrlHooked, url);
        return TRUE;
      case Decision::Ignore:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case Decision::Load:
        break;
    }
    return FALSE;  // a new window's page goes on to Create
  }

  // window.open, and a link to a new window once allowed, ask for a new view here, past the
  // navigation policy for window.open. There is one view and no window of its own: the page
  // opens in place, as on the phone, after the same patterns. WebKit asks only on a gesture
  // (windows do not open automatically); the checks here hold whatever asks.
  static GtkWidget* Create(::WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto& self = Of(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) return nullptr;
    std::string url = uri;
    // Popups need the user's gesture (a frame of another site has none to give the top), and
    // what the top never shows is not shown by a window either.
    if (!webkit_navigation_action_is_user_gesture(action)) {
      Refused(url, "a window opens only on the user's gesture");
      return nullptr;
    }
    if (RefusedAtTop(url)) {
      Refused(url, "no local file, data: or blob: document is shown in place of the page");
      return nullptr;
    }
    switch (self.Decide(url)) {
      case Decision::Hook:
        Observe("navigate", url);
        Deliver("hooked-URL", self._callbacks.onUrlHooked, url);
        return nullptr;
      case Decision::Ignore:
        return nullptr;
      case Decision::Load:
        webkit_web_view_load_request(view, request);
        return nullptr;
    }
    return nullptr;
  }

  static void LoadChanged(::WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& self = Of(data);
    const std::string uri = self.Uri();
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        // No page-started callback: for a page's own navigation WebKit still shows the previous
        // address here, and a wrong address is worse than none.
        self._loadFailed = false;
        self._pageLoading = !std::exchange(self._appLoading, false);
        return;
      case WEBKIT_LOAD_COMMITTED: {
        WebKitWebResource* main = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
        unsigned status = response ? webkit_uri_response_get_status_code(response) : 0;
        if (status < 400) return;
        const char* at = webkit_uri_response_get_uri(response);
        const std::string text = "HTTP " + std::to_string(status) + " for " + std::string(at ? at : uri);
        Observe("httpError", text);
        Deliver("HTTP-error", self._callbacks.onHttpError, text);
        return;
      }
      case WEBKIT_LOAD_FINISHED:
        // WebKit finishes a failed load too; that one was reported as an error.
        if (self._loadFailed) {
          self._loadFailed = false;
          return;
        }
        if (std::exchange(self._pageLoading, false)) Observe("navigate", uri);
        Deliver("page-loaded", self._callbacks.onPageLoaded, uri);
        return;
      case WEBKIT_LOAD_REDIRECTED:
        return;
    }
  }

  static gboolean LoadFailed(::WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto& self = Of(data);
    self._loadFailed = true;
    // Not failures of the page: a load replaced by another, or one that our policy turned away.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return TRUE;
    std::string text = std::string(uri ? uri : "") + " - " + (error ? error->message : "unknown error");
    Observe("error", text);
    Deliver("error", self._callbacks.onError, text);
    // Handled: no error page of WebKit's own. It would load later, in place of whatever the app
    // loads next, and be reported as a loaded page; the view keeps the page it showed.
    return TRUE;
  }

  static void ProcessTerminated(::WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED               ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
    Observe("error", std::string("the page's process ") + why);
    Deliver("error", Of(data)._callbacks.onError, std::string("the page's process ") + why);
  }

  static void ScriptDone(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(reinterpret_cast<::WebKitWebView*>(view), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    // Fire and forget: only a script that failed in the page is worth a line.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
        !g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
      Engine::Log::Warning(std::string("WebKitWebView: script failed - ") + error->message);
    g_error_free(error);
  }
};

WebKitWebView::WebKitWebView(BrowserContext& browser) {
  _content = webkit_user_content_manager_new();
  WebKitUserScript* page = webkit_user_script_new(PageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      BridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      std::string(BridgeWorld).c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(_content, page);
  webkit_user_content_manager_add_script(_content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(page);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(_content, MessageHandler,
                                                                            std::string(BridgeWorld).c_str()))
    Engine::FailContract("WebKitWebView: the page message handler is already registered");
  g_signal_connect(_content, "script-message-received::tervane", G_CALLBACK(Signals::ScriptMessage), this);

  _view = reinterpret_cast<::WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", browser.Context(),
                                                          "user-content-manager", _content, nullptr));
  g_object_ref_sink(_view);
  WebKitSettings* settings = webkit_web_view_get_settings(_view);
  // As a phone's web view: windows open only on the user's gesture, no local files, no
  // top-level data: documents.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);

  g_signal_connect(_view, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);
  g_signal_connect(_view, "create", G_CALLBACK(Signals::Create), this);
  g_signal_connect(_view, "load-changed", G_CALLBACK(Signals::LoadChanged), this);
  g_signal_connect(_view, "load-failed", G_CALLBACK(Signals::LoadFailed), this);
  g_signal_connect(_view, "web-process-terminated", G_CALLBACK(Signals::ProcessTerminated), this);
  _scripts = g_cancellable_new();
  gtk_widget_show(GTK_WIDGET(_view));
}

WebKitWebView::~WebKitWebView() {
  g_cancellable_cancel(_scripts);
  g_object_unref(_scripts);
  g_signal_handlers_disconnect_by_data(_view, this);
  g_signal_handlers_disconnect_by_data(_content, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(_content, MessageHandler,
                                                                         std::string(BridgeWorld).c_str());
  webkit_web_view_stop_loading(_view);
  GtkWidget* widget = GTK_WIDGET(_view);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
  // This may run inside one of the view's own signals (a callback destroyed the web view), so the
  // widget itself goes on the next turn of the main loop, taking our reference with it.
  g_idle_add(DestroyLater, _view);
  g_object_unref(_content);
}

void WebKitWebView::InstallFactory(BrowserContext& browser, std::function<void(WebKitWebView&)> place) {
  Web::SetBackendFactory([&browser, place = std::move(place)]() -> std::unique_ptr<Web::Backend> {
    auto view = std::make_unique<WebKitWebView>(browser);
    if (place) place(*view);
    return view;
  });
}

void WebKitWebView::SetPageObserver(PageObserver observer) { Observer() = std::move(observer); }

void WebKitWebView::RethrowCallbackFailure() {
  if (auto failure = std::exchange(CallbackFailure(), nullptr)) std::rethrow_exception(failure);
}

GtkWidget* WebKitWebView::Widget() const { return GTK_WIDGET(_view); }

std::string WebKitWebView::Uri() const {
  const char* uri = webkit_web_view_get_uri(_view);
  return uri ? uri : "";
}

bool WebKitWebView::Visible() const { return gtk_widget_get_visible(GTK_WIDGET(_view)); }

void WebKitWebView::Init(const Web::Settings& settings, Web::Callbacks callbacks) {
  _callbacks = std::move(callbacks);
  if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(_view, &clear);
  }
  if (!settings.userAgent.empty())
    webkit_settings_set_user_agent(webkit_web_view_get_settings(_view), settings.userAgent.c_str());
}

void WebKitWebView::SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) {
  _allow = Compile(allow);
  _deny = Compile(deny);
  _hook = Compile(hook);
}

// A hooked URL is never loaded: it goes to the hook callback, whatever the other patterns say.
WebKitWebView::Decision WebKitWebView::Decide(const std::string& url) const {
  if (Matches(_hook, url)) return Decision::Hook;
  if (Matches(_deny, url) || (_allow && !Matches(_allow, url))) return Decision::Ignore;
  return Decision::Load;
}

void WebKitWebView::SetMargins(int left, int top, int right, int bottom, bool relative) {
  _margins = {left, top, right, bottom, relative};
  ApplyMargins();
}

void WebKitWebView::SetPixelScale(double widgetPixelsPerScreenPixel) {
  if (!(widgetPixelsPerScreenPixel > 0))
    Engine::FailContract("WebKitWebView::SetPixelScale: " + std::to_string(widgetPixelsPerScreenPixel) +
                         " is not a positive scale");
  _pixelScale = widgetPixelsPerScreenPixel;
  ApplyMargins();
}

// Margins are in the engine's screen pixels, relative or not: the app only asks for absolute ones.
void WebKitWebView::ApplyMargins() {
  auto widgetPixels = [this](int v) {
    return static_cast<int>(std::clamp(std::lround(v * _pixelScale), 0L, static_cast<long>(G_MAXINT16)));
  };
  GtkWidget* widget = GTK_WIDGET(_view);
  gtk_widget_set_margin_start(widget, widgetPixels(_margins.left));
  gtk_widget_set_margin_top(widget, widgetPixels(_margins.top));
  gtk_widget_set_margin_end(widget, widgetPixels(_margins.right));
  gtk_widget_set_margin_bottom(widget, widgetPixels(_margins.bottom));
}

void WebKitWebView::Load(const std::string& url) {
  _ownLoad = Normalized(url);
  _appLoading = true;
  webkit_web_view_load_uri(_view, url.c_str());
}

void WebKitWebView::EvaluateJS(const std::string& script) {
  webkit_web_view_evaluate_javascript(_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      _scripts, Signals::ScriptDone, nullptr);
}

void WebKitWebView::SetVisible(bool visible) {
  if (visible)
    gtk_widget_show(GTK_WIDGET(_view));
  else
    gtk_widget_hide(GTK_WIDGET(_view));
}

bool WebKitWebView::CanGoBack() const { return webkit_web_view_can_go_back(_view); }

void WebKitWebView::GoBack() {
  _appLoading = webkit_web_view_can_go_back(_view);
  webkit_web_view_go_back(_view);
}

}  // namespace Tervane::Host
