/*
 * Builds the WebKit context that the web views share, in a fixed order: proxy, TLS policy and
 * proxy settings, accepted certificates, then the handler that cancels downloads. Create reports
 * the first step that fails, and the destructor releases whatever was set up until then.
 */
#include "host/desktop/BrowserContext.h"

#include <webkit2/webkit2.h>

#include "host/desktop/ConnectProxy.h"

namespace Tervane::Host {

namespace {

// The app keeps no files of its own: a page's download goes nowhere, as in a phone's web view
// without a download listener.
void RefuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  webkit_download_cancel(download);
  Engine::Log::Warning(std::string("WebKitWebView: download refused - ") + (uri ? uri : "(no address)"));
}

}  // namespace

Engine::Result<std::unique_ptr<BrowserContext>> BrowserContext::Create(Options options) {
  auto failure = [](std::string message) { return Engine::Failure{"BrowserContext", std::move(message)}; };
  if (!gdk_display_get_default()) return failure("GTK has no display (call gtk_init_check with a display first)");

  // Owned from here on, so each early return below also releases the context and the proxy.
  std::unique_ptr<BrowserContext> browser(new BrowserContext());
  if (!options.connectTo.empty()) {
    browser->_proxy = std::make_unique<ConnectProxy>(options.connectTo);
    // Started before the settings are made: the port in the proxy's URL is known only once its
    // socket is bound.
    auto started = browser->_proxy->Start();
    if (!started) return started.Error();
  }

  browser->_context = webkit_web_context_new_ephemeral();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(browser->_context);
  // A page whose certificate has errors fails to load; the certificates allowed per host below are
  // the exceptions.
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  if (browser->_proxy) {
    // A list holding only its terminator: no host is exempt from the proxy.
    const char* noExceptions[] = {nullptr};
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(browser->_proxy->Url().c_str(), noExceptions);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  for (const auto& trusted : options.trusted) {
    GError* error = nullptr;
    // The length -1 means that the text ends at its NUL.
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, &error);
    if (!certificate) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      return failure("a trusted certificate does not read: " + why);
    }
    for (const auto& host : trusted.hosts)
      webkit_web_context_allow_tls_certificate_for_host(browser->_context, certificate, host.c_str());
    g_object_unref(certificate);
  }

  g_signal_connect(browser->_context, "download-started", G_CALLBACK(RefuseDownload), nullptr);
  return browser;
}

BrowserContext::~BrowserContext() {
  if (_context) {
    // Web views hold references of their own, so the context may live on after this. The function
    // and the null data must match those given when connecting.
    g_signal_handlers_disconnect_by_func(_context, reinterpret_cast<gpointer>(RefuseDownload), nullptr);
    g_object_unref(_context);
  }
}

}  // namespace Tervane::Host
