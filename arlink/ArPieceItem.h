#pragma once
// One model of an AR link, read from the "models" JSON value (keys "url" and "name").
//
//   for (const AR::ArPieceItem& item : list.items) Load(item.url, item.name);

#include <string>
#include <tuple>

#include "platform/json.h"

namespace Tervane::AR {

struct ArPieceItem {
  std::string url;   // address of a GLB file; only "https://" addresses are kept from "models"
  std::string name;  // display name, may be empty
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::ArPieceItem> {
  using R = Tervane::AR::ArPieceItem;
  static constexpr auto List = std::tuple{Field{"url", &R::url}, Field{"name", &R::name}};
};
