// The headless slide renderer against the real browser: the embedded page draws slides at
// the store sizes, pictures come back as data URLs, and each job's folder and browser are
// gone afterwards, whether it worked or not.
#include "screenshot_renderer/slide_renderer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_assets/image_assets.h"
#include "json/json.h"
#include "scraper/scraper_session.h"
#include "scraper_browser/helpers.h"
#include "screenshot_renderer/base64.h"
#include "settings/settings.h"
#include "support/slide_ink.h"
#include "support/support.h"
#include "text/text.h"

namespace kavrel::screenshot_renderer {
namespace {

using scraper::testing::kChromium;
using scraper::testing::StartupSleeper;

// A red slide, and a blue-to-green gradient with a line of text (an installed font, an
// emoji) over it, both at the templates' design size.
constexpr std::string_view kRedSlide =
    R"({"name":"Red","width":1290,"height":2796,"elements":[)"
    R"({"id":"bg","type":"background","props":{"fill":"#ff0000"}}]})";
// At angle 0 the gradient starts at the left edge, so column 0 is pure blue. The run from 9 to 14
// covers "world" only if offsets count UTF-16 units, in which the emoji takes two: "Hello " fills
// 0 to 5, the emoji 6 and 7, and a space 8.
constexpr std::string_view kGradientSlide =
    R"({"name":"Gradient","width":1290,"height":2796,"elements":[)"
    R"({"id":"bg","type":"background","props":{"fill":"#000000","opacity":1,"gradient":)"
    R"({"type":"linear","angle":0,"stops":[{"color":"#0000ff","position":0},{"color":"#00ff00","position":100}]}}},)"
    R"({"id":"t","type":"text","props":{"content":"Hello \ud83d\ude80 world","x":645,"y":1398,"width":1000,)"
    R"("fontSize":96,"fontFamily":"DejaVu Sans","color":"#ffffff",)"
    R"("styledRuns":[{"start":9,"end":14,"fill":"#4ade80"}]}}]})";

// Joins the texts without parsing them, so a slide with missing parts can be passed on as it is. A
// length above 1 means that something already follows the opening bracket.
std::string slides(std::initializer_list<std::string_view> list) {
  std::string out = "[";
  for (auto s : list) {
    if (out.size() > 1) out += ",";
    out += s;
  }
  return out + "]";
}

// Each key has to name exactly one row, so "all" does not belong here. The pointers lead into the
// shared size table.
std::vector<const ScreenshotSize*> sizes_of(std::initializer_list<std::string_view> keys) {
  std::vector<const ScreenshotSize*> out;
  for (auto key : keys) {
    auto found = get_sizes(key);
    EXPECT_EQ(found.size(), 1u) << key;
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::vector<std::uint8_t> image_bytes(const std::string& data_url) {
  return *base64_decode(data_url_payload(data_url));
}

// Zero by zero doubles as "no size found", which the parsers below return for data they cannot
// follow.
struct Dimensions {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Dimensions&) const = default;
};

// Width and height from a JPEG's start-of-frame segment.
Dimensions jpeg_size(const std::vector<std::uint8_t>& b) {
  // Starts after the two-byte start marker and hops from segment to segment. The bound keeps the
  // bytes up to offset 8, the last one read, inside the data.
  for (std::size_t i = 2; i + 9 < b.size();) {
    // A segment must begin with 0xFF; anything else means that the walk has lost its place.
    if (b[i] != 0xFF) return {};
    std::uint8_t marker = b[i + 1];
    std::size_t length = (b[i + 2] << 8) | b[i + 3];
    // These markers are the baseline, extended and progressive frame headers. Height comes first
    // in the segment, at offsets 5 and 6, and width follows at 7 and 8, so the two are swapped for
    // the result.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {static_cast<std::uint32_t>((b[i + 7] << 8) | b[i + 8]),
              static_cast<std::uint32_t>((b[i + 5] << 8) | b[i + 6])};
    // The stored length includes its own two bytes but not the two of the marker.
    i += 2 + length;
  }
  return {};
}

// Width and height from a PNG's IHDR chunk.
Dimensions png_size(const std::vector<std::uint8_t>& b) {
  // The 8-byte signature and a 4-byte length come before the chunk type at 12, then width at 16
  // and height at 20, so 24 bytes are needed.
  if (b.size() < 24 || std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return {};
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) |
                                      b[at + 3]);
  };
  return {be32(16), be32(20)};
}

