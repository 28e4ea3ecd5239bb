/* Anchors for the X11 back end's benchmarks, the least a program on the display can do.
   --map: an empty Xlib window mapped; prints "exposed" at its first Expose and exits.
   --pango: one line drawn with Cairo and Pango on an image (FONTCONFIG_FILE names the fonts);
   prints "ready", then waits for its input to close, so its memory can be read. */
#include <X11/Xlib.h>
#include <pango/pangocairo.h>
#include <stdio.h>
#include <string.h>

static int Map(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1020, 670, 0, 0, 0xFFFFFF);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose) break;
  }
  printf("exposed\n");
  fflush(stdout);
  XCloseDisplay(d);
  return 0;
}

static int Pango(void) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 40);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("sans 12");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "栖云重装助手 0123", -1);
  pango_cairo_show_layout(cr, layout);
  cairo_surface_flush(s);
  printf("ready\n");
  fflush(stdout);
  char line[16];
  while (fgets(line, sizeof(line), stdin)) {
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--map")) return Map();
  if (argc == 2 && !strcmp(argv[1], "--pango")) return Pango();
  fprintf(stderr, "usage: x11_anchor --map | --pango\n");
  return 2;
}
