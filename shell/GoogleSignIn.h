#pragma once
// The sign-in hand-off: the site's sign-in page opens in the system browser, and a return link
// of the app's scheme becomes the site's callback URL.
//
//   GoogleSignIn::Open(AppConfig::WebUrl() + "/auth/google-app?next=/");
//   if (GoogleSignIn::IsReturn(link)) WebShellController::OpenAuthReturn(link);

#include <optional>
#include <string>
#include <string_view>

namespace Tervane::AR {

class GoogleSignIn {
 public:
  static constexpr std::string_view ReturnLink = "tervane://auth";
  static constexpr std::size_t MaxQuery = 8192;

  static bool IsReturn(std::string_view url);
  static std::optional<std::string> CallbackUrl(std::string_view url);
  static void Open(std::string_view url);
  // The only query passed on to the site: 1 to 8192 characters of [A-Za-z0-9._~%+=&*-].
  static bool SafeQuery(std::string_view query);
};

}  // namespace Tervane::AR
