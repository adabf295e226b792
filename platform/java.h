#pragma once
// The Java bridge: handles to Android classes and objects, calls by name, and release.
//
//   Java::Class player = Java::FindClass(Java::PlayerActivityClass);
//   Java::Object activity = player.GetStatic("currentActivity");
//   Java::Object manager = activity.Call("getSystemService", "download");
//   std::int64_t id = manager.CallLong("enqueue", request);
//   // leaving the scope releases manager, activity, player: reverse order of creation
//
// A failed Java call throws Java::Exception (the Java exception's class and message, and the
// call that failed). Every handle is released by its destructor; declaring handles in the order
// they are obtained releases them in reverse order by construction.
//
// Threads: calls are made from the main thread, except inside a Runnable, which runs on the
// Android UI thread (see Runnable).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Tervane::Java {

// The class of the engine's player activity; its static field "currentActivity" is the activity.
inline constexpr std::string_view PlayerActivityClass = "com.tervane.engine.PlayerActivity";

using HandleId = std::uint64_t;  // 0 is Java's null

class Exception : public std::runtime_error {
 public:
  Exception(std::string javaClass, std::string message, std::string call)
      : std::runtime_error(javaClass + ": " + message + " (in " + call + ")"),
        _javaClass(std::move(javaClass)),
        _call(std::move(call)) {}
  const std::string& JavaClass() const { return _javaClass; }
  const std::string& Call() const { return _call; }

 private:
  std::string _javaClass;
  std::string _call;
};

class Object;
class Vm;

// A task for runOnUiThread. It owns the handles it holds (given at construction): they belong to
// the UI thread from the moment the task starts there and are released there after it ran.
class Runnable {
 public:
  using Body = std::function<void(std::span<Object> held)>;
  Runnable(std::vector<Object> held, Body body);
  Runnable(Runnable&&) noexcept;
  ~Runnable();
  // Runs the body on the calling thread (the UI thread), then releases the held handles there.
  void Run();
  std::vector<HandleId> HeldIds() const;

 private:
  std::vector<Object> _held;
  Body _body;
};

// One argument of a call. Views only: the caller keeps the values alive during the call.
using Arg = std::variant<std::nullptr_t, bool, std::int32_t, std::int64_t, std::string_view,
                         std::span<const std::uint8_t>, const Object*, std::shared_ptr<Runnable>>;

// What a call gives back: nothing, a primitive, a string or a new handle (owned by the caller).
using Returned = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::string, HandleId>;

// The device side of the bridge (the host's Android, or JNI on a phone). Thread-safe.
class Vm {
 public:
  virtual ~Vm() = default;
  virtual HandleId FindClass(std::string_view className) = 0;
  virtual HandleId New(std::string_view className, std::span<const Arg> args) = 0;
  // On a class handle this is a static call; on an object handle an instance call.
  virtual Returned Call(HandleId target, std::string_view method, std::span<const Arg> args) = 0;
  virtual HandleId GetStaticField(HandleId classHandle, std::string_view field) = 0;
  // A new handle to the class or object of `handle`, owned by the calling thread (Object::Share).
  virtual HandleId NewRef(HandleId handle) {
    (void)handle;
    throw Exception("java.lang.UnsupportedOperationException", "this bridge makes no new references",
                    "NewRef");
  }
  virtual void Release(HandleId handle) noexcept = 0;
};

// The bridge of this process. Set by the host before the app starts; fails loudly when unset.
Vm& CurrentVm();
void SetCurrentVm(Vm* vm);

namespace Detail {
template <class T>
Arg ToArg(const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return Arg(nullptr);
  } else if constexpr (std::is_same_v<T, Object>) {
    return Arg(&value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Arg(std::string_view(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return Arg(value);
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long>) {
    return Arg(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return Arg(static_cast<std::int32_t>(value));
  } else {
    return Arg(value);
  }
}
}  // namespace Detail

// An owned handle to a Java class or object; move-only; released by its destructor.
class Object {
 public:
  Object() = default;
  explicit Object(HandleId id) : _id(id) {}
  Object(Object&& other) noexcept : _id(std::exchange(other._id, 0)) {}
  Object& operator=(Object&& other) noexcept {
    if (this != &other) {
      Reset();
      _id = std::exchange(other._id, 0);
    }
    return *this;
  }
  ~Object() { Reset(); }

  HandleId Id() const { return _id; }
  bool IsNull() const { return _id == 0; }
  void Reset() {
    if (_id) CurrentVm().Release(std::exchange(_id, 0));
  }

  // Calls a method (a static one on a class handle). Call gives back an object handle (null
  // when the method gives nothing); the typed forms check the result's type.
  template <class... A>
  Object Call(std::string_view method, const A&... args) const {
    return AsObject(Invoke(method, {Detail::ToArg(args)...}), method);
  }
  template <class... A>
  void CallVoid(std::string_view method, const A&... args) const {
    Invoke(method, {Detail::ToArg(args)...});
  }
  template <class... A>
  bool CallBool(std::string_view method, const A&... args) const {
    return As<bool>(Invoke(method, {Detail::ToArg(args)...}), method);
  }
  template <class... A>
  std::int32_t CallInt(std::string_view method, const A&... args) const {
    return As<std::int32_t>(Invoke(method, {Detail::ToArg(args)...}), method);
  }
  template <class... A>
  std::int64_t CallLong(std::string_view method, const A&... args) const {
    return As<std::int64_t>(Invoke(method, {Detail::ToArg(args)...}), method);
  }
  // A static field of this class handle.
  Object GetStatic(std::string_view field) const;
  // A new handle to the same object (released separately).
  Object Share() const;

 private:
  Returned Invoke(std::string_view method, std::vector<Arg> args) const;
  Object AsObject(Returned r, std::string_view method) const;
  template <class T>
  T As(Returned r, std::string_view method) const {
    if (auto* v = std::get_if<T>(&r)) return *v;
    if (auto* h = std::get_if<HandleId>(&r)) Object(*h).Reset();
    throw Exception("java.lang.ClassCastException", "unexpected result type", std::string(method));
  }
  HandleId _id = 0;
};

using Class = Object;

Class FindClass(std::string_view className);
template <class... A>
Object New(std::string_view className, const A&... args) {
  std::vector<Arg> list{Detail::ToArg(args)...};
  return Object(CurrentVm().New(className, list));
}

}  // namespace Tervane::Java
