#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/engine.h"

namespace Tervane::Engine {

namespace {
World* current = nullptr;
}

void FailContract(const std::string& message) { throw std::logic_error(message); }

// ---- world ---------------------------------------------------------------------------------

World::World(HostHooks hooks) : _hooks(std::move(hooks)), _previous(current) { current = this; }

World::~World() {
  // Objects first (their components may stop routines), then whatever still waits.
  for (auto it = _roots.rbegin(); it != _roots.rend(); ++it)
    if (!(*it)->Destroyed()) Object::Destroy((*it)->Self());
  Reclaim();
  for (auto& r : _routines)
    if (r->handle) {
      r->stopped = true;
      r->handle.destroy();
      r->handle = {};
    }
  _routines.clear();
  _waiters.clear();
  // Destroying a task destroys the tasks it awaits, and those not done are adopted here in turn:
  // take each one out before it is destroyed, so the list may grow under the loop.
  while (!_detached.empty()) {
    auto h = _detached.back();
    _detached.pop_back();
    h.destroy();
  }
  // Work still running on worker threads is asked to stop, then waited for: it owns only what
  // it captured, so nothing of the world is touched meanwhile.
  for (auto& job : _workers) {
    job->forwardStop.reset();
    job->thread.request_stop();
  }
  for (auto& job : _workers)
    if (job->thread.joinable()) job->thread.join();
  _workers.clear();
  if (current == this) current = _previous;
}

World& World::Current() {
  if (!current) FailContract("Engine: no current World (create one before using the engine)");
  return *current;
}

World* World::CurrentOrNull() { return current; }

void World::SetScreen(const ScreenInfo& screen) { _screen = screen; }

const std::vector<Ref<Object>> World::Roots() const {
  std::vector<Ref<Object>> out;
  for (auto& r : _roots)
    if (!r->Destroyed()) out.push_back(r->Self());
  return out;
}

void World::Register(Component* component) { _components.push_back(component); }

void World::AddRoot(std::unique_ptr<Object> object) { _roots.push_back(std::move(object)); }

std::unique_ptr<Object> World::TakeRoot(Object* object) {
  auto it = std::find_if(_roots.begin(), _roots.end(), [&](auto& p) { return p.get() == object; });
  if (it == _roots.end()) FailContract("Engine: object '" + object->Name() + "' is not a root");
  auto owned = std::move(*it);
  _roots.erase(it);
  return owned;
}

void World::Bury(std::unique_ptr<Object> object) { _deadObjects.push_back(std::move(object)); }
void World::Bury(std::unique_ptr<Component> component) { _deadComponents.push_back(std::move(component)); }

// An error that escapes a component's frame work is logged, and the frame goes on.
template <class Work>
void World::Guarded(Component& c, const char* step, Work&& work) {
  try {
    work();
  } catch (const std::logic_error&) {
    throw;  // contract violations fail loudly
  } catch (const std::exception& e) {
    Log::Error(std::string(step) + " of a component on '" + c.GameObject().Name() + "': uncaught error - " + e.what());
  }
}

void World::RunFrame(const FrameInput& input) {
  _input = input;
  ++_frameCount;

  // Components created during this frame's work wait for the next frame's start phase.
  const std::size_t count = _components.size();
  for (std::size_t i = 0; i < count && i < _components.size(); ++i) {
    Component* c = _components[i];
    if (c->_destroyed || c->_started || !c->ActiveAndEnabled()) continue;
    c->_started = true;
    Guarded(*c, "Start", [&] { c->Start(); });
  }
  for (std::size_t i = 0; i < count && i < _components.size(); ++i) {
    Component* c = _components[i];
    // A class without frame work of its own is seen as such at its first frame, and passed over.
    if (c->_destroyed || !c->_started || c->_noFrameWork || !c->ActiveAndEnabled()) continue;
    Guarded(*c, "Update", [&] { c->Update(); });
  }
  ResumeDue(WaitKind::Seconds);
  if (_hooks.draw) _hooks.draw();
  _inEndOfFrame = true;
  ResumeDue(WaitKind::EndOfFrame);
  _inEndOfFrame = false;
  Reclaim();
}

void World::AddWaiter(std::coroutine_handle<> h, WaitPoint* point) {
  _waiters.push_back({h, point});
}

void World::Forget(std::coroutine_handle<> h) {
  std::erase_if(_waiters, [&](const Waiter& w) { return w.handle == h; });
  _forgotten.push_back(h.address());
}

// Resumes, in the order they began to wait, the coroutines whose wait is due. Time waits and
// next-frame waits share the routine phase; end-of-frame waits have their own.
void World::ResumeDue(WaitKind phase) {
  std::vector<Waiter> due;
  std::vector<Waiter> keep;
  for (auto& w : _waiters) {
    bool ready = false;
    if (phase == WaitKind::EndOfFrame) {
      ready = w.point->kind == WaitKind::EndOfFrame && w.point->frame <= _frameCount;
    } else {
      ready = (w.point->kind == WaitKind::Seconds && _input.realTime + 1e-9 >= w.point->dueTime) ||
              (w.point->kind == WaitKind::NextFrame && w.point->frame < _frameCount);
    }
    (ready ? due : keep).push_back(w);
  }
  _waiters = std::move(keep);
  _forgotten.clear();
  for (auto& w : due) {
    // A routine stopped while others resumed is gone: its frame was destroyed with it.
    if (std::find(_forgotten.begin(), _forgotten.end(), w.handle.address()) != _forgotten.end()) continue;
    w.point->kind = WaitKind::None;
    w.handle.resume();
  }
  _forgotten.clear();
  // Routines that ran to their end are done; free their frames.
  for (auto& r : _routines) {
    if (r->handle && r->handle.done()) {
      r->handle.destroy();
      r->handle = {};
    }
  }
  std::erase_if(_routines, [](auto& r) { return !r->handle; });
}

RoutineHandle World::Adopt(Routine routine, const Component& owner) {
  auto h = routine.Release();
  RoutineHandle handle;
  if (!h) return handle;
  if (h.done()) {
    h.destroy();
    return handle;
  }
  auto state = std::make_shared<RoutineState>();
  state->handle = h;
  state->owner = owner._life;
  _routines.push_back(state);
  handle._state = state;
  return handle;
}

void World::StopRoutinesOf(const Life* owner) {
  for (auto& r : _routines) {
    if (r->owner.get() == owner && r->handle && !r->stopped) {
      r->stopped = true;
      auto h = std::exchange(r->handle, {});
      Forget(h);
      h.destroy();
    }
  }
  std::erase_if(_routines, [](auto& r) { return !r->handle; });
}

void World::Reclaim() {
  // Every destroyed component is in the graveyard, on its own or with its object.
  if (!_deadComponents.empty() || !_deadObjects.empty())
    std::erase_if(_components, [](Component* c) { return c->_destroyed; });
  // Destroying objects frees their components too; order within the graveyard does not matter
  // because every callback already ran.
  _deadComponents.clear();
  _deadObjects.clear();
  // A job whose task went away is no one's but the world's: its thread is joined once it ends.
  std::erase_if(_workers, [](const std::shared_ptr<Detail::WorkerJob>& job) {
    if (job.use_count() > 1 || !job->done.load(std::memory_order_acquire)) return false;
    job->thread.join();
    return true;
  });
}

bool World::CallMessage(Object& target, std::string_view method, const std::string& argument) {
  // Copy the methods first: one may add or destroy components.
  std::vector<std::function<void(const std::string&)>> calls;
  for (auto& c : target._components)
    if (!c->_destroyed)
      for (auto& [name, fn] : c->_messages)
        if (name == method) calls.push_back(fn);
  for (auto& fn : calls) fn(argument);
  return !calls.empty();
}

void World::DeliverDeepLink(const std::string& url) {
  auto listeners = _deepLinkListeners;  // a listener may unsubscribe while we deliver
  for (auto& [listenerId, fn] : listeners) {
    const auto id = listenerId;  // clang 14 cannot capture a structured binding
    bool stillThere = std::any_of(_deepLinkListeners.begin(), _deepLinkListeners.end(),
                                  [&](auto& p) { return p.first == id; });
    if (stillThere) fn(url);
  }
}

std::size_t World::AddLogSink(LogSink sink) {
  _logSinks.emplace_back(_nextSinkId, std::move(sink));
  return _nextSinkId++;
}

void World::RemoveLogSink(std::size_t id) {
  std::erase_if(_logSinks, [&](auto& p) { return p.first == id; });
}

// ---- waits ---------------------------------------------------------------------------------

void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::Seconds& w) {
  auto& world = World::Current();
  point.kind = WaitKind::Seconds;
  point.dueTime = world._input.realTime + w.seconds;
  world.AddWaiter(handle, &point);
}

