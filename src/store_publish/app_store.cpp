// App Store Connect listing publishing: per language the app-info localization (name,
// subtitle), the editable version's localization (description, keywords, promotional text,
// what's new) and the screenshots.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "logging/log.h"
#include "store_credentials/store_credentials.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace {

using detail::kTarget;
using json::Json;

// The states in which an app info's name and subtitle can still be changed.
constexpr std::string_view kEditableInfoStates[] = {"PREPARE_FOR_SUBMISSION", "READY_FOR_REVIEW",
                                                    "DEVELOPER_REJECTED", "REJECTED",
                                                    "METADATA_REJECTED"};

// Starts with a full stop because it is appended to a message that has none at its end: "Published
// to App Store: EN, DE" plus this note reads as two sentences.
constexpr std::string_view kNamesSkippedNote =
    ". Note: App name & subtitle were not updated \u2014 these can only be changed on a new "
    "version.";

// Ends with a full stop, so refusals can follow it as a further sentence.
constexpr std::string_view kNoVersionMessage =
    "No version in \"Prepare for Submission\" found. To publish, go to App Store Connect \u2192 "
    "your app \u2192 click \"+ Version or Platform\" to create a new version, then try again.";

// Fails only when no bearer can be had or the request itself fails. An HTTP error status comes
// back as a normal response, so callers test twice: first the expected, then ok().
std::expected<net::Response, std::string> call(const net::Client& client, AppleToken& token,
                                               net::Method method, std::string path,
                                               std::string body = {}) {
  auto bearer = token.bearer();
  if (!bearer) return std::unexpected(std::move(bearer.error()));
  // Tells auth_headers whether a body goes along. In this code POST and PATCH carry JSON, while
  // GET leaves `body` empty.
  const bool has_body = method == net::Method::Post || method == net::Method::Patch;
  return detail::send(client, method, detail::app_store_url(path),
                      detail::auth_headers(*bearer, has_body), std::move(body));
}

// Whether an app info (from the app infos list) is one whose texts may be changed.
bool is_editable_info(const Json& info) {
  // Must come before the lookup below: `info` is const, so indexing it cannot add a missing
  // "attributes".
  if (!info.is_object() || !info.contains("attributes")) return false;
  // Either key may hold the state, and one editable value is enough. A value outside the list does
  // not end the search: with "state" unknown and "appStoreState" "REJECTED", the info still counts
  // as editable.
  for (std::string_view key : {"state", "appStoreState"}) {
    const std::string* state = detail::string_member(info["attributes"], key);
    if (state == nullptr) continue;
    for (std::string_view editable : kEditableInfoStates)
      if (*state == editable) return true;
  }
  return false;
}

// The first localization of `list` whose attributes.locale is `locale`.
const Json* find_locale(const Json* list, std::string_view locale) {
  // data_list gives null when a reply has no array, so that case ends like an empty list: no
  // match, and the callers create the localization. The result points into `list`, whose document
  // must outlive it.
  if (list == nullptr) return nullptr;
  for (const Json& item : *list) {
    if (!item.is_object() || !item.contains("attributes")) continue;
    const std::string* found = detail::string_member(item["attributes"], "locale");
    if (found != nullptr && *found == locale) return &item;
  }
  return nullptr;
}

