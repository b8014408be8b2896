// Reading pages as Markdown through the real headless browser.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "logging/capture.h"
#include "scraper/browser.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::kChromium;
using testing::StartupSleeper;

// Serves hand-written pages from a loopback server, has one browser session read each as Markdown,
// and compares the whole text, white space included. The page below and the Markdown constant
// after it are a pair: a change to the markup, even to its line breaks, has to be matched in the
// other. One test covers successful conversion with its waits and log lines; the other provokes
// failures while opening a page and while extracting from it, then checks that the same session
// still works. In both, the options keep the address of a sleeper declared before the session.
constexpr const char* kArticlePage = R"HTML(<!doctype html>
<html><head><title>T</title><style>p { color: red }</style></head><body>
<header><h1>Site header</h1></header>
<nav><a href="/">Home</a></nav>
<p>Outside main</p>
<main>
<h1>Title</h1>
<p>Intro with <strong>bold</strong> text, <em>stress</em> and <code>x()</code>.</p>
<h2>Features</h2>
<ul><li>One</li><li>Two<ul><li>Inner</li></ul></li></ul>
<ol><li>First</li><li><b>Second</b> item</li></ol>
<p><a href="/rel/page">Relative</a> <a href="#top">Anchor</a> <a href="javascript:void(0)">Script</a> <a href="https://example.test/x">Abs</a></p>
<table>
<tr><th>Name</th> <th>Score</th></tr>
<tr><td>A</td> <td>1</td></tr>
</table>
<div class="cookie-consent">Accept our cookies</div>
<div id="Cookie-note">Kept note</div>
<div>   </div>
<p>Line one<br>Line two</p>
<blockquote>Quoted<br>text</blockquote>
<script>var injected = 'script text';</script>
<noscript>No script text</noscript>
<div class="unavailable">Not on sale</div>
<aside role="complementary">Aside text</aside>
<section><h3>A</h3><h4>B</h4><h5>C</h5></section>
<p><span>Plain</span> <i>it</i></p>
</main>
<footer>Footer text</footer>
</body></html>)HTML";

// Text nodes keep their (collapsed) white space, so the line breaks of the page source
// leave single spaces between blocks; only runs of three or more line breaks collapse.
constexpr const char* kArticleMarkdown =
    "# Title\n \n"
    "Intro with **bold** text, *stress* and `x()`.\n \n"
    "## Features\n \n"
    "- One\n"
    "- Two\n"
    "- Inner \n"
    "- First\n"
    "- **Second** item \n"
    "[Relative](/rel/page) Anchor Script [Abs](https://example.test/x)\n"
    " Name Score A 1  \n"
    "Kept note\n  \n"
    "Line one\n"
    "Line two\n \n"
    "> Quoted\n"
    "> text\n     \n"
    "### A\n\n"
    "#### B\n\n"
    "##### C\n \n"
    "Plain *it*";

// The cases show how the starting element is chosen: main if there is one, otherwise the first
// article, otherwise the body. Navigation, pop-ups, scripts and styles are dropped from whatever
// was chosen.
TEST(PageMarkdown, ConvertsTheMainContentOfRenderedPages) {
  test::TempHome home;
  test::FakeHttpServer server;
  // The expected text loses the div of class "unavailable", which contains "nav", but keeps the
  // one with id "Cookie-note", whose capital C sets it apart from "cookie-consent". Links to
  // "#top" and "javascript:" shrink to their text, while the relative link keeps its address as
  // written. Numbered and nested lists both come out as flat dashes.
  server.on("GET", "/article", test::Reply::html(kArticlePage));
  // With neither main nor article the body is read, less the parts marked as menu, pop-up or
  // navigation by class, id or role.
  server.on(
      "GET", "/no-main",
      test::Reply::html("<body><div class='menu-bar'>Menu</div><h2>Body heading</h2>"
                        "<p>Text <strong>strong</strong> tail</p>"
                        "<div id='popup-1'>Pop</div><div role='navigation'>Links</div></body>"));
  // Text before the first article and the whole second article are left out.
  server.on("GET", "/article-only",
            test::Reply::html("<body><p>Before</p><article><p>First article</p></article>"
                              "<article><p>Second article</p></article></body>"));
  // A page with nothing readable is a success with empty text, not an error.
  server.on(
      "GET", "/scripts-only",
      test::Reply::html("<body><script>var a = 1;</script><style>b { color: red }</style></body>"));
  // The heading is not in the served HTML at all; it can only be found by reading the document
  // after its script has run.
  server.on(
      "GET", "/built",
      test::Reply::html("<body><div id='app'></div><script>"
                        "const h = document.createElement('h1');"
                        "h.textContent = 'Built by script';"
                        "document.getElementById('app').appendChild(h);"
                        "</script></body>"));
  StartupSleeper sleeper;
  ScraperOptions options;
  options.launch.sleeper = &sleeper;
  auto session = Scraper::launch(kChromium, true, options);
  ASSERT_TRUE(session.has_value()) << session.error();

  struct Case {
    std::string path;
    std::string markdown;
  } cases[] = {
      {"/article", kArticleMarkdown},     {"/no-main", "## Body heading\n\nText **strong** tail"},
      {"/article-only", "First article"}, {"/scripts-only", ""},
      {"/built", "# Built by script"},
  };
  for (const auto& c : cases) {
    // Forgets the waits of the launch and of earlier pages, so that the check below sees this
    // fetch alone.
    sleeper.clear();
    logging::CaptureGuard logs;
    auto text = session->fetch_url_as_markdown(server.base_url() + c.path);
    ASSERT_TRUE(text.has_value()) << c.path << ": " << text.error();
    EXPECT_EQ(*text, c.markdown) << c.path;
    // Each fetch asks for exactly one fixed wait of 3 s, and asks the sleeper from the options for
    // it.
    EXPECT_EQ(sleeper.fixed_waits(), std::vector<runtime::Duration>{3s}) << c.path;
    auto fetching = logs.find("Fetching URL with Chrome for markdown extraction");
    ASSERT_TRUE(fetching);
    EXPECT_EQ(fetching->field("url"), server.base_url() + c.path);
    auto extracted = logs.find("Extracted markdown from URL");
    ASSERT_TRUE(extracted);
    // The logged number is compared with the size in bytes; the expected texts are plain ASCII,
    // where bytes and characters agree.
    EXPECT_EQ(extracted->field("chars"), std::to_string(c.markdown.size()));
  }

  // The pages were closed again (the browser ends them a moment after answering): only
  // the start page is left.
  auto page_count = [&] {
    auto targets = session->browser().send("Target.getTargets");
    int pages = 0;
    // If the command fails the count stays 0, which never equals the expected 1, so an error
    // cannot pass as a closed page.
    if (targets)
      for (const auto& t : (*targets)["targetInfos"])
        if (t["type"] == "page") ++pages;
    return pages;
  };
  EXPECT_TRUE(testing::eventually([&] { return page_count() == 1; })) << page_count();
  session->close();
}

