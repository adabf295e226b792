#pragma once
// An HTTP proxy on 127.0.0.1 that only tunnels (CONNECT) to a fixed map of addresses: the
// browser's counterpart of CurlClient::Options::connectTo with onlyConnectTo. TLS runs end to end
// through the tunnel, so the browser still checks the certificate against the host it asked for.
//
//   Host::ConnectProxy proxy(server.ConnectTargets());   // shop.example:443 -> 127.0.0.1:port
//   auto started = proxy.Start();                        // Engine::Result<int>: the proxy's port
//   // the browser's proxy: proxy.Url() ("http://127.0.0.1:port")
//
// Every address not in the map, and every request that is not CONNECT, is answered by closing
// the connection, which browsers report as a failed load: nothing leaves the machine.
//
// Threads: Start() runs a listener thread and one thread per tunnel. The map is fixed at
// construction and only read by those threads. Start, Stop and the destructor are for the thread
// that owns the proxy; Stop() (and the destructor) ends every tunnel at once and joins the threads.

#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/http/CurlClient.h"
#include "platform/engine.h"

namespace Tervane::Host {

class ConnectProxy {
 public:
  explicit ConnectProxy(std::vector<CurlClient::ConnectTo> targets);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // Checks the targets ("127.0.0.1:port" or "localhost:port") and starts listening. At most once.
  Engine::Result<int> Start();
  // Idempotent; the destructor calls it.
  void Stop();

  int Port() const { return _port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }

 private:
  struct Target {
    std::string host;
    long port = 0;
    int targetPort = 0;
  };
  struct Tunnel {
    std::thread thread;
    bool done = false;  // under _mutex
  };

  void Listen();
  void Serve(int client, Tunnel* tunnel);
  const Target* Find(const std::string& host, long port) const;
  void Track(int fd);
  void Untrack(int fd);

  std::vector<CurlClient::ConnectTo> _requested;
  std::vector<Target> _targets;
  int _port = 0;
  int _listenFd = -1;
  int _wakeFd = -1;  // an eventfd, readable once Stop() has begun
  std::mutex _mutex;
  std::set<int> _liveFds;     // shut down by Stop() so that blocked reads and writes return
  std::list<Tunnel> _tunnels;  // joined by the listener when done, and by Stop()
  std::thread _listener;
  bool _stopped = false;
};

}  // namespace Tervane::Host
