#pragma once
// The engine: scene objects, components, the frame loop, routines and tasks, time, input, screen,
// the log and the app services. Everything here runs on the main thread unless a comment says
// otherwise.
//
//   Engine::World world;                       // one per app run (or per test)
//   auto shell = Engine::Object::Create("Shell");
//   auto web = shell->AddComponent<WebShellController>();   // "at creation" runs now
//   world.RunFrame(Engine::FrameInput{});      // starts, updates, routines, drawing, reclaim
//   Engine::Object::Destroy(shell);            // `web` reads as null from here on
//
// Space: world y up, metres, degrees. A positive yaw is clockwise seen from above (+90 turns +z
// onto +x). Local frames: +x right, +y up, +z forward. Euler (x, y, z) applies z about forward,
// then x about right, then y about up.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Tervane::Engine {

// ---- failures as values -------------------------------------------------------------------

// An expected failure: where it happened (a URL, a field, a call) and what went wrong.
struct Failure {
  std::string where;
  std::string message;
  std::string Text() const { return where.empty() ? message : where + ": " + message; }
};

template <class T>
class Result {
 public:
  Result(T value) : _v(std::move(value)) {}
  Result(Failure failure) : _v(std::move(failure)) {}
  bool Ok() const { return _v.index() == 0; }
  explicit operator bool() const { return Ok(); }
  T& Value() { return std::get<0>(_v); }
  const T& Value() const { return std::get<0>(_v); }
  const Failure& Error() const { return std::get<1>(_v); }

 private:
  std::variant<T, Failure> _v;
};

// Contract violation: throws std::logic_error with the message (never caught by app code).
[[noreturn]] void FailContract(const std::string& message);

// ---- weak handles ---------------------------------------------------------------------------

struct Life {
  bool alive = true;
};

// A non-owning handle to an object or component. It compares equal to null as soon as its
// target is destroyed, even though the memory is reclaimed only at the end of the frame.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* ptr, std::shared_ptr<const Life> life) : _ptr(ptr), _life(std::move(life)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : _ptr(other.Raw()), _life(other.LifeToken()) {}

  T* Get() const { return Alive() ? _ptr : nullptr; }
  T* operator->() const {
    if (!Alive()) FailContract("dereferenced a destroyed or empty handle");
    return _ptr;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return Alive(); }
  bool operator==(std::nullptr_t) const { return !Alive(); }
  template <class U>
  bool operator==(const Ref<U>& other) const {
    return static_cast<const void*>(Get()) == static_cast<const void*>(other.Get());
  }

  // For casts and conversions; not for use by app code.
  T* Raw() const { return _ptr; }
  const std::shared_ptr<const Life>& LifeToken() const { return _life; }

 private:
  bool Alive() const { return _life && _life->alive; }
  T* _ptr = nullptr;
  std::shared_ptr<const Life> _life;
};

template <class To, class From>
Ref<To> RefCast(const Ref<From>& from) {
  auto* p = dynamic_cast<To*>(from.Get());
  return p ? Ref<To>(p, from.LifeToken()) : Ref<To>();
}

// ---- transforms ----------------------------------------------------------------------------

glm::quat Euler(float x, float y, float z);       // degrees
glm::quat Euler(const glm::vec3& degrees);
glm::vec3 EulerAngles(const glm::quat& q);        // degrees, each in [0, 360)
glm::quat AngleAxis(float degrees, const glm::vec3& axis);
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = glm::vec3(0, 1, 0));

class Object;

class Transform {
 public:
  explicit Transform(Object& owner) : _owner(owner) {}

  glm::vec3 LocalPosition() const { return _localPosition; }
  glm::quat LocalRotation() const { return _localRotation; }
  glm::vec3 LocalScale() const { return _localScale; }
  void SetLocalPosition(const glm::vec3& p) { _localPosition = p; }
  void SetLocalRotation(const glm::quat& q) { _localRotation = glm::normalize(q); }
  void SetLocalScale(const glm::vec3& s) { _localScale = s; }

