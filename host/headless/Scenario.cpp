/*
 * Turns the JSON text of a scenario into plain structs, refusing bad values with the place where
 * they stand. Scenario::Read takes the top-level keys one by one and passes sections to readers
 * that overwrite just the fields present, so defaults survive. The typed helpers throw Bad, which
 * is caught at the parsing entry points and returned as a Failure. Steps are checked up front but
 * kept as JSON text. The ReadDeviceInto family runs the same readers on a struct that already
 * holds values, and the date functions at the end of the helpers do calendar arithmetic without
 * time zones.
 */
#include "host/headless/Scenario.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include <simdjson.h>

namespace Tervane::Host {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// Thrown by the helpers below and caught in ReadInto and Scenario::Read, so it does not leave this
// code. `where` is a path into the JSON such as "room.planes[2].size".
struct Bad {
  std::string where;
  std::string message;
};

// simdjson keeps whole numbers apart from fractions, as int64 or, above that range, uint64. All
// become double, so 5 and 5.0 read alike; whole numbers beyond 2^53 may be rounded.
double Number(element e, const std::string& where) {
  double d;
  if (e.is_int64()) return static_cast<double>(int64_t(e));
  if (e.is_uint64()) return static_cast<double>(uint64_t(e));
  if (e.get_double().get(d) != simdjson::SUCCESS) throw Bad{where, "must be a number"};
  return d;
}

// Returns a copy, because the view points into the parser's memory and would dangle once the
// parser is gone.
std::string Text(element e, const std::string& where) {
  std::string_view s;
  if (e.get_string().get(s) != simdjson::SUCCESS) throw Bad{where, "must be a text"};
  return std::string(s);
}

// Strict: neither 0 and 1 nor the text "true" count as a boolean.
bool Bool(element e, const std::string& where) {
  bool b;
  if (e.get_bool().get(b) != simdjson::SUCCESS) throw Bad{where, "must be true or false"};
  return b;
}

// The result is a view into the parsed document and is valid only while its parser lives.
object Object(element e, const std::string& where) {
  object o;
  if (e.get_object().get(o) != simdjson::SUCCESS) throw Bad{where, "must be an object"};
  return o;
}

// The length is tested before the loop, so the index cannot run past the third component.
glm::vec3 Vec3(element e, const std::string& where) {
  simdjson::dom::array a;
  if (e.get_array().get(a) != simdjson::SUCCESS || a.size() != 3) throw Bad{where, "must be [x, y, z]"};
  glm::vec3 v;
  int i = 0;
  for (element x : a) v[i++] = static_cast<float>(Number(x, where));
  return v;
}

// Gives nothing when the key is absent. A key whose value is null still gives an element, so
// readers can tell "left out" from "null".
std::optional<element> Get(object o, std::string_view key) {
  element e;
  if (o[key].get(e) != simdjson::SUCCESS) return std::nullopt;
  return e;
}

// Returns a changed copy of the screen passed in. The size test runs after the merge, so it also
// covers a width or height that was not given. Fractions are cut off: 800.9 becomes 800.
Engine::ScreenInfo ReadScreen(object o, Engine::ScreenInfo screen, const std::string& where) {
  bool sizeChanged = false;
  if (auto e = Get(o, "width")) screen.width = static_cast<int>(Number(*e, where + ".width")), sizeChanged = true;
  if (auto e = Get(o, "height")) screen.height = static_cast<int>(Number(*e, where + ".height")), sizeChanged = true;
  if (auto e = Get(o, "dpi")) screen.dpi = static_cast<float>(Number(*e, where + ".dpi"));
  if (screen.width <= 0 || screen.height <= 0 || screen.width > 16384 || screen.height > 16384)
    throw Bad{where, "width and height must be between 1 and 16384"};
  if (auto e = Get(o, "safeArea")) {
    simdjson::dom::array a;
    if (e->get_array().get(a) != simdjson::SUCCESS || a.size() != 4) throw Bad{where + ".safeArea", "must be [x, y, w, h]"};
    float v[4];
    int i = 0;
    for (element x : a) v[i++] = static_cast<float>(Number(x, where + ".safeArea"));
    screen.safeArea = Engine::Rect{v[0], v[1], v[2], v[3]};
  } else if (sizeChanged) {
    // The old safe area would not fit a new size, so it becomes the full screen: a change to 800
    // by 600 gives 0, 0, 800, 600. When only the dpi changes, the old area stays.
    screen.safeArea = Engine::Rect{0, 0, static_cast<float>(screen.width), static_cast<float>(screen.height)};
  }
  return screen;
}

void ReadDevice(object d, SimDevice& device, const std::string& where) {
  if (auto v = Get(d, "ar")) {
    std::string ar = Text(*v, where + ".ar");
    if (ar != "supported" && ar != "unsupported") throw Bad{where + ".ar", "must be \"supported\" or \"unsupported\""};
    device.arSupported = ar == "supported";
  }
  if (auto v = Get(d, "installSeconds")) device.installSeconds = Number(*v, where + ".installSeconds");
  if (auto v = Get(d, "cameraFrames")) device.cameraFrames = Bool(*v, where + ".cameraFrames");
  // Three cases: a missing key leaves the brightness alone, null clears it, and a number sets it.
  if (auto v = Get(d, "brightness"))
    device.brightness = v->is_null() ? std::nullopt : std::optional<float>(static_cast<float>(Number(*v, where + ".brightness")));
}

void ReadCamera(object c, SimCamera& camera, const std::string& where) {
  if (auto v = Get(c, "position")) camera.position = Vec3(*v, where + ".position");
  if (auto v = Get(c, "yaw")) camera.yaw = static_cast<float>(Number(*v, where + ".yaw"));
  if (auto v = Get(c, "pitch")) camera.pitch = static_cast<float>(Number(*v, where + ".pitch"));
  if (auto v = Get(c, "fovY")) {
    camera.fovY = static_cast<float>(Number(*v, where + ".fovY"));
    // Both bounds are exclusive, so 1 and 179 themselves are refused.
    if (!(camera.fovY > 1 && camera.fovY < 179)) throw Bad{where + ".fovY", "must be between 1 and 179 degrees"};
  }
}

// Every key is optional here, the id too; the "plane" step adds its own demand for one.
void ReadPlane(object p, SimPlane& plane, const std::string& where) {
  if (auto x = Get(p, "id")) plane.id = Text(*x, where + ".id");
  if (auto x = Get(p, "alignment")) {
    auto a = ReadAlignment(Text(*x, where + ".alignment"));
    if (!a) throw Bad{where + ".alignment", "must be \"up\", \"down\" or \"vertical\""};
    plane.alignment = *a;
  }
  if (auto x = Get(p, "center")) plane.center = Vec3(*x, where + ".center");
  if (auto x = Get(p, "size")) {
    simdjson::dom::array a;
    // get returns an error code that is zero on success, so any non-zero code means the value is
    // not a list.
    if (x->get_array().get(a) || a.size() != 2) throw Bad{where + ".size", "must be [w, d]"};
    int k = 0;
    for (element n : a) plane.size[k++] = static_cast<float>(Number(n, where + ".size"));
  }
  if (auto x = Get(p, "yaw")) plane.yaw = static_cast<float>(Number(*x, where + ".yaw"));
  if (auto x = Get(p, "detectAfter")) plane.detectAfter = Number(*x, where + ".detectAfter");
  if (auto x = Get(p, "tracking")) {
    auto t = ReadTracking(Text(*x, where + ".tracking"));
    if (!t) throw Bad{where + ".tracking", "must be \"tracking\", \"limited\" or \"none\""};
    plane.tracking = *t;
  }
}

// Parses the text and applies one of the readers to `into`. The reader writes as it goes, so after
// a failure `into` keeps the values of the keys read before the bad one. The true in the result
// only signals success.
template <class T>
Engine::Result<bool> ReadInto(const std::string& json, T& into, void (*read)(object, T&, const std::string&),
                              const std::string& where) {
  simdjson::dom::parser parser;
  // simdjson reads a little past the end of its input, so the text is copied into a buffer with
  // spare room. Buffer and parser stay alive until the reader is done.
  simdjson::padded_string padded(json);
  element root;
  if (auto err = parser.parse(padded).get(root)) return Engine::Failure{where, simdjson::error_message(err)};
  try {
    read(Object(root, where), into, where);
  } catch (const Bad& bad) {
    return Engine::Failure{bad.where, bad.message};
  }
  return true;
}

// The step names Scenario::Read accepts. A new kind needs an entry here and a branch in CheckStep:
// without the entry it is refused as unknown, and without the branch its value passes unchecked.
const std::set<std::string, std::less<>> StepKinds = {
    "frames", "seconds", "page",   "deepLink", "key",    "touch",    "tap",      "drag",      "twist",
    "click",  "camera",  "device", "plane",    "screen", "fail",     "snapshot", "screenshot",
    "frame",  "resources"};

// Runs for each step while the scenario is read, so a mistake in a late step is reported before a
// Scenario is returned. The values read are thrown away; only the throw matters.
void CheckStep(const std::string& kind, element value, const std::string& where) {
  if (kind == "frames") {
    double n = Number(value, where);
    if (n < 0 || n > 1e6) throw Bad{where, "must be between 0 and 1000000"};
  } else if (kind == "seconds") {
    double s = Number(value, where);
    if (s < 0 || s > 3600) throw Bad{where, "must be between 0 and 3600"};
  } else if (kind == "page") {
    object o = Object(value, where);
    // Counts the actions present: an object with both message and navigate gives 2 and an empty
    // one gives 0, and both are refused.
    int actions = 0;
    for (const char* k : {"message", "navigate", "error", "httpError"})
      if (auto e = Get(o, k)) {
        Text(*e, where + "." + k);
        ++actions;
      }
    if (actions != 1) throw Bad{where, "needs exactly one of message, navigate, error, httpError"};
  } else if (kind == "deepLink" || kind == "snapshot" || kind == "screenshot" || kind == "click" ||
             kind == "resources") {
    Text(value, where);
  } else if (kind == "key") {
    if (Text(value, where) != "back") throw Bad{where, "only \"back\" is a key"};
  } else if (kind == "fail") {
    object o = Object(value, where);
    auto call = Get(o, "call");
    if (!call) throw Bad{where, "needs \"call\""};
    Text(*call, where + ".call");
    if (auto t = Get(o, "times")) Number(*t, where + ".times");
  } else if (kind == "screen") {
    ReadScreen(Object(value, where), {}, where);
  } else if (kind == "camera") {
    // Runs the real reader on a throwaway struct, so the step obeys the same rules as the
    // scenario's own "camera" section. The device and plane branches do the same.
    SimCamera c;
    ReadCamera(Object(value, where), c, where);
  } else if (kind == "device") {
    SimDevice d;
    ReadDevice(Object(value, where), d, where);
  } else if (kind == "plane") {
    SimPlane p;
    object o = Object(value, where);
    if (!Get(o, "id")) throw Bad{where, "needs the \"id\" of the plane"};
    ReadPlane(o, p, where);
  } else if (kind == "frame") {
    object o = Object(value, where);
    // A frame without a key is fine; the text is tested only when one is given.
    if (auto key = Get(o, "key"); key && Text(*key, where + ".key") != "back") throw Bad{where + ".key", "only \"back\" is a key"};
  } else {
    // touch, tap, drag, twist: checked when they run.
    (void)value;
  }
}

}  // namespace

