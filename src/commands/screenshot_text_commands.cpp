// AI headlines and translations of slide texts, and AI slide templates.
#include <algorithm>
#include <utility>

#include "ai/ai.h"
#include "commands/screenshot_commands.h"
#include "json/json.h"
#include "listing_ops/listing_ops.h"

namespace kavrel::commands {

std::string screenshot_app_context(std::string_view app_name, std::string_view subtitle,
                                   const std::vector<std::string>& keywords) {
  if (!subtitle.empty()) {
    return std::string(app_name) + " \u2014 " + std::string(subtitle);
  }
  std::string joined;
  for (const auto& keyword : keywords) {
    // The test looks at the text so far, not the position, so empty keywords at the front add no
    // separator, while one in the middle does: "a", "", "b" gives "a, , b".
    if (!joined.empty()) joined += ", ";
    joined += keyword;
  }
  return joined;
}

// The route has to ask for kDb, as in the other two commands here: db() dereferences the handle
// that the dispatcher sets.
CommandResult cmd_generate_screenshot_template(CommandContext& context) {
  const auto prompt = context.take<std::string>("prompt");
  const auto config = context.take<ai::AIConfig>("aiConfig");
  auto generated = ai::generate_screenshot_template(config, prompt, &context.db());
  if (!generated) return std::unexpected(std::move(generated.error()));
  // The page parses the template itself: it gets the cleaned text as one JSON string.
  return json::quote(*generated);
}

CommandResult cmd_regenerate_screenshot_texts(CommandContext& context) {
  const auto slides_json = context.take<std::string>("slidesJson");
  const auto app_name = context.take<std::string>("appName");
  const auto subtitle = context.take<std::string>("subtitle");
  // Used twice below: passed on as the list itself, and joined into the app context when the
  // subtitle is empty.
  const auto keywords = context.take<std::vector<std::string>>("keywords");
  const auto language = context.take<std::string>("language");
  const auto config = context.take<ai::AIConfig>("aiConfig");
  auto rewritten =
      listing_ops::rewrite_slide_texts(listing_ops::SlideTextRules::Strict, slides_json,
                                       screenshot_app_context(app_name, subtitle, keywords),
                                       keywords, language, config, &context.db());
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  // The rewritten slides go back as one JSON string holding text, not as nested JSON, like the
  // template above.
  return json::quote(*rewritten);
}

CommandResult cmd_translate_screenshot_texts(CommandContext& context) {
  auto texts = context.take<std::vector<std::pair<std::string, std::string>>>("texts");
  const auto language = context.take<std::string>("language");
  const auto config = context.take<ai::AIConfig>("aiConfig");
  std::vector<ai::ScreenshotText> elements;
  elements.reserve(texts.size());
  // The bindings are references into `texts`, so the strings are moved out and `texts` must not be
  // read after this.
  for (auto& [id, text] : texts) elements.push_back({std::move(id), std::move(text)});
  // The page sends a language code; the model is asked for the language by its English name.
  auto translated = ai::translate_screenshot_texts(config, elements,
                                                   ai::lang_code_to_name(language), &context.db());
  if (!translated) return std::unexpected(std::move(translated.error()));
  // Starting from an explicit array makes an empty result answer [] and not null.
  json::Json reply = json::Json::array();
  for (auto& pair : *translated) {
    // Each entry goes out in the [id, text] form it came in, such as ["a1","Hallo"]. An array of
    // pairs, unlike an object keyed by id, keeps the order and any repeated ids.
    reply.push_back(json::Json::array({std::move(pair.id), std::move(pair.text)}));
  }
  return json::to_compact(reply);
}

}  // namespace kavrel::commands
