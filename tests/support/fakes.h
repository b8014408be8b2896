// The runtime seams' test doubles, under the test namespace as well.
#pragma once

#include "runtime/fakes.h"

namespace kavrel::test {
using runtime::FakeClock;
using runtime::FixedRng;
using runtime::RecordingSleeper;
using runtime::ScopedDefaultClock;
using runtime::ScopedDefaultRng;
using runtime::ScopedDefaultSleeper;
using runtime::SequenceRng;
}  // namespace kavrel::test
