/*
 * Builds random test scenarios as JSON text from a seed. Generate draws a header describing
 * device, room, camera and network routes, then a list of actions; ScenarioJson joins a header and
 * a list of actions into one complete document. Every random choice goes through a single Dice, so
 * each draw moves on the state that later choices read, and adding, dropping or reordering a draw
 * changes what a seed produces from there on. SetModelFolder sets the one piece of shared mutable
 * state, which Generate reads, so it has to be called first.
 */
#include "explore/Actions.h"

#include <array>
#include <cstdio>
#include <random>
#include <string_view>

namespace Tervane::Explore {

namespace {

// Generate reads this when it writes the routes, so a sequence keeps the folder that was set when
// it was made.
std::string modelFolder = "examples/models";

// The draws of one sequence. Only the engine of the standard library is used, with our own
// reductions, so that a seed gives the same sequence with every standard library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : _engine(seed) {}
  std::uint64_t Next() { return _engine(); }
  // Both ends are included, and hi must not be below lo. For Int(-2, 5) the remainder modulo 8
  // lies in 0..7, which shifted by -2 covers -2..5.
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // Dropping 11 of the 64 bits leaves 53, which a double holds exactly; dividing by 2^53 then
  // gives a fraction from 0 up to but not including 1.
  double Real(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  // Uses up one engine value whatever the outcome, so changing p leaves the engine at the same
  // place unless the outcome selects a branch that draws more.
  bool Chance(double p) { return Real(0, 1) < p; }
  // The array must not be empty. The result is a reference into it, so it lives no longer than the
  // array does.
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& from) {
    return from[static_cast<std::size_t>(Int(0, static_cast<int>(N) - 1))];
  }

