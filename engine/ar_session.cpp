/*
 * Connects the scene to the one installed AR device, which the components here look up on each use
 * and do without when it is null. The session starts and stops the device and publishes its state,
 * while the camera manager passes on its field of view and new frames. The pose driver reads the
 * phone's pose through input actions and moves its own transform. The origin converts poses and
 * rays between session and world space.
 */
#include "platform/ar.h"

namespace Tervane::Ar {

using Engine::Ref;

namespace {

// One pointer shared by the whole program; nothing here deletes it, so whoever installs a device
// keeps it alive until it is replaced.
DeviceBackend*& InstalledDevice() {
  static DeviceBackend* device = nullptr;
  return device;
}

struct SessionStatus {
  SessionState state = SessionState::None;
  Event<SessionStateChangedArgs> changed;
};
SessionStatus& Status() {
  static SessionStatus status;
  return status;
}

// Can be called every frame, since only a change raises the event. The state is stored first, so a
// handler that reads ArSession::State() gets the new value.
void Publish(SessionState state) {
  auto& status = Status();
  if (status.state == state) return;
  status.state = state;
  status.changed.Raise(SessionStateChangedArgs{state});
}

}  // namespace

const char* StateName(SessionState state) {
  switch (state) {
    case SessionState::None: return "None";
    case SessionState::Unsupported: return "Unsupported";
    case SessionState::CheckingAvailability: return "CheckingAvailability";
    case SessionState::NeedsInstall: return "NeedsInstall";
    case SessionState::Installing: return "Installing";
    case SessionState::Ready: return "Ready";
    case SessionState::SessionInitializing: return "SessionInitializing";
    case SessionState::SessionTracking: return "SessionTracking";
  }
  // Reached only by a value outside the enum; with no default case above, the compiler can warn
  // about a state left out.
  return "?";
}

const char* TrackingName(TrackingState state) {
  switch (state) {
    case TrackingState::None: return "None";
    case TrackingState::Limited: return "Limited";
    case TrackingState::Tracking: return "Tracking";
  }
  return "?";
}

const char* AlignmentName(PlaneAlignment alignment) {
  switch (alignment) {
    case PlaneAlignment::HorizontalUp: return "HorizontalUp";
    case PlaneAlignment::HorizontalDown: return "HorizontalDown";
    case PlaneAlignment::Vertical: return "Vertical";
  }
  return "?";
}

void SetDevice(DeviceBackend* device) { InstalledDevice() = device; }
DeviceBackend* Device() { return InstalledDevice(); }

// ---- input actions -------------------------------------------------------------------------

namespace {
// The control's value, when the path names an existing control of the given type.
std::optional<Pose> PhonePose() {
  DeviceBackend* device = Device();
  if (!device) return std::nullopt;
  return device->CameraPose();
}

// A path counts only together with its own value type, and only while a device is installed.
bool Resolves(const std::string& path, ControlType type) {
  if (!Device()) return false;
  return (path == Controls::PhonePosition && type == ControlType::Vector3) ||
         (path == Controls::PhoneRotation && type == ControlType::Quaternion);
}
}  // namespace

// The first binding that resolves wins, so their order is their priority; an empty result means
// none does.
std::string InputAction::ActiveBinding() const {
  for (auto& b : _bindings)
    if (Resolves(b, _expected)) return b;
  return {};
}

std::optional<glm::vec3> InputAction::ReadVector3() const {
  if (_expected != ControlType::Vector3 || ActiveBinding().empty()) return std::nullopt;
  // A binding can resolve while the device has no camera pose yet, so this is checked separately.
  auto pose = PhonePose();
  if (!pose) return std::nullopt;
  return pose->position;
}

std::optional<glm::quat> InputAction::ReadQuaternion() const {
  if (_expected != ControlType::Quaternion || ActiveBinding().empty()) return std::nullopt;
  auto pose = PhonePose();
  if (!pose) return std::nullopt;
  return pose->rotation;
}

// ---- session -------------------------------------------------------------------------------

SessionState ArSession::State() { return Status().state; }
Event<SessionStateChangedArgs>& ArSession::StateChanged() { return Status().changed; }

void ArSession::OnEnable() {
  if (DeviceBackend* device = Device()) {
    device->StartSession(attemptUpdate);
  } else {
    Engine::Log::Warning("ArSession: no AR device on this system");
  }
  // Publishes at once, so listeners need not wait for the first Update; without a device the state
  // becomes Unsupported.
  Refresh();
}

// The device's state is polled, so a change is announced at the next frame.
void ArSession::Update() { Refresh(); }

void ArSession::OnDisable() {
  if (DeviceBackend* device = Device()) device->StopSession();
  Refresh();
}

void ArSession::Refresh() {
  DeviceBackend* device = Device();
  Publish(device ? device->State() : SessionState::Unsupported);
}

// ---- origin --------------------------------------------------------------------------------

Ref<Engine::Object> ArOrigin::TrackablesParent() {
  // Found by name, so later calls share the object made by the first.
  if (auto existing = GameObject().FindChild("Trackables")) return existing;
  return Engine::Object::Create("Trackables", GameObject().Self());
}

Pose ArOrigin::SessionToWorld(const Pose& session) const {
  const Engine::Transform& t = GetTransform();
  // The origin's scale moves the position but not the rotation, which is normalized against
  // rounding drift.
  return Pose{t.TransformPoint(session.position), glm::normalize(t.Rotation() * session.rotation)};
}

Engine::Ray ArOrigin::WorldToSession(const Engine::Ray& world) const {
  const Engine::Transform& t = GetTransform();
  glm::vec3 origin = t.InverseTransformPoint(world.origin);
  // Converting a second point and subtracting cancels the origin's translation and keeps its
  // rotation and scale. With the origin at (0, 0, 5) and scale 2, a world ray from there along (0,
  // 0, 1) gives the difference (0, 0, 0.5).
  glm::vec3 ahead = t.InverseTransformPoint(world.origin + world.direction);
  return Engine::Ray(origin, ahead - origin);
}

// ---- camera --------------------------------------------------------------------------------

void ArCameraManager::OnEnable() { TakeFieldOfView(); }

void ArCameraManager::TakeFieldOfView() {
  DeviceBackend* device = Device();
  if (!device) return;
  if (auto camera = GameObject().GetComponent<Engine::Camera>()) camera->fieldOfView = device->FieldOfViewY();
}

void ArCameraManager::Update() {
  DeviceBackend* device = Device();
  if (!device) return;
  // Taken before the frame check, so the field of view stays current even when no new image has
  // come.
  TakeFieldOfView();
  auto frame = device->LatestFrame();
  // The device may return the same frame on several updates; its sequence number lets it be
  // announced once.
  if (!frame || frame->sequence == _lastSequence) return;
  _lastSequence = frame->sequence;
  CameraFrameArgs args;
  args.timestamp = frame->timestamp;
  if (Has(requestedLightEstimation, LightEstimation::AmbientIntensity))
    args.lightEstimation.averageBrightness = frame->averageBrightness;
  frameReceived.Raise(args);
}

// ---- pose driver ---------------------------------------------------------------------------

void TrackedPoseDriver::OnEnable() { ApplyPose(); }
void TrackedPoseDriver::Update() { ApplyPose(); }

void TrackedPoseDriver::ApplyPose() {
  // While tracking is limited or lost the last pose is held. Ignoring the tracking state still
  // moves nothing without a device, as the inputs then have no value.
  if (!ignoreTrackingState) {
    DeviceBackend* device = Device();
    if (!device || device->CameraTracking() != TrackingState::Tracking) return;
  }
  auto& t = GetTransform();
  // Position and rotation are applied separately: one that is excluded or has no value leaves that
  // part of the transform as it was.
  if (trackingType != TrackingType::RotationOnly)
    if (auto p = positionInput.ReadVector3()) t.SetLocalPosition(*p);
  if (trackingType != TrackingType::PositionOnly)
    if (auto q = rotationInput.ReadQuaternion()) t.SetLocalRotation(*q);
}

}  // namespace Tervane::Ar
