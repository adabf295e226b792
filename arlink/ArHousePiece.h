#pragma once
// One movable piece of furniture inside a house model, read from the "pieces" JSON value. The
// house model holds its geometry as a child named "piece:" + id.
//
//   for (const AR::ArHousePiece& piece : AR::ArHousePieceList::FromQuery(query)) ...

#include <string>
#include <tuple>
#include <vector>

#include "platform/json.h"

namespace Tervane::AR {

struct ArHousePiece {
  std::string id;
  std::string name;
  float x = 0;  // position in plan coordinates, as drawn in the house model
  float z = 0;
  float rotation = 0;       // turn about the vertical axis as drawn, degrees
  std::vector<float> room;  // min x, min z, max x, max z of its room; fewer than 4: not movable
  float w = 0;              // footprint along x and z at rotation 0
  float d = 0;
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArHousePiece> {
  using R = Tervane::AR::ArHousePiece;
  static constexpr auto List =
      std::tuple{Field{"id", &R::id},     Field{"name", &R::name}, Field{"x", &R::x},
                 Field{"z", &R::z},       Field{"rotation", &R::rotation}, Field{"room", &R::room},
                 Field{"w", &R::w},       Field{"d", &R::d}};
};
