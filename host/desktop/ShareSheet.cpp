/*
 * Builds a GTK window that shows the content of one share field by field and offers to copy it,
 * open it or close the sheet. The constructor lays everything out, decides from _content which
 * buttons work and places the window beside its parent. Clicks arrive through Signals, which
 * passes them on to the sheet; Copy and Open then report the outcome in the _status label. Copied
 * data is handed over to the clipboard and can outlive the sheet. Closing only calls _onClose, and
 * the destructor is what takes the window down.
 */
#include "host/desktop/ShareSheet.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace Tervane::Host {

namespace {

// The sheet's height beside its fields: the title, the buttons, the status line and the borders.
constexpr int ChromeHeight = 170;

// The box comes back with a floating reference, which the container it is added to takes over. The
// value is shown as plain text, so "<b>" appears as typed.
GtkWidget* Field(const char* title, const std::string& value) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* heading = gtk_label_new(title);
  gtk_style_context_add_class(gtk_widget_get_style_context(heading), "tervane-share-heading");
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  GtkWidget* text = gtk_label_new(value.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  // Breaks inside a word when it must, so that a long link without spaces wraps instead of
  // widening the sheet.
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
  gtk_container_add(GTK_CONTAINER(box), heading);
  gtk_container_add(GTK_CONTAINER(box), text);
  return box;
}

}  // namespace

struct ShareSheet::Signals {
  static void Copy(GtkButton*, gpointer self) { static_cast<ShareSheet*>(self)->Copy(); }
  static void Open(GtkButton*, gpointer self) { static_cast<ShareSheet*>(self)->Open(); }
  static void Close(GtkButton*, gpointer self) {
    auto& sheet = *static_cast<ShareSheet*>(self);
    // The callback may destroy the sheet, so nothing here touches it afterwards.
    if (sheet._onClose) sheet._onClose(sheet);
  }
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer self) {
    Close(nullptr, self);
    return TRUE;  // the owner destroys the window with the sheet
  }
};

