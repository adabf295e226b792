/*
 * Turns a command line into one GTK application and runs it until its window closes. Gui and Demo
 * read the options, settle the web address, check for a display and hand over to Run, which
 * connects the application's signals to the handlers of Running. The handlers build the app
 * through Ensure at the first activation or link, and later calls reach that same app. When
 * another process already owns the application id, the handlers run there instead, and this
 * process reports the hand-over and ends. Everything the signals touch lives in the Running object
 * on Run's stack, so it has to outlast the main loop and every source that points to it.
 */
#include "host/desktop/DesktopCommand.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "host/desktop/DemoShop.h"
#include "host/desktop/DesktopApp.h"
#include "host/desktop/DesktopEntry.h"
#include "host/desktop/ScreenOption.h"
#include "host/headless/CommandLine.h"
#include "host/trace/JsonLinesTrace.h"
#include "shell/AppConfig.h"

namespace Tervane::Host {

namespace fs = std::filesystem;

namespace {

// Filled by Parse before any window exists and read by Ensure when the app is built. An empty
// optional means the option was not given, and the default is then chosen where the value is used.
// A scale of 0 can come from the default alone, as Parse refuses anything under 0.1.
struct Options {
  std::optional<std::string> url;
  std::optional<std::string> link;
  Engine::ScreenInfo screen;
  double scale = 0;
  std::optional<fs::path> storage;
  DesktopApp::Help help = DesktopApp::Help::FirstStart;
  std::optional<fs::path> traceFile;
  std::optional<fs::path> recordFile;
};


// Reads the window's options (and --url for gui): nothing when the command goes on, else its exit
// code after one line on stderr (or the usage for --help).
std::optional<int> Parse(int argc, char** argv, bool allowUrl, Options& o) {
  // The demo's own options (--headless, --out) were read and taken out before.
  CommandLine line(allowUrl ? "tervane gui" : "tervane demo", allowUrl ? CommandLine::GuiUsage : CommandLine::DemoUsage);
  // Registered for gui alone, because the demo sets the address of its own shop and must not take
  // another.
  if (allowUrl) line.Value("--url", "an address");
  line.WindowOptions();
  if (auto code = line.Read(argc, argv)) return code;
  o.url = line.Get("--url");
  if (auto v = line.Get("--screen")) {
    auto screen = ScreenOption::Parse(*v);
    if (!screen) return line.Refuse(screen.Error().Text());
    o.screen = screen.Value();
  }
  if (auto v = line.Get("--storage")) {
    if (v->empty()) return line.Refuse("--storage needs a folder");
    // Resolved against the working folder at launch, so that a later change of folder could not
    // move the storage.
    o.storage = fs::absolute(*v);
  }
  if (auto v = line.Get("--scale")) {
    char* end = nullptr;
    o.scale = std::strtod(v->c_str(), &end);
    // Text after the number, as in "1.5x", leaves end on the "x" and is refused. An empty value
    // parses as 0 and fails the range. The range test is written as a negation because "nan"
    // compares false with both bounds and would slip through the plain opposite test.
    if (!end || *end || !(o.scale >= 0.1 && o.scale <= 4)) return line.Refuse("--scale must be a number from 0.1 to 4");
  }
  if (auto v = line.Get("--help-overlay")) {
    if (*v == "first")
      o.help = DesktopApp::Help::FirstStart;
    else if (*v == "always")
      o.help = DesktopApp::Help::Always;
    else if (*v == "never")
      o.help = DesktopApp::Help::Never;
    else
      return line.Refuse("--help-overlay must be first, always or never, not \"" + *v + "\"");
  }
  if (auto v = line.Get("--trace")) {
    if (v->empty()) return line.Refuse("--trace needs a file");
    o.traceFile = fs::path(*v);
  }
  if (auto v = line.Get("--record")) {
    if (v->empty()) return line.Refuse("--record needs a scenario file to write");
    // Made absolute before the folder check below: a bare "session.json" has an empty parent path,
    // which would be refused, while its absolute form has the working folder as parent.
    o.recordFile = fs::absolute(*v);
    // Said now rather than when the session ends and the file cannot be written.
    if (std::error_code ec; !fs::is_directory(o.recordFile->parent_path(), ec))
      return line.Refuse("--record: there is no folder " + o.recordFile->parent_path().string());
    // A file that does not exist yet passes, since is_directory answers false for it; the error
    // code overload keeps a failed lookup from throwing.
    if (std::error_code ec; fs::is_directory(*o.recordFile, ec))
      return line.Refuse("--record: " + o.recordFile->string() + " is a folder, not a scenario file");
  }
  const auto& arguments = line.Arguments();
  if (arguments.size() > 1) return line.Refuse("unexpected argument \"" + arguments[1] + "\"");
  if (!arguments.empty()) {
    if (arguments[0].rfind("tervane:", 0) != 0)
      return line.Refuse("\"" + arguments[0] + "\" is not a link of the app (tervane://...); the site's address goes after --url");
    o.link = arguments[0];
  }
  return std::nullopt;
}

// The application of this process: the app's window, made at the first activation or link.
struct Running {
  Options options;
  // Empty for gui. It also keeps alive what it captures, the demo's shop, until Run returns, which
  // is after the app is gone.
  std::function<void(DesktopApp::Config&)> fill;  // what the command adds (the demo's shop)
  GtkApplication* gtk = nullptr;
  // Declared before app so that it is destroyed after it: the app is given a raw pointer to this
  // trace in Config::forward.
  std::unique_ptr<JsonLinesTrace> trace;
  std::unique_ptr<DesktopApp> app;
  // Anything but 0 takes precedence over the status of the main loop when Run returns.
  int exitCode = 0;
  // The id of the idle source that will destroy the app, or 0 when none is pending.
  unsigned closing = 0;
  bool primary = false;  // this process runs the app (GApplication's startup ran here)