void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::NextFrame&) {
  auto& world = World::Current();
  point.kind = WaitKind::NextFrame;
  point.frame = world._frameCount;
  world.AddWaiter(handle, &point);
}

void SuspendOn(WaitPoint& point, std::coroutine_handle<> handle, const Wait::EndOfFrame&) {
  auto& world = World::Current();
  point.kind = WaitKind::EndOfFrame;
  // Asked for during an end-of-frame phase, or between frames, it means the next frame's end.
  point.frame = world._inEndOfFrame ? world._frameCount + 1 : world._frameCount;
  if (world._frameCount == 0) point.frame = 1;
  world.AddWaiter(handle, &point);
}

Routine::~Routine() {
  if (!_h) return;
  if (auto* w = World::CurrentOrNull()) w->Forget(_h);
  _h.destroy();
}

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string("Routine: stopped by an error - ") + e.what());
  } catch (...) {
    Log::Error("Routine: stopped by an unknown error");
  }
}

namespace Detail {
void AdoptDetached(std::coroutine_handle<> h) {
  if (auto* w = World::CurrentOrNull()) w->_detached.push_back(h);
}
void ForgetDetached(std::coroutine_handle<> h) {
  if (auto* w = World::CurrentOrNull()) std::erase(w->_detached, h);
}
std::shared_ptr<WorkerJob> StartWorker(std::function<void(std::stop_token)> work, std::stop_token cancel) {
  World& world = World::Current();
  auto job = std::make_shared<WorkerJob>();
  // The job holds itself through the thread's argument only as a plain pointer: the world's
  // reference keeps it until the thread is joined.
  WorkerJob* raw = job.get();
  job->thread = std::jthread([raw, work = std::move(work)](std::stop_token stop) mutable {
    work(stop);
    work = nullptr;
    raw->done.store(true, std::memory_order_release);
  });
  if (cancel.stop_possible())
    job->forwardStop.emplace(cancel, [raw] { raw->thread.request_stop(); });
  world._workers.push_back(job);
  return job;
}

bool WorkerDone(const std::shared_ptr<WorkerJob>& job) {
  World& world = World::Current();
  if (world._hooks.workers == WorkerWait::Poll && !job->done.load(std::memory_order_acquire)) return false;
  if (job->thread.joinable()) job->thread.join();
  job->forwardStop.reset();
  std::erase(world._workers, job);
  return true;
}

void ReportUnobserved(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Log::Error(std::string("Task: error that nobody awaited - ") + e.what());
  } catch (...) {
    Log::Error("Task: unknown error that nobody awaited");
  }
}
}  // namespace Detail

