/*
 * An HTTP CONNECT proxy on a loopback port that the system picks, which tunnels listed addresses
 * to loopback ports and drops other requests. Start checks the targets, opens the socket and
 * starts one thread in Listen; each accepted client gets a Tunnel with its own thread in Serve,
 * which reads the request, connects and copies bytes both ways. _mutex guards the stop flag, the
 * live descriptors and, while the listener runs, the tunnels. Stop wakes the threads through an
 * eventfd and joins the listener before the tunnels.
 */
#include "host/desktop/ConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace Tervane::Host {

namespace {

constexpr std::size_t MaxHeadBytes = 16 * 1024;
constexpr int HeadTimeoutMs = 10'000;
constexpr char Established[] = "HTTP/1.1 200 Connection established\r\n\r\n";

// The cast matters: std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Five digits at most keep std::stol in range. "65535" passes; "0" and "65536" are refused by the
// last check.
bool ParsePort(const std::string& digits, long& port) {
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  port = std::stol(digits);
  return port > 0 && port < 65536;
}

// "host:port"; bracketed IPv6 literals are not served.
bool SplitAuthority(const std::string& authority, std::string& host, long& port) {
  // "Shop.example:443" gives "shop.example" and 443. The outputs count only when the result is
  // true, since `host` is written before the port is checked.
  auto colon = authority.rfind(':');
  if (colon == std::string::npos || colon == 0 || authority.find('[') != std::string::npos) return false;
  host = Lower(authority.substr(0, colon));
  return ParsePort(authority.substr(colon + 1), port);
}

// send may take only part of the data, so this loops until all of it is gone. MSG_NOSIGNAL turns a
// closed peer into an error instead of a SIGPIPE, which would end the process.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ConnectProxy::ConnectProxy(std::vector<CurlClient::ConnectTo> targets) : _requested(std::move(targets)) {}

ConnectProxy::~ConnectProxy() { Stop(); }

Engine::Result<int> ConnectProxy::Start() {
  auto failure = [](std::string message) { return Engine::Failure{"ConnectProxy", std::move(message)}; };
  // An object serves once: after Stop it cannot be started again.
  if (_listenFd >= 0 || _stopped) return failure("started twice");
  for (const auto& t : _requested) {
    std::string targetHost;
    long targetPort = 0;
    if (!SplitAuthority(t.target, targetHost, targetPort) || (targetHost != "127.0.0.1" && targetHost != "localhost"))
      return failure("target \"" + t.target + "\" of " + t.host + ":" + std::to_string(t.port) +
                     " is not 127.0.0.1:port");
    if (t.host.empty() || t.port <= 0 || t.port >= 65536)
      return failure("bad address \"" + t.host + ":" + std::to_string(t.port) + "\"");
    // Stored in lower case, as SplitAuthority gives the requested host, so that Find can compare
    // exactly.
    _targets.push_back({Lower(t.host), t.port, static_cast<int>(targetPort)});
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, which lets the system choose a free one; getsockname then reads it back
  // into `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Taken before close, which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return failure("could not listen on 127.0.0.1: " + why);
  }
  // Nobody reads this counter, so after Stop's one write it stays readable and wakes every poll,
  // current or later.
  _wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (_wakeFd < 0) {
    ::close(fd);
    return failure(std::string("eventfd: ") + std::strerror(errno));
  }
  // Set before the thread starts, because Listen reads it without the lock.
  _listenFd = fd;
  _port = ntohs(address.sin_port);
  _listener = std::thread([this] { Listen(); });
  return _port;
}

void ConnectProxy::Stop() {
  {
    std::lock_guard lock(_mutex);
    if (_stopped) return;
    _stopped = true;
    // Shut down but not closed: a blocked send or recv returns, while Serve still owns the
    // descriptor and closes it.
    for (int fd : _liveFds) ::shutdown(fd, SHUT_RDWR);
  }
  if (_wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(_wakeFd, &one, sizeof one);
  }
  // The listener goes first, since only it adds tunnels; after that the list can be walked without
  // the lock. Holding the lock here would deadlock, as each ending Serve needs it to set `done`.
  if (_listener.joinable()) _listener.join();
  for (auto& tunnel : _tunnels)
    if (tunnel.thread.joinable()) tunnel.thread.join();
  _tunnels.clear();
  // Closed only when no thread is left that polls them.
  if (_listenFd >= 0) ::close(_listenFd);
  if (_wakeFd >= 0) ::close(_wakeFd);
  _listenFd = _wakeFd = -1;
}

void ConnectProxy::Track(int fd) {
  std::lock_guard lock(_mutex);
  _liveFds.insert(fd);
  // Stop may have run between the accept and this call and so missed this descriptor.
  if (_stopped) ::shutdown(fd, SHUT_RDWR);
}

void ConnectProxy::Untrack(int fd) {
  std::lock_guard lock(_mutex);
  _liveFds.erase(fd);
}

// Runs on the tunnel threads without the lock: the table is filled before the listener starts and
// does not change afterwards.
const ConnectProxy::Target* ConnectProxy::Find(const std::string& host, long port) const {
  for (const auto& t : _targets)
    if (t.host == host && t.port == port) return &t;
  return nullptr;
}

void ConnectProxy::Listen() {
  while (true) {
    pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;

    std::lock_guard lock(_mutex);
    // Finished tunnels are collected whenever a new client arrives; the last ones wait for Stop.
    for (auto it = _tunnels.begin(); it != _tunnels.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();  // it has ended: the join is immediate
      it = _tunnels.erase(it);
    }
    if (_stopped) {
      ::close(client);
      return;
    }
    // The thread keeps a pointer to its element, so the container must not move elements when
    // others are added or erased. The lock is held until `thread` is assigned, so `done` cannot be
    // set before that.
    Tunnel& tunnel = _tunnels.emplace_back();
    tunnel.thread = std::thread([this, client, t = &tunnel] { Serve(client, t); });
  }
}

void ConnectProxy::Serve(int client, Tunnel* tunnel) {
  Track(client);
  int upstream = -1;
  // Every way out of Serve goes through here. A descriptor is untracked before it is closed, so
  // that Stop cannot shut down a number the system has already reused. `done` comes last, as it
  // lets the listener join this thread.
  auto finish = [&] {
    Untrack(client);
    ::close(client);
    if (upstream >= 0) {
      Untrack(upstream);
      ::close(upstream);
    }
    std::lock_guard lock(_mutex);
    tunnel->done = true;
  };

  // The request head: "CONNECT host:port HTTP/1.1" and headers, up to the blank line.
  std::string head;
  std::size_t end = std::string::npos;
  char buffer[64 * 1024];
  while (end == std::string::npos) {
    pollfd fds[2] = {{client, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
    int ready = ::poll(fds, 2, HeadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // Gives up when a wait for more of the head times out or the proxy stops.
    if (ready <= 0 || fds[1].revents) return finish();
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return finish();
    head.append(buffer, static_cast<std::size_t>(got));
    // Searches all of the head so far, because the blank line may arrive split over two reads.
    end = head.find("\r\n\r\n");
    if (end == std::string::npos && head.size() > MaxHeadBytes) return finish();
  }

  std::string line = head.substr(0, head.find("\r\n"));
  std::string host;
  long port = 0;
  const Target* target = nullptr;
  if (line.rfind("CONNECT ", 0) == 0) {
    // In "CONNECT shop.example:443 HTTP/1.1" the address starts at 8 and the next space is at 24,
    // so 16 characters are taken. Without a second space the count is huge and substr takes the
    // rest.
    std::string authority = line.substr(8, line.find(' ', 8) - 8);
    if (SplitAuthority(authority, host, port)) target = Find(host, port);
  }
  if (target) upstream = ConnectLoopback(target->targetPort);
  // Closed without an answer, as the loopback server does for addresses it does not serve: the
  // browser reads it as unreachable (it leaves a refused tunnel's "502" hanging instead).
  if (upstream < 0) return finish();
  Track(upstream);
  // The - 1 leaves out the literal's terminating NUL.
  if (!SendAll(client, Established, sizeof Established - 1)) return finish();
  std::string early = head.substr(end + 4);  // bytes the client sent before our answer
  if (!early.empty() && !SendAll(upstream, early.data(), early.size())) return finish();

  while (true) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    bool ok = true;
    // Bytes from side i go to side 1 - i, and each chunk is sent in full before the next read, so
    // a slow receiver holds back its sender. When either side ends or fails, the whole tunnel
    // closes.
    for (int i = 0; i < 2 && ok; ++i) {
      if (!fds[i].revents) continue;
      ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // `ok` stays true, so the next poll reports this descriptor again.
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0 && SendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(got));
    }
    if (!ok) break;
  }
  finish();
}

}  // namespace Tervane::Host
