#pragma once
// The embedded web view: a component whose browser is supplied by the host.
//
//   auto view = child->AddComponent<Web::WebView>();
//   view->Init(Web::Settings{}, Web::Callbacks{.onMessage = ..., .onPageLoaded = ...});
//   view->SetUrlPatterns(".*", "", "tervane://ar.*");
//   view->Load("https://shop.example");
//
// Every callback runs on the main thread, between frames or inside one, and never after the
// component is destroyed.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::Web {

// Who posted a page message: the origin (scheme://host[:port]) of the document that posted it,
// and whether that document is the top frame.
struct MessageSender {
  std::string origin;
  bool topFrame = true;
};

struct Callbacks {
  std::function<void(const std::string& message, const MessageSender& sender)> onMessage;
  std::function<void(const std::string& text)> onError;
  std::function<void(const std::string& text)> onHttpError;
  std::function<void(const std::string& url)> onPageStarted;
  std::function<void(const std::string& url)> onPageLoaded;
  std::function<void(const std::string& url)> onUrlHooked;
  std::function<void(const std::string& cookies)> onCookies;
};

struct Settings {
  bool transparent = false;
  bool zoom = true;
  std::string userAgent;  // empty: the browser's own
  int cornerRadius = 0;
  int androidForceDarkMode = 0;
  bool iosWKWebView = true;
  int iosContentMode = 0;
  bool iosAllowsLinkPreview = true;
  bool iosAllowsBackForwardGestures = true;
  bool separateWindowInEditor = false;
};

// The host's browser behind one WebView component. Main thread only.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Init(const Settings& settings, Callbacks callbacks) = 0;
  // Regular expressions over whole URLs: allowed, denied (empty: none), hooked (not loaded,
  // passed to onUrlHooked instead).
  virtual void SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) = 0;
  virtual void SetMargins(int left, int top, int right, int bottom, bool relative) = 0;
  virtual void Load(const std::string& url) = 0;
  virtual void EvaluateJS(const std::string& script) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool CanGoBack() const = 0;
  virtual void GoBack() = 0;
};

// The origin of a URL: lower-case scheme "://" host, and ":" port unless it is the scheme's
// default. Empty when the URL has no host (about:blank, data: ...).
std::string OriginOf(std::string_view url);

// The host installs the factory before the app starts; each WebView component asks it once.
void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory);

class WebView : public Engine::Component {
 public:
  void Init(const Settings& settings, Callbacks callbacks);
  void SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook);
  void SetMargins(int left, int top, int right, int bottom, bool relative);
  void Load(const std::string& url);
  void EvaluateJS(const std::string& script);
  void Show();
  void Hide();
  bool CanGoBack() const;
  void GoBack();

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<Backend> _backend;
};

}  // namespace Tervane::Web
