/*
 * Plays the publishing sides of Google Play and App Store Connect over a local HTTP server,
 * keeping enough state to judge a whole client conversation and not just single calls. For Google
 * the path is token, edit, staged changes, commit: an edit works on its own copy of the live
 * listings until the commit replaces them. For Apple each API call brings its own JWT, and a
 * screenshot goes through reservation, part uploads, a checksummed commit and polling. Requests
 * are handled on server threads while the test thread reads or seeds the same maps, so both sides
 * lock mutex_. The free functions at the top do the parsing, image checks and error bodies.
 */
#include "support/fake_publishers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <regex>

#include "runtime/seams.h"

namespace kavrel::test {
namespace {

using nlohmann::json;

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), because the stores' limits
// are in characters: "é" is the two bytes C3 A9 and counts as 1. The text is not validated.
std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Lowercase hex; the commit of a screenshot compares this text with the client's checksum exactly,
// so upper-case digits would not match.
std::string md5_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The buffer is sized for the largest digest, so the loop stops at the length OpenSSL reported:
  // 16 bytes for MD5, hence 32 digits.
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Decodes the unpadded URL alphabet that JWT segments use. Any other character, including '=', '+'
// and '/', gives nullopt. "TWE" gives "Ma": 18 bits come in, two bytes go out and the last 2 bits
// are dropped.
std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '-') v = 62;
    if (c == '_') v = 63;
    if (v < 0) return std::nullopt;
    // Old bits are never masked out of value; being unsigned, it sheds them at the top, and the
    // 0xFF mask below picks just the byte that is complete.
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// Parsing runs with exceptions off, so bad JSON comes back as a discarded value, turned into
// nullopt here. Valid JSON that is not an object still passes, which is why callers test
// is_object() themselves.
std::optional<json> parse(const std::string& body) {
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// What Google's APIs answer on a refusal.
Reply google_error(int status, const std::string& message) {
  // Any status other than 401 and 404 is named INVALID_ARGUMENT, so a new kind of refusal needs
  // its own case here.
  const std::string code = status == 401   ? "UNAUTHENTICATED"
                           : status == 404 ? "NOT_FOUND"
                                           : "INVALID_ARGUMENT";
  json body = json::object();
  body["error"] = {{"code", status}, {"message", message}, {"status", code}};
  return Reply::json(body.dump(), status);
}

// What App Store Connect answers on a refusal.
Reply apple_error(int status, const std::string& code, const std::string& detail) {
  // The status appears twice: as a string inside the error, as JSON:API has it, and as the number
  // of the HTTP reply. json::array is spelled out because nested braces alone leave the library to
  // choose between array and object.
  const json body = {
      {"errors",
       json::array({{{"status", std::to_string(status)}, {"code", code}, {"detail", detail}}})}};
  return Reply::json(body.dump(), status);
}

// True means refuse. The caller has already matched the PNG signature. 33 bytes are the 8 of the
// signature plus a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC); bytes 24 and 25 are then
// the bit depth and the colour type, where 2 is RGB without an alpha channel.
bool png_with_alpha_or_not_rgb8(const std::string& bytes) {
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return true;
  const auto depth = static_cast<unsigned char>(bytes[24]);
  const auto color = static_cast<unsigned char>(bytes[25]);
  if (color != 2 || depth != 8) return true;
  // An RGB image can still carry transparency in a tRNS chunk, which has to come before the pixel
  // data, so the walk ends at IDAT. A file cut short ends the loop too and counts as having no
  // tRNS.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
        static_cast<unsigned char>(bytes[at + 3]);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "tRNS") return true;
    if (type == "IDAT" || type == "IEND") break;
    // 12 is the length, type and CRC fields around the data: IHDR at 8 with 13 data bytes leads to
    // the next chunk at 33.
    at += 12 + static_cast<std::size_t>(length);
  }
  return false;
}

