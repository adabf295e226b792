#pragma once
// What the desktop tests share: a fresh folder of the test's own, a file's bytes, turns of the
// GLib main loop, the private display with GTK on it, and AppWindowTest, the fixture of the
// tests that drive the whole app in its window by synthetic input.
//
//   class MyWindow : public DesktopTests::AppWindowTest {
//    protected:
//     MyWindow() : AppWindowTest("my-window", KeepDir::Never) {}
//   };
//   TEST_F(MyWindow, Opens) {
//     auto app = Tervane::Host::DesktopApp::Create(std::move(config));
//     ASSERT_TRUE(app) << app.Error().Text();
//     _app = std::move(app.Value());
//     ASSERT_TRUE(PageAt(home));
//     TapControl("Poser ici");
//   }
//
// Main thread only: GTK, the web view and the X connection are all tied to it.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "XTestInput.h"
#include "host/desktop/DesktopApp.h"
#include "host/trace/Trace.h"

namespace DesktopTests {

// An empty folder under the system's temporary one, named after the test and this process.
std::filesystem::path FreshTempDir(const std::string& name);

// All the bytes of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// Turns the GLib main loop, where the window's frames, input and the browser's callbacks all
// arrive, until `done` or the deadline; `afterTurn` runs after each turn. False at the deadline.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               const std::function<void()>& afterTurn = {});
void PumpFor(std::chrono::milliseconds time);

// Runs what is due now (bounded: a busy page may always have something due).
void Settle();

// The private display, and GTK on it: why the tests `forWhat` cannot have them ("" when they can).
std::string GtkDisplaySkipReason(const std::string& forWhat);

// The app in its window on the private display, with synthetic input through the X server, a
// fresh folder for the test (`_dir`) and the app's trace. The test creates `_app`; the fixture
// ends it.
class AppWindowTest : public ::testing::Test {
 protected:
  // Whether the test's folder stays after a failed test, for the record.
  enum class KeepDir { Never, OnFailure };

  AppWindowTest(std::string dirName, KeepDir keep) : _dirName(std::move(dirName)), _keep(keep) {}

  static std::string& SkipReason();
  // Once per process: a display, GTK on it, the X server's test extension and the web view.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  ::WebKitWebView* Page() const;

  // Runs a script in the page (or another view) and gives the text it returns.
  std::optional<std::string> Eval(const std::string& script);
  std::optional<std::string> Eval(::WebKitWebView* view, const std::string& script);

  // Waits until the page shows `url`, loaded, and the demo shop's script on it has run.
  bool PageAt(const std::string& url);

  glm::ivec2 WindowOrigin() const;
  // A click at a point of the window (its own coordinates).
  void ClickWindow(glm::vec2 at);
  // A click on a shown control of the engine's UI, by label or object name.
  void TapControl(const std::string& label);

  std::unique_ptr<XTestInput> _input;
  std::filesystem::path _dir;
  Tervane::Host::MemoryTrace _trace;
  std::unique_ptr<Tervane::Host::DesktopApp> _app;

 private:
  std::string _dirName;
  KeepDir _keep;
};

}  // namespace DesktopTests
