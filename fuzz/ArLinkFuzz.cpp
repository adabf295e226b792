// The AR link path: a link of any bytes is split into its query, then read as models, house
// pieces and rooms. Never fails; the models kept are https addresses from "models" (or the one
// "modelUrl" value as it is, which is not tested) and the index points at one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arlink/ArHousePieceList.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoomList.h"
#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The warnings of bad values go to the world's log, and from there nowhere (printing them
  // would be most of the run's time).
  static Tervane::Engine::World world;
  static const std::size_t sink = world.AddLogSink([](Tervane::Engine::LogLevel, std::string_view) {});
  (void)sink;
  std::string url(reinterpret_cast<const char*>(data), size);
  auto query = Tervane::AR::ArPieceList::ParseQuery(url);
  auto pieces = Tervane::AR::ArPieceList::FromQuery(query);
  if (pieces.items.empty()) {
    Tervane::Fuzz::Check(pieces.index == 0, "an index without models");
  } else {
    Tervane::Fuzz::Check(pieces.index >= 0 && static_cast<std::size_t>(pieces.index) < pieces.items.size(),
                         "the index " + std::to_string(pieces.index) + " is outside the models");
    auto single = query.find("modelUrl");
    bool fromSingle = pieces.items.size() == 1 && single != query.end() && pieces.items[0].url == single->second &&
                      pieces.items[0].name.empty();
    for (auto& item : pieces.items)
      Tervane::Fuzz::Check(fromSingle || item.url.starts_with("https://"), "a model that is not https: " + item.url);
  }
  (void)Tervane::AR::ArHousePieceList::FromQuery(query);
  (void)Tervane::AR::ArRoomList::FromQuery(query);
  return 0;
}
