#pragma once
// How far a download is, as the French figure the loading panel and hint show.
//
//   DownloadProgressText::Format(5'400, 12'000);           // "45 %"          (size known)
//   DownloadProgressText::Format(1'300'000, std::nullopt);  // "1,2 Mo reçus"  (size unknown)
//
// French number formatting: a decimal comma, digits grouped by three with a narrow no-break space
// (U+202F), and the same space between a figure and "%" or its unit ("o", "Ko", "Mo"; 1 Ko =
// 1024 o). Figures are rounded down, so "100 %" shows only once every byte has arrived and an
// amount never reads more than was received. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Tervane::AR {

class DownloadProgressText {
 public:
  static constexpr const char* Space = "\u202F";

  // A percentage when `expected` is known and not zero, else the amount received.
  static std::string Format(std::uint64_t received, std::optional<std::uint64_t> expected);
  // floor(100 × received / expected), at most 100 (and 100 for an empty body): "42 %".
  static std::string Percent(std::uint64_t received, std::uint64_t expected);
  // "512 o", "12,5 Ko", "1,2 Mo", "153 Mo": one decimal below 100 of the unit, none from 100 on,
  // and no ",0".
  static std::string Amount(std::uint64_t bytes);
};

}  // namespace Tervane::AR
