#pragma once
// The simulated AR device: a phone held in a virtual room of planes (floor, table tops, walls,
// ceilings). It runs the AR session through its states, delivers camera frames with the room's
// brightness, detects the room's planes over time and answers raycasts against them, all as a
// function of the engine's real-time clock, so a scenario plays out the same way every time.
//
//   Host::SimConfig config;
//   config.room.planes.push_back({.id = "floor", .size = {4, 4}});
//   config.room.planes.push_back({.id = "table", .center = {0, 0.7f, 1}, .size = {1, 0.6f}, .detectAfter = 1});
//   config.camera = {.position = {0, 1.4f, 0}, .pitch = -30};
//   Host::SimulatedArDevice device(config);
//   Ar::DeviceScope installed(device);      // the AR components now see this device
//   ...
//   device.SetCamera({.position = {0, 1.4f, 0.5f}, .yaw = 90});   // a scenario's "camera" step
//
// Timeline of a session, from the moment StartSession is called (t0):
//   CheckingAvailability for CheckSeconds; then Unsupported (and nothing else) on a device
//   without AR; else, when the AR service still needs installing (installSeconds > 0, the first
//   time), Installing for installSeconds (NeedsInstall, and no further, when the session does
//   not attempt updates); then Ready for ReadySeconds; then SessionInitializing for
//   InitializingSeconds; then SessionTracking, but only while cameraFrames is on (off: it stays
//   SessionInitializing, as a phone whose camera is not permitted).
// While tracking, frames arrive at FrameRate per second, the first at the moment tracking
// starts, each with the device's brightness (none when brightness is unset). A plane is detected
// detectAfter seconds after the session first tracked, with its own tracking state, and stays
// detected until the session stops. Stopping and starting again detects everything anew; an
// installation, once finished, is kept.
//
// Planes (all in world = session space, y up, metres, yaw as in the engine's conventions):
//   up: a horizontal rectangle facing up, size = (along its x, along its z) turned by yaw;
//   down: the same facing down (a ceiling);
//   vertical: a wall, size = (width, height), centre at its middle, facing -z turned by yaw (a
//   wall at yaw 0 faces a viewer at smaller z; at yaw 90 it faces one at smaller x).
// Raycasts hit the front face of each detected plane that is not "none"-tracked: inside its
// rectangle they count as within polygon, within bounds and within infinity; outside it, only as
// within infinity. Until the real floor (the lowest "up" plane of the room) is detected, an
// estimated surface is offered over the floor's rectangle at the floor's height plus
// estimatedFloorError; it is hit from above only.
//
// Main thread only; time is Engine::Time::RealTime() of the current world at each call. The
// setters take effect at once, except a device's arSupported and installSeconds, which count
// from the next availability check (the next session start). Turning cameraFrames off while
// tracking drops the session back to SessionInitializing until frames are on again.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ar.h"

namespace Tervane::Host {

struct SimDevice {
  bool arSupported = true;
  double installSeconds = 0;  // > 0: the AR service must be installed, taking this long
  bool cameraFrames = true;
  std::optional<float> brightness = 0.5f;  // average brightness of the frames, 0..1
};

struct SimPlane {
  std::string id;
  Ar::PlaneAlignment alignment = Ar::PlaneAlignment::HorizontalUp;
  glm::vec3 center{0.0f};
  glm::vec2 size{1.0f};
  float yaw = 0;             // degrees
  double detectAfter = 0;    // seconds after the session first tracked
  Ar::TrackingState tracking = Ar::TrackingState::Tracking;
};

struct SimRoom {
  std::vector<SimPlane> planes;
  float estimatedFloorError = 0;  // metres; positive puts the estimated floor above the real one
};

struct SimCamera {
  glm::vec3 position{0.0f, 1.4f, 0.0f};
  float yaw = 0;     // degrees, positive turns +z onto +x
  float pitch = 0;   // degrees, negative looks down; no roll
  float fovY = 60;   // vertical field of view, degrees
};

// A phone's camera in portrait AR sees about 70 degrees along the screen's long side; the
// vertical field of view for a screen of this size (the short side follows from the aspect).
inline constexpr float PhoneLongSideFov = 70;
float PhoneFieldOfViewY(int width, int height);

struct SimConfig {
  SimDevice device;
  SimRoom room;
  SimCamera camera;
};

// The scenario's words: "up" | "down" | "vertical"; "tracking" | "limited" | "none".
std::optional<Ar::PlaneAlignment> ReadAlignment(std::string_view text);
std::optional<Ar::TrackingState> ReadTracking(std::string_view text);

class SimulatedArDevice final : public Ar::DeviceBackend {
 public:
  static constexpr double CheckSeconds = 0.1;
  static constexpr double ReadySeconds = 0.1;
  static constexpr double InitializingSeconds = 0.2;
  static constexpr double FrameRate = 30;

  explicit SimulatedArDevice(SimConfig config);

  // The world as it is now.
  const SimConfig& Config() const { return _config; }
  const SimPlane* Plane(std::string_view id) const;
  // The phone's camera pose from its description: rotation Euler(-pitch, yaw, 0).
  static Ar::Pose PoseOf(const SimCamera& camera);
  // A plane's pose from its description.
  static Ar::Pose PoseOf(const SimPlane& plane);

  // Changes of the world, as the scenario's steps ask for them.
  void SetCamera(const SimCamera& camera);
  void SetDevice(const SimDevice& device);
  // Replaces the plane with that id, or adds it to the room.
  void SetPlane(const SimPlane& plane);
  bool RemovePlane(std::string_view id);

  // Ar::DeviceBackend
  void StartSession(bool attemptUpdate) override;
  void StopSession() override;
  Ar::SessionState State() override;
  Ar::Pose CameraPose() override;
  Ar::TrackingState CameraTracking() override;
  float FieldOfViewY() override;
  std::optional<Ar::CameraFrame> LatestFrame() override;
  std::vector<Ar::PlaneData> Planes() override;
  void CopyPlanes(std::vector<Ar::PlaneData>& planes) override;
  std::vector<Ar::DeviceHit> Raycast(const Engine::Ray& sessionRay, Ar::TrackableType types) override;

 private:
  enum class Phase { Idle, Checking, Installing, NeedsInstall, Unsupported, Ready, Initializing, Tracking };
  enum class Known { Nothing, Unsupported, NeedsInstall, Ready };

  static double Now();
  void Advance();
  std::uint64_t CurrentSequence(double now) const;
  bool Detected(const SimPlane& plane, double now) const;
  const SimPlane* RealFloor() const;

  SimConfig _config;
  bool _running = false;
  bool _attemptUpdate = true;
  bool _installed = false;
  double _installDuration = 0;
  Known _known = Known::Nothing;
  Phase _phase = Phase::Idle;
  double _phaseStart = 0;
  std::optional<double> _trackingSince;  // first tracking of this session: the base of detectAfter
  double _framesSince = 0;               // the current run of frames began here
  std::uint64_t _framesBefore = 0;       // frames delivered before that run
  double _cameraOnSince = -std::numeric_limits<double>::infinity();
};

}  // namespace Tervane::Host
