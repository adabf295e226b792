/*
 * Reads the text of the --screen option into a screen description, and finds the scale at which
 * such a screen fits a desktop area. Parse cuts the text at the first comma into size and safe
 * area, then the size at '@' and 'x', and returns a failure naming the expected form at the first
 * part that does not hold. The number readers allow spaces around a number but nothing else.
 */
#include "host/desktop/ScreenOption.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace Tervane::Host {

namespace {

Engine::Failure Bad(std::string_view text, const std::string& why) {
  return Engine::Failure{"--screen " + std::string(text), why + " (form: WIDTHxHEIGHT[@DPI][,safe X,Y,W,H])"};
}

bool ReadInt(std::string_view s, int& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be consumed: "12a" stops at the 'a' and is refused, as is a number too
  // large for an int.
  return ec == std::errc() && end == s.data() + s.size();
}

bool ReadNumber(std::string_view s, float& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars also accepts "inf" and "nan", which isfinite refuses.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Empty pieces are kept: "1,,2" gives three parts and an empty text gives one, so the count of
// parts exposes a missing number.
std::vector<std::string_view> Split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    std::size_t next = s.find(by, at);
    parts.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

}  // namespace

// For example "1080x2400@420,safe 0,80,1080,2240" gives 1080 by 2400 at 420 dpi, with a safe area
// ending at 80 + 2240 = 2320, within the height.
Engine::Result<Engine::ScreenInfo> ScreenOption::Parse(std::string_view text) {
  Engine::ScreenInfo screen;
  std::string_view size = text, safe;
  if (auto comma = text.find(','); comma != std::string_view::npos) {
    size = text.substr(0, comma);
    safe = text.substr(comma + 1);
    while (!safe.empty() && safe.front() == ' ') safe.remove_prefix(1);
    if (!safe.starts_with("safe")) return Bad(text, "expected \"safe\" after the comma");
    safe.remove_prefix(4);
    if (!safe.empty() && (safe.front() == '=' || safe.front() == ':')) safe.remove_prefix(1);
  }
  std::string_view dims = size;
  // Without an '@' the dpi stays at ScreenInfo's default.
  if (auto at = size.find('@'); at != std::string_view::npos) {
    dims = size.substr(0, at);
    if (!ReadNumber(size.substr(at + 1), screen.dpi) || !(screen.dpi >= 50 && screen.dpi <= 2000))
      return Bad(text, "the DPI must be a number from 50 to 2000");
  }
  auto x = dims.find_first_of("xX");
  // With a second 'x', as in "10x20x30", the height reads "20x30" and is refused.
  if (x == std::string_view::npos || !ReadInt(dims.substr(0, x), screen.width) ||
      !ReadInt(dims.substr(x + 1), screen.height))
    return Bad(text, "expected the size as WIDTHxHEIGHT in pixels");
  if (screen.width < 64 || screen.height < 64 || screen.width > MaxSide || screen.height > MaxSide)
    return Bad(text, "each side must be from 64 to " + std::to_string(MaxSide) + " pixels");
  // The whole screen is the safe area unless the text gives one.
  screen.safeArea = {0, 0, static_cast<float>(screen.width), static_cast<float>(screen.height)};
  // The comma is looked for again because "safe" with nothing after it leaves `safe` empty, and
  // that must fail rather than pass as no safe area.
  if (!safe.empty() || text.find(',') != std::string_view::npos) {
    auto parts = Split(safe, ',');
    int v[4];
    if (parts.size() != 4 || !ReadInt(parts[0], v[0]) || !ReadInt(parts[1], v[1]) || !ReadInt(parts[2], v[2]) ||
        !ReadInt(parts[3], v[3]))
      return Bad(text, "the safe area must be four whole numbers X,Y,W,H");
    if (v[0] < 0 || v[1] < 0 || v[2] < 1 || v[3] < 1 || v[0] + v[2] > screen.width || v[1] + v[3] > screen.height)
      return Bad(text, "the safe area must lie inside the screen and not be empty");
    screen.safeArea = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                       static_cast<float>(v[3])};
  }
  return screen;
}

double ScreenOption::FitScale(const Engine::ScreenInfo& screen, int areaWidth, int areaHeight) {
  if (screen.width < 1 || screen.height < 1)
    Engine::FailContract("ScreenOption::FitScale: screen " + std::to_string(screen.width) + " x " +
                         std::to_string(screen.height));
  // Room for the window's frame and a panel of the desktop.
  const double w = std::max(1, areaWidth) * 0.96, h = std::max(1, areaHeight) * 0.92;
  // Never above 1, so a small screen is not enlarged. A 1080 x 2400 screen in a 1920 x 1080 area
  // has 1843.2 x 993.6 to use, and the height decides: 993.6 / 2400 = 0.414.
  return std::min({1.0, w / screen.width, h / screen.height});
}

}  // namespace Tervane::Host
