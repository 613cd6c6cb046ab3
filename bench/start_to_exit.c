/* Start-to-exit times of several commands, in paired runs: each round runs
 * every command once, in order, so that what the machine does meanwhile falls
 * on all of them alike. A command's time runs from just before fork to the
 * moment its exit is collected; its output goes to /dev/null, its input is
 * /dev/null. A run that does not exit with the status its command expects ends
 * the benchmark with status 1 (a failure measured fast is no figure).
 *
 *   start_to_exit ROUNDS NAME STATUS PROGRAM ARGS... ';' NAME STATUS PROGRAM ARGS... ';' ...
 *
 * The first command is the floor. For each command it prints one line:
 *   NAME  median MS  min MS  max MS  ratio MEDIAN_OF_PER_ROUND_RATIOS
 * (the ratio of each round's time to the floor's time in that round). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "spawn_quiet.h"

#define kMaxCommands 16

struct Command {
  const char *name;
  int status;
  char **argv;
  double *ms;
  double *ratio;
};

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double Median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, Compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double RunOnce(const struct Command *c) {
  const double start = Now();
  const pid_t pid = SpawnQuiet(c->argv);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    perror("start_to_exit");
    exit(1);
  }
  const double took = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != c->status) {
    fprintf(stderr, "start_to_exit: %s: %s %d, want exit status %d\n", c->name,
            WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
            c->status);
    exit(1);
  }
  return took;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fputs("usage: start_to_exit ROUNDS NAME STATUS PROGRAM ARGS... ';' ...\n", stderr);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  struct Command commands[kMaxCommands];
  int count = 0;
  for (int i = 2; i < argc && count < kMaxCommands;) {
    if (i + 2 >= argc) {
      fputs("start_to_exit: a command needs NAME STATUS PROGRAM\n", stderr);
      return 2;
    }
    struct Command *c = &commands[count++];
    c->name = argv[i];
    c->status = atoi(argv[i + 1]);
    c->argv = &argv[i + 2];
    int j = i + 2;
    while (j < argc && strcmp(argv[j], ";") != 0) ++j;
    if (j < argc) argv[j] = NULL;
    i = j + 1;
    c->ms = calloc((size_t)rounds, sizeof(double));
    c->ratio = calloc((size_t)rounds, sizeof(double));
  }
  if (rounds < 1 || count < 1) return 2;
  /* One round first that counts for nothing: the page cache and the loader warm. */
  for (int k = 0; k < count; ++k) RunOnce(&commands[k]);
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < count; ++k) commands[k].ms[r] = RunOnce(&commands[k]);
    for (int k = 0; k < count; ++k) commands[k].ratio[r] = commands[k].ms[r] / commands[0].ms[r];
  }
  for (int k = 0; k < count; ++k) {
    struct Command *c = &commands[k];
    const double median = Median(c->ms, rounds);
    printf("%-28s median %8.3f ms  min %8.3f  max %8.3f  ratio %6.2f\n", c->name, median, c->ms[0],
           c->ms[rounds - 1], Median(c->ratio, rounds));
  }
  return 0;
}
