#pragma once
// Small pieces shared by the checking commands' reports (text for people, JSON for scripts).

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace Tervane::AppCommands {

// The shortest text that reads back as the same float ("0.55", not 0.550000011920929);
// "null" for a number that is not finite, so that the JSON stays valid.
inline std::string Num(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : "null";
}

// A JSON array of values that are already JSON text.
inline std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

}  // namespace Tervane::AppCommands
