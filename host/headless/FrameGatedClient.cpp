#include "host/headless/FrameGatedClient.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <vector>

namespace Tervane::Host {

// Main thread only. Holds the inner request; done once both its frame and its bytes have come.
class GatedRequest final : public Http::Request {
 public:
  GatedRequest(FrameGatedClient& client, std::string url, std::unique_ptr<Http::Request> inner,
               std::uint64_t sequence, std::uint64_t startedAtPoll, std::uint64_t frames)
      : _client(&client),
        _url(std::move(url)),
        _inner(std::move(inner)),
        _sequence(sequence),
        _startedAtPoll(startedAtPoll),
        _frames(frames),
        _doneAtPoll(startedAtPoll + frames) {
    _client->_pending.emplace(_sequence, this);
  }
  ~GatedRequest() override {
    if (!_client || _finished) return;
    _client->_pending.erase(_sequence);
    _client->_trace.Emit("http", JsonObject().Add("url", _url).Add("error", "aborted"));
  }
  GatedRequest(const GatedRequest&) = delete;
  GatedRequest& operator=(const GatedRequest&) = delete;

  bool Done() const override { return _finished; }
  const Http::Response& Result() const override { return _detached ? _detachedResult : _inner->Result(); }
  std::uint64_t BytesReceived() const override { return _received; }
  std::optional<std::uint64_t> BytesExpected() const override { return _expected; }

  bool Ready(std::uint64_t polls) const { return polls >= _doneAtPoll && _inner->Done(); }
  // The Polls that wait for the inner request: its first (so that the body can be handed out in
  // set steps) and its due one.
  bool WaitsAt(std::uint64_t polls) const { return polls == _startedAtPoll + 1 || polls >= _doneAtPoll; }
  bool InnerDone() const { return _inner->Done(); }

  // The share of the body handed to the app after this Poll; traced when it changed.
  void Advance(std::uint64_t polls) {
    const std::uint64_t k = std::min(polls - _startedAtPoll, _frames);
    std::uint64_t received = _inner->BytesReceived();
    // Not whole only when the wait gave up: then what has come so far, as it is, never less than
    // was shown before.
    if (_inner->Done()) received = std::max(received * k / _frames, _received);
    const std::optional<std::uint64_t> expected = _inner->BytesExpected();
    if (received == _received && expected == _expected) return;
    _received = received;
    _expected = expected;
    JsonObject event;
    event.Add("url", _url).Add("received", static_cast<std::int64_t>(_received));
    if (_expected)
      event.Add("total", static_cast<std::int64_t>(*_expected));
    else
      event.AddNull("total");
    _client->_trace.Emit("progress", event);
  }

  void Finish() {
    _finished = true;
    _client->_pending.erase(_sequence);
    const Http::Response& result = _inner->Result();
    JsonObject event;
    event.Add("url", result.url);
    if (result.Ok()) {
      event.Add("status", result.status);
    } else {
      event.Add("error", result.error);
    }
    _client->_trace.Emit("http", event);
  }

  void Detach() {
    _detachedResult.url = _url;
    _detachedResult.error = "aborted: the HTTP client was closed";
    _detached = true;
    _finished = true;
    _client = nullptr;
  }

 private:
  FrameGatedClient* _client;
  std::string _url;  // the inner request's result holds it only once done
  std::unique_ptr<Http::Request> _inner;
  std::uint64_t _sequence;
  std::uint64_t _startedAtPoll;
  std::uint64_t _frames;
  std::uint64_t _doneAtPoll;
  std::uint64_t _received = 0;
  std::optional<std::uint64_t> _expected;
  bool _finished = false;
  bool _detached = false;
  Http::Response _detachedResult;
};

FrameGatedClient::FrameGatedClient(Http::Client& inner, Trace& trace, std::map<std::string, int> framesByUrl)
    : _inner(inner), _trace(trace), _framesByUrl(std::move(framesByUrl)) {}

FrameGatedClient::~FrameGatedClient() {
  const auto pending = std::move(_pending);
  _pending.clear();
  for (const auto& [sequence, request] : pending) request->Detach();
}

std::unique_ptr<Http::Request> FrameGatedClient::Get(const std::string& url) {
  const auto frames = _framesByUrl.find(url);
  const int count = frames == _framesByUrl.end() ? 1 : std::max(frames->second, 1);
  return std::make_unique<GatedRequest>(*this, url, _inner.Get(url), _started++, _polls,
                                        static_cast<std::uint64_t>(count));
}

void FrameGatedClient::Poll() {
  _inner.Poll();
  ++_polls;
  // A request at its first or due Poll waits here for its bytes, so that a run hands them out and
  // completes it on the same frames whatever the machine's speed. The inner client's own
  // time-outs bound the wait.
  auto due = [&] {
    for (const auto& [sequence, request] : _pending)
      if (request->WaitsAt(_polls) && !request->InnerDone()) return true;
    return false;
  };
  for (auto start = std::chrono::steady_clock::now(); due() && std::chrono::steady_clock::now() - start < MaxWait;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    _inner.Poll();
  }
  std::vector<GatedRequest*> ready;
  for (const auto& [sequence, request] : _pending) {
    request->Advance(_polls);
    if (request->Ready(_polls)) ready.push_back(request);
  }
  for (GatedRequest* request : ready) request->Finish();
}

}  // namespace Tervane::Host