  // Builds the app unless it exists, in which case launchUrl is ignored. On failure it prints the
  // reason, sets exitCode to 1 and leaves app null; no window then joins the application, so its
  // main loop has nothing to stay for and ends.
  bool Ensure(std::optional<std::string> launchUrl) {
    if (app) return true;
    DesktopApp::Config config;
    config.screen = options.screen;
    config.sim = DesktopApp::DefaultRoom(options.screen);
    config.scale = options.scale;
    config.storage = options.storage.value_or(fs::path(g_get_user_data_dir()) / "tervane" / "storage");
    config.launchUrl = std::move(launchUrl);
    config.help = options.help;
    config.helpShownMarker = fs::path(g_get_user_config_dir()) / "tervane" / "help-shown";
    config.application = gtk;
    if (options.recordFile) config.record = *options.recordFile;
    // Opened before the app is created, so that the events of its start can be traced too. A trace
    // file that cannot be opened stops the launch instead of giving a session without its trace.
    if (options.traceFile) {
      // Each line: the seconds since the app started, then the event.
      trace = std::make_unique<JsonLinesTrace>(*options.traceFile, [start = std::chrono::steady_clock::now()] {
        // The steady clock keeps the times from jumping when the system time is set. The start is
        // captured once, when the lambda is made.
        return "\"t\":" + JsonNumber(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      });
      if (auto failed = trace->Failure()) {
        std::cerr << "tervane: " << failed->Text() << "\n";
        exitCode = 1;
        return false;
      }
      config.forward = trace.get();
    }
    config.onRecordingLost = [this] { exitCode = 1; };
    // Runs last, so what the command sets wins over the values above.
    if (fill) fill(config);
    auto made = DesktopApp::Create(std::move(config));
    if (!made) {
      std::cerr << "tervane: the app cannot start: " << made.Error().Text() << "\n";
      exitCode = 1;
      return false;
    }
    app = std::move(made.Value());
    app->onCloseRequest = [this] {
      // The app must not be destroyed inside its own callback, so the work is put off to the main
      // loop. A second request while one is pending finds closing set and adds nothing.
      if (!closing)
        closing = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer self) -> gboolean {
              auto& r = *static_cast<Running*>(self);
              // Cleared because the source ends with this call; OnShutdown would otherwise try to
              // remove an id that no longer exists.
              r.closing = 0;
              r.app.reset();  // the window goes with it, and the application ends with its last window
              return G_SOURCE_REMOVE;
            },
            this, nullptr);
    };
    std::cout << "tervane: the app shows " << AR::AppConfig::WebUrl() << "; device storage "
              << options.storage.value_or(fs::path(g_get_user_data_dir()) / "tervane" / "storage").string()
              << std::endl;
    return true;
  }

