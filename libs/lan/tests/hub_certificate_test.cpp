/*
 * Checks the certificate a hub makes for itself by reading it back with OpenSSL instead of
 * trusting the code that wrote it. A certificate is made from a list of PC names, parsed from its
 * DER bytes, and its fields, signature and key are compared with fixed expectations. Further tests
 * cover which PC names become DNS names, where the PC's own name is taken from, the JSON form in
 * which certificate and key are saved, and the fingerprint. The small helpers at the top turn
 * OpenSSL's structures and secret buffers into plain strings and vectors that can be compared.
 */
#include "libs/lan/hub_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "libs/lan/make_hub_certificate.h"
#include "libs/lan/openssl_ptr.h"
#include "libs/lan/pc_name.h"

namespace qiv {
namespace {

using X509Ptr = OpenSslPtr<X509, X509_free>;
using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;

// d2i_X509 moves p past what it has read, so comparing p with the end of the buffer proves that no
// bytes follow the certificate. The pointer is null when parsing fails.
X509Ptr parse(const HubCertificate& c) {
  const unsigned char* p = c.cert_der.data();
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(c.cert_der.size())));
  EXPECT_EQ(p, c.cert_der.data() + c.cert_der.size());
  return x;
}

// OpenSSL gives null when the extension is absent, and the result is then an empty list. The
// decoded names belong to the caller, so their text is copied into strings before the list is
// freed.
std::vector<std::string> dns_names(X509* x) {
  std::vector<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    EXPECT_EQ(name->type, GEN_DNS);
    out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                     ASN1_STRING_length(name->d.dNSName));
  }
  GENERAL_NAMES_free(names);
  return out;
}

// Takes the length from the string itself and does not look for a terminator. ASN1_TIME is the
// same structure underneath, so this also reads the validity dates.
std::string text_of(const ASN1_STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// A plain vector lets two buffers be compared by content with ==.
std::vector<std::uint8_t> bytes_of(const SecretBytes& b) { return {b.data(), b.data() + b.size()}; }

HubCertificate make(const std::vector<std::string>& names) {
  auto made = make_hub_certificate(names);
  EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message());
  return std::move(made).value();
}

