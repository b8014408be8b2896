// The window and the command line draw a slide alike: the same drawing code, run once the
// way the window runs it (WebKitGTK, the window's options) and once as the headless
// renderer (Chromium, renderer.html with the renderer's options), gives the same colours
// where a slide's background and a gradient's ends are probed, and puts text (Latin,
// Japanese, emoji) and a picture in the same places. The pictures are kept in
// test-artifacts/slides. Needs an X display (the test suite runs under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_assets/image_assets.h"
#include "json/json.h"
#include "screenshot_renderer/base64.h"
#include "screenshot_renderer/slide_renderer.h"
#include "settings/settings.h"
#include "support/slide_ink.h"
#include "support/support.h"

namespace kavrel::screenshot_renderer {
namespace {

using test::Rgba;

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
const std::vector<test::Point> kPoints = {{640, 100}, {0, 2700}, {kWidth - 1, 2700}};
const std::vector<Rgba> kExpected = {{0x33, 0x66, 0xcc, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};

// Keeps a drawn picture (a PNG data URL) for people to look at.
void keep_artifact(const std::string& name, const std::string& data_url) {
  const auto folder =
      std::filesystem::path(KAVREL_BINARY).parent_path() / "test-artifacts" / "slides";
  std::filesystem::create_directories(folder);
  auto bytes = base64_decode(data_url_payload(data_url));
  ASSERT_TRUE(bytes) << bytes.error();
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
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

// The window's way: WebKitGTK running the drawing code (the renderer page's script, with the
// window's options). `body` is the body of an async function; its result comes back parsed
// from the JSON text it returns.
json::Json in_webkit(const std::string& body) {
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

  struct Outcome {
    bool done = false;
    std::string text;
    std::string error;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
      nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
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
  return *parsed;
}

// The command line's way: the headless renderer draws the slide into a PNG; `expression`
// (inside the ink script's scope, with `g` the decoded picture's 2D context) is evaluated
// on it. The picture is kept under `artifact` in the test artifacts when that is given.
json::Json in_renderer(std::string_view slide, const std::string& expression,
                       const std::string& artifact = {}) {
  test::TempHome home;
  auto dir = settings::app_data_dir();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "settings.json") << R"({"chromePath": "/usr/bin/chromium"})";
  auto session = RenderSession::open();
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  auto url = session->render(slide, kWidth, kHeight, "png");
  if (!url) {
    ADD_FAILURE() << url.error().detail;
    return {};
  }
  if (!artifact.empty()) keep_artifact(artifact, *url);
  auto value = session->page().evaluate("(async () => {" + std::string(test::kInkScript) +
                                        " const g = await decodedInto2d(" + json::quote(*url) +
                                        "); return " + expression + "; })()");
  if (!value) {
    ADD_FAILURE() << value.error();
    return {};
  }
  return *value;
}

// In the window's engine: draws the slide (its images loaded first, as the window's cache
// does) and evaluates `expression` on the drawing; the picture is kept like the renderer's.
json::Json in_window(std::string_view slide, const std::string& expression,
                     const std::string& artifact = {}) {
  auto result = in_webkit(std::string(test::kInkScript) + "const slide = " + std::string(slide) +
                          "; const c = document.createElement('canvas'); c.width = " +
                          std::to_string(kWidth) + "; c.height = " + std::to_string(kHeight) +
                          "; const g = c.getContext('2d');"
                          " const cache = await kavrelRenderer.loadImages(slide);"
                          " kavrelRenderer.renderTemplateScaled(g, slide, c.width, c.height, "
                          "cache, kavrelRenderer.WINDOW_OPTIONS);"
                          " return JSON.stringify({url: c.toDataURL('image/png'), value: " +
                          expression + "});");
  if (!result.is_object()) return {};
  if (!artifact.empty()) keep_artifact(artifact, result["url"].get<std::string>());
  return result["value"];
}

std::vector<Rgba> pixels_of(const json::Json& value) {
  if (!value.is_object()) return {};
  return test::parse_ink_report(value).pixels;
}

TEST(SlideDrawingParity, WindowAndRendererGiveTheSameBackgroundAndGradientEnds) {
  test::NoProxyEnv no_proxy;
  const std::string probe = test::ink_report({}, {0, 0, 0}, kPoints);
  auto window = pixels_of(in_window(kSlide, probe));
  auto renderer = pixels_of(in_renderer(kSlide, probe));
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

// Text in the templates' faces, in Japanese, in emoji and in a family whose name needs
// quoting, and a picture kept in the asset map, on a grey ground. Design size 1290 x 2796.
constexpr std::string_view kTextAndPictureSlides =
    R"([{"name":"Ink","width":1290,"height":2796,"elements":[)"
    R"({"type":"background","props":{"fill":"#404040"}},)"
    R"({"type":"text","props":{"content":"Grow faster","x":645,"y":300,"width":1100,)"
    R"("fontSize":112,"fontFamily":"Inter, system-ui, sans-serif","fontWeight":"900","color":"#ffffff"}},)"
    R"({"type":"text","props":{"content":"\u6bce\u65e5\u3092\u3001\u3082\u3063\u3068\u697d\u3057\u304f",)"
    R"("x":645,"y":650,"width":1100,"fontSize":96,"fontFamily":"Inter, system-ui, sans-serif","color":"#ffffff"}},)"
    R"({"type":"text","props":{"content":"\ud83d\ude80 \ud83c\udf89","x":645,"y":1000,"width":1100,"fontSize":120}},)"
    R"({"type":"image","props":{"src":"asset:img_1","x":645,"y":1650,"width":600,"height":600}},)"
    R"({"type":"text","props":{"content":"Sleep better","x":645,"y":2200,"width":1200,)"
    R"("fontSize":96,"fontFamily":"Georgia","color":"#ffffff"}},)"
    R"({"type":"text","props":{"content":"Hello 42","x":645,"y":2550,"width":1100,)"
    R"("fontSize":96,"fontFamily":"Font Awesome 6 Free, Inter","color":"#ffffff"}}]}])";

// A 4 x 4 opaque PNG of four 2 x 2 quarters: orange, sky blue / yellow, violet.
constexpr std::string_view kQuarters =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAGUlEQVR42mP438AARAwH/"
    "oMQKgeMwCKoHAC0chrteCAsuQAAAABJRU5ErkJggg==";

TEST(SlideDrawingParity, WindowAndRendererPutTheSameTextAndPictureInk) {
  test::NoProxyEnv no_proxy;
  // The picture reaches both engines the way slides are loaded: asset references resolved.
  auto resolved = image_assets::resolve_image_assets(
      kTextAndPictureSlides, json::to_compact(json::Json{{"img_1", kQuarters}}));
  ASSERT_TRUE(resolved) << resolved.error();
  const std::string slide = json::to_compact(json::parse(*resolved)->at(0));

  const double sx = kWidth / 1290.0, sy = kHeight / 2796.0;
  auto band = [&](int design_y) {
    return test::Rect{0, static_cast<int>((design_y - 150) * sy), kWidth,
                      static_cast<int>(300 * sy)};
  };
  auto at = [&](int x, int y) {
    return test::Point{static_cast<int>(x * sx), static_cast<int>(y * sy)};
  };
  enum { kLatin, kJapanese, kEmoji, kPicture, kGeorgia, kQuoted };
  const std::vector<test::Rect> rects = {
      band(300),  band(650),
      band(1000), test::Rect{0, static_cast<int>(1300 * sy), kWidth, static_cast<int>(700 * sy)},
      band(2200), band(2550)};
  const std::vector<test::Point> quarters = {at(495, 1500), at(795, 1500), at(495, 1800),
                                             at(795, 1800)};
  const std::string probe = test::ink_report(rects, {0x40, 0x40, 0x40}, quarters);
  auto window = in_window(slide, probe, "parity-window.png");
  auto renderer = in_renderer(slide, probe, "parity-renderer.png");
  ASSERT_TRUE(window.is_object() && renderer.is_object());
  const auto w = test::parse_ink_report(window);
  const auto r = test::parse_ink_report(renderer);
  ASSERT_EQ(w.inks.size(), rects.size());
  ASSERT_EQ(r.inks.size(), rects.size());

  const char* names[] = {"Inter 900", "Japanese", "emoji", "picture", "Georgia", "quoted family"};
  for (std::size_t i = 0; i < rects.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const test::Ink& a = w.inks[i];
    const test::Ink& b = r.inks[i];
    // The same faces at the same size and place; anti-aliasing and hinting move an edge by
    // a pixel or two, and each engine scales the colour emoji's bitmaps its own way.
    const int tolerance = i == kEmoji ? 6 : 3;
    EXPECT_NEAR(a.left, b.left, tolerance);
    EXPECT_NEAR(a.right, b.right, tolerance);
    EXPECT_NEAR(a.top, b.top, tolerance);
    EXPECT_NEAR(a.bottom, b.bottom, tolerance);
    EXPECT_NEAR(static_cast<double>(a.pixels), static_cast<double>(b.pixels), 0.1 * b.pixels);
    for (const test::Ink& ink : {a, b}) {
      // Drawn at its size, not the 10 px a rejected font falls back to.
      EXPECT_GT(ink.height(), 60);
      EXPECT_GT(ink.width(), 300);
      // Only the emoji and the picture bring colour.
      if (i == kEmoji || i == kPicture)
        EXPECT_GT(ink.coloured, ink.pixels / 3);
      else
        EXPECT_EQ(ink.coloured, 0);
    }
  }
  // The picture fills its 600 x 600 box.
  for (const auto* report : {&w, &r}) {
    const test::Ink& picture = report->inks[kPicture];
    EXPECT_NEAR(picture.left, 345 * sx, 2);
    EXPECT_NEAR(picture.right, 945 * sx, 2);
    EXPECT_NEAR(picture.top, 1350 * sy, 2);
    EXPECT_NEAR(picture.bottom, 1950 * sy, 2);
  }
  const std::vector<Rgba> colours = {{0xff, 0x80, 0x00, 255},
                                     {0x00, 0xc0, 0xff, 255},
                                     {0xff, 0xff, 0x00, 255},
                                     {0x80, 0x00, 0xff, 255}};
  ASSERT_EQ(w.pixels.size(), colours.size());
  ASSERT_EQ(r.pixels.size(), colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(w.pixels[i][c], colours[i][c], 2) << "window, quarter " << i << " channel " << c;
      EXPECT_NEAR(r.pixels[i][c], colours[i][c], 2)
          << "renderer, quarter " << i << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace kavrel::screenshot_renderer