// The last argument is the root of the paths in error messages, so a bad value is reported as,
// say, "device.ar". The camera and plane versions below work alike.
Engine::Result<bool> ReadDeviceInto(const std::string& json, SimDevice& into) {
  return ReadInto<SimDevice>(json, into, &ReadDevice, "device");
}
Engine::Result<bool> ReadCameraInto(const std::string& json, SimCamera& into) {
  return ReadInto<SimCamera>(json, into, &ReadCamera, "camera");
}
Engine::Result<bool> ReadPlaneInto(const std::string& json, SimPlane& into) {
  return ReadInto<SimPlane>(json, into, &ReadPlane, "plane");
}

std::optional<Engine::LocalDateTime> ReadDateTime(const std::string& text) {
  Engine::LocalDateTime t;
  char extra;
  // The final %c catches anything after the seconds: a trailing "Z" makes seven conversions
  // instead of six, and the text is refused. Text that ends early gives fewer than six.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second, &extra) != 6)
    return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that the leap day falls at the end. January and February thus
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too: year -1 gives -400 / 400 = -1, where plain division would
  // give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. Five months in a row from March have 153 days, which the
  // fraction spreads out: March starts at 0 and April at (153 + 2) / 5 = 31. Adding -3 to an
  // unsigned month wraps around to the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the distance from the start of March in year 0 to
  // the epoch. For 1970-01-01 the era is 4, the year in it 369 and the day in it 135080, so 584388
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// Undoes DaysFromCivil step by step: era, day in the era, year in the era, day in the year, then
// month and day.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Dividing by 365 alone would drift by the leap days, so they are taken out first: one per 1460
  // days, less the skipped century ones, with a correction for the last day of the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months count from March as 0, so 10 and 11 are January and February. Those two also get the
  // year back that counting from March took away.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}
}  // namespace

