/*
 * Keeps a named scene object across loads and forwards the link text it receives to the web shell,
 * dropping an empty one.
 */
#include "shell/GoogleSignInReceiver.h"

#include "shell/WebShellController.h"

namespace Tervane::AR {

std::string GoogleSignInReceiver::Ensure() {
  // An existing receiver is reused, so repeated calls add no second object.
  if (!Engine::Object::FindFirst<GoogleSignInReceiver>()) {
    auto holder = Engine::Object::Create(std::string(ObjectName));
    holder->KeepAcrossLoads();
    holder->AddComponent<GoogleSignInReceiver>();
  }
  return std::string(ObjectName);
}

void GoogleSignInReceiver::Awake() {
  RegisterMessage("OnDone", [this](const std::string& url) { OnDone(url); });
}

void GoogleSignInReceiver::OnDone(const std::string& url) {
  if (!url.empty()) WebShellController::OpenAuthReturn(url);
}

}  // namespace Tervane::AR