  // Reached by a launch without a link, from this process or a later one: the first builds the
  // app, the others bring its window forward.
  static void OnActivate(GApplication*, gpointer self) {
    auto& r = *static_cast<Running*>(self);
    if (r.app)
      r.app->Present();
    else
      r.Ensure(std::nullopt);
  }

  // Handles the links of this launch or of a later one handed over by GApplication, in their
  // order. Arguments outside the app's scheme are reported and skipped.
  static void OnOpen(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    auto& r = *static_cast<Running*>(self);
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      std::string link = uri ? uri : "";
      g_free(uri);
      if (link.rfind("tervane:", 0) != 0) {
        std::cerr << "tervane: \"" << link << "\" is not a link of the app, ignored\n";
        continue;
      }
      // The first link of a launch that starts the app is its launch link; later ones are
      // delivered to the running app.
      if (!r.app) {
        // A failed start ends the loop, or each further link would try again and print the same
        // failure.
        if (!r.Ensure(link)) return;
      } else {
        r.app->DeliverLink(link);
      }
    }
    // Still no app here means that no argument was a link of the app; it opens without one rather
    // than ending with no window.
    if (!r.app) r.Ensure(std::nullopt);
  }

  // Runs in the process that owns the app once its main loop has ended, by a closed window or by a
  // signal. The pending idle source is removed because it points to the Running object, which is
  // about to go.
  static void OnShutdown(GApplication*, gpointer self) {
    auto& r = *static_cast<Running*>(self);
    if (r.closing) g_source_remove(r.closing);
    r.closing = 0;
    r.app.reset();
  }
};

// Runs the application to its end and gives the process's exit code. The signal handlers receive
// the address of the local Running object, so it must stay in place until the application is
// released.
int Run(Options options, std::function<void(DesktopApp::Config&)> fill) {
  Running running;
  running.options = std::move(options);
  running.fill = std::move(fill);
  running.gtk = gtk_application_new(DesktopCommand::ApplicationId, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(running.gtk, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Running*>(self)->primary = true;
                   }),
                   &running);
  g_signal_connect(running.gtk, "activate", G_CALLBACK(Running::OnActivate), &running);
  g_signal_connect(running.gtk, "open", G_CALLBACK(Running::OnOpen), &running);
  g_signal_connect(running.gtk, "shutdown", G_CALLBACK(Running::OnShutdown), &running);
  // Ctrl-C in the terminal, or a session ending: the app closes as when its window closes.
  auto quit = +[](gpointer gtk) -> gboolean {
    g_application_quit(G_APPLICATION(gtk));
    // The source stays, since its id is removed by hand after the main loop; one that had removed
    // itself would leave a dead id there.
    return G_SOURCE_CONTINUE;
  };
  const guint signals[] = {g_unix_signal_add(SIGINT, quit, running.gtk), g_unix_signal_add(SIGTERM, quit, running.gtk),
                           g_unix_signal_add(SIGHUP, quit, running.gtk)};
  // GApplication only sees the link: the options are this process's own, read above.
  std::string program = "tervane";
  std::string link = running.options.link.value_or("");
  char* args[] = {program.data(), link.data(), nullptr};
  // The count decides which signal follows: 2 passes the link and leads to "open", 1 hides the
  // second entry and leads to "activate".
  int status = g_application_run(G_APPLICATION(running.gtk), running.options.link ? 2 : 1, args);
  // Startup runs only in the process that owns the application id, so a successful run without it
  // means the call went to another process.
  if (!running.primary && status == 0)
    std::cout << (running.options.link ? "tervane: the link went to the app that is running"
                                       : "tervane: the app is already running; its window came to the front")
              << std::endl;
  for (guint id : signals) g_source_remove(id);
  // The app goes before the trace is finished, because it may write events to it until its end.
  running.app.reset();
  g_object_unref(running.gtk);
  // A trace cut short is said, not left to look whole.
  if (running.trace)
    if (auto done = running.trace->Finish(); !done) {
      std::cerr << "tervane: the trace is incomplete: " << done.Error().Text() << "\n";
      running.exitCode = 1;
    }
  // A start that failed leaves the main loop with status 0, so the code noted in Running decides
  // first.
  return running.exitCode != 0 ? running.exitCode : status;
}

}  // namespace

