/* A virtual real-time clock for a whole process, loaded with LD_PRELOAD.
 *
 * Reads of the real-time clock (clock_gettime, gettimeofday, time, timespec_get)
 * return the kernel's time plus a virtual offset; steps of it (clock_settime,
 * settimeofday, and clock_adjtime/adjtimex with ADJ_SETOFFSET) move the offset
 * and never reach the kernel. Other clock adjustments (frequency, slewing) are
 * refused with EPERM, so nothing that runs under this library can change the
 * machine's clock through it.
 *
 * A step needs CAP_SYS_TIME in the caller's effective set, as the kernel asks;
 * without it the call fails with EPERM and the offset stays. So a program that
 * forgets to raise its right fails here as it would on a real machine.
 *
 * The offset lives in the file named by VELMORA_VCLOCK_FILE, as a decimal count
 * of nanoseconds, so a test reads it after the process ended and child
 * processes share it. A missing or empty file means offset 0. Without the
 * variable the offset is private to the process.
 *
 * The file may instead hold an absolute start, "@SECONDS[.FRACTION]" (UTC
 * seconds since 1970, up to nine fraction digits, no sign): the first read of
 * the clock after it was written returns that instant, and from then on the
 * clock runs at the kernel's rate. That first read turns the start into the
 * offset it stands for and writes the offset back, under the file's lock, so
 * every process sharing the file sees one clock. A test sets the clock to any
 * instant this way, however long its programs took to start.
 *
 * With VELMORA_VCLOCK_LOG naming a file, every step the library is asked for
 * appends one line to it (one write, so lines of several processes never mix):
 *   "step TARGET DELTA" when the offset moved, TARGET the instant stepped to
 *     (UTC, ISO 8601 with nanoseconds), DELTA the move in signed nanoseconds;
 *   "refused TARGET ERRNO-NAME" when the step was refused (EPERM, EINVAL).
 * A test sees from it what a program tried to set, not only where it ended.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#define NS_PER_SEC 1000000000LL
#define VISIBLE __attribute__((visibility("default")))

static int64_t g_private_offset;
static int g_fd = -1;
static pid_t g_fd_pid;

/* The offset file, opened once per process (a forked child opens its own, so
 * that its locks are its own). -1 when there is none. */
static int offset_file(void) {
  const char* path = getenv("VELMORA_VCLOCK_FILE");
  if (path == NULL || path[0] == '\0') return -1;
  pid_t pid = getpid();
  if (g_fd >= 0 && g_fd_pid == pid) return g_fd;
  if (g_fd >= 0) close(g_fd);
  g_fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  g_fd_pid = pid;
  return g_fd;
}

static int64_t real_now_ns(clockid_t id) {
  struct timespec ts;
  syscall(SYS_clock_gettime, id, &ts);
  return (int64_t)ts.tv_sec * NS_PER_SEC + ts.tv_nsec;
}

/* Reads the file's record: an offset (the result), or an absolute start, which
 * sets *is_start and gives the start in nanoseconds since 1970. */
static int64_t parse_record(int fd, int* is_start) {
  char text[48];
  *is_start = 0;
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p != '@') return strtoll(text, NULL, 10);
  *is_start = 1;
  char* end = NULL;
  int64_t ns = strtoll(p + 1, &end, 10) * NS_PER_SEC;
  if (end != NULL && *end == '.') {
    int64_t scale = NS_PER_SEC / 10;
    for (const char* d = end + 1; *d >= '0' && *d <= '9' && scale > 0; ++d, scale /= 10) {
      ns += (*d - '0') * scale;
    }
  }
  return ns;
}

static void write_offset(int fd, int64_t offset) {
  char text[32];
  int n = snprintf(text, sizeof text, "%20lld\n", (long long)offset);
  if (n > 0 && pwrite(fd, text, (size_t)n, 0) == n) {
    if (ftruncate(fd, n) != 0) { /* the fixed-width record is already complete */ }
  }
}

/* The offset under an exclusive lock, an absolute start turned into its offset
 * (and written back) first. */