// The start of each message names the step that failed, opening or extracting, and the rest is the
// reason from the DevTools client or from the page. The cases share one session, so each also has
// to work after the failures before it.
TEST(PageMarkdown, FailuresCarryTheirStepAndTheClientsReason) {
  test::TempHome home;
  test::FakeHttpServer server;
  // This address serves two cases: opened directly, the navigation itself gets no answer; as an
  // image, it holds back the load event of another page.
  server.on("GET", "/never", test::Reply::hanging());
  // The document arrives, but its load event waits for an image that never comes.
  server.on("GET", "/stuck-image", test::Reply::html("<body><p>Text</p><img src='/never'></body>"));
  // An SVG document has no body to start from.
  auto svg = test::Reply::text("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x</text></svg>");
  // The type makes the browser build an SVG document. Its body is null, and that produces the
  // TypeError about reading nodeType.
  svg.content_type = "image/svg+xml";
  server.on("GET", "/picture.svg", svg);
  // The extraction runs among the page's own scripts and calls remove() on elements, so a page
  // that replaces that method makes it throw.
  server.on(
      "GET", "/hostile",
      test::Reply::html("<body><p>Text</p><script>"
                        "Element.prototype.remove = function () { throw new Error('not here'); };"
                        "</script></body>"));
  // An error in the page's own script is not an extraction error: the paragraph before it is still
  // returned.
  server.on("GET", "/throws-itself",
            test::Reply::html(
                "<body><p>Still readable</p><script>throw new Error('page bug');</script></body>"));
  StartupSleeper sleeper;
  ScraperOptions options;
  options.launch.sleeper = &sleeper;
  // The same limit covers the answer to the navigation and the load event after it, hence "within
  // 3s" in two different messages. Each of those cases really takes that long.
  options.launch.client.command_timeout = 3s;
  auto session = Scraper::launch(kChromium, true, options);
  ASSERT_TRUE(session.has_value()) << session.error();

  testing::ClosedPort closed;
  const std::string closed_port = closed.str();
  struct Case {
    std::string url;
    std::string error;  // empty: success
  } cases[] = {
      {server.base_url() + "/never", "Failed to open page: Page.navigate: no answer within 3s"},
      {server.base_url() + "/stuck-image",
       "Failed to open page: Page.navigate: the page did not finish loading within 3s"},
      {"http://127.0.0.1:" + closed_port + "/", "Failed to open page: net::ERR_CONNECTION_REFUSED"},
      {server.base_url() + "/picture.svg",
       "Failed to extract content: TypeError: Cannot read properties of null (reading 'nodeType')"},
      {server.base_url() + "/hostile", "Failed to extract content: Error: not here"},
      {server.base_url() + "/throws-itself", ""},
  };
  for (const auto& c : cases) {
    auto text = session->fetch_url_as_markdown(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(text.has_value()) << c.url << ": " << text.error();
      EXPECT_EQ(*text, "Still readable");
    } else {
      ASSERT_FALSE(text.has_value()) << c.url;
      EXPECT_EQ(text.error(), c.error) << c.url;
    }
  }
  // The session is still usable after all of that.
  auto value = session->browser().send("Browser.getVersion");
  EXPECT_TRUE(value.has_value());
  session->close();
}

}  // namespace
}  // namespace kavrel::scraper
