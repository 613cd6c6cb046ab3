/* A library whose constructor runs as early as any library code can: it stands
   for the user's code a toolkit loads (a GTK module, a pixbuf loader) and for
   every library initialiser. It notes the rights it ran with, from the
   kernel's own account. */
#include <stdio.h>
#include <string.h>

static char g_permitted[32] = "unread";

__attribute__((constructor)) static void NoteRightsAtConstruction(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "CapPrm:", 7) == 0) {
      sscanf(line + 7, "%31s", g_permitted);
      break;
    }
  }
  fclose(status);
}

const char* file_right_early_permitted(void) { return g_permitted; }
