// The store readers of this module that work over plain HTTP: App Store search, app detail
// with customer reviews, and the search completions of both stores.
#pragma once

#include "scraper/app_store_detail.h"
#include "scraper/app_store_search.h"
#include "scraper/suggestions.h"
