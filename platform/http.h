#pragma once
// The HTTP client: GET requests polled once per frame by the host.
//
//   auto request = Http::CurrentClient().Get("https://shop.example/models/sofa.glb");
//   while (!request->Done()) co_await Engine::Wait::NextFrame{};
//   const Http::Response& r = request->Result();
//   if (!r.Ok()) Log::Error("...: " + r.Text());
//   // while it runs: request->BytesReceived() of request->BytesExpected() (when announced)
//
// Safe defaults, whatever the host: http and https only (redirects included, at most 5), TLS
// verification on, a connect time-out, a stall time-out (no byte for 30 s), and a body cap
// counted as bytes arrive (512 MiB). A file:// or ftp:// address fails as an unreachable one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tervane::Http {

inline constexpr std::uint64_t MaxBodyBytes = 512ull * 1024 * 1024;
inline constexpr long StallSeconds = 30;
inline constexpr long ConnectSeconds = 20;
inline constexpr long MaxRedirects = 5;

struct Response {
  std::string url;       // the requested address
  long status = 0;       // the final HTTP status, 0 when none arrived
  std::string error;     // empty on success; says what failed (status, time-out, TLS, scheme)
  std::vector<std::uint8_t> body;
  bool Ok() const { return error.empty(); }
  std::string Text() const { return url + ": " + error; }
};

// One GET in flight. Destroying it aborts the transfer. Main thread only.
//
// Progress is polled, never pushed: BytesReceived and BytesExpected may be read at any time during
// the request's life, on the main thread, and change only inside the client's Poll, so a caller
// that reads them once per frame sees each figure at most once per frame. They describe the final
// response's body (not redirect hops): the bytes that have arrived so far, and the size its
// Content-Length announced (none before the headers, nor for a body sent without a length). They
// keep their last values once Done, whatever the result.
class Request {
 public:
  virtual ~Request() = default;
  virtual bool Done() const = 0;
  virtual const Response& Result() const = 0;  // complete once Done()
  // The body, once Done(), moved out for the caller to own (Result().body is then empty; the rest
  // of Result() stays): a large model is not copied on the main thread. A request that cannot
  // give its body away gives a copy.
  virtual std::vector<std::uint8_t> TakeBody() { return Result().body; }
  virtual std::uint64_t BytesReceived() const = 0;
  virtual std::optional<std::uint64_t> BytesExpected() const = 0;  // from Content-Length
};

// Main thread only. A non-2xx final status is a failure ("HTTP 404").
class Client {
 public:
  virtual ~Client() = default;
  virtual std::unique_ptr<Request> Get(const std::string& url) = 0;
  // Moves transfers forward; the host calls it once per frame.
  virtual void Poll() = 0;
};

// The client of this process, set by the host; fails loudly when unset.
Client& CurrentClient();
void SetCurrentClient(Client* client);

}  // namespace Tervane::Http
