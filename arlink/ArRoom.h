#pragma once
// One room of a house that the user can stand in, read from the "rooms" JSON value.
//
//   for (const AR::ArRoom& room : AR::ArRoomList::FromQuery(query)) AddRoomButton(room.name);

#include <string>
#include <tuple>

#include "platform/json.h"

namespace Tervane::AR {

struct ArRoom {
  std::string name;  // the label of the room's button
  float x = 0;       // where the user stands, in plan coordinates
  float z = 0;
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArRoom> {
  using R = Tervane::AR::ArRoom;
  static constexpr auto List = std::tuple{Field{"name", &R::name}, Field{"x", &R::x}, Field{"z", &R::z}};
};
