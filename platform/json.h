#pragma once
// The engine's JSON-to-record reader (an app service of the engine).
//
//   struct Item { std::string url; std::string name; };
//   template <> struct Tervane::Engine::Json::Fields<Item> {
//     static constexpr auto List = std::tuple{Field{"url", &Item::url}, Field{"name", &Item::name}};
//   };
//   auto read = Json::ReadRecord<Item>(text);   // Result<std::optional<Item>>
//
// Rules: the top level must be an object (anything else is a failure); keys match field names
// exactly; unknown keys are ignored; absent, null or wrongly typed values leave a field empty or
// zero; nested records, arrays of records and arrays of numbers are read; malformed JSON is a
// failure whose message says what is wrong and where. Empty or all-blank text gives no record.
// Nesting: at most MaxDepth levels, the top-level object counting one and each container around
// a value one more; deeper text is a failure. A \u escape of half a surrogate pair alone reads as
// U+FFFD (the replacement character), as browsers read it.
// Field types: std::string, bool, std::int32_t, float, double, nested records, and
// std::vector of any of these.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/engine.h"

namespace Tervane::Engine::Json {

inline constexpr std::size_t MaxDepth = 1024;

// Receives one JSON value. The reader calls exactly one of the value methods for it; a method
// a sink does not override ignores the value (a wrongly typed value).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void String(std::string_view) {}
  virtual void Number(double, std::optional<std::int64_t> /*exact integer*/) {}
  virtual void Bool(bool) {}
  // Object: return the sink for a key, or null to skip its value. Called for records only.
  virtual bool IsRecord() const { return false; }
  virtual Sink* Key(std::string_view) { return nullptr; }
  // Array: Element() is called once before each element's value.
  virtual bool IsArray() const { return false; }
  virtual Sink* Element() { return nullptr; }
};

// Parses `text` into `root`. Gives false for empty or blank text (no record), true when read.
Result<bool> Parse(std::string_view text, Sink& root);

template <class T>
struct Fields;  // specialise with `static constexpr auto List = std::tuple{Field{...}, ...};`

template <class R, class M>
struct Field {
  const char* name;
  M R::*member;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class R, class M>
Field(const char*, M R::*) -> Field<R, M>;

template <class T>
class ValueSink;

template <class T>
concept Record = requires { Fields<T>::List; };

template <>
class ValueSink<std::string> final : public Sink {
 public:
  explicit ValueSink(std::string& out) : _out(out) {}
  void String(std::string_view s) override { _out.assign(s); }

 private:
  std::string& _out;
};

template <>
class ValueSink<bool> final : public Sink {
 public:
  explicit ValueSink(bool& out) : _out(out) {}
  void Bool(bool b) override { _out = b; }

 private:
  bool& _out;
};

template <>
class ValueSink<std::int32_t> final : public Sink {
 public:
  explicit ValueSink(std::int32_t& out) : _out(out) {}
  void Number(double, std::optional<std::int64_t> exact) override {
    if (exact && *exact >= std::numeric_limits<std::int32_t>::min() &&
        *exact <= std::numeric_limits<std::int32_t>::max())
      _out = static_cast<std::int32_t>(*exact);
  }

 private:
  std::int32_t& _out;
};

template <>
class ValueSink<float> final : public Sink {
 public:
  explicit ValueSink(float& out) : _out(out) {}
  // A number beyond the float range becomes an infinity; callers that need finite numbers check.
  void Number(double d, std::optional<std::int64_t>) override { _out = static_cast<float>(d); }

 private:
  float& _out;
};

template <>
class ValueSink<double> final : public Sink {
 public:
  explicit ValueSink(double& out) : _out(out) {}
  void Number(double d, std::optional<std::int64_t>) override { _out = d; }

 private:
  double& _out;
};

template <class E>
class ValueSink<std::vector<E>> final : public Sink {
 public:
  explicit ValueSink(std::vector<E>& out) : _out(out) {}
  bool IsArray() const override { return true; }
  Sink* Element() override {
    _out.emplace_back();
    _element.emplace(_out.back());
    return &*_element;
  }

 private:
  std::vector<E>& _out;
  std::optional<ValueSink<E>> _element;
};

template <Record T>
class ValueSink<T> final : public Sink {
 public:
  explicit ValueSink(T& out) : _out(out) {}
  bool IsRecord() const override { return true; }
  Sink* Key(std::string_view key) override {
    Sink* found = nullptr;
    std::apply([&](const auto&... field) { (Try(field, key, found), ...); }, Fields<T>::List);
    return found;
  }

 private:
  template <class M>
  void Try(const Field<T, M>& field, std::string_view key, Sink*& found) {
    if (found || key != field.name) return;
    _out.*(field.member) = M{};  // a repeated key replaces the earlier value (last one wins)
    _fieldSink = std::make_unique<ValueSink<M>>(_out.*(field.member));
    found = _fieldSink.get();
  }

  T& _out;
  std::unique_ptr<Sink> _fieldSink;  // the sink of the key being read
};

// Reads `text` into a new T. Gives no record for empty text, a failure for anything unreadable.
template <Record T>
Result<std::optional<T>> ReadRecord(std::string_view text) {
  T record{};
  ValueSink<T> sink(record);
  auto parsed = Parse(text, sink);
  if (!parsed) return parsed.Error();
  if (!parsed.Value()) return std::optional<T>{};
  return std::optional<T>(std::move(record));
}

}  // namespace Tervane::Engine::Json