using test::Rgba;

// Decodes a picture in the browser and reads single pixels of it.
std::vector<Rgba> probe(RenderSession& session, const std::string& data_url,
                        const std::vector<std::array<int, 2>>& points) {
  json::Json pts = json::Json::array();
  for (auto [x, y] : points) pts.push_back({x, y});
  // The script is an async function, and evaluate waits for its promise. decode() has to finish
  // before drawing, or the canvas could be read while still blank. The address and the points go
  // in as JSON, which JavaScript reads as literals.
  auto value = session.page().evaluate(
      "(async () => { const img = new Image(); img.src = " + json::quote(data_url) +
      "; await img.decode(); const c = document.createElement('canvas');"
      " c.width = img.naturalWidth; c.height = img.naturalHeight;"
      " const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
      " return " +
      json::to_compact(pts) +
      ".map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data)); })()");
  EXPECT_TRUE(value) << value.error();
  std::vector<Rgba> out;
  // A failed evaluation gives an empty list, so callers assert the size before they index it.
  if (!value) return out;
  for (const auto& p : *value)
    out.push_back({p[0].get<int>(), p[1].get<int>(), p[2].get<int>(), p[3].get<int>()});
  return out;
}

// The four channels include alpha, so a pixel that is wrongly see-through fails as well.
void expect_near(const Rgba& got, const Rgba& want, int tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

// A stand-in proxy on 127.0.0.1 that notes the request line of every connection the browser
// makes through it and refuses each with 404: everything the browser fetches shows up here.
class RecordingProxy {
 public:
  RecordingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so the port stays 0 and the system picks a free one at bind; getsockname
    // then reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 16);
    // Started last: serve() needs the listening socket, and by the constructor's body the mutex
    // and the list already exist.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the socket down makes the blocked accept fail, which ends serve(). The join must come
  // before the members are destroyed, since the thread uses them.
  ~RecordingProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, because the thread may add a line while the browser is
  // still running.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Handles one connection at a time, until accept fails.
  void serve() {
    for (;;) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char buffer[4096];
      // Reads up to the blank line that ends the request head, which may arrive in several pieces.
      // If the peer closes early, whatever came is still recorded.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        // The lock covers only the append, not the network calls around it.
        std::lock_guard lock(mutex_);
        requests_.push_back(head.substr(0, head.find("\r\n")));
      }
      // An empty body and "Connection: close" end the exchange at once. MSG_NOSIGNAL turns writing
      // to a closed connection into an error, where SIGPIPE would end the test program.
      const std::string reply =
          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Gives each test its own home, job root and sleeper. Members are built before the constructor's
// body runs, so the temporary home is in place when the first settings file is written.
class SlideRendererTest : public ::testing::Test {
 protected:
  SlideRendererTest() {
    set_chrome_path(kChromium);
    options_.launch.sleeper = &sleeper_;
    options_.temp_root = jobs_.path();
  }

  // The renderer takes the browser's path from settings.json, so a test switches browsers by
  // calling this again, which overwrites the file. The stream is a temporary and closes at the end
  // of its statement, so the content is on disk before the next call reads it.
  void set_chrome_path(std::string_view path) {
    auto dir = settings::app_data_dir();
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "settings.json") << R"({"chromePath": )" << json::quote(path) << "}";
  }

  // Every job removes its folder, also after a failure.
  bool no_job_folders_left() const { return std::filesystem::is_empty(jobs_.path()); }

  test::NoProxyEnv no_proxy_;
  test::TempHome home_;
  test::TempDir jobs_{"kavrel-render-jobs-"};
  // Declared before options_, which holds its address, and therefore destroyed after it.
  StartupSleeper sleeper_;
  RenderOptions options_;
};

// The result maps each size key to its images, one per slide. Both slides are designed at 1290 x
// 2796, yet the images must have the exact store size.
TEST_F(SlideRendererTest, TwoSlidesAtTwoAppStoreSizesAsJpegInSlideOrder) {
  auto sizes = sizes_of({"iphone65", "iphone69"});
  auto result =
      render_slides_to_base64(slides({kRedSlide, kGradientSlide}), sizes, "jpeg", options_);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  const std::pair<std::string, Dimensions> expected[] = {{"iphone65", {1284, 2778}},
                                                         {"iphone69", {1320, 2868}}};
  for (const auto& [key, size] : expected) {
    const auto& images = result->at(key);
    ASSERT_EQ(images.size(), 2u) << key;
    for (const auto& url : images) {
      EXPECT_TRUE(url.starts_with("data:image/jpeg;base64,")) << key;
      EXPECT_EQ(jpeg_size(image_bytes(url)), size) << key;
    }
  }
  // Checked before the session below opens, since that puts a folder of its own under the same
  // root and asks for another settle wait.
  EXPECT_TRUE(no_job_folders_left());
  // The 500 ms settle wait after the page opened, once per job.
  EXPECT_EQ(sleeper_.fixed_waits(), std::vector<runtime::Duration>{std::chrono::milliseconds(500)});

  // Slide order kept: the first image of each size is the red slide, the second the gradient.
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  for (const auto& [key, size] : expected) {
    auto red = probe(*session, result->at(key)[0], {{10, 10}});
    // Column 0 is where the gradient begins, and row 10 is far above the line of text, so pure
    // blue is expected.
    auto gradient = probe(*session, result->at(key)[1], {{0, 10}});
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(gradient.size(), 1u);
    // The tolerance of 8 allows for the loss in JPEG compression.
    expect_near(red[0], {255, 0, 0, 255}, 8, key + " slide 1");
    expect_near(gradient[0], {0, 0, 255, 255}, 8, key + " slide 2");
  }
}

TEST_F(SlideRendererTest, AndroidAsPngAtItsFullSize) {
  auto result =
      render_slides_to_base64(slides({kGradientSlide}), sizes_of({"android"}), "png", options_);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 1u);
  const auto& images = result->at("android");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].starts_with("data:image/png;base64,"));
  EXPECT_EQ(png_size(image_bytes(images[0])), (Dimensions{2160, 3840}));
}

