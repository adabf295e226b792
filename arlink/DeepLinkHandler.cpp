#include "arlink/DeepLinkHandler.h"

#include "shell/GoogleSignIn.h"
#include "shell/WebShellController.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

void DeepLinkHandler::Awake() {
  GameObject().KeepAcrossLoads();
  _deepLinks = App::DeepLinkSubscription([this](const std::string& url) { HandleUrl(url); });
  if (!App::LaunchUrl().empty()) HandleUrl(App::LaunchUrl());
}

void DeepLinkHandler::OnDestroy() { _deepLinks.Reset(); }

void DeepLinkHandler::HandleUrl(const std::string& url) {
  if (GoogleSignIn::IsReturn(url)) {
    WebShellController::OpenAuthReturn(url);
    return;
  }
  // AR mode itself is not built yet: the link is only recorded.
  Log::Info("DeepLinkHandler: AR link received - " + url);
}

}  // namespace Tervane::AR
