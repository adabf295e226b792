/*
 * Splits a link's query into decoded values and picks the models to show from them. FromQuery
 * works on the map that ParseQuery returns: it reads the list, filters it, falls back on the
 * single address and clamps the index last.
 */
#include "arlink/ArPieceList.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/text.h"

namespace Tervane::AR {

namespace Json = Engine::Json;

std::map<std::string, std::string> ArPieceList::ParseQuery(std::optional<std::string_view> url) {
  std::map<std::string, std::string> query;
  if (!url) return query;
  std::size_t mark = url->find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = url->substr(mark + 1);
  while (true) {
    std::size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    std::size_t equals = part.find('=');
    if (equals != std::string_view::npos && equals > 0) {
      std::string value(part.substr(equals + 1));
      // Before the decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
      std::replace(value.begin(), value.end(), '+', ' ');
      auto decoded = Engine::Text::PercentDecode(value);
      if (decoded)
        query[std::string(part.substr(0, equals))] = std::move(decoded.Value());
      else
        Engine::Log::Warning("ArPieceList: bad query value (" + decoded.Error().Text() + ")");
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

ArPieceList ArPieceList::FromQuery(const std::map<std::string, std::string>& query) {
  ArPieceList list;
  if (auto models = query.find("models"); models != query.end() && !models->second.empty()) {
    auto read = Json::ReadRecord<ArPieceList>(models->second);
    if (!read)
      Engine::Log::Warning("ArPieceList: unreadable models (" + read.Error().Text() + ")");
    else if (read.Value())
      list = std::move(*read.Value());
  }

  // Filtering comes before the fallback, so a list left with nothing usable still gives way to
  // "modelUrl".
  std::erase_if(list.items, [](const ArPieceItem& item) { return !item.url.starts_with("https://"); });

  if (list.items.empty()) {
    if (auto single = query.find("modelUrl"); single != query.end() && !single->second.empty())
      list.items.push_back(ArPieceItem{single->second, ""});
  }

  auto last = static_cast<std::int32_t>(list.items.size()) - 1;
  // With three items kept, last is 2: an index of 5 becomes 2, and -1 becomes 0.
  list.index = list.items.empty() ? 0 : std::clamp(list.index, std::int32_t{0}, last);
  return list;
}

}  // namespace Tervane::AR
