/*
 * Times work in a forked child, so that its memory use and side effects do not carry over to the
 * next run. The child sends its seconds through a pipe, and the parent turns any failure into -1.
 * ColdRun adds the clock to ColdMeasure, and ColdCopy uses ColdRun to time a plain memory copy.
 */
#include "bench/ColdRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <exception>

namespace Tervane::Bench {

double ColdMeasure(const std::function<void()>& prepare, const std::function<double()>& measure) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    double seconds = -1;
    try {
      prepare();
      seconds = measure();
    } catch (const std::exception&) {
      seconds = -1;
    }
    const ssize_t wrote = ::write(fds[1], &seconds, sizeof seconds);
    ::_exit(wrote == sizeof seconds ? 0 : 1);  // no destructors, no atexit: the parent owns them
  }
  ::close(fds[1]);
  double seconds = -1;
  // If the child dies before writing, the pipe closes and read returns 0 bytes, which becomes -1.
  if (::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double ColdRun(const std::function<void()>& prepare, const std::function<void()>& work) {
  return ColdMeasure(prepare, [&] {
    // The clock starts after prepare has run, so preparation is not counted.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
}

double ColdCopy(const void* data, std::size_t size) {
  return ColdRun([] {}, [&] {
    // The time covers the allocation, the first touch of its pages, the copy and the release.
    std::unique_ptr<unsigned char[]> fresh(new unsigned char[size]);  // not initialised: untouched
    std::memcpy(fresh.get(), data, size);
    // Read back one byte so the copy cannot be left out.
    volatile unsigned char last = size ? fresh[size - 1] : 0;
    (void)last;
  });
}

}  // namespace Tervane::Bench