  glm::vec3 Position() const;
  glm::quat Rotation() const;
  glm::vec3 LossyScale() const;
  void SetPosition(const glm::vec3& world);
  void SetRotation(const glm::quat& world);

  glm::mat4 LocalToWorld() const;
  glm::mat4 WorldToLocal() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  glm::vec3 TransformDirection(const glm::vec3& local) const;  // rotation only
  glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }

  Object& Owner() const { return _owner; }

 private:
  Object& _owner;
  glm::vec3 _localPosition{0.0f};
  glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 _localScale{1.0f};
};

// ---- components ----------------------------------------------------------------------------

class World;
class Routine;
struct RoutineState;

// Names a started routine; Component::StopRoutine stops it. Letting the handle go does not.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  bool Running() const;
  explicit operator bool() const { return Running(); }

 private:
  friend class World;
  friend class Component;
  std::weak_ptr<RoutineState> _state;
};

class Component;

namespace Detail {
// A component class's answers to "is it a T?", learnt at the first lookup of each T: lookups by
// type then compare the key of T with a few pointers instead of walking the class hierarchy
// with dynamic_cast (whose type comparisons compare names). One per concrete class, main thread
// only, like every component.
struct ComponentKinds {
  std::vector<std::pair<const void*, bool>> answers;
};
template <class T>
inline ComponentKinds KindsOf{};
template <class T>
inline constexpr char KindKey = 0;
}  // namespace Detail

class Component {
 public:
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Object& GameObject() const { return *_object; }
  Transform& GetTransform() const;
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  // Enabled, not destroyed, and its object active in the hierarchy.
  bool ActiveAndEnabled() const;

  template <class T = Component>
  Ref<T> Self() {
    return Ref<T>(dynamic_cast<T*>(this), _life);
  }

  // Starts a routine owned by this component: it is stopped when this component is destroyed.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle& handle);

  // A named method that App::SendMessage can call with one text (main thread).
  void RegisterMessage(std::string name, std::function<void(const std::string&)> method);

 protected:
  Component() = default;
  // Lifecycle steps, each on the main thread.
  virtual void Awake() {}      // at creation
  virtual void OnEnable() {}   // when enabled (after Awake if the object is active)
  virtual void Start() {}      // before its first frame
  virtual void Update();       // each frame while enabled and active
  virtual void OnDisable() {}  // on deactivation, and before destruction if it was enabled
  virtual void OnDestroy() {}  // last

 private:
  friend class Object;
  friend class World;
  // This component as a T, or null: dynamic_cast's answer, learnt once per class and T.
  template <class T>
  T* As() {
    if constexpr (std::is_same_v<T, Component>) {
      return this;
    } else {
      if (!_kinds) return dynamic_cast<T*>(this);
      const void* key = &Detail::KindKey<T>;
      for (const auto& [k, is] : _kinds->answers)
        if (k == key) {
          if (!is) return nullptr;
          if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(this);
          else
            return dynamic_cast<T*>(this);
        }
      T* cast = dynamic_cast<T*>(this);
      _kinds->answers.emplace_back(key, cast != nullptr);
      return cast;
    }
  }
  Object* _object = nullptr;
  Detail::ComponentKinds* _kinds = nullptr;  // of the concrete class, set by AddComponent
  std::shared_ptr<Life> _life = std::make_shared<Life>();
  bool _enabled = true;
  bool _enabledCalled = false;  // OnEnable ran without a matching OnDisable
  bool _started = false;
  bool _destroyed = false;
  bool _noFrameWork = false;  // its class has no Update of its own (the base's ran)
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> _messages;
};

// ---- scene objects -------------------------------------------------------------------------

