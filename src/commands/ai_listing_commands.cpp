// AI listing creation, listing texts for the editor, and the quick market expansion.
#include "commands/ai_listing_commands.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>

#include "ai/ai.h"
#include "commands/args.h"
#include "db/database.h"
#include "listing_ops/listing_ops.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {

// The target is shared by the module's log lines rather than named after this one source.
constexpr std::string_view kLogTarget = "kavrel::commands";
// Caps how many stored project keywords go into the prompt input, the headline rewrite and the new
// listing's target keywords.
constexpr std::uint32_t kProjectKeywordLimit = 20;

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  // The separator depends on the text so far, not on the position: "a" and "b" give "a, b", while
  // an empty first item leaves no separator in front of the next one.
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// A member of a generated listing that is a text; absent otherwise (missing or another type).
std::optional<std::string> text_member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  // The type test has to precede the read, since the generated JSON comes from a model and a
  // member may hold a number, a list or null.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string text_or_empty(const json::Json& object, std::string_view key) {
  return text_member(object, key).value_or(std::string());
}

// The information the model gets about the app: the idea and the page text, whichever are
// given, in that order.
std::string app_information(std::string_view app_idea, std::string_view app_info) {
  // A blank line separates the two texts. With only one given there is none, and with neither the
  // result is empty.
  if (!app_idea.empty() && !app_info.empty()) return fmt::format("{}\n\n{}", app_idea, app_info);
  return std::string(app_idea.empty() ? app_info : app_idea);
}

// Calls visit(id, element) for every text element of the slides: an object element whose
// "type" is the text "text" and whose "id" is a text. Other slides and elements are skipped.
template <class F>
void for_each_text_element(json::Json& slides, F&& visit) {
  // The elements are handed out by reference, so a visitor can edit the slides in place. The id it
  // gets refers into the same element, so it must not replace or remove "id" while still using it.
  for (auto& slide : slides) {
    if (!slide.is_object()) continue;
    const auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (auto& element : *elements) {
      if (!element.is_object()) continue;
      const auto type = element.find("type");
      const auto id = element.find("id");
      if (type == element.end() || !type->is_string() ||
          type->get_ref<const std::string&>() != "text")
        continue;
      if (id == element.end() || !id->is_string()) continue;
      visit(id->get_ref<const std::string&>(), element);
    }
  }
}

