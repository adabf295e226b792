/*
 * Passes the calls of a web view component on to a backend made by a factory the host installs,
 * and separately reduces URLs to their origin. The factory must be set before a WebView awakes;
 * the backend then lives until OnDestroy, and the calls in between go straight to it without a
 * check.
 */
#include "platform/webview.h"

#include <cctype>

namespace Tervane::Web {

namespace {
std::function<std::unique_ptr<Backend>()>& Factory() {
  static std::function<std::unique_ptr<Backend>()> factory;
  return factory;
}
}  // namespace

// Gives lower-case scheme and host plus any port that is not the default, or an empty string
// without a scheme or host.
std::string OriginOf(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 3);
  // The path is cut before the search for '@', so an '@' inside the path is not taken for user
  // info.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);  // user info
  if (rest.empty()) return {};
  std::string host(rest);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port;
  auto portColon = host.rfind(':');
  // A ']' after the last colon means the colon belongs to a bracketed IPv6 host, not to a port.
  if (portColon != std::string::npos && host.find(']', portColon) == std::string::npos) {
    port = host.substr(portColon + 1);
    host.resize(portColon);
  }
  // Dropping the default port makes both spellings compare equal.
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory) { Factory() = std::move(factory); }

void WebView::Awake() {
  if (!Factory()) Engine::FailContract("WebView: the host installed no web view backend");
  _backend = Factory()();
}

void WebView::OnDestroy() { _backend.reset(); }

void WebView::Init(const Settings& settings, Callbacks callbacks) { _backend->Init(settings, std::move(callbacks)); }
void WebView::SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) {
  _backend->SetUrlPatterns(allow, deny, hook);
}
void WebView::SetMargins(int left, int top, int right, int bottom, bool relative) {
  _backend->SetMargins(left, top, right, bottom, relative);
}
void WebView::Load(const std::string& url) { _backend->Load(url); }
void WebView::EvaluateJS(const std::string& script) { _backend->EvaluateJS(script); }
void WebView::Show() { _backend->SetVisible(true); }
void WebView::Hide() { _backend->SetVisible(false); }
bool WebView::CanGoBack() const { return _backend->CanGoBack(); }
void WebView::GoBack() { _backend->GoBack(); }

}  // namespace Tervane::Web