class Object {
 public:
  // Creates an active object at the root of the current world, or under `parent` (which keeps
  // no world pose: the new object's local pose is the identity).
  static Ref<Object> Create(std::string name, Ref<Object> parent = nullptr);
  // Destroys at once: components disabled then destroyed, descendants too; memory is reclaimed
  // at the end of the frame. Destroying null or an already destroyed object does nothing.
  static void Destroy(Ref<Object> object);
  static void Destroy(Ref<Component> component);

  // First active object with this name, depth first over the roots in creation order.
  static Ref<Object> Find(std::string_view name);
  // First active component of type T in the world, or null.
  template <class T>
  static Ref<T> FindFirst();

  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& Name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }
  const std::string& Tag() const { return _tag; }
  void SetTag(std::string tag) { _tag = std::move(tag); }
  bool ActiveSelf() const { return _activeSelf; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  // A mark for objects that must survive scene changes; this engine has one scene, so it is
  // only recorded.
  void KeepAcrossLoads() { _keepAcrossLoads = true; }
  bool KeptAcrossLoads() const { return _keepAcrossLoads; }

  Transform& GetTransform() { return _transform; }
  const Transform& GetTransform() const { return _transform; }

  Ref<Object> Parent() const;
  // Re-parents (null: to the root). With keepWorld the world pose stays; without, the local pose.
  void SetParent(Ref<Object> parent, bool keepWorld);
  std::vector<Ref<Object>> Children() const;
  Ref<Object> FindChild(std::string_view name) const;  // direct child by name

  template <class T, class... Args>
  Ref<T> AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    static_cast<Component*>(raw)->_kinds = &Detail::KindsOf<T>;
    Attach(std::move(owned));
    return Ref<T>(raw, static_cast<Component*>(raw)->_life);
  }
  template <class T>
  Ref<T> GetComponent() const {
    for (auto& c : _components)
      if (!c->_destroyed)
        if (auto* t = c->template As<T>()) return Ref<T>(t, c->_life);
    return nullptr;
  }
  template <class T>
  Ref<T> GetComponentInParent() const {
    for (const Object* o = this; o; o = o->_parent)
      if (auto r = o->GetComponent<T>()) return r;
    return nullptr;
  }
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<Ref<T>> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }

  Ref<Object> Self() const { return Ref<Object>(const_cast<Object*>(this), _life); }
  bool Destroyed() const { return !_life->alive; }

 private:
  friend class World;
  friend class Component;
  explicit Object(std::string name);
  void Attach(std::unique_ptr<Component> component);
  void PropagateActive(bool becameActive);
  void DisableTree();
  void DestroyTree();
  template <class Visit>
  static void WalkTree(Object& top, Visit visit);
  // Depth first, parents before children, with an explicit stack: a model's tree may be deep.
  template <class T>
  void CollectInChildren(std::vector<Ref<T>>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    std::vector<const Object*> stack{this};
    while (!stack.empty()) {
      const Object* o = stack.back();
      stack.pop_back();
      for (auto& c : o->_components)
        if (!c->_destroyed)
          if (auto* t = c->template As<T>()) out.emplace_back(t, c->_life);
      for (auto it = o->_children.rbegin(); it != o->_children.rend(); ++it)
        if (!(*it)->Destroyed() && (includeInactive || (*it)->_activeSelf)) stack.push_back(it->get());
    }
  }

  std::string _name;
  std::string _tag = "Untagged";
  bool _activeSelf = true;
  bool _keepAcrossLoads = false;
  Transform _transform;
  Object* _parent = nullptr;
  std::vector<std::unique_ptr<Object>> _children;
  std::vector<std::unique_ptr<Component>> _components;
  std::shared_ptr<Life> _life = std::make_shared<Life>();
};

// ---- routines and tasks --------------------------------------------------------------------

namespace Wait {
struct Seconds {
  double seconds;  // real, unscaled time
};
struct NextFrame {};
struct EndOfFrame {};
}  // namespace Wait

