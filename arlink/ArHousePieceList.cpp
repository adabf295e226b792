/*
 * Turns the "pieces" value into records through the JSON reader and gives an empty list whenever
 * there is nothing to read.
 */
#include "arlink/ArHousePieceList.h"

#include "platform/engine.h"

namespace Tervane::AR {

std::vector<ArHousePiece> ArHousePieceList::FromQuery(const std::map<std::string, std::string>& query) {
  auto pieces = query.find("pieces");
  if (pieces == query.end() || pieces->second.empty()) return {};
  auto read = Engine::Json::ReadRecord<ArHousePieceList>(pieces->second);
  if (!read) {
    Engine::Log::Warning("ArHousePieceList: unreadable pieces (" + read.Error().Text() + ")");
    return {};
  }
  // A read can succeed without a record.
  if (!read.Value()) return {};
  return std::move(read.Value()->items);
}

}  // namespace Tervane::AR
