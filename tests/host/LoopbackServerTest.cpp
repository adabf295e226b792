// The loopback HTTPS server: what it refuses to start with, files served whole, and Stop ending
// connections that would otherwise hold it (a stalled route, a reader that stopped reading).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"

namespace Tervane::Host {
namespace {

using Route = LoopbackServer::Route;
using namespace std::chrono_literals;

CurlClient::Options TrustOnly(const LoopbackServer& server) {
  CurlClient::Options options;
  options.trustedCaPem = server.CertificatePem();
  options.connectTo = server.ConnectTargets();
  options.onlyConnectTo = true;
  return options;
}

// Polls like a host does once per frame, bounded in count and time, until `enough` holds.
template <class Enough>
void PollUntil(Http::Client& client, Enough enough) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; i < 20000 && !enough() && std::chrono::steady_clock::now() < deadline; ++i) {
    client.Poll();
    std::this_thread::sleep_for(1ms);
  }
}

struct TempFile {
  explicit TempFile(const std::string& content) {
    static int count = 0;
    path = std::filesystem::temp_directory_path() / ("tervane-loopback-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::ofstream(path, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

TEST(LoopbackServerTest, StartRefusesRoutesItCannotServe) {
  struct Case {
    Route route;
    std::string message;
  };
  Route both = Route::Body("https://shop.example/both", "text");
  both.file = "/etc/hostname";
  const Case cases[] = {
      {Route::Body("http://shop.example/plain", "text"), "only https addresses are served on loopback"},
      {Route::File("https://shop.example/gone.glb", "/nonexistent/gone.glb"), "no such file: /nonexistent/gone.glb"},
      {both, "a route serves a file or a body, not both"},
      {Route::Body("https://shop example/x", "text"), "not a plain host name"},
      {Route::Body("https://shop.example:99999/x", "text"), "not a plain host name"},
  };
  for (const Case& c : cases) {
    LoopbackServer server({Route::Body("https://shop.example/fine", "ok"), c.route});
    const auto started = server.Start();
    ASSERT_FALSE(started) << c.route.url;
    EXPECT_EQ(started.Error().where, c.route.url);
    EXPECT_EQ(started.Error().message, c.message);
  }
}

TEST(LoopbackServerTest, ServesFilesWholeWithAndWithoutLength) {
  // Several write chunks, with a pattern that shows any chunk out of place.
  std::string content(1'000'003, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 8);
  const TempFile file(content);
  Route chunked = Route::File("https://cdn.example/model.glb?v=2", file.path.string());
  chunked.chunked = true;
  Route missing = Route::File("https://cdn.example/missing.glb", file.path.string());
  missing.status = 404;
  LoopbackServer server({Route::File("https://cdn.example/model.glb", file.path.string()), chunked, missing});
  ASSERT_TRUE(server.Start());
  CurlClient client(TrustOnly(server));

  auto whole = client.Get("https://cdn.example/model.glb");
  auto inChunks = client.Get("https://cdn.example/model.glb?v=2");
  auto notFound = client.Get("https://cdn.example/missing.glb");
  PollUntil(client, [&] { return whole->Done() && inChunks->Done() && notFound->Done(); });
  for (const auto* request : {whole.get(), inChunks.get()}) {
    ASSERT_TRUE(request->Done());
    EXPECT_TRUE(request->Result().Ok()) << request->Result().Text();
    EXPECT_TRUE(std::string(request->Result().body.begin(), request->Result().body.end()) == content) << request->Result().url;
  }
  EXPECT_EQ(whole->BytesExpected(), std::optional<std::uint64_t>(content.size()));
  EXPECT_FALSE(inChunks->BytesExpected().has_value());
  EXPECT_EQ(notFound->Result().error, "HTTP 404");
  EXPECT_EQ(notFound->Result().body.size(), content.size());
}

// Stop must not wait for a stalled route, nor for a client that stopped reading a large body.
TEST(LoopbackServerTest, StopEndsStalledAndUnreadConnectionsAtOnce) {
  Route stall = Route::Body("https://shop.example/stall", std::string(5000, 's'));
  stall.stallAfterBytes = 1000;
  const Route large = Route::Body("https://shop.example/large", std::string(48u << 20, 'l'));
  auto server = std::make_unique<LoopbackServer>(std::vector<Route>{stall, large});
  ASSERT_TRUE(server->Start());
  CurlClient client(TrustOnly(*server));

  auto stalled = client.Get("https://shop.example/stall");
  auto unread = client.Get("https://shop.example/large");
  PollUntil(client, [&] { return stalled->BytesReceived() == 1000 && unread->BytesReceived() > 0; });
  ASSERT_EQ(stalled->BytesReceived(), 1000u);
  ASSERT_GT(unread->BytesReceived(), 0u);
  // The client polls no more: the large body fills the socket buffers and the server's write blocks.
  std::this_thread::sleep_for(200ms);

  auto stopped = std::async(std::launch::async, [&server] { server->Stop(); });
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "Stop is still waiting for a connection";
  server.reset();

  PollUntil(client, [&] { return stalled->Done() && unread->Done(); });
  ASSERT_TRUE(stalled->Done());
  ASSERT_TRUE(unread->Done());
  EXPECT_EQ(stalled->Result().error, "connection closed before the end of the body");
  EXPECT_EQ(unread->Result().error, "connection closed before the end of the body");
}

}  // namespace
}  // namespace Tervane::Host
