/*
 * Holds the home URL and its origin in two function-local statics, each built from the default on
 * first use. A new URL must pass the same check that callers can run alone; only then are both
 * values replaced, so a refused one leaves the pair unchanged.
 */
#include "shell/AppConfig.h"

#include <cctype>

#include "platform/webview.h"

namespace Tervane::AR {

namespace {
std::string& Url() {
  static std::string url(AppConfig::DefaultWebUrl);
  return url;
}
std::string& CachedOrigin() {
  static std::string origin = Web::OriginOf(AppConfig::DefaultWebUrl);
  return origin;
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}
}  // namespace

const std::string& AppConfig::WebUrl() { return Url(); }
const std::string& AppConfig::Origin() { return CachedOrigin(); }

std::optional<Engine::Failure> AppConfig::Check(std::string_view url) {
  auto fail = [&](std::string why) {
    return Engine::Failure{"web URL \"" + std::string(url) + "\"", std::move(why)};
  };
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return fail("must begin with https://");
  std::string_view host = url.substr(scheme.size());
  if (host.empty()) return fail("has no host");
  if (host.back() == '/') return fail("must not end with a slash");
  std::string_view port;
  if (auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.empty() || port.size() > 5) return fail("has a bad port");
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return fail("has a bad port");
    // At most five digits remain, so the largest value is 99999 and stoi cannot overflow.
    int n = std::stoi(std::string(port));
    if (n < 1 || n > 65535) return fail("has a bad port");
  }
  if (host.empty()) return fail("has no host");
  for (char c : host)
    if (!IsHostChar(c)) return fail("must be https:// and a host name only (no path, query or user)");
  if (host.front() == '.' || host.back() == '.' || host.front() == '-') return fail("has a bad host name");
  return std::nullopt;
}

std::optional<Engine::Failure> AppConfig::SetWebUrl(std::string_view url) {
  if (auto bad = Check(url)) return bad;
  Url() = std::string(url);
  CachedOrigin() = Web::OriginOf(url);
  return std::nullopt;
}

}  // namespace Tervane::AR