bool RoutineHandle::Running() const {
  auto s = _state.lock();
  return s && !s->stopped && s->handle && !s->handle.done();
}

// ---- components ----------------------------------------------------------------------------

Transform& Component::GetTransform() const { return _object->GetTransform(); }

void Component::Update() { _noFrameWork = true; }

bool Component::ActiveAndEnabled() const {
  return !_destroyed && _enabled && _object && _object->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
  if (_enabled == enabled || _destroyed) return;
  _enabled = enabled;
  if (!_object->ActiveInHierarchy()) return;
  if (enabled && !_enabledCalled) {
    _enabledCalled = true;
    OnEnable();
  } else if (!enabled && _enabledCalled) {
    _enabledCalled = false;
    OnDisable();
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (_destroyed) return {};
  return World::Current().Adopt(std::move(routine), *this);
}

void Component::StopRoutine(RoutineHandle& handle) {
  auto s = handle._state.lock();
  if (!s || s->stopped || !s->handle) return;
  auto& world = World::Current();
  s->stopped = true;
  auto h = std::exchange(s->handle, {});
  world.Forget(h);
  h.destroy();
  handle._state.reset();
}

void Component::RegisterMessage(std::string name, std::function<void(const std::string&)> method) {
  _messages.emplace_back(std::move(name), std::move(method));
}

// ---- objects -------------------------------------------------------------------------------

Object::Object(std::string name) : _name(std::move(name)), _transform(*this) {}

// Children go one at a time from a list of their own: the default destruction would recurse
// once per level of the tree.
Object::~Object() {
  _components.clear();
  std::vector<std::unique_ptr<Object>> doomed = std::move(_children);
  while (!doomed.empty()) {
    std::unique_ptr<Object> o = std::move(doomed.back());
    doomed.pop_back();
    o->_components.clear();
    for (auto& child : o->_children) doomed.push_back(std::move(child));
    o->_children.clear();
  }
}

Ref<Object> Object::Create(std::string name, Ref<Object> parent) {
  auto& world = World::Current();
  std::unique_ptr<Object> owned(new Object(std::move(name)));
  Object* raw = owned.get();
  if (parent) {
    raw->_parent = parent.Get();
    parent->_children.push_back(std::move(owned));
  } else {
    world.AddRoot(std::move(owned));
  }
  return raw->Self();
}

bool Object::ActiveInHierarchy() const {
  for (const Object* o = this; o; o = o->_parent)
    if (!o->_activeSelf || o->Destroyed()) return false;
  return true;
}

void Object::SetActive(bool active) {
  if (_activeSelf == active || Destroyed()) return;
  bool parentActive = !_parent || _parent->ActiveInHierarchy();
  _activeSelf = active;
  if (parentActive) PropagateActive(active);
}

// Visits `top` and its descendants depth first, parents before children and children in order,
// with an explicit stack so that a deep tree costs heap, not call stack. A node's children are
// taken after `visit` ran on it; `visit` returns false to skip the node's subtree. Objects
// destroyed meanwhile are skipped (their memory lasts until the end of the frame).
template <class Visit>
void Object::WalkTree(Object& top, Visit visit) {
  std::vector<Object*> stack{&top};
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    if (o->Destroyed() || !visit(*o)) continue;
    for (auto it = o->_children.rbegin(); it != o->_children.rend(); ++it) stack.push_back(it->get());
  }
}

