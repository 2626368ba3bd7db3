/*
 * Makes dot-separated signed texts with test keys fixed at build time. The texts meet in assemble,
 * which signs the payload and any attachment, applies the requested damage afterwards and joins
 * the encoded pieces. reset_code goes through signed_text and has no attachment; key_release
 * decodes a request, opens its escrow copy, seals the database key again for the recipient and
 * attaches the result.
 */
#include "libs/core/testing/tools/test_maker.h"

#include <sodium.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "libs/core/keys/escrow_seal.h"
#include "libs/platform/base64url.h"
#include "libs/platform/hex_text.h"

namespace qiv::test_maker {
namespace {

// The key files' contents, read when the build was configured.
constexpr std::string_view kVendorSeedHex = QIV_TEST_VENDOR_SEED;
constexpr std::string_view kEscrowSecretHex = QIV_TEST_ESCROW_SECRET;

std::array<std::uint8_t, 32> from_hex(std::string_view hex) {
  std::array<std::uint8_t, 32> out{};
  auto decoded = hex_decode_into(hex, out);
  (void)decoded;  // the configured files are 64 hex digits; CMake checked them
  return out;
}

struct SigningKey {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

// An Ed25519 pair follows wholly from its 32-byte seed, so each call gives the same pair, and
// vendor_public_key matches what sign produces.
SigningKey vendor_signing_key() {
  SigningKey key;
  std::array<std::uint8_t, 32> seed = from_hex(kVendorSeedHex);
  crypto_sign_seed_keypair(key.public_key.data(), key.secret_key.data(), seed.data());
  return key;
}

// Borrows the text without copying it, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A different character of the same alphabet, in the middle, where every bit counts.
void flip_middle(std::string& piece) {
  if (piece.empty()) return;
  char& c = piece[piece.size() / 2];
  // An A becomes B and any other character becomes A, so the piece is sure to differ and stays
  // within the alphabet.
  c = c == 'A' ? 'B' : 'A';
}

std::string assemble(std::string_view tag, std::span<const std::uint8_t> payload,
                     std::span<const std::uint8_t> attachment, bool with_attachment, const Damage& damage) {
  // The signature covers the raw payload bytes followed directly by the raw attachment bytes. The
  // tag and the encoded pieces are not part of it, so a checker must decode first and join in this
  // order.
  std::vector<std::uint8_t> message(payload.begin(), payload.end());
  message.insert(message.end(), attachment.begin(), attachment.end());
  std::vector<std::uint8_t> signature = sign(message);
  // Shortened before encoding, so the piece is still well-formed text and just its decoded length
  // is wrong.
  if (damage.short_signature) signature.pop_back();

  std::string payload_piece = base64url_encode(payload);
  if (damage.flip_payload) flip_middle(payload_piece);
  if (damage.pad) payload_piece += "=";
  std::string text = std::string(tag) + "." + payload_piece + "." + base64url_encode(signature);
  // The flag decides whether there is a fourth piece, not the attachment's length: an empty
  // attachment would still add its dot.
  if (with_attachment) {
    std::string attachment_piece = base64url_encode(attachment);
    if (damage.flip_attachment) flip_middle(attachment_piece);
    text += "." + attachment_piece;
  }
  return text;
}

}  // namespace

std::array<std::uint8_t, 32> vendor_public_key() { return vendor_signing_key().public_key; }

std::array<std::uint8_t, 32> escrow_secret_key() { return from_hex(kEscrowSecretHex); }

// Derived from the secret on each call, so the two halves cannot drift apart.
std::array<std::uint8_t, 32> escrow_public_key() { return x25519_public_key(escrow_secret_key()); }

std::string vendor_public_hex() {
  auto key = vendor_public_key();
  return hex_lower(key.data(), key.size());
}

std::string escrow_public_hex() {
  auto key = escrow_public_key();
  return hex_lower(key.data(), key.size());
}

std::string payload_json(const Payload& payload) {
  // ordered_json keeps the order of insertion; the plain json type would sort the keys and put
  // expires_at first, changing the bytes that are signed.
  nlohmann::ordered_json j;
  j["v"] = payload.v;
  j["store_id"] = payload.store_id;
  j["machine"] = payload.machine;
  j["nonce"] = payload.nonce;
  j["issued_at"] = payload.issued_at;
  j["expires_at"] = payload.expires_at;
  return j.dump();
}

std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) {
  SigningKey key = vendor_signing_key();
  std::vector<std::uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key.secret_key.data());
  sodium_memzero(key.secret_key.data(), key.secret_key.size());
  return signature;
}

