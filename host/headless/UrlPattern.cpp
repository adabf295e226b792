#include "host/headless/UrlPattern.h"

#include <regex.h>

#include "platform/engine.h"

namespace Tervane::Host {

struct UrlPattern::Compiled {
  regex_t regex{};
  bool compiled = false;  // regcomp leaves nothing to free after a failure
  ~Compiled() {
    if (compiled) regfree(&regex);
  }
};

std::optional<UrlPattern> UrlPattern::Compile(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  auto compiled = std::make_shared<Compiled>();
  // Anchored and grouped, so an alternation in the pattern still has to cover the whole URL.
  const std::string whole = "^(" + pattern + ")$";
  if (int error = regcomp(&compiled->regex, whole.c_str(), REG_EXTENDED | REG_NOSUB); error != 0) {
    char text[256];
    regerror(error, &compiled->regex, text, sizeof text);
    Engine::Log::Error("WebView: bad URL pattern \"" + pattern + "\" - " + text);
    return std::nullopt;
  }
  compiled->compiled = true;
  return UrlPattern(std::move(compiled));
}

bool UrlPattern::Matches(const std::string& url) const {
  if (url.find('\0') != std::string::npos) return false;
  return regexec(&_compiled->regex, url.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace Tervane::Host
