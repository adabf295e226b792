/*
 * Works out the mode first, because it decides whether the house pieces are read and whether a
 * default room is added; rooms are read in every mode.
 */
#include "arlink/ArLinkPlaces.h"

#include "arlink/ArHousePieceList.h"
#include "arlink/ArRoomList.h"

namespace Tervane::AR {

ArMode ArLinkPlaces::ModeOf(const std::map<std::string, std::string>& query) {
  auto mode = query.find("mode");
  if (mode == query.end()) return ArMode::Pieces;
  if (mode->second == "house-real") return ArMode::HouseReal;
  if (mode->second == "house-mini") return ArMode::HouseMini;
  return ArMode::Pieces;
}

ArLinkPlaces ArLinkPlaces::FromQuery(const std::map<std::string, std::string>& query) {
  ArLinkPlaces places;
  places.mode = ModeOf(query);
  places.rooms = ArRoomList::FromQuery(query);
  if (places.mode != ArMode::Pieces) places.housePieces = ArHousePieceList::FromQuery(query);
  // Unreadable rooms also come back empty, so a real-size house has at least one room, at 0, 0 in
  // the plan.
  if (places.mode == ArMode::HouseReal && places.rooms.empty())
    places.rooms.push_back(ArRoom{std::string(DefaultRoomName), 0, 0});
  return places;
}

std::string ArLinkPlaces::NameOf(const ArPieceItem& item, ArMode mode) {
  if (!item.name.empty()) return item.name;
  return mode == ArMode::Pieces ? "ce meuble" : "la maison";
}

}  // namespace Tervane::AR
