// Reading a web page as light Markdown: the browser fetches and renders it, a script in
// the page strips what is not content and converts the rest.
#include <fmt/format.h>

#include "logging/log.h"
#include "scraper/scraper_session.h"

namespace kavrel::scraper {

namespace {
constexpr const char* kTarget = "kavrel::scraper";
}

const char* const kPageToMarkdownScript = R"JS((() => {
  const dropTags = ['script', 'style', 'noscript', 'svg', 'nav', 'footer', 'header', 'iframe', 'video', 'audio'];
  document.querySelectorAll(dropTags.join(',')).forEach((el) => el.remove());
  const dropSelectors = [
    '[class*="cookie"]', '[class*="popup"]', '[class*="modal"]', '[class*="banner"]',
    '[id*="cookie"]', '[id*="popup"]', '[id*="modal"]', '[id*="banner"]',
    '[class*="sidebar"]', '[class*="menu"]', '[class*="nav"]',
    '[role="navigation"]', '[role="banner"]', '[role="complementary"]',
  ];
  for (const selector of dropSelectors) {
    try {
      document.querySelectorAll(selector).forEach((el) => el.remove());
    } catch (e) {
      // A selector this engine rejects is skipped.
    }
  }
  const root = document.querySelector('main') || document.querySelector('article') || document.body;

  function nodeToMarkdown(node) {
    if (node.nodeType === Node.TEXT_NODE) return node.textContent.replace(/\s+/g, ' ');
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const tag = node.tagName.toLowerCase();
    if (tag === 'br') return '\n';
    const content = Array.from(node.childNodes).map(nodeToMarkdown).join('').trim();
    if (!content) return '';
    switch (tag) {
      case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6':
        return '\n' + '#'.repeat(Number(tag[1])) + ' ' + content + '\n';
      case 'p':
        return '\n' + content + '\n';
      case 'li':
        return '- ' + content + '\n';
      case 'ul': case 'ol':
        return '\n' + content;
      case 'a': {
        const href = node.getAttribute('href');
        if (href && !href.startsWith('#') && !href.startsWith('javascript:')) {
          return '[' + content + '](' + href + ')';
        }
        return content;
      }
      case 'strong': case 'b':
        return '**' + content + '**';
      case 'em': case 'i':
        return '*' + content + '*';
      case 'code':
        return '`' + content + '`';
      case 'blockquote':
        return '\n> ' + content.replace(/\n/g, '\n> ') + '\n';
      case 'div': case 'section': case 'article': case 'main':
        return '\n' + content + '\n';
      default:
        return content;
    }
  }

  return nodeToMarkdown(root).replace(/\n{3,}/g, '\n\n').trim();
})())JS";

std::expected<std::string, std::string> Scraper::fetch_url_as_markdown(const std::string& url) {
  LOG_INFO(kTarget, "Fetching URL with Chrome for markdown extraction", logging::field("url", url));
  auto page = browser().new_page(url);
  if (!page) return std::unexpected(fmt::format("Failed to open page: {}", page.error()));

  // Pages built by scripts keep changing after their load event.
  runtime::Sleeper& sleeper =
      options_.launch.sleeper ? *options_.launch.sleeper : runtime::default_sleeper();
  // A close() from another thread ends the wait at once; the page is gone with the browser.
  sleeper.sleep_for(std::chrono::seconds(3), closing_);

  auto value = page->evaluate(kPageToMarkdownScript);
  if (!value) return std::unexpected(fmt::format("Failed to extract content: {}", value.error()));
  if (auto closed = page->close(); !closed)
    return std::unexpected(fmt::format("Failed to close page: {}", closed.error()));

  std::string text = value->is_string() ? value->get<std::string>() : std::string();
  LOG_INFO(kTarget, "Extracted markdown from URL", logging::field("chars", text.size()));
  return text;
}

}  // namespace kavrel::scraper
