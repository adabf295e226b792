#pragma once
// What every web view of the desktop app shares: one WebKit context that keeps nothing between
// runs (no cookies, cache or storage on disk, downloads refused), the certificates the app trusts
// for its own hosts, and the map of host names to loopback addresses.
//
//   gtk_init_check(nullptr, nullptr);                     // the host's GTK, on the main thread
//   Host::BrowserContext::Options options;
//   options.trusted = {{server.CertificatePem(), {"shop.example", "localhost"}}};
//   options.connectTo = server.ConnectTargets();          // shop.example:443 -> 127.0.0.1:port
//   auto browser = Host::BrowserContext::Create(std::move(options));
//   if (!browser) return browser.Error();
//   Host::WebKitWebView::InstallFactory(*browser.Value(), place);
//
// Main thread (the GTK main thread) only. It must outlive the web views made on it.

#include <memory>
#include <string>
#include <vector>

#include "host/http/CurlClient.h"
#include "platform/engine.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace Tervane::Host {

class ConnectProxy;

class BrowserContext {
 public:
  struct TrustedCertificate {
    std::string pem;                 // one certificate, PEM
    std::vector<std::string> hosts;  // the host names it is accepted for, and only those
  };
  struct Options {
    // Accepted in addition to the system's certificate authorities.
    std::vector<TrustedCertificate> trusted;
    // When not empty, connections to host:port go to the target ("127.0.0.1:8443") through a
    // proxy of our own, and every other address is unreachable: nothing leaves the machine.
    std::vector<CurlClient::ConnectTo> connectTo;
  };

  // Fails when GTK has no display, a certificate does not read, or the proxy cannot start.
  static Engine::Result<std::unique_ptr<BrowserContext>> Create(Options options);
  ~BrowserContext();
  BrowserContext(const BrowserContext&) = delete;
  BrowserContext& operator=(const BrowserContext&) = delete;

  WebKitWebContext* Context() const { return _context; }

 private:
  BrowserContext() = default;

  std::unique_ptr<ConnectProxy> _proxy;  // first: it serves the context's connections until the end
  WebKitWebContext* _context = nullptr;  // one reference of ours; web views hold their own
};

}  // namespace Tervane::Host
