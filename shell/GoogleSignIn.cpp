/*
 * Sends sign-in out to the system browser and turns the link that comes back into an address on
 * the site. Both directions build on the configured home URL, and only the link's checked query is
 * carried over.
 */
#include "shell/GoogleSignIn.h"

#include <cctype>

#include "platform/engine.h"
#include "shell/AppConfig.h"

namespace Tervane::AR {

bool GoogleSignIn::IsReturn(std::string_view url) {
  if (url.size() < ReturnLink.size()) return false;
  for (std::size_t i = 0; i < ReturnLink.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != ReturnLink[i]) return false;
  std::string_view rest = url.substr(ReturnLink.size());
  return rest.empty() || rest.front() == '?' || rest.front() == '/';
}

// A plain scan of the character class: the same language as the anchored pattern, without a
// regular expression engine that recurses per character on long input.
bool GoogleSignIn::SafeQuery(std::string_view query) {
  if (query.empty() || query.size() > MaxQuery) return false;
  for (char c : query) {
    // isalnum follows the current locale and may accept bytes from 0x80 up; the second test keeps
    // to ASCII.
    bool ok = std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80;
    ok = ok || c == '.' || c == '_' || c == '~' || c == '%' || c == '+' || c == '=' || c == '&' || c == '*' ||
         c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> GoogleSignIn::CallbackUrl(std::string_view url) {
  if (!IsReturn(url)) return std::nullopt;
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(q + 1);
  // The fragment is cut before the check, which would refuse its "#": "code=abc#x" becomes
  // "code=abc".
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  if (!SafeQuery(query)) return std::nullopt;
  return AppConfig::WebUrl() + "/auth/callback?" + std::string(query) + "&app=1";
}

void GoogleSignIn::Open(std::string_view url) {
  // Matching through the "?" rules out a longer host name or another path.
  std::string page = AppConfig::WebUrl() + "/auth/google-app?";
  if (url.empty() || !url.starts_with(page)) {
    Engine::Log::Warning("GoogleSignIn: not the site's Google page, ignored");
    return;
  }
  Engine::App::OpenUrl(url);
}

}  // namespace Tervane::AR
