#pragma once
// Android's toasts over the desktop app: one short line near the bottom of the phone screen,
// shown for Android's duration (long: 3.5 s, short: 2 s), one after the other.
//
//   Host::ToastOverlay toasts(GTK_OVERLAY(overlay));
//   toasts.Show("Photo enregistrée dans la galerie.", 1);   // duration: 1 long, 0 short
//
// It never takes the mouse: clicks go through to what is under it. GTK main thread only; its
// timer never fires after it is destroyed. The overlay must outlive it.

#include <deque>
#include <optional>
#include <string>

typedef struct _GtkOverlay GtkOverlay;
typedef struct _GtkWidget GtkWidget;

namespace Tervane::Host {

class ToastOverlay {
 public:
  static constexpr double LongSeconds = 3.5;
  static constexpr double ShortSeconds = 2.0;

  explicit ToastOverlay(GtkOverlay* overlay);
  ~ToastOverlay();
  ToastOverlay(const ToastOverlay&) = delete;
  ToastOverlay& operator=(const ToastOverlay&) = delete;

  // Android's LENGTH_LONG is 1; any other value is LENGTH_SHORT.
  void Show(std::string text, int duration);
  // The toast on the screen now.
  const std::optional<std::string>& Shown() const { return _shown; }
  std::size_t Waiting() const { return _queue.size(); }

 private:
  static int OnTimeout(void* self);
  void Next();

  GtkOverlay* _overlay;
  GtkWidget* _box = nullptr;    // the rounded card, in the overlay
  GtkWidget* _label = nullptr;  // inside it
  unsigned _timer = 0;
  std::deque<std::pair<std::string, double>> _queue;
  std::optional<std::string> _shown;
};

}  // namespace Tervane::Host
