#pragma once
// A web view's URL pattern: a regular expression that must match a whole URL, in POSIX extended
// syntax, matched by an automaton that does not recurse per character, so a URL of any length
// (a link carrying thousands of models) is safe to test.
//
//   auto hook = UrlPattern::Compile("tervane://ar.*");   // none for "" or a bad pattern
//   if (hook && hook->Matches(url)) ...
//
// Differences from a script's regular expressions that matter for URLs: "." also matches a line
// break, and a URL holding a NUL character matches nothing. Thread-safe once compiled.

#include <memory>
#include <optional>
#include <string>

namespace Tervane::Host {

class UrlPattern {
 public:
  // None for an empty pattern (no URL matches) and, after an error log, for a bad one.
  static std::optional<UrlPattern> Compile(const std::string& pattern);

  bool Matches(const std::string& url) const;

 private:
  struct Compiled;
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : _compiled(std::move(compiled)) {}
  std::shared_ptr<const Compiled> _compiled;
};

}  // namespace Tervane::Host