std::string signed_text(std::string_view tag, std::string_view payload, const Damage& damage) {
  return assemble(tag, bytes_of(payload), {}, false, damage);
}

std::string reset_code(const Payload& payload, const Damage& damage) {
  return signed_text("QSR1", payload_json(payload), damage);
}

Result<std::string, std::string> request_json(std::string_view request_text) {
  constexpr std::string_view kPrefix = "QKE1.";
  // substr clips at the end, so a text shorter than the prefix fails the comparison instead of
  // throwing.
  if (request_text.substr(0, kPrefix.size()) != kPrefix) return err(std::string("not a QKE1 request"));
  auto bytes = base64url_decode(request_text.substr(kPrefix.size()));
  if (!bytes) return err(std::string("the request is not base64url"));
  return std::string(bytes->begin(), bytes->end());
}

Result<std::string, std::string> key_release(std::string_view request_text, const ReleaseOptions& options) {
  auto text = request_json(request_text);
  if (!text.ok()) return err(std::move(text).error());
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so the next
  // check covers both cases.
  nlohmann::json request = nlohmann::json::parse(text.value(), nullptr, false);
  if (!request.is_object()) return err(std::string("the request is not a JSON object"));
  try {
    auto escrow_copy = hex_decode(request.at("escrow_wrapped").get<std::string>());
    auto ephemeral = base64url_decode(request.at("ephemeral_public").get<std::string>());
    // The size must be 32 before the copy below, which writes that many bytes into a fixed array.
    if (!escrow_copy || !ephemeral || ephemeral->size() != 32) return err(std::string("the request is damaged"));

    std::array<std::uint8_t, 32> secret = escrow_secret_key();
    auto database_key = open_escrow_blob(*escrow_copy, secret);
    // Wiped before the outcome is checked, so the failing path clears the secret too.
    sodium_memzero(secret.data(), secret.size());
    if (!database_key.ok()) return err("the escrow copy does not open: " + database_key.error().message());

    std::array<std::uint8_t, 32> recipient{};
    std::copy(ephemeral->begin(), ephemeral->end(), recipient.begin());
    if (options.seal_to) recipient = *options.seal_to;
    auto sealed = seal_to_escrow(recipient, database_key.value().span());
    if (!sealed.ok()) return err("sealing failed: " + sealed.error().message());

    Payload payload;
    payload.v = options.v;
    // value_or evaluates its argument even when an override is given, so the request must still
    // hold store_id, machine and nonce; a missing one throws and ends in the catch below.
    payload.store_id = options.store_id.value_or(request.at("store_id").get<std::string>());
    payload.machine = options.machine.value_or(request.at("machine").get<std::string>());
    payload.nonce = options.nonce.value_or(request.at("nonce").get<std::string>());
    payload.issued_at = options.issued_at;
    payload.expires_at = options.expires_at;
    // The temporary JSON text lives until assemble returns, which keeps the span over it valid.
    return assemble("QKR1", bytes_of(payload_json(payload)), sealed.value(), true, options.damage);
  } catch (const nlohmann::json::exception& e) {
    return err(std::string("the request is incomplete: ") + e.what());
  }
}

}  // namespace qiv::test_maker
