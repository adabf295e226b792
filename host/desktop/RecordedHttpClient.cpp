#include "host/desktop/RecordedHttpClient.h"

#include "host/desktop/SessionRecorder.h"

namespace Tervane::Host {

namespace {
class RecordedRequest;
}

struct RecordedHttpClient::Shared {
  SessionRecorder* recorder = nullptr;
  std::map<std::uint64_t, RecordedRequest*> open;  // started and not yet ended, by recorder id
};

namespace {

class RecordedRequest final : public Http::Request {
 public:
  RecordedRequest(std::unique_ptr<Http::Request> inner, std::shared_ptr<RecordedHttpClient::Shared> shared,
                  std::uint64_t id)
      : _inner(std::move(inner)), _shared(std::move(shared)), _id(id) {
    _shared->open[_id] = this;
  }
  ~RecordedRequest() override {
    if (_shared->open.erase(_id) && _shared->recorder) _shared->recorder->RequestAbandoned(_id);
  }
  bool Done() const override { return _inner->Done(); }
  const Http::Response& Result() const override { return _inner->Result(); }
  // The client's Poll has read the result by the time the body is taken (it is taken once Done,
  // which changes only inside the inner Poll).
  std::vector<std::uint8_t> TakeBody() override { return _inner->TakeBody(); }
  std::uint64_t BytesReceived() const override { return _inner->BytesReceived(); }
  std::optional<std::uint64_t> BytesExpected() const override { return _inner->BytesExpected(); }

 private:
  std::unique_ptr<Http::Request> _inner;
  std::shared_ptr<RecordedHttpClient::Shared> _shared;
  std::uint64_t _id;
};

}  // namespace

RecordedHttpClient::RecordedHttpClient(Http::Client& inner, SessionRecorder* recorder)
    : _inner(inner), _shared(std::make_shared<Shared>()) {
  _shared->recorder = recorder;
}

RecordedHttpClient::~RecordedHttpClient() {
  _shared->recorder = nullptr;
  _shared->open.clear();
}

void RecordedHttpClient::SetRecorder(SessionRecorder* recorder) { _shared->recorder = recorder; }

std::unique_ptr<Http::Request> RecordedHttpClient::Get(const std::string& url) {
  auto inner = _inner.Get(url);
  if (!_shared->recorder) return inner;
  // A request that ended at once (a refused scheme) ends at the next poll, as any other.
  return std::make_unique<RecordedRequest>(std::move(inner), _shared, _shared->recorder->RequestStarted(url));
}

void RecordedHttpClient::Poll() {
  _inner.Poll();
  auto& open = _shared->open;
  for (auto it = open.begin(); it != open.end();) {
    if (!it->second->Done()) {
      ++it;
      continue;
    }
    const std::uint64_t id = it->first;
    const Http::Request& request = *it->second;
    it = open.erase(it);
    if (_shared->recorder) _shared->recorder->RequestEnded(id, request.Result());
  }
}

}  // namespace Tervane::Host
