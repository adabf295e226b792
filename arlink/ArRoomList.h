#pragma once
// The rooms of an AR link's house, read from the "rooms" JSON value.
//
//   std::vector<AR::ArRoom> rooms = AR::ArRoomList::FromQuery(query);   // query from ParseQuery
//
// FromQuery runs on the main thread, keeps no state and never fails: an absent, empty or
// unreadable value gives no rooms (unreadable ones with a warning).

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "arlink/ArRoom.h"
#include "platform/json.h"

namespace Tervane::AR {

struct ArRoomList {
  std::vector<ArRoom> items;

  static std::vector<ArRoom> FromQuery(const std::map<std::string, std::string>& query);
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArRoomList> {
  using R = Tervane::AR::ArRoomList;
  static constexpr auto List = std::tuple{Field{"items", &R::items}};
};
