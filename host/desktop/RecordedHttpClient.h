#pragma once
// The app's HTTP client with its answers recorded for a replay (SessionRecorder): each request's
// start, and its end at the poll that ends it, go to the recorder; a request destroyed before its
// end counts as abandoned.
//
//   Host::RecordedHttpClient recorded(curl, &recorder);      // recorder may be null: a plain pass
//   Host::WatchedHttpClient http(recorded, trace);
//   ...
//   recorded.SetRecorder(nullptr);                          // before the recorder goes
//
// Main thread only, like the inner client, which outlives this one. Requests may outlive it:
// they are then no longer recorded.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/http.h"

namespace Tervane::Host {

class SessionRecorder;

class RecordedHttpClient final : public Http::Client {
 public:
  RecordedHttpClient(Http::Client& inner, SessionRecorder* recorder);
  ~RecordedHttpClient() override;
  RecordedHttpClient(const RecordedHttpClient&) = delete;
  RecordedHttpClient& operator=(const RecordedHttpClient&) = delete;

  void SetRecorder(SessionRecorder* recorder);
  std::unique_ptr<Http::Request> Get(const std::string& url) override;
  void Poll() override;

  struct Shared;  // the recorder and the requests not yet ended, shared with the requests

 private:
  Http::Client& _inner;
  std::shared_ptr<Shared> _shared;
};

}  // namespace Tervane::Host
