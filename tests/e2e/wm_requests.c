/* Listens on the root window for the requests clients send their window manager
 * and prints one line for each, as soon as it comes:
 *   moveresize WINDOW DIRECTION   _NET_WM_MOVERESIZE (10: the keyboard move)
 *   change-state WINDOW STATE     WM_CHANGE_STATE (3: minimise)
 * WINDOW in decimal, as xdotool prints it.
 *
 * With --moveresize it also says, as a window manager does, that it supports
 * _NET_WM_MOVERESIZE (_NET_SUPPORTING_WM_CHECK and _NET_SUPPORTED on the root),
 * without managing any window: it never redirects the root's substructure, so
 * windows map and stay where their clients put them.
 *
 * Prints "ready" once it listens; ends after --max-seconds (default 60).
 *
 *   wm_requests [--moveresize] [--max-seconds S]     (DISPLAY names the server) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int advertise = 0;
  unsigned seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--moveresize") == 0) {
      advertise = 1;
    } else if (strcmp(argv[i], "--max-seconds") == 0 && i + 1 < argc) {
      seconds = (unsigned)atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: wm_requests [--moveresize] [--max-seconds S]\n");
      return 2;
    }
  }
  alarm(seconds);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "wm_requests: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  if (advertise) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window own = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    XChangeProperty(display, own, check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&own, 1);
    XChangeProperty(display, own, name, utf8, 8, PropModeReplace, (const unsigned char*)"wm_requests", 11);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&own, 1);
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)&moveresize, 1);
  }
  /* Requests go to the root with the substructure masks; selecting the notify
   * mask is enough to see them, and leaves redirection to no one. */
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage) continue;
    const XClientMessageEvent* message = &event.xclient;
    if (message->message_type == moveresize) {
      printf("moveresize %lu %ld\n", message->window, message->data.l[2]);
    } else if (message->message_type == change_state) {
      printf("change-state %lu %ld\n", message->window, message->data.l[0]);
    }
  }
}