// Runs OnEnable or OnDisable on every component whose effective state changed, parents first.
void Object::PropagateActive(bool becameActive) {
  WalkTree(*this, [&](Object& o) {
    if (&o != this && !o._activeSelf) return false;
    if (becameActive && !o._activeSelf) return false;  // this subtree stays inactive
    for (std::size_t i = 0; i < o._components.size(); ++i) {
      Component* c = o._components[i].get();
      if (c->_destroyed || !c->_enabled) continue;
      if (becameActive && !c->_enabledCalled) {
        c->_enabledCalled = true;
        c->OnEnable();
      } else if (!becameActive && c->_enabledCalled) {
        c->_enabledCalled = false;
        c->OnDisable();
      }
    }
    return true;
  });
}

void Object::Attach(std::unique_ptr<Component> component) {
  if (Destroyed()) FailContract("Engine: AddComponent on destroyed object '" + _name + "'");
  Component* c = component.get();
  c->_object = this;
  _components.push_back(std::move(component));
  World::Current().Register(c);
  c->Awake();
  if (!c->_destroyed && c->_enabled && ActiveInHierarchy() && !c->_enabledCalled) {
    c->_enabledCalled = true;
    c->OnEnable();
  }
}

Ref<Object> Object::Parent() const { return _parent ? _parent->Self() : Ref<Object>(); }

