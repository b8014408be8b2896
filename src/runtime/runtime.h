// The runtime module's public face: task pool, bounded concurrency, cancellation, and the
// Sleeper/Clock/Rng seams (test doubles live in runtime/fakes.h).
#pragma once

#include "runtime/bounded.h"
#include "runtime/cancel.h"
#include "runtime/seams.h"
#include "runtime/task_pool.h"
