/*
 * Sends calls on Java objects to the one bridge the host installs, and runs callbacks that hold
 * references. Object's methods check for a null reference themselves before they reach the bridge
 * with their handle. A Runnable keeps its held objects until Run ends or it is destroyed,
 * whichever comes first.
 */
#include "platform/java.h"

#include <atomic>

#include "platform/engine.h"

namespace Tervane::Java {

namespace {
// Set once by the host before the app starts; read from the main and the UI thread.
std::atomic<Vm*> current{nullptr};

// Releases in reverse order of creation: a vector destroys its elements front to back.
void ReleaseAll(std::vector<Object>& held) {
  while (!held.empty()) held.pop_back();
}
}  // namespace

Vm& CurrentVm() {
  // Loaded once, so the null check and the returned reference use the same pointer even if
  // SetCurrentVm runs in between.
  Vm* vm = current.load();
  if (!vm) Engine::FailContract("Java::CurrentVm: no Java bridge was installed by the host");
  return *vm;
}

void SetCurrentVm(Vm* vm) { current.store(vm); }

Runnable::Runnable(std::vector<Object> held, Body body) : _held(std::move(held)), _body(std::move(body)) {}

Runnable::Runnable(Runnable&&) noexcept = default;

Runnable::~Runnable() { ReleaseAll(_held); }

// The held objects go whether the body returns or throws. The body itself stays, so a second Run
// calls it with an empty span.
void Runnable::Run() {
  try {
    if (_body) _body(std::span<Object>(_held));
  } catch (...) {
    ReleaseAll(_held);
    throw;
  }
  ReleaseAll(_held);
}

std::vector<HandleId> Runnable::HeldIds() const {
  std::vector<HandleId> ids;
  ids.reserve(_held.size());
  for (const Object& o : _held) ids.push_back(o.Id());
  return ids;
}

Returned Object::Invoke(std::string_view method, std::vector<Arg> args) const {
  if (IsNull()) throw Exception("java.lang.NullPointerException", "call on a null reference", std::string(method));
  return CurrentVm().Call(_id, method, args);
}

// An empty result becomes a default Object, not an error; a result of any other kind than a handle
// is a bad cast.
Object Object::AsObject(Returned r, std::string_view method) const {
  if (auto* h = std::get_if<HandleId>(&r)) return Object(*h);
  if (std::holds_alternative<std::monostate>(r)) return Object();
  throw Exception("java.lang.ClassCastException", "the result is not an object", std::string(method));
}

Object Object::GetStatic(std::string_view field) const {
  if (IsNull()) throw Exception("java.lang.NullPointerException", "static field of a null class", std::string(field));
  return Object(CurrentVm().GetStaticField(_id, field));
}

Object Object::Share() const {
  if (IsNull()) return Object();
  return Object(CurrentVm().NewRef(_id));
}

Class FindClass(std::string_view className) { return Class(CurrentVm().FindClass(className)); }

}  // namespace Tervane::Java
