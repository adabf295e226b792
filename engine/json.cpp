#include "platform/json.h"

#include "platform/text.h"

#include <simdjson.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// Parsing is simdjson's (fast, validating, UTF-8 checked). simdjson says only what kind of fault
// it met, never where, so when it refuses a text a small checker of our own walks the text again
// to name the first bad byte by line and column. The checker runs on failures only.

namespace Tervane::Engine::Json {

namespace {

// Every value, the top level included, counts one level plus one for each container around it.
// The checker uses the same rule, so both agree on what is too deep.
static_assert(MaxDepth == simdjson::DEFAULT_MAX_DEPTH, "the parser's own limit, with no more memory per level");

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (!IsJsonBlank(c)) return false;
  return true;
}

// ---- the checker of malformed text ----------------------------------------------------------

struct Fault {
  std::size_t offset;
  std::string message;
};

// A grammar check without recursion: `_open` holds the open containers.
class Checker {
 public:
  explicit Checker(std::string_view text) : _text(text) {}

  std::optional<Fault> Check() {
    SkipBlank();
    if (auto fault = Value()) return fault;
    while (true) {
      SkipBlank();
      if (_open.empty()) break;
      bool isObject = _open.back() == '{';
      if (_justOpened) {
        _justOpened = false;
        if (auto fault = isObject ? Member() : Value()) return fault;
        continue;
      }
      char close = isObject ? '}' : ']';
      if (AtEnd()) return Expected(isObject ? "',' or '}'" : "',' or ']'");
      char c = _text[_pos];
      if (c == close) {
        ++_pos;
        _open.pop_back();
        continue;
      }
      if (c != ',') return Expected(isObject ? "',' or '}'" : "',' or ']'");
      ++_pos;
      SkipBlank();
      if (isObject) {
        if (auto fault = Member()) return fault;
      } else if (auto fault = Value()) {
        return fault;
      }
    }
    if (!AtEnd()) return Fault{_pos, "expected the end of the text after the JSON value, found " + Found()};
    return std::nullopt;
  }

 private:
  bool AtEnd() const { return _pos >= _text.size(); }

 public:
  // Where each \\u escape of a surrogate without its other half begins, after Check.
  const std::vector<std::size_t>& LoneSurrogates() const { return _loneSurrogates; }

 private:

  void SkipBlank() {
    while (!AtEnd() && IsJsonBlank(_text[_pos])) ++_pos;
  }

  std::string Found() const {
    if (AtEnd()) return "the end of the text";
    auto c = static_cast<unsigned char>(_text[_pos]);
    if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      return std::string("the control character 0x") + hex[c >> 4] + hex[c & 15];
    }
    if (c >= 0x80) return "a non-ASCII character";
    return std::string("'") + static_cast<char>(c) + "'";
  }

  Fault Expected(const std::string& what) const { return Fault{_pos, "expected " + what + ", found " + Found()}; }

  // A member's key and colon, then its value; the container is already open.
  std::optional<Fault> Member() {
    if (AtEnd() || _text[_pos] != '"') return Expected("a string key");
    if (auto fault = String()) return fault;
    SkipBlank();
    if (AtEnd() || _text[_pos] != ':') return Expected("':' after the key");
    ++_pos;
    SkipBlank();
    return Value();
  }

