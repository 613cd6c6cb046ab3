/* The floor the window benchmark measures the program against: the least a GTK 3
 * program does to show one line of 72-point text in a top-level window. With
 * VELMORA_PAINT_MARKER set it writes "first paint" and "first text" to standard
 * error once, at the first draw of its label (which has its text from the start),
 * as velmora does at the first draw of its window and of its clock text. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean g_marked = FALSE;

static gboolean on_label_draw(GtkWidget *widget, cairo_t *cr, gpointer data) {
  (void)widget;
  (void)cr;
  (void)data;
  if (!g_marked && getenv("VELMORA_PAINT_MARKER") != NULL) {
    g_marked = TRUE;
    fputs("first paint\nfirst text\n", stderr);
  }
  return FALSE;
}

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fputs("minimal_window: cannot open the display\n", stderr);
    return 1;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "MINIMAL");
  GtkWidget *label = gtk_label_new("2024-03-05 09:04:07");
  PangoFontDescription *font = pango_font_description_new();
  pango_font_description_set_family(font, "Times New Roman");
  pango_font_description_set_size(font, 72 * PANGO_SCALE);
  PangoAttrList *attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
  pango_font_description_free(font);
  g_signal_connect_after(label, "draw", G_CALLBACK(on_label_draw), NULL);
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
