/* Prints the dialog base units "X Y" of a font, measured on the display the way a
 * dialog computes them: X from the average width of the 52 Latin letters, rounded
 * ((width / 26 + 1) / 2), Y from the font's line height (ascent + descent). The
 * end-to-end test uses it as an independent oracle for the window's size.
 * Usage: font_units FAMILY POINTS */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 3 || !gtk_init_check(NULL, NULL)) {
    fputs("usage: font_units FAMILY POINTS (with a display)\n", stderr);
    return 2;
  }
  PangoContext *context = gdk_pango_context_get();
  PangoFontDescription *font = pango_font_description_new();
  pango_font_description_set_family(font, argv[1]);
  pango_font_description_set_size(font, atoi(argv[2]) * PANGO_SCALE);
  PangoLayout *layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, NULL, &logical);
  PangoFontMetrics *metrics = pango_context_get_metrics(context, font, NULL);
  int ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
  int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
  printf("%d %d\n", (logical.width / 26 + 1) / 2, ascent + descent);
  return 0;
}
