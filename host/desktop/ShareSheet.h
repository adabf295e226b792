#pragma once
// Android's share sheet on the desktop: a small window beside the phone that lists what the app
// shares (subject, text, image) with "Copier" (to the clipboard) and "Ouvrir" (the link in the
// text, else the shared file, with the desktop's default application), and "Fermer". What is
// shared scrolls when it is taller than the screen leaves room for, so the buttons stay on it;
// a line under the buttons says, in French, what the last one did (the desktop's reason for a
// failure goes to the log).
//
//   ShareSheet::Content content{.subject = "Canapé Oslo", .text = "https://shop.example/p/oslo"};
//   auto sheet = std::make_unique<ShareSheet>(mainWindow, content, opener, [&](ShareSheet& s) { drop(s); });
//
// GTK main thread only. `onClose` runs when the person closes the sheet (the button or the
// window's close box); the owner then destroys the sheet, not inside the call (the window is
// still dispatching). Destroying the sheet closes its window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/engine.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace Tervane::Host {

class ShareSheet {
 public:
  // Opens a URI with the desktop (a browser for a link, a viewer for a file).
  using Opener = std::function<Engine::Result<bool>(const std::string& uri)>;

  struct Content {
    std::optional<std::string> type, subject, text, stream, chooserTitle;
    // The file of `stream` in the device storage, when it names one.
    std::optional<std::filesystem::path> file;
  };

  ShareSheet(GtkWindow* parent, Content content, Opener open, std::function<void(ShareSheet&)> onClose);
  ~ShareSheet();
  ShareSheet(const ShareSheet&) = delete;
  ShareSheet& operator=(const ShareSheet&) = delete;

  GtkWindow* Window() const;
  const Content& Shared() const { return _content; }
  // The address "Ouvrir" opens: the first http(s) link in the text, else the file; "" for none.
  std::string OpenTarget() const;
  // What the buttons do.
  void Copy();
  void Open();
  // The line under the buttons.
  std::string Status() const;

  // The first http:// or https:// link in `text`, up to the first space; "" when there is none.
  static std::string FirstLink(const std::string& text);

 private:
  struct Signals;

  Content _content;
  Opener _open;
  std::function<void(ShareSheet&)> _onClose;
  GtkWidget* _window = nullptr;
  GtkWidget* _status = nullptr;  // says what the last button did
};

}  // namespace Tervane::Host
