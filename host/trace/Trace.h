#pragma once
// Trace events of the hosts: what the device did, one JSON value per event under a key
// ("share", "toast", "http", ...). The headless host writes them to trace.jsonl with the frame
// and the simulated time; the desktop host shows them.
//
//   Host::JsonObject e;
//   e.Add("text", "Impossible d'ouvrir le partage.").Add("duration", 1);
//   trace.Emit("toast", e);
//
// Emit is thread-safe: toasts are traced from the Android UI thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Tervane::Host {

// Appends `text` to `out` as a JSON string literal (quotes included). Invalid UTF-8 bytes become
// U+FFFD so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);
std::string JsonString(std::string_view text);
// Shortest text that reads back as the same double; non-finite numbers are written as null.
std::string JsonNumber(double value);

// Builds one JSON object, keys in insertion order.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, long long value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, unsigned long value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, std::int64_t value);
  JsonObject& Add(std::string_view key, double value);
  JsonObject& Add(std::string_view key, float value) { return Add(key, static_cast<double>(value)); }
  JsonObject& AddNull(std::string_view key);
  // `json` must already be valid JSON text (an object, array or literal).
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return _body.empty() ? "{}" : "{" + _body + "}"; }

 private:
  void Key(std::string_view key);
  std::string _body;
};

class Trace {
 public:
  virtual ~Trace() = default;
  // `json` is a JSON value (object, string, bool ...) written under `key`.
  virtual void Emit(std::string_view key, std::string_view json) = 0;
  void Emit(std::string_view key, const JsonObject& value) { Emit(key, value.Text()); }
};

// Keeps events in memory; for tests and for the desktop host's panels.
class MemoryTrace : public Trace {
 public:
  struct Event {
    std::string key;
    std::string json;
  };
  void Emit(std::string_view key, std::string_view json) override;
  using Trace::Emit;
  std::vector<Event> Events() const;
  std::vector<Event> EventsOf(std::string_view key) const;
  void Clear();

 private:
  mutable std::mutex _mutex;
  std::vector<Event> _events;
};

}  // namespace Tervane::Host
