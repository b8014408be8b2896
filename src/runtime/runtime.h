// The runtime module's public face: task pool, bounded concurrency, cancellation, and the
// Sleeper/Clock/Rng seams (their test doubles are in tests/support/doubles/runtime/).
#pragma once

#include "runtime/bounded.h"
#include "runtime/cancel.h"
#include "runtime/seams.h"
#include "runtime/task_pool.h"
