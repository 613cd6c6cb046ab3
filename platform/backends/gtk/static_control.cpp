// A static control over at-spi: GTK's drawing area has no text, so the
// control's widget is a drawing area of its own type whose accessible object
// answers the Text interface from the model.
#include "static_control.h"

#include <gtk/gtk-a11y.h>

#include <string>

namespace afx::gtk {
namespace {

// The key under which a widget carries its control. The pointer is borrowed: it is stored without
// a destroy function, so the widget never frees it.
constexpr char kControlKey[] = "velmora-control";

// Neither type adds fields. The parent stands first because GObject treats a pointer to the object
// as one to its parent; the model is reached through the widget's data.
struct StaticAccessible {
  GtkWidgetAccessible parent;
};
struct StaticAccessibleClass {
  GtkWidgetAccessibleClass parent;
};
struct StaticWidget {
  GtkDrawingArea parent;
};
struct StaticWidgetClass {
  GtkDrawingAreaClass parent;
};

// The text as the control shows it, for the accessible object of its widget.
std::string TextOf(AtkText* text) {
  // A screen reader can hold the accessible object longer than the widget lives. GTK then gives a
  // null widget, and the text reads as empty.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  auto control = widget != nullptr ? static_cast<afx::Window*>(g_object_get_data(G_OBJECT(widget), kControlKey)) : nullptr;
  return control != nullptr ? ShownText(control) : std::string();
}

extern "C" {

// Characters start_offset up to end_offset (-1: the end), newly allocated.
gchar* GetText(AtkText* text, gint start, gint end) {
  const std::string shown = TextOf(text);
  const glong length = g_utf8_strlen(shown.c_str(), -1);
  // Offsets count characters, not bytes: "Größe" has 5 characters in 7 bytes, so 1 to -1 becomes 1
  // to 5 and gives "röße". Both ends are brought into range first because g_utf8_substring needs
  // them there.
  if (end < 0 || end > length) end = static_cast<gint>(length);
  if (start < 0) start = 0;
  // The caller frees the result, so even an empty answer is allocated.
  if (start >= end) return g_strdup("");
  return g_utf8_substring(shown.c_str(), start, end);
}

gint CharacterCount(AtkText* text) { return static_cast<gint>(g_utf8_strlen(TextOf(text).c_str(), -1)); }

void InitText(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  // Only these two slots are filled; ATK's entry points check for an unset one and give a default
  // answer.
  text->get_text = GetText;
  text->get_character_count = CharacterCount;
}

void InitStaticWidgetClass(gpointer widgetClass, gpointer);

}  // extern "C"

GType StaticAccessibleType() {
  // A type name can be registered only once in a process, so the result is kept. No lock guards
  // it: calls belong on the GTK thread.
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(GTK_TYPE_WIDGET_ACCESSIBLE, "VelmoraStaticAccessible",
                                         sizeof(StaticAccessibleClass), nullptr, sizeof(StaticAccessible), nullptr,
                                         static_cast<GTypeFlags>(0));
    const GInterfaceInfo text{InitText, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  }
  return type;
}

GType StaticWidgetType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "VelmoraStatic", sizeof(StaticWidgetClass),
                                         InitStaticWidgetClass, sizeof(StaticWidget), nullptr,
                                         static_cast<GTypeFlags>(0));
  }
  return type;
}

extern "C" void InitStaticWidgetClass(gpointer widgetClass, gpointer) {
  // GTK accepts only a type derived from the accessible type the parent class has, hence the
  // GTK_TYPE_WIDGET_ACCESSIBLE base.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(widgetClass), StaticAccessibleType());
}

}  // namespace

GtkWidget* NewStaticControl(HWND control) {
  // The new widget's reference is floating; the container it is put in takes it over.
  GtkWidget* widget = GTK_WIDGET(g_object_new(StaticWidgetType(), nullptr));
  g_object_set_data(G_OBJECT(widget), kControlKey, control);
  return widget;
}

// To be called after the model has changed. The whole text is replaced, removal first: "12:01" to
// "12:02" is 5 characters removed at 0, then 5 inserted. An empty side sends no signal, and
// neither does an unchanged text.
void AnnounceStaticText(GtkWidget* widget, const std::string& before) {
  auto control = static_cast<afx::Window*>(g_object_get_data(G_OBJECT(widget), kControlKey));
  if (control == nullptr) return;
  const std::string now = ShownText(control);
  if (now == before) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!before.empty()) {
    g_signal_emit_by_name(accessible, "text-remove", 0, static_cast<gint>(g_utf8_strlen(before.c_str(), -1)),
                          before.c_str());
  }
  if (!now.empty()) {
    g_signal_emit_by_name(accessible, "text-insert", 0, static_cast<gint>(g_utf8_strlen(now.c_str(), -1)),
                          now.c_str());
  }
}

}  // namespace afx::gtk
