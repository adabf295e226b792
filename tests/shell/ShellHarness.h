#pragma once
// The app in-process on the headless host, with its trace in memory and its device storage in a
// fresh temporary folder, for the shell's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/android/AndroidEmulation.h"
#include "host/headless/HeadlessApp.h"
#include "host/headless/HeadlessWebView.h"
#include "host/trace/Trace.h"
#include "shell/AppConfig.h"

namespace ShellTests {

namespace fs = std::filesystem;

inline constexpr const char* Site = "https://boutique.example";

class ShellHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tervane::AR::AppConfig::SetWebUrl(Site).has_value());
    _dir = fs::temp_directory_path() /
           ("tervane-shell-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(_dir);
  }
  void TearDown() override {
    if (_app) {
      _app->AfterStep();
      EXPECT_EQ(_app->Android().LiveHandles(), 0u) << "a Java handle was left unreleased";
      EXPECT_TRUE(_app->Android().Violations().empty())
          << "first violation: " << (_app->Android().Violations().empty() ? "" : _app->Android().Violations()[0]);
    }
    _app.reset();
    fs::remove_all(_dir);
  }

  // Starts the app (and runs the start-up frame plus the page load) with these routes.
  void Start(std::vector<Tervane::Host::LoopbackServer::Route> routes = {},
             std::optional<std::string> launchUrl = std::nullopt) {
    Tervane::Host::HeadlessApp::Config config;
    config.storage = _dir / "storage";
    config.routes = std::move(routes);
    config.launchUrl = std::move(launchUrl);
    _app = std::make_unique<Tervane::Host::HeadlessApp>(std::move(config), _trace);
    _app->Frames(2);
    _app->AfterStep();
  }

  void Post(const std::string& message, std::optional<std::string> origin = std::nullopt, bool top = true) {
    _app->WebView()->PostMessage(message, origin, top);
    _app->AfterStep();
  }

  // Runs frames until `key` has at least `count` events, for at most `limit` frames.
  void RunUntil(const char* key, std::size_t count = 1, int limit = 600) {
    for (int i = 0; i < limit && _trace.EventsOf(key).size() < count; ++i) _app->Frame();
    _app->AfterStep();
  }

  std::vector<std::string> Events(const char* key) const {
    std::vector<std::string> out;
    for (auto& e : _trace.EventsOf(key)) out.push_back(e.json);
    return out;
  }
  std::vector<std::string> Logs(const char* level) const {
    std::vector<std::string> out;
    std::string tag = std::string("{\"level\":\"") + level + "\",\"text\":";
    for (auto& e : _trace.EventsOf("log"))
      if (e.json.rfind(tag, 0) == 0) out.push_back(e.json.substr(tag.size(), e.json.size() - tag.size() - 1));
    return out;
  }
  // Every event but the log lines, in order: what the user and the page would see.
  std::vector<std::string> Effects() const {
    std::vector<std::string> out;
    for (auto& e : _trace.Events())
      if (e.key != "log") out.push_back(e.key + " " + e.json);
    return out;
  }
  std::vector<std::string> FilesIn(const std::string& folder) const {
    std::vector<std::string> out;
    fs::path root = _dir / "storage" / folder;
    if (!fs::exists(root)) return out;
    for (auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), _dir / "storage").string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path _dir;
  Tervane::Host::MemoryTrace _trace;
  std::unique_ptr<Tervane::Host::HeadlessApp> _app;
};

}  // namespace ShellTests
