#pragma once
// One call into the Android emulation, as its handlers see it: the member's full name, the
// receiving object, and typed access to the arguments. A mismatched argument list fails as
// Java does when no method has that signature (java.lang.NoSuchMethodError).
//
//   // in a handler of "android.content.Intent.putExtra":
//   if (call.Count() == 2 && call.IsText(0) && call.IsText(1)) intent->extras[...] = call.Text(1);
//   else throw call.NoSuchMethod();
//
// Object arguments arrive already resolved from their handles (null for Java's null).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/android/JavaObjects.h"
#include "platform/java.h"

namespace Tervane::Host::Android {

class JavaCall {
 public:
  // What a handler gives back; an object becomes a new handle of the calling thread (a null
  // pointer is Java's null).
  using Result =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::string, std::shared_ptr<JavaObject>>;

  // `objects[i]` is the object of argument i when it is a handle, else null.
  JavaCall(std::string name, std::shared_ptr<JavaObject> self, std::span<const Java::Arg> args,
           std::vector<std::shared_ptr<JavaObject>> objects);

  const std::string& Name() const { return _name; }  // "android.net.Uri.parse"
  const std::shared_ptr<JavaObject>& Self() const { return _self; }
  std::size_t Count() const { return _args.size(); }

  bool IsText(std::size_t i) const { return Holds<std::string_view>(i); }
  bool IsInt(std::size_t i) const { return Holds<std::int32_t>(i); }
  bool IsNull(std::size_t i) const;  // nullptr, or a null handle
  template <class T>
  bool IsObject(std::size_t i) const {
    return i < _objects.size() && std::dynamic_pointer_cast<T>(_objects[i]) != nullptr;
  }

  // Typed access; each fails with NoSuchMethod when the argument has another type.
  void Expect(std::size_t count) const;  // exactly this many arguments
  std::string Text(std::size_t i) const;
  std::int32_t Int(std::size_t i) const;
  bool Bool(std::size_t i) const;
  std::span<const std::uint8_t> Bytes(std::size_t i) const;
  std::shared_ptr<Java::Runnable> Task(std::size_t i) const;
  template <class T>
  std::shared_ptr<T> Object(std::size_t i) const {
    auto object = i < _objects.size() ? std::dynamic_pointer_cast<T>(_objects[i]) : nullptr;
    if (!object) throw NoSuchMethod();
    return object;
  }

  // "no method android.net.Uri.parse(int)": what Java says for a call whose arguments match no
  // method.
  Java::Exception NoSuchMethod() const;
  // A Java exception thrown by this call.
  Java::Exception Throw(std::string javaClass, std::string message) const;

  // Work that must run after the emulation's lock is released (a task run at once on the UI
  // thread). Runs on the calling thread, before the call returns.
  void After(std::function<void()> work) { _after = std::move(work); }
  std::function<void()> TakeAfter() { return std::move(_after); }

 private:
  template <class T>
  bool Holds(std::size_t i) const {
    return i < _args.size() && std::holds_alternative<T>(_args[i]);
  }
  std::string Signature() const;

  std::string _name;
  std::shared_ptr<JavaObject> _self;
  std::span<const Java::Arg> _args;
  std::vector<std::shared_ptr<JavaObject>> _objects;
  std::function<void()> _after;
};

}  // namespace Tervane::Host::Android
