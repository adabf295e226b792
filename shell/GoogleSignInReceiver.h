#pragma once
// The scene object through which a native sign-in component reports the return link, by the
// object name "LunavoGoogleSignIn" and the method "OnDone" with one text.
//
//   std::string name = GoogleSignInReceiver::Ensure();
//   Engine::App::SendMessage(name, "OnDone", "tervane://auth?code=abc");

#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::AR {

class GoogleSignInReceiver : public Engine::Component {
 public:
  static constexpr std::string_view ObjectName = "LunavoGoogleSignIn";

  // Creates the receiver once (kept for the rest of the run) and gives its object name.
  static std::string Ensure();
  // Main thread, by App::SendMessage.
  void OnDone(const std::string& url);

 protected:
  void Awake() override;
};

}  // namespace Tervane::AR
