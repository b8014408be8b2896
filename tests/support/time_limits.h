// Real time limits in tests. A limit that must run out (a server that never answers) may be
// short: a busy machine only makes it run out later. A limit under which something must get
// through (an answer, a reply head, a connection) has to leave a busy machine plenty of room,
// however fast that is on an idle one: kRoomyLimit. A wait for something that happens on its
// own schedule (a child process ends, a browser lets a page go, four requests meet) is bounded
// by kHangLimit, which only a hang reaches.
//
// Tests run beside other work on shared machines (a loaded CI host, several builds at once, a
// run pinned to two cores), where a sanitizer build of a loopback answer can take seconds.
#pragma once

#include <chrono>

namespace kavrel::test {

// Also the time a test spends when the limit is meant to run out, so not larger than needed.
inline constexpr std::chrono::milliseconds kRoomyLimit{10000};

inline constexpr std::chrono::seconds kHangLimit{60};

}  // namespace kavrel::test