ShareSheet::ShareSheet(GtkWindow* parent, Content content, Opener open, std::function<void(ShareSheet&)> onClose)
    : _content(std::move(content)), _open(std::move(open)), _onClose(std::move(onClose)) {
  _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Takes a reference of the sheet's own. The window can be destroyed along with its parent, and
  // _window must still point to a live object when the destructor uses it.
  g_object_ref_sink(_window);
  GtkWindow* window = GTK_WINDOW(_window);
  gtk_window_set_title(window, _content.chooserTitle.value_or("Partager").c_str());
  gtk_window_set_transient_for(window, parent);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_style_context_add_class(gtk_widget_get_style_context(_window), "tervane-share");

  // The screen the sheet must fit in: the work area of the phone window's monitor.
  GdkRectangle area{0, 0, 1280, 800};
  if (GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(parent))) {
    // A parent that is not realized yet has no GdkWindow to locate, so the primary monitor is
    // asked for, then the first one; with none found, area keeps its 1280 by 800.
    GdkMonitor* monitor = gtk_widget_get_window(GTK_WIDGET(parent))
                              ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)))
                              : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
  }

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(column), 16);
  GtkWidget* title = gtk_label_new(_content.chooserTitle.value_or("Partager").c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "tervane-share-title");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_container_add(GTK_CONTAINER(column), title);
  // What is shared scrolls when it is taller than the screen leaves room for, so that the
  // buttons under it always stay on the screen.
  GtkWidget* fields = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  // A work area 800 high leaves 800 - 170 = 630 for the fields; one of 250 would leave 80, raised
  // to 120.
  const int roomForFields = std::max(120, area.height - ChromeHeight);
  if (_content.subject) gtk_container_add(GTK_CONTAINER(fields), Field("Objet", *_content.subject));
  if (_content.text) gtk_container_add(GTK_CONTAINER(fields), Field("Texte", *_content.text));
  if (_content.file) {
    GError* error = nullptr;
    // Half the room, within limits: 630 gives 315, cut to 280, and 120 gives 60, raised to 80. The
    // image keeps its proportions inside that square.
    const int preview = std::clamp(roomForFields / 2, 80, 280);
    GdkPixbuf* image = gdk_pixbuf_new_from_file_at_scale(_content.file->c_str(), preview, preview, TRUE, &error);
    if (image) {
      gtk_container_add(GTK_CONTAINER(fields), gtk_image_new_from_pixbuf(image));
      g_object_unref(image);
    }
    g_clear_error(&error);
    gtk_container_add(GTK_CONTAINER(fields), Field("Image", _content.file->filename().string()));
  } else if (_content.stream) {
    gtk_container_add(GTK_CONTAINER(fields), Field("Contenu", *_content.stream));
  }
  if (_content.type) gtk_container_add(GTK_CONTAINER(fields), Field("Type", *_content.type));
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // Lets the scroller ask for the full height of its content, up to the maximum set below;
  // otherwise it would ask for little and scroll even short content.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), roomForFields);
  gtk_container_add(GTK_CONTAINER(scroller), fields);
  gtk_container_add(GTK_CONTAINER(column), scroller);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 8);
  GtkWidget* copy = gtk_button_new_with_label("Copier");
  GtkWidget* openButton = gtk_button_new_with_label("Ouvrir");
  GtkWidget* close = gtk_button_new_with_label("Fermer");
  gtk_widget_set_sensitive(copy, _content.text || _content.file || _content.subject);
  // Asks the same method that Open uses, so the button is enabled exactly when there is a target
  // to open.
  gtk_widget_set_sensitive(openButton, !OpenTarget().empty());
  g_signal_connect(copy, "clicked", G_CALLBACK(Signals::Copy), this);
  g_signal_connect(openButton, "clicked", G_CALLBACK(Signals::Open), this);
  g_signal_connect(close, "clicked", G_CALLBACK(Signals::Close), this);
  gtk_container_add(GTK_CONTAINER(buttons), copy);
  gtk_container_add(GTK_CONTAINER(buttons), openButton);
  gtk_container_add(GTK_CONTAINER(buttons), close);
  gtk_container_add(GTK_CONTAINER(column), buttons);
  _status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(_status), 0);
  gtk_container_add(GTK_CONTAINER(column), _status);
  gtk_container_add(GTK_CONTAINER(_window), column);
  g_signal_connect(_window, "delete-event", G_CALLBACK(Signals::Delete), this);

  // Beside the phone, so that it hides none of the app, and within the screen.
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(parent, &x, &y);
  gtk_window_get_size(parent, &width, &height);
  gtk_window_set_focus(window, copy);
  // The column is shown first because hidden widgets measure as zero; the window itself appears
  // only after the column has been measured and the position set.
  gtk_widget_show_all(column);
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(column, nullptr, &natural);
  // With area.y 0, a height of 800 and a column 500 high, a parent at y 400 puts the sheet at 300.
  // The inner max matters when the column is taller than the area: the upper bound would drop
  // below the lower one, which std::clamp does not allow.
  gtk_window_move(window, x + width + 16, std::clamp(y, area.y, std::max(area.y, area.y + area.height - natural.height)));
  gtk_widget_show_all(_window);
}

ShareSheet::~ShareSheet() {
  // The handlers go first so that nothing emitted during the destruction calls back into this
  // sheet; the reference is dropped last because both calls before it need the window.
  g_signal_handlers_disconnect_by_data(_window, this);
  gtk_widget_destroy(_window);
  g_object_unref(_window);
}

GtkWindow* ShareSheet::Window() const { return GTK_WINDOW(_window); }

