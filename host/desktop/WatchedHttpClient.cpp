/*
 * Get wraps the inner client's request in one that enters itself in a shared registry and leaves
 * it when destroyed. Poll advances the inner client, then records and traces each registered
 * request that has newly finished. Transfers and LastEnded only read what the registry holds. A
 * request destroyed before a Poll sees it done is neither traced nor counted.
 */
#include "host/desktop/WatchedHttpClient.h"

namespace Tervane::Host {

namespace {
class WatchedRequest;
}

// Held by shared_ptr on both sides, so a request that outlives the client can still remove itself.
// The pointers in the live map own nothing.
struct WatchedHttpClient::Watch {
  std::uint64_t nextId = 0;
  std::map<std::uint64_t, WatchedRequest*> live;  // by start order
  std::map<std::string, Ended> ended;
};

namespace {

class WatchedRequest final : public Http::Request {
 public:
  WatchedRequest(std::unique_ptr<Http::Request> inner, std::shared_ptr<WatchedHttpClient::Watch> watch,
                 std::string url)
      : _inner(std::move(inner)), _watch(std::move(watch)), _url(std::move(url)), _id(_watch->nextId++) {
    _watch->live[_id] = this;
  }
  ~WatchedRequest() override { _watch->live.erase(_id); }

  bool Done() const override { return _inner->Done(); }
  const Http::Response& Result() const override { return _inner->Result(); }
  // The client's Poll has read the result by the time the body is taken (it is taken once Done,
  // which changes only inside the inner Poll).
  std::vector<std::uint8_t> TakeBody() override { return _inner->TakeBody(); }
  std::uint64_t BytesReceived() const override { return _inner->BytesReceived(); }
  std::optional<std::uint64_t> BytesExpected() const override { return _inner->BytesExpected(); }

  const std::string& Url() const { return _url; }
  // Set once Poll has recorded the end, so a finished request its caller still holds is counted
  // once.
  bool traced = false;

 private:
  std::unique_ptr<Http::Request> _inner;
  std::shared_ptr<WatchedHttpClient::Watch> _watch;
  std::string _url;
  std::uint64_t _id;
};

}  // namespace

WatchedHttpClient::WatchedHttpClient(Http::Client& inner, Trace& trace)
    : _inner(inner), _trace(trace), _watch(std::make_shared<Watch>()) {}

WatchedHttpClient::~WatchedHttpClient() = default;

std::unique_ptr<Http::Request> WatchedHttpClient::Get(const std::string& url) {
  return std::make_unique<WatchedRequest>(_inner.Get(url), _watch, url);
}

void WatchedHttpClient::Poll() {
  _inner.Poll();
  // Nothing called in this loop may destroy the current request: its destructor erases the map
  // entry the loop stands on.
  for (auto& [id, request] : _watch->live) {
    if (request->traced || !request->Done()) continue;
    request->traced = true;
    const Http::Response& r = request->Result();
    Ended end{r.Ok(), r.status, r.error, 1};
    // Only the count carries over: after two earlier ends, 1 + 2 gives 3, while status and error
    // are the latest request's.
    if (auto known = _watch->ended.find(request->Url()); known != _watch->ended.end()) end.count += known->second.count;
    JsonObject event;
    event.Add("url", request->Url());
    if (r.Ok())
      event.Add("status", static_cast<std::int64_t>(r.status));
    else
      event.Add("error", r.error);
    _watch->ended[request->Url()] = std::move(end);
    _trace.Emit("http", event);
  }
}

std::vector<WatchedHttpClient::Transfer> WatchedHttpClient::Transfers() const {
  std::vector<Transfer> out;
  // Tests traced rather than Done, so a transfer leaves this list in the same Poll that makes it
  // visible to LastEnded.
  for (const auto& [id, request] : _watch->live)
    if (!request->traced) out.push_back({request->Url(), request->BytesReceived(), request->BytesExpected()});
  return out;
}

// Entries stay after their requests are destroyed; an address with no recorded end gives nullopt.
std::optional<WatchedHttpClient::Ended> WatchedHttpClient::LastEnded(const std::string& url) const {
  auto it = _watch->ended.find(url);
  if (it == _watch->ended.end()) return std::nullopt;
  return it->second;
}

}  // namespace Tervane::Host
