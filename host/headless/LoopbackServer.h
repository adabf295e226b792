#pragma once
// An HTTPS server on 127.0.0.1 (a free port) that serves fixed routes under any host names, with
// a certificate made at start that only the run's own client trusts.
//
//   Host::LoopbackServer server;
//   server.AddRoute("https://shop.example/models/sofa.glb", Host::LoopbackServer::Route::File(path));
//   server.AddRoute("https://shop.example/old", Host::LoopbackServer::Route::Redirect("https://cdn.example/new"));
//   auto started = server.Start();                       // Engine::Result<int>: the port
//   if (!started) return started.Error();
//   Host::CurlClient::Options options;
//   options.trustedCaPem = server.CertificatePem();
//   options.connectTo = server.ConnectTargets();         // shop.example:443 -> 127.0.0.1:port
//   options.onlyConnectTo = true;
//
// A request is matched on its host, port, path and query. A request for any other address is
// answered by closing the connection without a response, which clients read as unreachable.
//
// Threads: Start() runs a listener thread and a pool of worker threads that serve the
// connections. Routes are fixed before Start and only read after it. AddRoute, Start, Stop and
// the destructor are for the thread that owns the server. Stop() (and the destructor) ends every
// connection at once, stalled ones included, and joins the threads.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/http/CurlClient.h"
#include "platform/engine.h"

namespace Tervane::Host {

class LoopbackServer {
 public:
  struct Route {
    std::string file;  // path of the file served; when empty, `body` is served
    std::string body;
    int status = 200;
    std::string location;  // sent as the Location header when set (with a 3xx status)
    // Sends that many bytes of the body, then nothing more until the server stops.
    std::optional<std::uint64_t> stallAfterBytes;
    // Announces the full Content-Length, sends that many bytes, then closes the connection.
    std::optional<std::uint64_t> closeAfterBytes;
    // Sends the body in chunks with no Content-Length.
    bool chunked = false;
    std::string contentType;  // when empty, guessed from the address's extension

    static Route Body(std::string text, int status = 200);
    static Route File(std::string path);
    static Route Redirect(std::string location, int status = 302);
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `url` is an https address; checked by Start. A later route for the same address replaces it.
  void AddRoute(const std::string& url, Route route);
  // A host name the certificate covers although no route serves it (for tests of names).
  void AddCertificateName(const std::string& host);

  // Checks the routes (https only, files present), makes the certificate and starts serving.
  // Returns the port on 127.0.0.1.
  Engine::Result<int> Start();
  void Stop();

  int Port() const { return _port; }
  // The server's self-signed certificate, to trust in place of the system's CAs.
  const std::string& CertificatePem() const { return _certificatePem; }
  // host:port -> 127.0.0.1:Port() for every host and port of the routes.
  std::vector<CurlClient::ConnectTo> ConnectTargets() const;

 private:
  struct Impl;
  struct ParsedRoute;

  std::map<std::string, Route> _routes;  // by address, as given
  std::vector<std::string> _extraNames;
  std::string _certificatePem;
  int _port = 0;
  std::unique_ptr<Impl> _impl;  // last: stopped and torn down before the routes it serves
};

}  // namespace Tervane::Host
