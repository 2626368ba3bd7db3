/*
 * Wraps a sealed secret in a small JSON envelope on disk and unwraps it again. Writing seals
 * first, then hex-encodes, then replaces the file; reading runs the same steps backwards and
 * checks the envelope's shape before the sealer is asked to open anything. The helpers at the top
 * build one error per kind, keeping the lower layer's own text in detail next to the worded
 * message. Neither direction looks inside the inner JSON.
 */
#include "libs/core/keys/sealed_file.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/private_file.h"
#include "libs/core/common/vault_error.h"
#include "libs/core/records/json.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

SealedFileError failure(SealedFileError::Kind kind, std::string message, std::string detail) {
  return SealedFileError{kind, std::move(message), std::move(detail)};
}

SealedFileError malformed(const std::filesystem::path& file, std::string description) {
  return failure(SealedFileError::Kind::Malformed,
                 file.filename().string() + " is not a readable sealed file", std::move(description));
}

SealedFileError protect_failed(std::string sealer_text) {
  // The message is built before sealer_text is moved into detail; the other way round it would be
  // worded from a moved-from string.
  std::string message = VaultError::protect(sealer_text).message();
  return failure(SealedFileError::Kind::Protect, std::move(message), std::move(sealer_text));
}

SealedFileError io_failed(std::string system_text) {
  std::string message = "io error: " + system_text;
  return failure(SealedFileError::Kind::Io, std::move(message), std::move(system_text));
}

}  // namespace

AppError app_error_from_sealed_write(const SealedFileError& e) {
  // The error is rebuilt from detail, not message, because message already carries this layer's
  // wording, such as the "io error: " prefix.
  if (e.kind == SealedFileError::Kind::Protect) return AppError::from(VaultError::protect(e.detail));
  return AppError::io(e.detail);
}

Result<void, SealedFileError> write_sealed_file(const MachineSealer& sealer,
                                                const std::filesystem::path& file,
                                                SecretString inner_json) {
  // Sealing comes before any file access, so a sealer that fails leaves the file on disk
  // untouched.
  auto blob = sealer.protect(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(inner_json.str().data()), inner_json.size()));
  if (!blob.ok()) return err(protect_failed(std::move(blob).error()));
  // Plain concatenation is enough here: hex digits never need JSON escaping.
  std::string envelope = "{\"version\":1,\"sealed\":\"" + hex_lower(blob->data(), blob->size()) + "\"}";
  auto written = replace_file(file, with_json_extension(file, "json.tmp"), envelope);
  if (!written.ok()) return err(io_failed(std::move(written).error()));
  return {};
}

Result<SecretString, SealedFileError> read_sealed_file(const MachineSealer& sealer,
                                                       const std::filesystem::path& file,
                                                       EnvelopeVersionWidth width,
                                                       SealedFileReading reading) {
  auto text = read_whole_file(file);
  if (!text.ok()) {
    // A missing file gets its own kind so that an owner can tell "never written" from "could not
    // be read".
    if (text.error().not_found) {
      return err(failure(SealedFileError::Kind::NotFound, file.filename().string() + " not found", {}));
    }
    return err(io_failed(std::move(text).error().text));
  }
  auto parsed = parse_record_text(*text);
  if (!parsed.ok()) return err(malformed(file, std::move(parsed).error()));
  nlohmann::json envelope = std::move(parsed).value();
  // The cloud login may also be kept as an array carrying the same two members by position.
  if (reading.array_form && envelope.is_array() && envelope.size() == 2) {
    // Rebuilding the pair as an object lets the member checks below serve both forms. An array of
    // any other length stays an array and is refused as not an object.
    envelope = nlohmann::json{{"version", envelope[0]}, {"sealed", envelope[1]}};
  }
  if (!envelope.is_object()) return err(malformed(file, "the envelope is not a JSON object"));
  auto version = envelope.find("version");
  if (version == envelope.end()) return err(malformed(file, "missing member `version`"));
  // The limit is 255 or 4294967295. Only the range is checked: a version of 7 is read just like 1,
  // while 256 fails for Bits8. Negative numbers and fractions, 1.0 included, fail the unsigned
  // test.
  std::uint64_t limit = width == EnvelopeVersionWidth::Bits8 ? std::numeric_limits<std::uint8_t>::max()
                                                             : std::numeric_limits<std::uint32_t>::max();
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > limit) {
    return err(malformed(file, "`version` is not an integer from 0 to " + std::to_string(limit)));
  }
  auto sealed = envelope.find("sealed");
  if (sealed == envelope.end()) return err(malformed(file, "missing member `sealed`"));
  if (!sealed->is_string()) return err(malformed(file, "`sealed` is not a string"));
  // This is a reference into envelope, which must stay alive and unchanged until the hex is
  // decoded.
  const std::string& sealed_hex = sealed->get_ref<const std::string&>();
  // Two digits make one byte, so "0a1b" gets a buffer of 2.
  std::vector<std::uint8_t> blob(sealed_hex.size() / 2);
  auto decoded = hex_decode_into(sealed_hex, blob);
  if (!decoded.ok()) return err(malformed(file, "`sealed`: " + std::move(decoded).error()));
  auto plaintext = sealer.unprotect(blob);
  if (!plaintext.ok()) return err(protect_failed(std::move(plaintext).error()));
  return SecretString(std::string(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
}

}  // namespace qiv