void Object::SetParent(Ref<Object> parent, bool keepWorld) {
  if (Destroyed()) return;
  if (parent.Get() == _parent) return;
  for (Object* o = parent.Get(); o; o = o->_parent)
    if (o == this) FailContract("Engine: cannot parent '" + _name + "' under its own descendant");
  glm::vec3 worldPos = _transform.Position();
  glm::quat worldRot = _transform.Rotation();
  glm::vec3 worldScale = _transform.LossyScale();
  bool wasActive = ActiveInHierarchy();

  std::unique_ptr<Object> owned;
  if (_parent) {
    auto& siblings = _parent->_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == this; });
    owned = std::move(*it);
    siblings.erase(it);
  } else {
    owned = World::Current().TakeRoot(this);
  }
  _parent = parent.Get();
  if (_parent)
    _parent->_children.push_back(std::move(owned));
  else
    World::Current().AddRoot(std::move(owned));

  if (keepWorld) {
    _transform.SetPosition(worldPos);
    _transform.SetRotation(worldRot);
    glm::vec3 parentScale = _parent ? _parent->_transform.LossyScale() : glm::vec3(1.0f);
    _transform.SetLocalScale(worldScale / parentScale);
  }
  bool nowActive = ActiveInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

std::vector<Ref<Object>> Object::Children() const {
  std::vector<Ref<Object>> out;
  for (auto& c : _children)
    if (!c->Destroyed()) out.push_back(c->Self());
  return out;
}

Ref<Object> Object::FindChild(std::string_view name) const {
  for (auto& c : _children)
    if (!c->Destroyed() && c->_name == name) return c->Self();
  return nullptr;
}

Ref<Object> Object::Find(std::string_view name) {
  for (auto& root : World::Current().Roots()) {
    Ref<Object> found;
    WalkTree(*root, [&](Object& o) {
      if (found || !o._activeSelf) return false;
      if (o._name == name) found = o.Self();
      return !found;
    });
    if (found) return found;
  }
  return nullptr;
}

// Two passes over the tree: every enabled component is disabled, then every component is
// destroyed; all handles read as gone when this returns.
void Object::DisableTree() {
  WalkTree(*this, [](Object& o) {
    for (std::size_t i = 0; i < o._components.size(); ++i) {
      Component* c = o._components[i].get();
      if (!c->_destroyed && c->_enabledCalled) {
        c->_enabledCalled = false;
        c->OnDisable();
      }
    }
    return true;
  });
}

// Components first, then the children's subtrees; an object reads as gone once its subtree is
// done. An explicit stack: each object is pushed again, marked, to be closed after its children.
void Object::DestroyTree() {
  auto& world = World::Current();
  std::vector<std::pair<Object*, bool>> stack{{this, false}};
  while (!stack.empty()) {
    auto [o, close] = stack.back();
    stack.pop_back();
    if (close) {
      o->_life->alive = false;
      continue;
    }
    if (o->Destroyed()) continue;
    for (std::size_t i = 0; i < o->_components.size(); ++i) {
      Component* c = o->_components[i].get();
      if (c->_destroyed) continue;
      c->_destroyed = true;
      world.StopRoutinesOf(c->_life.get());
      c->OnDestroy();
      c->_life->alive = false;
    }
    stack.emplace_back(o, true);
    for (auto it = o->_children.rbegin(); it != o->_children.rend(); ++it) stack.emplace_back(it->get(), false);
  }
}

void Object::Destroy(Ref<Object> object) {
  Object* o = object.Get();
  if (!o) return;
  // Disable callbacks see the object still in place; afterwards it leaves the tree.
  o->DisableTree();
  o->DestroyTree();
  auto& world = World::Current();
  std::unique_ptr<Object> owned;
  if (o->_parent) {
    auto& siblings = o->_parent->_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == o; });
    if (it != siblings.end()) {
      owned = std::move(*it);
      siblings.erase(it);
    }
  } else {
    auto it = std::find_if(world._roots.begin(), world._roots.end(), [&](auto& p) { return p.get() == o; });
    if (it != world._roots.end()) {
      owned = std::move(*it);
      world._roots.erase(it);
    }
  }
  if (owned) world.Bury(std::move(owned));
}

