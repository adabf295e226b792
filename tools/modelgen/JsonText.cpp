/*
 * Appends JSON to one string while a stack of open objects and arrays decides which call is legal
 * and where commas go. A value first passes BeforeValue, which checks the state before any text is
 * added, then adds its own text and marks the document done if no level is open. Keys write the
 * commas inside objects, BeforeValue those inside arrays.
 */
#include "tools/modelgen/JsonText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace Tervane::ModelGen {

std::string JsonText::FormatFloat(float value) {
  if (!std::isfinite(value)) throw std::logic_error("JsonText: a number must be finite, got " + std::to_string(value));
  // Negative zero compares equal to zero, so it stops here before to_chars would give it a sign.
  if (value == 0.0f) return "0";
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw std::logic_error("JsonText: cannot format " + std::to_string(value));
  return std::string(buffer, end);
}

void JsonText::BeforeValue() {
  if (_done) throw std::logic_error("JsonText: a value after the complete top-level value: " + _text);
  if (!_levels.empty() && _levels.back().object && !_afterKey)
    throw std::logic_error("JsonText: a value where a key is due: " + _text);
  // In an object the comma already stands before the key, so only array elements get one here: 1
  // then 2 gives [1,2.
  if (!_levels.empty() && !_levels.back().object) {
    if (!_levels.back().empty) _text += ',';
    _levels.back().empty = false;
  }
  _afterKey = false;
}

void JsonText::Quote(std::string_view value) {
  static const char* hex = "0123456789abcdef";
  _text += '"';
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      _text += '\\';
      _text += c;
    } else if (u < 0x20) {
      _text += "\\u00";
      _text += hex[u >> 4];
      _text += hex[u & 15];
    } else {
      _text += c;  // UTF-8 passes through
    }
  }
  _text += '"';
}

JsonText& JsonText::BeginObject() {
  BeforeValue();
  _text += '{';
  // Pushed after BeforeValue, because the comma belongs to the enclosing level.
  _levels.push_back({true, true});
  return *this;
}

JsonText& JsonText::EndObject() {
  // A pending key also blocks the end, so no key is left without its value.
  if (_levels.empty() || !_levels.back().object || _afterKey)
    throw std::logic_error("JsonText: unbalanced end of object: " + _text);
  _text += '}';
  _levels.pop_back();
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::BeginArray() {
  BeforeValue();
  _text += '[';
  _levels.push_back({false, true});
  return *this;
}

JsonText& JsonText::EndArray() {
  if (_levels.empty() || _levels.back().object) throw std::logic_error("JsonText: unbalanced end of array: " + _text);
  _text += ']';
  _levels.pop_back();
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::Key(std::string_view key) {
  if (_levels.empty() || !_levels.back().object || _afterKey)
    throw std::logic_error("JsonText: a key outside an object or after a key: " + std::string(key));
  if (!_levels.back().empty) _text += ',';
  _levels.back().empty = false;
  Quote(key);
  _text += ':';
  _afterKey = true;
  return *this;
}

JsonText& JsonText::String(std::string_view value) {
  BeforeValue();
  Quote(value);
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::Number(float value) {
  BeforeValue();
  _text += FormatFloat(value);
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::Integer(std::uint64_t value) {
  BeforeValue();
  _text += std::to_string(value);
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::Bool(bool value) {
  BeforeValue();
  _text += value ? "true" : "false";
  _done = _levels.empty();
  return *this;
}

JsonText& JsonText::Raw(std::string_view value) {
  // Only the position is checked; malformed text would go in unnoticed.
  BeforeValue();
  _text += value;
  _done = _levels.empty();
  return *this;
}

}  // namespace Tervane::ModelGen
