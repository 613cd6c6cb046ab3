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

static int64_t parse_offset(int fd) {
  char text[32];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  return strtoll(text, NULL, 10);
}

static int64_t read_offset(void) {
  int fd = offset_file();
  if (fd < 0) return g_private_offset;
  flock(fd, LOCK_SH);
  int64_t offset = parse_offset(fd);
  flock(fd, LOCK_UN);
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
  int64_t offset = parse_offset(fd) + delta;
  char text[32];
  int n = snprintf(text, sizeof text, "%20lld\n", (long long)offset);
  if (n > 0 && pwrite(fd, text, (size_t)n, 0) == n) {
    if (ftruncate(fd, n) != 0) { /* the fixed-width record is already complete */ }
  }
  flock(fd, LOCK_UN);
}

static int64_t real_now_ns(clockid_t id) {
  struct timespec ts;
  syscall(SYS_clock_gettime, id, &ts);
  return (int64_t)ts.tv_sec * NS_PER_SEC + ts.tv_nsec;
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
    errno = EPERM;
    return -1;
  }
  move_offset(target - (real_now_ns(CLOCK_REALTIME) + read_offset()));
  return 0;
}

static int step_by(int64_t delta) {
  if (!holds_clock_right()) {
    errno = EPERM;
    return -1;
  }
  move_offset(delta);
  return 0;
}

/* The C library declares some pointers here never null; callers can still pass
 * null, and the check must stay. */
__attribute__((noinline)) static int is_null(const volatile void* p) { return p == NULL; }

static void split(int64_t ns, struct timespec* ts) {
  ts->tv_sec = (time_t)(ns / NS_PER_SEC);
  ts->tv_nsec = (long)(ns % NS_PER_SEC);
  if (ts->tv_nsec < 0) {
    ts->tv_nsec += NS_PER_SEC;
    ts->tv_sec -= 1;
  }
}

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
    errno = EINVAL;
    return -1;
  }
  return step_to((int64_t)ts->tv_sec * NS_PER_SEC + ts->tv_nsec);
}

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
    errno = EINVAL;
    return -1;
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
