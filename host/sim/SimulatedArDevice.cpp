/*
 * Plays an AR session as a state machine driven by the clock, with nothing scheduled or queued.
 * Queries that depend on the session first call Advance to catch the phase up, then compute their
 * answer from the phase and a few stored moments. _phaseStart times the transitions,
 * _trackingSince is the base for plane detection, and _framesSince with _framesBefore numbers the
 * frames. The room is read afresh at each query, so planes may change in mid-session.
 */
#include "host/sim/SimulatedArDevice.h"

#include <algorithm>
#include <cmath>

namespace Tervane::Host {

namespace {
// Frame times are sums of small fractions; a due moment within this of now has come.
constexpr double Slack = 1e-6;
}  // namespace

std::optional<Ar::PlaneAlignment> ReadAlignment(std::string_view text) {
  if (text == "up") return Ar::PlaneAlignment::HorizontalUp;
  if (text == "down") return Ar::PlaneAlignment::HorizontalDown;
  if (text == "vertical") return Ar::PlaneAlignment::Vertical;
  return std::nullopt;
}

std::optional<Ar::TrackingState> ReadTracking(std::string_view text) {
  if (text == "tracking") return Ar::TrackingState::Tracking;
  if (text == "limited") return Ar::TrackingState::Limited;
  if (text == "none") return Ar::TrackingState::None;
  return std::nullopt;
}

float PhoneFieldOfViewY(int width, int height) {
  if (width <= 0 || height <= 0 || height >= width) return PhoneLongSideFov;
  float half = std::tan(glm::radians(PhoneLongSideFov / 2)) * static_cast<float>(height) / static_cast<float>(width);
  return glm::degrees(2 * std::atan(half));
}

SimulatedArDevice::SimulatedArDevice(SimConfig config) : _config(std::move(config)) {}

double SimulatedArDevice::Now() { return Engine::Time::RealTime(); }

// The first match wins, and null means no such plane. The pointer leads into the room's vector, so
// adding or removing a plane can invalidate it.
const SimPlane* SimulatedArDevice::Plane(std::string_view id) const {
  for (auto& p : _config.room.planes)
    if (p.id == id) return &p;
  return nullptr;
}

// Pitch changes sign because a negative x angle lifts local +z, as the wall case below shows,
// while a negative pitch has to look down.
Ar::Pose SimulatedArDevice::PoseOf(const SimCamera& camera) {
  return Ar::Pose{camera.position, Engine::Euler(-camera.pitch, camera.yaw, 0.0f)};
}

// For a wall the tilt makes local z the height, so size.y is measured along local z for every
// alignment. CopyPlanes and Raycast rely on this.
Ar::Pose SimulatedArDevice::PoseOf(const SimPlane& plane) {
  // The plane lies in the pose's local x-z plane with its normal along local +y.
  float tilt = 0;
  switch (plane.alignment) {
    case Ar::PlaneAlignment::HorizontalUp: tilt = 0; break;
    case Ar::PlaneAlignment::HorizontalDown: tilt = 180; break;
    case Ar::PlaneAlignment::Vertical: tilt = -90; break;  // local +y onto -z, local +z onto up
  }
  return Ar::Pose{plane.center, Engine::Euler(tilt, plane.yaw, 0.0f)};
}

// ---- world changes -------------------------------------------------------------------------

void SimulatedArDevice::SetCamera(const SimCamera& camera) { _config.camera = camera; }

void SimulatedArDevice::SetDevice(const SimDevice& device) {
  // Settles what was due under the old settings first; otherwise a tracking start that nobody had
  // asked about yet would be lost when frames go off.
  Advance();
  bool wasOn = _config.device.cameraFrames;
  _config.device = device;
  if (wasOn == device.cameraFrames) return;
  double now = Now();
  // Banks the frames of the run that ends here, so numbering goes on: after exactly 1 s of a first
  // run the count is 31, and the next run starts at 32. _trackingSince stays set, which keeps
  // detected planes detected.
  if (!device.cameraFrames && _phase == Phase::Tracking) {
    _framesBefore = CurrentSequence(now);
    _phase = Phase::Initializing;
    _phaseStart = now;
  }
  if (device.cameraFrames) _cameraOnSince = now;
}

// detectAfter still counts from the first tracking, so a plane added 5 s later with detectAfter 2
// is detected at once.
void SimulatedArDevice::SetPlane(const SimPlane& plane) {
  for (auto& p : _config.room.planes)
    if (p.id == plane.id) {
      p = plane;
      return;
    }
  _config.room.planes.push_back(plane);
}

bool SimulatedArDevice::RemovePlane(std::string_view id) {
  return std::erase_if(_config.room.planes, [&](const SimPlane& p) { return p.id == id; }) > 0;
}

// ---- session -------------------------------------------------------------------------------

void SimulatedArDevice::StartSession(bool attemptUpdate) {
  // A start during a running session changes nothing, not even attemptUpdate.
  if (_running) return;
  _running = true;
  _attemptUpdate = attemptUpdate;
  _phase = Phase::Checking;
  _phaseStart = Now();
  _trackingSince.reset();
}

void SimulatedArDevice::StopSession() {
  if (!_running) return;
  Advance();
  // Frame numbers carry on into the next session. A session that fell back to Initializing has
  // already banked its count in SetDevice.
  if (_phase == Phase::Tracking) _framesBefore = CurrentSequence(Now());
  _running = false;
  _phase = Phase::Idle;
  _trackingSince.reset();
}

// Moves through every transition that is due by now, each at the moment it was due, so the
// states do not depend on how often the device is asked.
void SimulatedArDevice::Advance() {
  if (!_running) return;
  const double now = Now();
  for (;;) {
    switch (_phase) {
      case Phase::Checking: {
        double due = _phaseStart + CheckSeconds;
        if (now + Slack < due) return;
        // The next phase starts when this one was due, not when it was noticed. A session started
        // at 0 and first queried at 1 s passes 0.1 and 0.2 and has tracked since 0.4.
        _phaseStart = due;
        if (!_config.device.arSupported) {
          _known = Known::Unsupported;
          _phase = Phase::Unsupported;
          return;
        }
        if (!_installed && _config.device.installSeconds > 0) {
          _known = Known::NeedsInstall;
          // Copied, so that a later SetDevice cannot stretch or shorten an installation under way.
          _installDuration = _config.device.installSeconds;
          _phase = _attemptUpdate ? Phase::Installing : Phase::NeedsInstall;
          continue;
        }
        // A device that needed no installation counts as installed from here on, and a later
        // installSeconds no longer delays a session.
        _installed = true;
        _known = Known::Ready;
        _phase = Phase::Ready;
        continue;
      }
      case Phase::Installing: {
        double due = _phaseStart + _installDuration;
        if (now + Slack < due) return;
        _installed = true;
        _known = Known::Ready;
        _phase = Phase::Ready;
        _phaseStart = due;
        continue;
      }
      case Phase::Ready: {
        double due = _phaseStart + ReadySeconds;
        if (now + Slack < due) return;
        _phase = Phase::Initializing;
        _phaseStart = due;
        continue;
      }
      case Phase::Initializing: {
        if (!_config.device.cameraFrames) return;
        // Tracking cannot begin before frames came back: with initializing begun at 0.2 and frames
        // on at 3, it starts at 3, not 0.4. The initial minus infinity leaves the normal timing
        // alone.
        double due = std::max(_phaseStart + InitializingSeconds, _cameraOnSince);
        if (now + Slack < due) return;
        _phase = Phase::Tracking;
        _phaseStart = due;
        _framesSince = due;
        // Only the first tracking of a session sets the base; regaining frames must not restart
        // detection.
        if (!_trackingSince) _trackingSince = due;
        continue;
      }
      case Phase::Idle:
      case Phase::NeedsInstall:
      case Phase::Unsupported:
      case Phase::Tracking:
        return;
    }
  }
}

Ar::SessionState SimulatedArDevice::State() {
  Advance();
  // Without a session the last availability result is reported, so stopping a tracking session
  // gives Ready rather than None.
  if (!_running) {
    switch (_known) {
      case Known::Nothing: return Ar::SessionState::None;
      case Known::Unsupported: return Ar::SessionState::Unsupported;
      case Known::NeedsInstall: return Ar::SessionState::NeedsInstall;
      case Known::Ready: return Ar::SessionState::Ready;
    }
  }
  switch (_phase) {
    case Phase::Idle: return Ar::SessionState::None;
    case Phase::Checking: return Ar::SessionState::CheckingAvailability;
    case Phase::Installing: return Ar::SessionState::Installing;
    case Phase::NeedsInstall: return Ar::SessionState::NeedsInstall;
    case Phase::Unsupported: return Ar::SessionState::Unsupported;
    case Phase::Ready: return Ar::SessionState::Ready;
    case Phase::Initializing: return Ar::SessionState::SessionInitializing;
    case Phase::Tracking: return Ar::SessionState::SessionTracking;
  }
  return Ar::SessionState::None;
}

// ---- camera --------------------------------------------------------------------------------

Ar::Pose SimulatedArDevice::CameraPose() { return PoseOf(_config.camera); }

Ar::TrackingState SimulatedArDevice::CameraTracking() {
  Advance();
  return _running && _phase == Phase::Tracking ? Ar::TrackingState::Tracking : Ar::TrackingState::None;
}

float SimulatedArDevice::FieldOfViewY() { return _config.camera.fovY; }

std::uint64_t SimulatedArDevice::CurrentSequence(double now) const {
  // Slack here is a fraction of a frame and lifts a product such as 2.9999999 to 3. A run may
  // begin up to Slack after now, giving k = -1, so it is clamped before the unsigned cast. Numbers
  // start at 1.
  double k = std::floor((now - _framesSince) * FrameRate + Slack);
  return _framesBefore + static_cast<std::uint64_t>(std::max(k, 0.0)) + 1;
}

std::optional<Ar::CameraFrame> SimulatedArDevice::LatestFrame() {
  Advance();
  if (!_running || _phase != Phase::Tracking) return std::nullopt;
  double now = Now();
  std::uint64_t sequence = CurrentSequence(now);
  Ar::CameraFrame frame;
  frame.sequence = sequence;
  // The moment the frame was due, not when it was asked for: number 4 of a first run lies 3/30 =
  // 0.1 s after its start. Calls within one frame interval return the same number and time.
  frame.timestamp = _framesSince + static_cast<double>(sequence - _framesBefore - 1) / FrameRate;
  frame.averageBrightness = _config.device.brightness;
  return frame;
}

// ---- planes and raycasts -------------------------------------------------------------------

bool SimulatedArDevice::Detected(const SimPlane& plane, double now) const {
  return _running && _trackingSince && now + Slack >= *_trackingSince + plane.detectAfter;
}

// Looks at all planes, detected or not, since the estimate in Raycast stands in for this floor
// until it is detected. The first of equally low planes wins.
const SimPlane* SimulatedArDevice::RealFloor() const {
  const SimPlane* floor = nullptr;
  for (auto& p : _config.room.planes)
    if (p.alignment == Ar::PlaneAlignment::HorizontalUp && (!floor || p.center.y < floor->center.y)) floor = &p;
  return floor;
}

std::vector<Ar::PlaneData> SimulatedArDevice::Planes() {
  std::vector<Ar::PlaneData> out;
  CopyPlanes(out);
  return out;
}

void SimulatedArDevice::CopyPlanes(std::vector<Ar::PlaneData>& out) {
  Advance();
  double now = Now();
  std::size_t n = 0;
  for (auto& p : _config.room.planes) {
    if (!Detected(p, now)) continue;
    if (n == out.size()) out.emplace_back();
    Ar::PlaneData& d = out[n++];
    d.id.assign(p.id);  // written over in place: no allocation while the planes stay
    d.alignment = p.alignment;
    d.tracking = p.tracking;
    d.pose = PoseOf(p);
    // Corners are in the plane's local x-z, around its centre: a 4 x 2 plane gives (-2,-1),
    // (2,-1), (2,1), (-2,1).
    glm::vec2 h = p.size * 0.5f;
    d.boundary.resize(4);
    d.boundary[0] = {-h.x, -h.y};
    d.boundary[1] = {h.x, -h.y};
    d.boundary[2] = {h.x, h.y};
    d.boundary[3] = {-h.x, h.y};
  }
  // Drops entries left over from a call that found more planes.
  out.resize(n);
}

// Hits come in room order with the estimated floor last, not sorted by distance.
std::vector<Ar::DeviceHit> SimulatedArDevice::Raycast(const Engine::Ray& ray, Ar::TrackableType types) {
  using Ar::TrackableType;
  Advance();
  std::vector<Ar::DeviceHit> hits;
  double now = Now();
  if (!_running || !_trackingSince || ray.direction == glm::vec3(0.0f)) return hits;

  const auto planeKinds = TrackableType::PlaneWithinPolygon | TrackableType::PlaneWithinBounds |
                          TrackableType::PlaneWithinInfinity;
  if (Ar::Has(types, planeKinds)) {
    for (auto& p : _config.room.planes) {
      if (!Detected(p, now) || p.tracking == Ar::TrackingState::None) continue;
      Ar::Pose pose = PoseOf(p);
      glm::vec3 normal = pose.Up();
      float facing = glm::dot(normal, ray.direction);
      if (facing > -1e-6f) continue;  // parallel, or reaching the back face
      // Solves for where the ray meets the plane: from 1.4 above a floor with direction.y = -0.5,
      // t = -1.4 / -0.5 = 2.8. A negative t lies behind the origin.
      float t = glm::dot(normal, p.center - ray.origin) / facing;
      if (t < 0) continue;
      glm::vec3 point = ray.GetPoint(t);
      // Turning the point into the plane's own axes lets a yawed rectangle be tested against plain
      // half sizes.
      glm::vec3 local = glm::inverse(pose.rotation) * (point - p.center);
      bool inside = std::abs(local.x) <= p.size.x * 0.5f && std::abs(local.z) <= p.size.y * 0.5f;
      TrackableType kinds = TrackableType::PlaneWithinInfinity;
      if (inside) kinds = kinds | TrackableType::PlaneWithinPolygon | TrackableType::PlaneWithinBounds;
      // Keeps only the kinds asked for, so a request for polygon hits alone gets nothing outside
      // the rectangle.
      kinds = kinds & types;
      if (kinds == TrackableType::None) continue;
      hits.push_back({p.id, kinds, Ar::Pose{point, pose.rotation}, t});
    }
  }

  const SimPlane* floor = RealFloor();
  if (Ar::Has(types, TrackableType::PlaneEstimated) && floor && !Detected(*floor, now) && ray.direction.y < -1e-6f) {
    // With the floor at 0 and an error of 0.05, a ray straight down from 1.4 with unit length hits
    // at t = 1.35.
    float height = floor->center.y + _config.room.estimatedFloorError;
    float t = (height - ray.origin.y) / ray.direction.y;
    if (t >= 0) {
      glm::vec3 point = ray.GetPoint(t);
      Ar::Pose floorPose = PoseOf(*floor);
      glm::vec3 local = glm::inverse(floorPose.rotation) * (point - floor->center);
      if (std::abs(local.x) <= floor->size.x * 0.5f && std::abs(local.z) <= floor->size.y * 0.5f)
        hits.push_back({"", TrackableType::PlaneEstimated, Ar::Pose{point, floorPose.rotation}, t});
    }
  }
  return hits;
}

}  // namespace Tervane::Host
