// The platform's behaviour as tables of contract rows, one table per area
// (sockets, system time, privileges). The same table sources run against every
// implementation: the Linux layer, the simulators of tests/support, and the real
// platform. So they include only the layer's public Windows-style headers
// (win/*.h, which on Windows stand for the platform's own headers) and
// GoogleTest; which implementation runs is the test program's choice, made in
// its environment file (linux_environment.cpp, simulator_environment.cpp).
//
// Each row names a call, its expected result and the last-error value after it.
// The last-error value is preset to 0xdeadbeef right before the call, so that a
// row can tell "left unchanged" from "set to 0". A row may also state what else
// it saw (a version granted, bytes filled, a record read back) as a short text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace contract {

constexpr DWORD kUnchanged = 0xdeadbeef;

// What a row's call gave.
struct Outcome {
  long long result = 0;  // the call's result, as a number (BOOL, int, a count...)
  DWORD lastError = 0;   // GetLastError() straight after the call
  std::string seen;      // what else the row looked at
};

// Presets the last-error value, makes the call, and reads the value back.
template <typename Call>
Outcome Measure(Call call) {
  SetLastError(kUnchanged);
  Outcome outcome;
  outcome.result = static_cast<long long>(call());
  outcome.lastError = GetLastError();
  return outcome;
}

// The clock right a row needs. Held: permitted but not effective, as for the
// installed program; the layer raises it for the span of the clock call.
enum class Right { kHeld, kNotHeld };

// What a row needs of the world around it, supplied per implementation.
class Environment {
 public:
  virtual ~Environment() = default;
  // "linux", "simulator", "wine"...
  virtual const char* Name() const = 0;

  // Runs `row` with the clock right as asked and returns its outcome. The right
  // is as it was afterwards (the Linux one runs the row in a child process).
  virtual Outcome WithClockRight(Right right, const std::function<Outcome()>& row) = 0;

  // A UDP peer on 127.0.0.1 answering each datagram with one of `length` bytes
  // (0 allowed), byte i being static_cast<char>(i + 1); its port, host order.
  virtual unsigned short AnsweringPeer(int length) = 0;
  // A UDP port on 127.0.0.1 where nothing listens; host order.
  virtual unsigned short RefusedPort() = 0;

  // Runs `wait`, a call that blocks, on this thread, and `act` on another thread
  // once it blocks; returns what `wait` gave once both are done. Each
  // environment knows its own way to tell that the call blocks.
  virtual Outcome WhileWaiting(const std::function<Outcome()>& wait, const std::function<void()>& act) = 0;
};

// The environment of this test program, set by its main before the tables run.
Environment& CurrentEnvironment();
void SetEnvironment(Environment* environment);

// One row of a table. `seen` null: only the result and last error count.
struct Row {
  const char* name;
  std::function<Outcome()> call;
  long long result;
  DWORD lastError;
  const char* seen = nullptr;
};

// Runs the rows of one area, checks each, names a failing row, and appends each
// row's outcome to the file named by VELMORA_CONTRACT_RESULTS when that is set:
// implementation, area, row, result, last error, pass or fail (tab-separated).
void RunTable(const char* area, const std::vector<Row>& rows);

}  // namespace contract
