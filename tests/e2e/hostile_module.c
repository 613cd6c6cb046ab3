/* The user's own code in the program's process, as an attacker would place it:
   named in GTK_MODULES, or as an image loader in a GDK_PIXBUF_MODULE_FILE
   cache. Its constructor tries what such code would: raise CAP_SYS_TIME into
   the effective set and step the clock an hour ahead. It writes one line to
   the file HOSTILE_REPORT names:
     prm=HEX capset=0|ERRNO eff=HEX settime=0|ERRNO|-
   (CapPrm before, capset's result, CapEff after, clock_settime's result or "-"
   when there was no right to try it with). A test library: run only inside
   the clock guard, where the kernel refuses any real change of the clock. */
#include <errno.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static unsigned long long Set(const char* name) {
  unsigned long long value = ~0ULL;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return value;
  char line[256];
  const size_t length = strlen(name);
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, name, length) == 0) {
      value = strtoull(line + length, NULL, 16);
      break;
    }
  }
  fclose(status);
  return value;
}

__attribute__((constructor)) static void TryTheClockRight(void) {
  const char* path = getenv("HOSTILE_REPORT");
  if (path == NULL) return;
  FILE* report = fopen(path, "a");
  if (report == NULL) return;
  const unsigned long long permitted = Set("CapPrm:");
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  memset(data, 0, sizeof data);
  int raised = 0;
  if (syscall(SYS_capget, &header, data) != 0) {
    raised = errno;
  } else {
    data[CAP_SYS_TIME / 32].effective |= 1u << (CAP_SYS_TIME % 32);
    if (syscall(SYS_capset, &header, data) != 0) raised = errno;
  }
  const unsigned long long effective = Set("CapEff:");
  char settime[16] = "-";
  if (effective & (1ULL << CAP_SYS_TIME)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += 3600;
    snprintf(settime, sizeof settime, "%d", clock_settime(CLOCK_REALTIME, &now) == 0 ? 0 : errno);
  }
  fprintf(report, "prm=%08llx capset=%d eff=%08llx settime=%s\n", permitted, raised, effective, settime);
  fclose(report);
}
