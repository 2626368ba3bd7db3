#include "libs/core/keys/signed_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/base64url.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

namespace maker = test_maker;
using Kind = SignedCodeError::Kind;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Four bytes: the last base64url character carries four unused bits.
const std::string kPayload = "{\"\"}";

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0, dot;
  while ((dot = text.find('.', start)) != std::string::npos) {
    out.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ".") + p;
  return out;
}

// The same bytes for a lax decoder: an unused bit of the last character set.
std::string with_unused_bit(std::string piece) {
  piece.back() = kAlphabet[kAlphabet.find(piece.back()) | 1];
  return piece;
}

std::string with_signature(const std::string& text, std::vector<std::uint8_t> signature) {
  auto p = pieces(text);
  p[2] = base64url_encode(signature);
  return join(p);
}

std::vector<std::uint8_t> signature_of(const std::string& text) { return *base64url_decode(pieces(text)[2]); }

// A published vector as a signed text: its message as the payload, its signature.
std::string vector_text(std::string_view message_hex, std::string_view signature_hex) {
  return "QSR1." + base64url_encode(*hex_decode(message_hex)) + "." + base64url_encode(*hex_decode(signature_hex));
}

std::array<std::uint8_t, 32> key_from_hex(std::string_view hex) {
  std::array<std::uint8_t, 32> key{};
  auto bytes = hex_decode(hex);
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

struct Case {
  const char* name;
  std::string text;
  std::optional<Kind> failure;  // none: accepted
};

TEST(SignedText, ChecksEveryPieceBeforeTheSignatureAndAcceptsOnlyTheCanonicalText) {
  const std::string good = maker::signed_text("QSR1", kPayload);
  const auto p = pieces(good);
  std::vector<std::uint8_t> long_signature = signature_of(good);
  long_signature.push_back(0);
  const std::vector<Case> cases = {
      {"genuine", good, std::nullopt},
      {"line break inside the signature", p[0] + "." + p[1] + "." + p[2].substr(0, 40) + "\r\n" + p[2].substr(40),
       std::nullopt},
      {"spaces and tabs around it", "  \t" + good + " \n", std::nullopt},
      {"no-break space", p[0] + ".\u00A0" + p[1] + "." + p[2], std::nullopt},
      {"ideographic space", p[0] + "\u3000." + p[1] + "." + p[2] + "\u3000", std::nullopt},
      {"lower-case tag", "qsr1." + p[1] + "." + p[2], Kind::Malformed},
      {"another tag", maker::signed_text("QKR1", kPayload), Kind::Malformed},
      {"two pieces", p[0] + "." + p[1], Kind::Malformed},
      {"four pieces", good + ".AAAA", Kind::Malformed},
      {"trailing dot", good + ".", Kind::Malformed},
      {"padded payload", maker::signed_text("QSR1", kPayload, {.pad = true}), Kind::Malformed},
      {"padded signature", good + "==", Kind::Malformed},
      {"standard alphabet", p[0] + "." + p[1] + "+." + p[2], Kind::Malformed},
      {"unused payload bit set", join({p[0], with_unused_bit(p[1]), p[2]}), Kind::Malformed},
      {"unused signature bit set", join({p[0], p[1], with_unused_bit(p[2])}), Kind::Malformed},
      {"a lone character after the payload's last group",
       join({p[0], p[1] + std::string(5 - p[1].size() % 4, 'A'), p[2]}), Kind::Malformed},
      {"63-byte signature", maker::signed_text("QSR1", kPayload, {.short_signature = true}), Kind::Malformed},
      {"65-byte signature", with_signature(good, long_signature), Kind::Malformed},
      {"not UTF-8", p[0] + "." + p[1] + "\xC3." + p[2], Kind::Malformed},
      {"a payload character flipped", maker::signed_text("QSR1", kPayload, {.flip_payload = true}),
       Kind::BadSignature},
  };
  const auto key = maker::vendor_public_key();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_signed_text("QSR1", c.text, key);
    if (!c.failure) {
      ASSERT_TRUE(verified.ok()) << verified.error().message();
      EXPECT_EQ(verified.value(), bytes(kPayload));
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error().kind, *c.failure) << verified.error().message();
    }
  }
}

