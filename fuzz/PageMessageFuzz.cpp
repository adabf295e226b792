// The page message path: a message of any bytes, from the site's top frame, from a frame inside
// it or from another origin, goes through the bridge to the Android emulation of a headless app.
// After each message every Java handle is released and the emulation saw no misuse; the app
// keeps running for the next message.
//
// Input: the first byte picks the sender (bit 0: inside a frame; bits 1-2: the site, another
// origin, no origin, the site with a trailing slash), the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzCheck.h"
#include "host/android/AndroidEmulation.h"
#include "host/headless/HeadlessApp.h"
#include "host/headless/HeadlessWebView.h"
#include "host/trace/Trace.h"
#include "shell/AppConfig.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* Site = "https://boutique.example";

struct App {
  App() {
    Tervane::Fuzz::Check(!Tervane::AR::AppConfig::SetWebUrl(Site).has_value(), "the web URL was refused");
    dir = fs::temp_directory_path() / ("tervane-fuzz-page-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    Tervane::Host::HeadlessApp::Config config;
    config.storage = dir / "storage";
    config.routes = {Tervane::Host::LoopbackServer::Route::Body(std::string(Site) + "/plan.pdf", "%PDF-1.4")};
    app = std::make_unique<Tervane::Host::HeadlessApp>(std::move(config), trace);
    app->Frames(2);
    app->AfterStep();
    std::atexit([] { fs::remove_all(Instance().dir); });
  }
  static App& Instance() {
    static App instance;
    return instance;
  }
  fs::path dir;
  Tervane::Host::MemoryTrace trace;
  std::unique_ptr<Tervane::Host::HeadlessApp> app;
};

}  // namespace

// The app starts here, before the first input, so that what it keeps for its lifetime is not
// taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  App::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  App& state = App::Instance();
  const bool top = (data[0] & 1) == 0;
  std::optional<std::string> origin;
  switch ((data[0] >> 1) & 3) {
    case 0: origin = Site; break;
    case 1: origin = "https://autre.example"; break;
    case 2: break;
    case 3: origin = std::string(Site) + "/"; break;
  }
  std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
  state.trace.Clear();  // the trace of one message at a time, or it grows with the run
  state.app->WebView()->PostMessage(message, origin, top);
  state.app->Frames(2);
  state.app->AfterStep();
  auto& android = state.app->Android();
  Tervane::Fuzz::Check(android.LiveHandles() == 0, "Java handles left unreleased after: " + message);
  Tervane::Fuzz::Check(android.Violations().empty(),
                       "bridge misuse after: " + message + ": " + (android.Violations().empty() ? "" : android.Violations()[0]));
  return 0;
}
