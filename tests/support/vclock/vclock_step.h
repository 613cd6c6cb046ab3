/* Steps the tests' virtual clock (vclock.c) for a test program or a benchmark
 * floor that must set "the clock": the step goes to the library's own entry,
 * looked up at run time, so without the library preloaded it is refused
 * (EPERM) instead of reaching the machine's clock. */
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <time.h>

#ifndef RTLD_DEFAULT
#define RTLD_DEFAULT ((void*)0) /* glibc's value, declared only under _GNU_SOURCE */
#endif

static inline int vclock_step_to(const struct timespec* to) {
  const void* entry = dlsym(RTLD_DEFAULT, "velmora_vclock_step");
  int (*step)(const struct timespec*) = NULL;
  memcpy(&step, &entry, sizeof step); /* a data pointer to a function pointer, as POSIX allows */
  if (step == NULL) {
    errno = EPERM;
    return -1;
  }
  return step(to);
}
