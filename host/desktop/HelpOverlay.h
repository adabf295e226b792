#pragma once
// The help over the phone screen: how the mouse and the keys stand for the phone's touches, its
// back key and the phone's movement in the virtual room. It covers the app until clicked (or F1).
// Its text is sized as the phone's own text would be at the window's scale (15 sp at
// `pixelsPerDp` window pixels a dp) and wraps within the window's width. Its last line says
// "Cliquez pour commencer." the first time it shows and "Cliquez pour fermer." afterwards.
//
//   Host::HelpOverlay help(GTK_OVERLAY(overlay), keyLabels, windowWidth, scale * dpi / 160);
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

  static constexpr double BodySp = 15;

  HelpOverlay(GtkOverlay* overlay, const KeyNames& keys, int windowWidth = 432, double pixelsPerDp = 1.0);
  ~HelpOverlay();
  HelpOverlay(const HelpOverlay&) = delete;
  HelpOverlay& operator=(const HelpOverlay&) = delete;

  void SetShown(bool shown);
  void Toggle() { SetShown(!Shown()); }
  bool Shown() const;
  // The last line, as shown now.
  std::string Hint() const;
  // The body text's size in window pixels.
  double BodyPixels() const { return _bodyPixels; }
  // The help's text, as shown.
  static std::string Text(const KeyNames& keys);

 private:
  GtkOverlay* _overlay;
  GtkWidget* _veil = nullptr;
  GtkWidget* _hint = nullptr;
  bool _shownOnce = false;
  double _bodyPixels = 0;
};

}  // namespace Tervane::Host
