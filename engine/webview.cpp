#include "platform/webview.h"

namespace Tervane::Web {

namespace {
std::function<std::unique_ptr<Backend>()>& Factory() {
  static std::function<std::unique_ptr<Backend>()> factory;
  return factory;
}
}  // namespace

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
