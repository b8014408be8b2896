// The browser driver's public face: finding and starting a Chrome-family browser, our
// DevTools client, the scraper session with its page-to-Markdown reader, and the Google
// Play cookie bootstrap.
#pragma once

#include "scraper/browser_launcher.h"
#include "scraper/cdp_client.h"
#include "scraper/chrome_discovery.h"
#include "scraper/gp_cookie_bootstrap.h"
#include "scraper/scraper_session.h"
