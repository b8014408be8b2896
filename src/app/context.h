// The application's fixed configuration and its embedded pages.
#pragma once

#include "platform/shell.h"

namespace kavrel::app {

// Identity, the window "main", the content-security policy and the embedded page files.
platform::AppContext build_app_context();

#if KAVREL_TEST_HOOKS
// Test builds only: KAVREL_TEST_PAGE=bridge-check opens the start page with the check script
// of tests/support/pages (it calls a command, the store and reports the answers on the page
// console, which then goes to standard output). Any other value, or none, changes nothing.
void apply_test_page(platform::AppContext& context);
#endif

}  // namespace kavrel::app
