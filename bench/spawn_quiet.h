/* Starts a program with /dev/null as its standard input, output and error, the
 * way the benchmarks run the programs they time: what a program prints is no part
 * of its figure. Returns the child's pid (-1 where fork failed); a child whose
 * program cannot be run exits with 127. */
#ifndef VELMORA_BENCH_SPAWN_QUIET_H
#define VELMORA_BENCH_SPAWN_QUIET_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

static inline pid_t SpawnQuiet(char *const argv[]) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}

#endif
