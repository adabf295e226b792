/*
 * Puts one link through the app's own readers and prints, as text or as JSON, what comes of it.
 * CheckLink reads the options, opens an engine world whose log sink fills a vector, and passes the
 * link to SignInReturn or to ArLink. Both share the vector and a recording flag by reference: they
 * let the app's reading log its lines, then turn the flag off before any reading done only for the
 * report. The exit code follows from whether the link had a usable callback or at least one model.
 */
#include "app/CheckLink.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandReport.h"
#include "arlink/ArLinkPlaces.h"
#include "arlink/ArPieceList.h"
#include "arscene/HousePieces.h"
#include "host/headless/CommandLine.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"
#include "platform/json.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/WebShellController.h"

namespace Tervane::AppCommands {

namespace {

using Host::JsonObject;
using Host::JsonString;

// The command line after parsing. The url may come from the option or from the environment;
// CheckLink applies it to AppConfig itself before the link is read.
struct Options {
  std::string link;
  bool json = false;
  std::optional<std::string> url;
};

// The text is a copy, because the sink is handed a string_view that need not outlive the call.
struct LogLine {
  Engine::LogLevel level;
  std::string text;
};

// Pieces leaves the switch to reach the last return, so a value outside the enumerators is also
// called "pieces" and no path ends without a result.
const char* ModeName(AR::ArMode mode) {
  switch (mode) {
    case AR::ArMode::HouseReal: return "house-real";
    case AR::ArMode::HouseMini: return "house-mini";
    case AR::ArMode::Pieces: break;
  }
  return "pieces";
}

// Each line is turned into finished JSON text first, since JsonArray joins its elements as they
// are and does not quote them.
std::string LogJson(const std::vector<LogLine>& log) {
  std::vector<std::string> lines;
  for (const LogLine& l : log)
    lines.push_back(JsonObject().Add("level", Engine::LevelName(l.level)).Add("text", l.text).Text());
  return JsonArray(lines);
}

// An empty log prints nothing, not even the heading.
void PrintLog(const std::vector<LogLine>& log) {
  if (log.empty()) return;
  std::cout << "the app logs:\n";
  for (const LogLine& l : log) std::cout << "  " << Engine::LevelName(l.level) << ": " << l.text << "\n";
}

// The comma goes before each number but the first, so an empty room gives "[]".
std::string RoomText(const std::vector<float>& room) {
  std::string out = "[";
  for (std::size_t i = 0; i < room.size(); ++i) out += (i ? ", " : "") + Num(room[i]);
  return out + "]";
}

// The numbers go in unquoted, so the reader of the report gets JSON numbers and not strings.
std::string RoomJson(const std::vector<float>& room) {
  std::vector<std::string> numbers;
  for (float v : room) numbers.push_back(Num(v));
  return JsonArray(numbers);
}

// Why the house pieces would skip a record; empty when they would not.
std::string Unusable(const AR::ArHousePiece& piece) {
  // Usable alone decides; the tests below only choose the words. The first that fits wins, so a
  // piece with neither id nor room is reported as "no id", and the range is named when the first
  // two do not apply.
  if (AR::HousePieces::Usable(piece)) return "";
  if (piece.id.empty()) return "no id";
  if (piece.room.size() < 4) return "its room has fewer than 4 numbers";
  return "a number is out of range";
}

// The models' entries as the page wrote them, for what the reader left out: read again apart
// from the app's log (the app's own warning is already in it).
struct Written {
  // Stays empty when the link gives no index, which keeps ArLink from reporting a clamp.
  std::optional<std::int32_t> index;
  std::vector<AR::ArPieceItem> items;
};
// A missing key, an empty value, a text that does not parse and a null record all give an empty
// Written, so the caller needs no error path.
Written WrittenModels(const std::map<std::string, std::string>& query) {
  Written written;
  auto models = query.find("models");
  if (models == query.end() || models->second.empty()) return written;
  auto read = Engine::Json::ReadRecord<AR::ArPieceList>(models->second);
  if (!read || !read.Value()) return written;
  written.index = read.Value()->index;
  written.items = read.Value()->items;
  return written;
}

// Here the link acts exactly when CallbackUrl gives an address; that one optional decides the
// text, the JSON and the exit code.
int SignInReturn(const Options& options, std::vector<LogLine>& log, bool& recording) {
  std::optional<std::string> callback = AR::GoogleSignIn::CallbackUrl(options.link);
  // The web shell's own line for a return it cannot read.
  if (!callback) AR::WebShellController::OpenAuthReturn(options.link);
  // The log is complete here; what follows only prints it.
  recording = false;
  if (options.json) {
    JsonObject out;
    out.Add("link", options.link).Add("kind", "sign-in").Add("acts", callback.has_value());
    if (callback)
      out.Add("loads", *callback);
    else
      out.AddNull("loads");
    out.AddRaw("log", LogJson(log));
    std::cout << out.Text() << "\n";
  } else {
    std::cout << "link: " << options.link << "\n";
    if (callback)
      std::cout << "the app: a sign-in return; the web view loads " << *callback << "\n";
    else
      std::cout << "the app: a sign-in return it cannot read; ignored (the page stays as it is)\n";
    PrintLog(log);
  }
  return callback ? 0 : 1;
}

// Reads the link as the app would, then compares the result with what the page wrote to explain
// the differences as notes. The notes do not change the exit code.
int ArLink(const Options& options, std::vector<LogLine>& log, bool& recording) {
  // The controller's steps, in its order: the models first; a link without one stops there.
  auto query = AR::ArPieceList::ParseQuery(options.link);
  AR::ArPieceList pieces = AR::ArPieceList::FromQuery(query);
  // Without a model the places keep their defaults, and the report says the link is refused.
  const bool acts = !pieces.items.empty();
  AR::ArLinkPlaces places;
  if (acts) places = AR::ArLinkPlaces::FromQuery(query);
  // Must come before WrittenModels, which parses "models" a second time and could log the same
  // warning twice.
  recording = false;

  const Written written = WrittenModels(query);
  std::vector<std::string> notes;
  // The index counts the list as written, so the note for a second item says models.items[1]
  // whatever was dropped before it.
  for (std::size_t i = 0; i < written.items.size(); ++i)
    if (!written.items[i].url.starts_with("https://"))
      notes.push_back("models.items[" + std::to_string(i) + "] is left out: its address \"" + written.items[i].url +
                      "\" does not begin with https://");
  // none_of is true for an empty list, so a link with no "models" at all is also covered: if it
  // acts, its model came from elsewhere.
  const bool fromModelUrl = acts && std::none_of(written.items.begin(), written.items.end(), [](const AR::ArPieceItem& i) {
    return i.url.starts_with("https://");
  });
  if (fromModelUrl) notes.push_back("the model comes from \"modelUrl\" (\"models\" has no usable model)");
  // A written 7 that the reader turned into 2 gives: "index" 7 is clamped to 2.
  if (acts && written.index && *written.index != pieces.index)
    notes.push_back("\"index\" " + std::to_string(*written.index) + " is clamped to " + std::to_string(pieces.index));
  // Not tied to acts: this is about how the link is reached, so a refused link gets the note too.
  if (!options.link.starts_with("tervane://ar"))
    notes.push_back("the web view hooks only links that begin with tervane://ar: a page cannot open this one, "
                    "only a link from outside the app can");
  if (acts && places.mode == AR::ArMode::Pieces && query.contains("pieces"))
    notes.push_back("\"pieces\" is ignored in pieces mode");
  if (acts && places.mode == AR::ArMode::HouseReal && !query.contains("rooms"))
    notes.push_back("no \"rooms\": the house is shown around one room, \"" +
                    std::string(AR::ArLinkPlaces::DefaultRoomName) + "\"");

  // The keys are the same whether or not the link acts; "error" and "mode" turn to null so that a
  // script can rely on them being there.
  if (options.json) {
    JsonObject out;
    out.Add("link", options.link).Add("kind", "ar").Add("acts", acts);
    if (acts)
      out.AddNull("error");
    else
      out.Add("error", "Lien invalide.");
    if (acts)
      out.Add("mode", ModeName(places.mode));
    else
      out.AddNull("mode");
    std::vector<std::string> models;
    for (const AR::ArPieceItem& item : pieces.items)
      models.push_back(JsonObject()
                           .Add("url", item.url)
                           .Add("name", item.name)
                           .Add("shownAs", AR::ArLinkPlaces::NameOf(item, places.mode))
                           .Text());
    out.AddRaw("models", JsonArray(models)).Add("index", static_cast<int>(pieces.index));
    std::vector<std::string> rooms;
    for (const AR::ArRoom& room : places.rooms)
      rooms.push_back(
          JsonObject().Add("name", room.name).AddRaw("x", Num(room.x)).AddRaw("z", Num(room.z)).Text());
    out.AddRaw("rooms", JsonArray(rooms));
    std::vector<std::string> housePieces;
    for (const AR::ArHousePiece& p : places.housePieces) {
      JsonObject piece;
      piece.Add("id", p.id).Add("name", p.name).AddRaw("x", Num(p.x)).AddRaw("z", Num(p.z));
      piece.AddRaw("rotation", Num(p.rotation)).AddRaw("room", RoomJson(p.room));
      piece.AddRaw("w", Num(p.w)).AddRaw("d", Num(p.d)).Add("usable", AR::HousePieces::Usable(p));
      housePieces.push_back(piece.Text());
    }
    out.AddRaw("pieces", JsonArray(housePieces)).AddRaw("log", LogJson(log));
    std::vector<std::string> noteJson;
    // Notes are plain text and need quoting here, unlike the finished objects in the arrays above.
    for (const std::string& n : notes) noteJson.push_back(JsonString(n));
    out.AddRaw("notes", JsonArray(noteJson));
    std::cout << out.Text() << "\n";
    return acts ? 0 : 1;
  }

  std::cout << "link: " << options.link << "\n";
  if (!acts) {
    std::cout << "the app: shows \"Lien invalide.\" (no usable model) and stays on the page\n";
  } else {
    std::cout << "the app: opens AR mode, " << ModeName(places.mode) << " mode\n";
    std::cout << "models: " << pieces.items.size() << ", shown first: index " << pieces.index << "\n";
    for (std::size_t i = 0; i < pieces.items.size(); ++i) {
      const AR::ArPieceItem& item = pieces.items[i];
      std::cout << (static_cast<std::int32_t>(i) == pieces.index ? "> " : "  ") << "[" << i << "] « "
                << AR::ArLinkPlaces::NameOf(item, places.mode) << " »" << (item.name.empty() ? " (no name)" : "")
                << "  " << item.url << "\n";
    }
    std::cout << "rooms: " << places.rooms.size() << "\n";
    for (const AR::ArRoom& room : places.rooms)
      std::cout << "  « " << room.name << " »  x " << Num(room.x) << ", z " << Num(room.z) << "\n";
    // The text leaves the pieces out in pieces mode, while the JSON has the array in each mode.
    if (places.mode != AR::ArMode::Pieces) {
      std::cout << "pieces: " << places.housePieces.size() << "\n";
      for (const AR::ArHousePiece& p : places.housePieces) {
        std::cout << "  " << p.id << " « " << p.name << " »  x " << Num(p.x) << ", z " << Num(p.z) << ", rotation "
                  << Num(p.rotation) << ", room " << RoomText(p.room) << ", w " << Num(p.w) << ", d " << Num(p.d);
        if (std::string why = Unusable(p); !why.empty()) std::cout << "  - not movable: " << why;
        std::cout << "\n";
      }
    }
  }
  for (const std::string& n : notes) std::cout << "note: " << n << "\n";
  PrintLog(log);
  return acts ? 0 : 1;
}

}  // namespace

int CheckLink(int argc, char** argv) {
  Host::CommandLine line("tervane check-link", "'tervane://…' [--json] [--url https://host]");
  line.Flag("--json").Value("--url", "an address");
  if (auto code = line.Read(argc, argv)) return *code;
  // From here on Arguments()[0] is known to exist.
  if (line.Arguments().size() != 1) return line.Refuse("one link, please");
  Options options;
  options.link = line.Arguments()[0];
  options.json = line.Has("--json");
  options.url = line.Get("--url");
  // The option wins over the environment, and a variable set to an empty text counts as not set.
  if (!options.url)
    if (const char* env = std::getenv("TERVANE_WEB_URL"); env && *env) options.url = env;
  if (options.url)
    if (auto bad = AR::AppConfig::SetWebUrl(*options.url)) return line.Refuse("--url: " + bad->Text());

  Engine::World world;
  std::vector<LogLine> log;
  bool recording = true;
  // The sink holds log and recording by reference, so the flag turned off in the two functions
  // below takes effect here at once.
  world.AddLogSink([&](Engine::LogLevel level, std::string_view text) {
    if (recording) log.push_back({level, std::string(text)});
  });
  // Sign-in returns are picked out first; any other link, even one of another scheme, goes to the
  // AR reader.
  if (AR::GoogleSignIn::IsReturn(options.link)) return SignInReturn(options, log, recording);
  return ArLink(options, log, recording);
}

}  // namespace Tervane::AppCommands
