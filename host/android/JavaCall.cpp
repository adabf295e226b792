/*
 * Gives a handler checked access to one call's arguments. The raw values and the objects resolved
 * from handles lie in two parallel lists with the same index, and an accessor that finds the wrong
 * type or a missing index throws the error built by NoSuchMethod, whose text comes from Signature.
 */
#include "host/android/JavaCall.h"

namespace Tervane::Host::Android {

// `args` is a span and is not copied, so the caller's argument array must outlive this object.
JavaCall::JavaCall(std::string name, std::shared_ptr<JavaObject> self, std::span<const Java::Arg> args,
                   std::vector<std::shared_ptr<JavaObject>> objects)
    : _name(std::move(name)), _self(std::move(self)), _args(args), _objects(std::move(objects)) {}

bool JavaCall::IsNull(std::size_t i) const {
  if (Holds<std::nullptr_t>(i)) return true;
  // An object argument counts as null in two ways: the pointer itself is null, or it points at a
  // null handle. An index past the end is not null.
  if (auto* o = i < _args.size() ? std::get_if<const Java::Object*>(&_args[i]) : nullptr) return !*o || (*o)->IsNull();
  return false;
}

void JavaCall::Expect(std::size_t count) const {
  if (_args.size() != count) throw NoSuchMethod();
}

std::string JavaCall::Text(std::size_t i) const {
  // The check comes first because `std::get` on another type would throw std::bad_variant_access
  // instead of the Java error.
  if (!IsText(i)) throw NoSuchMethod();
  return std::string(std::get<std::string_view>(_args[i]));
}

std::int32_t JavaCall::Int(std::size_t i) const {
  if (!IsInt(i)) throw NoSuchMethod();
  return std::get<std::int32_t>(_args[i]);
}

bool JavaCall::Bool(std::size_t i) const {
  if (!Holds<bool>(i)) throw NoSuchMethod();
  return std::get<bool>(_args[i]);
}

std::span<const std::uint8_t> JavaCall::Bytes(std::size_t i) const {
  if (!Holds<std::span<const std::uint8_t>>(i)) throw NoSuchMethod();
  return std::get<std::span<const std::uint8_t>>(_args[i]);
}

std::shared_ptr<Java::Runnable> JavaCall::Task(std::size_t i) const {
  // An empty task pointer is refused too, so a handler gets a task it can run.
  if (!Holds<std::shared_ptr<Java::Runnable>>(i) || !std::get<std::shared_ptr<Java::Runnable>>(_args[i]))
    throw NoSuchMethod();
  return std::get<std::shared_ptr<Java::Runnable>>(_args[i]);
}

std::string JavaCall::Signature() const {
  std::string out = "(";
  for (std::size_t i = 0; i < _args.size(); ++i) {
    if (i) out += ", ";
    // Null is tested first because a null argument has no object to take a class name from. A
    // text, a null and a 32-bit integer give "(String, null, int)".
    if (IsNull(i))
      out += "null";
    else if (i < _objects.size() && _objects[i])
      out += _objects[i]->javaClass;
    else
      out += std::visit(
          [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) return "boolean";
            if constexpr (std::is_same_v<V, std::int32_t>) return "int";
            if constexpr (std::is_same_v<V, std::int64_t>) return "long";
            if constexpr (std::is_same_v<V, std::string_view>) return "String";
            if constexpr (std::is_same_v<V, std::span<const std::uint8_t>>) return "byte[]";
            if constexpr (std::is_same_v<V, std::shared_ptr<Java::Runnable>>) return "Runnable";
            return "?";
          },
          _args[i]);
  }
  return out + ")";
}

Java::Exception JavaCall::NoSuchMethod() const {
  // Returned, not thrown, so that the handler writes the `throw` itself.
  return Java::Exception("java.lang.NoSuchMethodError", "no method " + _name + Signature(), _name);
}

Java::Exception JavaCall::Throw(std::string javaClass, std::string message) const {
  return Java::Exception(std::move(javaClass), std::move(message), _name);
}

}  // namespace Tervane::Host::Android
