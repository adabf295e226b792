// The download manager of the Android emulation over real HTTPS on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/android/AndroidEmulation.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"
#include "platform/java.h"

using namespace Tervane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Route = Host::LoopbackServer::Route;

namespace fs = std::filesystem;

namespace {

// Builds the request through the reflected Java calls and enqueues it. The id that `enqueue`
// returns is dropped, so the test learns the outcome only from the trace and the log. Called once
// the current VM is set.
void Save(const std::string& url, const std::string& name) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  Java::Class uriClass = Java::FindClass("android.net.Uri");
  Java::Object uri = uriClass.Call("parse", url);
  Java::Object request = Java::New("android.app.DownloadManager$Request", uri);
  Java::Object manager = activity.Call("getSystemService", "download");
  request.Call("setTitle", name);
  request.Call("setMimeType", "image/jpeg");
  request.Call("setNotificationVisibility", 1);
  request.Call("setDestinationInExternalPublicDir", "Pictures", "Lunavo/" + name);
  manager.CallLong("enqueue", request);
}

TEST(AndroidLoopbackTest, DownloadManagerFetchesOverHttpsIntoTheStorage) {
  std::string body(200000, '\0');
  // Byte i is the low 8 bits of i * 7 (i = 37 gives 259, stored as 3). As 7 is odd, every 256
  // bytes hold each value once, zeros and line ends included, so a cut or text-mode copy shows.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  Host::LoopbackServer server({Route::Body("https://shop.example/media/sofa.jpg", body),
                               Route::Body("https://shop.example/media/gone.jpg", "no", 404)});
  ASSERT_TRUE(server.Start().Ok());
  Host::CurlClient::Options options;
  options.trustedCaPem = server.CertificatePem();
  options.connectTo = server.ConnectTargets();
  options.onlyConnectTo = true;
  Host::CurlClient curl(std::move(options));

  // The process id keeps parallel runs apart, and a folder left under the same id is cleared
  // first.
  fs::path storage = fs::temp_directory_path() / ("tervane-android-loopback-" + std::to_string(::getpid()));
  fs::remove_all(storage);
  Engine::World world;
  std::vector<std::string> warnings;
  world.AddLogSink([&](Engine::LogLevel level, std::string_view text) {
    if (level == Engine::LogLevel::Warning) warnings.emplace_back(text);
  });
  Host::MemoryTrace trace;
  {
    // The inner scope ends the emulation before the stored files are checked; both global pointers
    // are reset to null before that, so neither outlives its target.
    Host::Android::AndroidEmulation android(storage, trace);
    Java::SetCurrentVm(&android);
    Http::SetCurrentClient(&curl);

    Save("https://shop.example/media/sofa.jpg", "sofa.jpg");
    Save("https://shop.example/media/gone.jpg", "gone.jpg");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One file event and one warning make the 2 awaited outcomes. The 20 second limit turns a
    // stuck transfer into failed checks below instead of a hang.
    while ((trace.EventsOf("file").size() + warnings.size()) < 2 && std::chrono::steady_clock::now() < deadline) {
      curl.Poll();
      android.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(android.LiveHandles(), 0u);
    EXPECT_TRUE(android.Violations().empty());
    Java::SetCurrentVm(nullptr);
    Http::SetCurrentClient(nullptr);
  }

  auto files = trace.EventsOf("file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].json, R"({"path":"Pictures/Lunavo/sofa.jpg","bytes":200000})");
  std::ifstream in(storage / "Pictures/Lunavo/sofa.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
  // The 404 carries the body "no", which must not end up stored as a picture.
  EXPECT_FALSE(fs::exists(storage / "Pictures/Lunavo/gone.jpg"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("https://shop.example/media/gone.jpg"));
  fs::remove_all(storage);
}

}  // namespace