// What Google Play takes: no alpha channel (colour type 2, 8 bits) and at most 8,000,000
// bytes, with the slide's pixels.
TEST_F(SlideRendererTest, ForGooglePlayAnRgbPngWithoutAlpha) {
  auto result =
      render_slides_to_base64(slides({kGradientSlide}), sizes_of({"android"}), "play", options_);
  ASSERT_TRUE(result) << result.error();
  const auto& images = result->at("android");
  ASSERT_EQ(images.size(), 1u);
  ASSERT_TRUE(images[0].starts_with("data:image/png;base64,"));
  const std::vector<std::uint8_t> bytes = image_bytes(images[0]);
  EXPECT_EQ(png_size(bytes), (Dimensions{2160, 3840}));
  // In the header chunk the bit depth and colour type follow width and height, at offsets 24 and
  // 25.
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[24], 8);  // bits per sample
  EXPECT_EQ(bytes[25], 2);  // RGB, no alpha
  EXPECT_LE(bytes.size(), 8'000'000u);
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  auto pixel = probe(*session, images[0], {{0, 10}});
  ASSERT_EQ(pixel.size(), 1u);
  expect_near(pixel[0], {0, 0, 255, 255}, 8, "play");
}

TEST_F(SlideRendererTest, EmptySlideListStartsNothing) {
  // A browser that cannot start shows that none is started.
  set_chrome_path("/nonexistent/chromium");
  // An empty list succeeds with an empty result before the browser path is even tried.
  auto result = render_slides_to_base64("[]", sizes_of({"iphone65"}), "png", options_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(sleeper_.sleeps().empty());
  EXPECT_TRUE(no_job_folders_left());
}

// The browser path leads nowhere, so a check made too late would show up as a launch error instead
// of the expected message.
TEST_F(SlideRendererTest, RejectsBadInputBeforeStartingAnything) {
  set_chrome_path("/nonexistent/chromium");
  auto sizes = sizes_of({"iphone65"});
  struct Case {
    std::string_view slides, format, error_start;
  };
  // Only the start of each message is compared, as the parser's own wording may follow. "[]" with
  // "gif" fails, so the format is checked even when there is nothing to draw. Format names are
  // case-sensitive, and the last one would break out of a quoted script argument if it were pasted
  // into a call.
  const Case cases[] = {
      {R"({"width":1})", "png", "Invalid slides JSON: expected an array of slides"},
      {"[", "png", "Invalid slides JSON: "},
      {"", "png", "Invalid slides JSON: "},
      {"[]", "gif", "Unsupported screenshot format: \"gif\""},
      {"[{}]", "JPEG", "Unsupported screenshot format: \"JPEG\""},
      {"[{}]", "png\");alert(1);(\"", "Unsupported screenshot format: "},
  };
  for (const Case& c : cases) {
    auto result = render_slides_to_base64(c.slides, sizes, c.format, options_);
    ASSERT_FALSE(result) << c.slides;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
  EXPECT_TRUE(no_job_folders_left());
}

// Slides are numbered from 1 in messages. The first one is fine, but the job returns only the
// error and no partial result.
TEST_F(SlideRendererTest, ASlideThatThrowsFailsTheJobWithItsNumber) {
  // The second slide has no element list: the page's drawing throws.
  auto result = render_slides_to_base64(slides({kRedSlide, R"({"width":1290,"height":2796})"}),
                                        sizes_of({"iphone65"}), "png", options_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to render slide 2: TypeError")) << result.error();
  EXPECT_TRUE(no_job_folders_left());
}

TEST_F(SlideRendererTest, AnImageThatCannotLoadIsLeftOut) {
  scraper::testing::ClosedPort closed;
  // A 1x1 white PNG that loads, and an address that refuses connections.
  const std::string white =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/"
      "AAX+Av4N70a4AAAAAElFTkSuQmCC";
  // x and y give the centre of a picture: the first box spans 50 to 450 across and the second 550
  // to 950, both 300 to 700 down. They do not overlap, so each probe at a centre sees one picture
  // or the background.
  const std::string slide =
      std::string(R"({"width":1000,"height":1000,"elements":[)") +
      R"({"type":"background","props":{"fill":"#ff0000"}},)" +
      R"({"type":"image","props":{"src":"http://127.0.0.1:)" + closed.str() +
      R"(/x.png","x":250,"y":500,"width":400,"height":400,"borderRadius":0}},)" +
      R"({"type":"image","props":{"src":")" + white +
      R"(","x":750,"y":500,"width":400,"height":400,"borderRadius":0}}]})";
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  // Rendered at the slide's own size, so slide coordinates are also pixel coordinates.
  auto url = session->render(slide, 1000, 1000, "png");
  ASSERT_TRUE(url) << url.error().detail;
  auto pixels = probe(*session, *url, {{250, 500}, {750, 500}});
  ASSERT_EQ(pixels.size(), 2u);
  // PNG is lossless, so the background and the picture must match exactly.
  expect_near(pixels[0], {255, 0, 0, 255}, 0, "where the missing image would be");
  expect_near(pixels[1], {255, 255, 255, 255}, 0, "the loaded image");
}

