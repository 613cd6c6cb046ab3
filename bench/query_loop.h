// The bare query as the benchmarks time it: one CTimeServerClient::QueryServer to
// 127.0.0.1:port per iteration, Windows Sockets started around the loop.
#pragma once

#include <benchmark/benchmark.h>

#include "Sntp.h"

inline void TimeQueries(benchmark::State& state, int port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) state.SkipWithError("WSAStartup failed");
  for (auto _ : state) {
    CTimeServerClient client;
    SntpReply reply;
    if (!client.QueryServer("127.0.0.1", reply, port)) {
      state.SkipWithError("QueryServer failed");
      break;
    }
    benchmark::DoNotOptimize(reply.localClockOffset);
  }
  WSACleanup();
}
