/*
 * Builds JSON by appending text directly, with no tree in between, and keeps events in memory
 * under a lock. Keys and string values pass through AppendJsonString, which escapes them and
 * replaces invalid UTF-8. JsonObject writes each member as Key followed by its value; raw JSON
 * goes in as given, so it must already be one complete value.
 */
#include "host/trace/Trace.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Tervane::Host {

namespace {
// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  // The smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, and is refused as
  // overlong; E2 82 AC gives 0x20AC and passes. Surrogates are refused too.
  static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t n = Utf8Length(text, i);
      if (n == 0) {
        // Writes U+FFFD and moves on by one byte, so valid text right after a bad byte survives. A
        // cut-off E2 82 gives two replacements.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// JSON has no NaN or infinity, hence null. to_chars gives the shortest text that reads back as the
// same double, whatever the locale: 0.1 stays 0.1.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "null";
  return std::string(buf, end);
}

// An empty body means the first member, which takes no comma. Repeated keys are written again, not
// merged.
void JsonObject::Key(std::string_view key) {
  if (!_body.empty()) _body.push_back(',');
  AppendJsonString(_body, key);
  _body.push_back(':');
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonString(_body, value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  _body += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
  Key(key);
  _body += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
  Key(key);
  _body += JsonNumber(value);
  return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
  Key(key);
  _body += "null";
  return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  _body.append(json);
  return *this;
}

void MemoryTrace::Emit(std::string_view key, std::string_view json) {
  std::lock_guard lock(_mutex);
  _events.push_back({std::string(key), std::string(json)});
}

// Returns a copy, so the caller can walk it while other threads emit.
std::vector<MemoryTrace::Event> MemoryTrace::Events() const {
  std::lock_guard lock(_mutex);
  return _events;
}

std::vector<MemoryTrace::Event> MemoryTrace::EventsOf(std::string_view key) const {
  std::lock_guard lock(_mutex);
  std::vector<Event> out;
  for (auto& e : _events)
    if (e.key == key) out.push_back(e);
  return out;
}

void MemoryTrace::Clear() {
  std::lock_guard lock(_mutex);
  _events.clear();
}

}  // namespace Tervane::Host
