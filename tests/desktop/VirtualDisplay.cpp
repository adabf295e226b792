/*
 * Starts an X server as a child process, learns from it which display it took, and points this
 * process's environment at that display. The child writes its number into a pipe, and the parent
 * waits on the other end until a whole line, an end of file or a deadline arrives. The first
 * result, good or bad, is kept and handed to later callers. GTK has to be initialised after this
 * has run, since it reads the variables set here.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace DesktopTests {

namespace {

using Tervane::Engine::Failure;
using Tervane::Engine::Result;

constexpr int StartTimeoutMs = 10'000;

// The server of this process: ended when the process ends (and, should the process die first,
// by the kernel through the parent-death signal).
struct Server {
  pid_t pid = -1;
  std::string display;
  std::filesystem::path log;
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
  }
};

// Empty means no attempt has been made yet. A failure is stored as well, so later callers don't
// sit through the start timeout again.
std::optional<Result<std::string>>& Outcome() {
  static std::optional<Result<std::string>> outcome;
  return outcome;
}

std::string Tail(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // Keeps the end, where a dying server's last error stands: 1000 bytes become "..." plus the last
  // 600. An unreadable file gives an empty text.
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  return text;
}

Result<std::string> StartXvfb(Server& server) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return Failure{"Xvfb", std::string("pipe: ") + std::strerror(errno)};
  server.log = std::filesystem::temp_directory_path() / ("tervane-xvfb-" + std::to_string(::getpid()) + ".log");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return Failure{"Xvfb", std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before the prctl call, no signal would ever come; a changed parent id
    // reveals that.
    if (::getppid() != parent) ::_exit(1);
    // -displayfd: the server writes its display number there once it accepts clients.
    if (ready[1] == 3)
      ::fcntl(3, F_SETFD, 0);
    else
      ::dup2(ready[1], 3);
    int null = ::open("/dev/null", O_RDWR);
    int log = ::open(server.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
    ::dprintf(2, "cannot run Xvfb: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  ::close(ready[1]);
  server.pid = pid;

  std::string digits;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
  // The number may come in pieces, such as "12" then "3\n", so only the newline proves it
  // complete. The deadline is fixed beforehand, so each wait gets just the time left.
  while (digits.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{ready[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      timedOut = true;
      break;
    }
    char buffer[16];
    ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    // End of file means no write end is open any more, as when the child exits. This works because
    // the parent closed its own copy after the fork.
    if (got <= 0) break;
    digits.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ready[0]);
  if (digits.find('\n') == std::string::npos || digits.find_first_not_of("0123456789\n") != std::string::npos) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // The child is already reaped, so the destructor must not signal a pid that may since belong
    // to another process.
    server.pid = -1;
    std::string what = timedOut ? "did not report a display within " + std::to_string(StartTimeoutMs / 1000) + " s"
                                : std::string("ended without reporting a display");
    return Failure{"Xvfb", what + ": " + Tail(server.log)};
  }
  server.display = ":" + digits.substr(0, digits.find('\n'));
  return server.display;
}

}  // namespace

Result<std::string> VirtualDisplay::Ensure() {
  if (Outcome()) return *Outcome();
  static Server server;
  auto started = StartXvfb(server);
  if (started) {
    ::setenv("DISPLAY", started.Value().c_str(), 1);
  } else if (const char* given = std::getenv("DISPLAY"); given && *given) {
    // An empty DISPLAY counts as none, which leaves the Xvfb failure as the result.
    started = std::string(given);
  }
  if (started) {
    // X11 only, no accessibility bus, and no session bus started on our behalf (GLib would
    // otherwise launch one that outlives the tests).
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tervane-no-session-bus", 0);
  }
  Outcome() = started;
  return started;
}

}  // namespace DesktopTests