static int64_t offset_locked(int fd) {
  int is_start = 0;
  int64_t value = parse_record(fd, &is_start);
  if (!is_start) return value;
  const int64_t offset = value - real_now_ns(CLOCK_REALTIME);
  write_offset(fd, offset);
  return offset;
}

static int64_t read_offset(void) {
  int fd = offset_file();
  if (fd < 0) return g_private_offset;
  int is_start = 0;
  flock(fd, LOCK_SH);
  int64_t offset = parse_record(fd, &is_start);
  flock(fd, LOCK_UN);
  if (is_start) {
    flock(fd, LOCK_EX);
    offset = offset_locked(fd);
    flock(fd, LOCK_UN);
  }
  return offset;
}

/* Moves the offset by delta nanoseconds, atomically for every process that
 * shares the file. */
static void move_offset(int64_t delta) {
  int fd = offset_file();
  if (fd < 0) {
    g_private_offset += delta;
    return;
  }
  flock(fd, LOCK_EX);
  write_offset(fd, offset_locked(fd) + delta);
  flock(fd, LOCK_UN);
}

static void split(int64_t ns, struct timespec* ts) {
  ts->tv_sec = (time_t)(ns / NS_PER_SEC);
  ts->tv_nsec = (long)(ns % NS_PER_SEC);
  if (ts->tv_nsec < 0) {
    ts->tv_nsec += NS_PER_SEC;
    ts->tv_sec -= 1;
  }
}

/* One line of the step log (see the top of this file), when there is one. */
static void log_step_at(time_t sec, long nsec, int64_t delta, int error) {
  const char* path = getenv("VELMORA_VCLOCK_LOG");
  if (path == NULL || path[0] == '\0') return;
  struct tm t;
  char when[48] = "?";
  if (gmtime_r(&sec, &t) != NULL) {
    snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, nsec);
  }
  char line[96];
  int n = error == 0 ? snprintf(line, sizeof line, "step %s %+lld\n", when, (long long)delta)
                     : snprintf(line, sizeof line, "refused %s %s\n", when,
                                error == EPERM ? "EPERM" : error == EINVAL ? "EINVAL" : "other");
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (n > 0 && write(fd, line, (size_t)n) != n) { /* a test that reads the log sees the gap */ }
  close(fd);
}

static void log_step(int64_t target, int64_t delta, int error) {
  struct timespec ts;
  split(target, &ts);
  log_step_at(ts.tv_sec, ts.tv_nsec, delta, error);
}

static int holds_clock_right(void) {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_SYS_TIME / 32].effective >> (CAP_SYS_TIME % 32)) & 1u;
}

static int is_real_time(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI ||
         id == CLOCK_REALTIME_ALARM;
}

/* Steps the virtual clock to target nanoseconds since the epoch. */
static int step_to(int64_t target) {
  if (!holds_clock_right()) {
    log_step(target, 0, EPERM);
    errno = EPERM;
    return -1;
  }
  const int64_t delta = target - (real_now_ns(CLOCK_REALTIME) + read_offset());
  move_offset(delta);
  log_step(target, delta, 0);
  return 0;
}

static int step_by(int64_t delta) {
  const int64_t target = real_now_ns(CLOCK_REALTIME) + read_offset() + delta;
  if (!holds_clock_right()) {
    log_step(target, 0, EPERM);
    errno = EPERM;
    return -1;
  }
  move_offset(delta);
  log_step(target, delta, 0);
  return 0;
}

/* A step to a time the kernel does not take: EINVAL, and logged as refused. */
static int refuse_invalid(time_t sec, long nsec) {
  log_step_at(sec, nsec, 0, EINVAL);
  errno = EINVAL;
  return -1;
}

/* The C library declares some pointers here never null; callers can still pass
 * null, and the check must stay. */
__attribute__((noinline)) static int is_null(const volatile void* p) { return p == NULL; }

VISIBLE int clock_gettime(clockid_t id, struct timespec* ts) {
  if (syscall(SYS_clock_gettime, id, ts) != 0) return -1;
  if (is_real_time(id)) split((int64_t)ts->tv_sec * NS_PER_SEC + ts->tv_nsec + read_offset(), ts);
  return 0;
}

