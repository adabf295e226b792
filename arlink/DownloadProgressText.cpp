/*
 * Turns byte counts into progress text with integer division alone, hence the rounding down:
 * Format picks Percent or Amount, and both group their digits with Grouped.
 */
#include "arlink/DownloadProgressText.h"

#include <algorithm>

namespace Tervane::AR {

namespace {

// Digits grouped by three from the right: "1 023".
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The digits still to come decide: in "1023" there are 3 at i = 1, so the space goes before
    // the 0; i > 0 keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += DownloadProgressText::Space;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string DownloadProgressText::Format(std::uint64_t received, std::optional<std::uint64_t> expected) {
  if (expected && *expected > 0) return Percent(received, *expected);
  return Amount(received) + " reçus";
}

std::string DownloadProgressText::Percent(std::uint64_t received, std::uint64_t expected) {
  // Guards the divisions below; Format itself sends a zero size to Amount.
  if (expected == 0) return std::string("100") + Space + "%";
  const std::uint64_t shown = std::min(received, expected);
  // Split so that 100 × received cannot overflow below 1.8e17 bytes, far beyond the body cap.
  const std::uint64_t percent = shown / expected * 100 + (shown % expected) * 100 / expected;
  return Grouped(percent) + Space + "%";
}

std::string DownloadProgressText::Amount(std::uint64_t bytes) {
  constexpr std::uint64_t Ko = 1024, Mo = 1024 * 1024;
  if (bytes < Ko) return Grouped(bytes) + Space + "o";
  const std::uint64_t unit = bytes < Mo ? Ko : Mo;
  const char* name = bytes < Mo ? "Ko" : "Mo";
  const std::uint64_t whole = bytes / unit;
  std::string text = Grouped(whole);
  if (whole < 100) {
    // 1300000 bytes leave 251424 after one Mo, and 2514240 / 1048576 gives 2, hence "1,2 Mo".
    const std::uint64_t tenth = (bytes % unit) * 10 / unit;
    if (tenth > 0) text += "," + std::to_string(tenth);
  }
  return text + Space + name;
}

}  // namespace Tervane::AR
