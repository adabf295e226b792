#pragma once
// The AR framework: components that put a tracked phone camera, detected planes, raycasts and
// camera frames with light estimates into the scene, over a device backend that the host
// implements (a real AR service on a phone; a simulated device in a virtual room here).
//
//   Ar::DeviceScope device(simulatedDevice);          // host: before the app starts
//
//   Object::Create("AR Session")->AddComponent<Ar::ArSession>();
//   auto origin = Object::Create("XR Origin");
//   auto cameraObject = Object::Create("AR Camera");
//   auto camera = cameraObject->AddComponent<Engine::Camera>();
//   auto frames = cameraObject->AddComponent<Ar::ArCameraManager>();
//   frames->requestedLightEstimation = Ar::LightEstimation::AmbientIntensity;
//   cameraObject->SetParent(origin, false);
//   origin->AddComponent<Ar::ArOrigin>()->camera = camera;
//   auto planes = origin->AddComponent<Ar::ArPlaneManager>();
//   planes->trackablesChanged.Add([](const Ar::PlanesChangedArgs& args) { ... });
//   auto raycasts = origin->AddComponent<Ar::ArRaycastManager>();
//   std::vector<Ar::ArRaycastHit> hits;
//   if (raycasts->Raycast(screenPoint, hits, Ar::TrackableType::PlaneWithinPolygon)) ...
//
// Session space is the frame the device reports poses in; the ArOrigin's object places it in
// the world (at the origin's identity pose, session space is world space).
//
// Threads: everything runs on the main thread, events included: a component raises its events
// from its own frame work (or from OnEnable), and listeners may add, remove or destroy anything.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::Ar {

// ---- values --------------------------------------------------------------------------------

struct Pose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

  glm::vec3 Forward() const { return rotation * glm::vec3(0, 0, 1); }
  glm::vec3 Up() const { return rotation * glm::vec3(0, 1, 0); }
  glm::vec3 Right() const { return rotation * glm::vec3(1, 0, 0); }
  bool operator==(const Pose&) const = default;
};

enum class SessionState {
  None,                  // no session has asked yet
  Unsupported,           // the device cannot do AR
  CheckingAvailability,  // asking the device
  NeedsInstall,          // the AR service must be installed or updated first
  Installing,            // it is being installed
  Ready,                 // available; the session is not running (yet)
  SessionInitializing,   // running, not tracking yet (no camera image, too little to see)
  SessionTracking,       // running and tracking
};
// "None", "Unsupported", "CheckingAvailability", "NeedsInstall", "Installing", "Ready",
// "SessionInitializing", "SessionTracking".
const char* StateName(SessionState state);

enum class TrackingState { None, Limited, Tracking };
const char* TrackingName(TrackingState state);  // "None", "Limited", "Tracking"

enum class PlaneAlignment {
  HorizontalUp,    // floors, table tops: the plane's normal is world up
  HorizontalDown,  // ceilings: the normal is world down
  Vertical,        // walls
};
const char* AlignmentName(PlaneAlignment alignment);  // "HorizontalUp", "HorizontalDown", "Vertical"

