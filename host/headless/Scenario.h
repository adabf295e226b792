#pragma once
// A scenario file for `tervane run`: the configuration of one headless run and its steps.
//
//   auto scenario = Scenario::Read(text, "/path/to/folder");
//   if (!scenario) { std::cerr << scenario.Error().Text() << "\n"; return 2; }

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/SimulatedArDevice.h"
#include "platform/engine.h"

namespace Tervane::Host {

struct RouteSpec {
  std::string url;
  std::optional<std::string> file;  // absolute path
  std::optional<std::string> body;
  int status = 200;
  int frames = 1;
  std::optional<std::uint64_t> stallAfterBytes;
  std::optional<std::uint64_t> closeAfterBytes;
  bool chunked = false;  // sent in chunks with no Content-Length (an extra key)
  std::optional<std::string> location;  // redirect target (an extra key)
};

// One step, kept as its kind and its JSON value (re-read by the runner when it runs).
struct Step {
  std::string kind;
  std::string json;
};

struct Scenario {
  std::string folder;  // relative paths are read from here
  std::optional<std::string> webUrl;
  Engine::ScreenInfo screen;
  std::optional<std::string> launchUrl;
  Engine::LocalDateTime clock{2025, 1, 31, 15, 45, 0};
  double fps = 60;
  SimConfig sim;  // device, room and camera of the simulated phone
  std::vector<RouteSpec> routes;
  std::vector<Step> steps;
  // "frameSeconds" (an extra key): the time step of each frame in order, from the start-up
  // frame, as a recorded desktop session ran them; later frames step 1 / fps.
  std::vector<double> frameSeconds;

  static Engine::Result<Scenario> Read(const std::string& text, const std::string& folder);
};

// The `device`, `camera` and `plane` objects of a scenario or a step, read onto `into`: keys
// that are there replace its values, the others stay. The text is one JSON object.
Engine::Result<bool> ReadDeviceInto(const std::string& json, SimDevice& into);
Engine::Result<bool> ReadCameraInto(const std::string& json, SimCamera& into);
Engine::Result<bool> ReadPlaneInto(const std::string& json, SimPlane& into);

// Reads "YYYY-MM-DDTHH:MM:SS".
std::optional<Engine::LocalDateTime> ReadDateTime(const std::string& text);
// The date and time `seconds` after `start` (whole seconds; calendar-correct).
Engine::LocalDateTime AddSeconds(const Engine::LocalDateTime& start, std::int64_t seconds);

}  // namespace Tervane::Host
