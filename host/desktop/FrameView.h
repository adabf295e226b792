#pragma once
// The engine's view in the window: a drawing area that shows the frames the renderer drew
// off-screen, scaled to the widget (at the display's own pixel density).
//
//   Host::FrameView view(widthInWindowPixels, heightInWindowPixels);
//   gtk_container_add(GTK_CONTAINER(overlay), view.Widget());
//   renderer.ReadScaled(view.PixelWidth(), view.PixelHeight(), rgba);
//   view.Present(rgba);                       // rows top to bottom, RGBA
//
// GTK main thread only. The widget is owned by its container once added; this object keeps a
// reference of its own until it goes.

#include <cstdint>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;

namespace Tervane::Host {

class FrameView {
 public:
  FrameView(int width, int height);
  ~FrameView();
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;

  GtkWidget* Widget() const { return _area; }
  // The size of a frame to present: the widget's size times the display's scale.
  int PixelWidth() const;
  int PixelHeight() const;
  // Shows this frame (PixelWidth() × PixelHeight() RGBA pixels, rows top to bottom) at the next
  // redraw. A frame of another size (the display's scale changed in between) is dropped.
  void Present(const std::vector<std::uint8_t>& rgba, int width, int height);
  bool HasFrame() const { return _surface != nullptr; }

 private:
  static int OnDraw(GtkWidget* widget, void* cr, void* self);

  GtkWidget* _area = nullptr;
  int _width, _height;  // in window pixels
  cairo_surface_t* _surface = nullptr;
};

}  // namespace Tervane::Host