 private:
  std::mt19937_64 _engine;
};

// Returns a JSON string literal with its quotes. Bytes from 0x80 up pass unchanged, which keeps
// accented UTF-8 names intact; the cast to unsigned char below matters, since with a signed char
// those bytes would be negative and be taken for control characters.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Works byte by byte, so a multi-byte character yields several escapes: é, C3 A9 in UTF-8, becomes
// %C3%A9. The loop variable is unsigned so that c >> 4 stays within 0..15 as an index into hex.
std::string PercentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Rounds to two decimals, so a draw just under the upper bound can print as the bound itself:
// 3.999 gives 4.00.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Every model address a link may carry, and how the loopback server answers it (see Header).
const std::array<std::string_view, 11> ModelUrls = {
    "https://cdn.example/canape.glb", "https://cdn.example/chaise.glb",  "https://cdn.example/lampe.glb",
    "https://cdn.example/table.glb",  "https://cdn.example/tapis.glb",   "https://cdn.example/maison.glb",
    "https://cdn.example/coupe.glb",  "https://cdn.example/absent.glb",  "https://cdn.example/casse.glb",
    "https://ailleurs.example/x.glb", "https://cdn.example/cale.glb"};
// The empty entry is deliberate input for an item whose name is present but blank; ModelsJson also
// leaves the name out altogether at times. KnownNames copies this list, so additions here reach it
// by themselves.
const std::array<std::string_view, 7> Names = {"Canapé", "Chaise", "", "Table basse", "Lampe à poser",
                                               "Tapis 2×3", "Maison"};
const std::array<std::string_view, 6> Rooms = {"Salon", "Cuisine", "Couloir", "Chambre", "Salle de bain", "Bureau"};
// Targets of the click action, mixing visible labels with object names. Room names appear too, as
// they can be labels built from a link.
const std::array<std::string_view, 18> Controls = {
    "Poser ici",   "-15°",       "+15°",        "Retirer",     "OK",     "Plus petit", "Plus grand",
    "BackButton",  "PhotoButton", "NextButton", "Salon",       "Cuisine", "Le centre de la maison",
    "Chambre",     "Pièce 1",    "ArHintPanel", "ErrorPanel",  "Photo"};
const std::array<std::string_view, 14> FailCalls = {
    "enqueue", "insert",  "openOutputStream", "startActivity", "makeText", "moveTaskToBack", "getSystemService",
    "write",   "close",   "createChooser",    "parse",         "show",     "runOnUiThread",  "setDestinationInExternalPublicDir"};

// The pieces of the house as the shop sends them, some of them touched up.
std::string PiecesJson(Dice& d) {
  static const std::array<std::string_view, 6> pieces = {
      R"({"id":"canape-salon","name":"Canapé","x":-3,"z":0.55,"rotation":0,"room":[-4.8,0.05,0.95,3.8],"w":2.1,"d":0.9})",
      R"({"id":"fauteuil-salon","name":"Fauteuil","x":-0.6,"z":1.6,"rotation":290,"room":[-4.8,0.05,0.95,3.8],"w":0.9,"d":0.9})",
      R"({"id":"table-cuisine","name":"Table","x":2.6,"z":2,"rotation":90,"room":[1.05,0.05,4.8,3.8],"w":1.6,"d":0.9})",
      R"({"id":"lit-chambre","name":"Lit","x":-3.2,"z":-2.8,"rotation":0,"room":[-4.8,-3.8,-1.55,-0.05],"w":1.6,"d":2})",
      R"({"id":"bureau","name":"","x":4.5,"z":-2.4,"rotation":270,"room":[1.05,-3.8,4.8,-0.05],"w":1.2,"d":0.6})",
      R"({"id":"absent","name":"Absent","x":1e300,"z":-1e300,"rotation":1e38,"room":[-1e308,-1,1e308,1,5],"w":1e30,"d":0})"};
  std::string items;
  // Zero pieces gives a valid empty list, and since pieces are drawn with replacement the same id
  // can occur more than once. The last entry carries numbers beyond the range of a float and a
  // room of five values instead of four.
  int n = d.Int(0, 6);
  for (int i = 0; i < n; ++i) items += std::string(items.empty() ? "" : ",") + std::string(d.Pick(pieces));
  return R"({"items":[)" + items + "]}";
}

std::string RoomsJson(Dice& d) {
  std::string items;
  int n = d.Int(0, 9);
  for (int i = 0; i < n; ++i) {
    std::string name = d.Chance(0.1) ? "" : std::string(d.Pick(Rooms));
    double x = d.Chance(0.05) ? 1e39 : d.Real(-5, 5), z = d.Real(-4, 4);
    items += std::string(items.empty() ? "" : ",") + R"({"name":)" + Quote(name) + R"(,"x":)" + Num(x) + R"(,"z":)" +
             Num(z) + "}";
  }
  return R"({"items":[)" + items + "]}";
}

// The list has at least one model. The name is missing from about one item in five, and the
// optional index runs from -2 to 5, so it may point outside the list: with two items only 0 and 1
// refer to one.
std::string ModelsJson(Dice& d) {
  std::string items;
  int n = d.Int(1, 4);
  for (int i = 0; i < n; ++i) {
    std::string item = R"({"url":)" + Quote(d.Pick(ModelUrls));
    if (d.Chance(0.8)) item += R"(,"name":)" + Quote(d.Pick(Names));
    items += std::string(items.empty() ? "" : ",") + item + "}";
  }
  std::string index = d.Chance(0.2) ? R"(,"index":)" + std::to_string(d.Int(-2, 5)) : "";
  return R"({"items":[)" + items + "]" + index + "}";
}

// The case labels set the weights, each being a tenth: a bare link, a fixed odd one and a sign-in
// reply get one each, a single model and a model list two each, and the default, a house, the
// remaining three.
std::string Link(Dice& d) {
  switch (d.Int(0, 9)) {
    case 0: return "tervane://ar";
    // The array is a temporary that lasts until the return value has been built. Its views cover
    // whole string literals, so data() is null-terminated and can be turned into a string.
    case 1: return d.Pick(std::array<std::string_view, 6>{
        "tervane://ar?models=%5B%5D", "tervane://ar?models=garbage", "tervane://ar?modelUrl=http%3A%2F%2Fcdn.example%2Fa.glb",
        "tervane://autre?x=1", "tervane://ar?models=%7B%22items%22%3A%5B%5D%7D", "tervane://ar?mode=house-real"}).data();
    case 2: return "tervane://auth?code=abc&state=" + std::to_string(d.Int(0, 99));
    case 3:
    case 4: return "tervane://ar?modelUrl=" + PercentEncode(d.Pick(ModelUrls));
    case 5:
    case 6: return "tervane://ar?models=" + PercentEncode(ModelsJson(d));
    default: {
      std::string mode = d.Chance(0.5) ? "house-real" : "house-mini";
      std::string url = d.Chance(0.8) ? "https://cdn.example/maison.glb" : std::string(d.Pick(ModelUrls));
      // JSON parameters are percent-encoded as a whole, so that quotes, braces and any & inside a
      // value cannot split the query.
      std::string link = "tervane://ar?mode=" + mode + "&modelUrl=" + PercentEncode(url);
      if (d.Chance(0.7)) link += "&rooms=" + PercentEncode(RoomsJson(d));
      if (d.Chance(0.8)) link += "&pieces=" + PercentEncode(PiecesJson(d));
      return link;
    }
  }
}

std::string PageMessage(Dice& d) {
  static const std::array<std::string_view, 16> messages = {
      R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"plan.pdf","mime":"application/pdf"})",
      R"({"action":"save","url":"https://boutique.example/video.mp4","filename":"video.mp4","mime":"video/mp4"})",
      R"({"action":"save","url":"http://boutique.example/plan.pdf"})",
      R"({"action":"share","url":"https://boutique.example/p/1","title":"Canapé"})",
      R"({"action":"share","url":"https://boutique.example/p/3","title":"\ud800"})",
      R"({"action":"shareImage","data":"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQH/wAARCAABAAEDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAr/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAAAAX/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwC/AB//2Q==","filename":"photo"})",
      R"({"action":"shareImage","data":"pas du base64","filename":"x"})",
      R"({"action":"theme","color":"#336699"})",
      R"({"action":"theme","color":"rouge"})",
      R"({"action":"googleSignIn"})",
      R"({"action":"inconnue"})",
      R"({"action":)",
      R"([1,2,3])",
      R"({"action":"save","url":"https://boutique.example/)"
      R"(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.pdf"})",
      R"({"action":"share","url":"https://boutique.example/p/2","title":"a\u0000b"})",
      R"({"action":"theme","color":"#12345678"})"};
  return std::string(d.Pick(messages));
}

