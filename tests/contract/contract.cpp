/*
 * Runs tables of contract rows and records how each one ended. RunTable makes a row's call, checks
 * the outcome through GoogleTest and passes it to AppendResult, which adds a line to the results
 * file if one is named. That line carries the name of the current environment, a single shared
 * pointer that SetEnvironment has to fill first.
 */
#include "contract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace contract {
namespace {

Environment* g_environment = nullptr;

void AppendResult(const char* area, const Row& row, const Outcome& outcome, bool passed) {
  const char* path = std::getenv("VELMORA_CONTRACT_RESULTS");
  if (path == nullptr || *path == '\0') return;
  // Opened and closed for each row, so finished rows stay on file if a later one ends the program.
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot append to " << path;
    return;
  }
  // The marker reads as itself; every other value in decimal, as the platform
  // documents its error numbers.
  const std::string error = outcome.lastError == kUnchanged ? "0xdeadbeef" : std::to_string(outcome.lastError);
  std::fprintf(file, "%s\t%s\t%s\t%lld\t%s\t%s\n", CurrentEnvironment().Name(), area, row.name,
               outcome.result, error.c_str(), passed ? "pass" : "fail");
  std::fclose(file);
}

}  // namespace

Environment& CurrentEnvironment() {
  if (g_environment == nullptr) {
    std::fprintf(stderr, "contract: no environment set\n");
    std::abort();
  }
  return *g_environment;
}

void SetEnvironment(Environment* environment) { g_environment = environment; }

void RunTable(const char* area, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(area) + ": " + row.name);
    const Outcome outcome = row.call();
    // Kept beside the EXPECT_EQ checks, which report a mismatch but give no value to write to the
    // file.
    bool passed = outcome.result == row.result && outcome.lastError == row.lastError;
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(outcome.lastError, row.lastError);
    if (row.seen != nullptr) {
      EXPECT_EQ(outcome.seen, row.seen);
      passed = passed && outcome.seen == row.seen;
    }
    AppendResult(area, row, outcome, passed);
  }
}

}  // namespace contract
