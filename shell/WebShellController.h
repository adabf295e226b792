#pragma once
// The app's entry point: a full-screen web view on the web app, the page bridge, AR links handed
// to the AR mode controller, and the back key.
//
//   auto shell = Engine::Object::Create("WebShell")->AddComponent<WebShellController>();
//   shell->DeepLink = arModeController;   // scene reference
//   // first frame: the web view is created and loads AppConfig::WebUrl()
//   WebShellController::OpenAuthReturn("tervane://auth?code=abc");
//
// Main thread only; web view callbacks arrive on the main thread.

#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/webview.h"

namespace Tervane::AR {

class DeepLinkHandler;

class WebShellController : public Engine::Component {
 public:
  static constexpr std::string_view ArHookPattern = "tervane://ar.*";
  static constexpr std::string_view Caps =
      "{ save: true, share: true, shareImage: true, housePieces: true, googleSignIn: true, platform: 'android' }";

  // The AR mode controller; may be empty (then hooked links cannot be handed over).
  Engine::Ref<DeepLinkHandler> DeepLink;

  // The live shell, or null.
  static Engine::Ref<WebShellController> Instance();

  void Show(bool visible);
  void SendArMoved(const std::string& json);
  // The script run in the page after every load (the capabilities and the ready event), and the
  // one that hands the page the moved pieces' JSON (inserted unchanged as the event's detail).
  static std::string CapabilitiesScript();
  static std::string ArMovedScript(const std::string& json);
  static void Alert(const std::string& text);
  static void SetEdgeColor(Engine::Color colour);
  static void OpenAuthReturn(const std::string& url);

  // For the host's state report: whether the shell means the web view to be shown.
  bool Visible() const { return _visible; }
  bool HasWebView() const { return static_cast<bool>(_webView); }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnMessage(const std::string& message, const Web::MessageSender& sender);
  void OnError(const std::string& text);
  void OnHttpError(const std::string& text);
  void OnPageLoaded(const std::string& url);
  void OnUrlHooked(const std::string& url);
  static void MoveToBack();

  Engine::Ref<Web::WebView> _webView;
  bool _visible = false;
  static std::string _pendingUrl;
};

}  // namespace Tervane::AR
