/*
 * Turns the events of a running session into an ordered list of JSON steps and a table of HTTP
 * routes, then prints both as one scenario. Page, link and camera changes wait in _before until
 * the next Frame moves them into _steps, while frames with nothing to tell are counted in _idle
 * and written as one step when something follows them. Requests stay in _requests from start to
 * end, and their outcome may become the route of their address. Frame needs consecutive indexes,
 * with EndFrame after each, because the routes' delays are counted from them.
 */
#include "host/desktop/SessionRecorder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "host/files/DurableFile.h"
#include "host/trace/Trace.h"

namespace Tervane::Host {

using namespace Tervane::Engine;
namespace fs = std::filesystem;

namespace {

// A route that answers nothing, on a frame that never comes: a request the app gave up.
constexpr std::int64_t NeverFrames = 1000000;

std::string Vec(std::initializer_list<double> values) {
  std::string out = "[";
  for (double v : values) out += (out.size() > 1 ? "," : "") + JsonNumber(v);
  return out + "]";
}

const char* PhaseWord(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began: return "began";
    case TouchPhase::Moved: return "moved";
    case TouchPhase::Stationary: return "stationary";
    case TouchPhase::Ended: return "ended";
    case TouchPhase::Cancelled: return "cancelled";
  }
  return "began";
}

const char* AlignmentWord(Ar::PlaneAlignment a) {
  switch (a) {
    case Ar::PlaneAlignment::HorizontalUp: return "up";
    case Ar::PlaneAlignment::HorizontalDown: return "down";
    default: return "vertical";
  }
}

const char* TrackingWord(Ar::TrackingState t) {
  switch (t) {
    case Ar::TrackingState::Tracking: return "tracking";
    case Ar::TrackingState::Limited: return "limited";
    case Ar::TrackingState::None: return "none";
  }
  return "tracking";
}

std::string CameraJson(const SimCamera& c) {
  return JsonObject()
      .AddRaw("position", Vec({c.position.x, c.position.y, c.position.z}))
      .Add("yaw", c.yaw)
      .Add("pitch", c.pitch)
      .Add("fovY", c.fovY)
      .Text();
}

// Compares exactly, with no tolerance: the smallest change of pose becomes a camera step, and a
// phone at rest adds none.
bool SamePose(const SimCamera& a, const SimCamera& b) {
  return a.position == b.position && a.yaw == b.yaw && a.pitch == b.pitch && a.fovY == b.fovY;
}

std::string TouchesJson(const std::vector<Touch>& touches) {
  std::string out = "[";
  for (const auto& t : touches) {
    if (out.size() > 1) out += ",";
    out += JsonObject()
               .Add("id", t.fingerId)
               .Add("x", t.position.x)
               .Add("y", t.position.y)
               .Add("phase", PhaseWord(t.phase))
               .Text();
  }
  return out + "]";
}

std::string Step(std::string_view kind, const std::string& valueJson) {
  return JsonObject().AddRaw(kind, valueJson).Text();
}

std::string ClockText(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// The last part of the address's path, kept to letters, digits, '-', '_' and '.', so that the
// file keeps the extension the server's content type is guessed from.
std::string FileNameOf(const std::string& url) {
  // The query and fragment go first, since they may hold slashes of their own: a path ending in
  // "/img/b%20c.png?v=1/2" yields the name "b%20c.png", and "b20c.png" after the filter.
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto scheme = path.find("://");
  // Without this cut, an address with only a host would be split at the slashes of "://" and name
  // the file after the host; now its name is empty and "body" is used.
  if (scheme != std::string::npos) path = path.substr(scheme + 3);
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? path.size() : path.find_last_of('/') + 1);
  std::string out;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') out += c;
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "body" : out.substr(0, 80);
}

}  // namespace

SessionRecorder::SessionRecorder(fs::path file, Start start)
    : _file(std::move(file)), _start(std::move(start)), _camera(_start.sim.camera) {}

// Works on the list and counter it is given, not on the members, so that Frame can flush the real
// ones and the const Json its copies. A count of zero adds no step, so a second call in a row
// changes nothing.
void SessionRecorder::FlushIdle(std::vector<std::string>& steps, std::int64_t& idle) const {
  if (idle > 0) steps.push_back(Step("frames", std::to_string(idle)));
  idle = 0;
}