  // One value. A container is only opened here; Check's loop reads its contents, so nesting
  // never recurses.
  std::optional<Fault> Value() {
    if (AtEnd()) return Expected("a JSON value");
    if (_open.size() + 1 > MaxDepth)
      return Fault{_pos, "nesting deeper than " + std::to_string(MaxDepth) + " levels"};
    char c = _text[_pos];
    if (c == '{' || c == '[') {
      ++_pos;
      SkipBlank();
      if (!AtEnd() && _text[_pos] == (c == '{' ? '}' : ']')) {
        ++_pos;
        return std::nullopt;
      }
      _open.push_back(c);
      _justOpened = true;  // Check's loop reads the first member or element
      return std::nullopt;
    }
    if (c == '"') return String();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (c != word[0]) continue;
      for (std::size_t k = 0; k < word.size(); ++k, ++_pos)
        if (AtEnd() || _text[_pos] != word[k]) return Expected("'" + std::string(word) + "'");
      if (!AtEnd() && std::isalnum(static_cast<unsigned char>(_text[_pos])))
        return Expected("a delimiter after '" + std::string(word) + "'");
      return std::nullopt;
    }
    return Expected("a JSON value");
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads the four digits of a \u escape at _pos (just after the "u").
  std::optional<unsigned> Hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k, ++_pos) {
      int h = AtEnd() ? -1 : HexValue(_text[_pos]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(h);
    }
    return v;
  }

  std::optional<Fault> String() {
    ++_pos;  // the opening quote
    while (true) {
      if (AtEnd()) return Expected("the closing '\"' of a string");
      auto c = static_cast<unsigned char>(_text[_pos]);
      if (c == '"') {
        ++_pos;
        return std::nullopt;
      }
      if (c < 0x20) return Fault{_pos, "expected an escape in place of " + Found() + " inside a string"};
      if (c != '\\') {
        ++_pos;
        continue;
      }
      std::size_t escape = _pos++;
      if (AtEnd()) return Expected("an escape character after '\\'");
      char e = _text[_pos];
      if (e != 'u') {
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
          return Expected("one of \" \\ / b f n r t u after '\\'");
        ++_pos;
        continue;
      }
      ++_pos;
      auto unit = Hex4();
      if (!unit) return Expected("four hexadecimal digits after '\\u'");
      // Half of a pair alone (JSON.stringify writes one for half an emoji) reads as U+FFFD.
      if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
        _loneSurrogates.push_back(escape);
      } else if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        const std::size_t second = _pos;
        std::optional<unsigned> low;
        if (_text.substr(_pos, 2) == "\\u") {
          _pos += 2;
          low = Hex4();
          if (!low) return Expected("four hexadecimal digits after '\\u'");
        }
        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
          _loneSurrogates.push_back(escape);
          _pos = second;  // what follows is read on its own
        }
      }
    }
  }

  std::optional<Fault> Number() {
    std::size_t start = _pos;
    auto digit = [&] { return !AtEnd() && _text[_pos] >= '0' && _text[_pos] <= '9'; };
    bool integral = true;
    if (_text[_pos] == '-') ++_pos;
    if (!digit()) return Expected("a digit");
    if (_text[_pos] == '0') {
      ++_pos;
      if (digit()) return Expected("'.', 'e' or the end of the number after a leading 0");
    } else {
      while (digit()) ++_pos;
    }
    if (!AtEnd() && _text[_pos] == '.') {
      integral = false;
      ++_pos;
      if (!digit()) return Expected("a digit after the decimal point");
      while (digit()) ++_pos;
    }
    if (!AtEnd() && (_text[_pos] == 'e' || _text[_pos] == 'E')) {
      integral = false;
      ++_pos;
      if (!AtEnd() && (_text[_pos] == '+' || _text[_pos] == '-')) ++_pos;
      if (!digit()) return Expected("a digit in the exponent");
      while (digit()) ++_pos;
    }
    if (!AtEnd() && (std::isalpha(static_cast<unsigned char>(_text[_pos])) || _text[_pos] == '.'))
      return Expected("a delimiter after the number");
    std::string_view token = _text.substr(start, _pos - start);
    if (!InRange(token, integral)) return Fault{start, "number out of range"};
    return std::nullopt;
  }

  // Integers must fit 64 bits (signed, or unsigned when positive); others must not overflow.
  static bool InRange(std::string_view token, bool integral) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (integral) {
      if (token[0] == '-') {
        std::int64_t v;
        return std::from_chars(first, last, v).ec == std::errc{};
      }
      std::uint64_t v;
      return std::from_chars(first, last, v).ec == std::errc{};
    }
    double v;
    if (std::from_chars(first, last, v).ec != std::errc::result_out_of_range) return true;
    // Out of range is an overflow when the magnitude is at least 1; underflow reads as zero.
    std::size_t i = token[0] == '-' ? 1 : 0;
    long magnitude = 0;
    bool leading = true;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      if (leading && token[i] == '0') continue;
      leading = false;
      ++magnitude;
    }
    if (leading) {  // no non-zero integer digit: count the zeros after the point
      magnitude = 0;
      if (i < token.size() && token[i] == '.')
        for (++i; i < token.size() && token[i] == '0'; ++i) --magnitude;
    }
    auto e = token.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
      auto digits = token.substr(e + 1);
      bool negative = !digits.empty() && digits[0] == '-';
      if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
      // An absurd exponent: its sign decides. Clamped, so that adding the magnitude (at most the
      // token's length) cannot overflow.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{} ||
          exponent > (1L << 30))
        exponent = 1L << 30;
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent <= 0;
  }

  std::vector<std::size_t> _loneSurrogates;
  std::string_view _text;
  std::size_t _pos = 0;
  std::vector<char> _open;
  bool _justOpened = false;
};

Failure Located(std::string_view text, std::size_t offset, std::string message) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {  // count characters, not bytes
      ++column;
    }
  }
  return Failure{"line " + std::to_string(line) + ", column " + std::to_string(column), std::move(message)};
}