VISIBLE int clock_settime(clockid_t id, const struct timespec* ts) {
  if (is_null(ts)) {
    errno = EFAULT;
    return -1;
  }
  if (id != CLOCK_REALTIME || ts->tv_sec < 0 || ts->tv_nsec < 0 || ts->tv_nsec >= NS_PER_SEC) {
    return refuse_invalid(ts->tv_sec, ts->tv_nsec);
  }
  return step_to((int64_t)ts->tv_sec * NS_PER_SEC + ts->tv_nsec);
}

/* The tests' own programs step the clock only through this entry
 * (vclock_step.h), which exists only where this library is loaded: a program
 * that calls it can never reach the kernel's clock, however it is started. */
VISIBLE int velmora_vclock_step(const struct timespec* ts) { return clock_settime(CLOCK_REALTIME, ts); }

VISIBLE int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  if (tz != NULL && syscall(SYS_gettimeofday, NULL, tz) != 0) return -1;
  if (!is_null(tv)) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
  }
  return 0;
}

VISIBLE int settimeofday(const struct timeval* tv, const struct timezone* tz) {
  (void)tz; /* the kernel's time zone is not ours to change */
  if (tv == NULL) return holds_clock_right() ? 0 : (errno = EPERM, -1);
  if (tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
    return refuse_invalid(tv->tv_sec, (long)tv->tv_usec * 1000);
  }
  return step_to((int64_t)tv->tv_sec * NS_PER_SEC + (int64_t)tv->tv_usec * 1000);
}

VISIBLE time_t time(time_t* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out != NULL) *out = ts.tv_sec;
  return ts.tv_sec;
}

VISIBLE int timespec_get(struct timespec* ts, int base) {
  if (base != TIME_UTC) return 0;
  clock_gettime(CLOCK_REALTIME, ts);
  return base;
}

/* Reading the kernel's time state is harmless; a step moves the offset; every
 * other change is refused. */
static int adjust(clockid_t id, struct timex* tx) {
  if (tx == NULL) {
    errno = EFAULT;
    return -1;
  }
  const unsigned read_only = ADJ_OFFSET_SS_READ;
  if (tx->modes == 0 || tx->modes == read_only) {
    int state = (int)syscall(SYS_clock_adjtime, id, tx);
    if (state < 0 || !is_real_time(id)) return state;
    const int64_t unit = (tx->status & STA_NANO) ? 1 : 1000;
    struct timespec ts;
    split((int64_t)tx->time.tv_sec * NS_PER_SEC + (int64_t)tx->time.tv_usec * unit + read_offset(),
          &ts);
    tx->time.tv_sec = ts.tv_sec;
    tx->time.tv_usec = ts.tv_nsec / unit;
    return state;
  }
  if (id == CLOCK_REALTIME && (tx->modes & ~(unsigned)ADJ_NANO) == ADJ_SETOFFSET) {
    const int64_t unit = (tx->modes & ADJ_NANO) ? 1 : 1000;
    if (tx->time.tv_usec < 0 || tx->time.tv_usec * unit >= NS_PER_SEC) {
      errno = EINVAL;
      return -1;
    }
    if (step_by((int64_t)tx->time.tv_sec * NS_PER_SEC + (int64_t)tx->time.tv_usec * unit) != 0)
      return -1;
    return TIME_OK;
  }
  errno = EPERM;
  return -1;
}

VISIBLE int clock_adjtime(clockid_t id, struct timex* tx) { return adjust(id, tx); }
VISIBLE int adjtimex(struct timex* tx) { return adjust(CLOCK_REALTIME, tx); }
VISIBLE int ntp_adjtime(struct timex* tx) { return adjust(CLOCK_REALTIME, tx); }

/* A slew would reach the kernel's discipline: refused like the other changes. */
VISIBLE int adjtime(const struct timeval* delta, struct timeval* olddelta) {
  if (delta != NULL) {
    errno = EPERM;
    return -1;
  }
  if (olddelta != NULL) {
    olddelta->tv_sec = 0;
    olddelta->tv_usec = 0;
  }
  return 0;
}
