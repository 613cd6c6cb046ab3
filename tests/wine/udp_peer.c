/* UDP peers on this loopback for the contract tables run under Wine, outside the
 * Windows program, so that its own Windows Sockets count no start of theirs:
 *
 *   udp_peer [--max-seconds S] PORT:LENGTH...
 *
 * binds 127.0.0.1:PORT for each pair and answers every datagram from a loopback
 * address with LENGTH bytes (0 allowed), byte i being i + 1. Prints "ready" once
 * all are bound; ends when its standard input closes or after S seconds
 * (default 300). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_PEERS 16

int main(int argc, char** argv) {
  struct pollfd fds[MAX_PEERS + 1];
  int lengths[MAX_PEERS];
  int count = 0;
  double maxSeconds = 300;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--max-seconds") == 0 && i + 1 < argc) {
      maxSeconds = strtod(argv[++i], NULL);
      continue;
    }
    unsigned port = 0;
    int length = 0;
    if (count == MAX_PEERS || sscanf(argv[i], "%u:%d", &port, &length) != 2 || port == 0 || port > 65535 ||
        length < 0 || length > 1024) {
      fprintf(stderr, "udp_peer: bad peer %s\n", argv[i]);
      return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((unsigned short)port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr*)&local, sizeof local) != 0) {
      perror("udp_peer");
      return 1;
    }
    fds[count].fd = fd;
    fds[count].events = POLLIN;
    lengths[count++] = length;
  }
  fds[count].fd = STDIN_FILENO;
  fds[count].events = POLLIN;
  printf("ready\n");
  fflush(stdout);

  char reply[1024];
  for (int i = 0; i < (int)sizeof reply; ++i) reply[i] = (char)(i + 1);
  const time_t end = time(NULL) + (time_t)maxSeconds;
  while (time(NULL) < end) {
    if (poll(fds, (nfds_t)count + 1, 100) <= 0) continue;
    if (fds[count].revents != 0) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    for (int i = 0; i < count; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      char request[512];
      struct sockaddr_in from;
      socklen_t size = sizeof from;
      if (recvfrom(fds[i].fd, request, sizeof request, 0, (struct sockaddr*)&from, &size) < 0) continue;
      if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) continue; /* loopback only */
      sendto(fds[i].fd, reply, (size_t)lengths[i], 0, (struct sockaddr*)&from, size);
    }
  }
  return 0;
}