TEST_F(SlideRendererTest, TheBrowserFetchesOnlyWhatTheSlideNames) {
  RecordingProxy proxy;
  // Loopback addresses never go through a proxy; every other host does.
  options_.extra_browser_args = {"--proxy-server=http://" + proxy.address()};
  const std::string slide =
      R"({"width":100,"height":100,"elements":[{"type":"background","props":{"fill":"#123456"}},)"
      R"({"type":"image","props":{"src":"https://pictures.example/shot.png","x":50,"y":50}},)"
      R"({"type":"image","props":{"src":"http://plain.example/shot.png","x":50,"y":50}},)"
      R"({"type":"text","props":{"content":"Hi","x":50,"y":50,"fontFamily":"Some Web Font"}}]})";
  // Two slides at two sizes make four drawings, so the https picture may be asked for several
  // times.
  auto result = render_slides_to_base64("[" + slide + "," + slide + "]",
                                        sizes_of({"iphone65", "android"}), "png", options_);
  ASSERT_TRUE(result) << result.error();
  // One load per https image per drawing (a tunnel through the proxy), and nothing else: no
  // plain-http picture, updates, pings or font downloads.
  auto requests = proxy.requests();
  // Without this, a browser that ignored the proxy would pass the loop below with nothing to
  // compare.
  EXPECT_FALSE(requests.empty());
  // An https address appears as CONNECT with host and port. A plain http fetch would show its full
  // address in a GET line and fail here.
  for (const auto& line : requests) EXPECT_EQ(line, "CONNECT pictures.example:443 HTTP/1.1");
}

