// Public face of the net module: the HTTP client, encoding helpers, status texts and the
// outside hosts.
#pragma once

#include "net/hosts.h"
#include "net/http.h"