std::string DesktopCommand::Usage() {
  return std::string("  tervane gui ") + CommandLine::GuiUsage + "\n  tervane demo " + CommandLine::DemoUsage +
         "\n  tervane install-desktop-entry\n";
}

// A variable that is set but empty counts as absent. gtk_init_check also initialises GTK and
// answers false where gtk_init would end the process.
bool DesktopCommand::DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  return gtk_init_check(nullptr, nullptr);
}

int DesktopCommand::Gui(int argc, char** argv) {
  Options options;
  if (auto code = Parse(argc, argv, true, options)) return *code;
  std::optional<std::string> url = options.url;
  // The option wins over the environment, and an empty variable is ignored. With neither, the
  // address AppConfig already holds stays.
  if (!url)
    if (const char* env = std::getenv("TERVANE_WEB_URL"); env && *env) url = std::string(env);
  if (url)
    if (auto bad = AR::AppConfig::SetWebUrl(*url)) {
      std::cerr << "tervane gui: " << bad->Text() << "\n";
      return 2;
    }
  if (!DisplayAvailable()) {
    std::cerr << "tervane gui: no display to open the window on (DISPLAY or WAYLAND_DISPLAY)\n";
    return 1;
  }
  return Run(std::move(options), nullptr);
}

int DesktopCommand::Demo(int argc, char** argv) {
  Options options;
  if (auto code = Parse(argc, argv, false, options)) return *code;
  // Asked after the options are read, so a bad option is refused before any fallback, and before
  // the shop is made, so none is served without a window.
  if (!DisplayAvailable()) return NoWindow;
  auto shop = DemoShop::Create();
  if (!shop) {
    std::cerr << "tervane demo: the demo shop cannot be served: " << shop.Error().Text() << "\n";
    return 1;
  }
  // Gives 1 and not 2 as in Gui: this address comes from the shop, not from the person's options.
  if (auto bad = AR::AppConfig::SetWebUrl(shop.Value().Url())) {
    std::cerr << "tervane demo: " << bad->Text() << "\n";
    return 1;
  }
  // A std::function must be copyable, so its copies share one shop through this pointer.
  auto served = std::make_shared<DemoShop>(std::move(shop.Value()));
  return Run(std::move(options), [served](DesktopApp::Config& config) {
    config.routes = served->Routes();
    config.extraCertificateNames = served->Hosts();
  });
}

int DesktopCommand::InstallDesktopEntry(int argc, char** argv, const std::string& launcher) {
  CommandLine line("tervane install-desktop-entry", "");
  if (auto code = line.Read(argc, argv)) return *code;
  if (!line.Arguments().empty()) return line.Refuse("takes no arguments");
  std::error_code ec;
  // The link /proc/self/exe names the running binary. Only this lookup can set ec; a given
  // launcher is used as it stands.
  fs::path self = launcher.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(launcher);
  if (ec) {
    std::cerr << "tervane install-desktop-entry: cannot find this program's path: " << ec.message() << "\n";
    return 1;
  }
  auto written = DesktopEntry::Install(self, g_get_user_data_dir());
  if (!written) {
    std::cerr << "tervane install-desktop-entry: " << written.Error().Text() << "\n";
    return 1;
  }
  std::cout << "tervane: " << written.Value().string() << " now hands tervane:// links to " << self.string()
            << " gui\n";
  return 0;
}

}  // namespace Tervane::Host
