#pragma once
// An HTTPS server on 127.0.0.1 (a free port) that serves fixed routes under any host names, with
// a certificate made at start that only the run's own client trusts.
//
//   using Route = Host::LoopbackServer::Route;
//   Host::LoopbackServer server({Route::File("https://shop.example/models/sofa.glb", path),
//                                Route::Redirect("https://shop.example/old", "https://cdn.example/new")});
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
// connections. Routes are fixed at construction and only read by those threads. Start, Stop and
// the destructor are for the thread that owns the server. Stop() (and the destructor) ends every
// connection at once, stalled ones included, and joins the threads.

#include <cstdint>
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
    std::string url;  // an https address; matched on host, port, path and query
    std::optional<std::string> file;  // path of the file served
    std::optional<std::string> body;  // or this text (neither: an empty body)
    int status = 200;
    std::optional<std::string> location;  // sent as the Location header (with a 3xx status)
    // Sends that many bytes of the body, then nothing more until the server stops.
    std::optional<std::uint64_t> stallAfterBytes;
    // Announces the full Content-Length, sends that many bytes, then closes the connection.
    std::optional<std::uint64_t> closeAfterBytes;
    // Sends the body in chunks with no Content-Length.
    bool chunked = false;
    std::string contentType;  // when empty, guessed from the extension of the file or address

    static Route Body(std::string url, std::string text, int status = 200);
    static Route File(std::string url, std::string path);
    static Route Redirect(std::string url, std::string location, int status = 302);
  };

  // A later route for the same address replaces an earlier one. `extraCertificateNames`: host
  // names the certificate covers although no route serves them.
  explicit LoopbackServer(std::vector<Route> routes, std::vector<std::string> extraCertificateNames = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Checks the routes (https only, files present), makes the certificate and starts serving.
  // Returns the port on 127.0.0.1. At most once.
  Engine::Result<int> Start();
  // Before Start: the certificate's validity ended an hour ago (for the clients' fault tests).
  void ServeExpiredCertificate() { _expiredCertificate = true; }
  // Before Start: a connection serves up to `requests` requests (1 by default), for a client that
  // keeps its connection (the download benchmark). Stop then waits for idle ones to time out.
  void KeepConnections(int requests) { _requestsPerConnection = requests; }
  // Idempotent; the destructor calls it.
  void Stop();

  int Port() const { return _port; }
  // The server's self-signed certificate, to trust in place of the system's CAs.
  const std::string& CertificatePem() const { return _certificatePem; }
  // host:port -> 127.0.0.1:Port() for every host and port of the routes; after Start.
  std::vector<CurlClient::ConnectTo> ConnectTargets() const;

 private:
  struct Impl;
  struct ParsedRoute;

  std::vector<Route> _routes;
  std::vector<std::string> _extraNames;
  bool _expiredCertificate = false;
  int _requestsPerConnection = 1;
  std::string _certificatePem;
  int _port = 0;
  std::unique_ptr<Impl> _impl;  // last: stopped and torn down before the routes it serves
};

}  // namespace Tervane::Host
