// Public face of the net module: the HTTP client, encoding helpers, status texts, the
// outside hosts, and the split of a request's outcome the store readers share.
#pragma once

#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