// Goes through one count of seconds since the epoch, so carries across minutes, days, months and
// years need no special cases. Negative seconds go back in time.
Engine::LocalDateTime AddSeconds(const Engine::LocalDateTime& start, std::int64_t seconds) {
  std::int64_t total = DaysFromCivil(start.year, static_cast<unsigned>(start.month), static_cast<unsigned>(start.day)) * 86400 +
                       start.hour * 3600 + start.minute * 60 + start.second + seconds;
  // Rounds down so that the rest stays between 0 and 86399. A total of -1 gives day -1 and rest
  // 86399, which is 23:59:59 of the day before.
  std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  std::int64_t rest = total - days * 86400;
  Engine::LocalDateTime out;
  CivilFromDays(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  return out;
}

// Stops at the first bad value and returns only that failure, never a partly filled Scenario.
// Missing keys keep the defaults of the struct. Texts are copied out, since the parser and its
// memory end with this call.
Engine::Result<Scenario> Scenario::Read(const std::string& text, const std::string& folder) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  element root;
  if (auto err = parser.parse(padded).get(root))
    return Engine::Failure{"scenario", std::string("not valid JSON: ") + simdjson::error_message(err)};
  Scenario s;
  s.folder = folder;
  try {
    object o = Object(root, "scenario");
    if (auto e = Get(o, "webUrl")) s.webUrl = Text(*e, "webUrl");
    if (auto e = Get(o, "screen")) s.screen = ReadScreen(Object(*e, "screen"), s.screen, "screen");
    if (auto e = Get(o, "launchUrl")) s.launchUrl = Text(*e, "launchUrl");
    if (auto e = Get(o, "clock")) {
      auto t = ReadDateTime(Text(*e, "clock"));
      if (!t) throw Bad{"clock", "must be YYYY-MM-DDTHH:MM:SS"};
      s.clock = *t;
    }
    if (auto e = Get(o, "fps")) {
      s.fps = Number(*e, "fps");
      if (s.fps < 1 || s.fps > 240) throw Bad{"fps", "must be between 1 and 240"};
    }
    if (auto e = Get(o, "device")) ReadDevice(Object(*e, "device"), s.sim.device, "device");
    if (auto e = Get(o, "room")) {
      object r = Object(*e, "room");
      if (auto v = Get(r, "estimatedFloorError"))
        s.sim.room.estimatedFloorError = static_cast<float>(Number(*v, "room.estimatedFloorError"));
      if (auto v = Get(r, "planes")) {
        simdjson::dom::array planes;
        if (v->get_array().get(planes)) throw Bad{"room.planes", "must be a list"};
        int i = 0;
        for (element pe : planes) {
          // The index counts from 0, so the first plane is reported as "room.planes[0]".
          std::string where = "room.planes[" + std::to_string(i++) + "]";
          SimPlane plane;
          ReadPlane(Object(pe, where), plane, where);
          s.sim.room.planes.push_back(plane);
        }
      }
    }
    if (auto e = Get(o, "camera")) ReadCamera(Object(*e, "camera"), s.sim.camera, "camera");
    if (auto e = Get(o, "routes")) {
      // The keys of this object are the addresses themselves. Routes are appended in the order in
      // which they stand in the text.
      for (auto [key, value] : Object(*e, "routes")) {
        std::string where = "routes[\"" + std::string(key) + "\"]";
        object r = Object(value, where);
        RouteSpec route;
        route.url = std::string(key);
        if (auto v = Get(r, "file")) {
          std::filesystem::path p = Text(*v, where + ".file");
          // Relative paths are taken from the scenario's folder, not from the working directory;
          // absolute ones stay as they are.
          if (p.is_relative()) p = std::filesystem::path(folder) / p;
          route.file = p.string();
        }
        if (auto v = Get(r, "body")) route.body = Text(*v, where + ".body");
        if (auto v = Get(r, "status")) route.status = static_cast<int>(Number(*v, where + ".status"));
        // Zero and negative counts become 1.
        if (auto v = Get(r, "frames")) route.frames = std::max(1, static_cast<int>(Number(*v, where + ".frames")));
        if (auto v = Get(r, "stallAfterBytes")) route.stallAfterBytes = static_cast<std::uint64_t>(Number(*v, where + ".stallAfterBytes"));
        if (auto v = Get(r, "closeAfterBytes")) route.closeAfterBytes = static_cast<std::uint64_t>(Number(*v, where + ".closeAfterBytes"));
        if (auto v = Get(r, "chunked")) route.chunked = Bool(*v, where + ".chunked");
        if (auto v = Get(r, "location")) route.location = Text(*v, where + ".location");
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // the prefix. The comparison is case-sensitive.
        if (route.url.rfind("https://", 0) != 0) throw Bad{where, "routes are served over https:// only"};
        s.routes.push_back(route);
      }
    }
    if (auto e = Get(o, "frameSeconds")) {
      simdjson::dom::array steps;
      if (e->get_array().get(steps)) throw Bad{"frameSeconds", "must be a list of seconds"};
      int i = 0;
      for (element st : steps) {
        const std::string where = "frameSeconds[" + std::to_string(i++) + "]";
        const double seconds = Number(st, where);
        // Both ends are allowed, so a frame of zero seconds is valid.
        if (!(seconds >= 0 && seconds <= 10)) throw Bad{where, "must be between 0 and 10"};
        s.frameSeconds.push_back(seconds);
      }
    }
    if (auto e = Get(o, "steps")) {
      simdjson::dom::array steps;
      if (e->get_array().get(steps)) throw Bad{"steps", "must be a list"};
      int i = 0;
      for (element st : steps) {
        std::string where = "steps[" + std::to_string(i++) + "]";
        object so = Object(st, where);
        // The single key names the kind of step. The test also guarantees that there is a first
        // entry to take below.
        if (so.size() != 1) throw Bad{where, "must have exactly one key"};
        auto [key, value] = *so.begin();
        std::string kind(key);
        if (!StepKinds.count(kind)) throw Bad{where, "unknown step \"" + kind + "\""};
        CheckStep(kind, value, where + "." + kind);
        // The element points into the parser's memory, which is gone after the return, so the
        // value is kept as compact JSON text to be parsed again later.
        s.steps.push_back({kind, simdjson::minify(value)});
      }
    }
  } catch (const Bad& bad) {
    return Engine::Failure{bad.where, bad.message};
  }
  return s;
}

}  // namespace Tervane::Host
