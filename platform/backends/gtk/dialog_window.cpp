#include "dialog_window.h"

#include <gtk/gtk-a11y.h>

#include <string>

namespace afx::gtk {
namespace {

constexpr char kDialogKey[] = "velmora-dialog";
constexpr char kDescriptionKey[] = "velmora-description";

struct DialogAccessible {
  GtkWindowAccessible parent;
};
struct DialogAccessibleClass {
  GtkWindowAccessibleClass parent;
};
struct DialogWindow {
  GtkWindow parent;
};
struct DialogWindowClass {
  GtkWindowClass parent;
};

extern "C" {

// Read from the model each time: the clock's text changes twice a second, and
// a description that changed as often would be said each time by a reader that
// follows the focused window's description.
const gchar* GetDescription(AtkObject* accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  auto dialog = widget != nullptr ? static_cast<afx::Window*>(g_object_get_data(G_OBJECT(widget), kDialogKey)) : nullptr;
  if (dialog == nullptr) return nullptr;
  // Kept on the accessible object until the next call, as ATK's strings are.
  auto* text = g_strdup(AccessibleDescription(dialog).c_str());
  g_object_set_data_full(G_OBJECT(accessible), kDescriptionKey, text, g_free);
  return text;
}

void InitDialogAccessibleClass(gpointer accessibleClass, gpointer) {
  ATK_OBJECT_CLASS(accessibleClass)->get_description = GetDescription;
}

void InitDialogWindowClass(gpointer windowClass, gpointer);

}  // extern "C"

GType DialogAccessibleType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(GTK_TYPE_WINDOW_ACCESSIBLE, "VelmoraDialogAccessible",
                                         sizeof(DialogAccessibleClass), InitDialogAccessibleClass,
                                         sizeof(DialogAccessible), nullptr, static_cast<GTypeFlags>(0));
  }
  return type;
}

GType DialogWindowType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(GTK_TYPE_WINDOW, "VelmoraDialogWindow", sizeof(DialogWindowClass),
                                         InitDialogWindowClass, sizeof(DialogWindow), nullptr,
                                         static_cast<GTypeFlags>(0));
  }
  return type;
}

extern "C" void InitDialogWindowClass(gpointer windowClass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(windowClass), DialogAccessibleType());
}

}  // namespace

GtkWidget* NewDialogWindow(HWND dialog) {
  GtkWidget* window = GTK_WIDGET(g_object_new(DialogWindowType(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
  g_object_set_data(G_OBJECT(window), kDialogKey, dialog);
  // Every dialog is one to a screen reader, the main window as the About box:
  // on the platform both are dialogs (#32770), whose texts a reader says when
  // the dialog appears; an application's frame it would only name.
  atk_object_set_role(gtk_widget_get_accessible(window), ATK_ROLE_DIALOG);
  return window;
}

void RelateDescription(GtkWidget* window, HWND label, GtkWidget* labelWidget) {
  if (!DescribesDialog(label)) return;
  AtkObject* dialog = gtk_widget_get_accessible(window);
  AtkObject* text = gtk_widget_get_accessible(labelWidget);
  if (label->visible) {
    atk_object_add_relationship(dialog, ATK_RELATION_DESCRIBED_BY, text);
    atk_object_add_relationship(text, ATK_RELATION_DESCRIPTION_FOR, dialog);
  } else {
    atk_object_remove_relationship(dialog, ATK_RELATION_DESCRIBED_BY, text);
    atk_object_remove_relationship(text, ATK_RELATION_DESCRIPTION_FOR, dialog);
  }
}

}  // namespace afx::gtk