enum class WaitKind { None, Seconds, NextFrame, EndOfFrame };

// Where a suspended coroutine waits; kept in its promise and read by the world's scheduler.
struct WaitPoint {
  WaitKind kind = WaitKind::None;
  double dueTime = 0;       // Seconds
  std::int64_t frame = 0;   // NextFrame: resume in a frame after this one; EndOfFrame: this frame
};

void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::Seconds& w);
void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::NextFrame& w);
void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::EndOfFrame& w);

template <class W>
struct WaitAwaiter {
  WaitPoint* point;
  W wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { SuspendOn(*point, h, wait); }
  void await_resume() const noexcept {}
};

// A frame routine: starts running at once, up to its first wait, when the coroutine is called.
// Give it to Component::StartRoutine so it belongs to a component; a routine never started is
// stopped when its Routine value goes away. Routines may wait only on the Wait:: values.
class Routine {
 public:
  struct promise_type {
    WaitPoint wait;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception();
    template <class W>
    WaitAwaiter<W> await_transform(W w) {
      return {&wait, w};
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : _h(std::exchange(other._h, {})) {}
  Routine& operator=(Routine&&) = delete;
  ~Routine();
  Handle Release() { return std::exchange(_h, {}); }

 private:
  explicit Routine(Handle h) : _h(h) {}
  Handle _h;
};

struct RoutineState {
  Routine::Handle handle;
  std::shared_ptr<const Life> owner;
  bool stopped = false;
};

namespace Detail {
// Keeps a task whose Task value went away alive until it ends (the world destroys it then).
void AdoptDetached(std::coroutine_handle<> h);
void ForgetDetached(std::coroutine_handle<> h);
void ReportUnobserved(std::exception_ptr error);
}  // namespace Detail

template <class T>
class Task;

namespace Detail {
struct TaskPromiseBase {
  WaitPoint wait;
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool detached = false;
  bool done = false;

  std::suspend_never initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto& p = h.promise();
      p.done = true;
      if (p.continuation) return p.continuation;
      if (p.detached) {
        if (p.error) ReportUnobserved(p.error);
        ForgetDetached(h);
        h.destroy();
      }
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
  template <class W>
  WaitAwaiter<W> await_transform(W w)
    requires(std::is_same_v<W, Wait::Seconds> || std::is_same_v<W, Wait::NextFrame> ||
             std::is_same_v<W, Wait::EndOfFrame>)
  {
    return {&wait, w};
  }
  template <class U>
  Task<U>&& await_transform(Task<U>&& t) {
    return std::move(t);
  }
  template <class U>
  Task<U>& await_transform(Task<U>& t) {
    return t;
  }
};
template <class T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class V>
  void return_value(V&& v) {
    value.emplace(std::forward<V>(v));
  }
};
template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object();
  void return_void() noexcept {}
};
}  // namespace Detail

// An asynchronous task on the main thread: starts at once, resumes after its waits in the frame
// loop, can await another task (co_await task), and carries a thrown error to the awaiting task.
// A Task value that goes away before the task ends leaves it running, kept by the world.
template <class T = void>
class Task {
 public:
  using promise_type = Detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : _h(std::exchange(other._h, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Drop();
      _h = std::exchange(other._h, {});
    }
    return *this;
  }
  ~Task() { Drop(); }

  bool Done() const { return !_h || _h.promise().done; }
  bool Failed() const { return _h && _h.promise().done && _h.promise().error; }

