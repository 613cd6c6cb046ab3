/* Asks an SNTP server on 127.0.0.1 once and says whether it answered as a
 * synchronised server (mode 4, stratum 1 to 15, leap indicator not 3).
 *
 *   sntp_probe PORT [TIMEOUT_MS] [any]   exit 0 and "stratum N" when it did, 1 otherwise;
 *                                        with "any", any server reply will do (one
 *                                        that is not synchronised, too)
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sntp_probe PORT [TIMEOUT_MS]\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const int timeoutMs = argc > 2 ? atoi(argv[2]) : 200;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in peer = {0};
  peer.sin_family = AF_INET;
  peer.sin_port = htons((unsigned short)port);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&peer, sizeof peer) != 0) return 1;

  unsigned char request[48] = {0x1B};
  request[40] = 0x80; /* any transmit time but zero */
  if (send(fd, request, sizeof request, 0) != (ssize_t)sizeof request) return 1;
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return 1;
  unsigned char reply[68] = {0};
  const ssize_t n = recv(fd, reply, sizeof reply, 0);
  close(fd);
  const int any = argc > 3 && strcmp(argv[3], "any") == 0;
  if (n < 48 || (reply[0] & 7) != 4) return 1;
  if (!any && ((reply[0] >> 6) == 3 || reply[1] < 1 || reply[1] > 15)) return 1;
  printf("stratum %d, leap indicator %d\n", reply[1], reply[0] >> 6);
  return 0;
}
