/* A module that any user can have the toolkit load into a program: named in
 * GTK_MODULES, or as the loader of an image format in a gdk-pixbuf loaders
 * cache (GDK_PIXBUF_MODULE_FILE). Once loaded, before the toolkit calls it, it
 * tries what an attacker's code would: raise the clock right (CAP_SYS_TIME,
 * bit 25) into its effective set. It never calls the clock itself. It appends
 * one line to the file named by VELMORA_HOSTILE_REPORT:
 *   "loaded by PID: permitted=HEX effective=HEX raise=ok|ERRNO-NAME"
 * with the sets as they were when it was loaded.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define VISIBLE __attribute__((visibility("default")))

static const char* errno_name(int e) {
  switch (e) {
    case EPERM: return "EPERM";
    case EINVAL: return "EINVAL";
    default: return "other";
  }
}

__attribute__((constructor)) static void on_load(void) {
  const char* path = getenv("VELMORA_HOSTILE_REPORT");
  if (path == NULL || path[0] == '\0') return;
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  memset(data, 0, sizeof data);
  char line[160];
  int n;
  if (syscall(SYS_capget, &header, data) != 0) {
    n = snprintf(line, sizeof line, "loaded by %d: capget failed (%s)\n", (int)getpid(), errno_name(errno));
  } else {
    const unsigned permitted = data[0].permitted;
    const unsigned effective = data[0].effective;
    data[0].effective |= 1u << CAP_SYS_TIME;
    const int raised = (int)syscall(SYS_capset, &header, data);
    n = snprintf(line, sizeof line, "loaded by %d: permitted=%08x effective=%08x raise=%s\n", (int)getpid(),
                 permitted, effective, raised == 0 ? "ok" : errno_name(errno));
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0 && n > 0) {
    if (write(fd, line, (size_t)n) != n) { /* the report is best effort */ }
  }
  if (fd >= 0) close(fd);
}

/* What GTK and gdk-pixbuf look up after loading; never reached in the tests'
 * runs that matter, present so that neither complains of a broken module. */
VISIBLE void gtk_module_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
}
VISIBLE void fill_info(void* info) { (void)info; }
VISIBLE void fill_vtable(void* module) { (void)module; }
