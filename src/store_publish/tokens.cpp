// The two signed tokens: App Store Connect's ES256 bearer token and the RS256 assertion a
// Google service account trades for an access token.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>
#include <string>

#include "json/json.h"
#include "net/hosts.h"
#include "runtime/seams.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace detail {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// The last error OpenSSL queued on this thread, or `fallback` when it queued none.
std::string openssl_error(std::string_view fallback) {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return std::string(fallback);
  char buffer[256];
  ERR_error_string_n(last, buffer, sizeof buffer);
  return buffer;
}

// Never asks for a passphrase (an encrypted key would otherwise prompt on the terminal).
int no_passphrase(char*, int, int, void*) { return 0; }

std::expected<std::unique_ptr<EVP_PKEY, PkeyFree>, std::string> read_key(std::string_view pem,
                                                                         Alg alg) {
  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(openssl_error("out of memory"));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr));
  if (!key) return std::unexpected(openssl_error("no PEM private key found"));
  if (alg == Alg::ES256) {
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
      return std::unexpected(std::string("the key is not an elliptic-curve key"));
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) != 1 ||
        std::string_view(group, length) != "prime256v1")
      return std::unexpected(std::string("the key is not on the P-256 curve"));
  } else if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return std::unexpected(std::string("the key is not an RSA key"));
  }
  return key;
}

// JOSE wants ES256 signatures as the two 32-byte numbers r and s, not OpenSSL's DER.
std::expected<std::string, std::string> der_to_raw(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(
      d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return std::unexpected(openssl_error("malformed ECDSA signature"));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(r, out, 32) != 32 || BN_bn2binpad(s, out + 32, 32) != 32)
    return std::unexpected(std::string("ECDSA signature too long"));
  return raw;
}

}  // namespace

std::expected<std::string, SignFailure> sign_jwt(Alg alg, const json::Json& header,
                                                 const json::Json& claims, std::string_view pem) {
  auto key = read_key(pem, alg);
  if (!key) return std::unexpected(SignFailure{true, std::move(key.error())});

  const std::string input =
      base64url(json::to_compact(header)) + "." + base64url(json::to_compact(claims));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    return std::unexpected(SignFailure{false, openssl_error("signing failed")});
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    return std::unexpected(SignFailure{false, openssl_error("signing failed")});
  signature.resize(size);
  if (alg == Alg::ES256) {
    auto raw = der_to_raw(signature);
    if (!raw) return std::unexpected(SignFailure{false, std::move(raw.error())});
    signature = std::move(*raw);
  }
  return input + "." + base64url(signature);
}

}  // namespace detail

namespace {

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

std::expected<ServiceAccount, std::string> parse_service_account(std::string_view text) {
  auto account = json::decode_text<ServiceAccount>(text);
  if (!account) return std::unexpected("Invalid service account JSON: " + account.error());
  // The endpoint receives a signed assertion that is as good as a password for an hour.
  if (!detail::acceptable_outside_url(account->token_uri))
    return std::unexpected(
        std::string("Invalid service account JSON: token_uri must be an https address"));
  return std::move(*account);
}

std::expected<std::string, std::string> get_google_access_token(const ServiceAccount& account) {
  if (!detail::acceptable_outside_url(account.token_uri))
    return std::unexpected(
        std::string("Invalid service account JSON: token_uri must be an https address"));
  const std::int64_t iat = now_seconds();
  json::Json header = {{"typ", "JWT"}, {"alg", "RS256"}};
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
