/* The floor the window benchmark measures the program against: the least a GTK 3
 * program does to show one line of 72-point text in a top-level window (its label
 * has its text from the start). The benchmark's preload (paint_marker.c) marks
 * its first paint and first text as it marks velmora's. */
#include <gtk/gtk.h>
#include <stdio.h>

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
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