// The separator goes in only once `out` holds text. {"EN", "DE"} with ", " gives "EN, DE", and an
// empty first item leaves no separator in front.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Changes ASCII letters only and does not depend on the C locale: "pt-br" becomes "PT-BR", since
// the hyphen is outside a to z.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// Separates what ends the run from what is only reported. A failed request or an unusable reply is
// returned as an error, while an HTTP refusal is put in VersionStep::refused so the caller can go
// on with the next language. With a version found and `refused` unset, the texts were written.
std::expected<VersionStep, std::string> update_version_localization(
    const net::Client& client, AppleToken& token, std::string_view app_id,
    const PublishListingData& listing) {
  // The id goes into the path below as it is, unlike the ids from replies, which pass through
  // segment(). Digits need no escaping.
  if (!detail::is_apple_app_id(app_id)) return std::unexpected(detail::invalid_apple_app_id());
  const std::string locale(to_apple_locale(listing.language));

  // Asked again for each language, as nothing about the version is kept between calls.
  // upload_apple_screenshots sends the same query and also takes the first entry, so texts and
  // screenshots meet on one version as long as that list stays the same.
  auto versions =
      call(client, token, net::Method::Get,
           "/v1/apps/" + std::string(app_id) + std::string(detail::kEditableVersionsQuery));
  if (!versions) return std::unexpected("Failed to get app store versions: " + versions.error());
  if (!versions->ok()) {
    LOG_WARN(kTarget,
             fmt::format("Could not fetch app store versions: {}", detail::excerpt(*versions)));
    // Not knowing is not the same as there being none: the texts were not written.
    return VersionStep{.version_found = true,
                       .refused = "the editable versions could not be read: " +
                                  detail::status_and_body(*versions)};
  }
  auto versions_json = detail::parse_json(*versions);
  if (!versions_json) return std::unexpected(std::move(versions_json.error()));
  const Json* version_list = detail::data_list(*versions_json);
  // A reply without a "data" array is treated like an empty list. The caller sees version_found
  // unset and answers with the hint to create a version.
  if (version_list == nullptr || version_list->empty()) {
    LOG_WARN(kTarget, "No editable app store version found, skipping version localization update");
    return VersionStep{};
  }
  // Points into versions_json, which has to stay alive until the POST at the end has used the id.
  const std::string* version_id = detail::string_member(version_list->front(), "id");
  if (version_id == nullptr) return std::unexpected(std::string("Missing version ID"));

  auto localizations = call(
      client, token, net::Method::Get,
      "/v1/appStoreVersions/" + detail::segment(*version_id) + "/appStoreVersionLocalizations");
  if (!localizations)
    return std::unexpected("Failed to get version localizations: " + localizations.error());
  // Reported with version_found set, as above, so the final message speaks of a refusal and does
  // not ask the user to create a version.
  if (!localizations->ok()) {
    LOG_WARN(kTarget, fmt::format("Could not fetch version localizations: {}",
                                  detail::excerpt(*localizations)));
    return VersionStep{.version_found = true,
                       .refused = "the version localizations could not be read: " +
                                  detail::status_and_body(*localizations)};
  }
  auto localizations_json = detail::parse_json(*localizations);
  if (!localizations_json) return std::unexpected(std::move(localizations_json.error()));

  // Shared by the update and the creation below. The four fields are sent without looking at what
  // they hold, so an update replaces them all together.
  Json attributes = {{"description", listing.description},
                     {"keywords", listing.keywords},
                     {"promotionalText", listing.promotional_text},
                     {"whatsNew", listing.whats_new}};
  VersionStep step{.version_found = true, .refused = std::nullopt, .no_localization = false};
  // An existing localization is patched by its id. Only a locale the version does not have yet
  // gets past this block to the POST.
  if (const Json* match = find_locale(detail::data_list(*localizations_json), locale)) {
    const std::string* id = detail::string_member(*match, "id");
    if (id == nullptr) return std::unexpected(std::string("Missing version localization ID"));
    Json document = {
        {"data",
         {{"id", *id}, {"type", "appStoreVersionLocalizations"}, {"attributes", attributes}}}};
    auto updated = call(client, token, net::Method::Patch,
                        "/v1/appStoreVersionLocalizations/" + detail::segment(*id),
                        json::to_compact(document));
    if (!updated)
      return std::unexpected("Failed to update version localization: " + updated.error());
    // no_localization stays false here: the texts were refused, but the localization exists, so
    // its screenshots can still be replaced.
    if (!updated->ok()) {
      LOG_WARN(kTarget,
               fmt::format("Version localization update failed: {}", detail::excerpt(*updated)));
      step.refused = detail::status_and_body(*updated);
    }
    return step;
  }

  // Added for creation only. The PATCH above finds its localization by id and leaves the locale
  // alone.
  attributes["locale"] = locale;
  // The relationship ties the new localization to the version found above. The POST path names no
  // version, so this is the one place that does.
  Json document = {
      {"data",
       {{"type", "appStoreVersionLocalizations"},
        {"attributes", attributes},
        {"relationships",
         {{"appStoreVersion", {{"data", {{"type", "appStoreVersions"}, {"id", *version_id}}}}}}}}}};
  auto created = call(client, token, net::Method::Post, "/v1/appStoreVersionLocalizations",
                      json::to_compact(document));
  if (!created) return std::unexpected("Failed to create version localization: " + created.error());
  if (!created->ok()) {
    LOG_WARN(kTarget,
             fmt::format("Version localization creation failed: {}", detail::excerpt(*created)));
    // Names the locale and the action because the caller uses this text twice: for the unwritten
    // texts and as the reason the screenshots were left out.
    step.refused = fmt::format("the version localization for {} could not be created: {}", locale,
                               detail::status_and_body(*created));
    // Makes the caller skip the screenshots. Without it upload_apple_screenshots would find no
    // localization for this locale and return an error, which would end the run for the remaining
    // languages too.
    step.no_localization = true;
  }
  return step;
}

