#pragma once
// An HTTP client whose requests end when and as the test says: it keeps every request it made,
// in order, and a test sets `done` and the response.
//   DesktopTests::FixedHttpClient client;
//   auto request = client.Get(url);
//   client.made[0]->response.status = 200;
//   client.made[0]->done = true;
// Main thread; the requests belong to whoever called Get, `made` only points at them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace DesktopTests {

class FixedHttpClient final : public Tervane::Http::Client {
 public:
  struct Fixed final : Tervane::Http::Request {
    bool done = false;
    Tervane::Http::Response response;
    bool Done() const override { return done; }
    const Tervane::Http::Response& Result() const override { return response; }
    std::uint64_t BytesReceived() const override { return response.body.size(); }
    std::optional<std::uint64_t> BytesExpected() const override { return std::nullopt; }
  };
  std::unique_ptr<Tervane::Http::Request> Get(const std::string& url) override {
    auto r = std::make_unique<Fixed>();
    r->response.url = url;
    made.push_back(r.get());
    return r;
  }
  void Poll() override {}
  std::vector<Fixed*> made;  // the requests it made, in order
};

}  // namespace DesktopTests