// Reads width bytes, at most 4, with the highest first: 01 2C gives 300. There is no bounds check,
// so the caller must have made sure that at + width fits in bytes.
std::uint32_t be(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Width and height of a PNG (its header) or a JPEG (its first frame header), or nullopt when
// the image can't be read that far: Google decodes every upload.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(const std::string& bytes) {
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
    // IHDR must be the first chunk; its width sits at bytes 16 to 19 and its height at 20 to 23,
    // hence the minimum of 24.
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
    return std::pair{be(bytes, 16, 4), be(bytes, 20, 4)};
  }
  // Whatever is not a PNG is walked as a JPEG from just after the two-byte start marker, which is
  // not checked itself. Other data normally fails at once for want of an FF byte at offset 2.
  for (std::size_t at = 2; at + 4 <= bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    // A marker may be preceded by extra FF fill bytes, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone (start of image, TEM, restarts). Reading a length after them would
    // take the next marker's bytes for a size.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
    const std::size_t length = be(bytes, at + 2, 2);
    // C0 to CF are the frame headers, apart from C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding conditioning), which share the range but hold no dimensions.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // After the marker come 2 bytes of length, 1 of precision, 2 of height and 2 of width.
      // Height is stored first, so it is read at +5 and width at +7, and the segment must reach at
      // + 9.
      if (at + 9 > bytes.size()) return std::nullopt;
      return std::pair{be(bytes, at + 7, 2), be(bytes, at + 5, 2)};
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

// Screenshot sizes Apple lists for the display types this fake judges (portrait; landscape is
// the same turned). The 6.1-inch and 12.9-inch types take both device groups they may mean.
const std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>>&
apple_screenshot_sizes() {
  static const std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes{
      {"APP_IPHONE_67", {{1260, 2736}, {1290, 2796}, {1320, 2868}}},
      {"APP_IPHONE_65", {{1242, 2688}, {1284, 2778}}},
      {"APP_IPHONE_61", {{1080, 2340}, {1125, 2436}, {1170, 2532}, {1179, 2556}, {1206, 2622}}},
      {"APP_IPHONE_55", {{1242, 2208}}},
      {"APP_IPAD_PRO_129", {{2048, 2732}, {2064, 2752}}},
  };
  return sizes;
}

// Whether App Store Connect's processing would take `bytes` into a set of `display_type`.
bool apple_takes(const std::string& display_type, const std::string& bytes) {
  const auto& table = apple_screenshot_sizes();
  const auto sizes = table.find(display_type);
  // A display type outside the table is not judged at all, so even bytes that are no image pass
  // for it.
  if (sizes == table.end()) return true;
  const auto size = image_size(bytes);
  if (!size) return false;
  // The match is exact, in either orientation: for APP_IPHONE_67 both 1290x2796 and 2796x1290
  // pass, while 1290x2795 does not.
  for (const auto& [w, h] : sizes->second)
    if (*size == std::pair{w, h} || *size == std::pair{h, w}) return true;
  return false;
}

// The `data` object of a JSON:API request document whose type is `type` (and id `id` when
// given), or nullopt.
std::optional<json> document_data(const RecordedRequest& r, std::string_view type,
                                  const std::string* id = nullptr) {
  // A prefix test, so that "application/json; charset=utf-8" is accepted as well.
  if (r.header("Content-Type").value_or("").rfind("application/json", 0) != 0) return std::nullopt;
  auto body = parse(r.body);
  // The document may hold "data" and nothing beside it; any further top-level member makes it
  // invalid.
  if (!body || !body->is_object() || body->size() != 1 || !body->contains("data"))
    return std::nullopt;
  const json& data = (*body)["data"];
  if (!data.is_object() || data.value("type", "") != type) return std::nullopt;
  // An update must repeat the id from its path, while a creation must not bring one, since the
  // server assigns it.
  if (id != nullptr && (!data.contains("id") || data["id"] != *id)) return std::nullopt;
  if (id == nullptr && data.contains("id")) return std::nullopt;
  // Missing attributes are let through. Callers that then index ["attributes"] on their own copy
  // get null, on which contains() is false.
  if (data.contains("attributes") && !data["attributes"].is_object()) return std::nullopt;
  return data;
}

// The related id of `name` in a creation document when it has the related `type`.
std::string related(const json& data, const std::string& name, const std::string& type) {
  // Each level is checked before it is indexed, because operator[] on a const json must not be
  // given an absent key. Every failure ends in an empty string, which callers treat as an invalid
  // request.
  if (!data.contains("relationships")) return {};
  const json& rel = data["relationships"];
  if (!rel.is_object() || !rel.contains(name)) return {};
  const json& target = rel[name];
  if (!target.is_object() || !target.contains("data") || !target["data"].is_object()) return {};
  const json& d = target["data"];
  if (d.value("type", "") != type || !d.contains("id") || !d["id"].is_string()) return {};
  return d["id"].get<std::string>();
}

// One unknown key refuses the whole document; an empty object passes. This is also what stops a
// PATCH from changing "locale", as neither PATCH route lists it.
bool only_keys(const json& attributes, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : attributes.items()) {
    bool ok = false;
    for (std::string_view a : allowed) ok = ok || key == a;
    if (!ok) return false;
  }
  return true;
}

// Returns the first refusal in the order of limits, or nullopt when all fields fit. Absent and
// null fields are skipped, and the limit itself is allowed: a name of 30 characters passes, 31 is
// refused.
std::optional<Reply> too_long(
    const json& attributes,
    std::initializer_list<std::pair<std::string_view, std::size_t>> limits) {
  for (const auto& [key, limit] : limits) {
    const auto it = attributes.find(std::string(key));
    if (it == attributes.end() || it->is_null()) continue;
    if (!it->is_string())
      return apple_error(409, "ENTITY_ERROR.ATTRIBUTE.TYPE", std::string(key) + " is not a string");
    if (code_points(it->get<std::string>()) > limit)
      return apple_error(409, "ENTITY_ERROR.ATTRIBUTE.INVALID.TOO_LONG",
                         "The field '" + std::string(key) + "' can not be longer than " +
                             std::to_string(limit) + " characters.");
  }
  return std::nullopt;
}

// A new localization of `parent` in `list` (its creation reply), or the refusal of a second
// one for the same locale.
Reply add_localization(json& list, const std::string& parent, std::string_view type,
                       std::string_view id_prefix, const json& attributes, int& next_id) {
  // Duplicates are looked for under the same parent only, so another parent may have the same
  // locale. The check comes before the id is drawn, so a refusal uses up no number.
  for (const auto& l : list)
    if (l["parent"] == parent && l["doc"]["attributes"]["locale"] == attributes["locale"])
      return apple_error(409, "ENTITY_ERROR.DUPLICATE", "The localization exists.");
  json doc = {{"type", type},
              {"id", std::string(id_prefix) + std::to_string(++next_id)},
              {"attributes", attributes}};
  // The parent id is kept beside the document and not in it, so that "doc" can be sent to the
  // client as it stands.
  list.push_back({{"parent", parent}, {"doc", doc}});
  return Reply::json(json({{"data", doc}}).dump(), 201);
}

// Any state not listed counts as locked. That includes the empty string that handle's info_state
// returns for an unknown app info.
bool editable_state(const std::string& state) {
  return state == "PREPARE_FOR_SUBMISSION" || state == "READY_FOR_REVIEW" ||
         state == "DEVELOPER_REJECTED" || state == "REJECTED" || state == "METADATA_REJECTED";
}

}  // namespace

// ---- Google Play -----------------------------------------------------------------------------

FakeGooglePlayPublisher::FakeGooglePlayPublisher() {
  // One catch-all route leaves all dispatching to handle. The lambda keeps this, so the object
  // must stay at its address while http_ is serving.
  http_.on_prefix_handler("*", "/", [this](const RecordedRequest& r) { return handle(r); });
}

