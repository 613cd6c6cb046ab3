/* The floor of a one-shot synchronisation: what any program must do to ask an
 * SNTP server once and, with "set", step the clock: open a datagram socket,
 * connect it to 127.0.0.1:123 (or the address given), send the 48-byte request,
 * wait up to 5 s for the answer, compute the offset, and with "set" step the
 * clock once. The step goes to the tests' virtual clock (vclock_step.h: it is
 * refused where that is not preloaded), the same step a program's own call
 * to set the clock makes there. No checks beyond the length, no output.
 *
 *   sntp_floor [ADDRESS] [set]     exit 0 when an answer came (and the set worked) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "vclock_step.h"

static uint64_t ToNtp(const struct timespec *t) {
  return ((uint64_t)(t->tv_sec + 2208988800u) << 32) | (uint64_t)(((uint64_t)t->tv_nsec << 32) / 1000000000u);
}

static double NtpSeconds(uint64_t v) { return (double)(v >> 32) + (double)(uint32_t)v / 4294967296.0; }

static uint64_t Read64(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

int main(int argc, char **argv) {
  const char *address = "127.0.0.1";
  int set = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "set") == 0) set = 1;
    else address = argv[i];
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in peer = {0};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(123);
  if (fd < 0 || inet_pton(AF_INET, address, &peer.sin_addr) != 1 ||
      connect(fd, (struct sockaddr *)&peer, sizeof peer) != 0)
    return 1;
  unsigned char packet[68] = {0x1B};
  struct timespec t1, t4;
  clock_gettime(CLOCK_REALTIME, &t1);
  const uint64_t sent = ToNtp(&t1);
  for (int i = 0; i < 8; ++i) packet[40 + i] = (unsigned char)(sent >> (56 - 8 * i));
  if (send(fd, packet, 48, 0) != 48) return 1;
  struct pollfd wait = {fd, POLLIN, 0};
  if (poll(&wait, 1, 5000) != 1) return 1;
  const ssize_t got = recv(fd, packet, sizeof packet, 0);
  clock_gettime(CLOCK_REALTIME, &t4);
  close(fd);
  if (got < 48) return 1;
  const double a = NtpSeconds(Read64(packet + 32)) - NtpSeconds(sent);
  const double b = NtpSeconds(Read64(packet + 40)) - NtpSeconds(ToNtp(&t4));
  const double offset = (a + b) / 2;
  if (!set) return 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const double target = (double)now.tv_sec + (double)now.tv_nsec / 1e9 + offset;
  struct timespec to = {(time_t)target, (long)((target - (double)(time_t)target) * 1e9)};
  return vclock_step_to(&to) == 0 ? 0 : 1;
}
