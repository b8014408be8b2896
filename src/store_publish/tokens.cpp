// The two signed tokens: App Store Connect's ES256 bearer token and the RS256 assertion a
// Google service account trades for an access token.
#include <chrono>
#include <memory>
#include <string>

#include "crypto/crypto.h"
#include "json/json.h"
#include "net/hosts.h"
#include "runtime/seams.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace detail {

// Joins the encoded header, claims and signature with dots, the compact JWT form. A failure
// carries a flag telling an unusable key from a signing error, which both token functions use to
// pick their message prefix.
std::expected<std::string, SignFailure> sign_jwt(Alg alg, const json::Json& header,
                                                 const json::Json& claims, std::string_view pem) {
  // The signature covers these exact encoded bytes, so the same string is signed and returned.
  // Serializing the JSON a second time for the result could make the two differ.
  const std::string input =
      base64url(json::to_compact(header)) + "." + base64url(json::to_compact(claims));
  auto signature = crypto::sign_sha256(
      alg == Alg::ES256 ? crypto::SignatureKind::Es256 : crypto::SignatureKind::Rs256, pem, input);
  if (!signature) {
    return std::unexpected(
        SignFailure{signature.error().bad_key, std::move(signature.error().message)});
  }
  return input + "." + base64url(*signature);
}

}  // namespace detail

namespace {

// Whole seconds, as iat and exp need. Token ages are measured with it too, so a replaced runtime
// clock moves both together.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             runtime::default_clock().now().time_since_epoch())
      .count();
}

constexpr std::string_view kAndroidPublisherScope =
    "https://www.googleapis.com/auth/androidpublisher";
// The address Google's key files name for the token endpoint; tests move it with
// KAVREL_HOST_GOOGLE_OAUTH.
constexpr std::string_view kGoogleTokenBase = "https://oauth2.googleapis.com/";

}  // namespace

std::expected<std::string, std::string> generate_apple_jwt(std::string_view issuer_id,
                                                           std::string_view key_id,
                                                           std::string_view p8_key) {
  // Read once, so that exp is exactly 1200 seconds after iat: an iat of 1000 gives an exp of 2200.
  const std::int64_t iat = now_seconds();
  json::Json header = {{"alg", "ES256"}, {"typ", "JWT"}, {"kid", key_id}};
  json::Json claims = {
      {"iss", issuer_id}, {"iat", iat}, {"exp", iat + 1200}, {"aud", "appstoreconnect-v1"}};
  auto token = detail::sign_jwt(detail::Alg::ES256, header, claims, p8_key);
  if (!token)
    return std::unexpected(
        (token.error().key ? "Invalid Apple P8 key: " : "Failed to sign Apple JWT: ") +
        token.error().message);
  return std::move(*token);
}

std::expected<AppleToken, std::string> AppleToken::sign(std::string issuer_id, std::string key_id,
                                                        std::string p8_key) {
  // From here on the members are used, since the parameters have been moved from. An early return
  // on a signing error destroys this object, and its destructor wipes the key.
  AppleToken out;
  out.issuer_id_ = std::move(issuer_id);
  out.key_id_ = std::move(key_id);
  out.p8_key_ = std::move(p8_key);
  out.renewable_ = true;
  // Taken before signing, so a slow signature makes the token look older than its iat, not
  // younger, and renewal comes early rather than late.
  out.signed_at_ = now_seconds();
  auto token = generate_apple_jwt(out.issuer_id_, out.key_id_, out.p8_key_);
  if (!token) return std::unexpected(std::move(token.error()));
  out.token_ = std::move(*token);
  return out;
}

// Leaves renewable_ false, so bearer() hands this text back without looking at its age.
AppleToken::AppleToken(std::string fixed) : token_(std::move(fixed)) {}
// Declared because the destructor below would otherwise suppress the implicit moves, and sign()
// has to return the object inside an expected.
AppleToken::AppleToken(AppleToken&&) noexcept = default;
AppleToken& AppleToken::operator=(AppleToken&&) noexcept = default;
AppleToken::~AppleToken() { crypto::cleanse(p8_key_.data(), p8_key_.size()); }