// Shows committed listings only; changes in an open edit are not visible here. An unknown locale
// gives an empty Listing.
FakeGooglePlayPublisher::Listing FakeGooglePlayPublisher::live(const std::string& locale) const {
  std::lock_guard lock(mutex_);
  const auto it = live_.find(locale);
  return it == live_.end() ? Listing{} : it->second;
}

// Edits that are already open keep the copy they started from, so they don't see this change, and
// committing one of them overwrites it.
void FakeGooglePlayPublisher::set_live(const std::string& locale, Listing listing) {
  std::lock_guard lock(mutex_);
  live_[locale] = std::move(listing);
}

std::size_t FakeGooglePlayPublisher::commits() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

// Takes token requests first, then demands a bearer token issued here for everything else, then
// tries the routes by method and whole path. The patterns are static so that they are compiled
// once and not per request.
Reply FakeGooglePlayPublisher::handle(const RecordedRequest& r) {
  static const std::regex kEdits("/androidpublisher/v3/applications/([^/]+)/edits");
  static const std::regex kListing(
      "/androidpublisher/v3/applications/([^/]+)/edits/([^/:]+)/listings/([^/]+)");
  static const std::regex kShots(
      "/androidpublisher/v3/applications/([^/]+)/edits/([^/:]+)/listings/([^/]+)/phoneScreenshots");
  static const std::regex kUpload(
      "/upload/androidpublisher/v3/applications/([^/]+)/edits/([^/:]+)/listings/([^/]+)/"
      "phoneScreenshots");
  // Leaving ':' out of the edit id splits the verb off: "edit-1:commit" captures "edit-1".
  static const std::regex kCommit(
      "/androidpublisher/v3/applications/([^/]+)/edits/([^/:]+):commit");

  // One clock reading serves both the assertion's time checks and the expiry of access tokens, so
  // the two can't disagree within a request.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       runtime::default_clock().now().time_since_epoch())
                       .count();
  if (r.method == "POST" && r.path == "/token") {
    if (r.query_param("x").has_value()) return google_error(400, "unexpected query");
    // A form body has the syntax of a query string, so it is put into a request's query field to
    // reuse the percent-decoding of query_param.
    RecordedRequest form;
    form.query = r.body;
    const auto assertion = form.query_param("assertion");
    if (form.query_param("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer" ||
        !assertion)
      return Reply::json(R"({"error":"invalid_grant"})", 400);
    // The assertion's claims as Google checks them (its RS256 signature is not checked here:
    // the fake does not hold the account's public key).
    const auto refused = [](const std::string& error, const std::string& description) {
      return Reply::json(json({{"error", error}, {"error_description", description}}).dump(), 400);
    };
    // With no dot at all, first + 1 wraps to 0 and the second search simply fails too, so both
    // results can be tested together afterwards. For "a.b.c" the dots are at 1 and 3, and the
    // claims are the one character from 2.
    const std::size_t first = assertion->find('.');
    const std::size_t second = assertion->find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos)
      return refused("invalid_grant", "Invalid JWT.");
    const auto header = base64url_decode(std::string_view(*assertion).substr(0, first));
    const auto claims_text =
        base64url_decode(std::string_view(*assertion).substr(first + 1, second - first - 1));
    const auto h = header ? parse(*header) : std::nullopt;
    const auto c = claims_text ? parse(*claims_text) : std::nullopt;
    if (!h || !c || !h->is_object() || !c->is_object() || h->value("alg", "") != "RS256")
      return refused("invalid_grant", "Invalid JWT.");
    // The claims are not const, so indexing a missing key adds a null, which fails the type test
    // like any other wrong type. The same holds for iat and exp below.
    if (!(*c)["iss"].is_string() || (*c)["iss"].get<std::string>().empty())
      return refused("invalid_grant", "Invalid JWT: missing issuer.");
    if (c->value("aud", "") != token_uri())
      return refused("invalid_grant", "Invalid JWT: Failed audience check.");
    const std::string scope = c->value("scope", "");
    // A substring search, because a scope claim may list several scopes separated by spaces.
    if (scope.find("https://www.googleapis.com/auth/androidpublisher") == std::string::npos)
      return refused("invalid_scope", "The OAuth scope is missing or not allowed.");
    if (!(*c)["iat"].is_number_integer() || !(*c)["exp"].is_number_integer())
      return refused("invalid_grant", "Invalid JWT: iat and exp are required.");
    const auto iat = (*c)["iat"].get<std::int64_t>();
    const auto exp = (*c)["exp"].get<std::int64_t>();
    // A lifetime of exactly 3600 seconds passes, an assertion expiring this very second does not,
    // and iat may run up to 60 seconds ahead. At now = 1000, iat 1060 with exp 4660 is accepted;
    // iat 1061 is refused.
    if (exp - iat > 3600 || exp <= now || iat > now + 60)
      return refused("invalid_grant",
                     "Invalid JWT: Token must be a short-lived token (60 minutes) and in a "
                     "reasonable timeframe. Check your iat and exp values in the JWT claim.");
    // This branch returns before the lock further down, so each request takes mutex_ once.
    std::lock_guard lock(mutex_);
    // Every grant gets a new numbered token. Earlier ones stay in the map with their own expiry,
    // so asking for a new token does not end an old one.
    const std::string token = std::string(kAccessToken) + "-" + std::to_string(++tokens_issued_);
    access_tokens_[token] = now + kAccessTokenSeconds;
    return Reply::json(json({{"access_token", token},
                             {"expires_in", kAccessTokenSeconds},
                             {"token_type", "Bearer"}})
                           .dump());
  }

  std::lock_guard lock(mutex_);
  const std::string auth = r.header("Authorization").value_or("");
  const auto issued =
      auth.starts_with("Bearer ") ? access_tokens_.find(auth.substr(7)) : access_tokens_.end();
  if (issued == access_tokens_.end())
    return google_error(401, "Request is missing required authentication credential.");
  // The expiry second itself is already too late. The entry stays in the map, so an expired token
  // keeps getting this message and not the one for unknown credentials.
  if (now >= issued->second)
    return google_error(401, "Request had invalid authentication credentials.");
  std::smatch m;
  if (r.method == "POST" && std::regex_match(r.path, m, kEdits)) {
    auto body = parse(r.body);
    if (!body || !body->is_object()) return google_error(400, "Invalid JSON payload received.");
    const std::string id = "edit-" + std::to_string(++next_edit_);
    // The edit starts as a full copy of the live listings. Several edits can be open at once
    // without seeing each other's changes.
    edits_[id] = Edit{live_};
    return Reply::json(json({{"id", id}, {"expiryTimeSeconds", "1700000000"}}).dump());
  }
  if (r.method == "POST" && std::regex_match(r.path, m, kUpload)) {
    auto edit = edits_.find(m[2].str());
    if (edit == edits_.end()) return google_error(404, "This Edit has been deleted.");
    if (r.query_param("uploadType") != "media")
      return google_error(400,
                          "Upload requests must include an uploadType URL parameter and a URL "
                          "specified in the request.");
    const std::string type = r.header("Content-Type").value_or("");
    const bool png = r.body.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
    const bool jpeg = r.body.rfind("\xFF\xD8\xFF", 0) == 0;
    // The declared type and the leading bytes must agree: a JPEG sent as image/png is refused, as
    // is an image sent with no Content-Type.
    if (!(type == "image/png" && png) && !(type == "image/jpeg" && jpeg))
      return google_error(400, "Image type is not supported or does not match the content.");
    if (r.body.size() > kMaxImageBytes) return google_error(400, "Image is too large.");
    // Only PNGs need this test, as JPEG has no alpha channel.
    if (png && png_with_alpha_or_not_rgb8(r.body))
      return google_error(400, "Image must be a JPEG or 24-bit PNG without alpha.");
    // Phone screenshots: each side 320 to 3840 pixels, the longer at most twice the shorter.
    const auto size = image_size(r.body);
    if (!size) return google_error(400, "Image could not be decoded.");
    const auto [width, height] = *size;
    const std::uint32_t shorter = std::min(width, height), longer = std::max(width, height);
    // 1080x1920 passes, since 1920 is within 2 * 1080 = 2160; 1080x2340 is refused. Testing the
    // 3840 limit first also keeps the doubling far from overflow.
    if (shorter < 320 || longer > 3840 || longer > 2 * shorter)
      return google_error(400, "Image dimensions " + std::to_string(width) + "x" +
                                   std::to_string(height) +
                                   " are not allowed for this image type.");
    // Indexing creates the listing when the edit has none for this locale, so images may be sent
    // before the texts.
    auto& shots = edit->second.listings[m[3].str()].phone_screenshots;
    // The edit already holds the live screenshots, so they count towards the 8. A client replacing
    // a full set has to DELETE first.
    if (shots.size() >= 8) return google_error(400, "Too many images of this type.");
    // Just the content type is kept, one entry per image in upload order; the bytes are dropped
    // once judged.
    shots.push_back(type);
    return Reply::json(R"({"image":{"id":"img","url":"https://play.test/img","sha1":"x"}})");
  }
  if (r.method == "DELETE" && std::regex_match(r.path, m, kShots)) {
    auto edit = edits_.find(m[2].str());
    if (edit == edits_.end()) return google_error(404, "This Edit has been deleted.");
    // Clears the edit's copy only; the live screenshots remain until the commit. For a locale the
    // edit lacks, this creates an empty listing, which a commit then makes live.
    edit->second.listings[m[3].str()].phone_screenshots.clear();
    return Reply::json(R"({"deleted":[]})");
  }
  if (r.method == "PUT" && std::regex_match(r.path, m, kListing)) {
    auto edit = edits_.find(m[2].str());
    if (edit == edits_.end()) return google_error(404, "This Edit has been deleted.");
    auto body = parse(r.body);
    if (!body || !body->is_object()) return google_error(400, "Invalid JSON payload received.");
    // A body without "language" takes the one from the path; only a differing one is refused.
    if (body->value("language", m[3].str()) != m[3].str())
      return google_error(400, "Language does not match the listing.");
    for (const auto& [field, limit] : {std::pair<std::string, std::size_t>{"title", 30},
                                       {"shortDescription", 80},
                                       {"fullDescription", 4000}}) {
      if (body->contains(field) && code_points(body->value(field, "")) > limit)
        return google_error(400, "The " + field + " is too long.");
    }
    // A PUT replaces the texts as a whole, so a field left out of the body is gone from the
    // listing. The screenshots are not touched.
    edit->second.listings[m[3].str()].texts = *body;
    return Reply::json(body->dump());
  }
  if (r.method == "POST" && std::regex_match(r.path, m, kCommit)) {
    auto edit = edits_.find(m[2].str());
    if (edit == edits_.end()) return google_error(404, "This Edit has been deleted.");
    // The whole live state becomes that of the edit, so among several edits the last commit wins
    // for every locale. The listings must be copied before the erase, which ends the iterator and
    // makes later calls on this edit answer 404.
    live_ = edit->second.listings;
    edits_.erase(edit);
    ++commits_;
    return Reply::json(json({{"id", m[2].str()}}).dump());
  }
  return google_error(404, "no route " + r.method + " " + r.path);
}

// ---- App Store Connect -----------------------------------------------------------------------

FakeAppStoreConnect::FakeAppStoreConnect() {
  // Starts with one app info that is already live and one still editable, so a client has to
  // choose by state: writes to "info-live" are refused.
  app_infos = json::array(
      {{{"type", "appInfos"},
        {"id", "info-live"},
        {"attributes",
         {{"appStoreState", "READY_FOR_DISTRIBUTION"}, {"state", "READY_FOR_DISTRIBUTION"}}}},
       {{"type", "appInfos"},
        {"id", "info-edit"},
        {"attributes",
         {{"appStoreState", "PREPARE_FOR_SUBMISSION"}, {"state", "PREPARE_FOR_SUBMISSION"}}}}});
  info_localizations_.push_back({{"parent", "info-edit"},
                                 {"doc",
                                  {{"type", "appInfoLocalizations"},
                                   {"id", "ail-en"},
                                   {"attributes", {{"locale", "en-US"}, {"name", "Old"}}}}}});
  // Version "ver-1" starts with two languages while the editable app info has English only, so a
  // German app info localization must be created but a German version localization must be
  // patched.
  for (const auto& [id, locale] : {std::pair{"vl-en", "en-US"}, {"vl-de", "de-DE"}})
    version_localizations_.push_back({{"parent", "ver-1"},
                                      {"doc",
                                       {{"type", "appStoreVersionLocalizations"},
                                        {"id", id},
                                        {"attributes", {{"locale", locale}}}}}});
  // The route is added last, so no request can be handled before the starting data is in place.
  http_.on_prefix_handler("*", "/", [this](const RecordedRequest& r) { return handle(r); });
}

// Adds a set whose screenshots count as already processed, without checking the localization or
// the limit of 10. Ids come from one counter shared with localizations: from 0, a set of two gives
// "set-1", "old-2" and "old-3".
std::string FakeAppStoreConnect::add_set(const std::string& localization_id,
                                         const std::string& display_type, int count) {
  std::lock_guard lock(mutex_);
  const std::string id = "set-" + std::to_string(++next_id_);
  json shots = json::array();
  for (int i = 0; i < count; ++i) {
    const std::string shot = "old-" + std::to_string(++next_id_);
    shots_[shot] =
        Shot{.set = id, .size = 10, .bytes = "0123456789", .uploaded = true, .state = "COMPLETE"};
    shots.push_back(shot);
  }
  sets_[id] = {{"localization", localization_id}, {"type", display_type}, {"shots", shots}};
  return id;
}

// reservation counts accepted screenshot reservations from 1 across all sets. It is looked up at
// the moment of reservation, so call this beforehand. An empty description changes nothing,
// because an empty fail text stands for success.
void FakeAppStoreConnect::fail_image(int reservation, std::string description) {
  std::lock_guard lock(mutex_);
  failing_[reservation] = std::move(description);
}

// Ids in the order they were added; an unknown set gives an empty list, the same as an empty set.
std::vector<std::string> FakeAppStoreConnect::screenshots_in(const std::string& set_id) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (const auto it = sets_.find(set_id); it != sets_.end())
    for (const auto& shot : it->second["shots"]) out.push_back(shot.get<std::string>());
  return out;
}

