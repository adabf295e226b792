#pragma once
// What AR mode takes from a link once it has a model: the mode, the rooms and the house's
// movable pieces. The AR mode controller reads a link with these, and so does the link checker
// of the shop's developers, so both say the same about any link.
//
//   auto query = AR::ArPieceList::ParseQuery(url);
//   AR::ArPieceList pieces = AR::ArPieceList::FromQuery(query);   // no items: "Lien invalide."
//   AR::ArLinkPlaces places = AR::ArLinkPlaces::FromQuery(query);
//   std::string shown = AR::ArLinkPlaces::NameOf(pieces.items[pieces.index], places.mode);
//
// Main thread (the readers log through the engine), no state; never fails: bad values are
// logged as warnings by the list readers and treated as absent.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "arlink/ArHousePiece.h"
#include "arlink/ArMode.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoom.h"

namespace Tervane::AR {

struct ArLinkPlaces {
  static constexpr std::string_view DefaultRoomName = "Le centre de la maison";

  ArMode mode = ArMode::Pieces;
  std::vector<ArRoom> rooms;              // HouseReal without rooms: the one default room
  std::vector<ArHousePiece> housePieces;  // always empty in Pieces mode

  // "house-real" and "house-mini" (exactly), anything else or nothing: Pieces.
  static ArMode ModeOf(const std::map<std::string, std::string>& query);
  static ArLinkPlaces FromQuery(const std::map<std::string, std::string>& query);
  // The name a model is shown by: its own, else "ce meuble" (Pieces) or "la maison" (houses).
  static std::string NameOf(const ArPieceItem& item, ArMode mode);
};

}  // namespace Tervane::AR