  bool await_ready() const noexcept { return _h.promise().done; }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { _h.promise().continuation = awaiting; }
  decltype(auto) await_resume() {
    auto& p = _h.promise();
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

 private:
  friend struct Detail::TaskPromise<T>;
  explicit Task(Handle h) : _h(h) {}
  void Drop() {
    if (!_h) return;
    if (_h.promise().done) {
      _h.destroy();
    } else {
      _h.promise().detached = true;
      Detail::AdoptDetached(_h);
    }
    _h = {};
  }
  Handle _h;
};

namespace Detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace Detail

// ---- work on a worker thread ---------------------------------------------------------------

// How a task that awaits work on a worker thread waits for it (HostHooks::workers).
enum class WorkerWait {
  // Blocks the main thread where the work is awaited until it is done, so the task goes on in
  // the frame where it awaited, as if the work had run there: frames stay deterministic (the
  // scenario runner, tests).
  Block,
  // Looks once per frame whether the work is done; frames go on meanwhile (the desktop app).
  Poll,
};

namespace Detail {
// One job on a thread of its own. The world keeps it from StartWorker until the job is seen
// done; when the world ends first, it asks the job to stop and joins its thread.
struct WorkerJob {
  std::jthread thread;
  std::atomic<bool> done{false};  // set by the worker (release) after its last write
  std::optional<std::stop_callback<std::function<void()>>> forwardStop;
};
// Main thread. `work` runs on the new thread with a token that is set when `cancel` is set or
// the world ends.
std::shared_ptr<WorkerJob> StartWorker(std::function<void(std::stop_token)> work, std::stop_token cancel);
// Main thread: whether the job is done (under WorkerWait::Block, after waiting for it). A done
// job's writes are visible to the caller.
bool WorkerDone(const std::shared_ptr<WorkerJob>& job);
template <class R>
struct WorkerResult {
  std::optional<R> value;
  std::exception_ptr error;
};
}  // namespace Detail

// Runs `work` on a worker thread of its own and yields its result to the awaiting task, which
// resumes on the main thread (under WorkerWait::Poll, at the first frame after the work ended).
// `work` must use only what it owns (capture by value: no scene object, component or other
// main-thread state); its result is handed to the main thread, which owns it from then on. An
// error it throws reaches the awaiting task. Its stop token is set when `cancel` is set or the
// world ends; work that sees it may return early with whatever tells the caller so. The world
// joins the thread before it ends, so work never outlives the world that started it.
//
//   auto prepared = co_await Engine::RunOnWorker<Prepared>([bytes](std::stop_token stop) { ... });
template <class R>
Task<R> RunOnWorker(std::function<R(std::stop_token)> work, std::stop_token cancel = {}) {
  auto result = std::make_shared<Detail::WorkerResult<R>>();
  auto job = Detail::StartWorker(
      [result, work = std::move(work)](std::stop_token stop) mutable {
        try {
          result->value.emplace(work(stop));
        } catch (...) {
          result->error = std::current_exception();
        }
        work = nullptr;  // what it captured goes on the worker, not on the main thread
      },
      std::move(cancel));
  while (!Detail::WorkerDone(job)) co_await Wait::NextFrame{};
  if (result->error) std::rethrow_exception(result->error);
  co_return std::move(*result->value);
}

// ---- input, screen, time -------------------------------------------------------------------

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };
const char* PhaseName(TouchPhase phase);

struct Touch {
  int fingerId = 0;
  glm::vec2 position{0.0f};       // pixels, origin bottom-left, y up
  glm::vec2 deltaPosition{0.0f};  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

struct MouseState {
  glm::vec2 position{0.0f};
  bool pressed = false;   // primary button went down this frame
  bool released = false;  // primary button went up this frame
  bool held = false;      // primary button is down
};

enum class Key { Escape };  // Android's back button arrives as Escape

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool Contains(glm::vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

struct ScreenInfo {
  int width = 1080;
  int height = 2400;
  float dpi = 420.0f;
  Rect safeArea{0, 0, 1080, 2400};
};

// What the host hands the engine for one frame.
struct FrameInput {
  std::vector<Touch> touches;
  MouseState mouse;
  std::vector<Key> keysDown;
  double realTime = 0;   // seconds since start
  double deltaTime = 0;  // seconds since the previous frame
};

struct LocalDateTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

namespace Time {
double RealTime();        // real seconds since start, as of this frame
double DeltaTime();       // seconds since the previous frame
std::int64_t FrameCount();  // 1 during the first frame
LocalDateTime LocalNow();   // the local clock (host-supplied)
}  // namespace Time

namespace Input {
const std::vector<Touch>& Touches();
int TouchCount();
const Touch& GetTouch(int index);
const MouseState& Mouse();
bool KeyDown(Key key);  // went down this frame
}  // namespace Input

namespace Screen {
int Width();
int Height();
float Dpi();
Rect SafeArea();
const ScreenInfo& Info();
}  // namespace Screen

// ---- log -----------------------------------------------------------------------------------

enum class LogLevel { Info, Warning, Error };
const char* LevelName(LogLevel level);

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);
}  // namespace Log