// Empty for an id that never existed and equally for a deleted screenshot.
std::string FakeAppStoreConnect::state_of(const std::string& screenshot_id) const {
  std::lock_guard lock(mutex_);
  const auto it = shots_.find(screenshot_id);
  return it == shots_.end() ? "" : it->second.state;
}

// Distinct accepted tokens in order of first use, so a test can tell a reused token from a renewed
// one.
std::vector<std::string> FakeAppStoreConnect::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

std::string FakeAppStoreConnect::set_of(const std::string& localization_id,
                                        const std::string& display_type) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, set] : sets_)
    if (set["localization"] == localization_id && set["type"] == display_type) return id;
  return {};
}

// Returns the attributes only, without type and id, or a null JSON value when the locale is
// absent.
json FakeAppStoreConnect::version_localization(const std::string& locale) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : version_localizations_)
    if (l["doc"]["attributes"]["locale"] == locale) return l["doc"]["attributes"];
  return nullptr;
}

// Looks through the localizations of all app infos and returns the first with this locale,
// whichever parent it has.
json FakeAppStoreConnect::info_localization(const std::string& locale) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : info_localizations_)
    if (l["doc"]["attributes"]["locale"] == locale) return l["doc"]["attributes"];
  return nullptr;
}

// Returns nullopt when the token is accepted, otherwise the 401 to send. The header and claims are
// checked but the signature is not.
std::optional<Reply> FakeAppStoreConnect::refuse_token(const RecordedRequest& r) {
  const std::string auth = r.header("Authorization").value_or("");
  const auto refused = [](const std::string& why) {
    return apple_error(401, "NOT_AUTHORIZED",
                       "Provide a properly configured and signed bearer token, and make sure that "
                       "it has not expired. (" +
                           why + ")");
  };
  if (auth.rfind("Bearer ", 0) != 0) return refused("no bearer token");
  const std::string token = auth.substr(7);
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return refused("not a JWT");
  auto header = base64url_decode(std::string_view(token).substr(0, first));
  auto claims = base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
  if (!header || !claims) return refused("not base64url");
  auto h = parse(*header);
  auto c = parse(*claims);
  if (!h || !c || !h->is_object() || !c->is_object()) return refused("not JSON");
  if (h->value("alg", "") != "ES256" || !h->contains("kid")) return refused("header");
  if (c->value("aud", "") != "appstoreconnect-v1" || !c->contains("iss")) return refused("claims");
  if (!(*c)["iat"].is_number_integer() || !(*c)["exp"].is_number_integer()) return refused("times");
  const auto iat = (*c)["iat"].get<std::int64_t>();
  const auto exp = (*c)["exp"].get<std::int64_t>();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       runtime::default_clock().now().time_since_epoch())
                       .count();
  // Exactly 1200 seconds is allowed. As in the Google check, exp must lie after now and iat may be
  // up to 60 seconds ahead.
  if (exp - iat > 20 * 60) return refused("lifetime over 20 minutes");
  if (now >= exp) return refused("expired");
  if (iat > now + 60) return refused("issued in the future");
  std::lock_guard lock(mutex_);
  // A token is recorded only after passing every check, and once however often it is used.
  if (std::find(tokens_.begin(), tokens_.end(), token) == tokens_.end()) tokens_.push_back(token);
  return std::nullopt;
}