// The headline keywords of an expansion: the source's target keywords when they read as a
// JSON array of texts, else none.
std::vector<std::string> target_keyword_list(std::string_view target_keywords) {
  // A text that does not parse is treated like an empty list, so the expansion goes on without
  // headline keywords instead of failing.
  auto parsed = json::parse(target_keywords);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& item : *parsed) {
    // One item of another type discards the whole list: ["plan", 3] gives no keywords, not just
    // "plan".
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Chooses the line that steers the slide headlines of a new listing. The presence of "subtitle"
// decides which member is read, not its content, so an empty subtitle leads straight to the
// keywords and "short_description" is not tried. With keywords "diet" and "meals" the result is
// then "diet, meals".
std::string creation_headline_context(const json::Json& generated,
                                      const std::vector<std::string>& keywords) {
  const bool has_subtitle = generated.is_object() && generated.contains("subtitle");
  const auto chosen = text_member(generated, has_subtitle ? "subtitle" : "short_description");
  if (chosen && !chosen->empty()) return *chosen;
  return join(keywords, ", ");
}

// Builds the record in memory only; cmd_create_listing_with_ai stores it. The slides and assets
// are taken by value so that the caller can move in what may be large JSON texts.
db::StoreListing created_listing(const CreateListingRequest& request, const json::Json& generated,
                                 const std::vector<std::string>& keywords, std::string slides,
                                 std::string assets) {
  db::StoreListing listing;
  listing.project_id = request.project_id;
  listing.store = request.store;
  listing.language = request.language;
  // The brand keeps the name from the request, while `app_name` below takes the generated title,
  // which may differ from it.
  listing.brand_name = request.app_name;
  // The two generators' possible names for the title are tried in turn. A member that is missing
  // or not a text moves on to the next, ending at the requested name.
  listing.app_name = text_member(generated, "title")
                         .or_else([&] { return text_member(generated, "app_name"); })
                         .value_or(request.app_name);
  // The texts from here on become empty when the model left them out, so a result with only some
  // members still gives a complete record.
  listing.description = text_or_empty(generated, "description");
  listing.subtitle = text_or_empty(generated, "subtitle");
  listing.keywords = text_or_empty(generated, "keywords");
  listing.promotional_text = text_or_empty(generated, "promotional_text");
  listing.whats_new = text_or_empty(generated, "whats_new");
  listing.short_description = text_or_empty(generated, "short_description");
  listing.screenshots_json = std::move(slides);
  listing.image_assets = std::move(assets);
  listing.app_url = request.app_url;
  listing.screenshot_project_id = request.screenshot_project_id;
  // Stored as a JSON array of texts, the form target_keyword_list reads back when this listing is
  // expanded. These are the project's keywords; `keywords` above holds the generated ones.
  listing.target_keywords = json::to_compact(json::Json(keywords));
  listing.listing_group_id = 0;  // the first listing of a group of its own
  return listing;
}

// Shared by the early check and the insert's check of an expansion, so both refusals read the
// same. "de" gives "A DE listing already exists for this app. ...".
std::string language_taken_message(std::string_view language) {
  return fmt::format(
      "A {} listing already exists for this app. Switch to it using the language bar.",
      text::to_upper(language));
}

// Works in two passes over the same slides: the first gathers the texts to translate, the second
// writes the answers back by id. Translation is a best effort here, so whatever goes wrong the
// caller gets the input text back unchanged and can still store it.
std::string translate_slide_contents(std::string_view slides_json, std::string_view language,
                                     const ai::AIConfig& config, db::Database& database) {
  auto parsed = json::parse(slides_json);
  // Slides that are not a JSON array are returned byte for byte, not written out again.
  if (!parsed || !parsed->is_array()) return std::string(slides_json);
  json::Json slides = std::move(*parsed);

  std::vector<ai::ScreenshotText> pairs;
  for_each_text_element(slides, [&](const std::string& id, json::Json& element) {
    const auto props = element.find("props");
    if (props == element.end() || !props->is_object()) return;
    const auto content = props->find("content");
    if (content == props->end() || !content->is_string()) return;
    const auto& text = content->get_ref<const std::string&>();
    // Trimming only decides whether there is something to translate; the text is sent with its
    // spaces.
    if (text::trim(text).empty()) return;
    pairs.push_back({id, text});
  });
  // Without any text there is no AI request, and the slides keep their exact formatting.
  if (pairs.empty()) return std::string(slides_json);

  // The model is asked for the language by its English name, as the page's own translation
  // asks for it.
  auto translated =
      ai::translate_screenshot_texts(config, pairs, ai::lang_code_to_name(language), &database);
  if (!translated) {
    LOG_WARN(kLogTarget, "Failed to translate screenshot texts \u2014 using original",
             logging::field("error", translated.error()));
    return std::string(slides_json);
  }
  // Answers are matched by id, not by position, so their order does not matter. Ids need to be
  // unique across all slides: for a repeated id the last answer wins and goes to each element that
  // bears it.
  std::map<std::string, std::string> by_id;
  for (auto& pair : *translated) by_id[std::move(pair.id)] = std::move(pair.text);
  for_each_text_element(slides, [&](const std::string& id, json::Json& element) {
    const auto found = by_id.find(id);
    // An id the answer left out keeps its original text, so a partial answer still translates the
    // rest.
    if (found == by_id.end()) return;
    const auto props = element.find("props");
    if (props == element.end() || !props->is_object()) return;
    (*props)["content"] = found->second;
  });
  try {
    // Written out inside the try because an exception here must not lose the listing: the
    // untranslated slides are returned instead.
    return json::to_compact(slides);
  } catch (const std::exception&) {
    return std::string(slides_json);
  }
}

// Runs in an order where each step feeds the next: project keywords, generated texts, slides whose
// headlines build on those texts, then the insert. The insert comes last, so an error in an
// earlier step leaves no new listing behind.
CommandResult cmd_create_listing_with_ai(CommandContext& context) {
  db::Database& database = context.db();
  const auto request = context.take<CreateListingRequest>("request");
  const auto app_info = context.take<std::string>("appInfo");
  const auto config = context.take<ai::AIConfig>("aiConfig");

  // The keyword lookup uses display names for the stores, unlike the request. Any value other than
  // "google_play" is looked up as "App Store".
  const std::string_view keyword_store =
      request.store == "google_play" ? "Google Play" : "App Store";
  std::vector<std::string> keywords;
  // Id 0 stands for no project and leaves the keywords empty. For a real project a failed lookup
  // ends the command before any AI request is made.
  if (request.project_id != 0) {
    auto found = database.get_project_keywords(request.project_id, keyword_store, request.language,
                                               kProjectKeywordLimit);
    if (!found) return std::unexpected(std::move(found.error().message));
    keywords = std::move(*found);
  }

  ai::FullListingInput input;
  input.app_info = app_information(request.app_idea, app_info);
  input.app_name = request.app_name;
  input.keywords = keywords;
  input.store = request.store;
  input.language = request.language;
  auto generated = ai::generate_full_listing_with_name(config, input, &database);
  if (!generated) return std::unexpected(std::move(generated.error()));

  // These are the JSON texts of an empty list and an empty object, so the stored members stay
  // parseable without a screenshot project.
  std::string slides = "[]";
  std::string assets = "{}";
  if (request.screenshot_project_id != 0) {
    // A project that is gone or unreadable leaves the listing without slides.
    if (auto project = database.get_screenshot_project(request.screenshot_project_id)) {
      slides = std::move(project->slides_json);
      assets = std::move(project->image_assets);
    }
  }
  // The headlines are rewritten first and the result is what gets translated, so the translation
  // sees the new wording.
  slides = listing_ops::rewrite_slides_for_language(slides,
                                                    creation_headline_context(*generated, keywords),
                                                    keywords, request.language, config, database);
  // The comparison with "[]" is on the exact text and spares a needless parse;
  // translate_slide_contents copes with other texts that hold nothing to translate.
  if (request.language != "en" && slides != "[]") {
    slides = translate_slide_contents(slides, request.language, config, database);
  }

  // `slides` and `assets` are moved from here and must not be read afterwards.
  const db::StoreListing listing =
      created_listing(request, *generated, keywords, std::move(slides), std::move(assets));
  auto stored = database.create_listing(listing);
  if (!stored) return std::unexpected(std::move(stored.error().message));
  // The answer is built from the record the database returned, not from the one put together
  // above.
  return db::store_listing_to_json(*stored);
}

// Picks one of two generators and returns its whole JSON. The requested field only helps to choose
// between them and is not passed on to either. Nothing is saved as a listing here.
CommandResult cmd_generate_listing(CommandContext& context) {
  db::Database& database = context.db();
  const auto request = context.take<ListingRequest>("request");
  const auto config = context.take<ai::AIConfig>("aiConfig");

  // An empty field asks for everything. The three named fields also go to the full generator,
  // provided a store is given: store "app_store" with "keywords" takes the full path, with
  // "description" the other one.
  const bool whole_listing = request.field.empty() || request.field == "promotional_text" ||
                             request.field == "whats_new" || request.field == "keywords";
  std::expected<json::Json, std::string> generated;
  if (!request.store.empty() && whole_listing) {
    ai::FullListingInput input;
    // The app's name stands in for missing information, so the full generator has something to
    // work from.
    input.app_info = request.app_info.empty() ? request.app_name : request.app_info;
    input.app_name = request.app_name;
    input.keywords = request.keywords;
    input.store = request.store;
    input.language = request.language;
    generated = ai::generate_full_listing_with_name(config, input, &database);
  } else {
    ai::ListingInput input;
    input.keywords = request.keywords;
    input.language = request.language;
    input.tone = request.tone;
    input.app_name = request.app_name;
    // An empty store leaves the input's own default in place instead of overwriting it with
    // nothing.
    if (!request.store.empty()) input.store = request.store;
    generated = ai::generate_listing(config, input, &database);
  }
  // Both branches meet here, so an error from either generator is passed on in the same way.
  if (!generated) return std::unexpected(std::move(generated.error()));
  return json::to_compact(*generated);
}

// Makes a copy of a listing for another store and language: check the group, translate the fields,
// rewrite the slides, then insert. The source is only read. The language is checked twice because
// the AI requests between the checks take time.
CommandResult cmd_expand_to_market_quick(CommandContext& context) {
  db::Database& database = context.db();
  const auto source_id = context.take<std::uint64_t>("sourceListingId");
  const auto target_store = context.take<std::string>("targetStore");
  const auto target_language = context.take<std::string>("targetLanguage");
  const auto config = context.take<ai::AIConfig>("aiConfig");

  auto source = database.get_listing_by_id(source_id);
  if (!source) return std::unexpected(std::move(source.error().message));

  // Refused before any AI request; the insert checks again (below).
  if (source->listing_group_id != 0) {
    // A group id of 0 names no group, so there are no siblings to look up. A failed lookup ends
    // the command, since going on would mean paying for AI requests that may be refused later.
    auto siblings = database.get_listing_siblings(source->listing_group_id);
    if (!siblings) return std::unexpected(std::move(siblings.error().message));
    for (const auto& sibling : *siblings) {
      // Only the language is compared, not the store: a German listing in the group blocks another
      // German one even for a different store.
      if (sibling.language == target_language) {
        return std::unexpected(language_taken_message(target_language));
      }
    }
  }

  // The target store decides which fields are translated, so a name may well be absent from the
  // result; the two helpers below deal with that.
  const listing_ops::ListingFields fields = listing_ops::localisable_fields(*source, target_store);
  const std::map<std::string, std::string> translated = listing_ops::translate_fields(
      config, fields, {target_language, target_store, source->description}, &database);
  // Keeps apart a field that has no translation and one translated to an empty text.
  const auto translation = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = translated.find(std::string(name));
    if (it == translated.end()) return std::nullopt;
    return it->second;
  };
  // Treats an empty translation like a missing one, for the places where a fallback is better than
  // an empty text.
  const auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
    auto text = translation(name);
    if (text && text->empty()) return std::nullopt;
    return text;
  };

  // The first non-empty text wins: the translated subtitle, then the translated short description,
  // then the source's untranslated name.
  const std::string context_line = non_empty("subtitle")
                                       .or_else([&] { return non_empty("short_description"); })
                                       .value_or(source->app_name);
  // Starts from the source's slides and uses its target keywords, while the context line and
  // language are those of the new listing.
  std::string slides = listing_ops::rewrite_slides_for_language(
      source->screenshots_json, context_line, target_keyword_list(source->target_keywords),
      target_language, config, database);

  // The copy comes first and the differences are set below, so a member added to the record later
  // is carried over from the source unless it is also reset here.
  db::StoreListing listing = *source;  // brand, assets, graphic, video, address, keywords,
                                       // project, screenshot project and group as the source's
  listing.id = 0;
  listing.store = target_store;
  listing.language = target_language;
  // The name and the description fall back to the source's text, so a poor translation leaves them
  // in the old language and not blank.
  listing.app_name = non_empty("app_name").value_or(source->app_name);
  listing.description = non_empty("description").value_or(source->description);
  // These five become empty without a translation. Leaving them out would keep the source's texts
  // from the copy above, in the wrong language and possibly for fields of another store.
  listing.subtitle = translation("subtitle").value_or(std::string());
  listing.keywords = translation("keywords").value_or(std::string());
  listing.promotional_text = translation("promotional_text").value_or(std::string());
  listing.whats_new = translation("whats_new").value_or(std::string());
  listing.short_description = translation("short_description").value_or(std::string());
  listing.screenshots_json = std::move(slides);
  // The times belong to the source's row and must not pass for those of the new listing.
  listing.created_at.clear();
  listing.updated_at.clear();

  // The check again, in the insert's transaction: another expansion of this group may have
  // added the language while the AI requests ran.
  auto stored = database.create_listing_unless_language_taken(listing);
  // Two outcomes are told apart: a database error comes back with its own text, while a successful
  // call that created nothing means the language was taken meanwhile.
  if (!stored) return std::unexpected(std::move(stored.error().message));
  if (!stored->created) return std::unexpected(language_taken_message(target_language));
  return db::store_listing_to_json(stored->listing);
}

// Turns the JSON argument into the record that cmd_create_listing_with_ai takes as "request".
// std::any gives its value back only as the exact type stored, so the type here and the one taken
// there have to change together.
std::expected<std::any, std::string> decode_create_listing_request(
    const json::Json& value, const std::vector<RepeatedKey>& repeated) {
  return decode_record<CreateListingRequest>(value, repeated);
}

// The same for the "request" of cmd_generate_listing, which is a different record under the same
// argument name.
std::expected<std::any, std::string> decode_listing_request(
    const json::Json& value, const std::vector<RepeatedKey>& repeated) {
  return decode_record<ListingRequest>(value, repeated);
}

}  // namespace kavrel::commands