void Object::Destroy(Ref<Component> component) {
  Component* c = component.Get();
  if (!c) return;
  Object* o = c->_object;
  if (c->_enabledCalled) {
    c->_enabledCalled = false;
    c->OnDisable();
  }
  c->_destroyed = true;
  auto& world = World::Current();
  world.StopRoutinesOf(c->_life.get());
  c->OnDestroy();
  c->_life->alive = false;
  auto it = std::find_if(o->_components.begin(), o->_components.end(), [&](auto& p) { return p.get() == c; });
  if (it != o->_components.end()) {
    auto owned = std::move(*it);
    o->_components.erase(it);
    world.Bury(std::move(owned));
  }
}

// ---- time, input, screen, log, app ---------------------------------------------------------

const char* PhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began: return "Began";
    case TouchPhase::Moved: return "Moved";
    case TouchPhase::Stationary: return "Stationary";
    case TouchPhase::Ended: return "Ended";
    case TouchPhase::Cancelled: return "Canceled";
  }
  return "?";
}

namespace Time {
double RealTime() { return World::Current()._input.realTime; }
double DeltaTime() { return World::Current()._input.deltaTime; }
std::int64_t FrameCount() { return World::Current()._frameCount; }
LocalDateTime LocalNow() {
  auto& w = World::Current();
  return w._hooks.localNow ? w._hooks.localNow() : LocalDateTime{};
}
}  // namespace Time

namespace Input {
const std::vector<Touch>& Touches() { return World::Current()._input.touches; }
int TouchCount() { return static_cast<int>(Touches().size()); }
const Touch& GetTouch(int index) {
  auto& t = Touches();
  if (index < 0 || index >= static_cast<int>(t.size()))
    FailContract("Input::GetTouch: index " + std::to_string(index) + " of " + std::to_string(t.size()));
  return t[static_cast<std::size_t>(index)];
}
const MouseState& Mouse() { return World::Current()._input.mouse; }
bool KeyDown(Key key) {
  auto& keys = World::Current()._input.keysDown;
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}
}  // namespace Input

namespace Screen {
const ScreenInfo& Info() { return World::Current()._screen; }
int Width() { return Info().width; }
int Height() { return Info().height; }
float Dpi() { return Info().dpi; }
Rect SafeArea() { return Info().safeArea; }
}  // namespace Screen

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

namespace Log {
void Write(LogLevel level, std::string_view text) {
  auto* w = World::CurrentOrNull();
  if (!w || w->_logSinks.empty()) {
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
    return;
  }
  auto sinks = w->_logSinks;
  for (auto& [id, sink] : sinks) sink(level, text);
}
void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }
}  // namespace Log

namespace App {
DeepLinkSubscription::DeepLinkSubscription(std::function<void(const std::string&)> listener) {
  auto& w = World::Current();
  _id = w._nextListenerId++;
  w._deepLinkListeners.emplace_back(_id, std::move(listener));
}
DeepLinkSubscription::DeepLinkSubscription(DeepLinkSubscription&& other) noexcept
    : _id(std::exchange(other._id, 0)) {}
DeepLinkSubscription& DeepLinkSubscription::operator=(DeepLinkSubscription&& other) noexcept {
  if (this != &other) {
    Reset();
    _id = std::exchange(other._id, 0);
  }
  return *this;
}
DeepLinkSubscription::~DeepLinkSubscription() { Reset(); }
void DeepLinkSubscription::Reset() {
  if (!_id) return;
  if (auto* w = World::CurrentOrNull())
    std::erase_if(w->_deepLinkListeners, [&](auto& p) { return p.first == _id; });
  _id = 0;
}

const std::string& LaunchUrl() { return World::Current()._launchUrl; }

void OpenUrl(std::string_view url) {
  auto& w = World::Current();
  if (w._hooks.openUrl) w._hooks.openUrl(url);
}

bool SendMessage(std::string_view objectName, std::string_view method, const std::string& argument) {
  auto target = Object::Find(objectName);
  if (!target) return false;
  return World::Current().CallMessage(*target, method, argument);
}
}  // namespace App

}  // namespace Tervane::Engine