// Takes no lock itself: handle calls it with mutex_ held. The error code is the same for each
// failure, including those set through fail_image; only the description differs.
json FakeAppStoreConnect::shot_json(const std::string& id, const Shot& shot) const {
  json errors = json::array();
  if (shot.state == "FAILED")
    errors.push_back({{"code", "IMAGE_INCORRECT_DIMENSIONS"}, {"description", shot.fail}});
  return {{"type", "appScreenshots"},
          {"id", id},
          {"attributes",
           {{"fileSize", shot.size},
            {"sourceFileChecksum", nullptr},
            {"assetDeliveryState",
             {{"state", shot.state}, {"errors", errors}, {"warnings", nullptr}}}}}};
}

// Uploads are matched first because they carry no token; every other path must pass refuse_token
// before any route is tried. All the routes below then run under one lock, so each request sees
// and changes the state as a unit.
Reply FakeAppStoreConnect::handle(const RecordedRequest& r) {
  static const std::regex kAppInfos("/v1/apps/([^/]+)/appInfos");
  static const std::regex kInfoLocs("/v1/appInfos/([^/]+)/appInfoLocalizations");
  static const std::regex kInfoLoc("/v1/appInfoLocalizations/([^/]+)");
  static const std::regex kVersions("/v1/apps/([^/]+)/appStoreVersions");
  static const std::regex kVersionLocs("/v1/appStoreVersions/([^/]+)/appStoreVersionLocalizations");
  static const std::regex kVersionLoc("/v1/appStoreVersionLocalizations/([^/]+)");
  static const std::regex kSetsOf("/v1/appStoreVersionLocalizations/([^/]+)/appScreenshotSets");
  static const std::regex kShotsOf("/v1/appScreenshotSets/([^/]+)/appScreenshots");
  static const std::regex kShot("/v1/appScreenshots/([^/]+)");
  static const std::regex kUpload("/upload/([^/]+)/([0-9]+)");

  std::smatch m;
  if (std::regex_match(r.path, m, kUpload)) {
    // Upload addresses are pre-signed: a bearer token there is an error of the client.
    if (r.header("Authorization")) return Reply::with_status(400, "unexpected Authorization");
    std::lock_guard lock(mutex_);
    auto shot = shots_.find(m[1].str());
    if (shot == shots_.end() || r.method != "PUT") return Reply::with_status(404);
    const std::size_t part = std::stoul(m[2].str());
    if (part >= shot->second.parts.size()) return Reply::with_status(404);
    // The signature covers the operation's headers and the part's exact length.
    if (r.header("Content-Type") != shot->second.content_type)
      return Reply::with_status(403, "SignatureDoesNotMatch: Content-Type");
    // The length must equal the one announced for this part, so a client that ignores the offsets
    // and sends the whole file fails here unless there is a single part.
    if (r.body.size() != shot->second.parts[part].second)
      return Reply::with_status(400, "IncompleteBody: the part's length differs");
    // Parts may come in any order, and sending one again replaces the earlier bytes.
    shot->second.received[part] = r.body;
    return Reply::with_status(200);
  }
  // refuse_token locks mutex_ itself for a moment, so it has to run before the lock below is
  // taken.
  if (auto refused = refuse_token(r)) return *refused;

  std::lock_guard lock(mutex_);
  const auto no_route = [&] {
    return apple_error(404, "NOT_FOUND", "no route " + r.method + " " + r.path);
  };

  if (r.method == "GET" && std::regex_match(r.path, m, kAppInfos)) {
    if (m[1].str() != app_id) return no_route();
    return Reply::json(json({{"data", app_infos}}).dump());
  }
  if (r.method == "GET" && std::regex_match(r.path, m, kInfoLocs)) {
    json data = json::array();
    // An unknown app info gives an empty list with 200 and not a 404; the version localizations
    // and set listings below do the same.
    for (const auto& l : info_localizations_)
      if (l["parent"] == m[1].str()) data.push_back(l["doc"]);
    return Reply::json(json({{"data", data}}).dump());
  }
  // Gives an empty state for an unknown id, which editable_state refuses, so a missing app info is
  // reported as not editable.
  const auto info_state = [&](const std::string& info_id) -> std::string {
    for (const auto& info : app_infos)
      if (info.value("id", "") == info_id) return info["attributes"].value("state", "");
    return {};
  };
  if (r.method == "PATCH" && std::regex_match(r.path, m, kInfoLoc)) {
    const std::string id = m[1].str();
    auto data = document_data(r, "appInfoLocalizations", &id);
    if (!data || !only_keys(data->value("attributes", json::object()),
                            {"name", "subtitle", "privacyPolicyUrl", "privacyChoicesUrl",
                             "privacyPolicyText"}))
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    if (auto refusal = too_long((*data)["attributes"], {{"name", 30}, {"subtitle", 30}}))
      return *refusal;
    for (auto& l : info_localizations_) {
      if (l["doc"]["id"] != id) continue;
      if (!editable_state(info_state(l["parent"].get<std::string>())))
        return apple_error(409, "STATE_ERROR", "The app info is not editable.");
      // Merges by key: attributes that were not sent keep their values, and a null is stored as
      // null.
      l["doc"]["attributes"].update((*data)["attributes"]);
      return Reply::json(json({{"data", l["doc"]}}).dump());
    }
    return no_route();
  }
  if (r.method == "POST" && r.path == "/v1/appInfoLocalizations") {
    auto data = document_data(r, "appInfoLocalizations");
    const std::string parent = data ? related(*data, "appInfo", "appInfos") : "";
    if (!data || parent.empty() || !(*data)["attributes"].contains("locale"))
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    if (auto refusal = too_long((*data)["attributes"], {{"name", 30}, {"subtitle", 30}}))
      return *refusal;
    if (!editable_state(info_state(parent)))
      return apple_error(409, "STATE_ERROR", "The app info is not editable.");
    return add_localization(info_localizations_, parent, "appInfoLocalizations", "ail-",
                            (*data)["attributes"], next_id_);
  }
  if (r.method == "GET" && std::regex_match(r.path, m, kVersions)) {
    if (m[1].str() != app_id) return no_route();
    const auto filter = r.query_param("filter[appVersionState]");
    // The filter on appVersionState is required, and a request that also sends the one on
    // appStoreState is refused.
    if (!filter || r.query_param("filter[appStoreState]"))
      return apple_error(400, "PARAMETER_ERROR.INVALID", "Filter by 'appVersionState'.");
    json data = json::array();
    // A substring search, so a comma-separated list of states works. A filter without this state
    // gets an empty list and not an error.
    if (filter->find("PREPARE_FOR_SUBMISSION") != std::string::npos)
      data.push_back({{"type", "appStoreVersions"},
                      {"id", "ver-1"},
                      {"attributes",
                       {{"appVersionState", "PREPARE_FOR_SUBMISSION"}, {"versionString", "2.0"}}}});
    return Reply::json(json({{"data", data}}).dump());
  }
  if (r.method == "GET" && std::regex_match(r.path, m, kVersionLocs)) {
    json data = json::array();
    for (const auto& l : version_localizations_)
      if (l["parent"] == m[1].str()) data.push_back(l["doc"]);
    return Reply::json(json({{"data", data}}).dump());
  }
  if (r.method == "GET" && std::regex_match(r.path, m, kSetsOf)) {
    json data = json::array();
    for (const auto& [id, set] : sets_)
      if (set["localization"] == m[1].str())
        data.push_back({{"type", "appScreenshotSets"},
                        {"id", id},
                        {"attributes", {{"screenshotDisplayType", set["type"]}}}});
    return Reply::json(json({{"data", data}}).dump());
  }
  // Shared by the PATCH and POST routes below. auto makes this an initializer_list, whose backing
  // array lives as long as the variable, so both uses are in time.
  const auto version_limits = {std::pair<std::string_view, std::size_t>{"description", 4000},
                               {"keywords", 100},
                               {"promotionalText", 170},
                               {"whatsNew", 4000}};
  if (r.method == "PATCH" && std::regex_match(r.path, m, kVersionLoc)) {
    const std::string id = m[1].str();
    auto data = document_data(r, "appStoreVersionLocalizations", &id);
    if (!data || !only_keys(data->value("attributes", json::object()),
                            {"description", "keywords", "promotionalText", "whatsNew",
                             "marketingUrl", "supportUrl"}))
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    if (auto refusal = too_long((*data)["attributes"], version_limits)) return *refusal;
    for (auto& l : version_localizations_) {
      if (l["doc"]["id"] != id) continue;
      l["doc"]["attributes"].update((*data)["attributes"]);
      return Reply::json(json({{"data", l["doc"]}}).dump());
    }
    return no_route();
  }
  if (r.method == "POST" && r.path == "/v1/appStoreVersionLocalizations") {
    auto data = document_data(r, "appStoreVersionLocalizations");
    const std::string parent = data ? related(*data, "appStoreVersion", "appStoreVersions") : "";
    // "ver-1" is the one version this server lists, so any other parent is invalid.
    if (!data || parent != "ver-1" || !(*data)["attributes"].contains("locale"))
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    if (auto refusal = too_long((*data)["attributes"], version_limits)) return *refusal;
    return add_localization(version_localizations_, parent, "appStoreVersionLocalizations", "vl-",
                            (*data)["attributes"], next_id_);
  }
  if (r.method == "POST" && r.path == "/v1/appScreenshotSets") {
    auto data = document_data(r, "appScreenshotSets");
    const std::string parent =
        data ? related(*data, "appStoreVersionLocalization", "appStoreVersionLocalizations") : "";
    if (!data || parent.empty() || !(*data)["attributes"].contains("screenshotDisplayType"))
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    // A localization has at most one set per display type, so a client must look for an existing
    // set before creating one.
    for (const auto& [id, set] : sets_)
      if (set["localization"] == parent &&
          set["type"] == (*data)["attributes"]["screenshotDisplayType"])
        return apple_error(409, "ENTITY_ERROR.DUPLICATE", "A set of this display type exists.");
    const std::string id = "set-" + std::to_string(++next_id_);
    sets_[id] = {{"localization", parent},
                 {"type", (*data)["attributes"]["screenshotDisplayType"]},
                 {"shots", json::array()}};
    return Reply::json(
        json({{"data",
               {{"type", "appScreenshotSets"}, {"id", id}, {"attributes", (*data)["attributes"]}}}})
            .dump(),
        201);
  }
  if (r.method == "GET" && std::regex_match(r.path, m, kShotsOf)) {
    const auto set = sets_.find(m[1].str());
    if (set == sets_.end()) return no_route();
    json data = json::array();
    // at() throws for an unknown id, so every id in a set's list must have its entry in shots_.
    // Creation and deletion therefore change both together.
    for (const auto& id : set->second["shots"])
      data.push_back(shot_json(id.get<std::string>(), shots_.at(id.get<std::string>())));
    return Reply::json(json({{"data", data}}).dump());
  }
  if (r.method == "POST" && r.path == "/v1/appScreenshots") {
    auto data = document_data(r, "appScreenshots");
    const std::string set_id = data ? related(*data, "appScreenshotSet", "appScreenshotSets") : "";
    const json attributes = data ? data->value("attributes", json::object()) : json::object();
    // Negative and fractional sizes fail is_number_unsigned. Zero is refused separately, as it
    // would yield no upload parts.
    if (!data || set_id.empty() || !attributes.contains("fileName") ||
        !attributes["fileName"].is_string() || !attributes.contains("fileSize") ||
        !attributes["fileSize"].is_number_unsigned() ||
        attributes["fileSize"].get<std::size_t>() == 0)
      return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
    auto set = sets_.find(set_id);
    if (set == sets_.end())
      return apple_error(409, "ENTITY_ERROR.RELATIONSHIP.INVALID", "No such set.");
    if (set->second["shots"].size() >= 10)
      return apple_error(409, "ENTITY_ERROR.RELATIONSHIP.INVALID", "The set is full.");
    // Counted only after every refusal above, so rejected requests don't shift the numbers given
    // to fail_image.
    const int number = ++reservations_;
    const std::string id = "shot-" + std::to_string(number);
    Shot shot{.set = set_id, .size = attributes["fileSize"].get<std::size_t>()};
    if (const auto f = failing_.find(number); f != failing_.end()) shot.fail = f->second;
    const std::string name = attributes["fileName"].get<std::string>();
    // The ending is compared case-sensitively: "a.PNG" gets application/octet-stream. The upload
    // must later send exactly this type.
    shot.content_type = name.ends_with(".png") ? "image/png"
                        : name.ends_with(".jpg") || name.ends_with(".jpeg")
                            ? "image/jpeg"
                            : "application/octet-stream";
    json operations = json::array();
    // Splits the file into consecutive ranges, the last one shorter: 10 bytes in parts of 4 give
    // (0,4), (4,4) and (8,2). upload_part_bytes must be above zero, or offset never moves on.
    for (std::size_t offset = 0; offset < shot.size; offset += upload_part_bytes) {
      const std::size_t length = std::min(upload_part_bytes, shot.size - offset);
      operations.push_back(
          {{"method", "PUT"},
           {"url", base_url() + "/upload/" + id + "/" + std::to_string(shot.parts.size())},
           {"length", length},
           {"offset", offset},
           {"requestHeaders",
            json::array({{{"name", "Content-Type"}, {"value", shot.content_type}}})}});
      // Appended after the operation is built, because the URL uses the current parts.size() as
      // this part's index.
      shot.parts.emplace_back(offset, length);
    }
    // One empty slot per part; the commit finds a missing upload by its slot still being empty.
    shot.received.resize(shot.parts.size());
    json doc = shot_json(id, shot);
    // The file name and upload operations go into this reply alone. They are not stored, so later
    // reads of the screenshot don't show them.
    doc["attributes"]["fileName"] = attributes["fileName"];
    doc["attributes"]["uploadOperations"] = std::move(operations);
    shots_[id] = std::move(shot);
    set->second["shots"].push_back(id);
    return Reply::json(json({{"data", doc}}).dump(), 201);
  }
  if (std::regex_match(r.path, m, kShot)) {
    const std::string id = m[1].str();
    auto shot = shots_.find(id);
    if (shot == shots_.end())
      return apple_error(404, "NOT_FOUND", "There is no resource with this id.");
    if (r.method == "DELETE") {
      // The id leaves the set's list first, while shot can still tell which set it belongs to. The
      // loop must stop after the erase, which invalidates its iterators.
      json& list = sets_[shot->second.set]["shots"];
      for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == id) {
          list.erase(it);
          break;
        }
      shots_.erase(shot);
      return Reply::with_status(204);
    }
    if (r.method == "PATCH") {
      auto data = document_data(r, "appScreenshots", &id);
      const json attributes = data ? data->value("attributes", json::object()) : json::object();
      if (!data || attributes.value("uploaded", false) != true)
        return apple_error(409, "ENTITY_ERROR", "The request entity is invalid.");
      std::string bytes;
      // Joins the parts by index, whatever order they arrived in, and refuses while any slot is
      // empty.
      for (const auto& part : shot->second.received) {
        if (!part)
          return apple_error(409, "ENTITY_ERROR.ATTRIBUTE.INVALID", "The upload is incomplete.");
        bytes += *part;
      }
      shot->second.bytes = std::move(bytes);
      // The checksum is required and covers the joined bytes. A refusal leaves the state
      // unchanged, so the client can send a part again and repeat the commit.
      if (!attributes.contains("sourceFileChecksum") ||
          !attributes["sourceFileChecksum"].is_string() ||
          attributes["sourceFileChecksum"] != md5_hex(shot->second.bytes))
        return apple_error(409, "ENTITY_ERROR.ATTRIBUTE.INVALID",
                           "sourceFileChecksum does not match the uploaded file.");
      shot->second.uploaded = true;
      shot->second.state = "UPLOAD_COMPLETE";
      // Apple judges the pixel size while processing: the commit is taken, the delivery
      // state later says FAILED.
      if (shot->second.fail.empty() &&
          !apple_takes(sets_[shot->second.set]["type"].get<std::string>(), shot->second.bytes))
        shot->second.fail = "The dimensions of one or more screenshots are wrong.";
      return Reply::json(json({{"data", shot_json(id, shot->second)}}).dump());
    }
    if (r.method == "GET") {
      // With polls_to_complete at 2 and reads at 0, the first GET still says UPLOAD_COMPLETE and
      // the second shows the final state. Only reads in that state count, and listing the set's
      // screenshots does not move it on.
      if (shot->second.state == "UPLOAD_COMPLETE" && ++shot->second.reads >= polls_to_complete)
        shot->second.state = shot->second.fail.empty() ? "COMPLETE" : "FAILED";
      return Reply::json(json({{"data", shot_json(id, shot->second)}}).dump());
    }
  }
  // Also reached for a known screenshot when the method is none of DELETE, PATCH and GET.
  return no_route();
}

}  // namespace kavrel::test