// Coordinates reach 20 beyond each edge, so some touches fall off the screen: for a width of 1080,
// x runs from -20 to 1100. The press action cuts this exact "[x, y]" text apart, so the format
// must not change alone.
std::string Point(Dice& d, int w, int h) {
  return "[" + Num(d.Real(-20, w + 20)) + ", " + Num(d.Real(-20, h + 20)) + "]";
}

// The steps are one or more JSON objects joined by commas, without surrounding brackets, because
// ScenarioJson puts them straight into its array.
Action Make(std::string label, std::string steps) { return Action{std::move(label), std::move(steps)}; }

// The tests on kind are cumulative percentages and must stay in ascending order: 45 fails < 42 and
// is caught by < 50, so drags make up 8 in 100. w and h are the current screen size, passed by
// reference because the screen action changes them for all later points.
Action RandomAction(Dice& d, int& w, int& h) {
  const int kind = d.Int(0, 99);
  if (kind < 8) {
    std::string link = Link(d);
    bool page = d.Chance(0.5);
    std::string step = page ? R"({"page": {"navigate": )" + Quote(link) + "}}" : R"({"deepLink": )" + Quote(link) + "}";
    // Frames follow the link so that the actions after it meet the loading at varying stages.
    return Make(page ? "page link" : "deep link", step + R"(, {"frames": )" + std::to_string(d.Int(1, 90)) + "}");
  }
  // The message travels as a quoted string rather than a nested object, so even a truncated one
  // such as {"action": leaves the scenario itself valid JSON.
  if (kind < 14) return Make("page message", R"({"page": {"message": )" + Quote(PageMessage(d)) +
                                                 (d.Chance(0.1) ? R"(, "origin": "https://evil.example")" : "") + "}}");
  if (kind < 16) {
    static const std::array<std::string_view, 5> pages = {
        R"({"page": {"navigate": "https://boutique.example/p/1"}})", R"({"page": {"navigate": "https://ailleurs.example/"}})",
        R"({"page": {"error": "net::ERR_FAILED"}})", R"({"page": {"httpError": "500"}})",
        R"({"page": {"navigate": "https://accounts.google.com/o/oauth2"}})"};
    return Make("page event", std::string(d.Pick(pages)));
  }
  if (kind < 30) return Make("click", R"({"click": )" + Quote(d.Pick(Controls)) + "}");
  if (kind < 42) return Make("tap", R"({"tap": )" + Point(d, w, h) + "}");
  if (kind < 50)
    return Make("drag", R"({"drag": {"from": )" + Point(d, w, h) + R"(, "to": )" + Point(d, w, h) +
                            R"(, "frames": )" + std::to_string(d.Int(1, 25)) + "}}");
  if (kind < 56)
    return Make("twist", R"({"twist": {"center": )" + Point(d, w, h) + R"(, "radius": )" + Num(d.Real(10, 600)) +
                             R"(, "degrees": )" + Num(d.Real(-270, 270)) + R"(, "scale": )" + Num(d.Real(0.2, 4)) +
                             R"(, "frames": )" + std::to_string(d.Int(1, 20)) + "}}");
  if (kind < 60) {
    // A press that is held, wanders or is cancelled, with a second finger now and then.
    std::string p = Point(d, w, h);
    // Turns "[12.00, 34.50]" into separate fields. The comma is at 6, so x takes 5 characters from
    // 1, and y takes 14 - 6 - 2 = 6 from 7, with a leading space that JSON permits.
    auto xy = [&](const std::string& point) {
      auto comma = point.find(',');
      return R"("x": )" + point.substr(1, comma - 1) + R"(, "y": )" + point.substr(comma + 1, point.size() - comma - 2);
    };
    std::string steps = R"({"touch": [{"id": 3, )" + xy(p) + R"(, "phase": "began"}]})";
    int held = d.Int(0, 50);
    // A hold of zero adds no step, so the release comes directly after the press.
    if (held > 0) steps += R"(, {"frames": )" + std::to_string(held) + "}";
    if (d.Chance(0.3)) steps += R"(, {"touch": [{"id": 3, )" + xy(p) + R"(, "phase": "stationary"}, {"id": 4, )" +
                                xy(Point(d, w, h)) + R"(, "phase": "began"}]})";
    steps += R"(, {"touch": [{"id": 3, )" + xy(d.Chance(0.5) ? p : Point(d, w, h)) + R"(, "phase": ")" +
             (d.Chance(0.5) ? "cancelled" : "ended") + R"("}]})";
    return Make("press", steps);
  }
  if (kind < 64) return Make("back key", R"({"key": "back"})");
  if (kind < 67) {
    // Rotates the screen. The swap has to come before the text is built, since the size and safe
    // area below use the new values, as do the points of later actions.
    std::swap(w, h);
    // With w = 2400, h = 1080, top = 100 and left = 60 the safe area is [60, 50, 2280, 930]: the
    // larger inset at one end, half of it at the other. At the largest insets the shorter side
    // still keeps 840, so the area cannot become empty.
    int top = d.Chance(0.5) ? d.Int(0, 160) : 0, left = d.Chance(0.3) ? d.Int(0, 120) : 0;
    return Make("screen", R"({"screen": {"width": )" + std::to_string(w) + R"(, "height": )" + std::to_string(h) +
                              R"(, "dpi": 420, "safeArea": [)" + std::to_string(left) + ", " + std::to_string(top / 2) +
                              ", " + std::to_string(w - 2 * left) + ", " + std::to_string(h - top - top / 2) + "]}}");
  }
  if (kind < 77) return Make("time", R"({"frames": )" + std::to_string(d.Int(1, 60)) + "}");
  if (kind < 80) return Make("time jump", R"({"seconds": )" + Num(d.Real(0.5, 20)) + "}");
  if (kind < 86)
    return Make("camera", R"({"camera": {"position": [)" + Num(d.Real(-2, 2)) + ", " + Num(d.Real(0.3, 2.2)) + ", " +
                              Num(d.Real(-2, 2)) + R"(], "yaw": )" + Num(d.Real(-180, 180)) + R"(, "pitch": )" +
                              Num(d.Real(-89, 30)) + "}}");
  if (kind < 89) {
    static const std::array<std::string_view, 6> devices = {
        R"({"device": {"cameraFrames": false}})", R"({"device": {"cameraFrames": true}})",
        R"({"device": {"brightness": 0.05}})", R"({"device": {"brightness": null}})",
        R"({"device": {"ar": "unsupported"}})", R"({"device": {"ar": "supported", "installSeconds": 3}})"};
    return Make("device", std::string(d.Pick(devices)));
  }
  if (kind < 92) {
    // The floor and table ids must match the planes in the header that Generate writes; the wall
    // is not listed there, so its entry brings its own geometry.
    static const std::array<std::string_view, 5> planes = {
        R"({"plane": {"id": "floor", "tracking": "limited"}})", R"({"plane": {"id": "floor", "tracking": "none"}})",
        R"({"plane": {"id": "floor", "tracking": "tracking"}})", R"({"plane": {"id": "table", "tracking": "none"}})",
        R"({"plane": {"id": "wall", "alignment": "vertical", "center": [0, 1.2, 3.5], "size": [6, 2.4], "detectAfter": 0}})"};
    return Make("plane", std::string(d.Pick(planes)));
  }
  if (kind < 96)
    return Make("fail", R"({"fail": {"call": )" + Quote(d.Pick(FailCalls)) + R"(, "times": )" +
                            std::to_string(d.Int(1, 3)) + "}}");
  // Takes the remaining kinds, 96 to 99. The few frames after the click let the next action arrive
  // soon after the photo is requested.
  return Make("photo", R"({"click": "PhotoButton"}, {"frames": )" + std::to_string(d.Int(1, 4)) + "}");
}

}  // namespace