// A 4 x 4 opaque PNG of four 2 x 2 quarters: orange, sky blue / yellow, violet.
constexpr std::string_view kQuarters =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAGUlEQVR42mP438AARAwH/"
    "oMQKgeMwCKoHAC0chrteCAsuQAAAABJRU5ErkJggg==";
// Listed row by row: top left, top right, bottom left, bottom right. The probe points of the test
// below follow the same order.
const std::vector<Rgba> kQuarterColours = {{0xff, 0x80, 0x00, 255},
                                           {0x00, 0xc0, 0xff, 255},
                                           {0xff, 0xff, 0x00, 255},
                                           {0x80, 0x00, 0xff, 255}};

TEST_F(SlideRendererTest, PicturesComeFromDataUrlsAndAssetsButNotPlainHttp) {
  test::FakeHttpServer server;
  server.on("GET", "/pic.png",
            test::Reply{.body = *text::base64_decode_strict(data_url_payload(kQuarters)),
                        .content_type = "image/png"});
  // Left: the same picture over plain http. Right: the picture from the listing's assets.
  const std::string slides =
      std::string(R"([{"width":1000,"height":1000,"elements":[)") +
      R"({"type":"background","props":{"fill":"#ff0000"}},)" +
      R"({"type":"image","props":{"src":")" + server.base_url() +
      R"(/pic.png","x":250,"y":500,"width":400,"height":400}},)" +
      R"({"type":"image","props":{"src":"asset:img_1","x":750,"y":500,"width":400,"height":400}}]}])";
  // Puts the picture's data URL in place of "asset:img_1". The result is still the JSON array of
  // slides, so the single slide is taken out with at(0) before rendering.
  auto resolved = image_assets::resolve_image_assets(
      slides, json::to_compact(json::Json{{"img_1", std::string(kQuarters)}}));
  ASSERT_TRUE(resolved) << resolved.error();
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  auto url = session->render(json::to_compact(json::parse(*resolved)->at(0)), 1000, 1000, "png");
  ASSERT_TRUE(url) << url.error().detail;
  // The quarters' centres of each box.
  auto pixels = probe(*session, *url,
                      {{150, 400},
                       {350, 400},
                       {150, 600},
                       {350, 600},
                       {650, 400},
                       {850, 400},
                       {650, 600},
                       {850, 600}});
  ASSERT_EQ(pixels.size(), 8u);
  // The first four points lie in the left box and the next four in the right. The left box spans
  // 50 to 450 by 300 to 700, so its quarter centres are at 150 and 350 across, 400 and 600 down;
  // the right box is 500 further on.
  for (std::size_t i = 0; i < 4; ++i) {
    expect_near(pixels[i], {255, 0, 0, 255}, 0, "no http picture, quarter " + std::to_string(i));
    expect_near(pixels[4 + i], kQuarterColours[i], 2,
                "asset picture, quarter " + std::to_string(i));
  }
  // The plain http picture is not merely left undrawn: it is never requested.
  EXPECT_EQ(server.request_count(), 0u);
}

// Draws each slide in the page and measures its ink in `rect` (on a #404040 ground).
std::vector<test::Ink> inks_of(RenderSession& session, const std::vector<std::string>& slides,
                               const test::Rect& rect, int width, int height) {
  std::vector<test::Ink> out;
  for (const auto& slide : slides) {
    auto url = session.render(slide, width, height, "png");
    EXPECT_TRUE(url) << url.error().detail;
    // Any failure gives an empty list, so callers assert the number of results before they index.
    if (!url) return {};
    // The picture goes back into the page, where the shared ink script decodes it and measures
    // what differs from the ground colour.
    auto value = session.page().evaluate(
        "(async () => {" + std::string(test::kInkScript) + " const g = await decodedInto2d(" +
        json::quote(*url) + "); return " + test::ink_report({rect}, {0x40, 0x40, 0x40}) + "; })()");
    EXPECT_TRUE(value) << value.error();
    if (!value) return {};
    // One rectangle was asked for, so the report holds its ink at index 0.
    out.push_back(test::parse_ink_report(*value).inks.at(0));
  }
  return out;
}

