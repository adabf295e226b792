#pragma once
// The models of an AR link, and the splitting of the link's query.
//
//   auto query = AR::ArPieceList::ParseQuery(url);    // "tervane://ar?models=...&mode=house-real"
//   AR::ArPieceList pieces = AR::ArPieceList::FromQuery(query);
//   if (pieces.items.empty()) ShowError("Lien invalide.");
//   const AR::ArPieceItem& first = pieces.items[pieces.index];
//
// Both functions run on the main thread, keep no state, never fail (bad input is logged as a
// warning and treated as absent) and return values the caller owns.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "arlink/ArPieceItem.h"
#include "platform/json.h"

namespace Tervane::AR {

struct ArPieceList {
  std::vector<ArPieceItem> items;
  std::int32_t index = 0;  // position in `items` of the model shown first

  // Splits the query (everything after the first "?") at "&" into key and value at the first
  // "="; keys are kept as written, values get "+" as space and are then percent-decoded as
  // UTF-8. Parts without "=" or with an empty key are skipped, a later key replaces an earlier
  // one, and a value that does not decode is skipped with a warning. No URL: an empty map.
  static std::map<std::string, std::string> ParseQuery(std::optional<std::string_view> url);

  // Reads "models" (falling back on "modelUrl"): only "https://" items are kept, and `index` is
  // clamped to them (0 when there are none).
  static ArPieceList FromQuery(const std::map<std::string, std::string>& query);
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArPieceList> {
  using R = Tervane::AR::ArPieceList;
  static constexpr auto List = std::tuple{Field{"items", &R::items}, Field{"index", &R::index}};
};
