#pragma once
// The headless host's HTTP client: another client's requests, each completed on a set frame and
// traced when it ends.
//
//   Host::CurlClient curl(options);
//   Host::FrameGatedClient http(curl, trace, {{"https://shop.example/sofa.glb", 3}});
//   Http::SetCurrentClient(&http);
//   ...each frame: http.Poll();      // polls `curl` too
//
// A request for an address with a frame count N reads as done on the N-th Poll after it started
// (1 when the address has no count), and not before its bytes have really arrived: its first Poll
// waits for the inner request to end, so that a run is the same on a fast or a slow machine.
// The body then reaches the app over those N Polls: after the k-th, BytesReceived() is
// floor(k × R / N) of the R bytes that really arrived (all R on the N-th), and BytesExpected() is
// the inner request's Content-Length (none before the first Poll, or when the server sent none).
// Whenever those figures change at a Poll, the trace gets `progress` with { "url", "received",
// "total" } (total null when unknown). When a request ends, the trace gets `http` with
// { "url", "status" } on success or { "url", "error" } on failure (an abandoned request: error
// "aborted").
//
// Main thread only, like the inner client. The inner client and the trace outlive this client.
// Requests may outlive it: they then read as failed ("aborted: ...") and are not traced.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/trace/Trace.h"
#include "platform/http.h"

namespace Tervane::Host {

class GatedRequest;

class FrameGatedClient final : public Http::Client {
 public:
  // The longest a frame waits for a due request's bytes (the inner client times out before).
  static constexpr std::chrono::seconds MaxWait{120};

  // `framesByUrl`: exact address -> N (values below 1 count as 1).
  FrameGatedClient(Http::Client& inner, Trace& trace, std::map<std::string, int> framesByUrl = {});
  ~FrameGatedClient() override;
  FrameGatedClient(const FrameGatedClient&) = delete;
  FrameGatedClient& operator=(const FrameGatedClient&) = delete;

  std::unique_ptr<Http::Request> Get(const std::string& url) override;
  void Poll() override;

 private:
  friend class GatedRequest;

  Http::Client& _inner;
  Trace& _trace;
  std::map<std::string, int> _framesByUrl;
  std::uint64_t _polls = 0;
  std::uint64_t _started = 0;
  // Unfinished requests in the order they started, so that events of one frame keep that order.
  std::map<std::uint64_t, GatedRequest*> _pending;
};

}  // namespace Tervane::Host
