// Public face of the Google Play reader: records, the run's cookie cache, the client recipe,
// the page readers, search and app detail, and reviews.
#pragma once

#include "gp_http/client.h"
#include "gp_http/cookies.h"
#include "gp_http/pages.h"
#include "gp_http/records.h"
#include "gp_http/reviews.h"
#include "gp_http/search.h"