std::string ShareSheet::FirstLink(const std::string& text) {
  std::size_t at = std::string::npos;
  // Picks whichever scheme comes first in the text. npos is the largest value, so the first hit is
  // always smaller.
  for (const char* scheme : {"https://", "http://"})
    if (std::size_t found = text.find(scheme); found < at) at = found;
  if (at == std::string::npos) return "";
  std::size_t end = text.find_first_of(" \t\r\n\"<>", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A file wins over a link in the text. g_filename_to_uri gives null for a relative path, and the
// result is then empty without a look at the text.
std::string ShareSheet::OpenTarget() const {
  if (_content.file) {
    gchar* uri = g_filename_to_uri(_content.file->c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
  }
  return _content.text ? FirstLink(*_content.text) : "";
}

namespace {

// What "Copier" puts on the clipboard: the text for a text field, the image for an image editor.
struct Copied {
  std::string text;
  GdkPixbuf* image = nullptr;
  ~Copied() {
    if (image) g_object_unref(image);
  }
};

enum Target : guint { TextTarget = 1, ImageTarget = 2 };

// Runs when a program asks for the clipboard's data, which can be long after Copy has returned;
// kind is the number Copy attached to the requested format.
void GiveCopied(GtkClipboard*, GtkSelectionData* data, guint kind, gpointer copied) {
  auto& c = *static_cast<Copied*>(copied);
  if (kind == TextTarget)
    gtk_selection_data_set_text(data, c.text.c_str(), static_cast<gint>(c.text.size()));
  else if (c.image)
    gtk_selection_data_set_pixbuf(data, c.image);
}

// GTK calls this when the clipboard's contents are replaced or cleared, and the data handed over
// by Copy is freed here.
void DropCopied(GtkClipboard*, gpointer copied) { delete static_cast<Copied*>(copied); }

}  // namespace

void ShareSheet::Copy() {
  auto copied = std::make_unique<Copied>();
  if (_content.text)
    copied->text = *_content.text;
  else if (_content.subject)
    copied->text = *_content.subject;
  if (_content.file) copied->image = gdk_pixbuf_new_from_file(_content.file->c_str(), nullptr);
  const bool text = !copied->text.empty(), image = copied->image != nullptr;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (text) gtk_target_list_add_text_targets(list, TextTarget);
  // TRUE limits the offer to formats that GdkPixbuf can write, as GiveCopied has to encode the
  // image on request.
  if (image) gtk_target_list_add_image_targets(list, ImageTarget, TRUE);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  std::string said = "Rien à copier.";
  if (count > 0) {
    GtkClipboard* clipboard =
        gtk_clipboard_get_for_display(gtk_widget_get_display(_window), GDK_SELECTION_CLIPBOARD);
    // GTK calls neither function when this fails, so copied keeps ownership until it succeeds and
    // otherwise frees the data itself.
    if (gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), GiveCopied, DropCopied,
                                    copied.get())) {
      copied.release();  // the clipboard's now, until it drops it
      said = text && image ? "Texte et image copiés dans le presse-papiers."
             : text        ? "Texte copié dans le presse-papiers."
                           : "Image copiée dans le presse-papiers.";
    } else {
      said = "Le presse-papiers refuse la copie.";
    }
  }
  gtk_target_table_free(targets, count);
  gtk_label_set_text(GTK_LABEL(_status), said.c_str());
}

void ShareSheet::Open() {
  std::string target = OpenTarget();
  std::string said;
  if (target.empty()) {
    said = "Rien à ouvrir : ce partage ne contient ni lien ni fichier.";
  } else {
    // Without an opener a failure is made here, so that both cases end in the same log entry and
    // message below.
    auto opened = _open ? _open(target) : Engine::Result<bool>(Engine::Failure{target, "no way to open it"});
    if (opened) {
      said = _content.file ? "Image ouverte." : "Lien ouvert dans le navigateur.";
    } else {
      // The reason comes from the desktop, in its own words: the log keeps it, the person reads French.
      Engine::Log::Warning("ShareSheet: cannot open " + target + " - " + opened.Error().Text());
      said = _content.file ? "Aucune application de cet ordinateur n'ouvre cette image."
                           : "Aucun navigateur de cet ordinateur n'ouvre ce lien.";
    }
  }
  gtk_label_set_text(GTK_LABEL(_status), said.c_str());
}

std::string ShareSheet::Status() const { return gtk_label_get_text(GTK_LABEL(_status)); }

}  // namespace Tervane::Host
