#pragma once
// Typed, path-aware reads of a parsed JSON document. Every read checks the value's type and
// range, and a failure names the field by its path ("meshes[2].primitives[0].indices").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace Tervane::Gltf::Detail {

class JsonArray;

class JsonObject {
 public:
  JsonObject(simdjson::dom::object object, std::string path)
      : _object(object), _path(std::move(path)) {}
  // Fails unless `value` is an object.
  static JsonObject From(simdjson::dom::element value, std::string path);

  const std::string& Path() const { return _path; }
  simdjson::dom::object Raw() const { return _object; }
  std::string FieldPath(std::string_view key) const;
  std::optional<simdjson::dom::element> Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Get(key).has_value(); }

  // Integers may be written as integral numbers such as 2.0.
  std::optional<std::uint64_t> Uint(std::string_view key) const;
  std::uint64_t RequiredUint(std::string_view key) const;
  std::optional<double> Number(std::string_view key) const;
  std::optional<bool> Bool(std::string_view key) const;
  std::optional<std::string> String(std::string_view key) const;
  std::optional<JsonObject> Object(std::string_view key) const;
  std::optional<JsonArray> Array(std::string_view key) const;
  // An index into an array of `size` entries called `target` ("materials").
  std::optional<std::size_t> Index(std::string_view key, std::size_t size,
                                   std::string_view target) const;
  std::size_t RequiredIndex(std::string_view key, std::size_t size, std::string_view target) const;

 private:
  simdjson::dom::object _object;
  std::string _path;
};

class JsonArray {
 public:
  // Fails unless `value` is an array of at most MaxObjects entries.
  static JsonArray From(simdjson::dom::element value, std::string path);

  const std::string& Path() const { return _path; }
  std::size_t Size() const { return _elements.size(); }
  std::string ElementPath(std::size_t i) const;
  simdjson::dom::element At(std::size_t i) const;
  JsonObject ObjectAt(std::size_t i) const;
  std::uint64_t UintAt(std::size_t i) const;
  std::size_t IndexAt(std::size_t i, std::size_t size, std::string_view target) const;
  double NumberAt(std::size_t i) const;
  std::string StringAt(std::size_t i) const;

 private:
  JsonArray(std::vector<simdjson::dom::element> elements, std::string path)
      : _elements(std::move(elements)), _path(std::move(path)) {}
  // Held apart because simdjson reaches an array's n-th element in O(n).
  std::vector<simdjson::dom::element> _elements;
  std::string _path;
};

// The reads above, on a value alone; `path` names it in a failure.
std::uint64_t ReadUint(simdjson::dom::element value, const std::string& path);
double ReadNumber(simdjson::dom::element value, const std::string& path);
std::string ReadString(simdjson::dom::element value, const std::string& path);
std::size_t CheckIndex(std::uint64_t index, std::size_t size, std::string_view target,
                       const std::string& path);

}  // namespace Tervane::Gltf::Detail
