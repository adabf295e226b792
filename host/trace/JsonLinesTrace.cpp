/*
 * Writes each event straight to a file descriptor and keeps the first error, which stops all later
 * writing. One mutex guards the descriptor and the failure for Emit, Finish and the queries.
 * Finish sets the descriptor to -1, so later events are dropped and a second Finish repeats the
 * first result.
 */
#include "host/trace/JsonLinesTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files/DurableFile.h"

namespace Tervane::Host {

JsonLinesTrace::JsonLinesTrace(const std::filesystem::path& path, std::function<std::string()> stamp)
    : _path(path), _stamp(std::move(stamp)) {
  _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (_fd < 0) Fail("cannot create the trace");
}

JsonLinesTrace::~JsonLinesTrace() {
  if (_fd >= 0) ::close(_fd);
}

bool JsonLinesTrace::Ok() const {
  std::lock_guard lock(_mutex);
  return !_failure;
}

std::optional<Engine::Failure> JsonLinesTrace::Failure() const {
  std::lock_guard lock(_mutex);
  return _failure;
}

// Reads errno, so it must directly follow the failed call. Emit and Finish call it with the lock
// held.
void JsonLinesTrace::Fail(const std::string& what) {
  if (!_failure) _failure = Engine::Failure{_path.string(), what + ": " + std::strerror(errno)};
}

void JsonLinesTrace::Emit(std::string_view key, std::string_view json) {
  std::lock_guard lock(_mutex);
  if (_fd < 0 || _failure) return;
  std::string line = "{" + _stamp() + ",";
  AppendJsonString(line, key);
  line += ':';
  line.append(json);
  line += "}\n";
  std::size_t done = 0;
  // A write may take only part of a line: if 60 of 100 bytes go out, the next round sends the
  // other 40.
  while (done < line.size()) {
    ssize_t n = ::write(_fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail("cannot write the trace");
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

Engine::Result<bool> JsonLinesTrace::Finish() {
  std::lock_guard lock(_mutex);
  if (_fd >= 0) {
    if (!_failure)
      if (auto synced = DurableFile::SyncFile(_fd, _path); !synced) _failure = synced.Error();
    if (::close(_fd) != 0) Fail("cannot write the trace");
    _fd = -1;
  }
  if (_failure) return *_failure;
  return true;
}

}  // namespace Tervane::Host