// ---- colours -------------------------------------------------------------------------------

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};

namespace Html {
// Reads "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (hexadecimal, either case) and the CSS basic
// colour names (black, white, red, lime, blue, yellow, cyan, aqua, magenta, fuchsia, gray, grey,
// silver, maroon, olive, green, purple, teal, navy, orange, transparent), case-insensitively.
// Anything else gives nothing.
std::optional<Color> ReadColor(std::string_view text);
}  // namespace Html

// ---- app services --------------------------------------------------------------------------

namespace App {
// Links of the app's scheme delivered while running. The listener runs on the main thread;
// the subscription unsubscribes when it goes away, so keep it no longer than its listener.
class DeepLinkSubscription {
 public:
  DeepLinkSubscription() = default;
  explicit DeepLinkSubscription(std::function<void(const std::string&)> listener);
  DeepLinkSubscription(DeepLinkSubscription&&) noexcept;
  DeepLinkSubscription& operator=(DeepLinkSubscription&&) noexcept;
  ~DeepLinkSubscription();
  void Reset();

 private:
  std::uint64_t _id = 0;
};

// The link that started the app, or empty.
const std::string& LaunchUrl();
// Asks the system to open a URL (the browser); returns at once.
void OpenUrl(std::string_view url);
// Calls the method registered under `method` on each component of the first active object
// named `objectName`. Returns whether any method ran.
bool SendMessage(std::string_view objectName, std::string_view method, const std::string& argument);
}  // namespace App

// ---- the world -----------------------------------------------------------------------------

// What the host supplies to the world. Hooks run on the main thread.
struct HostHooks {
  std::function<LocalDateTime()> localNow;
  std::function<void(std::string_view url)> openUrl;
  // Drawing phase: after routines, before end-of-frame waits resume.
  std::function<void()> draw;
  // How tasks wait for work on worker threads (RunOnWorker).
  WorkerWait workers = WorkerWait::Block;
};

using LogSink = std::function<void(LogLevel, std::string_view)>;

