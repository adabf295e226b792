#pragma once
// The desktop app's commands, behind `tervane gui`, the window of `tervane demo` and
// `tervane install-desktop-entry`.
//
//   if (command == "gui") return Host::DesktopCommand::Gui(argc - 2, argv + 2);
//   if (command == "demo" && Host::DesktopCommand::DisplayAvailable()) {
//     int code = Host::DesktopCommand::Demo(argc - 2, argv + 2);
//     if (code != Host::DesktopCommand::NoWindow) return code;   // else: the headless demo
//   }
//
// One app runs per desktop session: a second `tervane gui LINK` (or the browser, through the
// scheme's desktop entry) hands LINK to the running app, which delivers it as a deep link, and
// ends; without a link it brings the running app's window to the front. Without a session bus
// every launch is an app of its own.
//
// Main thread; each call runs GTK's main loop until the window closes and gives the process's
// exit code: 0 when the window was closed, 2 with one line on stderr for a bad option.

#include <string>

namespace Tervane::Host {

class DesktopCommand {
 public:
  // The name under which the running app is found by a second launch.
  static constexpr const char* ApplicationId = "app.tervane.Tervane";
  // Demo(): no window could be opened here; the caller runs the headless demo instead.
  static constexpr int NoWindow = -1;

  // `tervane gui [--url https://host] [--screen WxH[@dpi][,safe x,y,w,h]] [--storage DIR]
  //  [--scale F] [--help-overlay first|always|never] [--trace FILE] [--record FILE.json] [LINK]`
  static int Gui(int argc, char** argv);
  // `tervane demo` with a window: the demo shop served over HTTPS on loopback, opened in the app.
  // Takes the options of Gui but --url.
  static int Demo(int argc, char** argv);
  // `tervane install-desktop-entry`: the desktop entry under the user's data folder, handing links
  // to `launcher gui` (this program itself when launcher is empty).
  static int InstallDesktopEntry(int argc, char** argv, const std::string& launcher);

  // A display is there to open a window on (X11 or Wayland, and GTK can open it).
  static bool DisplayAvailable();
  static std::string Usage();
};

}  // namespace Tervane::Host
