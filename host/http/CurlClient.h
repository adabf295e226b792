#pragma once
// The HTTP client of this machine: libcurl's multi interface, moved forward once per frame.
//
//   Host::CurlClient client;                         // system CAs, the real network
//   Http::SetCurrentClient(&client);
//   auto request = client.Get("https://shop.example/models/sofa.glb");
//   while (!request->Done()) client.Poll();          // the host polls once per frame
//
//   Host::CurlClient::Options options;               // a headless run over loopback
//   options.trustedCaPem = server.CertificatePem();  // trust only the run's own certificate
//   options.connectTo = server.ConnectTargets();     // shop.example:443 -> 127.0.0.1:port
//   options.onlyConnectTo = true;                    // every other host is unreachable
//   Host::CurlClient client(std::move(options));
//
// Main thread only: Get, Poll and every Request method run on the thread that made the client
// (curl's own resolver threads stay inside curl). Poll never blocks.
//
// Requests may outlive the client: they then read as failed ("aborted: ...").

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/http.h"

namespace Tervane::Host {

class CurlRequest;

class CurlClient final : public Http::Client {
 public:
  // Connections to `host`:`port` go to `target` ("127.0.0.1:8443") instead; TLS still checks the
  // certificate against `host`.
  struct ConnectTo {
    std::string host;
    long port = 443;
    std::string target;
  };

  // For the host only; app code never sees these.
  struct Options {
    // PEM certificates trusted in place of the system's CAs when not empty.
    std::string trustedCaPem;
    std::vector<ConnectTo> connectTo;
    // Every host:port not in `connectTo` is unreachable (no DNS look-up, no outside connection).
    bool onlyConnectTo = false;
    // Lowered by tests only, so that stalls and caps show quickly.
    long stallSeconds = Http::StallSeconds;
    std::uint64_t maxBodyBytes = Http::MaxBodyBytes;
  };

  CurlClient();
  explicit CurlClient(Options options);
  ~CurlClient() override;
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::unique_ptr<Http::Request> Get(const std::string& url) override;
  void Poll() override;

 private:
  friend class CurlRequest;
  struct Handles;

  void Forget(CurlRequest* request);

  Options _options;
  std::unique_ptr<Handles> _handles;
  std::unordered_set<CurlRequest*> _inFlight;
};

}  // namespace Tervane::Host
