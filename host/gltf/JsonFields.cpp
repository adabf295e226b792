/*
 * Turns parsed simdjson values into plain C++ values, failing with the value's path when one does
 * not fit. Lookups by key go through JsonObject::Get and lookups by position through
 * JsonArray::At; scalars from both then pass the same readers, so one set of rules covers objects
 * and arrays. An absent key gives nullopt, or a failure from the Required forms. Objects and
 * arrays hold handles into the parsed document, which must outlive them.
 */
#include "host/gltf/JsonFields.h"

#include <cmath>

#include "host/gltf/ImportError.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

namespace {

std::string TypeName(simdjson::dom::element_type type) {
  using T = simdjson::dom::element_type;
  switch (type) {
    case T::ARRAY: return "an array";
    case T::OBJECT: return "an object";
    case T::INT64:
    case T::UINT64:
    case T::DOUBLE: return "a number";
    case T::STRING: return "a string";
    case T::BOOL: return "a boolean";
    case T::NULL_VALUE: return "null";
  }
  return "an unknown value";
}

[[noreturn]] void WrongType(simdjson::dom::element value, const std::string& path,
                            std::string_view expected) {
  Fail(path, "expected " + std::string(expected) + ", found " + TypeName(value.type()));
}

}  // namespace

std::uint64_t ReadUint(simdjson::dom::element value, const std::string& path) {
  using T = simdjson::dom::element_type;
  // simdjson stores an integer as INT64 when it fits and as UINT64 only above that range, so 5
  // takes the second case and 9223372036854775808 the first. value_unsafe relies on the case
  // having settled the type.
  switch (value.type()) {
    case T::UINT64: return value.get_uint64().value_unsafe();
    case T::INT64: {
      std::int64_t v = value.get_int64().value_unsafe();
      if (v < 0) Fail(path, std::to_string(v) + " is negative");
      return std::uint64_t(v);
    }
    case T::DOUBLE: {
      double v = value.get_double().value_unsafe();
      // Negated as a whole so that NaN, which fails these comparisons, is refused too. Converting
      // a double of 2^64 or more to uint64 would be undefined, hence the upper bound. 2.0 becomes
      // 2; 2.5 fails because its floor is 2.
      if (!(v >= 0.0 && v < 18446744073709551616.0 && std::floor(v) == v))
        Fail(path, "expected a non-negative integer, found " + std::to_string(v));
      return std::uint64_t(v);
    }
    default: WrongType(value, path, "a non-negative integer");
  }
}

double ReadNumber(simdjson::dom::element value, const std::string& path) {
  if (!value.is_number()) WrongType(value, path, "a number");
  // Integers are accepted and converted, so those beyond 2^53 can lose their lowest digits.
  double v = value.get_double().value_unsafe();
  if (!std::isfinite(v)) Fail(path, "not a finite number");
  return v;
}

std::string ReadString(simdjson::dom::element value, const std::string& path) {
  if (!value.is_string()) WrongType(value, path, "a string");
  // Copied out of the parser's string storage, so the result stays valid without the document.
  return std::string(value.get_string().value_unsafe());
}

std::size_t CheckIndex(std::uint64_t index, std::size_t size, std::string_view target,
                       const std::string& path) {
  // Compared at 64 bits, before the narrowing to size_t below, so a huge index cannot wrap into
  // range. With size 3, index 2 passes and 3 fails; with size 0 every index fails.
  if (index >= size)
    Fail(path, std::to_string(index) + " is out of range (" + std::string(target) + " has " +
                   std::to_string(size) + (size == 1 ? " entry)" : " entries)"));
  return std::size_t(index);
}

JsonObject JsonObject::From(simdjson::dom::element value, std::string path) {
  if (!value.is_object()) WrongType(value, path, "an object");
  return JsonObject(value.get_object().value_unsafe(), std::move(path));
}

std::string JsonObject::FieldPath(std::string_view key) const {
  // The root object's path is empty and must not leave a leading dot: "asset" at the root, then
  // "asset.version" one level down.
  return _path.empty() ? std::string(key) : _path + "." + std::string(key);
}

std::optional<simdjson::dom::element> JsonObject::Get(std::string_view key) const {
  simdjson::dom::element value;
  // A key that holds null is still present: it gets past this test, and the typed readers refuse
  // it.
  if (_object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// nullopt means absent and nothing else, so a caller's value_or default cannot hide a malformed
// value.
std::optional<std::uint64_t> JsonObject::Uint(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  return ReadUint(*value, FieldPath(key));
}

std::uint64_t JsonObject::RequiredUint(std::string_view key) const {
  auto value = Uint(key);
  // Only absence gets here; a negative or fractional value has already failed inside Uint.
  if (!value) Fail(FieldPath(key), "required but absent");
  return *value;
}

std::optional<double> JsonObject::Number(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  return ReadNumber(*value, FieldPath(key));
}

std::optional<bool> JsonObject::Bool(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  if (!value->is_bool()) WrongType(*value, FieldPath(key), "a boolean");
  return value->get_bool().value_unsafe();
}

std::optional<std::string> JsonObject::String(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  return ReadString(*value, FieldPath(key));
}

std::optional<JsonObject> JsonObject::Object(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  return From(*value, FieldPath(key));
}

std::optional<JsonArray> JsonObject::Array(std::string_view key) const {
  auto value = Get(key);
  if (!value) return std::nullopt;
  return JsonArray::From(*value, FieldPath(key));
}

std::optional<std::size_t> JsonObject::Index(std::string_view key, std::size_t size,
                                             std::string_view target) const {
  auto value = Uint(key);
  if (!value) return std::nullopt;
  return CheckIndex(*value, size, target, FieldPath(key));
}

std::size_t JsonObject::RequiredIndex(std::string_view key, std::size_t size,
                                      std::string_view target) const {
  auto index = Index(key, size, target);
  if (!index) Fail(FieldPath(key), "required but absent");
  return *index;
}

JsonArray JsonArray::From(simdjson::dom::element value, std::string path) {
  if (!value.is_array()) WrongType(value, path, "an array");
  std::vector<simdjson::dom::element> elements;
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) WrongType(value, path, "an array");
  for (simdjson::dom::element element : array) {
    // Tested before the push, so exactly MaxObjects entries are accepted and the next one fails.
    if (elements.size() == MaxObjects)
      Fail(path, "more than " + std::to_string(MaxObjects) + " entries");
    elements.push_back(element);
  }
  return JsonArray(std::move(elements), std::move(path));
}

std::string JsonArray::ElementPath(std::size_t i) const {
  return _path + "[" + std::to_string(i) + "]";
}

simdjson::dom::element JsonArray::At(std::size_t i) const {
  return _elements[i];
}

// The element's path carries on into the object, so its "name" field is reported as, say,
// "meshes[2].name".
JsonObject JsonArray::ObjectAt(std::size_t i) const { return JsonObject::From(At(i), ElementPath(i)); }

std::uint64_t JsonArray::UintAt(std::size_t i) const { return ReadUint(At(i), ElementPath(i)); }

std::size_t JsonArray::IndexAt(std::size_t i, std::size_t size, std::string_view target) const {
  return CheckIndex(UintAt(i), size, target, ElementPath(i));
}

double JsonArray::NumberAt(std::size_t i) const { return ReadNumber(At(i), ElementPath(i)); }

std::string JsonArray::StringAt(std::size_t i) const { return ReadString(At(i), ElementPath(i)); }

}  // namespace Tervane::Gltf::Detail
