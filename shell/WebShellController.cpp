/*
 * Hosts the web page and joins it to the native side: page messages go to the bridge, hooked links
 * go to the AR controller, and scripts are run back in the page. Awake publishes the instance that
 * the static calls look up, and Start then builds the view and loads its first address. A sign-in
 * return that arrives before the view exists waits in a static string, which Start loads in place
 * of the usual address. The back key is acted on only while the page is meant to be visible.
 */
#include "shell/WebShellController.h"

#include "arlink/DeepLinkHandler.h"
#include "platform/java.h"
#include "platform/ui.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/NativeBridge.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

std::string WebShellController::_pendingUrl;

namespace {
Ref<WebShellController>& TheInstance() {
  // Built on first use, so it does not depend on the initialisation order of other statics.
  static Ref<WebShellController> instance;
  return instance;
}
}  // namespace

Ref<WebShellController> WebShellController::Instance() { return TheInstance(); }

void WebShellController::Awake() { TheInstance() = Self<WebShellController>(); }

void WebShellController::Start() {
  auto holder = Object::Create("WebView");
  holder->SetParent(GameObject().Self(), false);
  _webView = holder->AddComponent<Web::WebView>();

  Web::Callbacks callbacks;
  callbacks.onMessage = [this](const std::string& m, const Web::MessageSender& s) { OnMessage(m, s); };
  callbacks.onError = [this](const std::string& t) { OnError(t); };
  callbacks.onHttpError = [this](const std::string& t) { OnHttpError(t); };
  callbacks.onPageLoaded = [this](const std::string& u) { OnPageLoaded(u); };
  callbacks.onUrlHooked = [this](const std::string& u) { OnUrlHooked(u); };
  Web::Settings settings;  // opaque, zoom on, own user agent, no corner radius, dark mode 0
  _webView->Init(settings, std::move(callbacks));
  _webView->SetUrlPatterns(".*", "", std::string(ArHookPattern));
  _webView->SetMargins(0, 0, 0, 0, false);

  _webView->Load(_pendingUrl.empty() ? AppConfig::WebUrl() : _pendingUrl);
  // The string is static, so a later shell would load the same return again if it stayed set.
  _pendingUrl.clear();

  // No controller counts as not being in AR. When AR is already running, the page still loads, but
  // hidden.
  _visible = !DeepLink || !DeepLink->InAr;
  if (_visible)
    _webView->Show();
  else
    _webView->Hide();
}

void WebShellController::Update() {
  if (!_visible || !Input::KeyDown(Key::Escape) || !_webView) return;
  if (_webView->CanGoBack())
    _webView->GoBack();
  else
    MoveToBack();
}

void WebShellController::OnDestroy() {
  // A newer shell may have taken the slot in its own Awake; destroying the older one must not
  // clear it.
  if (TheInstance().Get() == this) TheInstance() = nullptr;
}

void WebShellController::MoveToBack() {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  // With true, Android accepts the call from any activity of the task, not just its root; the
  // activity is kept, not finished.
  activity.CallBool("moveTaskToBack", true);
}

void WebShellController::Show(bool visible) {
  _visible = visible;
  if (!_webView) return;
  if (visible)
    _webView->Show();
  else
    _webView->Hide();
}

void WebShellController::OnMessage(const std::string& message, const Web::MessageSender& sender) {
  NativeBridge::Handle(message, sender);
}

void WebShellController::OnPageLoaded(const std::string&) {
  if (!_webView) return;
  // Each newly loaded document has a fresh window, so flags set in the previous one are gone.
  _webView->EvaluateJS(CapabilitiesScript());
}

std::string WebShellController::CapabilitiesScript() {
  // The flags are assigned before the event fires, so its listeners can read them at once.
  return "window.__lunavoNativeApp = true; window.__lunavoNativeCaps = " + std::string(Caps) +
         "; window.dispatchEvent(new Event('lunavoNativeAppReady'));";
}

std::string WebShellController::ArMovedScript(const std::string& json) {
  return "window.dispatchEvent(new CustomEvent('lunavoArMoved', { detail: " + json + " }));";
}

void WebShellController::OnUrlHooked(const std::string& url) {
  Show(false);
  if (DeepLink) DeepLink->HandleUrl(url);
}

void WebShellController::SendArMoved(const std::string& json) {
  if (!_webView) return;
  // The JSON is our own (the moved pieces), so it goes in as the detail object unchanged.
  _webView->EvaluateJS(ArMovedScript(json));
}

void WebShellController::Alert(const std::string& text) {
  auto shell = Instance();
  if (!shell || !shell->_webView || text.empty()) return;
  // The text lands inside a single-quoted script literal, so it's must become it\'s. One pass over
  // the input keeps the added backslashes from being escaped again.
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\'') {
      escaped += "\\'";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Line and paragraph separators end a script's string literal, as a line feed would.
      escaped += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The separator takes three UTF-8 bytes: two are skipped here, and the loop's own step
      // passes the third.
      i += 2;
    } else {
      escaped += c;
    }
  }
  shell->_webView->EvaluateJS("alert('" + escaped + "');");
}

void WebShellController::SetEdgeColor(Color colour) {
  auto shell = Instance();
  if (!shell || !shell->DeepLink) return;
  auto background = shell->DeepLink->Background;
  if (!background) return;
  auto image = background->GetComponent<Image>();
  if (!image) return;
  // Alpha is forced to 1 whatever the caller passed.
  image->color = Color{colour.r, colour.g, colour.b, 1.0f};
}

void WebShellController::OpenAuthReturn(const std::string& url) {
  auto callback = GoogleSignIn::CallbackUrl(url);
  if (!callback) {
    Log::Warning("WebShellController: unreadable sign-in return, ignored");
    return;
  }
  auto shell = Instance();
  if (!shell || !shell->_webView) {
    // Just one return can wait: a later one replaces it.
    _pendingUrl = *callback;
    return;
  }
  shell->_webView->Load(*callback);
  // During AR the page loads without being brought up over the AR view.
  if (shell->DeepLink && shell->DeepLink->InAr) return;
  shell->Show(true);
}

void WebShellController::OnError(const std::string& text) { Log::Error("WebShellController: WebView error - " + text); }

void WebShellController::OnHttpError(const std::string& text) {
  Log::Error("WebShellController: WebView HTTP error - " + text);
}

}  // namespace Tervane::AR
