#pragma once
// The phone screen the desktop app shows: the `--screen` option and the scale that fits it on the
// desktop.
//
//   auto screen = Host::ScreenOption::Parse("1080x2400@420,safe 0,96,1080,2208");
//   if (!screen) { print(screen.Error().Text()); exit(2); }
//   double scale = Host::ScreenOption::FitScale(screen.Value(), workAreaWidth, workAreaHeight);
//
// Form: WIDTHxHEIGHT, then optionally "@DPI", then optionally ",safe X,Y,W,H" (also "safe=" or
// "safe:"): the safe area in screen pixels with the origin at the bottom left, as the engine's
// Screen gives it. Without a DPI the screen has 420; without a safe area it is the whole screen.
// Pure functions; any thread.

#include <string_view>

#include "platform/engine.h"

namespace Tervane::Host {

class ScreenOption {
 public:
  static constexpr int MaxSide = 8192;

  static Engine::Result<Engine::ScreenInfo> Parse(std::string_view text);
  // Window pixels per screen pixel so that the whole screen fits in the given area with a small
  // border, never above 1 (a small screen is shown at its own size).
  static double FitScale(const Engine::ScreenInfo& screen, int areaWidth, int areaHeight);
};

}  // namespace Tervane::Host
