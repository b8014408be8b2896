// App Store Connect screenshots: per display type, find or create the set, empty it, and send
// each image in three moves (reserve, upload the bytes where the reservation says, commit).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "logging/log.h"
#include "net/hosts.h"
#include "runtime/seams.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace detail {

// Joins host and path with nothing in between, so `path` has to start with a slash, as in
// "/v1/apps/...".
std::string app_store_url(std::string_view path) {
  return net::host(net::HostName::AppStoreConnect) + std::string(path);
}

// The empty test is needed because all_of is true for an empty range. "123456" passes, while
// "123a" and "" do not.
bool is_apple_app_id(std::string_view app_id) {
  return !app_id.empty() &&
         std::all_of(app_id.begin(), app_id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string invalid_apple_app_id() {
  return "Invalid App Store app id: expected the app's numeric Apple ID (digits only)";
}

// Null stands for a reply that is no object, has no "data", or has something other than an array
// there: {"data": {}} gives null, {"data": []} an empty list. The pointer reaches into `reply`,
// which must outlive it.
const json::Json* data_list(const json::Json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find("data");
  return it != reply.end() && it->is_array() ? &*it : nullptr;
}

// Reads only the images that would be sent: those past kMaxAppleScreenshots are neither checked
// here nor uploaded by replace_set, which cuts the list the same way. The first bad image ends the
// check, and its message counts from 1.
std::expected<void, std::string> check_screenshot_sets(const PublishListingData& listing) {
  for (const auto& [display_type, images] : listing.screenshot_sets) {
    const std::size_t count = std::min(images.size(), kMaxAppleScreenshots);
    for (std::size_t i = 0; i < count; ++i) {
      // Decoding has to come first, since the format and dimension checks work on the raw bytes.
      // The result is dropped afterwards, and upload_one decodes again when it sends.
      auto bytes = decode_image(images[i]);
      if (!bytes)
        return std::unexpected(fmt::format("Invalid base64 for screenshot {} ({}): {}", i + 1,
                                           display_type, bytes.error()));
      if (!image_mime_type(*bytes))
        return std::unexpected(
            fmt::format("Screenshot {} ({}) is not a PNG or JPEG image", i + 1, display_type));
      if (auto taken = check_apple_dimensions(display_type, *bytes); !taken)
        return std::unexpected(
            fmt::format("Screenshot {} ({}) is not an image the App Store takes: {}", i + 1,
                        display_type, taken.error()));
    }
  }
  return {};
}

}  // namespace detail

namespace {

using detail::kTarget;
using detail::status_and_body;
using json::Json;

// One upload operation of a reservation reply, as it will be sent.
struct UploadOperation {
  // Stays PUT when the operation names no method.
  net::Method method = net::Method::Put;
  std::string url;
  // After read_operation, offset plus length is at most the image size, so the pair can be used to
  // cut the image without another check.
  std::size_t offset = 0;
  std::size_t length = 0;
  // Holds just the headers the reservation asks for, since these requests do not go through
  // auth_headers.
  net::Headers headers;
};

// Gives nothing for a missing key and for a negative, fractional or textual value, so the caller
// picks the default.
std::optional<std::size_t> unsigned_member(const Json& op, std::string_view key) {
  const auto it = op.find(key);
  if (it == op.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  // Matters where size_t has 32 bits: a plain cast would turn 5000000000 into 705032704, a
  // believable but wrong offset. Cut to SIZE_MAX, it is then limited by the image size.
  return value > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(value);
}

// Turns one entry of the reply into a request whose range fits an image of `size` bytes. A missing
// or unacceptable address is an error, while missing numbers mean the whole image.
std::expected<UploadOperation, std::string> read_operation(const Json& op, std::size_t size) {
  const std::string* url = detail::string_member(op, "url");
  if (url == nullptr) return std::unexpected(std::string("Missing upload URL"));
  // The address comes from the reply: the bytes go only where the transfer is encrypted (or
  // stays on this machine), and never with our token.
  if (!detail::acceptable_outside_url(*url))
    return std::unexpected(std::string("Screenshot upload address is not https"));
  UploadOperation out;
  out.url = *url;
  // A method that is named but is not "PUT" is sent as POST.
  if (const std::string* method = detail::string_member(op, "method"))
    out.method = *method == "PUT" ? net::Method::Put : net::Method::Post;
  // Offsets and lengths past the image are cut to it rather than trusted.
  out.offset = std::min(unsigned_member(op, "offset").value_or(0), size);
  // The offset must be cut first, or the subtraction could wrap. For 100 bytes, offset 80 and
  // length 50 give 20 bytes; offset 130 becomes 100 and leaves 0; with neither given, all 100 are
  // sent.
  out.length = std::min(unsigned_member(op, "length").value_or(size), size - out.offset);
  if (const auto it = op.find("requestHeaders"); it != op.end() && it->is_array()) {
    for (const Json& header : *it) {
      const std::string* name = detail::string_member(header, "name");
      const std::string* value = detail::string_member(header, "value");
      // Entries lacking a textual name or value are passed over without failing the upload.
      if (name != nullptr && value != nullptr) out.headers.add(*name, *value);
    }
  }
  return out;
}

// One committed image, until App Store Connect has processed it.
struct Committed {
  // Used to ask for the state again. The other two fields only serve the messages and the count
  // per display type.
  std::string id;
  std::string display_type;
  // Counts from 1, as the user sees it.
  std::size_t number = 0;
};

// The state App Store Connect gives an uploaded image (data.attributes.assetDeliveryState),
// or the empty text; `errors` gets its error descriptions.
std::string delivery_state(const Json& reply, std::string& errors) {
  // Each level is tested before the next is opened, so an odd reply gives the empty text and no
  // failure. await_delivery treats that like an image still in work and asks again.
  if (!reply.is_object() || !reply.contains("data")) return {};
  const Json& data = reply["data"];
  if (!data.is_object() || !data.contains("attributes") || !data["attributes"].is_object())
    return {};
  const auto delivery = data["attributes"].find("assetDeliveryState");
  if (delivery == data["attributes"].end() || !delivery->is_object()) return {};
  // Collected whatever the state is, though the caller shows the texts only for FAILED.
  if (const auto list = delivery->find("errors"); list != delivery->end() && list->is_array()) {
    for (const Json& error : *list) {
      const std::string* text = detail::string_member(error, "description");
      // The code stands in when there is no description. Several errors are joined as "first;
      // second".
      if (text == nullptr) text = detail::string_member(error, "code");
      if (text != nullptr) errors += (errors.empty() ? "" : "; ") + *text;
    }
  }
  const std::string* state = detail::string_member(*delivery, "state");
  return state != nullptr ? *state : std::string();
}

// Handles the screenshots of one language. replace_set is called for each display type and queues
// its committed images in pending_; await_delivery is called once after that and turns the queue
// into lines of `step`. Returned errors end the run, refusals go into step.refused and the work
// continues.
class Uploader {
 public:
  // Keeps references and a view, no copies, so both clients, the token and the locale text must
  // outlive the uploader.
  Uploader(const net::Client& client, const net::Client& upload_client, AppleToken& token,
           std::string_view locale)
      : client_(client), upload_client_(upload_client), token_(token), locale_(locale) {}

  std::expected<void, std::string> replace_set(const Json& sets, const std::string& display_type,
                                               const std::vector<std::string>& images,
                                               const std::string& version_localization_id);
  // Waits until every committed image is processed; FAILED ones are refusals.
  std::expected<void, std::string> await_delivery();

  // Public because upload_apple_screenshots reads versions, localizations and sets through it.
  // Only requests to App Store Connect may go this way, since it adds the bearer; image bytes go
  // out through upload_client_.
  std::expected<net::Response, std::string> call(net::Method method, std::string path,
                                                 std::string body = {}) {
    auto bearer = token_.bearer();
    if (!bearer) return std::unexpected(std::move(bearer.error()));
    const bool has_body = method == net::Method::Post || method == net::Method::Patch;
    return detail::send(client_, method, detail::app_store_url(path),
                        detail::auth_headers(*bearer, has_body), std::move(body));
  }

  // Collects the result across all display types. The owner adds refused reads to it and moves it
  // out at the end.
  ScreenshotStep step;

 private:
  std::expected<void, std::string> upload_one(const std::string& set_id,
                                              const std::string& display_type,
                                              std::string_view image, std::size_t position);
  void delivered(const Committed& image);

  const net::Client& client_;
  // For the addresses reservations name: no redirects, so the bytes go only where checked.
  const net::Client& upload_client_;
  AppleToken& token_;
  std::string_view locale_;
  // Images that were committed but whose outcome is not known yet, so they count neither as
  // written nor as refused.
  std::vector<Committed> pending_;
  // A vector keeps the types in the order in which their first image completed, which is the order
  // of the written lines.
  std::vector<std::pair<std::string, std::size_t>> complete_;  // display type, images
};

// Looks the type up by a plain search and starts a new entry at 1 for its first image.
void Uploader::delivered(const Committed& image) {
  for (auto& [type, count] : complete_)
    if (type == image.display_type) {
      ++count;
      return;
    }
  complete_.push_back({image.display_type, 1});
}

// Returns success for a refused part or commit too, after noting it in step.refused, so the next
// image is still tried. A failed request, a refused reservation or a reply without the needed
// fields is an error and stops the whole upload.
std::expected<void, std::string> Uploader::upload_one(const std::string& set_id,
                                                      const std::string& display_type,
                                                      std::string_view image,
                                                      std::size_t position) {
  // `position` counts from 0, the number shown to the user from 1: the first image becomes
  // "screenshot-1.jpg".
  const std::size_t number = position + 1;
  auto bytes = decode_image(image);
  if (!bytes)
    return std::unexpected(fmt::format("Invalid base64 for screenshot {} ({}): {}", number,
                                       display_type, bytes.error()));

  // fileSize is the size of the decoded image, not of its base64 text: 4 characters without
  // padding stand for 3 bytes. It has to match what is sent, because the upload operations in the
  // reply are laid out for it.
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

  // Both pointers reach into `reply`, or are null when a level is missing. The screenshot id is
  // taken from `data` further down, so `reply` must stay alive until the commit.
  const Json* data = reply->is_object() && reply->contains("data") ? &(*reply)["data"] : nullptr;
  const Json* attributes = data != nullptr && data->is_object() && data->contains("attributes")
                               ? &(*data)["attributes"]
                               : nullptr;
  // Remembers a refused part beyond the loop, because the break below leaves only the loop and not
  // the method.
  bool chunk_refused = false;
  if (attributes != nullptr && attributes->is_object()) {
    if (const auto ops = attributes->find("uploadOperations");
        ops != attributes->end() && ops->is_array()) {
      // A large image may be split over several operations. They are sent one after another in the
      // order given, each with its own slice.
      for (const Json& op : *ops) {
        if (!op.is_object()) return std::unexpected(std::string("Missing upload URL"));
        auto operation = read_operation(op, bytes->size());
        if (!operation) return std::unexpected(std::move(operation.error()));
        // Goes around call(), which would add the bearer. substr cannot throw here, as
        // read_operation keeps the offset within the image. Address and headers are moved out, so
        // only the method and the two numbers of `operation` are still usable.
        auto sent = detail::send(upload_client_, operation->method, std::move(operation->url),
                                 std::move(operation->headers),
                                 bytes->substr(operation->offset, operation->length));
        if (!sent) return std::unexpected("Screenshot upload failed: " + sent.error());
        if (!sent->ok()) {
          LOG_WARN(kTarget,
                   fmt::format("Screenshot upload chunk failed: {}", detail::excerpt(*sent)));
          step.refused.push_back(fmt::format("screenshot {} ({}) not uploaded ({})", number,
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
  // The refusal is already noted, so this image ends here and is not queued for await_delivery.
  if (chunk_refused) return {};

  // App Store Connect checks the upload against the file's MD5, as its own clients send it.
  auto checksum = crypto::md5_hex(*bytes);
  if (!checksum) return std::unexpected("Failed to commit screenshot: " + checksum.error());
  // Sent once every part has gone through, as "uploaded" declares the file complete. The checksum
  // covers the whole decoded image even when it was sent in several parts.
  Json commit = {{"data",
                  {{"type", "appScreenshots"},
                   {"id", *screenshot_id},
                   {"attributes", {{"uploaded", true}, {"sourceFileChecksum", *checksum}}}}}};
  auto committed = call(net::Method::Patch, "/v1/appScreenshots/" + detail::segment(*screenshot_id),
                        json::to_compact(commit));
  if (!committed) return std::unexpected("Failed to commit screenshot: " + committed.error());
  if (!committed->ok()) {
    step.refused.push_back(fmt::format("screenshot {} ({}) not committed ({})", number,
                                       display_type, status_and_body(*committed)));
    return {};
  }
  LOG_INFO(kTarget, "Uploaded App Store screenshot", logging::field("display_type", display_type),
           logging::field("idx", number));
  // Queued only after a successful commit. Whether it counts as written is decided later, from the
  // state await_delivery reads.
  pending_.push_back({*screenshot_id, display_type, number});
  return {};
}

// Asks for each pending image once per round, and sleeps between rounds until none is left or the
// time is up. Each image leaves the queue with one outcome: counted, refused or timed out. With
// nothing pending, no request is made and no line is written.
std::expected<void, std::string> Uploader::await_delivery() {
  runtime::Clock& clock = runtime::default_clock();
  // Measured on the steady clock, so a change of the system time neither shortens nor lengthens
  // the wait.
  const auto deadline = clock.steady_now() + std::chrono::seconds(kDeliveryWaitSeconds);
  while (!pending_.empty()) {
    // Images still in work are gathered here and replace the queue after the round, which avoids
    // erasing from pending_ while it is being walked.
    std::vector<Committed> still;
    for (Committed& image : pending_) {
      auto read = call(net::Method::Get, "/v1/appScreenshots/" + detail::segment(image.id));
      if (!read) return std::unexpected("Failed to get screenshot state: " + read.error());
      if (!read->ok()) {
        // The image is not put back into `still`, so a refused read is final for it and is
        // reported once. A request that fails outright ends the wait for all images.
        step.refused.push_back(fmt::format("screenshot {} ({}) state could not be read ({})",
                                           image.number, image.display_type,
                                           status_and_body(*read)));
        continue;
      }
      auto reply = detail::parse_json(*read);
      if (!reply) return std::unexpected(std::move(reply.error()));
      std::string errors;
      const std::string state = delivery_state(*reply, errors);
      // COMPLETE and FAILED are the two final states. Anything else, the empty text included,
      // keeps the image in the queue.
      if (state == "COMPLETE") {
        delivered(image);
      } else if (state == "FAILED") {
        LOG_WARN(kTarget, "App Store Connect could not process a screenshot",
                 logging::field("display_type", image.display_type),
                 logging::field("idx", image.number));
        step.refused.push_back(fmt::format("screenshot {} ({}) FAILED at App Store Connect{}",
                                           image.number, image.display_type,
                                           errors.empty() ? "" : " (" + errors + ")"));
      } else {
        still.push_back(std::move(image));
      }
    }
    pending_ = std::move(still);
    // Leaves before the sleep, so the last finished image costs no extra wait.
    if (pending_.empty()) break;
    // Tested after a full round, so each image is asked at least once and the wait can run
    // somewhat past the limit. With a limit of 10 seconds and a pause of 4, rounds start at about
    // 0, 4, 8 and 12, and the last one gives up.
    if (clock.steady_now() >= deadline) {
      // Not refused, but not known to be taken either: say so rather than "published".
      for (const Committed& image : pending_)
        step.refused.push_back(
            fmt::format("screenshot {} ({}) still processing at App Store Connect after {} seconds",
                        image.number, image.display_type, kDeliveryWaitSeconds));
      pending_.clear();
      break;
    }
    runtime::default_sleeper().sleep_for(std::chrono::seconds(kDeliveryPollSeconds));
  }
  // Counts images that reached COMPLETE, not those sent: three uploads with one FAILED give "2
  // screenshots of" that type, next to the refusal.
  for (const auto& [type, count] : complete_)
    step.written.push_back(
        fmt::format("{} screenshot{} of {}", count, count == 1 ? "" : "s", type));
  return {};
}

// Makes sure the set is empty before anything is added: an existing one is cleared, a missing one
// is created. If clearing fails, it notes why and returns success without uploading, so the other
// display types still get their turn.
std::expected<void, std::string> Uploader::replace_set(const Json& sets,
                                                       const std::string& display_type,
                                                       const std::vector<std::string>& images,
                                                       const std::string& version_localization_id) {
  const Json* found = nullptr;
  for (const Json& set : sets) {
    if (!set.is_object() || !set.contains("attributes")) continue;
    const std::string* type = detail::string_member(set["attributes"], "screenshotDisplayType");
    if (type != nullptr && *type == display_type) {
      // The first set of this type is used, and the search stops there.
      found = &set;
      break;
    }
  }

  std::string set_id;
  if (found != nullptr) {
    const std::string* id = detail::string_member(*found, "id");
    if (id == nullptr) return std::unexpected(std::string("Missing screenshot set ID"));
    // Copied, so both branches leave an id that does not depend on a reply still being alive.
    set_id = *id;
    auto listed = call(net::Method::Get,
                       "/v1/appScreenshotSets/" + detail::segment(set_id) + "/appScreenshots");
    if (!listed) return std::unexpected("Failed to get existing screenshots: " + listed.error());
    if (!listed->ok()) {
      // Adding to a set whose old screenshots stay would leave it mixed.
      LOG_WARN(kTarget,
               fmt::format("Could not list the screenshots of a set: {}", detail::excerpt(*listed)),
               logging::field("display_type", display_type));
      step.refused.push_back(
          fmt::format("screenshots of {} not written (its old screenshots could not be listed: {})",
                      display_type, status_and_body(*listed)));
      return {};
    }
    auto existing = detail::parse_json(*listed);
    if (!existing) return std::unexpected(std::move(existing.error()));
    // Turns false when a delete fails for any reason but 404, and then keeps the new images out of
    // the set.
    bool removed_all = true;
    if (const Json* list = detail::data_list(*existing)) {
      for (const Json& shot : *list) {
        const std::string* ss_id = detail::string_member(shot, "id");
        if (ss_id == nullptr) continue;
        // One failed delete does not stop the others. Here even a request that fails outright is
        // noted as a refusal, while elsewhere in this class it is returned as an error.
        auto deleted = call(net::Method::Delete, "/v1/appScreenshots/" + detail::segment(*ss_id));
        if (!deleted) {
          LOG_WARN(kTarget, fmt::format("Failed to delete screenshot: {}", deleted.error()),
                   logging::field("ss_id", *ss_id));
          step.refused.push_back(fmt::format("an old screenshot of {} not removed ({})",
                                             display_type, deleted.error()));
          removed_all = false;
        } else if (!deleted->ok()) {
          LOG_WARN(kTarget,
                   fmt::format("Failed to delete screenshot: {}", detail::excerpt(*deleted)),
                   logging::field("ss_id", *ss_id));
          // 404: it is gone already, which is what the delete was for.
          if (deleted->status != 404) {
            step.refused.push_back(fmt::format("an old screenshot of {} not removed ({})",
                                               display_type, status_and_body(*deleted)));
            removed_all = false;
          }
        } else {
          LOG_INFO(kTarget, "Deleted existing screenshot", logging::field("ss_id", *ss_id));
        }
      }
    }
    if (!removed_all) {
      // Added on top of the line for each failed delete: those name the old screenshots, this one
      // says that the new ones were not sent.
      step.refused.push_back(fmt::format(
          "screenshots of {} not written (old screenshots remain in the set)", display_type));
      return {};
    }
  } else {
    // The new set hangs on the version localization, so it belongs to one language of one version.
    // A refused creation is an error and ends the run.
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

  // The same cut as in check_screenshot_sets, so no unchecked image is sent. With a cap of 3, a
  // list of 5 would send the first 3.
  const std::size_t count = std::min(images.size(), kMaxAppleScreenshots);
  for (std::size_t position = 0; position < count; ++position) {
    // Sent one at a time in the order of the listing. An error ends the set here, and images
    // committed before it stay there.
    auto uploaded = upload_one(set_id, display_type, images[position], position);
    if (!uploaded) return uploaded;
  }
  return {};
}

}  // namespace

// Replaces one language's screenshots in the editable version and returns once they are processed,
// refused or timed out. It expects the version localization to exist, which
// update_version_localization sees to when it runs first. An error ends the caller's run, while
// `refused` lines are only reported.
std::expected<ScreenshotStep, std::string> upload_apple_screenshots(
    const net::Client& client, AppleToken& token, std::string_view app_id,
    const PublishListingData& listing) {
  if (!detail::is_apple_app_id(app_id)) return std::unexpected(detail::invalid_apple_app_id());
  // Every image is checked before anything is deleted, so a bad one never empties a set.
  if (auto checked = detail::check_screenshot_sets(listing); !checked)
    return std::unexpected(std::move(checked.error()));

  // A named string, because the uploader keeps just a view of it. It has to be declared before the
  // uploader and live as long.
  const std::string locale(to_apple_locale(listing.language));
  // A second client beside `client`, used for the addresses the reservations name. `client` goes
  // on serving the calls to App Store Connect itself.
  auto upload_client = detail::make_client(/*follow_redirects=*/false);
  if (!upload_client) return std::unexpected("Screenshot upload failed: " + upload_client.error());
  Uploader uploader(client, *upload_client, token, locale);
  const auto get = [&](std::string path) {
    return uploader.call(net::Method::Get, std::move(path));
  };
  // A read refused: nothing of this language's screenshots is touched, and the run says so.
  const auto not_read = [&](std::string_view what, const net::Response& reply) {
    // Moves the step out of the uploader, so the result must be returned at once and the uploader
    // not used again.
    uploader.step.refused.push_back(fmt::format(
        "screenshots not written ({} could not be read: {})", what, status_and_body(reply)));
    return std::move(uploader.step);
  };

  auto versions =
      get("/v1/apps/" + std::string(app_id) + std::string(detail::kEditableVersionsQuery));
  if (!versions) return std::unexpected("Failed to get versions: " + versions.error());
  if (!versions->ok()) {
    LOG_WARN(kTarget, "Could not fetch app store versions for screenshots, skipping");
    return not_read("the editable versions", *versions);
  }
  auto versions_json = detail::parse_json(*versions);
  if (!versions_json) return std::unexpected(std::move(versions_json.error()));
  const Json* version_list = detail::data_list(*versions_json);
  if (version_list == nullptr || version_list->empty()) {
    LOG_WARN(kTarget, "No editable version found, skipping screenshot upload");
    // An empty step, neither written nor refused: publish_to_app_store has its own message for a
    // missing version.
    return ScreenshotStep{};
  }
  const std::string* version_id = detail::string_member(version_list->front(), "id");
  if (version_id == nullptr) return std::unexpected(std::string("Missing version ID"));

  auto localizations =
      get("/v1/appStoreVersions/" + detail::segment(*version_id) + "/appStoreVersionLocalizations");
  if (!localizations)
    return std::unexpected("Failed to get version localizations: " + localizations.error());
  if (!localizations->ok()) {
    LOG_WARN(kTarget, "Could not fetch version localizations for screenshots, skipping");
    return not_read("the version localizations", *localizations);
  }
  auto localizations_json = detail::parse_json(*localizations);
  if (!localizations_json) return std::unexpected(std::move(localizations_json.error()));
  // Points into localizations_json, and is used up to the last replace_set.
  const std::string* localization_id = nullptr;
  if (const Json* list = detail::data_list(*localizations_json)) {
    for (const Json& item : *list) {
      if (!item.is_object() || !item.contains("attributes")) continue;
      const std::string* item_locale = detail::string_member(item["attributes"], "locale");
      if (item_locale != nullptr && *item_locale == locale) {
        localization_id = detail::string_member(item, "id");
        // Stops at the first entry for the locale even if it has no textual id. The pointer is
        // then null and the error below is returned.
        break;
      }
    }
  }
  if (localization_id == nullptr)
    return std::unexpected("No version localization found for " + locale);

  auto sets = get("/v1/appStoreVersionLocalizations/" + detail::segment(*localization_id) +
                  "/appScreenshotSets");
  if (!sets) return std::unexpected("Failed to get screenshot sets: " + sets.error());
  // Without the list, existing sets (and their old screenshots) are unknown.
  if (!sets->ok()) return not_read("the screenshot sets", *sets);
  // Stays an empty array when the reply has no list, so replace_set can walk it either way and
  // creates each set it needs.
  Json set_list = Json::array();
  auto sets_json = detail::parse_json(*sets);
  if (!sets_json) return std::unexpected(std::move(sets_json.error()));
  if (const Json* list = detail::data_list(*sets_json)) set_list = *list;

  // Display types the listing does not name are left as they are in the store.
  for (const auto& [display_type, images] : listing.screenshot_sets) {
    // An empty list means "leave this type alone": without the skip, replace_set would delete the
    // old screenshots and put nothing in their place.
    if (images.empty()) continue;
    auto replaced = uploader.replace_set(set_list, display_type, images, *localization_id);
    if (!replaced) return std::unexpected(std::move(replaced.error()));
  }
  // Called once after all sets, so the images are processed while others are still being sent, and
  // the time limit covers them together and not each set anew.
  if (auto waited = uploader.await_delivery(); !waited)
    return std::unexpected(std::move(waited.error()));
  // The explicit move is needed because `step` is a member and not a local variable; a plain
  // return would copy its lists.
  return std::move(uploader.step);
}

}  // namespace kavrel::store_publish
