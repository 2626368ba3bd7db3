/*
 * Generates a key pair, builds a certificate around its public half, signs it with the private
 * half and hands both back as DER. The X509 object is filled field by field and signed last,
 * because the signature covers the fields set before it. The first step that fails ends the work,
 * and its error carries OpenSSL's queued message or, if none is queued, the words given for that
 * step. Owning pointers free whatever exists by then.
 */
#include "libs/lan/make_hub_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "libs/lan/openssl_error.h"
#include "libs/lan/openssl_ptr.h"
#include "libs/platform/random_bytes.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OpenSslPtr<X509, X509_free>;
using NamePtr = OpenSslPtr<X509_NAME, X509_NAME_free>;
using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using GeneralNamesPtr = OpenSslPtr<GENERAL_NAMES, GENERAL_NAMES_free>;
using GeneralNamePtr = OpenSslPtr<GENERAL_NAME, GENERAL_NAME_free>;
using Pkcs8Ptr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// The validity, as X.509 wants it: UTCTime for 1975, GeneralizedTime for 4096.
constexpr const char* kNotBefore = "19750101000000Z";
constexpr const char* kNotAfter = "40960101000000Z";

// Explicit ranges keep the test independent of the locale, and each byte of a non-ASCII UTF-8
// character fails it.
bool is_dns_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

CertError failed(std::string_view step) { return CertError::make(take_openssl_error(step)); }

// 16 random bytes with the top bit clear and the next one set: positive, never zero, and
// always 16 bytes long in DER (no padding byte), 126 bits of them random.
bool set_random_serial(X509* certificate) {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes)) return false;
  // The first byte ends up between 0x40 and 0x7f: 0x00 becomes 0x40 and 0xff becomes 0x7f.
  bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x7f) | 0x40);
  BignumPtr serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  // The number is written into the serial the certificate already owns, so the returned pointer is
  // only tested, not freed.
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool add_dns_names(X509* certificate, const std::vector<std::string>& names) {
  GeneralNamesPtr list(sk_GENERAL_NAME_new_null());
  if (!list) return false;
  for (const std::string& name : names) {
    GeneralNamePtr entry(GENERAL_NAME_new());
    // A raw pointer, because the entry takes the string over below; until then each way out must
    // free it by hand.
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (!entry || text == nullptr || ASN1_STRING_set(text, name.data(), static_cast<int>(name.size())) != 1) {
      // Freeing null is allowed, so this also covers a failed allocation.
      ASN1_IA5STRING_free(text);
      return false;
    }
    // From here the entry owns the text, so if the push fails, dropping the entry frees both.
    GENERAL_NAME_set0_value(entry.get(), GEN_DNS, text);
    if (sk_GENERAL_NAME_push(list.get(), entry.get()) == 0) return false;
    entry.release();  // the list owns it now
  }
  // The list is encoded into a new extension, so it is still freed here. The 0 marks the extension
  // as not critical.
  return X509_add1_ext_i2d(certificate, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// A DER encoding written straight into a secret buffer. `encode` is an i2d function.
template <class T, class Encode>
bool der_of(const T* object, Encode encode, SecretBytes& out) {
  // Called with null, an i2d function only reports the length it would write.
  int size = encode(object, nullptr);
  if (size <= 0) return false;
  SecretBytes der(static_cast<std::size_t>(size));
  // The encoder moves the pointer it is given past the bytes written, so it gets a copy of the
  // buffer's start.
  unsigned char* p = der.data();
  if (encode(object, &p) != size) return false;
  // Assigned only after a full encoding, so a failure leaves `out` as it was.
  out = std::move(der);
  return true;
}

}  // namespace

std::vector<std::string> hub_dns_names(const std::vector<std::string>& pc_names) {
  std::vector<std::string> names{std::string(kHubDnsName)};
  for (const std::string& given : pc_names) {
    // Lower-casing comes before the duplicate check: " Till-1 " and "TILL-1" give a single
    // "till-1", and "QIV-MAIN.local" is dropped as already listed.
    std::string name = to_lower_full(trim_white_space(given));
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_dns_character)) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

Result<HubCertificate, CertError> make_hub_certificate(const std::vector<std::string>& pc_names) {
  // Errors left on this thread by earlier calls would otherwise be reported as the cause, since
  // the oldest entry is the one taken.
  ERR_clear_error();
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return err(failed("cannot make a P-256 key"));

  X509Ptr certificate(X509_new());
  if (!certificate) return err(failed("cannot start a certificate"));
  // X509_new starts at version 1, which has no extensions; the names need version 3.
  if (X509_set_version(certificate.get(), X509_VERSION_3) != 1) return err(failed("cannot set the version"));
  if (!set_random_serial(certificate.get())) return err(failed("cannot make a serial number"));

  // Subject and issuer are the same name, as self-signing requires. Both setters copy it, so it is
  // still freed here.
  NamePtr name(X509_NAME_new());
  if (!name ||
      X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(kHubCommonName.data()),
                                 static_cast<int>(kHubCommonName.size()), -1, 0) != 1 ||
      X509_set_subject_name(certificate.get(), name.get()) != 1 ||
      X509_set_issuer_name(certificate.get(), name.get()) != 1) {
    return err(failed("cannot set the name"));
  }
  // Both times are written with four-digit years; this variant of the setter converts the first to
  // UTCTime itself, as 1975 lies within 1950 to 2049.
  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(certificate.get()), kNotBefore) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(certificate.get()), kNotAfter) != 1) {
    return err(failed("cannot set the validity"));
  }
  if (X509_set_pubkey(certificate.get(), key.get()) != 1) return err(failed("cannot set the public key"));
  if (!add_dns_names(certificate.get(), hub_dns_names(pc_names))) return err(failed("cannot add the names"));
  // Success returns the signature's length, not 1, hence the different test.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) return err(failed("cannot sign"));

  HubCertificate made;
  if (!der_of(certificate.get(), i2d_X509, made.cert_der)) return err(failed("cannot encode the certificate"));
  // PKCS#8 wraps the private key together with its algorithm and curve; it is not encrypted, so
  // the bytes go into a secret buffer.
  Pkcs8Ptr pkcs8(EVP_PKEY2PKCS8(key.get()));
  if (!pkcs8 || !der_of(pkcs8.get(), i2d_PKCS8_PRIV_KEY_INFO, made.key_der)) {
    return err(failed("cannot encode the key"));
  }
  return made;
}

}  // namespace qiv
