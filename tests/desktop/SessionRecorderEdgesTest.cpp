// A recorded session at its edges: a path that cannot take the scenario is refused when the app
// starts; a scenario that cannot be put in place is reported as lost every time it is asked for,
// with nothing half-written left beside it; a download that failed after its status fails in the
// replay too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FixedHttpClient.h"
#include "WindowTestSupport.h"
#include "host/desktop/DesktopCommand.h"
#include "host/desktop/RecordedHttpClient.h"
#include "host/desktop/SessionRecorder.h"
#include "host/headless/LoopbackServer.h"
#include "host/headless/Scenario.h"
#include "host/http/CurlClient.h"

namespace Tervane::Host {
namespace {

namespace fs = std::filesystem;

using DesktopTests::FixedHttpClient;
using DesktopTests::FreshTempDir;

TEST(SessionRecorderEdges, TheRecordOptionRefusesAPathThatCannotBeTheScenario) {
  const fs::path dir = FreshTempDir("record-option");
  fs::create_directories(dir / "taken");
  struct Case {
    const char* what;
    fs::path path;
  };
  for (const Case& c : {Case{"in a missing folder", dir / "missing" / "journey.json"},
                        Case{"an existing folder", dir / "taken"}}) {
    std::string option = "--record", path = c.path.string();
    std::vector<char*> args = {option.data(), path.data()};
    EXPECT_EQ(DesktopCommand::Gui(static_cast<int>(args.size()), args.data()), 2) << c.what;
  }
  fs::remove_all(dir);
}

TEST(SessionRecorderEdges, AScenarioThatCannotBePutInPlaceIsLostEachTimeAndLeavesNoTemporary) {
  const fs::path dir = FreshTempDir("record-finish");
  const fs::path target = dir / "journey.json";
  fs::create_directories(target);  // a folder where the file should go: the final rename fails
  SessionRecorder recorder(target, {.webUrl = "https://shop.test"});
  recorder.Frame(1, 0, {}, {});
  recorder.EndFrame();

  auto first = recorder.Finish("end");
  ASSERT_FALSE(first);
  EXPECT_NE(first.Error().Text().find(target.string()), std::string::npos) << first.Error().Text();
  auto again = recorder.Finish("end");
  ASSERT_FALSE(again) << "a second call reported the lost recording as written";
  EXPECT_EQ(again.Error().Text(), first.Error().Text());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"journey.json"}) << "a temporary was left beside it";
  EXPECT_TRUE(fs::is_empty(target));
  fs::remove_all(dir);
}

// The client keeps the status of a transfer cut after its headers and drops the body: recorded
// as an empty answer, the replay would give the app a success where it had a failure.
TEST(SessionRecorderEdges, ADownloadThatFailedAfterItsStatusFailsInTheReplayToo) {
  const fs::path dir = FreshTempDir("record-cut");
  SessionRecorder recorder(dir / "cut.json", {.webUrl = "https://shop.test"});
  FixedHttpClient inner;
  RecordedHttpClient http(inner, &recorder);
  recorder.Frame(1, 0, {}, {});
  recorder.EndFrame();
  recorder.Frame(2, 0.016, {}, {});
  auto request = http.Get("https://shop.test/sofa.glb");
  recorder.EndFrame();
  recorder.Frame(3, 0.016, {}, {});
  inner.made[0]->done = true;
  inner.made[0]->response.status = 200;
  inner.made[0]->response.error = "transfer closed with 4096 bytes remaining to read";
  http.Poll();
  recorder.EndFrame();

  auto read = Scenario::Read(recorder.Json("end"), dir.string());
  ASSERT_TRUE(read) << read.Error().Text();
  ASSERT_EQ(read.Value().routes.size(), 1u);
  const RouteSpec& recorded = read.Value().routes[0];
  EXPECT_EQ(recorded.frames, 1);

  // Served as the runner serves its routes, fetched as the app fetches.
  LoopbackServer::Route route;
  route.url = recorded.url;
  route.file = recorded.file;
  route.body = recorded.body;
  route.status = recorded.status;
  route.stallAfterBytes = recorded.stallAfterBytes;
  route.closeAfterBytes = recorded.closeAfterBytes;
  LoopbackServer server({route});
  auto started = server.Start();
  ASSERT_TRUE(started) << started.Error().Text();
  CurlClient::Options options;
  options.trustedCaPem = server.CertificatePem();
  options.connectTo = server.ConnectTargets();
  options.onlyConnectTo = true;
  CurlClient client(options);
  auto replayed = client.Get(recorded.url);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!replayed->Done() && std::chrono::steady_clock::now() < deadline) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(replayed->Done());
  EXPECT_FALSE(replayed->Result().Ok()) << "the replay answered " << replayed->Result().body.size() << " bytes";
  EXPECT_EQ(replayed->Result().status, 200);
  fs::remove_all(dir);
}

// An answer whose body cannot be kept (here its folder is taken by a file) would replay as
// unreachable: the recording is still written, but reported as incomplete, not as a success.
TEST(SessionRecorderEdges, AnAnswerThatCannotBeWrittenMakesTheRecordingFail) {
  const fs::path dir = FreshTempDir("record-body");
  std::ofstream(dir / "journey.http") << "not a folder";
  SessionRecorder recorder(dir / "journey.json", {.webUrl = "https://shop.test"});
  FixedHttpClient inner;
  RecordedHttpClient http(inner, &recorder);
  recorder.Frame(1, 0, {}, {});
  recorder.EndFrame();
  recorder.Frame(2, 0.016, {}, {});
  auto request = http.Get("https://shop.test/sofa.glb");
  inner.made[0]->done = true;
  inner.made[0]->response.status = 200;
  inner.made[0]->response.body = {1, 2, 3};
  http.Poll();
  recorder.EndFrame();

  auto finished = recorder.Finish("end");
  ASSERT_FALSE(finished) << "the recording lacks an answer but was reported as written";
  EXPECT_NE(finished.Error().Text().find("https://shop.test/sofa.glb is not recorded"), std::string::npos)
      << finished.Error().Text();
  auto read = Scenario::Read(DesktopTests::ReadFile(dir / "journey.json"), dir.string());
  ASSERT_TRUE(read) << "what could be kept is kept: " << read.Error().Text();
  EXPECT_TRUE(read.Value().routes.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace Tervane::Host
