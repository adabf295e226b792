#pragma once
// The desktop app's HTTP client: another client's requests, watched so that the window can show
// how far each transfer is, and traced when they end (`http` with { "url", "status" } or
// { "url", "error" }, as the headless host traces them).
//
//   Host::CurlClient curl(options);
//   Host::WatchedHttpClient http(curl, trace);
//   Http::SetCurrentClient(&http);
//   ... each frame: http.Poll();                        // polls `curl` too
//   for (const auto& t : http.Transfers()) show(t.url, t.received, t.expected);
//
// Main thread only, like the inner client. The inner client and the trace outlive this client.
// Requests may outlive it (they are then no longer watched or traced).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/trace/Trace.h"
#include "platform/http.h"

namespace Tervane::Host {

class WatchedHttpClient final : public Http::Client {
 public:
  struct Transfer {
    std::string url;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> expected;
  };
  struct Ended {
    bool ok = false;
    long status = 0;
    std::string error;
    std::uint64_t count = 0;  // requests for this address that have ended so far
  };

  WatchedHttpClient(Http::Client& inner, Trace& trace);
  ~WatchedHttpClient() override;
  WatchedHttpClient(const WatchedHttpClient&) = delete;
  WatchedHttpClient& operator=(const WatchedHttpClient&) = delete;

  std::unique_ptr<Http::Request> Get(const std::string& url) override;
  void Poll() override;

  // Requests not yet done, oldest first, as of the last Poll.
  std::vector<Transfer> Transfers() const;
  // How the last request for this address ended, if one did.
  std::optional<Ended> LastEnded(const std::string& url) const;

  struct Watch;  // shared by the client and its requests

 private:
  Http::Client& _inner;
  Trace& _trace;
  std::shared_ptr<Watch> _watch;
};

}  // namespace Tervane::Host
