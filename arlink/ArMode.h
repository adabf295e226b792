#pragma once
// The AR mode of a link; the AR mode controller maps the link's "mode" value onto it.
//
//   if (mode == AR::ArMode::HouseReal) { ... }

#include <cstdint>

namespace Tervane::AR {

enum class ArMode : std::int32_t {
  Pieces = 0,     // furniture models, shown and placed one at a time (the default)
  HouseReal = 1,  // one house model at real size around the user, room by room
  HouseMini = 2,  // one house model placed on the floor like a piece, which may be scaled
};

}  // namespace Tervane::AR