TEST(SignedText, VerificationIsStrictEd25519) {
  // Wycheproof's Ed25519 group 1 (a prime-order key) and ed25519-speccheck's small-order key.
  const auto wycheproof_key = key_from_hex("7d4d0e7f6153a69b6242b522abbee685fda4420f8834b108c3bdae369ef549fa");
  const auto small_order_key = key_from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa");
  struct Vector {
    const char* name;
    std::array<std::uint8_t, 32> key;
    const char* message;
    const char* signature;
    std::optional<Kind> failure;
  };
  const Vector vectors[] = {
      {"tcId 3, valid", wycheproof_key, "54657374",
       "7c38e026f29e14aabd059a0f2db8b0cd783040609a8be684db12f82a27774ab0"
       "7a9155711ecfaf7f99f277bad0c6ae7e39d4eef676573336a5c51eb6f946b30d",
       std::nullopt},
      {"tcId 63, s + L of tcId 3", wycheproof_key, "54657374",
       "7c38e026f29e14aabd059a0f2db8b0cd783040609a8be684db12f82a27774ab0"
       "67654bce3832c2d76f8f6f5dafc08d9339d4eef676573336a5c51eb6f946b31d",
       Kind::BadSignature},
      {"tcId 60, R of order 4", wycheproof_key, "313233343030",
       "0000000000000000000000000000000000000000000000000000000000000000"
       "e0b8e7770d51c7a36375d006c5bffd6af43ff54aaf47e4330dc118c71d61ec02",
       Kind::BadSignature},
      {"tcId 15, R the identity", wycheproof_key, "3f",
       "0100000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000",
       Kind::BadSignature},
      {"speccheck case 0, small-order key", small_order_key,
       "8c93255d71dcab10e8f379c26200f3c7bd5f09d9bc3068d3ef4edeb4853022b6",
       "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"
       "0000000000000000000000000000000000000000000000000000000000000000",
       Kind::Crypto},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    auto verified = verify_signed_text("QSR1", vector_text(v.message, v.signature), v.key);
    if (!v.failure) {
      EXPECT_TRUE(verified.ok()) << verified.error().message();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error().kind, *v.failure) << verified.error().message();
    }
  }
}

TEST(SignedText, AnUnusableVendorKeyIsACryptoErrorOnlyOnceThePiecesRead) {
  const std::array<std::uint8_t, 32> broken{};  // y = 0: a point of order 4
  auto whole = verify_signed_text("QSR1", maker::signed_text("QSR1", kPayload), broken);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().message(), "crypto error: vendor public key is not a valid Ed25519 point");

  auto short_signature =
      verify_signed_text("QSR1", maker::signed_text("QSR1", kPayload, {.short_signature = true}), broken);
  ASSERT_FALSE(short_signature.ok());
  EXPECT_EQ(short_signature.error().message(), "the code is malformed");
}

TEST(SignedText, AnAttachmentIsSignedWithThePayload) {
  // A release-shaped text made from a three-piece one: the signature covers payload and
  // attachment together, so each piece alone no longer verifies.
  const std::string attachment = "sealed key bytes";
  std::vector<std::uint8_t> message = bytes(kPayload + attachment);
  const std::string text = "QKR1." + base64url_encode(bytes(kPayload)) + "." + base64url_encode(maker::sign(message)) +
                           "." + base64url_encode(bytes(attachment));
  const auto key = maker::vendor_public_key();

  auto verified = verify_signed_text_with_attachment("QKR1", text, key);
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  EXPECT_EQ(verified.value().payload, bytes(kPayload));
  EXPECT_EQ(verified.value().attachment, bytes(attachment));

  auto p = pieces(text);
  p[3] = base64url_encode(bytes("another key bytes"));
  EXPECT_EQ(verify_signed_text_with_attachment("QKR1", join(p), key).error().kind, Kind::BadSignature);
  EXPECT_EQ(verify_signed_text("QKR1", text, key).error().kind, Kind::Malformed);  // four pieces
  p[3] = with_unused_bit(base64url_encode(bytes("x")));
  EXPECT_EQ(verify_signed_text_with_attachment("QKR1", join(p), key).error().kind, Kind::Malformed);
}

// The release guard and the test hosts read the public files; the stand-in signs with the
// private ones. They must be halves of the same pairs.
TEST(TestKeys, ThePublicFilesMatchThePrivateOnes) {
  auto read = [](const char* name) {
    std::ifstream in(std::string(QIV_SOURCE_DIR) + "/libs/core/testing/keys/" + name);
    std::string hex;
    in >> hex;
    return hex;
  };
  EXPECT_EQ(read("test_vendor_ed25519_public.hex"), maker::vendor_public_hex());
  EXPECT_EQ(read("test_escrow_x25519_public.hex"), maker::escrow_public_hex());
}

}  // namespace
}  // namespace qiv
