/*
 * Turns the "rooms" value into records through the JSON reader and gives an empty list whenever
 * there is nothing to read.
 */
#include "arlink/ArRoomList.h"

#include "platform/engine.h"

namespace Tervane::AR {

std::vector<ArRoom> ArRoomList::FromQuery(const std::map<std::string, std::string>& query) {
  auto rooms = query.find("rooms");
  if (rooms == query.end() || rooms->second.empty()) return {};
  auto read = Engine::Json::ReadRecord<ArRoomList>(rooms->second);
  if (!read) {
    Engine::Log::Warning("ArRoomList: unreadable rooms (" + read.Error().Text() + ")");
    return {};
  }
  // A read can succeed without a record.
  if (!read.Value()) return {};
  return std::move(read.Value()->items);
}

}  // namespace Tervane::AR