void SessionRecorder::Frame(std::int64_t index, double seconds, const FrameInput& input, const SimCamera& camera) {
  if (_finished) return;
  // _frame starts at 0, so the first index must be 1; a repeated or skipped index breaks the
  // contract.
  if (index != _frame + 1)
    FailContract("SessionRecorder::Frame: frame " + std::to_string(index) + " after frame " + std::to_string(_frame));
  _frame = index;
  _inFrame = true;
  // Stored before the early return below, so the first frame has its time step too and the list
  // holds one entry per frame.
  _seconds.push_back(seconds);
  if (index == 1) {
    // The runner's start-up frame takes no input; the pose there is the scenario's camera.
    _camera = _start.sim.camera = camera;
    if (!input.touches.empty() || !input.keysDown.empty())
      Log::Warning("SessionRecorder: the input of the first frame is not recorded");
    // Leaves _before and _idle alone: what arrived before the first frame comes out with the
    // second, and the first is not counted as idle.
    return;
  }
  if (!SamePose(camera, _camera)) {
    _before.push_back(Step("camera", CameraJson(camera)));
    _camera = camera;
  }
  // The idle frames ran before these changes, so they are written first. After three idle frames,
  // a page message and a fourth idle frame, _steps gains "frames" 3 and then the page step, and
  // _idle restarts at 1.
  if (!_before.empty()) {
    FlushIdle(_steps, _idle);
    for (auto& s : _before) _steps.push_back(std::move(s));
    _before.clear();
  }
  bool back = false;
  for (Key k : input.keysDown) back = back || k == Key::Escape;
  if (input.touches.empty() && !back) {
    ++_idle;
    return;
  }
  FlushIdle(_steps, _idle);
  if (!back)
    _steps.push_back(Step("touch", TouchesJson(input.touches)));
  else if (input.touches.empty())
    _steps.push_back(Step("key", JsonString("back")));
  else
    _steps.push_back(Step("frame", JsonObject().AddRaw("touch", TouchesJson(input.touches)).Add("key", "back").Text()));
}

void SessionRecorder::Page(std::string_view kind, const std::string& value, const std::string& origin) {
  if (_finished) return;
  JsonObject page;
  page.Add(kind, value);
  if (kind == "message" && !origin.empty()) page.Add("origin", origin);
  _before.push_back(Step("page", page.Text()));
}

void SessionRecorder::DeepLink(const std::string& url) {
  if (_finished) return;
  _before.push_back(Step("deepLink", JsonString(url)));
}

std::uint64_t SessionRecorder::RequestStarted(const std::string& url) {
  // The number is used up even after Finish, so a caller still gets a distinct id; RequestEnded
  // and RequestAbandoned ignore one that is not in _requests.
  const std::uint64_t id = _nextRequest++;
  if (!_finished) _requests[id] = {url, _frame};
  return id;
}

void SessionRecorder::RequestEnded(std::uint64_t id, const Http::Response& response) {
  auto it = _requests.find(id);
  if (it == _requests.end()) return;
  // Copied because the erase destroys the entry, which must leave _requests whether or not the
  // answer is kept.
  const Pending started = it->second;
  _requests.erase(it);
  if (_finished || _routes.contains(started.url) || started.url.rfind("https://", 0) != 0) return;
  if (response.status == 0) return;  // no answer: unreachable in the replay too
  Route route;
  route.status = response.status;
  // Counts frames from the start of the request, at least 1. Started in frame 5 and ended while
  // frame 8 runs gives 3; ended after frame 8 but before frame 9 gives 9 - 5 = 4; started and
  // ended within one frame gives 0, raised to 1.
  route.frames = std::max<std::int64_t>(1, SeenFrame() - started.polls);
  if (!response.Ok() && response.status >= 200 && response.status <= 299) {
    // The transfer failed after a success status (cut, stalled, over the cap; its body is gone):
    // served cut short, it fails in the replay too instead of reading as an empty success.
    route.cut = true;
    _routes[started.url] = route;
    return;
  }
  const fs::path folder = _file.parent_path() / (_file.stem().string() + ".http");
  const std::string name = std::to_string(++_files) + "-" + FileNameOf(started.url);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (auto written = DurableFile::Write(folder / name, response.body); !written) {
    // The replay would not find this answer: the recording is incomplete, and says so at the end.
    Log::Error("SessionRecorder: " + written.Error().Text() + "; " + started.url + " is not recorded");
    if (!_bodyFailure) _bodyFailure = Failure{written.Error().where, written.Error().message + "; " + started.url + " is not recorded"};
    return;
  }
  // Relative to the scenario and with forward slashes, for example journey.http/1-list.json, so
  // that both can be moved together. Reached only after the write succeeded: a failed one leaves
  // the address without a route, open to a later answer.
  route.file = (fs::path(folder.filename()) / name).generic_string();
  _routes[started.url] = route;
}

void SessionRecorder::RequestAbandoned(std::uint64_t id) {
  auto it = _requests.find(id);
  if (it == _requests.end()) return;
  const std::string url = it->second.url;
  _requests.erase(it);
  if (_finished || _routes.contains(url) || url.rfind("https://", 0) != 0) return;
  Route route;
  route.neverEnds = true;
  route.frames = NeverFrames;
  _routes[url] = route;
}