// Runs in a fixed order: check every listing, read and sign the credentials, find the editable app
// info once, then write language by language. An error returned inside the loop ends the run and
// leaves the earlier writes in place. A refusal is collected in `report` and ends in PublishResult
// with false.
Outcome publish_to_app_store(std::span<const PublishListingData> listings) {
  if (listings.empty()) return std::unexpected(std::string("No listings to publish"));
  // Taken from the first listing and used for the whole run, so all listings must belong to one
  // app.
  const std::string app_id = listings.front().app_id;
  // Input is checked before the keychain is read or anything is sent.
  if (!detail::is_apple_app_id(app_id)) return std::unexpected(detail::invalid_apple_app_id());
  // All languages are checked before the first one is written, so a text that is too long or a bad
  // image in the third listing stops the run before the first two are sent.
  for (const PublishListingData& listing : listings) {
    if (auto checked = detail::check_field_limits(listing, false); !checked)
      return std::unexpected(std::move(checked.error()));
    if (auto checked = detail::check_screenshot_sets(listing); !checked)
      return std::unexpected(std::move(checked.error()));
  }

  auto credentials = store_credentials::read_apple_store_credentials();
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  // The credentials are moved into the token here, so their fields must not be read after this
  // call.
  auto token = AppleToken::sign(std::move(credentials->issuer_id), std::move(credentials->key_id),
                                std::move(credentials->p8_key));
  if (!token) return std::unexpected(std::move(token.error()));
  auto client = detail::make_client();
  if (!client) return std::unexpected("Failed to get app infos: " + client.error());

  auto infos = call(*client, *token, net::Method::Get, "/v1/apps/" + app_id + "/appInfos");
  if (!infos) return std::unexpected("Failed to get app infos: " + infos.error());
  // Here a refusal ends the run, unlike those for the version texts: nothing has been written yet
  // and no language could have its name set.
  if (!infos->ok()) return std::unexpected("App Store Connect error: " + detail::excerpt(*infos));
  auto infos_json = detail::parse_json(*infos);
  if (!infos_json) return std::unexpected(std::move(infos_json.error()));
  const Json* info_list = detail::data_list(*infos_json);
  if (info_list == nullptr || info_list->empty())
    return std::unexpected(std::string("No app info found for this app"));
  // The live version's app info is locked; the one being prepared is found by its state.
  const Json* editable_info = nullptr;
  // The first editable info in the order of the reply wins, and later ones are not looked at.
  for (const Json& info : *info_list)
    if (is_editable_info(info)) {
      editable_info = &info;
      break;
    }
  // Doubles as the marker for "no editable app info": while it is empty, the loop below leaves
  // name and subtitle alone and still handles the version's texts.
  std::string app_info_id;
  if (editable_info != nullptr) {
    const std::string* id = detail::string_member(*editable_info, "id");
    if (id == nullptr) return std::unexpected(std::string("No app info found for this app"));
    app_info_id = *id;
  }

  // Declared outside the block because info_localization_list points into it and is read for every
  // language. Inside the block it would be gone before the loop starts.
  Json info_localizations_json = Json::object();
  const Json* info_localization_list = nullptr;
  if (!app_info_id.empty()) {
    auto info_localizations =
        call(*client, *token, net::Method::Get,
             "/v1/appInfos/" + detail::segment(app_info_id) + "/appInfoLocalizations");
    if (!info_localizations)
      return std::unexpected("Failed to get localizations: " + info_localizations.error());
    if (!info_localizations->ok())
      return std::unexpected("Failed to get app info localizations: " +
                             detail::excerpt(*info_localizations));
    auto parsed = detail::parse_json(*info_localizations);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    info_localizations_json = std::move(*parsed);
    // Taken after the move and from the outer object. A pointer taken from `parsed` would not be
    // valid beyond this block.
    info_localization_list = detail::data_list(info_localizations_json);
  }

  // Both flags cover the whole run: one language is enough to set them, and each leads to a single
  // note or message at the end.
  bool names_skipped = false;
  bool no_version = false;
  std::vector<std::string> published;
  detail::RunReport report;

  for (const PublishListingData& listing : listings) {
    const std::string locale(to_apple_locale(listing.language));

    if (app_info_id.empty()) {
      // No app info in an editable state: the name and subtitle are the live version's.
      names_skipped = true;
    } else if (const Json* match = find_locale(info_localization_list, locale)) {
      const std::string* id = detail::string_member(*match, "id");
      if (id == nullptr) return std::unexpected(std::string("Missing localization ID"));
      Json document = {
          {"data",
           {{"id", *id},
            {"type", "appInfoLocalizations"},
            {"attributes", {{"name", listing.app_name}, {"subtitle", listing.subtitle}}}}}};
      auto updated =
          call(*client, *token, net::Method::Patch,
               "/v1/appInfoLocalizations/" + detail::segment(*id), json::to_compact(document));
      if (!updated)
        return std::unexpected(
            fmt::format("Failed to update localization for {}: {}", locale, updated.error()));
      // 409 is read as "locked": the name and subtitle are skipped with a note, and the language
      // goes on to its version texts. Any other error status ends the run.
      if (updated->status == 409) {
        LOG_WARN(kTarget,
                 "App info localization locked (app not in PREPARE_FOR_SUBMISSION), skipping "
                 "name/subtitle update",
                 logging::field("locale", locale));
        names_skipped = true;
      } else if (!updated->ok()) {
        return std::unexpected(fmt::format("App Store localization update failed for {}: {}",
                                           locale, detail::excerpt(*updated)));
      } else {
        report.written(locale, "name and subtitle");
      }
    } else {
      // Reached with an editable app info that has no localization for this locale yet. The
      // relationship attaches the new one to that info.
      Json document = {
          {"data",
           {{"type", "appInfoLocalizations"},
            {"attributes",
             {{"locale", locale}, {"name", listing.app_name}, {"subtitle", listing.subtitle}}},
            {"relationships",
             {{"appInfo", {{"data", {{"type", "appInfos"}, {"id", app_info_id}}}}}}}}}};
      auto created = call(*client, *token, net::Method::Post, "/v1/appInfoLocalizations",
                          json::to_compact(document));
      if (!created)
        return std::unexpected(
            fmt::format("Failed to create localization for {}: {}", locale, created.error()));
      // Same rule as for the update: a conflict is noted and passed over, other refusals end the
      // run.
      if (created->status == 409) {
        LOG_WARN(kTarget, "App info localization creation locked, skipping",
                 logging::field("locale", locale));
        names_skipped = true;
      } else if (!created->ok()) {
        return std::unexpected(fmt::format("App Store localization creation failed for {}: {}",
                                           locale, detail::excerpt(*created)));
      } else {
        report.written(locale, "name and subtitle");
      }
    }

    // Runs whatever happened to the name and subtitle, because these texts belong to the version
    // and not to the app info.
    auto version = update_version_localization(*client, *token, app_id, listing);
    if (!version) return std::unexpected(std::move(version.error()));
    if (!version->version_found) no_version = true;
    // Tested before version_found because a refusal has that set too. With no version neither
    // branch applies, so this step adds no report line and no_version carries the news.
    if (version->refused)
      report.not_written(
          locale,
          fmt::format("description, keywords, promotional text and what's new not written ({})",
                      *version->refused));
    else if (version->version_found)
      report.written(locale, "description, keywords, promotional text and what's new");

    if (!listing.screenshot_sets.empty()) {
      // no_localization is set together with `refused`, which is why the optional can be read
      // without a test below.
      if (version->no_localization) {
        report.not_written(locale, "screenshots not written (" + *version->refused + ")");
      } else {
        auto uploaded = upload_apple_screenshots(*client, *token, app_id, listing);
        if (!uploaded) return std::unexpected(std::move(uploaded.error()));
        for (std::string& line : uploaded->refused) report.not_written(locale, std::move(line));
        for (std::string& line : uploaded->written) report.written(locale, std::move(line));
      }
    }

    LOG_INFO(kTarget, "Published App Store listing", logging::field("app_id", app_id),
             logging::field("locale", locale));
    // Keeps the listing's own language code in capitals, not Apple's locale. Languages with
    // refusals are added as well, but the user sees this list only when nothing was refused and a
    // version was found.
    published.push_back(upper(listing.language));
  }

  const std::string langs = join(published, ", ");
  // Comes before the report check because creating a version is the step the user has to take
  // first. One language without a version is enough to get here.
  if (no_version) {
    LOG_WARN(kTarget, "No editable app version found \u2014 nothing was published",
             logging::field("app_id", app_id));
    std::string message(kNoVersionMessage);
    if (!report.complete()) message += " App Store Connect also refused: " + report.missing() + ".";
    return PublishResult{false, std::move(message)};
  }
  if (!report.complete()) {
    // The store took part of it: say which locales miss what, rather than "published".
    LOG_WARN(kTarget, "App Store Connect refused part of the listings",
             logging::field("app_id", app_id), logging::field("langs", langs));
    std::string message =
        "Not everything was published to App Store Connect. Not written: " + report.missing() +
        ". Written: " + report.done();
    if (names_skipped) message += kNamesSkippedNote;
    return PublishResult{false, std::move(message)};
  }
  LOG_INFO(kTarget, "App Store listings published successfully", logging::field("app_id", app_id),
           logging::field("langs", langs));
  std::string message = "Published to App Store: " + langs;
  // Skipped names do not make the run a failure: the result stays true and the note explains them.
  if (names_skipped) message += kNamesSkippedNote;
  return PublishResult{true, std::move(message)};
}

}  // namespace kavrel::store_publish
