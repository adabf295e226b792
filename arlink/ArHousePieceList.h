#pragma once
// The movable pieces of an AR link's house, read from the "pieces" JSON value. Elements are not
// checked here; the house pieces skip those they cannot use.
//
//   auto pieces = mode == AR::ArMode::Pieces ? std::vector<AR::ArHousePiece>{}
//                                            : AR::ArHousePieceList::FromQuery(query);
//
// FromQuery runs on the main thread, keeps no state and never fails: an absent, empty or
// unreadable value gives no pieces (unreadable ones with a warning).

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "arlink/ArHousePiece.h"
#include "platform/json.h"

namespace Tervane::AR {

struct ArHousePieceList {
  std::vector<ArHousePiece> items;

  static std::vector<ArHousePiece> FromQuery(const std::map<std::string, std::string>& query);
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArHousePieceList> {
  using R = Tervane::AR::ArHousePieceList;
  static constexpr auto List = std::tuple{Field{"items", &R::items}};
};
