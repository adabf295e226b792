#pragma once
// The help over the phone screen: how the mouse and the keys stand for the phone's touches, its
// back key and the phone's movement in the virtual room. It covers the app until clicked (or F1).
//
//   Host::HelpOverlay help(GTK_OVERLAY(overlay), keyLabels);
//   help.SetShown(true);     // on first start
//   help.Toggle();           // F1
//
// GTK main thread only; the overlay outlives it.

#include <string>

typedef struct _GtkOverlay GtkOverlay;
typedef struct _GtkWidget GtkWidget;

namespace Tervane::Host {

class HelpOverlay {
 public:
  // The keys of the room as the keyboard shows them, in the order forward, left, back, right,
  // up, down ("W A S D E Q" on a US keyboard).
  struct KeyNames {
    std::string forward = "W", left = "A", back = "S", right = "D", up = "E", down = "Q";
  };

  HelpOverlay(GtkOverlay* overlay, const KeyNames& keys);
  ~HelpOverlay();
  HelpOverlay(const HelpOverlay&) = delete;
  HelpOverlay& operator=(const HelpOverlay&) = delete;

  void SetShown(bool shown);
  void Toggle() { SetShown(!Shown()); }
  bool Shown() const;
  // The help's text, as shown.
  static std::string Text(const KeyNames& keys);

 private:
  GtkOverlay* _overlay;
  GtkWidget* _veil = nullptr;
};

}  // namespace Tervane::Host
