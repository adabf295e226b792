#pragma once
// The app's one setting: the web app's home URL, "https://" plus a host (and port), no slash.
//
//   if (auto bad = AppConfig::SetWebUrl(fromCommandLine)) { print(bad->Text()); exit(2); }
//   view->Load(AppConfig::WebUrl());

#include <optional>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::AR {

class AppConfig {
 public:
  static constexpr std::string_view DefaultWebUrl = "https://lunavo.fr";

  static const std::string& WebUrl();
  // The web app's origin, as Web::OriginOf gives it; page messages must come from it.
  static const std::string& Origin();
  // Checks and sets the URL; on a bad value gives the failure and keeps the previous one.
  static std::optional<Engine::Failure> SetWebUrl(std::string_view url);
  // The failure a value would give, if any.
  static std::optional<Engine::Failure> Check(std::string_view url);
};

}  // namespace Tervane::AR