std::string SessionRecorder::Json(const std::string& label) const {
  // Copies, so that Json can be called in the middle of a session without ending the run of idle
  // frames or emptying _before.
  std::vector<std::string> steps = _steps;
  std::int64_t idle = _idle;
  if (!_before.empty()) {
    FlushIdle(steps, idle);
    steps.insert(steps.end(), _before.begin(), _before.end());
  }
  FlushIdle(steps, idle);
  steps.push_back(Step("snapshot", JsonString(label)));

  const auto& s = _start.screen;
  const std::string screen = JsonObject()
                                 .Add("width", s.width)
                                 .Add("height", s.height)
                                 .Add("dpi", s.dpi)
                                 .AddRaw("safeArea", Vec({s.safeArea.x, s.safeArea.y, s.safeArea.width, s.safeArea.height}))
                                 .Text();
  const auto& d = _start.sim.device;
  JsonObject device;
  device.Add("ar", d.arSupported ? "supported" : "unsupported")
      .Add("installSeconds", d.installSeconds)
      .Add("cameraFrames", d.cameraFrames);
  if (d.brightness)
    device.Add("brightness", *d.brightness);
  else
    device.AddNull("brightness");
  std::string planes = "[";
  for (const auto& p : _start.sim.room.planes) {
    if (planes.size() > 1) planes += ",";
    planes += JsonObject()
                  .Add("id", p.id)
                  .Add("alignment", AlignmentWord(p.alignment))
                  .AddRaw("center", Vec({p.center.x, p.center.y, p.center.z}))
                  .AddRaw("size", Vec({p.size.x, p.size.y}))
                  .Add("yaw", p.yaw)
                  .Add("detectAfter", p.detectAfter)
                  .Add("tracking", TrackingWord(p.tracking))
                  .Text();
  }
  const std::string room =
      JsonObject().AddRaw("planes", planes + "]").Add("estimatedFloorError", _start.sim.room.estimatedFloorError).Text();
  JsonObject routes;
  for (const auto& [url, r] : _routes) {
    JsonObject route;
    // The file name is read only in the last branch: RequestEnded fills it for a complete answer
    // and leaves it empty for a cut one, as RequestAbandoned does for one that never ends.
    if (r.neverEnds)
      route.Add("body", "").Add("stallAfterBytes", 0);
    else if (r.cut)  // one byte announced, none sent
      route.Add("body", "-").Add("status", static_cast<std::int64_t>(r.status)).Add("closeAfterBytes", 0);
    else
      route.Add("file", *r.file).Add("status", static_cast<std::int64_t>(r.status));
    route.Add("frames", r.frames);
    routes.AddRaw(url, route.Text());
  }

  // One key per line, one step per line: a recording reads and diffs well.
  std::string out = "{\n";
  // Puts a comma after its value each time, so it must not write the last key; "steps", added by
  // hand below, closes the object.
  auto line = [&out](std::string_view key, const std::string& json) {
    out += "  " + JsonString(key) + ": " + json + ",\n";
  };
  line("webUrl", JsonString(_start.webUrl));
  line("screen", screen);
  if (_start.launchUrl) line("launchUrl", JsonString(*_start.launchUrl));
  line("clock", JsonString(ClockText(_start.clock)));
  line("fps", "60");
  line("device", device.Text());
  line("room", room);
  line("camera", CameraJson(_start.sim.camera));
  line("routes", routes.Text());
  std::string seconds = "[";
  for (double v : _seconds) seconds += (seconds.size() > 1 ? "," : "") + JsonNumber(v);
  line("frameSeconds", seconds + "]");
  out += "  \"steps\": [\n";
  for (std::size_t i = 0; i < steps.size(); ++i) out += "    " + steps[i] + (i + 1 < steps.size() ? ",\n" : "\n");
  out += "  ]\n}\n";
  return out;
}

Result<fs::path> SessionRecorder::Finish(const std::string& label) {
  if (_finished) {
    if (_finishFailure) return *_finishFailure;
    return _file;
  }
  // Set before the write, so a failed attempt is not repeated: the next call returns the stored
  // failure.
  _finished = true;
  if (auto written = DurableFile::Write(_file, Json(label)); !written) {
    _finishFailure = Failure{_file.string(), "cannot write the recorded scenario: " + written.Error().message};
    return *_finishFailure;
  }
  // The scenario is on disk by now, but the caller still gets a failure, because at least one
  // answer's body could not be stored.
  if (_bodyFailure) {
    _finishFailure = Failure{_file.string(), "written without an answer of the app: " + _bodyFailure->Text()};
    return *_finishFailure;
  }
  return _file;
}

}  // namespace Tervane::Host