// With a token signed at 1000, a call at 1899 returns it and a call at 1900 signs a new one.
// Renewing at 900 of 1200 seconds leaves about 300 for the request that carries it. Ask before
// each request rather than keeping the returned copy through a long run.
std::expected<std::string, std::string> AppleToken::bearer() {
  if (renewable_ && now_seconds() - signed_at_ >= kAppleTokenRenewAfterSeconds) {
    const std::int64_t at = now_seconds();
    auto token = generate_apple_jwt(issuer_id_, key_id_, p8_key_);
    if (!token) return std::unexpected(std::move(token.error()));
    // Token and time change only after signing succeeded. After an error both keep their old
    // values, so the next call tries to renew again.
    token_ = std::move(*token);
    signed_at_ = at;
  }
  return token_;
}

std::expected<ServiceAccount, std::string> parse_service_account(std::string_view text) {
  auto account = json::decode_text<ServiceAccount>(text);
  if (!account) return std::unexpected("Invalid service account JSON: " + account.error());
  // The endpoint receives a signed assertion that is as good as a password for an hour.
  if (!detail::acceptable_outside_url(account->token_uri))
    return std::unexpected(
        std::string("Invalid service account JSON: token_uri must be an https address"));
  return std::move(*account);
}

// Signs the assertion before any request goes out, so a bad key costs no network call. The address
// is checked here again because a ServiceAccount can be filled in without parse_service_account.
std::expected<std::string, std::string> get_google_access_token(const ServiceAccount& account) {
  if (!detail::acceptable_outside_url(account.token_uri))
    return std::unexpected(
        std::string("Invalid service account JSON: token_uri must be an https address"));
  const std::int64_t iat = now_seconds();
  json::Json header = {{"typ", "JWT"}, {"alg", "RS256"}};
  // aud stays the address from the key file even when the request below goes to another host.
  json::Json claims = {{"iss", account.client_email},
                       {"scope", kAndroidPublisherScope},
                       {"aud", account.token_uri},
                       {"iat", iat},
                       {"exp", iat + 3600}};
  auto assertion = detail::sign_jwt(detail::Alg::RS256, header, claims, account.private_key);
  if (!assertion)
    return std::unexpected((assertion.error().key ? "Invalid private key in service account: "
                                                  : "Failed to sign JWT: ") +
                           assertion.error().message);

  std::string url = account.token_uri;
  if (url.starts_with(kGoogleTokenBase))
    url = net::host(net::HostName::GoogleOAuth) + url.substr(kGoogleTokenBase.size() - 1);

  // Following a redirect could send the assertion to an address that was not checked.
  auto client = detail::make_client(/*follow_redirects=*/false);
  if (!client) return std::unexpected("Token request failed: " + client.error());
  net::Headers headers;
  headers.add("Content-Type", "application/x-www-form-urlencoded");
  auto reply =
      detail::send(*client, net::Method::Post, std::move(url), std::move(headers),
                   net::encode_form({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                                     {"assertion", std::move(*assertion)}}));
  if (!reply) return std::unexpected("Token request failed: " + reply.error());
  if (!reply->ok()) return std::unexpected("Google OAuth2 token error: " + detail::excerpt(*reply));

  auto body = json::parse_reply(reply->body);
  if (!body) return std::unexpected("Failed to parse token response: " + body.error());
  if (!body->is_object())
    return std::unexpected("Failed to parse token response: " +
                           json::invalid_type(*body, "struct TokenResponse"));
  // Only access_token is read from the reply; a missing member and one of the wrong type get
  // different messages.
  const auto it = body->find("access_token");
  if (it == body->end())
    return std::unexpected("Failed to parse token response: " +
                           json::missing_field("access_token"));
  if (!it->is_string())
    return std::unexpected("Failed to parse token response: " +
                           json::invalid_type(*it, "a string"));
  const std::string* token = &it->get_ref<const std::string&>();
  return *token;
}

}  // namespace kavrel::store_publish
