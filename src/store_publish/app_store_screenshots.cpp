// App Store Connect screenshots: per display type, find or create the set, empty it, and send
// each image in three moves (reserve, upload the bytes where the reservation says, commit).
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/log.h"
#include "net/hosts.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace detail {

std::string app_store_url(std::string_view path) {
  return net::host(net::HostName::AppStoreConnect) + std::string(path);
}

bool is_apple_app_id(std::string_view app_id) {
  return !app_id.empty() &&
         std::all_of(app_id.begin(), app_id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string invalid_apple_app_id() {
  return "Invalid App Store app id: expected the app's numeric Apple ID (digits only)";
}

const json::Json* data_list(const json::Json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find("data");
  return it != reply.end() && it->is_array() ? &*it : nullptr;
}

std::expected<void, std::string> check_screenshot_sets(const PublishListingData& listing) {
  for (const auto& [display_type, images] : listing.screenshot_sets) {
    const std::size_t count = std::min(images.size(), kMaxAppleScreenshots);
    for (std::size_t i = 0; i < count; ++i) {
      auto bytes = decode_image(images[i]);
      if (!bytes)
        return std::unexpected(fmt::format("Invalid base64 for screenshot {} ({}): {}", i + 1,
                                           display_type, bytes.error()));
      if (!image_mime_type(*bytes))
        return std::unexpected(
            fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", i + 1, display_type));
    }
  }
  return {};
}

}  // namespace detail

namespace {

using detail::kTarget;
using json::Json;

// One upload operation of a reservation reply, as it will be sent.
struct UploadOperation {
  net::Method method = net::Method::Put;
  std::string url;
  std::size_t offset = 0;
  std::size_t length = 0;
  net::Headers headers;
};

std::optional<std::size_t> unsigned_member(const Json& op, std::string_view key) {
  const auto it = op.find(key);
  if (it == op.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  return value > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(value);
}

std::expected<UploadOperation, std::string> read_operation(const Json& op, std::size_t size) {
  const std::string* url = detail::string_member(op, "url");
  if (url == nullptr) return std::unexpected(std::string("Missing upload URL"));
  // The address comes from the reply: the bytes go only where the transfer is encrypted (or
  // stays on this machine), and never with our token.
  if (!detail::acceptable_outside_url(*url))
    return std::unexpected(std::string("Screenshot upload address is not https"));
  UploadOperation out;
  out.url = *url;
  if (const std::string* method = detail::string_member(op, "method"))
    out.method = *method == "PUT" ? net::Method::Put : net::Method::Post;
  // Offsets and lengths past the image are cut to it rather than trusted.
  out.offset = std::min(unsigned_member(op, "offset").value_or(0), size);
  out.length = std::min(unsigned_member(op, "length").value_or(size), size - out.offset);
  if (const auto it = op.find("requestHeaders"); it != op.end() && it->is_array()) {
    for (const Json& header : *it) {
      const std::string* name = detail::string_member(header, "name");
      const std::string* value = detail::string_member(header, "value");
      if (name != nullptr && value != nullptr) out.headers.add(*name, *value);
    }
  }
  return out;
}

std::string status_and_body(const net::Response& reply) {
  return reply.status_text() + ": " + detail::excerpt(reply);
}

class Uploader {
 public:
  Uploader(const net::Client& client, const net::Client& upload_client, std::string_view token,
           std::string_view locale)
      : client_(client), upload_client_(upload_client), token_(token), locale_(locale) {}

  std::expected<void, std::string> replace_set(const Json& sets, const std::string& display_type,
                                               const std::vector<std::string>& images,
                                               const std::string& version_localization_id);
  std::vector<std::string> refused;

 private:
  std::expected<net::Response, std::string> call(net::Method method, std::string path,
                                                 std::string body = {}) {
    const bool has_body = method == net::Method::Post || method == net::Method::Patch;
    return detail::send(client_, method, detail::app_store_url(path),
                        detail::auth_headers(token_, has_body), std::move(body));
  }
  std::expected<void, std::string> upload_one(const std::string& set_id,
                                              const std::string& display_type,
                                              std::string_view image, std::size_t position);

  const net::Client& client_;
  // For the addresses reservations name: no redirects, so the bytes go only where checked.
  const net::Client& upload_client_;
  std::string_view token_;
  std::string_view locale_;
};

std::expected<void, std::string> Uploader::upload_one(const std::string& set_id,
                                                      const std::string& display_type,
                                                      std::string_view image,
                                                      std::size_t position) {
  const std::size_t number = position + 1;
  auto bytes = decode_image(image);
  if (!bytes)
    return std::unexpected(fmt::format("Invalid base64 for screenshot {} ({}): {}", number,
                                       display_type, bytes.error()));

  Json reserve = {
      {"data",
       {{"type", "appScreenshots"},
        {"attributes",
         {{"fileName", fmt::format("screenshot-{}.jpg", number)},
          {"fileSize", static_cast<std::uint64_t>(bytes->size())}}},
        {"relationships",
         {{"appScreenshotSet", {{"data", {{"type", "appScreenshotSets"}, {"id", set_id}}}}}}}}}};
  auto reserved = call(net::Method::Post, "/v1/appScreenshots", json::to_compact(reserve));
  if (!reserved) return std::unexpected("Failed to reserve screenshot: " + reserved.error());
  if (!reserved->ok())
    return std::unexpected(fmt::format("Screenshot reserve failed ({} #{}): {}", display_type,
                                       position, detail::excerpt(*reserved)));
  auto reply = detail::parse_json(*reserved);
  if (!reply) return std::unexpected(std::move(reply.error()));

  const Json* data = reply->is_object() && reply->contains("data") ? &(*reply)["data"] : nullptr;
  const Json* attributes = data != nullptr && data->is_object() && data->contains("attributes")
                               ? &(*data)["attributes"]
                               : nullptr;
  bool chunk_refused = false;
  if (attributes != nullptr && attributes->is_object()) {
    if (const auto ops = attributes->find("uploadOperations");
        ops != attributes->end() && ops->is_array()) {
      for (const Json& op : *ops) {
        if (!op.is_object()) return std::unexpected(std::string("Missing upload URL"));
        auto operation = read_operation(op, bytes->size());
        if (!operation) return std::unexpected(std::move(operation.error()));
        auto sent = detail::send(upload_client_, operation->method, std::move(operation->url),
                                 std::move(operation->headers),
                                 bytes->substr(operation->offset, operation->length));
        if (!sent) return std::unexpected("Screenshot upload failed: " + sent.error());
        if (!sent->ok()) {
          LOG_WARN(kTarget,
                   fmt::format("Screenshot upload chunk failed: {}", detail::excerpt(*sent)));
          refused.push_back(fmt::format("{}: screenshot {} ({}) not uploaded ({})", locale_, number,
                                        display_type, status_and_body(*sent)));
          chunk_refused = true;
          // A part is missing: committing would only leave a broken screenshot in the set.
          break;
        }
      }
    }
  }

  const std::string* screenshot_id = data != nullptr ? detail::string_member(*data, "id") : nullptr;
  if (screenshot_id == nullptr) return std::unexpected(std::string("Missing screenshot ID"));
  if (chunk_refused) return {};

  Json checksum = nullptr;
  if (attributes != nullptr && attributes->is_object())
    if (const auto it = attributes->find("sourceFileChecksum"); it != attributes->end())
      checksum = *it;
  Json commit = {{"data",
                  {{"type", "appScreenshots"},
                   {"id", *screenshot_id},
                   {"attributes", {{"uploaded", true}, {"sourceFileChecksum", checksum}}}}}};
  auto committed = call(net::Method::Patch, "/v1/appScreenshots/" + detail::segment(*screenshot_id),
                        json::to_compact(commit));
  if (!committed) return std::unexpected("Failed to commit screenshot: " + committed.error());
  if (!committed->ok()) {
    refused.push_back(fmt::format("{}: screenshot {} ({}) not committed ({})", locale_, number,
                                  display_type, status_and_body(*committed)));
    return {};
  }
  LOG_INFO(kTarget, "Uploaded App Store screenshot", logging::field("display_type", display_type),
           logging::field("idx", number));
  return {};
}

std::expected<void, std::string> Uploader::replace_set(const Json& sets,
                                                       const std::string& display_type,
                                                       const std::vector<std::string>& images,
                                                       const std::string& version_localization_id) {
  const Json* found = nullptr;
  for (const Json& set : sets) {
    if (!set.is_object() || !set.contains("attributes")) continue;
    const std::string* type = detail::string_member(set["attributes"], "screenshotDisplayType");
    if (type != nullptr && *type == display_type) {
      found = &set;
      break;
    }
  }

  std::string set_id;
  if (found != nullptr) {
    const std::string* id = detail::string_member(*found, "id");
    if (id == nullptr) return std::unexpected(std::string("Missing screenshot set ID"));
    set_id = *id;
    auto listed = call(net::Method::Get,
                       "/v1/appScreenshotSets/" + detail::segment(set_id) + "/appScreenshots");
    if (!listed) return std::unexpected("Failed to get existing screenshots: " + listed.error());
    if (listed->ok()) {
      auto existing = detail::parse_json(*listed);
      if (!existing) return std::unexpected(std::move(existing.error()));
      if (const Json* list = detail::data_list(*existing)) {
        for (const Json& shot : *list) {
          const std::string* ss_id = detail::string_member(shot, "id");
          if (ss_id == nullptr) continue;
          auto deleted = call(net::Method::Delete, "/v1/appScreenshots/" + detail::segment(*ss_id));
          if (!deleted) {
            LOG_WARN(kTarget, fmt::format("Failed to delete screenshot: {}", deleted.error()),
                     logging::field("ss_id", *ss_id));
            refused.push_back(fmt::format("{}: an old screenshot of {} not removed ({})", locale_,
                                          display_type, deleted.error()));
          } else if (!deleted->ok()) {
            LOG_WARN(kTarget,
                     fmt::format("Failed to delete screenshot: {}", detail::excerpt(*deleted)),
                     logging::field("ss_id", *ss_id));
            // 404: it is gone already, which is what the delete was for.
            if (deleted->status != 404)
              refused.push_back(fmt::format("{}: an old screenshot of {} not removed ({})", locale_,
                                            display_type, status_and_body(*deleted)));
          } else {
            LOG_INFO(kTarget, "Deleted existing screenshot", logging::field("ss_id", *ss_id));
          }
        }
      }
    }
  } else {
    Json create = {
        {"data",
         {{"type", "appScreenshotSets"},
          {"attributes", {{"screenshotDisplayType", display_type}}},
          {"relationships",
           {{"appStoreVersionLocalization",
             {{"data",
               {{"type", "appStoreVersionLocalizations"}, {"id", version_localization_id}}}}}}}}}};
    auto created = call(net::Method::Post, "/v1/appScreenshotSets", json::to_compact(create));
    if (!created) return std::unexpected("Failed to create screenshot set: " + created.error());
    if (!created->ok())
      return std::unexpected(fmt::format("Failed to create screenshot set for {}: {}", display_type,
                                         detail::excerpt(*created)));
    auto reply = detail::parse_json(*created);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const std::string* id = reply->is_object() && reply->contains("data")
                                ? detail::string_member((*reply)["data"], "id")
                                : nullptr;
    if (id == nullptr) return std::unexpected(std::string("Missing new set ID"));
    set_id = *id;
  }

  const std::size_t count = std::min(images.size(), kMaxAppleScreenshots);
  for (std::size_t position = 0; position < count; ++position) {
    auto uploaded = upload_one(set_id, display_type, images[position], position);
    if (!uploaded) return uploaded;
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> upload_apple_screenshots(
    const net::Client& client, std::string_view token, std::string_view app_id,
    const PublishListingData& listing) {
  if (!detail::is_apple_app_id(app_id)) return std::unexpected(detail::invalid_apple_app_id());
  // Every image is checked before anything is deleted, so a bad one never empties a set.
  if (auto checked = detail::check_screenshot_sets(listing); !checked)
    return std::unexpected(std::move(checked.error()));

  const std::string locale(to_apple_locale(listing.language));
  auto upload_client = detail::make_client(/*follow_redirects=*/false);
  if (!upload_client) return std::unexpected("Screenshot upload failed: " + upload_client.error());
  Uploader uploader(client, *upload_client, token, locale);
  const auto get = [&](std::string path) {
    return detail::send(client, net::Method::Get, detail::app_store_url(path),
                        detail::auth_headers(token, false));
  };

  // The filter is sent exactly as written: brackets and comma unencoded.
  auto versions =
      get("/v1/apps/" + std::string(app_id) +
          "/appStoreVersions?filter[appStoreState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW");
  if (!versions) return std::unexpected("Failed to get versions: " + versions.error());
  if (!versions->ok()) {
    LOG_WARN(kTarget, "Could not fetch app store versions for screenshots, skipping");
    return std::vector<std::string>{};
  }
  auto versions_json = detail::parse_json(*versions);
  if (!versions_json) return std::unexpected(std::move(versions_json.error()));
  const Json* version_list = detail::data_list(*versions_json);
  if (version_list == nullptr || version_list->empty()) {
    LOG_WARN(kTarget, "No editable version found, skipping screenshot upload");
    return std::vector<std::string>{};
  }
  const std::string* version_id = detail::string_member(version_list->front(), "id");
  if (version_id == nullptr) return std::unexpected(std::string("Missing version ID"));

  auto localizations =
      get("/v1/appStoreVersions/" + detail::segment(*version_id) + "/appStoreVersionLocalizations");
  if (!localizations)
    return std::unexpected("Failed to get version localizations: " + localizations.error());
  if (!localizations->ok()) {
    LOG_WARN(kTarget, "Could not fetch version localizations for screenshots, skipping");
    return std::vector<std::string>{};
  }
  auto localizations_json = detail::parse_json(*localizations);
  if (!localizations_json) return std::unexpected(std::move(localizations_json.error()));
  const std::string* localization_id = nullptr;
  if (const Json* list = detail::data_list(*localizations_json)) {
    for (const Json& item : *list) {
      if (!item.is_object() || !item.contains("attributes")) continue;
      const std::string* item_locale = detail::string_member(item["attributes"], "locale");
      if (item_locale != nullptr && *item_locale == locale) {
        localization_id = detail::string_member(item, "id");
        break;
      }
    }
  }
  if (localization_id == nullptr)
    return std::unexpected("No version localization found for " + locale);

  auto sets = get("/v1/appStoreVersionLocalizations/" + detail::segment(*localization_id) +
                  "/appScreenshotSets");
  if (!sets) return std::unexpected("Failed to get screenshot sets: " + sets.error());
  Json set_list = Json::array();
  if (sets->ok()) {
    auto sets_json = detail::parse_json(*sets);
    if (!sets_json) return std::unexpected(std::move(sets_json.error()));
    if (const Json* list = detail::data_list(*sets_json)) set_list = *list;
  }

  for (const auto& [display_type, images] : listing.screenshot_sets) {
    if (images.empty()) continue;
    auto replaced = uploader.replace_set(set_list, display_type, images, *localization_id);
    if (!replaced) return std::unexpected(std::move(replaced.error()));
  }
  return std::move(uploader.refused);
}

}  // namespace kavrel::store_publish
