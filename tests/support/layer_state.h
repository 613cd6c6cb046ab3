// What the layer holds open, as tests read it to check that every handle is
// closed and every start cleaned up. Nothing of it is in the program: the counts
// come from the handle table's inline Count, which only these call.
#pragma once

#include <cstddef>

namespace testing_support {

// Socket and token handles open now, over the whole process.
std::size_t OpenSocketHandles();
std::size_t OpenTokenHandles();

// Whether Windows Sockets are started (a WSAStartup not yet cleaned up), asked
// with a socket call that opens nothing; the last-error value is kept.
bool WinsockStarted();

}  // namespace testing_support
