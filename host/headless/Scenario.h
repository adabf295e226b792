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
  std::optional<std::string> location;  // redirect target (an extra key)
};

struct DeviceSpec {
  std::string ar = "supported";
  double installSeconds = 0;
  bool cameraFrames = true;
  std::optional<double> brightness = 0.5;
};

struct PlaneSpec {
  std::string id;
  std::string alignment = "up";
  glm::vec3 center{0.0f};
  glm::vec2 size{1.0f};
  float yaw = 0;
  double detectAfter = 0;
  std::string tracking = "tracking";
};

struct CameraSpec {
  glm::vec3 position{0.0f, 1.4f, 0.0f};
  float yaw = 0;
  float pitch = 0;
  float fovY = 60;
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
  DeviceSpec device;
  std::vector<PlaneSpec> planes;
  float estimatedFloorError = 0;
  CameraSpec camera;
  std::vector<RouteSpec> routes;
  std::vector<Step> steps;

  static Engine::Result<Scenario> Read(const std::string& text, const std::string& folder);
};

// Reads "YYYY-MM-DDTHH:MM:SS".
std::optional<Engine::LocalDateTime> ReadDateTime(const std::string& text);
// The date and time `seconds` after `start` (whole seconds; calendar-correct).
Engine::LocalDateTime AddSeconds(const Engine::LocalDateTime& start, std::int64_t seconds);

}  // namespace Tervane::Host
