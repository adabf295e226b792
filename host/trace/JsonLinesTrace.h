#pragma once
// A trace written as JSON lines: one object per event, its stamp first, then the event's key:
//   {"frame":12,"t":0.18,"share":{...}}
//
//   Host::JsonLinesTrace trace(out / "trace.jsonl", [&] { return "\"t\":" + JsonNumber(now()); });
//
// Emit is thread-safe (toasts are traced from the Android UI thread); the stamp is taken under
// the same lock, on the emitting thread.

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "host/trace/Trace.h"

namespace Tervane::Host {

class JsonLinesTrace final : public Trace {
 public:
  // `stamp` gives the members that open every line, without braces or a trailing comma.
  JsonLinesTrace(const std::filesystem::path& path, std::function<std::string()> stamp);
  bool Ok() const { return static_cast<bool>(_out); }
  void Emit(std::string_view key, std::string_view json) override;
  using Trace::Emit;

 private:
  std::mutex _mutex;
  std::ofstream _out;
  std::function<std::string()> _stamp;
};

}  // namespace Tervane::Host
