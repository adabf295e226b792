#pragma once
// What Android shows of the app, on the desktop: the trace events of the Android emulation turned
// into the window's surfaces. `share` opens a share sheet beside the phone, `toast` a toast over
// it, `download` a row with progress, `gallery` remembers where a content URI's file is (so
// that a shared photo shows and opens), `moveTaskToBack` sends the window to the back.
//
//   Host::AndroidSurfaces surfaces(window, overlay, statusBarHeight, storageRoot, opener);
//   trace.SetHandler([&](const std::string& key, const std::string& json) { surfaces.Show(key, json); });
//   ... each frame: surfaces.Update(http, now);
//
// GTK main thread only. The window and the overlay outlive it; its share sheets close with it.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop/DownloadPanel.h"
#include "host/desktop/ShareSheet.h"
#include "host/desktop/ToastOverlay.h"
#include "host/desktop/WatchedHttpClient.h"

typedef struct _GtkOverlay GtkOverlay;
typedef struct _GtkWindow GtkWindow;

namespace Tervane::Host {

class AndroidSurfaces {
 public:
  // `statusBarHeight`: window pixels at the top that the phone's status bar takes, where the
  // downloads show.
  AndroidSurfaces(GtkWindow* window, GtkOverlay* overlay, int statusBarHeight, std::filesystem::path storageRoot,
                  ShareSheet::Opener open);
  ~AndroidSurfaces();
  AndroidSurfaces(const AndroidSurfaces&) = delete;
  AndroidSurfaces& operator=(const AndroidSurfaces&) = delete;

  // One trace event (its key and its JSON value); events of other kinds are ignored.
  void Show(const std::string& key, const std::string& json);
  // Each frame: download progress.
  void Update(const WatchedHttpClient& http, double now);

  ToastOverlay& Toasts() { return _toasts; }
  DownloadPanel& Downloads() { return _downloads; }
  // The share sheets open now, oldest first.
  std::vector<ShareSheet*> Sheets() const;
  // The file in the device storage behind a content URI the media store gave, if known.
  std::optional<std::filesystem::path> FileOf(const std::string& uri) const;

 private:
  void Share(ShareSheet::Content content);
  void Close(ShareSheet& sheet);

  GtkWindow* _window;
  std::filesystem::path _storage;
  ShareSheet::Opener _open;
  ToastOverlay _toasts;
  DownloadPanel _downloads;
  std::map<std::string, std::string> _galleryFiles;  // content URI -> path in the storage
  std::vector<std::unique_ptr<ShareSheet>> _sheets;
  std::vector<std::unique_ptr<ShareSheet>> _closed;  // destroyed on the next turn of the main loop
  unsigned _reaper = 0;
};

}  // namespace Tervane::Host