TEST(HubCertificate, ReadBackWithOpenSslItIsTheCertificateCountersExpect) {
  HubCertificate made = make({"SHOP-PC1"});
  X509Ptr x = parse(made);
  ASSERT_TRUE(x);

  EXPECT_EQ(X509_get_version(x.get()), X509_VERSION_3);
  // This pointer belongs to x and is used again near the end of the test, so x has to stay alive
  // until then.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x.get());
  EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // V_ASN1_NEG_INTEGER when negative
  OpenSslPtr<BIGNUM, BN_free> serial_bn(ASN1_INTEGER_to_BN(serial, nullptr));
  // Bits are counted from the highest one set, so the serial's value has to be at least 2 to the
  // power 63.
  EXPECT_GE(BN_num_bits(serial_bn.get()), 64);

  const X509_NAME* subject = X509_get_subject_name(x.get());
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  const X509_NAME_ENTRY* cn = X509_NAME_get_entry(subject, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(cn)), NID_commonName);
  EXPECT_EQ(text_of(X509_NAME_ENTRY_get_data(cn)), "Quorvex main PC");
  // Subject and issuer are the same name, as a self-signed certificate needs.
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(x.get())), 0);

  // The names are the only extension.
  EXPECT_EQ(X509_get_ext_count(x.get()), 1);
  EXPECT_EQ(dns_names(x.get()), (std::vector<std::string>{"qiv-main.local", "shop-pc1"}));

  EVP_PKEY* public_key = X509_get0_pubkey(x.get());
  char group[64] = {};
  ASSERT_EQ(EVP_PKEY_get_group_name(public_key, group, sizeof group, nullptr), 1);
  // The group name may come back in NIST form, such as P-256, or as OpenSSL's short name, such as
  // prime256v1. The first lookup knows only NIST names and gives NID_undef for others, and then
  // the short-name lookup is used.
  EXPECT_EQ(EC_curve_nist2nid(group) != NID_undef ? EC_curve_nist2nid(group) : OBJ_sn2nid(group),
            NID_X9_62_prime256v1)
      << group;
  EXPECT_EQ(X509_get_signature_nid(x.get()), NID_ecdsa_with_SHA256);

  const ASN1_TIME* not_before = X509_get0_notBefore(x.get());
  const ASN1_TIME* not_after = X509_get0_notAfter(x.get());
  EXPECT_EQ(ASN1_STRING_type(not_before), V_ASN1_UTCTIME);
  // A UTCTIME has a two-digit year, and 50 to 99 mean 19xx, so this is 1 January 1975. The end
  // date lies past 2049 and therefore needs the four-digit GENERALIZEDTIME.
  EXPECT_EQ(text_of(not_before), "750101000000Z");
  EXPECT_EQ(ASN1_STRING_type(not_after), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(text_of(not_after), "40960101000000Z");

  EXPECT_EQ(X509_verify(x.get(), public_key), 1);
  // Decoding advances this copy of the pointer; the key's own buffer is left alone.
  const unsigned char* p = made.key_der.data();
  OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(made.key_der.size())));
  ASSERT_TRUE(info);
  PkeyPtr key(EVP_PKCS82PKEY(info.get()));
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(x.get(), key.get()), 1);

  // Strict X.509 verification with the certificate as its own trust anchor.
  OpenSslPtr<X509_STORE, X509_STORE_free> store(X509_STORE_new());
  // The store takes its own reference to the certificate, so x still frees its own.
  X509_STORE_add_cert(store.get(), x.get());
  OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free> check(X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(check.get(), store.get(), x.get(), nullptr), 1);
  // The strict flag turns off OpenSSL's allowances for malformed certificates. The other makes it
  // check the signature of a self-signed root, which it otherwise skips.
  X509_STORE_CTX_set_flags(check.get(), X509_V_FLAG_X509_STRICT | X509_V_FLAG_CHECK_SS_SIGNATURE);
  EXPECT_EQ(X509_verify_cert(check.get()), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(check.get()));

  // Another certificate has its own key and serial.
  HubCertificate other = make({"SHOP-PC1"});
  X509Ptr y = parse(other);
  EXPECT_NE(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(y.get())), 0);
  EXPECT_NE(bytes_of(made.key_der), bytes_of(other.key_der));
}