// What a raycast may hit; flags.
enum class TrackableType : std::uint32_t {
  None = 0,
  PlaneWithinPolygon = 1 << 0,   // a detected plane, inside its boundary polygon
  PlaneWithinBounds = 1 << 1,    // a detected plane, inside the rectangle around the polygon
  PlaneWithinInfinity = 1 << 2,  // a detected plane taken as infinite
  PlaneEstimated = 1 << 3,       // a surface the device guesses before it has detected a plane
  FeaturePoint = 1 << 4,         // a tracked point of the image
  Planes = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 3),
  All = 0x1F,
};
constexpr TrackableType operator|(TrackableType a, TrackableType b) {
  return static_cast<TrackableType>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TrackableType operator&(TrackableType a, TrackableType b) {
  return static_cast<TrackableType>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
// Whether `value` has any of the flags of `flags`.
constexpr bool Has(TrackableType value, TrackableType flags) { return (value & flags) != TrackableType::None; }

enum class LightEstimation : std::uint32_t { None = 0, AmbientIntensity = 1 << 0 };
constexpr bool Has(LightEstimation value, LightEstimation flag) {
  return (static_cast<std::uint32_t>(value) & static_cast<std::uint32_t>(flag)) != 0;
}

enum class PlaneDetectionMode : std::uint32_t { None = 0, Horizontal = 1 << 0, Vertical = 1 << 1, Both = 3 };
constexpr bool Has(PlaneDetectionMode value, PlaneDetectionMode flag) {
  return (static_cast<std::uint32_t>(value) & static_cast<std::uint32_t>(flag)) != 0;
}

// ---- events --------------------------------------------------------------------------------

using ListenerId = std::uint64_t;

// A list of listeners. Raise calls them in the order they were added; a listener removed during
// a Raise is not called after its removal, and one added during a Raise waits for the next.
template <class Args>
class Event {
 public:
  using Listener = std::function<void(const Args&)>;

  ListenerId Add(Listener listener) {
    _listeners.emplace_back(++_lastId, std::make_shared<Listener>(std::move(listener)));
    return _lastId;
  }
  bool Remove(ListenerId id) {
    return std::erase_if(_listeners, [&](auto& entry) { return entry.first == id; }) > 0;
  }
  std::size_t Count() const { return _listeners.size(); }

  // For the owner of the event.
  void Raise(const Args& args) const {
    auto snapshot = _listeners;
    for (auto& [id, fn] : snapshot) {
      bool present = false;
      for (auto& entry : _listeners)
        if (entry.first == id) present = true;
      if (present && *fn) (*fn)(args);
    }
  }

 private:
  std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> _listeners;
  ListenerId _lastId = 0;
};

// ---- the device backend (host) -------------------------------------------------------------

struct CameraFrame {
  std::uint64_t sequence = 0;  // grows by one with each frame the device delivers
  double timestamp = 0;        // seconds, on the engine's real-time clock
  std::optional<float> averageBrightness;  // 0 (dark) .. 1 (bright); none when not estimated
};

struct PlaneData {
  std::string id;  // stable for the plane's life
  PlaneAlignment alignment = PlaneAlignment::HorizontalUp;
  TrackingState tracking = TrackingState::Tracking;
  // Session space. The plane lies in the pose's local x-z plane; its normal is the pose's up.
  Pose pose;
  // Around the pose's origin in its local x and z (metres), counter-clockwise seen from the side
  // the normal points to; convex.
  std::vector<glm::vec2> boundary;
  bool operator==(const PlaneData&) const = default;
};

struct DeviceHit {
  std::string trackableId;  // the plane's id; empty for an estimated surface
  TrackableType hitType = TrackableType::None;  // every requested kind this hit satisfies
  Pose pose;       // session space: at the hit point, up along the surface's normal
  float distance = 0;  // along the session ray
};

// The host's AR device. Main thread only; the engine's components call it from their frame
// work, so it reads time from Engine::Time. One session at a time.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;

  // An ArSession was enabled (attemptUpdate: install or update the AR service if needed).
  // Starting a running session does nothing.
  virtual void StartSession(bool attemptUpdate) = 0;
  // The ArSession was disabled or destroyed. Stopping a stopped session does nothing.
  virtual void StopSession() = 0;
  // As of now. Without a running session: what is known of the device's availability (None
  // before any check, then Unsupported, NeedsInstall or Ready).
  virtual SessionState State() = 0;

  // The camera's pose in session space and how well it is tracked; the vertical field of
  // view of its image in degrees.
  virtual Pose CameraPose() = 0;
  virtual TrackingState CameraTracking() = 0;
  virtual float FieldOfViewY() = 0;
  // The newest frame, or none (no session running, not tracking, no camera image).
  virtual std::optional<CameraFrame> LatestFrame() = 0;

  // Every plane the running session has detected, in a stable order; empty without one.
  virtual std::vector<PlaneData> Planes() = 0;
  // Planes() written into `planes`, whose strings and boundaries a device may write over in
  // place, so that a frame allocates nothing while the planes stay as they are.
  virtual void CopyPlanes(std::vector<PlaneData>& planes) { planes = Planes(); }
  // The hits of a session-space ray of the kinds asked for, in any order.
  virtual std::vector<DeviceHit> Raycast(const Engine::Ray& sessionRay, TrackableType types) = 0;
};

// The host installs its device before the app starts (nothing installed: AR is unsupported).
// Not owned; remove it (null) before it goes away, after the app's world is gone.
void SetDevice(DeviceBackend* device);
DeviceBackend* Device();

// Installs a device for a scope and puts the previous one back when it ends.
class DeviceScope {
 public:
  explicit DeviceScope(DeviceBackend& device) : _previous(Device()) { SetDevice(&device); }
  ~DeviceScope() { SetDevice(_previous); }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  DeviceBackend* _previous;
};

// ---- input actions -------------------------------------------------------------------------

// Control paths that the AR device offers: "<device>/control".
namespace Controls {
inline constexpr const char* PhonePosition = "<ArPhone>/devicePosition";
inline constexpr const char* PhoneRotation = "<ArPhone>/deviceRotation";
inline constexpr const char* HeadsetCenterEyePosition = "<ArHeadset>/centerEyePosition";
inline constexpr const char* HeadsetCenterEyeRotation = "<ArHeadset>/centerEyeRotation";
}  // namespace Controls

enum class InputActionType { Value, Button, PassThrough };
enum class ControlType { Vector3, Quaternion };

// A named input read through bindings to control paths: the first binding whose control exists
// and has the expected type gives the value. The phone's controls exist while an AR device is
// installed (its camera pose, in session space); a headset never exists on this system.
class InputAction {
 public:
  InputAction() = default;
  InputAction(std::string name, InputActionType type, ControlType expected)
      : _name(std::move(name)), _type(type), _expected(expected) {}

  const std::string& Name() const { return _name; }
  InputActionType Type() const { return _type; }
  ControlType ExpectedControlType() const { return _expected; }
  InputAction& AddBinding(std::string path) {
    _bindings.push_back(std::move(path));
    return *this;
  }
  const std::vector<std::string>& Bindings() const { return _bindings; }

  // The binding in use now; empty when none resolves.
  std::string ActiveBinding() const;
  // None when the action expects another type or no binding resolves.
  std::optional<glm::vec3> ReadVector3() const;
  std::optional<glm::quat> ReadQuaternion() const;

 private:
  std::string _name;
  InputActionType _type = InputActionType::Value;
  ControlType _expected = ControlType::Vector3;
  std::vector<std::string> _bindings;
};

// ---- components ----------------------------------------------------------------------------

struct SessionStateChangedArgs {
  SessionState state = SessionState::None;
};

// Runs the device's AR session while enabled. One at a time.
class ArSession : public Engine::Component {
 public:
  bool attemptUpdate = true;  // install or update the AR service when the device needs it

  // The state as of this frame's session update (or the last enable or disable).
  static SessionState State();
  // Raised whenever State() changes, with the new state.
  static Event<SessionStateChangedArgs>& StateChanged();

 protected:
  void OnEnable() override;
  void Update() override;
  void OnDisable() override;

 private:
  void Refresh();
};

// Places session space in the world: its object's transform is the session's origin. Its
// camera is the one the device pose drives, used for screen-point raycasts.
class ArOrigin : public Engine::Component {
 public:
  Engine::Ref<Engine::Camera> camera;

  // The child "Trackables" that holds detected planes; made on first use.
  Engine::Ref<Engine::Object> TrackablesParent();
  Pose SessionToWorld(const Pose& session) const;
  Engine::Ray WorldToSession(const Engine::Ray& world) const;
};

struct LightEstimationData {
  std::optional<float> averageBrightness;
};

struct CameraFrameArgs {
  double timestamp = 0;
  LightEstimationData lightEstimation;
};

// The device's camera: on the camera's object. Each frame it gives the Camera on its object the
// device's field of view and raises frameReceived once when the device has a new frame (at most
// once per engine frame, with the newest). The brightness is given only when
// requestedLightEstimation asks for ambient intensity and the device estimated it.
class ArCameraManager : public Engine::Component {
 public:
  LightEstimation requestedLightEstimation = LightEstimation::None;
  Event<CameraFrameArgs> frameReceived;

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void TakeFieldOfView();
  std::uint64_t _lastSequence = 0;
};

// Marks its camera as one that draws the device's camera image behind everything else; the
// host's renderer does the drawing.
class ArCameraBackground : public Engine::Component {};

enum class TrackingType { RotationAndPosition, RotationOnly, PositionOnly };
enum class PoseUpdateType { UpdateAndBeforeRender, Update, BeforeRender };

// Drives its object's local pose from two input actions (usually the phone's pose controls).
// The pose is applied when enabled and in each frame's work, which is also the last moment
// before drawing, so every update type applies it then.
class TrackedPoseDriver : public Engine::Component {
 public:
  InputAction positionInput;  // expects ControlType::Vector3
  InputAction rotationInput;  // expects ControlType::Quaternion
  TrackingType trackingType = TrackingType::RotationAndPosition;
  PoseUpdateType updateType = PoseUpdateType::UpdateAndBeforeRender;
  // Off: the pose is applied only while the device tracks its camera.
  bool ignoreTrackingState = false;

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void ApplyPose();
};

class ArPlane;

struct PlanesChangedArgs {
  std::vector<Engine::Ref<ArPlane>> added;
  std::vector<Engine::Ref<ArPlane>> updated;
  std::vector<Engine::Ref<ArPlane>> removed;  // destroyed right after the listeners ran
};

// A detected plane, on a scene object that its plane manager makes under the origin's
// trackables (named "ArPlane <id>"); the object's transform is the plane's pose.
class ArPlane : public Engine::Component {
 public:
  const std::string& TrackableId() const { return _data.id; }
  PlaneAlignment Alignment() const { return _data.alignment; }
  TrackingState Tracking() const { return _data.tracking; }
  const Pose& SessionPose() const { return _data.pose; }
  // Around the plane's origin in its object's local x and z, metres; counter-clockwise seen
  // from the side the normal points to.
  const std::vector<glm::vec2>& Boundary() const { return _data.boundary; }
  glm::vec3 Center() const { return GetTransform().Position(); }  // world
  glm::vec3 Normal() const { return GetTransform().Up(); }        // world
  // The size of the rectangle around the boundary (local x, local z).
  glm::vec2 Size() const;
  // Grows whenever the pose, the boundary or the tracking state changes.
  std::uint64_t Revision() const { return _revision; }

 private:
  friend class ArPlaneManager;
  void Apply(const PlaneData& data);
  PlaneData _data;
  std::uint64_t _revision = 0;
};

// Keeps one ArPlane object per plane the device has detected, of the alignments asked for, and
// raises trackablesChanged in its frame work when any were added, updated or removed. Planes
// live under the ArOrigin of its object (or of an ancestor; without one, under its own object).
// Disabled: planes stay as they are; destroyed: its planes are destroyed too.
class ArPlaneManager : public Engine::Component {
 public:
  PlaneDetectionMode requestedDetectionMode = PlaneDetectionMode::Both;
  Event<PlanesChangedArgs> trackablesChanged;

  // The planes it currently keeps, in the order they were added.
  std::vector<Engine::Ref<ArPlane>> Trackables() const;
  Engine::Ref<ArPlane> GetPlane(std::string_view trackableId) const;

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  bool Wanted(PlaneAlignment alignment) const;
  std::vector<Engine::Ref<ArPlane>> _planes;
  std::vector<PlaneData> _reported;  // the device's planes of this frame, kept for its buffers
};

// Builds its plane's boundary as a mesh into the MeshFilter of its object (adding one if there
// is none) and rebuilds it whenever the plane changes: a fan of triangles facing along the
// plane's normal, normals local +y, uv = the vertex's local (x, z) in metres. The object's
// MeshRenderer, if any, is enabled exactly while the plane is tracked (limited or fully).
class ArPlaneMeshVisualizer : public Engine::Component {
 public:
  const std::shared_ptr<Engine::Mesh>& GetMesh() const { return _mesh; }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void Rebuild();
  std::shared_ptr<Engine::Mesh> _mesh = std::make_shared<Engine::Mesh>();
  std::uint64_t _builtRevision = 0;
  bool _built = false;
};

struct ArRaycastHit {
  std::string trackableId;  // the plane's id; empty for an estimated surface
  TrackableType hitType = TrackableType::None;  // every requested kind this hit satisfies
  Pose pose;                // world: at the hit point, up along the surface's normal
  float distance = 0;       // metres along the world ray
};

// Raycasts against what the device tracks. With a screen point, the ray is the origin's camera
// ray through that point (the main camera when the origin has none).
class ArRaycastManager : public Engine::Component {
 public:
  // Clears hits, then fills it nearest first; true when there is at least one.
  bool Raycast(const glm::vec2& screenPoint, std::vector<ArRaycastHit>& hits,
               TrackableType types = TrackableType::All) const;
  bool Raycast(const Engine::Ray& worldRay, std::vector<ArRaycastHit>& hits,
               TrackableType types = TrackableType::All) const;
};

}  // namespace Tervane::Ar
