// Real time limits in tests. A limit that must run out (a server that never answers) may be
// short: a busy machine only makes it run out later. A limit under which something must get
// through (an answer, a reply head, a connection) has to leave a busy machine plenty of room,
// however fast that is on an idle one: kRoomyLimit.
#pragma once

#include <chrono>

namespace kavrel::test {

inline constexpr std::chrono::milliseconds kRoomyLimit{2000};

}  // namespace kavrel::test
