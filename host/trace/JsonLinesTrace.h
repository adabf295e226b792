#pragma once
// A trace written as JSON lines: one object per event, its stamp first, then the event's key:
//   {"frame":12,"t":0.18,"share":{...}}
//
//   Host::JsonLinesTrace trace(out / "trace.jsonl", [&] { return "\"t\":" + JsonNumber(now()); });
//   ... trace.Emit("share", e) ...
//   if (auto done = trace.Finish(); !done) std::cerr << done.Error().Text() << "\n";
//
// Every line is written when it is emitted. The first write that fails (a full disk, a file
// size limit) is kept: Ok() turns false, Failure() says why, and nothing more is written, so a
// trace is never silently cut short. Emit is thread-safe (toasts are traced from the Android UI
// thread); the stamp is taken under the same lock, on the emitting thread.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/trace/Trace.h"
#include "platform/engine.h"

namespace Tervane::Host {

class JsonLinesTrace final : public Trace {
 public:
  // `stamp` gives the members that open every line, without braces or a trailing comma.
  JsonLinesTrace(const std::filesystem::path& path, std::function<std::string()> stamp);
  ~JsonLinesTrace() override;
  JsonLinesTrace(const JsonLinesTrace&) = delete;
  JsonLinesTrace& operator=(const JsonLinesTrace&) = delete;

  bool Ok() const;
  // Why the file could not be opened or written (where: the path), once it could not.
  std::optional<Engine::Failure> Failure() const;
  void Emit(std::string_view key, std::string_view json) override;
  using Trace::Emit;
  // Flushes the file to the disk and closes it; later events are dropped. Fails when any write
  // failed, or the flush or close does.
  Engine::Result<bool> Finish();

 private:
  void Fail(const std::string& what);

  mutable std::mutex _mutex;
  std::filesystem::path _path;
  int _fd = -1;
  std::optional<Engine::Failure> _failure;
  std::function<std::string()> _stamp;
};

}  // namespace Tervane::Host
