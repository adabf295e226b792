// The loader's download progress, and what it keeps of downloaded models, against a client whose
// requests move on when the test says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "platform/http.h"

namespace Tervane::ArLinkTests {
namespace {

using namespace Tervane::Engine;
using AR::GlbRuntimeLoader;
using Bytes = std::vector<std::uint8_t>;
using Progress = GlbRuntimeLoader::Progress;
using ::testing::ElementsAre;

// A real model file, so a load that should succeed goes through the real import. If the file
// cannot be opened the result is empty, and the tests that expect a model fail.
Bytes ChairGlb() {
  std::ifstream in(std::string(TERVANE_SOURCE_DIR) + "/examples/models/chaise.glb", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One request's state, moved on by the test; read by the loader through the request.
struct Transfer {
  Progress progress;
  // Empty while the request is running. Setting it is what makes Done() true, and Result()
  // dereferences it, so it may be read only after that.
  std::optional<Http::Response> result;
};

class SteppedClient final : public Http::Client {
 public:
  class Request final : public Http::Request {
   public:
    explicit Request(std::shared_ptr<Transfer> transfer) : _transfer(std::move(transfer)) {}
    bool Done() const override { return _transfer->result.has_value(); }
    const Http::Response& Result() const override { return *_transfer->result; }
    std::uint64_t BytesReceived() const override { return _transfer->progress.received; }
    std::optional<std::uint64_t> BytesExpected() const override { return _transfer->progress.expected; }

   private:
    std::shared_ptr<Transfer> _transfer;
  };

  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    requests.push_back(url);
    // A second request for the same URL gets a fresh transfer, and At() then reaches the newest
    // one. An older request keeps its own transfer alive through its shared pointer.
    _transfers[url] = std::make_shared<Transfer>();
    return std::make_unique<Request>(_transfers[url]);
  }
  // Nothing moves here: a request changes only when the test writes to its transfer.
  void Poll() override {}
  // Throws for a URL not yet requested, so call it after LoadAsync.
  Transfer& At(const std::string& url) { return *_transfers.at(url); }
  void Finish(const std::string& url, Bytes body) {
    // The size is read before the next line moves the body away.
    At(url).progress = {body.size(), body.size()};
    At(url).result = Http::Response{url, 200, "", std::move(body)};
  }

  std::vector<std::string> requests;

 private:
  std::map<std::string, std::shared_ptr<Transfer>> _transfers;
};

class LoaderMemory : public ::testing::Test {
 protected:
  LoaderMemory() {
    world.AddLogSink([this](LogLevel level, std::string_view text) {
      logs.push_back(std::string(LevelName(level)) + ": " + std::string(text));
    });
    loader = Object::Create("Loader")->AddComponent<GlbRuntimeLoader>();
    Http::SetCurrentClient(&client);
  }
  // Runs before the members are destroyed, so the client is no longer the current one when it
  // goes.
  ~LoaderMemory() override { Http::SetCurrentClient(nullptr); }

  void Frame() { world.RunFrame(FrameInput{}); }
  // ASSERT_TRUE cannot be used in a function that returns a value, so an unfinished task is
  // recorded as a failure and read as a null reference.
  static Ref<Object> Result(Task<Ref<Object>>& task) {
    EXPECT_TRUE(task.Done());
    return task.Done() ? task.await_resume() : Ref<Object>();
  }

  World world;
  SteppedClient client;
  Ref<GlbRuntimeLoader> loader;
  std::vector<std::string> logs;
};

TEST_F(LoaderMemory, ProgressIsReportedOncePerChangeUntilTheDownloadEnds) {
  const std::string url = "https://shop.example/chaise.glb";
  std::vector<Progress> heard;
  auto load = loader->LoadAsync(url, "Chaise", [&](const Progress& p) { heard.push_back(p); });
  Frame();  // nothing known yet: no report
  client.At(url).progress = {0, 6080};
  Frame();
  Frame();  // the same figures: no second report
  client.At(url).progress = {3000, 6080};
  Frame();
  client.Finish(url, ChairGlb());
  // Finish has set the figures to the full body size, yet neither this frame nor the next may add
  // a third report.
  Frame();
  Frame();
  ASSERT_TRUE(Result(load));
  EXPECT_THAT(heard, ElementsAre(Progress{0, 6080}, Progress{3000, 6080}))
      << "the last figures come with the end, which the caller sees as the load's result";
}

TEST_F(LoaderMemory, AModelThatComesBackIsRequestedAgainWithItsProgress) {
  // The server's file may have changed or gone meanwhile: nothing of the first load is reused.
  const std::string url = "https://shop.example/chaise.glb";
  auto first = loader->LoadAsync(url, "Chaise");
  // This works without a frame in between because LoadAsync makes its request at once.
  client.Finish(url, ChairGlb());
  Frame();
  ASSERT_TRUE(Result(first));
  loader->Unload();

  std::vector<Progress> heard;
  auto again = loader->LoadAsync(url, "Chaise", [&](const Progress& p) { heard.push_back(p); });
  EXPECT_THAT(client.requests, ElementsAre(url, url));
  client.At(url).progress = {1000, 6080};
  Frame();
  // The "glTF" mark is right, but six bytes are less than the 12-byte GLB header. The download
  // itself succeeds with status 200, so it is the import that fails.
  client.Finish(url, Bytes{'g', 'l', 'T', 'F', 0, 0});  // withdrawn: what comes now is no model
  Frame();
  EXPECT_FALSE(Result(again));
  EXPECT_THAT(heard, ElementsAre(Progress{1000, 6080}));
  EXPECT_FALSE(loader->Pending);
}

// The second round shows that a failure is not remembered: the same two URLs are requested again,
// four requests in all.
TEST_F(LoaderMemory, FailedDownloadsAndImportsAreNotKept) {
  const std::string broken = "https://shop.example/casse.glb", missing = "https://shop.example/absent.glb";
  for (int round = 0; round < 2; ++round) {
    auto a = loader->LoadAsync(broken, "Cassé");
    client.Finish(broken, Bytes{'g', 'l', 'T', 'F', 0, 0});
    Frame();
    EXPECT_FALSE(Result(a));
    auto b = loader->LoadAsync(missing, "Absent");
    // The result is set directly because Finish would report status 200. The body is a good model,
    // so only the status can make this load fail.
    client.At(missing).result = Http::Response{missing, 404, "HTTP 404", ChairGlb()};
    Frame();
    EXPECT_FALSE(Result(b)) << "a valid file behind an error status is still a failure";
  }
  EXPECT_THAT(client.requests, ElementsAre(broken, missing, broken, missing));
}

}  // namespace
}  // namespace Tervane::ArLinkTests
