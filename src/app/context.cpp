#include "app/context.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "kavrel/app/pages.h"
#include "kavrel/version.h"
#include "settings/settings.h"

#if KAVREL_TEST_HOOKS
#include "kavrel/app/test_page.h"
#endif

namespace kavrel::app {

#if KAVREL_TEST_HOOKS
namespace {

// The start page with the check script (kavrel/app/test_page.h, from tests/support/pages)
// loaded after its own.
std::string check_index_html() {
  std::string html(pages::kIndexHtml);
  const std::string_view own = R"(<script type="module" src="/assets/app.js"></script>)";
  const std::size_t at = html.find(own);
  if (at != std::string::npos) {
    html.insert(at + own.size(),
                "\n    <script type=\"module\" src=\"/assets/bridge-check.js\"></script>");
  }
  return html;
}

}  // namespace
#endif

platform::AppContext build_app_context() {
  platform::AppContext context;
  context.product_name = "Kavrel";
  context.version = std::string(kVersion);
  context.identifier = std::string(settings::kAppIdentifier);

  platform::WindowConfig main;
  main.label = "main";
  main.title = "Kavrel - App Store Optimizer";
  main.url = "index.html";
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.resizable = true;
  main.visible = true;
  main.focus = true;
  main.create = true;
  context.windows.push_back(std::move(main));

  // The pages talk to the shell through its message handler, which needs no connect source.
  context.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: data: blob:; "
      "connect-src 'self' https: http://localhost:* http://127.0.0.1:*";

  // The start page until the full front end is built in: the application's name and the page
  // a tray item asked for (app/pages/).
  context.assets = {
      platform::Asset{"/assets/app.js", "text/javascript", pages::kAppJs},
      platform::Asset{"/index.html", "text/html", pages::kIndexHtml},
  };
  return context;
}

#if KAVREL_TEST_HOOKS
void apply_test_page(platform::AppContext& context) {
  const char* mode = std::getenv("KAVREL_TEST_PAGE");
  if (mode == nullptr || std::string_view(mode) != "bridge-check") return;
  for (platform::WindowConfig& window : context.windows) {
    if (window.label == "main") window.url = "index.html?bridge-check";
  }
  static const std::string index = check_index_html();
  for (platform::Asset& asset : context.assets) {
    if (asset.path == "/index.html") asset.bytes = index;
  }
  context.assets.push_back(
      platform::Asset{"/assets/bridge-check.js", "text/javascript", test_page::kBridgeCheckJs});
  context.console_to_stdout = true;
}
#endif

}  // namespace kavrel::app
