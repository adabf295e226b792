// The sign-in return: any link is a return or not, and a return's callback is the site's
// callback page with a query of safe characters only (no "#", "@", CR, LF, space or scheme).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool configured = !Tervane::AR::AppConfig::SetWebUrl("https://boutique.example").has_value();
  Tervane::Fuzz::Check(configured, "the web URL was refused");
  std::string_view url(reinterpret_cast<const char*>(data), size);
  bool isReturn = Tervane::AR::GoogleSignIn::IsReturn(url);
  auto callback = Tervane::AR::GoogleSignIn::CallbackUrl(url);
  if (!callback) return 0;
  Tervane::Fuzz::Check(isReturn, "a callback for a link that is not a return");
  const std::string page = "https://boutique.example/auth/callback?";
  Tervane::Fuzz::Check(callback->starts_with(page) && callback->ends_with("&app=1"), "callback " + *callback);
  std::string_view query = std::string_view(*callback).substr(page.size());
  Tervane::Fuzz::Check(query.size() <= Tervane::AR::GoogleSignIn::MaxQuery + 6, "an over-long query");
  Tervane::Fuzz::Check(query.find_first_of("#@/:?\r\n \\") == std::string_view::npos, "unsafe callback " + *callback);
  return 0;
}