// One line of white text on grey, centred on a 1200 x 400 slide.
std::string text_slide(std::string_view content, std::string_view family,
                       std::string_view weight = "900") {
  json::Json text = {{"type", "text"},
                     {"props",
                      {{"content", content},
                       {"x", 600},
                       {"y", 200},
                       {"width", 1100},
                       {"fontSize", 96},
                       {"fontFamily", family},
                       {"fontWeight", weight},
                       {"color", "#ffffff"}}}};
  // The background comes first so that the text is drawn over it. Its grey must stay the same as
  // the ground colour in inks_of, or the whole slide would count as ink.
  json::Json slide = {
      {"width", 1200},
      {"height", 400},
      {"elements", {{{"type", "background"}, {"props", {{"fill", "#404040"}}}}, text}}};
  return json::to_compact(slide);
}

TEST_F(SlideRendererTest, JapaneseAndEmojiAreDrawnNotMissingGlyphBoxes) {
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  const std::string templates = "Inter, system-ui, sans-serif";
  // U+FFFF is in no font: it is drawn as the missing-glyph box.
  const std::string box = "\xef\xbf\xbf";
  // Each text is paired with as many missing-glyph boxes as it has characters, in the same font
  // list and size, so the two can be compared directly.
  auto inks = inks_of(
      *session,
      {text_slide("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", templates),
       text_slide(box + box + box, templates),
       text_slide("\xf0\x9f\x9a\x80\xf0\x9f\x8e\x89", templates), text_slide(box + box, templates)},
      {0, 0, 1200, 400}, 1200, 400);
  ASSERT_EQ(inks.size(), 4u);
  const test::Ink &japanese = inks[0], &boxes3 = inks[1], &emoji = inks[2], &boxes2 = inks[3];
  EXPECT_GT(japanese.height(), 60);
  EXPECT_GT(japanese.pixels, 0);
  // Equal ink and equal width together would mean boxes; a difference in either one is enough.
  EXPECT_FALSE(japanese.pixels == boxes3.pixels && japanese.width() == boxes3.width())
      << "the Japanese text came out as missing-glyph boxes";
  // Three full-width glyphs are three em wide; the boxes of this face are narrower.
  EXPECT_NEAR(japanese.width(), 3 * 96, 30);
  // Colour emoji, not white boxes.
  EXPECT_GT(emoji.height(), 60);
  // More than a fifth of the emoji's ink must be coloured. The white boxes below count none, which
  // shows that the measure tells colour from white.
  EXPECT_GT(emoji.coloured, emoji.pixels / 5);
  EXPECT_EQ(boxes2.coloured, 0);
}

TEST_F(SlideRendererTest, FamilyNamesWithSpacesAndDigitsKeepTheirSize) {
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  // The first family is not installed: the text falls to the next one at its full size,
  // exactly as when only that one is named; a rejected font would draw it at 10 px.
  auto inks = inks_of(*session,
                      {text_slide("Hello 42", "Font Awesome 6 Free, DejaVu Sans", "bold"),
                       text_slide("Hello 42", "DejaVu Sans", "bold")},
                      {0, 0, 1200, 400}, 1200, 400);
  ASSERT_EQ(inks.size(), 2u);
  // Without this, two lines that had both shrunk to a tiny size would agree and pass the
  // comparisons below.
  EXPECT_GT(inks[1].height(), 60);
  EXPECT_EQ(inks[0].left, inks[1].left);
  EXPECT_EQ(inks[0].right, inks[1].right);
  EXPECT_EQ(inks[0].top, inks[1].top);
  EXPECT_EQ(inks[0].bottom, inks[1].bottom);
  EXPECT_EQ(inks[0].pixels, inks[1].pixels);
}

