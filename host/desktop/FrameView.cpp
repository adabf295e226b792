/*
 * Puts frames of RGBA bytes on screen through a GTK drawing area. Present copies a frame into a
 * cairo image surface and queues a redraw; OnDraw later paints that surface when GTK asks for it.
 * The surface is the only state the two share, so GTK can repaint at any time without a new frame.
 */
#include "host/desktop/FrameView.h"

#include <gtk/gtk.h>

#include <cstring>

namespace Tervane::Host {

FrameView::FrameView(int width, int height) : _width(width), _height(height) {
  _area = gtk_drawing_area_new();
  // A new widget's reference is floating. Sinking it makes it this object's own, so the widget
  // outlives its removal from a container.
  g_object_ref_sink(_area);
  gtk_widget_set_size_request(_area, width, height);
  gtk_widget_add_events(_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_widget_set_can_focus(_area, TRUE);
  g_signal_connect(_area, "draw", G_CALLBACK(OnDraw), this);
}

FrameView::~FrameView() {
  // A container may still hold the widget after this, and its next draw would call OnDraw with a
  // dangling `self`.
  g_signal_handlers_disconnect_by_data(_area, this);
  if (_surface) cairo_surface_destroy(_surface);
  g_object_unref(_area);
}

int FrameView::PixelWidth() const { return _width * gtk_widget_get_scale_factor(_area); }
int FrameView::PixelHeight() const { return _height * gtk_widget_get_scale_factor(_area); }

void FrameView::Present(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (width != PixelWidth() || height != PixelHeight() ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return;
  // The surface is reused from frame to frame and made anew only when the pixel size changes.
  if (!_surface || cairo_image_surface_get_width(_surface) != width ||
      cairo_image_surface_get_height(_surface) != height) {
    if (_surface) cairo_surface_destroy(_surface);
    _surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    const double scale = gtk_widget_get_scale_factor(_area);
    // At scale 2 a view 400 wide has an 800 pixel surface, which this makes cairo draw 400 units
    // wide.
    cairo_surface_set_device_scale(_surface, scale, scale);
  }
  // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards.
  cairo_surface_flush(_surface);
  unsigned char* data = cairo_image_surface_get_data(_surface);
  // Rows are stepped by cairo's stride, which may be more than width * 4.
  const int stride = cairo_image_surface_get_stride(_surface);
  // Cairo's RGB24 is a native-endian 0xXXRRGGBB word per pixel.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x, in += 4)
      out[x] = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
  }
  cairo_surface_mark_dirty(_surface);
  gtk_widget_queue_draw(_area);
}

int FrameView::OnDraw(GtkWidget*, void* context, void* self) {
  auto& view = *static_cast<FrameView*>(self);
  auto* cr = static_cast<cairo_t*>(context);
  if (!view._surface) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_paint(cr);
    return TRUE;
  }
  cairo_set_source_surface(cr, view._surface, 0, 0);
  // The filter belongs to the source pattern, so it is set after the surface becomes the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace Tervane::Host
