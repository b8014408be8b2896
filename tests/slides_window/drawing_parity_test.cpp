// The window and the command line draw a slide alike: the same drawing code, run once the
// way the window runs it (WebKitGTK, the window's options) and once as the headless
// renderer (Chromium, renderer.html with the renderer's options), gives the same colours
// where a slide's background and a gradient's ends are probed. Needs an X display (the
// test suite runs under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "screenshot_renderer/slide_renderer.h"
#include "settings/settings.h"
#include "support/support.h"

namespace kavrel::screenshot_renderer {
namespace {

using Rgba = std::array<int, 4>;

// A solid band over a left-to-right red-to-green gradient band.
constexpr std::string_view kSlide =
    R"({"name":"Parity","width":1290,"height":2796,"elements":[{"id":"bg","type":"background",)"
    R"("props":{"fill":"#000000","fillStack":{"direction":"vertical","segments":[)"
    R"({"percent":50,"type":"solid","color":"#3366cc"},)"
    R"({"percent":50,"type":"linear","angle":0,"stops":[{"color":"#ff0000","position":0},{"color":"#00ff00","position":100}]}]}}},)"
    R"({"id":"t","type":"text","props":{"content":"Same \ud83d\ude80 pixels","x":645,"y":700,"width":1000,)"
    R"("fontSize":96,"fontFamily":"DejaVu Sans","color":"#ffffff"}}]})";
constexpr int kWidth = 1284, kHeight = 2778;
// The solid band, the gradient's left end, the gradient's right end.
const std::vector<std::array<int, 2>> kPoints = {{640, 100}, {0, 2700}, {kWidth - 1, 2700}};
const std::vector<Rgba> kExpected = {{0x33, 0x66, 0xcc, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};

std::string points_json() {
  json::Json pts = json::Json::array();
  for (auto [x, y] : kPoints) pts.push_back({x, y});
  return json::to_compact(pts);
}

std::vector<Rgba> parse_pixels(const json::Json& value) {
  std::vector<Rgba> out;
  for (const auto& p : value)
    out.push_back({p[0].get<int>(), p[1].get<int>(), p[2].get<int>(), p[3].get<int>()});
  return out;
}

// Runs the main loop until `done` or a generous limit (a synchronisation aid for a web
// process starting up, not a timing assertion).
template <class Pred>
bool spin_until(Pred done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, FALSE);
  return done();
}

// The window's way: WebKitGTK, the drawing code with the window's options.
std::vector<Rgba> draw_in_webkit() {
  if (!gtk_init_check(nullptr, nullptr)) {
    ADD_FAILURE() << "no X display: run the test under xvfb-run";
    return {};
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  const std::string page(renderer_page());
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://127.0.0.1/");
  EXPECT_TRUE(spin_until([&] { return loaded; })) << "the page did not load";

  const std::string script =
      "(() => { const c = document.createElement('canvas'); c.width = " + std::to_string(kWidth) +
      "; c.height = " + std::to_string(kHeight) +
      "; const g = c.getContext('2d'); kavrelRenderer.renderTemplateScaled(g, " +
      std::string(kSlide) +
      ", c.width, c.height, new Map(), kavrelRenderer.WINDOW_OPTIONS); return JSON.stringify(" +
      points_json() + ".map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data))); })()";
  struct Outcome {
    bool done = false;
    std::string text;
    std::string error;
  } outcome;
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* s = jsc_value_to_string(value);
          out->text = s;
          g_free(s);
          g_object_unref(value);
        } else {
          out->error = error ? error->message : "no value";
          if (error) g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  EXPECT_TRUE(spin_until([&] { return outcome.done; })) << "the script did not finish";
  gtk_widget_destroy(window);
  EXPECT_EQ(outcome.error, "");
  auto parsed = json::parse(outcome.text);
  if (!parsed) {
    ADD_FAILURE() << parsed.error() << ": " << outcome.text;
    return {};
  }
  return parse_pixels(*parsed);
}

// The command line's way: the headless renderer, read back from its PNG.
std::vector<Rgba> draw_in_renderer() {
  test::TempHome home;
  auto dir = settings::app_data_dir();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "settings.json") << R"({"chromePath": "/usr/bin/chromium"})";
  auto session = RenderSession::open();
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  auto url = session->render(kSlide, kWidth, kHeight, "png");
  if (!url) {
    ADD_FAILURE() << url.error().detail;
    return {};
  }
  auto value = session->page().evaluate(
      "(async () => { const img = new Image(); img.src = " + json::quote(*url) +
      "; await img.decode(); const c = document.createElement('canvas');"
      " c.width = img.naturalWidth; c.height = img.naturalHeight;"
      " const g = c.getContext('2d'); g.drawImage(img, 0, 0); return " +
      points_json() + ".map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data)); })()");
  if (!value) {
    ADD_FAILURE() << value.error();
    return {};
  }
  return parse_pixels(*value);
}

TEST(SlideDrawingParity, WindowAndRendererGiveTheSameBackgroundAndGradientEnds) {
  test::NoProxyEnv no_proxy;
  auto window = draw_in_webkit();
  auto renderer = draw_in_renderer();
  ASSERT_EQ(window.size(), kPoints.size());
  ASSERT_EQ(renderer.size(), kPoints.size());
  for (std::size_t i = 0; i < kPoints.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      // Both engines dither gradients a little; a solid fill is exact.
      const int tolerance = i == 0 ? 0 : 3;
      EXPECT_NEAR(window[i][c], renderer[i][c], tolerance) << "point " << i << " channel " << c;
      EXPECT_NEAR(window[i][c], kExpected[i][c], tolerance)
          << "window, point " << i << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace kavrel::screenshot_renderer