TEST(HubCertificate, PcNamesBecomeDnsNamesOnlyWhenTheyAreDnsLabels) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> names;
  };
  // Names are trimmed and put in lower case, then kept only if they form valid DNS labels. The
  // fixed name comes first and repeats are dropped: A, a and B give just a and b after it.
  const Case cases[] = {
      {{"SHOP-PC1"}, {"qiv-main.local", "shop-pc1"}},
      {{" Till-2.shop.lan\n"}, {"qiv-main.local", "till-2.shop.lan"}},
      {{"SHOP PC"}, {"qiv-main.local"}},
      {{"my_pc"}, {"qiv-main.local"}},
      {{"QIV-MAIN.LOCAL"}, {"qiv-main.local"}},
      {{""}, {"qiv-main.local"}},
      {{"\u3000"}, {"qiv-main.local"}},
      {{"kasse-\u00fc"}, {"qiv-main.local"}},
      {{"pc\xff"}, {"qiv-main.local"}},
      {{"A", "a", "B"}, {"qiv-main.local", "a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hub_dns_names(c.given), c.names) << c.given[0];
  }
  // The certificate carries exactly that list.
  HubCertificate made = make({"QIV-MAIN.LOCAL", "SHOP PC", "Back-Office"});
  // The temporary certificate lives until the end of the whole expression, so the raw pointer
  // stays valid while the names are read.
  EXPECT_EQ(dns_names(parse(made).get()), (std::vector<std::string>{"qiv-main.local", "back-office"}));
}

TEST(HubCertificate, PcNameTakesComputerNameThenHostNameThenTheSystemsName) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env env;
    std::optional<std::string> host;
    std::string name;
  };
  const Case cases[] = {
      {"COMPUTERNAME first", {{"COMPUTERNAME", "SHOP-PC1"}, {"HOSTNAME", "other"}}, "host", "SHOP-PC1"},
      {"HOSTNAME next", {{"HOSTNAME", "till-2"}}, "host", "till-2"},
      {"not UTF-8 is passed over", {{"COMPUTERNAME", "pc\xff"}, {"HOSTNAME", "till-2"}}, "host", "till-2"},
      {"set but empty still counts", {{"COMPUTERNAME", ""}, {"HOSTNAME", "till-2"}}, "host", ""},
      {"neither set: the system's name", {}, "Backroom", "Backroom"},
      {"no name at all", {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    PcNameSource source;
    // An unset variable gives nullopt and an empty one gives an empty string. The row where
    // COMPUTERNAME is empty depends on that difference: it stops the search with an empty name.
    source.env = [&c](const char* variable) -> std::optional<std::string> {
      auto it = c.env.find(variable);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    source.host_name = [&c] { return c.host; };
    EXPECT_EQ(pc_name(source), c.name) << c.what;
  }

  // With neither variable, the real gethostname() is asked.
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zero-filled buffer keeps the last byte zero, so the text is
  // terminated in any case.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  PcNameSource unset;
  unset.env = [](const char*) { return std::optional<std::string>(); };
  EXPECT_EQ(pc_name(unset), host);
}

TEST(HubCertificate, JsonIsCompactLowerCaseHexAndReadsBack) {
  HubCertificate made = make({});
  SecretString text = write_hub_certificate_json(made);
  EXPECT_TRUE(std::regex_match(text.str(), std::regex(R"(^\{"cert_der":"[0-9a-f]+","key_der":"[0-9a-f]+"\}$)")));

  auto back = read_hub_certificate(nlohmann::json::parse(text.str()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(bytes_of(back->cert_der), bytes_of(made.cert_der));
  EXPECT_EQ(bytes_of(back->key_der), bytes_of(made.key_der));

  // The rows are: not an object, key missing, certificate missing, a number for text, an odd
  // number of digits, a letter that isn't hex, and null.
  const char* damaged[] = {
      R"([])",
      R"({"cert_der":"00ff"})",
      R"({"key_der":"00ff"})",
      R"({"cert_der":255,"key_der":"00ff"})",
      R"({"cert_der":"00ff","key_der":"0ff"})",
      R"({"cert_der":"00fg","key_der":"00ff"})",
      R"({"cert_der":"00ff","key_der":null})",
  };
  for (const char* text : damaged) {
    auto r = read_hub_certificate(nlohmann::json::parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "the saved certificate is damaged");
  }
  // Reading is more lenient than writing: upper and mixed case and an unknown member are accepted.
  // Two bytes are no certificate, so reading decodes the hex without parsing the DER.
  auto upper = read_hub_certificate(nlohmann::json::parse(R"({"cert_der":"00FF","key_der":"Ab","x":1})"));
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(bytes_of(upper->cert_der), (std::vector<std::uint8_t>{0x00, 0xff}));
}

TEST(HubCertificate, FingerprintIsTheSha256OfTheDerAndItsShortFormGroupsTheFirstDigits) {
  HubCertificate made = make({});
  unsigned char digest[32];
  unsigned int size = 0;
  ASSERT_EQ(X509_digest(parse(made).get(), EVP_sha256(), digest, &size), 1);
  std::string expected;
  for (unsigned int i = 0; i < size; ++i) {
    // Two hex digits and the terminator that snprintf adds.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    expected += pair;
  }
  std::string fingerprint = certificate_fingerprint_hex(made);
  EXPECT_EQ(fingerprint, expected);
  EXPECT_EQ(fingerprint.size(), 64u);

  EXPECT_EQ(short_fingerprint("3f2a9c01b7d4e5f6" + std::string(48, '0')), "3F2A 9C01 B7D4 E5F6");
  // Sixteen digits in four groups of four, with three spaces between them, make 19 characters.
  EXPECT_EQ(short_fingerprint(fingerprint).size(), 19u);
}

}  // namespace
}  // namespace qiv
