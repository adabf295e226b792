#pragma once
// A full device, as the kernel reports it to a writer: while this lives, writes that would take a
// file past `bytes` fail with EFBIG in the whole process (SIGXFSZ is ignored meanwhile); both are
// restored when it goes.

#include <signal.h>
#include <sys/resource.h>

namespace TestSupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_saved);
    _savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = _saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_saved);
    ::signal(SIGXFSZ, _savedSignal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit _saved{};
  sighandler_t _savedSignal = SIG_DFL;
};

}  // namespace TestSupport
