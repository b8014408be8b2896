// Everything in tests/support at once.
#pragma once

#include "support/fake_http_server.h"
#include "support/fakes.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
