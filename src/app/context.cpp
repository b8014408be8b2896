#include "app/context.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/embedded_assets.h"
#include "kavrel/version.h"
#include "settings/settings.h"

#if KAVREL_TEST_HOOKS
#include "kavrel/app/test_page.h"
#endif

namespace kavrel::app {

#if KAVREL_TEST_HOOKS
namespace {

// The start page with the check script (kavrel/app/test_page.h, from tests/support/pages)
// loaded after the front end's own.
std::string check_index_html(std::string html) {
  const std::string_view check =
      "<script type=\"module\" src=\"/assets/bridge-check.js\"></script>";
  const std::size_t at = html.find("</head>");
  html.insert(at == std::string::npos ? html.size() : at, std::string(check) + "\n");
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

  // The built front end (frontend/, packed by the build): every file Brotli-compressed,
  // decoded when the page asks for it.
  context.assets.reserve(embedded::kFileCount);
  for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
    const embedded::File& file = embedded::kFiles[i];
    context.assets.push_back(platform::Asset{file.path, platform::mime_type_for(file.path),
                                             file.compressed, true, file.plain_size});
  }
  return context;
}

#if KAVREL_TEST_HOOKS
void apply_test_page(platform::AppContext& context) {
  const char* mode = std::getenv("KAVREL_TEST_PAGE");
  if (mode == nullptr || std::string_view(mode) != "bridge-check") return;
  for (platform::WindowConfig& window : context.windows) {
    if (window.label == "main") window.url = "index.html?bridge-check";
  }
  for (platform::Asset& asset : context.assets) {
    if (asset.path != "/index.html") continue;
    auto plain = platform::asset_body(asset);
    if (!plain) continue;
    static const std::string index = check_index_html(std::move(*plain));
    asset.bytes = index;
    asset.brotli = false;
  }
  context.assets.push_back(
      platform::Asset{"/assets/bridge-check.js", "text/javascript", test_page::kBridgeCheckJs});
  context.console_to_stdout = true;
}
#endif

}  // namespace kavrel::app