Failure Malformed(std::string_view text, simdjson::error_code code) {
  std::size_t bad = Text::FirstInvalidUtf8(text);
  if (bad != std::string_view::npos)
    return Failure{"byte offset " + std::to_string(bad), "invalid UTF-8"};
  if (auto fault = Checker(text).Check()) return Located(text, fault->offset, std::move(fault->message));
  return Failure{"", std::string("malformed JSON (") + simdjson::error_message(code) + ")"};
}

const char* KindName(simdjson::dom::element_type type) {
  using T = simdjson::dom::element_type;
  switch (type) {
    case T::ARRAY: return "an array";
    case T::OBJECT: return "an object";
    case T::STRING: return "a string";
    case T::BOOL: return "a boolean";
    case T::NULL_VALUE: return "null";
    default: return "a number";
  }
}

// ---- the walk into sinks --------------------------------------------------------------------

struct Frame {
  Sink* sink;
  bool isObject;
  simdjson::dom::object::iterator member, memberEnd;
  simdjson::dom::array::iterator element, elementEnd;
};

// Hands one value to `sink`; a container the sink takes is pushed, to be walked by the loop.
void Deliver(simdjson::dom::element value, Sink* sink, std::vector<Frame>& stack) {
  if (!sink) return;
  using T = simdjson::dom::element_type;
  switch (value.type()) {
    case T::STRING: sink->String(value.get_string().value_unsafe()); break;
    case T::BOOL: sink->Bool(value.get_bool().value_unsafe()); break;
    case T::INT64: {
      std::int64_t i = value.get_int64().value_unsafe();
      sink->Number(static_cast<double>(i), i);
      break;
    }
    case T::UINT64:  // only values above the int64 range are stored as unsigned
      sink->Number(static_cast<double>(value.get_uint64().value_unsafe()), std::nullopt);
      break;
    case T::DOUBLE: {
      double d = value.get_double().value_unsafe();
      std::optional<std::int64_t> exact;
      // 2^63 is exactly representable; the open upper bound keeps the cast defined.
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d)
        exact = static_cast<std::int64_t>(d);
      sink->Number(d, exact);
      break;
    }
    case T::OBJECT:
      if (sink->IsRecord()) {
        auto object = value.get_object().value_unsafe();
        stack.push_back(Frame{sink, true, object.begin(), object.end(), {}, {}});
      }
      break;
    case T::ARRAY:
      if (sink->IsArray()) {
        auto array = value.get_array().value_unsafe();
        stack.push_back(Frame{sink, false, {}, {}, array.begin(), array.end()});
      }
      break;
    case T::NULL_VALUE: break;
  }
}

}  // namespace

Result<bool> Parse(std::string_view text, Sink& root) {
  if (IsBlank(text)) return false;

  simdjson::dom::parser parser;
  simdjson::dom::element document;
  auto error = parser.allocate(text.size(), MaxDepth);
  if (!error) error = parser.parse(text.data(), text.size(), true).get(document);
  std::string patched;  // the text with each lone surrogate escape made U+FFFD's, when it has any
  if (error && error != simdjson::MEMALLOC && Text::FirstInvalidUtf8(text) == std::string_view::npos) {
    Checker checker(text);
    if (!checker.Check() && !checker.LoneSurrogates().empty()) {
      patched.assign(text);
      for (std::size_t at : checker.LoneSurrogates()) patched.replace(at, 6, "\\ufffd");
      error = parser.parse(patched.data(), patched.size(), true).get(document);
    }
  }
  if (error == simdjson::MEMALLOC) return Failure{"", "out of memory for a text of " + std::to_string(text.size()) + " bytes"};
  if (error) return Malformed(text, error);

  if (document.type() != simdjson::dom::element_type::OBJECT)
    return Failure{"", std::string("expected a JSON object at the top level, found ") + KindName(document.type())};

  // Sinks hand out the sink of one key or element at a time, valid until the next call on the
  // same parent; the depth-first order here never asks a parent again before a child is done.
  std::vector<Frame> stack;
  Deliver(document, &root, stack);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.isObject) {
      if (top.member == top.memberEnd) {
        stack.pop_back();
        continue;
      }
      auto field = *top.member;
      ++top.member;
      Sink* sink = top.sink->Key(field.key);
      Deliver(field.value, sink, stack);  // may invalidate `top`
    } else {
      if (top.element == top.elementEnd) {
        stack.pop_back();
        continue;
      }
      auto value = *top.element;
      ++top.element;
      Sink* sink = top.sink->Element();
      Deliver(value, sink, stack);
    }
  }
  return true;
}

}  // namespace Tervane::Engine::Json
