#pragma once
// The desktop web view: a real browser (WebKitGTK 4.1, GTK 3) behind Web::Backend. The host
// places its widget in a window; the app drives it through the WebView component.
//
//   auto browser = Host::BrowserContext::Create(options);        // once, after gtk_init_check
//   Host::WebKitWebView::InstallFactory(*browser.Value(), [&](Host::WebKitWebView& view) {
//     gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view.Widget()); // over the engine's GL view
//   });
//   // the app's WebView components now create their browser through the factory
//
// The page's side: a page posts one text at a time with `window.tervane.postMessage(text)`.
// The function exists in the top frame only (a frame of another origin cannot reach it there).
// Each message reaches onMessage with the origin of the top document that posted it, as the
// browser saw that document, and topFrame true.
//
// Navigations: the page's own follow the URL patterns (allow, deny, hook). Beyond them, as a
// phone's web view does: no local file, data: or blob: document is ever shown at the top (a
// frame may hold data: and blob: documents); windows open only on the user's gesture, and then
// in place (there is one view); and a frame of another site cannot take the whole view without
// the user's gesture, by a window or otherwise. Each refusal is a warning in the log.
//
// Callbacks: page messages, page loaded (each new document, back steps included), hooked URLs,
// load errors ("<url> - <reason>") and HTTP errors of the page itself ("HTTP <status> for <url>").
// Page-started and cookies are not called, as in the scripted web view.
//
// Threads and lifetime: main thread only, which in the desktop app is the GTK main thread and the
// engine's. Every callback runs on it, from the GLib main loop (between frames), and never after
// this object is destroyed; a callback may destroy it. The BrowserContext must outlive it.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/desktop/BrowserContext.h"
#include "host/headless/UrlPattern.h"
#include "platform/webview.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace Tervane::Host {

class WebKitWebView final : public Web::Backend {
 public:
  // The page-side function and the name of the script world our half of the channel runs in.
  static constexpr std::string_view PageFunction = "window.tervane.postMessage";
  static constexpr std::string_view BridgeWorld = "tervane-bridge";

  struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool relative = false;
  };

  explicit WebKitWebView(BrowserContext& browser);
  ~WebKitWebView() override;
  WebKitWebView(const WebKitWebView&) = delete;
  WebKitWebView& operator=(const WebKitWebView&) = delete;

  // Each web view the app creates is made on `browser` and handed to `place` (main thread, at
  // once) so that the host puts its widget in a window.
  static void InstallFactory(BrowserContext& browser, std::function<void(WebKitWebView&)> place);

  // A contract failure raised by an app callback inside the browser's event handling cannot
  // travel through GLib's C frames; it is kept, and this rethrows the first one kept. The host
  // calls it after each turn of the main loop.
  static void RethrowCallbackFailure();

  // What the page did, just before the app's callback gets it, for a recording of the session:
  // "message" (the text, with its sender's origin), "navigate" (a hooked address, or a page the
  // page itself went to, once loaded), "error" and "httpError" (their texts). Main thread,
  // process-wide, for every web view; null: none.
  using PageObserver =
      std::function<void(std::string_view kind, const std::string& value, const std::string& origin)>;
  static void SetPageObserver(PageObserver observer);

  // The widget to put in a window. Owned by this object; a container takes its own reference.
  GtkWidget* Widget() const;
  // The address of the current page ("" before the first load).
  std::string Uri() const;
  bool Visible() const;
  const Margins& CurrentMargins() const { return _margins; }
  // Widget pixels per pixel of the engine's screen, for margins (default 1).
  void SetPixelScale(double widgetPixelsPerScreenPixel);

  void Init(const Web::Settings& settings, Web::Callbacks callbacks) override;
  void SetUrlPatterns(const std::string& allow, const std::string& deny, const std::string& hook) override;
  void SetMargins(int left, int top, int right, int bottom, bool relative) override;
  void Load(const std::string& url) override;
  void EvaluateJS(const std::string& script) override;
  void SetVisible(bool visible) override;
  bool CanGoBack() const override;
  void GoBack() override;

 private:
  enum class Decision { Load, Ignore, Hook };
  Decision Decide(const std::string& url) const;
  void ApplyMargins();

  // WebKit's signal handlers, with this object as their data.
  struct Signals;
  friend struct Signals;

  ::WebKitWebView* _view = nullptr;            // our reference (sunk), handed on when destroyed
  WebKitUserContentManager* _content = nullptr;  // our reference
  GCancellable* _scripts = nullptr;            // cancels pending script results when destroyed
  Web::Callbacks _callbacks;
  std::optional<Host::UrlPattern> _allow, _deny, _hook;
  std::optional<std::string> _ownLoad;  // the app's Load(), as WebKit writes the address
  bool _loadFailed = false;             // the current load reported a failure
  bool _appLoading = false;             // the next load to start is the app's (Load, GoBack)
  bool _pageLoading = false;            // the current load is the page's own navigation
  Margins _margins;
  double _pixelScale = 1.0;
};

}  // namespace Tervane::Host