// An empty list of sizes is no shortcut, unlike an empty list of slides: the single settle wait
// shows that the browser was started although there was nothing to draw.
TEST_F(SlideRendererTest, EmptySizeListStillOpensTheBrowser) {
  auto result = render_slides_to_base64(slides({kRedSlide}), {}, "png", options_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(sleeper_.fixed_waits().size(), 1u);
}

// A path that is set but unusable fails at the start with "Failed to launch Chrome", while no path
// and an empty search fail earlier with "Chrome config error".
TEST_F(SlideRendererTest, BrowserThatCannotStart) {
  auto sizes = sizes_of({"iphone65"});
  set_chrome_path("/nonexistent/chromium");
  auto missing = render_slides_to_base64(slides({kRedSlide}), sizes, "png", options_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to launch Chrome: No such file or directory");

  set_chrome_path(jobs_.str());  // a folder
  auto folder = render_slides_to_base64(slides({kRedSlide}), sizes, "png", options_);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("Failed to launch Chrome: ")) << folder.error();

  // No path in the settings and no browser where the search looks.
  set_chrome_path("");
  // The empty list of names keeps the search off the PATH, so an installed browser cannot be
  // found.
  scraper::ChromeSearch nowhere{{home_ / "no-chrome"}, {}};
  options_.chrome_search = &nowhere;
  auto none = render_slides_to_base64(slides({kRedSlide}), sizes, "png", options_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), std::string("Chrome config error: ") + scraper::kChromeNotFound);
  EXPECT_TRUE(no_job_folders_left());
}

// Both sessions are open at once, so their folders must differ while they exist together, and
// closing one must not depend on the other.
TEST_F(SlideRendererTest, EachJobHasItsOwnPrivateFolderRemovedAfterwards) {
  auto first = RenderSession::open(options_);
  ASSERT_TRUE(first) << first.error();
  auto second = RenderSession::open(options_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->folder(), second->folder());
  struct stat info {};
  ASSERT_EQ(::stat(first->folder().c_str(), &info), 0);
  // The mask keeps the special bits along with the permissions, so a stray set-id or sticky bit
  // would fail too.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((first->folder() / "renderer.html").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::ifstream page(first->folder() / "renderer.html", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), renderer_page());

  // The path is copied first because it is still needed after the session has been closed.
  auto folder = first->folder();
  first->close();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(scraper::testing::nothing_left(folder.string()));
  second->close();
  // The root can be empty only now, as the second session kept its folder until its own close.
  EXPECT_TRUE(no_job_folders_left());
}

TEST_F(SlideRendererTest, FormatDecidesTheImageType) {
  auto session = RenderSession::open(options_);
  ASSERT_TRUE(session) << session.error();
  // The size comes from the arguments and not from the slide, which is designed at 1290 x 2796.
  auto jpeg = session->render(kRedSlide, 100, 200, "jpeg");
  ASSERT_TRUE(jpeg) << jpeg.error().detail;
  EXPECT_EQ(jpeg_size(image_bytes(*jpeg)), (Dimensions{100, 200}));
  auto png = session->render(kRedSlide, 100, 200, "png");
  ASSERT_TRUE(png) << png.error().detail;
  EXPECT_EQ(png_size(image_bytes(*png)), (Dimensions{100, 200}));
  // The page's own rule: any format word but "jpeg" gives PNG.
  auto other = session->page().evaluate(std::string("renderSlide(") + std::string(kRedSlide) +
                                        ", 10, 10, 'webp')");
  // The call goes straight to the page's function and so passes by the format check that
  // render_slides_to_base64 makes.
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->get<std::string>().starts_with("data:image/png;base64,"));
}

TEST(SlideRendererPage, IsTheBuiltDrawingCode) {
  std::string_view page = renderer_page();
  // Comes first and stops the test, so an unbuilt page gives one clear message with the remedy
  // instead of a row of failed searches.
  ASSERT_EQ(page.find("was not built"), std::string_view::npos)
      << "the renderer page is the stand-in: run npm ci in frontend/, then configure the build "
         "again";
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_NE(page.find(R"(<meta charset="utf-8">)"), std::string_view::npos);
  EXPECT_NE(page.find(R"(<canvas id="c")"), std::string_view::npos);
  EXPECT_NE(page.find("renderSlide"), std::string_view::npos);
  // One script, nothing loaded from elsewhere.
  EXPECT_EQ(page.find("<script", page.find("<script") + 1), std::string_view::npos);
  EXPECT_EQ(page.find("<script src"), std::string_view::npos);
  EXPECT_EQ(page.find("<link"), std::string_view::npos);
}

}  // namespace
}  // namespace kavrel::screenshot_renderer