// One running app: its objects and its frame loop. Exactly one world is current at a time; the
// static services above act on it. Destroying the world destroys every object and every
// suspended routine and task.
class World {
 public:
  explicit World(HostHooks hooks = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  static World& Current();  // fails loudly when there is none
  static World* CurrentOrNull();

  // One frame: input snapshot, first-frame starts, per-frame work, routines and task
  // continuations due, drawing, end-of-frame waits, reclaim.
  void RunFrame(const FrameInput& input);

  void SetScreen(const ScreenInfo& screen);
  void SetLaunchUrl(std::string url) { _launchUrl = std::move(url); }
  // Delivers a link to the deep-link listeners now (call between frames).
  void DeliverDeepLink(const std::string& url);
  std::size_t AddLogSink(LogSink sink);
  void RemoveLogSink(std::size_t id);

  std::int64_t FrameCount() const { return _frameCount; }
  double RealTime() const { return _input.realTime; }
  WorkerWait Workers() const { return _hooks.workers; }
  const std::vector<Ref<Object>> Roots() const;

 private:
  friend class Object;
  friend class Component;
  friend class Routine;
  friend class App::DeepLinkSubscription;
  friend const std::string& App::LaunchUrl();
  friend void App::OpenUrl(std::string_view);
  friend bool App::SendMessage(std::string_view, std::string_view, const std::string&);
  friend void Log::Write(LogLevel, std::string_view);
  friend double Time::RealTime();
  friend double Time::DeltaTime();
  friend std::int64_t Time::FrameCount();
  friend LocalDateTime Time::LocalNow();
  friend const std::vector<Touch>& Input::Touches();
  friend const MouseState& Input::Mouse();
  friend bool Input::KeyDown(Key);
  friend const ScreenInfo& Screen::Info();
  friend void SuspendOn(WaitPoint&, std::coroutine_handle<>, const Wait::Seconds&);
  friend void SuspendOn(WaitPoint&, std::coroutine_handle<>, const Wait::NextFrame&);
  friend void SuspendOn(WaitPoint&, std::coroutine_handle<>, const Wait::EndOfFrame&);
  friend void Detail::AdoptDetached(std::coroutine_handle<>);
  friend void Detail::ForgetDetached(std::coroutine_handle<>);
  friend std::shared_ptr<Detail::WorkerJob> Detail::StartWorker(std::function<void(std::stop_token)>, std::stop_token);
  friend bool Detail::WorkerDone(const std::shared_ptr<Detail::WorkerJob>&);

  struct Waiter {
    std::coroutine_handle<> handle;
    WaitPoint* point;
  };

  void Register(Component* component);
  template <class Work>
  void Guarded(Component& c, const char* step, Work&& work);
  bool CallMessage(Object& target, std::string_view method, const std::string& argument);
  void AddRoot(std::unique_ptr<Object> object);
  std::unique_ptr<Object> TakeRoot(Object* object);
  void Bury(std::unique_ptr<Object> object);
  void Bury(std::unique_ptr<Component> component);
  void AddWaiter(std::coroutine_handle<> h, WaitPoint* point);
  // Drops the waits of a coroutine whose frame is about to be destroyed.
  void Forget(std::coroutine_handle<> h);
  void ResumeDue(WaitKind kind);
  void StopRoutinesOf(const Life* owner);
  RoutineHandle Adopt(Routine routine, const Component& owner);
  void Reclaim();

  HostHooks _hooks;
  FrameInput _input;
  ScreenInfo _screen;
  std::int64_t _frameCount = 0;
  bool _inEndOfFrame = false;
  std::string _launchUrl;
  std::vector<std::unique_ptr<Object>> _roots;
  std::vector<Component*> _components;  // creation order; destroyed ones removed at reclaim
  std::vector<std::unique_ptr<Object>> _deadObjects;
  std::vector<std::unique_ptr<Component>> _deadComponents;
  std::vector<Waiter> _waiters;
  std::vector<void*> _forgotten;  // frames destroyed while a resume phase runs
  std::vector<std::shared_ptr<RoutineState>> _routines;
  std::vector<std::coroutine_handle<>> _detached;
  std::vector<std::shared_ptr<Detail::WorkerJob>> _workers;  // started and not yet seen done
  std::vector<std::pair<std::uint64_t, std::function<void(const std::string&)>>> _deepLinkListeners;
  std::uint64_t _nextListenerId = 1;
  std::vector<std::pair<std::size_t, LogSink>> _logSinks;
  std::size_t _nextSinkId = 1;
  World* _previous = nullptr;
};

template <class T>
Ref<T> Object::FindFirst() {
  for (auto& root : World::Current()._roots) {
    if (root->Destroyed()) continue;
    auto found = root->GetComponentsInChildren<T>(false);
    for (auto& r : found)
      if (r && r->ActiveAndEnabled()) return r;
  }
  return nullptr;
}

}  // namespace Tervane::Engine
