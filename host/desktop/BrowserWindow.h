#pragma once
// The system browser for the hosts that only this app can reach (the shop served on loopback by
// `tervane demo`): a plain browser window beside the phone, on the app's browser context (which
// trusts the loopback server's certificate and routes its hosts to it). A link of the app's
// scheme that it meets is handed to the app, as the desktop hands such links to the app's
// scheme handler, and the window closes. Hosts on the real network open in the desktop's
// default browser instead (DesktopApp::OpenWithDesktop).
//
//   auto window = std::make_unique<Host::BrowserWindow>(browser, mainWindow, url,
//       [&](const std::string& link) { app.DeliverLink(link); },
//       [&](Host::BrowserWindow& w) { drop(w); });
//
// GTK main thread only. `onAppLink` and `onClose` run from the main loop, never inside WebKit's
// own signals; `onClose` may destroy the window. The browser context outlives it.

#include <functional>
#include <string>
#include <vector>

#include "host/desktop/BrowserContext.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace Tervane::Host {

class BrowserWindow {
 public:
  static constexpr const char* AppScheme = "tervane:";

  BrowserWindow(BrowserContext& browser, GtkWindow* beside, const std::string& url,
                std::function<void(const std::string& link)> onAppLink, std::function<void(BrowserWindow&)> onClose);
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  GtkWindow* Window() const;
  // The browser's view (a WebKitWebView widget of WebKit's own).
  GtkWidget* View() const { return _view; }
  std::string Uri() const;

 private:
  struct Signals;
  void Later(std::function<void()> work);
  void Close();

  std::function<void(const std::string&)> _onAppLink;
  std::function<void(BrowserWindow&)> _onClose;
  GtkWidget* _window = nullptr;  // our reference
  GtkWidget* _view = nullptr;
  GtkWidget* _address = nullptr;
  std::vector<unsigned> _pending;  // idle sources still to run
};

}  // namespace Tervane::Host
