// Google Play publishing: one Android Publisher edit per run (texts and phone screenshots of
// every listing), committed only when everything went in.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/log.h"
#include "net/hosts.h"
#include "store_credentials/store_credentials.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace {

using detail::kTarget;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Splits at the dots and needs two or more parts, each starting with an ASCII letter.
// "com.example" gives "com" from 0 and "example" from 4 and passes; "app" has one part, "com..app"
// an empty one and "com.1app" a part that starts with a digit, so all three fail.
bool is_valid_package_name(std::string_view name) {
  std::size_t segments = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || !is_letter(part.front())) return false;
    for (char c : part)
      if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    ++segments;
    if (dot == std::string_view::npos) break;
    // After a trailing dot start equals name.size(), which substr accepts and answers with an
    // empty part, so "com.app." is refused on the next round.
    start = dot + 1;
  }
  return segments >= 2;
}

// Runs in a fixed order: check everything, get a token, open an edit, fill it listing by listing,
// commit. A return before the commit leaves the edit uncommitted, so the live listings stay as
// they were. A refused removal of old screenshots is the one failure inside the loop that does not
// end the run: the rest is still committed and the result carries false.
Outcome publish_to_play_store(std::span<const PublishListingData> listings) {
  if (listings.empty()) return std::unexpected(std::string("No listings to publish"));
  // An edit covers one app, so the package comes from the first listing; the app_id of later ones
  // is not looked at.
  const std::string package = listings.front().app_id;
  // Checked before the keychain is read: the name goes into every request path.
  if (!is_valid_package_name(package))
    return std::unexpected(std::string(
        "Invalid package name: expected an Android package name such as com.example.app"));
  // Everything the store would refuse is found before the edit is opened, so that one bad
  // image or text does not cost the run's other languages.
  for (const PublishListingData& listing : listings) {
    if (auto checked = detail::check_field_limits(listing, true); !checked)
      return std::unexpected(std::move(checked.error()));
    const std::string locale(to_play_locale(listing.language));
    // The upload loop below takes the same minimum, so the images checked here are exactly those
    // sent. Screenshots beyond the cap are neither checked nor uploaded.
    const std::size_t count = std::min(listing.screenshots.size(), kMaxPlayScreenshots);
    for (std::size_t i = 0; i < count; ++i) {
      // The decoded bytes are dropped after the check and decoded again for the upload, so the run
      // holds one decoded image at a time.
      auto bytes = decode_image(listing.screenshots[i]);
      if (!bytes)
        return std::unexpected(
            fmt::format("Invalid base64 for screenshot {} ({}): {}", i + 1, locale, bytes.error()));
      if (auto accepted = check_play_image(*bytes); !accepted)
        return std::unexpected(
            fmt::format("Screenshot {} ({}) is not an image Google Play takes: {}", i + 1, locale,
                        accepted.error()));
    }
  }

  // Each step needs the one before: the key text gives the account, the account gives the token.
  // The token is fetched once and serves every request of the run.
  auto key_text = store_credentials::read_play_store_key();
  if (!key_text) return std::unexpected(std::move(key_text.error()));
  auto account = parse_service_account(*key_text);
  if (!account) return std::unexpected(std::move(account.error()));
  auto token = get_google_access_token(*account);
  if (!token) return std::unexpected(std::move(token.error()));

  auto client = detail::make_client();
  if (!client) return std::unexpected("Failed to create edit: " + client.error());
  const std::string base = net::host(net::HostName::AndroidPublisher);
  // Paths are kept apart from the host because image uploads put "/upload" between the two.
  const std::string app_path = "/androidpublisher/v3/applications/" + detail::segment(package);
  // With json_body false no Content-Type is set here, which leaves room for the image type passed
  // in `extra`. The client and the token are captured by reference and outlive the lambda.
  const auto send = [&](net::Method method, std::string url, std::string body, bool json_body,
                        net::Headers extra = {}) {
    net::Headers headers = detail::auth_headers(*token, json_body);
    for (const auto& [name, value] : extra.entries()) headers.add(name, value);
    return detail::send(*client, method, std::move(url), std::move(headers), std::move(body));
  };

  auto created = send(net::Method::Post, base + app_path + "/edits", "{}", true);
  if (!created) return std::unexpected("Failed to create edit: " + created.error());
  if (!created->ok())
    return std::unexpected("Play Store edit creation failed: " + detail::excerpt(*created));
  auto edit = json::parse_reply(created->body);
  if (!edit) return std::unexpected("Failed to parse edit response: " + edit.error());
  const std::string* edit_id_text = detail::string_member(*edit, "id");
  if (edit_id_text == nullptr) return std::unexpected(std::string("Edit response missing 'id'"));
  const std::string edit_id = *edit_id_text;
  LOG_INFO(kTarget, "Created Play Store edit", logging::field("package", package),
           logging::field("edit_id", edit_id), logging::field("count", listings.size()));
  const std::string edit_path = app_path + "/edits/" + detail::segment(edit_id);

  std::vector<std::string> published;
  detail::RunReport report;
  for (const PublishListingData& listing : listings) {
    const std::string locale(to_play_locale(listing.language));
    // The locale is a path segment of its own, so texts and screenshots of one language share this
    // prefix inside the edit.
    const std::string listing_path = edit_path + "/listings/" + detail::segment(locale);

    json::Json text = {{"title", listing.app_name},
                       {"fullDescription", listing.description},
                       {"shortDescription", listing.short_description},
                       {"language", locale}};
    auto updated = send(net::Method::Put, base + listing_path, json::to_compact(text), true);
    if (!updated)
      return std::unexpected(
          fmt::format("Failed to update listing for {}: {}", locale, updated.error()));
    if (!updated->ok())
      return std::unexpected(fmt::format("Play Store listing update failed for {}: {}", locale,
                                         detail::excerpt(*updated)));
    LOG_INFO(kTarget, "Updated listing text", logging::field("package", package),
             logging::field("locale", locale));
    // Noted before the commit, but the report is read only after the commit has succeeded, so a
    // run that stops early claims nothing as written.
    report.written(locale, "texts");

    // A listing without screenshots skips the removal too, so the images the store already has for
    // that language stay.
    const std::size_t count = std::min(listing.screenshots.size(), kMaxPlayScreenshots);
    if (count > 0) {
      auto removed =
          send(net::Method::Delete, base + listing_path + "/phoneScreenshots", {}, false);
      // Without an answer the edit's screenshots are in an unknown state: nothing is committed.
      if (!removed)
        return std::unexpected(
            fmt::format("Failed to delete screenshots for {}: {}", locale, removed.error()));
      if (!removed->ok()) {
        // Uploading now would leave the listing with old and new screenshots mixed.
        LOG_WARN(
            kTarget,
            fmt::format("Failed to delete existing screenshots: {}", detail::excerpt(*removed)),
            logging::field("package", package), logging::field("locale", locale));
        report.not_written(locale,
                           fmt::format("phone screenshots (the old ones could not be removed: {})",
                                       detail::status_and_body(*removed)));
        // The texts of this language are in the edit, so it still counts among the languages; the
        // entry in the report is what makes the final result false.
        published.push_back(upper(listing.language));
        continue;
      }

      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t number = i + 1;
        auto bytes = decode_image(listing.screenshots[i]);
        if (!bytes)
          return std::unexpected(fmt::format("Invalid base64 for screenshot {} ({}): {}", number,
                                             locale, bytes.error()));
        // The window hands over JPEG or PNG: declare what the bytes are.
        const auto mime = image_mime_type(*bytes);
        // The check before the edit has already passed these same bytes; testing again keeps the
        // dereference of mime below valid.
        if (!mime)
          return std::unexpected(
              fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", number, locale));
        // The bytes are moved into the request body while mime is still in use. That works in
        // whichever order the arguments are evaluated, because mime views a string literal and not
        // the image.
        auto uploaded = send(net::Method::Post,
                             base + "/upload" + listing_path + "/phoneScreenshots?uploadType=media",
                             std::move(*bytes), false, {{"Content-Type", std::string(*mime)}});
        if (!uploaded)
          return std::unexpected(fmt::format("Failed to upload screenshot {} ({}): {}", number,
                                             locale, uploaded.error()));
        if (!uploaded->ok())
          return std::unexpected(fmt::format("Screenshot {} upload failed ({}): {}", number, locale,
                                             detail::excerpt(*uploaded)));
      }
      LOG_INFO(kTarget, "Uploaded phone screenshots", logging::field("package", package),
               logging::field("locale", locale), logging::field("count", count));
      report.written(locale, fmt::format("{} phone screenshot{}", count, count == 1 ? "" : "s"));
    }
    published.push_back(upper(listing.language));
  }

  // ":commit" follows the encoded edit id directly, since the colon belongs to the address and
  // must not be percent-encoded. The explicit zero length marks the POST as empty, as some servers
  // answer 411 when no length is given.
  auto committed =
      send(net::Method::Post, base + edit_path + ":commit", {}, false, {{"Content-Length", "0"}});
  if (!committed) return std::unexpected("Failed to commit edit: " + committed.error());
  if (!committed->ok())
    return std::unexpected("Play Store edit commit failed: " + detail::excerpt(*committed));

  std::string langs;
  for (const std::string& language : published) langs += (langs.empty() ? "" : ", ") + language;
  if (!report.complete()) {
    LOG_WARN(kTarget, "Google Play took part of the listings", logging::field("package", package),
             logging::field("langs", langs));
    return PublishResult{false, "Not everything was published to Google Play. Not written: " +
                                    report.missing() + ". Written: " + report.done()};
  }
  LOG_INFO(kTarget, "Play Store listings published successfully",
           logging::field("package", package), logging::field("langs", langs));
  return PublishResult{true, "Published to Google Play: " + langs};
}

}  // namespace kavrel::store_publish