// Give the folder without a trailing slash, as Generate adds one. It enters the header without
// passing through Quote, so it must already be valid inside a JSON string.
void SetModelFolder(std::string folder) { modelFolder = std::move(folder); }

// Built once on the first call and kept for the life of the program, so the reference stays valid.
const std::vector<std::string>& KnownNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(Names.begin(), Names.end());
    for (auto r : Rooms) all.emplace_back(r);
    // These names do not come from Names or Rooms: the first four repeat pieces in PiecesJson and
    // must be kept in step with it by hand.
    for (auto p : {"Fauteuil", "Table", "Lit", "Absent", "Le centre de la maison"}) all.emplace_back(p);
    return all;
  }();
  return names;
}

// The action count does not influence any draw, so with the same seed and folder a longer run
// begins with the same actions as a shorter one. A count of zero or less gives a header alone.
Sequence Generate(std::uint64_t seed, int actions) {
  Dice d(seed);
  Sequence s;
  s.seed = seed;
  // Starting screen size, which bounds the points until the first screen action.
  int w = 1080, h = 2400;
  const std::string m = modelFolder + "/";
  std::string device = d.Chance(0.85) ? R"({"ar": "supported")" : R"({"ar": "unsupported")";
  // The object is left open until the brace below, so each optional part starts with its own
  // comma.
  if (d.Chance(0.15)) device += R"(, "installSeconds": )" + Num(d.Real(0.5, 20));
  if (d.Chance(0.1)) device += R"(, "cameraFrames": false)";
  device += "}";
  // The trailing comma belongs to the optional part, so that leaving it out still gives valid JSON
  // before "device".
  std::string launch = d.Chance(0.15) ? R"("launchUrl": )" + Quote(Link(d)) + ",\n" : "";
  // The text stops after a comma with the outer object still open; ScenarioJson supplies the steps
  // and the closing brace. One address in ModelUrls, on ailleurs.example, has no route here.
  s.header = R"({
  "webUrl": "https://boutique.example",
  )" + launch + R"("device": )" + device + R"(,
  "room": {"planes": [
    {"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": )" + Num(d.Real(0, 3)) + R"(},
    {"id": "table", "alignment": "up", "center": [1.5, 0.72, 2.5], "size": [1.2, 0.8], "detectAfter": 1.0}
  ], "estimatedFloorError": 0.05},
  "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
  "routes": {
    "https://cdn.example/canape.glb": {"file": ")" + m + R"(canape.glb"},
    "https://cdn.example/chaise.glb": {"file": ")" + m + R"(chaise.glb", "frames": 20},
    "https://cdn.example/lampe.glb": {"file": ")" + m + R"(lampe.glb", "frames": 5, "chunked": true},
    "https://cdn.example/table.glb": {"file": ")" + m + R"(table.glb", "frames": 240},
    "https://cdn.example/tapis.glb": {"file": ")" + m + R"(tapis.glb", "frames": 100000},
    "https://cdn.example/maison.glb": {"file": ")" + m + R"(maison.glb", "frames": 3},
    "https://cdn.example/coupe.glb": {"file": ")" + m + R"(canape.glb", "closeAfterBytes": 2000},
    "https://cdn.example/absent.glb": {"body": "absent", "status": 404},
    "https://cdn.example/casse.glb": {"body": "glTF mais pas vraiment"},
    "https://cdn.example/cale.glb": {"file": ")" + m + R"(chaise.glb", "frames": 2, "status": 200},
    "https://boutique.example/plan.pdf": {"body": "%PDF-1.4 plan", "frames": 3},
    "https://boutique.example/video.mp4": {"body": "video", "frames": 40}
  },
)";
  for (int i = 0; i < actions; ++i) s.actions.push_back(RandomAction(d, w, h));
  return s;
}

// Takes the actions separately and does not read sequence.actions, so a caller can write out a
// subset under the same header. The fixed first step lets every action begin with a comma, and an
// empty list still gives valid JSON.
std::string ScenarioJson(const Sequence& sequence, const std::vector<Action>& actions) {
  std::string json = sequence.header + "  \"steps\": [\n    {\"frames\": 2}";
  for (const Action& a : actions) json += ",\n    " + a.steps;
  return json + "\n  ]\n}\n";
}

}  // namespace Tervane::Explore
